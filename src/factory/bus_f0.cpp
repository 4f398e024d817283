// The F0 tracking test of a bus in a climate chamber: pass after pass until STOP, each sensor is
// measured once cold and once warm, by the station's own f0 sweep (older firmware) or by the
// sensor's own measurement; the model's table F0_sled.dat keeps the results across runs and
// F0_sled.txt reports them.
#include <algorithm>
#include <filesystem>

#include "factory/bus.h"
#include "factory/bus_steps.h"
#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"

namespace fs = std::filesystem;

namespace factory {

namespace {

constexpr int kFirstOwnMeasurementVersion = 286;
constexpr int kFirstVersionWithoutLoopTables = 261;
constexpr int kSweepOnlyModel = devmodel::kBulk1;
constexpr std::uint16_t kOwnMeasurementTime = 30000;
constexpr std::uint16_t kStartClimatic = 100;
// The mode switch settles before the measuring period is read.
constexpr int kModeSettleMs = 1500;
// The transmitter settles on a new f0 before the tracking counter means anything.
constexpr int kTuneSettleMs = 1000;
constexpr int kSledReads = 10;
constexpr int kMaxPollWaitMs = 1000;
constexpr int kLoopSwitchF0 = 245;

bool writeF0(int f) {
    const std::uint32_t v = f0RegisterValue(f);
    const std::uint16_t words[2] = {static_cast<std::uint16_t>(v / 65536),
                                    static_cast<std::uint16_t>(v % 65536)};
    return writeRegisters(regmap::f0_alt, words, 2, manio::kMapped);
}

// The loop value of old firmware by device-table row: A around the bottom of the sweep, B at the
// top.
std::uint16_t loopA(int row) {
    return row >= 0 && row <= 4 ? 65 : row >= 5 && row <= 7 ? 25 : 0;
}
std::uint16_t loopB(int row) {
    return row >= 0 && row <= 4 ? 166 : row >= 5 && row <= 7 ? 65 : 1;
}

// One call of GetF0: the model's sweep bounds and what the passes found so far.
struct F0Run {
    Station& st;
    F0Table& table;
    // Addresses started or swept, and those still to be done (the others are done).
    BusSet seen, pending;
    std::array<int, 256> slot{};
    int doneCount = 0;
    bool replace = false, applyAll = false;
    // The model's f0dev row: the rising sweep f0..f1, the falling f3..f2.
    bool bounds = false;
    int f0 = 0, f1 = 0, f3 = 0, f2 = 0;
    int tableRow = -1;
    bool boundsSaid = false;
    // The duplicate question's Cancel or a full table: the test ends at once, unsorted.
    bool ended = false;

    F0Run(Station& s, F0Table& t) : st(s), table(t) {
        pending.set();
        const int tip = st.run.man_tip;
        const bool rowKnown = validModelCode(tip);
        const std::array<std::uint16_t, 4> row =
            rowKnown ? st.tables.f0dev[static_cast<std::size_t>(tip)] : std::array<std::uint16_t, 4>{};
        bounds = row[0] != 0 || row[1] != 0 || row[2] != 0 || row[3] != 0;
        f0 = row[0];
        f1 = row[1];
        f3 = row[2];
        f2 = row[3];
        tableRow = rowKnown ? getdevindexbycode(tip) : -1;
    }
    void aborted() const { abortBus(st); }
};

// One mode's sweep of f0 while the sensor's tracking counter is watched.
class ModeSweep {
public:
    ModeSweep(F0Run& run, TF0sled& rec, int r, int state, int nd)
        : f_(run), st_(run.st), e_(rec.edge[r - 1][state]), r_(r), nd_(nd) {}

    // False when the device is to end.
    bool operator()() {
        if (st_.stopped()) {
            f_.aborted();
            return false;
        }
        std::uint16_t runsBefore = 0;
        if (!readRegister(regmap::run_count, runsBefore, manio::kMapped)) {
            st_.log("read error");
            return true;
        }
        e_[0] = e_[1] = -1;
        if (!writeRegister(regmap::reg_w, static_cast<std::uint16_t>(r_), manio::kMapped)) {
            st_.log("reg write err");
            return true;
        }
        st_.pause(kModeSettleMs, false);
        std::uint16_t meas[2] = {};
        if (!readRegisters(regmap::f0_meas, meas, 2, manio::kMapped)) {
            st_.log("read error");
            return true;
        }
        const double value = meas[0] + 65536.0 * meas[1];
        pollWait_ = static_cast<int>(std::min<double>(kMaxPollWaitMs, platform::Round(value / 65.536)));
        old_ = dev_link->VerBP < kFirstVersionWithoutLoopTables;
        if (!rising()) return false;
        if (st_.stopped()) return false;
        if (!falling()) return false;
        st_.log(platform::Format("D%d R%d: %4d/%4d", nd_, r_, e_[0], e_[1]));
        std::uint16_t runsAfter = 0;
        if (!readRegister(regmap::run_count, runsAfter, manio::kMapped)) {
            st_.log("read error");
        } else if (runsAfter != runsBefore) {
            st_.log(platform::Format("ResetCount = %d : %d", runsBefore, runsAfter));
            e_[0] = e_[1] = -2;
        }
        return true;
    }

private:
    // The loop register follows the map of the sensor just connected.
    bool loop(std::uint16_t v) {
        if (!writeRegister(st_.run.man_tip < 4 ? regmap::sin_alt : regmap::gloop, v, manio::kMapped)) {
            st_.log("loop write err");
            return false;
        }
        st_.log(platform::Format("loop set: %d", v));
        return true;
    }
    // Tracking at the f0 just tuned; a failed read counts as none.
    bool tracking() {
        for (int i = 0; i < kSledReads; ++i) {
            std::uint16_t sled = 0;
            if (!readRegister(regmap::sled, sled, manio::kMapped)) {
                st_.log("sled read err");
                return false;
            }
            if (sled > 0) return true;
            st_.pause(pollWait_, false);
            if (st_.stopped()) {
                f_.aborted();
                return false;
            }
        }
        return false;
    }
    // One point: f tuned, the edge following the tracking; false when the sweep is to end.
    bool point(int f, std::int32_t& edge) {
        if (!writeF0(f)) {
            st_.log("f0 write err");
            return false;
        }
        st_.pause(kTuneSettleMs, false);
        f0EdgeUpdate(edge, f, tracking());
        return !st_.stopped();
    }
    bool loopSwitchModel(int firstModel) const {
        const int tip = st_.run.man_tip;
        return (tip >= firstModel && tip <= 4) || (tip >= 7 && tip <= 9);
    }
    // f0 up to f1; false when the device is to end.
    bool rising() {
        if (old_ && !loop(loopA(f_.tableRow))) return false;
        for (int f = f_.f0; f <= f_.f1; ++f) {
            if (old_ && loopSwitchModel(1) && f == kLoopSwitchF0 && !loop(loopB(f_.tableRow))) break;
            if (!point(f, e_[0])) break;
        }
        return true;
    }
    // f3 down to f2; false when the device is to end.
    bool falling() {
        if (old_ && !loop(loopB(f_.tableRow))) return false;
        for (int f = f_.f3; f >= f_.f2; --f) {
            if (old_ && loopSwitchModel(2) && f == kLoopSwitchF0 && !loop(loopA(f_.tableRow))) break;
            if (!point(f, e_[1])) break;
        }
        return true;
    }

    F0Run& f_;
    Station& st_;
    std::int32_t* e_;
    int r_, nd_;
    int pollWait_ = 0;
    bool old_ = false;
};

// The duplicate question; false when the operator cancelled the test.
bool askReplace(F0Run& f, int nd, std::uint16_t vn) {
    if (f.applyAll) return true;
    switch (platform::askYesNoCancelAll(
        platform::Format("Датчик ND=%d, VNum=%d, уже был опрошен,\r\nзаменить имеющуюся запись?", nd, vn))) {
        case platform::DialogAnswer::Yes:
            f.replace = true;
            break;
        case platform::DialogAnswer::NoToAll:
            f.replace = false;
            f.applyAll = true;
            break;
        case platform::DialogAnswer::YesToAll:
            f.replace = f.applyAll = true;
            break;
        case platform::DialogAnswer::Cancel:
            f.aborted();
            return false;
        default:
            f.replace = false;
            break;
    }
    return true;
}

// One sensor's turn in a pass: its record found or made, then measured.
Polled measureSensor(F0Run& f, int nd) {
    Station& st = f.st;
    const auto a = static_cast<std::size_t>(nd);
    const auto end = [&] { return Polled{.done = !f.pending.test(a), .endPass = st.stopped()}; };
    std::uint16_t vn = 0, reading = 0;
    if (!readRegister(regmap::vnum, vn, manio::kMapped) ||
        !readRegister(regmap::temper, reading, manio::kMapped)) {
        st.log("read error");
        return {};
    }
    int k = 0;
    bool duplicate = false;
    while (f.table[static_cast<std::size_t>(k)].VNum > 0 && k < kF0TableUsable) {
        const TF0sled& r = f.table[static_cast<std::size_t>(k)];
        if (!f.seen.test(a) && r.VNum == vn && r.nd == dev_link->nd0) {
            duplicate = f0Duplicate(r, reading);
            break;
        }
        ++k;
    }
    if (duplicate) {
        if (dev_link->VerBP < kFirstOwnMeasurementVersion) {
            f.seen.set(a);
            f.pending.reset(a);
        }
        if (!askReplace(f, nd, vn)) {
            f.ended = true;
            return {.endPass = true};
        }
    }
    if (!f.seen.test(a)) f.slot[a] = k;
    if (duplicate && !f.replace) return {.done = !f.pending.test(a)};
    if (k >= kF0TableUsable) {
        platform::showMessage("999 devices are in the list, create new file");
        dev_link->ncon = manio::kSingleProbes;
        f.ended = true;
        return {.endPass = true};
    }
    const int state = static_cast<std::int16_t>(reading) < 0 ? 0 : 1;
    const auto stamp = [&](TF0sled& rec) {
        rec.VNum = vn;
        rec.nd = static_cast<std::uint16_t>(dev_link->nd0);
        if (state == 0) {
            rec.coldT = static_cast<std::int16_t>(reading);
            rec.coldTime = f0Now();
        } else {
            rec.warmT = static_cast<std::int16_t>(reading);
            rec.warmTime = f0Now();
        }
    };
    if (dev_link->VerBP >= kFirstOwnMeasurementVersion && st.run.man_tip != kSweepOnlyModel) {
        if (!f.seen.test(a)) {
            writeRegister(regmap::gloop_time, kOwnMeasurementTime, manio::kMapped);
            writeRegister(regmap::fl_gloop_calc, kStartClimatic, manio::kMapped);
            f.seen.set(a);
        }
        const int s = f.slot[a];
        stamp(f.table[static_cast<std::size_t>(s)]);
        if (Getf0_1(st, f.table, static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(state))) {
            f.pending.reset(a);
            ++f.doneCount;
        }
        return end();
    }
    f.seen.set(a);
    f.pending.reset(a);
    TF0sled& rec = f.table[static_cast<std::size_t>(k)];
    stamp(rec);
    ++f.doneCount;
    if (!f.bounds) {
        // Without the model's bounds a sweep would tune f0 to nothing meaningful.
        if (!f.boundsSaid) st.log("f0_dev.txt has no f0 range for this model: no sweep");
        f.boundsSaid = true;
        return end();
    }
    const std::array<bool, 5> ticked = modesTicked(st.run);
    for (int r = 1; r <= 4; ++r)
        if (ticked[static_cast<std::size_t>(r)] && !ModeSweep(f, rec, r, state, nd)()) break;
    return end();
}

}  // namespace

void GetF0(Station& st, F0Table& table) {
    if (!dev_link) return;
    F0Run f(st, table);
    const BusPoll pass{
        .stopFirst = true,
        .progress =
            [&](std::size_t j, std::size_t n) {
                st.progress(static_cast<int>(platform::Round(static_cast<double>(j) * 1000 / n)));
            },
        .onStop = [&] { f.aborted(); },
        .poll = [&](int nd) { return measureSensor(f, nd); },
    };
    while (!st.stopped()) {
        if (dev_link->kol == 0) {
            st.log("Searching...");
            sweepBus(dev_link->ncom0 != 0 ? dev_link->ncom0 : ncom_sel, false);
        }
        st.log(platform::Format("%d devices found;", dev_link->kol));
        st.log(platform::Format("%d devices done;", f.doneCount));
        pollPass(st, busAddresses(), f.pending, pass);
        if (f.ended) return;
        dev_link->CleanDevList();
    }
    // Empty records (address 0) come first; the saved file drops them.
    for (int i = 0; i < kF0TableSize - 1; ++i)
        for (int j = i + 1; j < kF0TableSize; ++j)
            if (table[static_cast<std::size_t>(i)].nd > table[static_cast<std::size_t>(j)].nd)
                std::swap(table[static_cast<std::size_t>(i)], table[static_cast<std::size_t>(j)]);
    dev_link->ncon = manio::kSingleProbes;
    st.log(platform::Format("Опрошено %d датчиков", f.doneCount));
}

StepResult SledF0(Station& st) {
    RunState& run = st.run;
    const std::string folder = st.Get_Dir(run.man_dir, "", 0, 17, 0, run.man_tip, 0, 0);
    const std::string dat = (fs::path(folder) / "F0_sled.dat").string();
    const std::string txt = (fs::path(folder) / "F0_sled.txt").string();
    F0Table table;
    f0_load(dat, table);
    GetF0(st, table);
    if (run.man_stop &&
        platform::askYesNoCancelWarning("Переписать f0_sled.txt ?") != platform::DialogAnswer::Yes)
        return StepResult::Stopped;
    makeFolder(folder, "Не удаётся созд0ать ");
    const std::array<std::uint16_t, 4> row = validModelCode(run.man_tip)
                                                 ? st.tables.f0dev[static_cast<std::size_t>(run.man_tip)]
                                                 : std::array<std::uint16_t, 4>{};
    const bool saved = f0_save(dat, table);
    if (!saved) st.log("ERROR: " + dat + " not saved");
    const bool reported = f0_report(txt, table, row[0], row[2], modesTicked(run));
    if (!reported) st.log("ERROR: " + txt + " not saved");
    st.progress(0);
    if (!saved || !reported) return StepResult::Failed;
    st.log("F0 sled Done");
    return StepResult::Done;
}

}  // namespace factory
