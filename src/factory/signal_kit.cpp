// The signal-test kit of the factory test windows.
#include "factory/signal_kit.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "factory/capture.h"
#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/timescale.h"

namespace fs = std::filesystem;

namespace factory {

namespace {

using platform::Format;

// The expected zero level of the 3D window's models; the other windows' tables add models of
// their own lines.
std::vector<std::uint16_t> zldefTable(std::size_t size, std::initializer_list<std::pair<int, int>> extra) {
    std::vector<std::uint16_t> t(size, 0);
    for (const auto& [model, l0] : {std::pair{7, 1800}, {8, 1650}, {10, 1200}, {16, 200}})
        t[static_cast<std::size_t>(model)] = static_cast<std::uint16_t>(l0);
    for (const auto& [model, l0] : extra) t[static_cast<std::size_t>(model)] = static_cast<std::uint16_t>(l0);
    return t;
}

// The models of the single-sensor and two-wire lines with a zero level of their own.
constexpr std::initializer_list<std::pair<int, int>> kLineModels = {{21, 660},  {29, 550},  {30, 750},
                                                                    {40, 1200}, {43, 1200}, {44, 1200}};

// The averaging command, and the value the sensor leaves in fl_stop when it ended.
constexpr std::uint16_t kAveragedStability = 64;
constexpr std::uint16_t kAveragingEnded = 1;
constexpr std::uint16_t kStable = 1;
// From this tracking count the snapshot's PLL lost the echo.
constexpr std::uint16_t kPllLost = 5;
// Snapshots 11..15 are taken with the sensor's own minimum-amplitude line.
constexpr int kFirstLineSnapshot = 11, kLastLineSnapshot = 15;
// The mode report is read by people and by the source generator: every failed mode adds
// 16 x its number, a rejected L0 adds 8.
constexpr int kL0RejectedCode = 8;
constexpr int kModeCodeStep = 16;
constexpr int kZl0Attempts = 20;
constexpr int kRestartAttempts = 3;
// The sensor needs this long after the save before it takes the restart.
constexpr int kBeforeRestartMs = 500;
constexpr std::uint16_t kSseDefault = 2;
// The fixed values the test settings go back to.
constexpr std::uint16_t kN0mbuf = 0, kFirstEchoOn = 1;
// The restart judged by the sensor's restart count: the write's tries, and how long the sensor
// takes to come up again.
constexpr int kCountedRestartAttempts = 2;
constexpr int kRestartMs = 3000;
constexpr int kAmpReads = 5;

std::uint16_t l0Unset(const SignalKit& kit) {
    return kit.l0UnsetIsZero ? 0 : kL0Rejected;
}

ModeResult& mode(SignalRun& run) {
    return run.modrez[std::min<std::size_t>(run.cur_reg, run.modrez.size() - 1)];
}

// The stability measurement's wait for fl_stop: ends when the averaging ended, on STOP, or when
// the window's time-out sets fl_abort. False when a read failed.
bool waitAveraged(Station& st, SignalRun& run, const SignalKit& kit) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(platform::scaledMs(kit.stabilityTimeoutMs));
    for (;;) {
        std::uint16_t v = 0;
        if (!readRegister(regmap::fl_stop, v, manio::kMapped)) {
            run.fl_abort = false;
            commError(st);
            return false;
        }
        platform::processMessages();
        if (st.stopped()) run.fl_abort = run.fl_break = true;
        if (std::chrono::steady_clock::now() >= deadline) run.fl_abort = true;
        if (v == kAveragingEnded || run.fl_abort || run.fl_break) return true;
    }
}

// The restart, and whether the sensor's restart count went up.
void restartCounted(Station& st) {
    std::uint16_t before = 0, after = 0;
    if (!readRegister(regmap::reset_count, before, manio::kMapped))
        st.log("communication error, r reset_count");
    restartSensor(kCountedRestartAttempts);
    st.pause(kRestartMs);
    if (!readRegister(regmap::reset_count, after, manio::kMapped))
        st.log("communication error, reset sensor manualy");
    else
        st.log(after > before ? "Reset ok" : "Reset sensor manualy!");
}

}  // namespace

std::uint16_t zldefOf(const SignalRun& run) {
    return run.sens_tip < run.zldef.size() ? run.zldef[run.sens_tip] : 0;
}

int commError(Station& st) {
    st.log("communication error");
    return sigCommError;
}

bool putLogged(Station& st, int reg, std::uint16_t v, const std::string& line) {
    if (!writeRegister(reg, v, manio::kMapped)) return false;
    if (!line.empty()) st.log(line);
    return true;
}

bool putRunning(Station& st, int reg, std::uint16_t v, const std::string& line) {
    return !st.stopped() && putLogged(st, reg, v, line);
}

const SignalKit& kitMan3d() {
    static const SignalKit k{.window = "TfmMan3d", .zldefDefaults = zldefTable(17, {}), .zldefLines = 17};
    return k;
}

const SignalKit& kitMan3dch() {
    static const SignalKit k{.window = "TfmMan3dch", .zldefDefaults = zldefTable(17, {}), .zldefLines = 17};
    return k;
}

const SignalKit& kitMan83fch() {
    static const SignalKit k{.window = "TfmMan83fch",
                             .zldefDefaults = zldefTable(35, {{34, 900}}),
                             .zldefLines = 17,
                             .sseAfterRearm = true,
                             .roundDistance = true,
                             .sseFirst = true,
                             .allModesText = "ALL MODES FOT DONE;",
                             .firstModeWithoutFullcheck = 4};
    return k;
}

// The two-wire window shares the table, the deletion, the snapshot, the amplitude and the report
// file; its stability measurement, L0, restore and summary are its own.
const SignalKit& kitMan2w() {
    static const SignalKit k{.window = "TfmMan2w",
                             .zldefDefaults = zldefTable(46, kLineModels),
                             .zldefLines = 30,
                             .deleteAllOnlyWhenBothZero = true,
                             .kUsilTimesFourModel = -1,
                             .checkShot = false,
                             .nks2Always = true,
                             .ampFromAmpA = true,
                             .ampPauseMs = 250,
                             .ampSumOfFifths = true,
                             .akrDivisor = 20,
                             .akrHalfUp = true,
                             .restoreN0 = 2,
                             .restoreNmax = 319,
                             .restartByCount = true};
    return k;
}

// The single-sensor window files its snapshots under the next free number in its unit folder;
// its L0 and summary are its own.
const SignalKit& kitManCh() {
    // Its table is built in: configs/zldef.txt is never read.
    static const SignalKit k{.window = "TfmManCh",
                             .zldefDefaults = zldefTable(45, kLineModels),
                             .zldefLines = 0,
                             .stabilityTimeoutMs = 30000,
                             .appendStatusText = true,
                             .kUsilTimesFourModel = -1,
                             .checkShot = false,
                             .commentFromCapture = true,
                             .clearCommentAfterShot = false,
                             .l0Wraps = true,
                             .l0UnsetIsZero = true,
                             .allModesText = "ALL DONE;",
                             .modeTestError = "Reg%d Test ERROR #%d; ",
                             .reportName = "report"};
    return k;
}

void readzldef(Station& st, SignalRun& run, const SignalKit& kit) {
    if (run.zldef.size() != kit.zldefDefaults.size()) run.zldef = kit.zldefDefaults;
    if (kit.zldefLines == 0) return;
    const fs::path file = platform::resolveCaseInsensitive(exesubdir("configs") + "/zldef.txt");
    if (!fs::exists(file)) return;
    std::vector<std::string> lines;
    if (!platform::readTextLines(file, lines)) {
        st.log("file zldef.txt not found, default values will be used;");
        return;
    }
    const std::size_t n =
        std::min({lines.size(), run.zldef.size(), static_cast<std::size_t>(kit.zldefLines)});
    for (std::size_t i = 0; i < n; ++i)
        run.zldef[i] = static_cast<std::uint16_t>(platform::StrToIntDef(platform::Trim(lines[i]), 0));
}

bool delfots(const std::string& folder, std::uint16_t first, std::uint16_t last, const SignalKit& kit) {
    const bool all = kit.deleteAllOnlyWhenBothZero ? first == 0 && last == 0 : first == last;
    std::error_code ec;
    std::vector<fs::path> files;
    bool anyFot = false;
    for (const fs::directory_entry& e :
         fs::directory_iterator(platform::resolveCaseInsensitive(folder), ec)) {
        const std::string name = e.path().filename().string();
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name[0] == '.' || !e.is_regular_file(ec) || !lower.ends_with(".fot")) continue;
        anyFot = true;
        if (!all) {
            // The number between "zap" and ".fot"; a name without one is no numbered snapshot.
            const std::size_t zap = lower.find("zap");
            const std::size_t dot = lower.rfind(".fot");
            if (zap == std::string::npos || zap + 3 > dot) continue;
            const int n = platform::StrToIntDef(lower.substr(zap + 3, dot - zap - 3), -1);
            if (n < first || n > last) continue;
        }
        files.push_back(e.path());
    }
    if (ec || !anyFot) return false;
    for (const fs::path& f : files)
        if (!fs::remove(f, ec) || ec) return false;
    return true;
}

int getfot(Station& st, SignalRun& run, const SignalKit& kit, int nfot) {
    AveragedShot o;
    o.index = nfot;
    o.kUsil = run.kn;
    o.kUsilTimesFourWithoutSse = run.sens_tip == kit.kUsilTimesFourModel;
    o.akorFromAmp = true;
    o.commentBeforeCapture = !kit.commentFromCapture;
    o.clearCommentAfter = kit.clearCommentAfterShot;
    o.expectedReg = kit.checkShot ? run.cur_reg : 0;
    o.needMinAmpLine = kit.checkShot && nfot >= kFirstLineSnapshot && nfot <= kLastLineSnapshot;
    switch (captureAveraged(st, o)) {
        case ShotResult::NotCaptured:
            // Nothing to judge: the snapshot object still holds the previous mode's snapshot.
            st.log("communication error");
            return sigCommError;
        case ShotResult::NotWritten:
            return sigCommError;
        case ShotResult::Stopped:
            return sigTimeOut;
        case ShotResult::WrongReg:
            return sigWrongReg;
        case ShotResult::NoMinAmpLine:
            return sigNoMinAmpLine;
        case ShotResult::Written:
            break;
    }
    if (st.monitor().snapshot()->sled >= kPllLost) {
        st.log(Format("!!! PLL ERROR r=%d; !!!", run.cur_reg));
        return sigPllError;
    }
    return sigPassed;
}

int measmode(Station& st, SignalRun& run, const SignalKit& kit, int nfot) {
    // The result is read once the averaging ended (fl_stop); a failed read of fl_stop ends the
    // command before it, logged by the wait.
    bool averaged = false;
    const CommandResult measured =
        sensorCommand(kAveragedStability, std::nullopt,
                      [&] {
                          run.fl_abort = false;
                          averaged = waitAveraged(st, run, kit);
                      },
                      {.readAttempts = manio::kAttempts, .stopped = [&] { return !averaged; }});
    if (measured.stopped) return sigCommError;
    if (!measured.ok()) return commError(st);
    const std::uint16_t rez = measured.value;
    if (run.fl_abort) return sigTimeOut;
    ModeResult& m = mode(run);
    m.rez = rez;
    if (rez != kStable) {
        st.log("Signal unstable;");
        return sigUnstable;
    }
    if (!readRegister(regmap::fl_statusline, m.stln, manio::kMapped)) return commError(st);
    if (kit.appendStatusText)
        run.stln_text += Format("StLn = %d; rez = %d ", m.stln, m.rez);
    else
        run.stln_text = Format("    StLn = %d; rez = %d;", m.stln, m.rez);
    // A failed or stopped shot is put back by the test it ends, once, as every failure there is.
    if (const int r = getfot(st, run, kit, nfot); r > 0) return r;
    if (!writeRegister(regmap::fl_stop, 0, manio::kMapped)) return commError(st);
    if (kit.sseAfterRearm && !writeRegister(regmap::sse, kSseDefault, manio::kMapped)) return commError(st);
    return sigPassed;
}

int setl0(Station& st, SignalRun& run, const SignalKit& kit) {
    const std::uint16_t unset = l0Unset(kit);
    run.l0 = unset;
    if (run.snapdist == 0) return sigNoDistance;
    const TFotFile* f = st.monitor().snapshot();
    const double diff = run.snapdist - run.dist_l * 10;
    const auto offset = kit.roundDistance ? platform::Round(diff) : platform::Trunc(diff);
    run.l0raw = static_cast<int>(offset) + (f ? f->parWord(regmap::zl0) : 0);
    run.l0 = static_cast<std::uint16_t>(kit.l0Wraps ? run.l0raw : std::max(run.l0raw, 0));
    run.dl0 = zldefOf(run) - run.l0;
    if (std::abs(run.dl0) > kL0Limit) {
        run.l0 = unset;
        return sigL0OutOfLimit;
    }
    if (!writeRegister(regmap::zl0, run.l0, {.attempts = kZl0Attempts, .mappedOnly = true}))
        return commError(st);
    return sigPassed;
}

bool takeModeTests(SignalRun& run) {
    constexpr int kModes = 5;
    std::uint16_t rt[kModes] = {};
    if (!writeRegister(regmap::n0_mbuf, 0, manio::kMapped) ||
        !readRegisters(regmap::rez_test, rt, kModes, manio::kMapped))
        return false;
    for (int i = 0; i < kModes; ++i) run.modrez[static_cast<std::size_t>(i + 1)].rtest = rt[i];
    return sensorCommand(sensorcmd::kLineFromSeries, std::nullopt, nullptr, CommandOptions::sendAndGo()).ok();
}

bool getamp5(Station& st, const SignalKit& kit, std::uint16_t& amp) {
    const int reg = kit.ampFromAmpA ? regmap::amp_a : regmap::amp_sig;
    double sum = 0;
    for (int i = 0; i < kAmpReads; ++i) {
        std::uint16_t v = 0;
        if (st.stopped() || !readRegister(reg, v, manio::kMapped)) return false;
        sum += kit.ampSumOfFifths ? static_cast<double>(platform::Trunc(v / 5.0 + 0.5)) : v;
        st.pause(kit.ampPauseMs);
    }
    amp = static_cast<std::uint16_t>(kit.ampSumOfFifths ? sum : platform::Round(sum / kAmpReads));
    return true;
}

void restorepar(Station& st, SignalRun& run, const SignalKit& kit) {
    // Every write is made even when one before it failed: the operator checks the named ones.
    const auto put = [&](int reg, std::uint16_t v, const char* check) {
        if (writeRegister(reg, v, manio::kMapped)) return;
        st.log("communication error");
        st.log(check);
    };
    if (kit.sseFirst) put(regmap::sse, kSseDefault, "CHECK SSE !!!");
    if (run.sv_n0noise != 0) put(regmap::n0_noise, run.sv_n0noise, "CHECK n0_noise !!!");
    if (run.sv_nmns != 0) put(regmap::nm_ns, run.sv_nmns, "CHECK nm_ns !!!");
    if (run.sv_nks2 != 0 || kit.nks2Always) put(regmap::nks2_w_alt, run.sv_nks2, "CHECK nks2 !!!");
    if (run.sv_fdpf0 != 0) put(regmap::fdpf0, run.sv_fdpf0, "CHECK fdpf0 !!!");
    put(regmap::N0_w, kit.restoreN0, "CHECK N0 !!!");
    put(regmap::nmax_w, kit.restoreNmax, "CHECK NMAX!!!");
    put(regmap::n0_mbuf, kN0mbuf, "CHECK N0_mbuf!!!");
    // The first echo is on after every test, whatever it was before.
    put(regmap::fl_first_ech, kFirstEchoOn, "CHECK FL_FirstEch!!!");
    st.log(st.sbp() == 0 ? "SBP ok" : "SBP ERROR");
    st.pause(kBeforeRestartMs);
    if (TFotFile* f = st.monitor().snapshot()) {
        f->ZeroData();
        f->SetModel(dev_link ? dev_link->dTip : 0);
    }
    if (kit.restartByCount)
        restartCounted(st);
    else
        st.log(restartSensor(kRestartAttempts) ? "Reset sensor ok"
                                               : "communication error, reset sensor manually!");
}

void addrep(Station& st, const SignalRun& run, const SignalKit& kit, const std::string& line, int n) {
    st.rep_add(run.cmpdir, {line}, n, kit.reportName);
}

SummaryBlock::SummaryBlock(Station& st) : st_(st) {
    add("===== " + nowText() + "> TEST FINISHED =====");
}

void SummaryBlock::add(const std::string& line) {
    lines.push_back(line);
    st_.log(line);
}

void repfinish(Station& st, SignalRun& run, const SignalKit& kit, int code, bool fullcheck) {
    run.rez_code = code;
    SummaryBlock block(st);
    std::vector<std::string>& lines = block.lines;
    const auto add = [&block](const std::string& line) { block.add(line); };
    std::string verdict;
    switch (code) {
        case sigPassed:
            verdict = kit.allModesText;
            break;
        case sigCommError:
            verdict = "COMMUNICATION ERROR;";
            break;
        case sigPllError:
            verdict = "ERROR of measuring unit;";
            break;
        case sigTimeOut:
            verdict = "TIMEOUT OR BREAK;";
            break;
        case sigUnstable:
            verdict = "UNSTABLE SIGNAL;";
            break;
        default:
            verdict = Format("ERROR #%d;", code);
    }
    if (fullcheck) {
        if (run.l0 == l0Unset(kit)) {
            run.rez_code += kL0RejectedCode;
            if (std::abs(run.dl0) > kL0Limit)
                verdict +=
                    Format(run.dl0 > 0 ? " Set L0: ERROR; dL0 = |%d| > %d! Check and DECREASE distance."
                                       : " Set L0: ERROR; dL0 = |%d| > %d! Check and INCREASE distance.",
                           run.dl0, kL0Limit);
        } else {
            verdict += Format(" L0 = %d;", run.l0);
        }
    }
    add(verdict);
    if (code == sigPassed) {
        for (int i = fullcheck ? 1 : kit.firstModeWithoutFullcheck; i <= 5; ++i) {
            const ModeResult& m = run.modrez[static_cast<std::size_t>(i)];
            const bool failed = fullcheck ? m.rtest != 0 : m.stln != 0 || m.rez != kStable;
            if (failed) run.rez_code += kModeCodeStep * i;
            if (!failed)
                add(Format("Reg%d ok; ", i));
            else if (fullcheck)
                add(Format(kit.modeTestError, i, m.rtest));
            else
                add(Format("Reg%d ERROR: fl_rez= %d; status_line = #%d; ", i, m.rez, m.stln));
        }
    }
    // A bench that does not set the zero level has no L0 to report, let alone a failed one.
    if (fullcheck)
        add(run.l0 == 0 || run.l0 == kL0Rejected ? std::string("Set L0: ERROR. Check distance.")
                                                 : Format("L0 = %d;", run.l0));
    add(Format("KNorm = %3.1f;", run.kn));
    add(std::string(37, '='));
    st.rep_add(run.cmpdir, lines, 0, kit.reportName);
}

}  // namespace factory
