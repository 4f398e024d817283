// Loop gain: the calibration of every sensor on a bus with its protocol gloop.txt, the collector
// of a sensor's own f0 measurement, and the GLoop values taken from a unit's comparison snapshots.
#include <array>
#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "factory/bus.h"
#include "factory/bus_steps.h"
#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/regmap_guard.h"
#include "link/tcol.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace factory {

namespace {

// The fl_climat flag is written before the start only when the sensor's VerBP is at least this.
constexpr int kFirstClimatFlagVersion = 291;
// Status from which the calibration counts as finished; anything below keeps the sensor pending.
// gloopStatusLine reads exactly 1000 as OK.
constexpr int kFinished = 1000;
// A started sensor that neither answers its search nor its status for this many passes in a row
// has left the bus: it is given up rather than polled until the operator stops.
constexpr int kLostSensorPasses = 30;
// The 3D sensor shows its modes' parameters after this switch.
constexpr std::uint16_t kModeViewAll = 2;
// Pause after the mode-view write, before the snapshot folder is scanned and the sensor's
// registers are read.
constexpr int kModeViewPauseMs = 300;

// ZAP<n>.FOT in any letter case, as the files come from Windows installations.
bool isSnapshotName(const std::string& name) {
    // Upper-cased copy, so the test ignores case; toupper goes through unsigned char so a byte
    // above 127 is never passed as a negative value.
    std::string up = name;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Seven characters is "ZAP.FOT" itself. For example "zap3.fot" becomes "ZAP3.FOT" and passes,
    // while "ZAP3.FO" fails the suffix test.
    return up.size() >= 7 && up.rfind("ZAP", 0) == 0 && up.compare(up.size() - 4, 4, ".FOT") == 0;
}

}  // namespace

// Index 0 stays false. ticked[r] is true when any of the four rows of man_ur has column r set; for
// example, man_ur[2][3] alone gives ticked[3].
std::array<bool, 5> modesTicked(const RunState& run) {
    std::array<bool, 5> ticked{};
    for (std::size_t r = 1; r <= 4; ++r)
        for (std::size_t u = 0; u < 4; ++u) ticked[r] = ticked[r] || run.man_ur[u][r];
    return ticked;
}

StepResult SetGloop(Station& st) {
    std::vector<std::string> list;
    const fs::path file = fs::path(st.run.man_dir) / "gloop.txt";
    // The earlier protocol is read first, so that the rewrite at the end appends to it; a missing
    // file starts an empty list.
    if (fs::exists(file)) platform::readTextLines(file, list);
    if (!dev_link) {
        st.log("Nobody online.");
        return StepResult::Failed;
    }
    st.memo("Searching...");
    const std::vector<int> found = sweepBus(ncom_sel);
    // When the sweep finds nobody, the step fails before gloop.txt is touched.
    if (dev_link->kol == 0) return StepResult::Failed;
    // Each result line is both kept for the file and shown.
    const auto add = [&](const std::string& line) {
        list.push_back(line);
        st.memo(line);
    };
    add(std::string(48, '='));
    add(nowText());
    add(platform::Format("%d devices found;", static_cast<int>(found.size())));

    // Start: a sensor that hears its start is polled.
    BusSet pending, toStart = busSet(found);
    // One pass over the found sensors. Each one reports done whatever happens, so no start is
    // retried. Only a sensor whose start write succeeded enters pending, so one with a write error
    // is never polled.
    pollPass(st, found, toStart, {.poll = [&](int nd) {
                 if (dev_link->VerBP >= kFirstClimatFlagVersion)
                     writeRegister(regmap::fl_climat, st.run.man_glp1f0 ? 1 : 0, manio::kMapped);
                 // Polled without its start, the sensor would report what an earlier calibration left.
                 if (!writeRegister(regmap::fl_gloop_calc, 0, manio::kMapped)) {
                     st.memo(platform::Format("%d Write error", nd));
                 } else {
                     pending.set(static_cast<std::size_t>(nd));
                 }
                 return Polled{.done = true};
             }});

    // Poll until each has reported.
    bool stopped = false;
    // Aborts the bus and records the stop, which ends the poll loop and makes the result Stopped.
    const auto stop = [&] {
        abortBus(st);
        stopped = true;
    };
    // Consecutive failed status reads, counted per address.
    std::array<int, 256> misses{};
    const auto missed = [&](int nd) {
        // With 30 passes, the first 29 misses keep the sensor pending; the 30th logs the read
        // error and gives it up.
        if (++misses[static_cast<std::size_t>(nd)] < kLostSensorPasses) return false;
        st.memo(platform::Format("%d Read error", nd));
        return true;
    };
    const auto poll = [&](int nd) {
        std::uint16_t status = 0;
        // A failed status read is only a miss; the sensor is done once missed gives it up.
        if (!readRegister(regmap::fl_gloop_calc, status, manio::kMapped)) return Polled{.done = missed(nd)};
        // A good read restarts the count, so only failures in a row remove a sensor.
        misses[static_cast<std::size_t>(nd)] = 0;
        // Not finished yet: an empty Polled keeps the sensor for the next pass.
        if (status < kFinished) return Polled{};
        std::uint16_t vn = 0;
        std::array<std::uint16_t, 10> w{};
        // Once the sensor has finished, a failed result read gives it up at once rather than
        // counting a miss.
        if (!readRegister(regmap::vnum, vn, manio::kMapped) ||
            !readRegisters(regmap::gloop_rez, w.data(), 10, manio::kMapped)) {
            st.memo(platform::Format("%d Read error", nd));
            return Polled{.done = true};
        }
        add("");
        add(gloopStatusLine(nd, vn, status));
        for (const std::string& l : gloopResultLines(st.run.man_glp1f0, w)) add(l);
        return Polled{.done = true};
    };
    // The loop continues while neither the stop lambda nor the operator has stopped it; an
    // operator stop seen here aborts the bus once.
    pollBus(st, found, pending, {.onStop = stop, .unreachable = missed, .poll = poll}, [&] {
        if (stopped) return false;
        if (!st.stopped()) return true;
        stop();
        return false;
    });

    makeFolder(st.run.man_dir, "Не удаётся создать ");
    if (!platform::writeTextLines(file, list))
        throw std::runtime_error("Не удаётся создать " + file.string());
    st.log("GLOOP Done");
    // A stopped run still writes the lines collected so far.
    return stopped ? StepResult::Stopped : StepResult::Done;
}

bool Getf0_1(Station& st, F0Table& f0, std::uint16_t k, std::uint16_t t) {
    // k must index the table and t must be 0 (cold) or 1 (warm).
    if (!dev_link || k >= f0.size() || t > 1) return false;
    TF0sled& rec = f0[k];
    if (!connectTo(rec.nd)) return false;
    std::uint16_t status = 0;
    // An unreadable status counts as unfinished, so the caller gets false and can ask again.
    if (!readRegister(regmap::fl_gloop_calc, status, manio::kMapped)) status = 0;
    if (status < kFinished) return false;
    std::array<std::uint16_t, 10> w{};
    if (!readRegisters(regmap::gloop_rez, w.data(), 10, manio::kMapped)) {
        st.memo(platform::Format("%d Read error", dev_link->nd0));
        return false;
    }
    st.memo(gloopCollectorLine(rec.nd, status));
    const std::array<bool, 5> ticked = modesTicked(st.run);
    // Modes 1 to 4 follow the ticks; mode 5 is taken only for the 3D model. Mode r reads the words
    // 2r-2 and 2r-1; for example, r = 3 reads w[4] and w[5].
    for (int r = 1; r <= 5; ++r) {
        if (!(r <= 4 ? ticked[static_cast<std::size_t>(r)] : st.run.man_tip == devmodel::k3d)) continue;
        std::int32_t* e = rec.edge[r - 1][t];
        // Both edges start at -1, so a zero word is stored as -1 (no_sled in the report), never as
        // 0.
        e[0] = e[1] = -1;
        if (w[static_cast<std::size_t>(2 * r - 2)] != 0) e[0] = w[static_cast<std::size_t>(2 * r - 2)];
        if (w[static_cast<std::size_t>(2 * r - 1)] != 0) e[1] = w[static_cast<std::size_t>(2 * r - 1)];
        st.memo(platform::Format("D%d R%d: %4d/%4d", rec.VNum, r, e[0], e[1]));
    }
    return true;
}

namespace {

// The GLoop word of each mode 1..10 found in the folder's snapshots (0: none); a later file of
// the same mode wins.
std::array<std::uint16_t, 11> snapshotGloops(Station& st, const std::string& folder,
                                             const std::vector<std::string>& names) {
    // Index 0 is unused; an entry of 0 means no snapshot for that mode.
    std::array<std::uint16_t, 11> glp{};
    // Loading a snapshot sets the register map for its firmware; the connected sensor's map is
    // back before its registers are touched.
    RegmapGuard keepSensorMap;
    std::unique_ptr<TFotFile> own;
    // The monitor's snapshot object is reused when it exists; otherwise a local one lives until
    // the function returns.
    TFotFile* fot = st.monitor().snapshot();
    if (!fot) {
        own = std::make_unique<TFotFile>();
        fot = own.get();
    }
    fot->SetPath(folder);
    for (const std::string& name : names) {
        fot->ZeroData();
        fot->SetModel(st.run.man_tip);
        fot->LoadFromFile((fs::path(folder) / name).string());
        const int r = fot->parWord(regmap::reg);
        // A mode outside 1 to 10 is ignored, and a later file of the same mode overwrites an
        // earlier one.
        if (r >= 1 && r <= 10)
            glp[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(fot->parWord(regmap::gloop));
    }
    return glp;
}

}  // namespace

int getCMPGlp(Station& st, const CmpGlpOptions& o) {
    if (!o.ConBroadcast || !o.ConBroadcast()) return -1;
    RunState& run = st.run;
    std::string folder;
    // For the 3D model the folder comes from a different Get_Dir call, and all modes' parameters
    // are switched into view before anything is read.
    if (run.man_tip == devmodel::k3d) {
        folder = st.Get_Dir(run.man_dir, "", run.man_vnum, 4, 0, run.man_tip, 0, 0);
        if (!writeRegister(regmap::d3_modeview, kModeViewAll, manio::kMapped)) {
            st.memo("Communication error");
            return -3;
        }
        st.pause(kModeViewPauseMs);
    } else {
        folder = st.Get_Dir(run.man_dir, "CMP", run.man_vnum, 2, 0, run.man_tip, 0, 0);
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && isSnapshotName(e.path().filename().string()))
            names.push_back(e.path().filename().string());
    // Returns -2 before any register is read or written.
    if (names.empty()) return -2;

    const std::array<std::uint16_t, 11> glp = snapshotGloops(st, folder, names);
    std::uint16_t len = 0, selected = 0;
    if (!readRegister(regmap::regtab_len, len, manio::kMapped) ||
        !readRegister(regmap::reg, selected, manio::kMapped)) {
        st.memo("Communication error");
        return -3;
    }
    // The sensor's selected mode takes its value through the gloop register itself. The other
    // modes go into their rows of the register table.
    if (selected <= 10 && glp[selected] != 0) {
        if (!writeRegister(regmap::gloop, glp[selected], manio::kMapped)) {
            st.memo("Communication error");
            return -3;
        }
        st.memo(platform::Format("REG%d Gloop = %d;", selected, glp[selected]));
    }
    // Only modes 1 to 5 are written here, although snapshots of modes up to 10 are read. The
    // selected mode and modes without a value are skipped.
    for (int r = 1; r <= 5; ++r) {
        if (r == selected || glp[static_cast<std::size_t>(r)] == 0) continue;
        // The row address is regtab + (r-1)*len + regtab_gloop; for example, with len 20, mode 3
        // is at regtab + 40 + regtab_gloop. When either map entry is 0, the address is 0.
        const int reg = regmap::regtab != 0 && regmap::regtab_gloop != 0
                            ? regmap::regtab + (r - 1) * len + regmap::regtab_gloop
                            : 0;
        if (!writeRegister(reg, glp[static_cast<std::size_t>(r)], manio::kMapped)) {
            st.memo("Communication error");
            return -3;
        }
        st.memo(platform::Format("REG%d Gloop = %d;", r, glp[static_cast<std::size_t>(r)]));
    }
    // The values are kept only after the save; a non-zero sbp result gives -4.
    if (st.sbp() != 0) {
        st.memo("SBP ERROR");
        return -4;
    }
    st.memo("SBP");
    return 0;
}

}  // namespace factory
