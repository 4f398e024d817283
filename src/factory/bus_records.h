// The texts and records of the bus-wide self-tests: the loop-gain protocol (gloop.txt), the
// climate lists (climat+.txt, climat-.txt, report1.txt) and the F0 tracking table with its file
// F0_sled.dat and report F0_sled.txt.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Creates the folder dir when it is missing; throws failText followed by dir when it cannot.
void makeFolder(const std::string& dir, const std::string& failText);

// Loop gain

// "Modb#..; Vnum=..;" with the class of the calibration status.
std::string gloopStatusLine(int nd, int vnum, int status);
// The one-f0 failure line, or the lines of the modes with a loop-gain value.
std::vector<std::string> gloopResultLines(bool oneF0, const std::array<std::uint16_t, 10>& w);
// The F0 collector's line: "Modb#..; " with the class of the status.
std::string gloopCollectorLine(int nd, int status);

// Climate test

enum class ClimateClass { Running, Passed, Jumper, Failed, Flash };
ClimateClass climateClass(int status);
// "modb#..; S/N=..; Climatic (..) " by the final reading; cold: the reading is 1000 or more.
std::string climateSensorText(int nd, int sn, std::uint16_t reading, bool& cold);
// The failed modes from the five result words.
std::string climateFailedModes(int model, int tipword, const std::array<std::uint16_t, 5>& g);
// The line of a finished sensor (passed, failed or flash error); `cold` chooses climat-.
std::string climateResultLine(const std::string& now, int status, int nd, int sn, std::uint16_t reading,
                              int model, int tipword, const std::array<std::uint16_t, 5>& g, bool& cold);
std::string climateJumperLine(const std::string& now, int status, int nd, int sn);
std::string climateThermalLine(const std::string& now, int nd, int vnum);
// A sensor without a result: the cold form for a start reading of 1000 or more.
std::string climateNoResultLine(const std::string& now, int nd, int sn, bool coldStart);

// F0 tracking

// One sensor's results; also the 104-byte record of F0_sled.dat.
struct TF0sled {
    std::uint16_t nd = 0;
    std::uint16_t VNum = 0;   // 0: an empty record
    std::int16_t coldT = -1;  // 0.1 deg C; -1 none
    std::int16_t warmT = 0;   // 0 none
    double coldTime = 0;      // days since 1899-12-30; 0 none
    double warmTime = 0;
    // [R - 1][state][0 rising, 1 falling]: an f0 value, -1 tracking at the last point, -2 a
    // restart during the sweeps, 0 not measured.
    std::int32_t edge[5][2][2] = {};
};
constexpr int kF0RecordSize = 104;
constexpr int kF0TableSize = 1001;
constexpr int kF0TableUsable = 999;
using F0Table = std::vector<TF0sled>;

std::string packF0Record(const TF0sled& r);
TF0sled unpackF0Record(const char* bytes);
void f0_load(const std::string& fileName, F0Table& table);
// False when the file could not be written.
bool f0_save(const std::string& fileName, const F0Table& table);
// f0Lo and f0Hi: the first and the last bound of the model's row; ur: the gains ticked per mode.
bool f0_report(const std::string& fileName, const F0Table& table, int f0Lo, int f0Hi,
               const std::array<bool, 5>& regTicked);

// The summary line of a record; regTicked[R]: some gain is ticked for mode R.
std::string f0SummaryLine(const TF0sled& r, const std::array<bool, 5>& regTicked);
// The text of one mode and state; a pair no rule matches keeps `previous`.
std::string f0CellText(std::int32_t rising, std::int32_t falling, const std::string& previous);
// The same sensor measured again at the same side of 0 deg C.
bool f0Duplicate(const TF0sled& r, std::uint16_t reading);
// One sweep point: the edge follows the first f of the last run without tracking.
void f0EdgeUpdate(std::int32_t& edge, int f, bool tracking);
// The transmitter's f0 word pair value: f x kF0Step, halves to even.
std::uint32_t f0RegisterValue(int f);
// Days since 1899-12-30 and back.
double f0Now();
std::string f0TimeText(double days);
