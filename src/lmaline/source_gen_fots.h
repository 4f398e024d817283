// The source generator's per-slot tables and how a sensor's snapshots fill them: the required
// gain-step/range pairs by model, the comment keys, and the list check of the snapshots.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lmaline/source_gen_data.h"

class TFotFile;

namespace srcgen {

using LogFn = std::function<void(const std::string&)>;

constexpr int kRows = 17;
constexpr int kSlots = 201;
constexpr int kNoValue = 10000;  // a loop-gain entry no snapshot gave
constexpr int kNmax1Default = 700;

// The per-sensor data a generation works on. Rows are mode slots; psm/psn name the row that
// mode slot 1..5 of init.cpp takes (-1 none).
struct SensorData {
    std::array<std::array<std::int32_t, kSlots>, kRows> sm{}, sn{};
    std::array<int, kRows> psm{}, psn{};
    std::array<std::uint16_t, 1001> pfl{};
    std::array<std::uint16_t, 21> glp{};
    std::array<bool, 10> dataready{};
    std::uint16_t vbp_fot = 0, vbp_cpp = 0;
};

// Everything back to "nothing read" but the manual-values flag (entry 4).
void initvar(SensorData& d);

// The required (U, R) pairs of a model in slot order (R outer, U inner); empty outside 0..44.
std::vector<std::pair<int, int>> requiredPairs(int model);
// Slot number 1.. of the pair among the pairs, 0 when not required.
int slotOf(const std::vector<std::pair<int, int>>& pairs, int u, int r);

bool inSetA(int model);  // ko_1 snapshots count
bool inSetB(int model);  // oslo_1 (else oslo_2) gives the far-zone levels
bool inSetC(int model);  // okno snapshots give no n_kr3 and kr3

// The snapshot files "ZAP*.FOT" of a folder (found without regard to case), in case-insensitive
// name order as the installations' file system lists them.
std::vector<std::string> snapshotFiles(const std::string& folder);

// sm[s][slot] := the snapshot's value of the register; a register outside the block is logged.
void SmPut(SensorData& d, const TFotFile& fot, int s, int slot, int reg, const LogFn& log);

struct FotScan {
    int model = -1;
    std::string sensorDir;
};
// Results-file mode: fills the rows from cmp's snapshots; sets dataready 0 and 5.
void GetFots(SensorData& d, TFotFile& fot, const FotScan& in, const LogFn& log);
// Snapshot-based mode: the rows by the snapshots' REG. threeD: the 3D set (ZAP11..15 in cmp).
bool getFot2(SensorData& d, TFotFile& fot, const FotScan& in, bool threeD, const LogFn& log);
// The list check of the snapshots; sets dataready 6. model7_2new: "the third model of the list".
void CheckFot(SensorData& d, TFotFile& fot, const FotScan& in, bool model7_2new, const LogFn& log);
// The pieces a snapshot fills: the base set of a row, its 16 multipliers, the loop gains of range
// r, and the far-zone bound (kr3 at least 4 and at least kr3_1).
void putBase(SensorData& d, const TFotFile& fot, int s, const LogFn& log);
void putMultipliers(SensorData& d, const TFotFile& fot, int s);
void putLoopGains(SensorData& d, const TFotFile& fot, int r);
void farZoneBound(SensorData& d, int s);
// Zero multipliers of rows 1..5 fall in equal steps from the last non-zero one toward kr3.
void prolaz_zero_fill(SensorData& d);

}  // namespace srcgen

namespace srcgen {

// dSSE: kr3, kr3_1 and the multipliers of rows 1..5 times 2^dsse (rounded); multipliers capped at
// 10000, kr3 and kr3_1 at 65535 (the firmware's constant is 16-bit).
void scaleForDsse(SensorData& d, int dsse);
// The mode-slot pointers moved by model: some models start their rows one slot later, others
// exchange slots 2 and 3.
void shiftRowsByModel(SensorData& d, int model);
// nmax1 (slot 10) of the mode slots with a row: 700 becomes the file's minimum, then the file's
// default caps it. The log lines that say so.
std::vector<std::string> applyNmax1(SensorData& d, const Nmax1Table& t, int model);
// The "VBP[0]=" version of a template init.cpp: 0 when it does not parse; nullopt without a file.
std::optional<int> templateVersion(const std::string& path);

struct ReportValues {
    std::string when;
    int zn = 0, vn = 0;
    std::string vbp_line, verbp1_line, modelName, fzg, src, use;
    int reg = 0;
    bool onemode = false;
    int h0 = 0, c4 = 0, c20 = 0, n0 = 0, nm = 0, lm = 0, nsp = 0, ld = 0, x0 = 0, y0 = 0, cur4 = 0, cur18 = 0,
        zl0 = 0;
};
// The 24 lines of report.txt.
std::vector<std::string> reportLines(const ReportValues& v);

}  // namespace srcgen
