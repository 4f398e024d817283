#include "factory/calibration.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "factory/bus_records.h"
#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/log_view.h"
#include "platform/messages.h"
#include "platform/textfile.h"

namespace factory {

namespace {

constexpr int kBoardAddress = 254;
constexpr std::uint16_t kCode4Min = 5001, kCode4Max = 5999, kCode18Min = 55001, kCode18Max = 59999;
// The board's codes stand for these currents (uA).
constexpr int kBoardLow = 3996, kBoardHigh = 18002;
constexpr std::uint16_t kLowPoint = 4000, kHighPoint = 18000;
constexpr std::uint16_t kDeadLoop = 1000;  // a loop that carries no current reads below this
constexpr int kSettleMs = 7000;            // the output settles and the board's reading with it
constexpr int kReadingPauseMs = 200;
const char* const kNoBoardMessage = "Ошибка подключения к плате калибровки.";

bool connectBoard(const CurOptions& o) {
    if (o.board) return o.board();
    if (!dev_link) return false;
    manio::search(dev_link->ncom0, kBoardAddress, manio::kWhoProduction);
    return dev_link->t_connect >= 2;
}
int halvesUp(double x) {
    return static_cast<int>(std::floor(x + 0.5));
}
bool identify(const CurOptions& o) {
    return o.identify && o.identify();
}

// A line of the calibration, where its options put them.
void say(Station& st, const CurOptions& o, const std::string& line) {
    if (line.empty()) return;
    if (o.toLog) {
        st.log(line);
    } else {
        st.memo(line);
    }
}

// A step of the calibration that did not come through: false, with its line unless the operator
// stopped the calibration (a stopped search or read is no fault of the board or the sensor; the
// stop is said once, at the end).
bool failed(Station& st, const CurOptions& o, const std::string& line) {
    if (!st.stopped()) say(st, o, line);
    return false;
}

// The mean of the board's codes read o.readings times, 200 ms apart.
bool meanCode(Station& st, const CurOptions& o, int& mean) {
    int sum = 0;
    const int n = std::max(1, o.readings);
    for (int i = 0; i < n; ++i) {
        if (i > 0) st.pause(kReadingPauseMs);
        std::uint16_t k = 0;
        if (!readRegister(regmap::kod_b, k, manio::kMapped)) return failed(st, o, o.texts.codeFailed);
        sum += k;
    }
    mean = halvesUp(static_cast<double>(sum) / n);
    return true;
}

// The sensor in calibration mode at the 4 mA point, and the board's first code: a loop that
// carries current.
bool prepareLowPoint(Station& st, const CurOptions& o, bool& fixed) {
    const CurTexts& t = o.texts;
    if (!identify(o)) return failed(st, o, t.noSensor);
    if (o.startedOnceIdentified) say(st, o, t.started);
    fixed = true;
    if (const int write = neutralOutput(true); write >= 0)
        return failed(st, o, t.neutralFailed[static_cast<std::size_t>(write)]);
    if (st.stopped()) return false;
    if (!connectBoard(o)) {
        failed(st, o, t.noBoard);
        if (o.identifyWhenBoardLost) identify(o);
        return false;
    }
    std::uint16_t k = 0;
    if (!readRegister(regmap::kod_b, k, manio::kMapped)) {
        failed(st, o, t.firstCodeFailed);
        identify(o);
        return false;
    }
    if (k < kDeadLoop) {
        failed(st, o, t.deadLoop);
        identify(o);
        return false;
    }
    return true;
}

// The board's mean codes at the 4 and the 18 mA point, the link back on the sensor. fixed: the
// sensor was told to drive a set current.
bool measure(Station& st, const CurOptions& o, int& kod4, int& kod18, bool& fixed) {
    const CurTexts& t = o.texts;
    if (!prepareLowPoint(st, o, fixed)) return false;
    // The stop is seen after each settling of the output, the longest waits of the calibration.
    st.pause(kSettleMs);
    if (st.stopped() || !meanCode(st, o, kod4)) return false;
    if (!identify(o)) return failed(st, o, t.sensorLost);
    if (!writeRegister(regmap::set_current, kHighPoint, manio::kMapped)) return failed(st, o, t.highFailed);
    st.pause(kSettleMs);
    if (st.stopped()) return false;
    if (!connectBoard(o)) return failed(st, o, t.noBoardAtHigh);
    if (!meanCode(st, o, kod18)) return false;
    // Whatever answers after a failed reconnect is the board, which must not receive the
    // sensor's calibration.
    if (!identify(o)) return failed(st, o, t.sensorLost);
    return true;
}

// The output follows the measurement again (set_current 0): no calibration leaves the loop at a
// set current, whatever became of it. The link goes back to the sensor first when it was left on
// the board, which must not take the sensor's write.
void releaseOutput(Station& st, const CurOptions& o) {
    const bool onBoard = !dev_link || dev_link->nd0 == kBoardAddress;
    if ((onBoard && !identify(o)) || !outputFollowsMeasurement()) say(st, o, o.texts.releaseFailed);
}

}  // namespace

bool outputFollowsMeasurement(int attempts) {
    constexpr std::uint16_t kFollowMeasurement = 0;
    return writeRegister(regmap::set_current, kFollowMeasurement, {.attempts = attempts, .mappedOnly = true});
}

int neutralOutput(bool calcCur) {
    const std::pair<int*, std::uint16_t> neutral[] = {{&regmap::cur4, kLowPoint},
                                                      {&regmap::cur18, kHighPoint},
                                                      {&regmap::fl_calc_cur, 1},
                                                      {&regmap::set_current, kLowPoint}};
    for (std::size_t i = 0; i < std::size(neutral); ++i) {
        if (!calcCur && neutral[i].first == &regmap::fl_calc_cur) continue;
        if (!writeRegister(*neutral[i].first, neutral[i].second, manio::kMapped)) return static_cast<int>(i);
    }
    return -1;
}

bool parseCurCode(const std::vector<std::string>& lines, int board, std::uint16_t& code4,
                  std::uint16_t& code18) {
    if (lines.size() < 2 || board < 1 || board > 2) return false;
    std::vector<std::string> items;
    std::string item;
    for (char c : lines[static_cast<std::size_t>(board - 1)] + " ") {
        if (c == ' ' || c == '\t') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (items.size() != 2) return false;
    const std::int32_t c4 = platform::StrToIntDef(items[0], 0), c18 = platform::StrToIntDef(items[1], 0);
    if (c4 < kCode4Min || c4 > kCode4Max || c18 < kCode18Min || c18 > kCode18Max) return false;
    code4 = static_cast<std::uint16_t>(c4);
    code18 = static_cast<std::uint16_t>(c18);
    return true;
}

int boardCodeToUa(double code, std::uint16_t code4, std::uint16_t code18) {
    const double e = static_cast<double>(kBoardHigh - kBoardLow) / (code18 - code4);
    const double f = kBoardLow - code4 * e;
    return halvesUp(code * e + f);
}

bool currentWithinLimits(int cur4, int cur18, int limitUa) {
    return std::abs(cur4 - kLowPoint) <= limitUa && std::abs(cur18 - kHighPoint) <= limitUa;
}

namespace {
// The board reached as the options say, its number read and its reference codes taken from
// curcode.txt. A board search the operator stopped (st given) is no board missing.
bool readCurCode(const CurOptions& o, std::uint16_t& code4, std::uint16_t& code18,
                 const Station* st = nullptr) {
    std::uint16_t board = 0;
    if (!connectBoard(o) || !readRegister(regmap::znum, board, manio::kMapped)) {
        if (!st || !st->stopped()) platform::showMessage(kNoBoardMessage);
        return false;
    }
    if (board != 1 && board != 2) {
        platform::showMessage(platform::Format("znum=%d; недопустимый номер калибровочной платы", board));
        return false;
    }
    const std::string path = exesubdir("configs") + "/curcode.txt";
    std::vector<std::string> lines;
    if (std::filesystem::exists(path) && !platform::readTextLines(path, lines))
        platform::showMessage("ERROR: ..\\configs\\curcode.txt");
    if (!parseCurCode(lines, board, code4, code18)) {
        platform::showMessage(platform::Format("Error: check \"%s\"", path));
        return false;
    }
    return true;
}
}  // namespace

bool ReadCurCode(std::uint16_t& code4, std::uint16_t& code18) {
    return readCurCode({}, code4, code18);
}

namespace {

// The measured currents into the sensor and its flash: true when saved.
bool writeCalibration(Station& st, const CurOptions& o, int cur4, int cur18) {
    const CurTexts& t = o.texts;
    if (!currentWithinLimits(cur4, cur18, o.limitUa)) {
        say(st, o, platform::Format(t.faulty, cur4, cur18));
        return false;
    }
    if (!writeRegister(regmap::cur4, static_cast<std::uint16_t>(cur4), manio::kMapped)) {
        say(st, o, t.cur4Failed);
        return false;
    }
    if (!writeRegister(regmap::cur18, static_cast<std::uint16_t>(cur18), manio::kMapped)) {
        say(st, o, t.cur18Failed);
        return false;
    }
    if (st.sbp() != 0) {
        say(st, o, t.saveFailed);
        return false;
    }
    say(st, o, t.saved);
    return true;
}

}  // namespace

CurOutcome calibrateCurrent(Station& st, const CurOptions& o) {
    const CurTexts& t = o.texts;
    CurOutcome out;
    std::uint16_t code4 = 0, code18 = 0;
    // A board on a line of its own is reached there (what answers on another line is no board).
    if (!readCurCode(o, code4, code18, &st)) {
        out.stopped = st.stopped();
        if (out.stopped) say(st, o, t.stopped);
        return out;
    }
    out.boardCodes = true;
    if (!o.startedOnceIdentified) say(st, o, t.started);
    int kod4 = 0, kod18 = 0;
    std::vector<std::string> currents;
    bool fixed = false;
    const bool measured = measure(st, o, kod4, kod18, fixed);
    // Given back before the save, so that no set current is kept in the sensor's flash.
    if (fixed) releaseOutput(st, o);
    // A stopped calibration measured nothing to keep: the sensor's constants and cur.txt stay
    // as they were, and it says it was stopped rather than done.
    if (!measured && st.stopped()) {
        out.stopped = true;
        say(st, o, t.stopped);
        return out;
    }
    if (measured) {
        const int cur4 = boardCodeToUa(kod4, code4, code18), cur18 = boardCodeToUa(kod18, code4, code18);
        currents = {std::to_string(cur4), std::to_string(cur18)};
        say(st, o, platform::Format("CUR4 = %d;", cur4));
        say(st, o, platform::Format("CUR18 = %d;", cur18));
        out.ok = writeCalibration(st, o, cur4, cur18);
    }
    if (!out.ok && !o.fileAlways) return out;
    const std::string folder = o.folder.empty() ? st.unitFolder() : o.folder;
    if (o.fileAlways) makeFolder(folder, "Coud not create ");
    const std::string path = folder + "/cur.txt";
    if (!platform::writeTextLines(path, currents)) {
        say(st, o, "Error open file: " + path);
        out.ok = false;
        return out;
    }
    say(st, o, t.done);
    return out;
}

const CurTexts& testWindowCurTexts() {
    static const CurTexts texts = [] {
        CurTexts t;
        t.noSensor = "";  // the identification says it
        t.sensorLost = "Error: sensor disconnected";
        t.neutralFailed[0] = "Error W cur4";
        t.neutralFailed[1] = "Error W cur18";
        t.neutralFailed[2] = "Error W fl_calc_cur (460) = 1";
        t.neutralFailed[3] = "Error W set_current (488) = 4000";
        t.noBoard = t.noBoardAtHigh = "Error: calibration board disconnected";
        t.firstCodeFailed = t.codeFailed = "Error R kod_b (421)";
        t.deadLoop = "No current, check wires!";
        t.highFailed = "Error W set_current (488) = 18000";
        t.releaseFailed = "Error W set_current (488) = 0";
        t.faulty = "CURRENT OUTPUT IS FAULTY";
        t.cur4Failed = "Error W cur4";
        t.cur18Failed = "Error W cur18";
        t.saveFailed = "SBP ERROR";
        t.saved = "SBP ok";
        t.stopped = "Aborted by user";
        return t;
    }();
    return texts;
}

bool GetTok(Station& st, const CurOptions& o) {
    return calibrateCurrent(st, o).ok;
}

void setCurrent(Station& st, std::uint16_t value) {
    if (writeRegister(regmap::set_current, value, manio::kMapped)) {
        st.memo(platform::Format("Set current = %d", value));
    } else {
        st.memo("Communication error");
    }
}

namespace {

// Firmware from this version settles within the options' settling time; older firmware needs an
// hour and a half of standing still, counted in cycles of kCycleMs.
constexpr int kFirstQuickVersion = 261;
constexpr int kCycles = 10800, kCycleMs = 500;
constexpr int kStoppablePauseMs = 1000;

// The wait for the averaging; false when the operator stopped it. waiting grows a dot per cycle,
// in the memo only: the log gets the final line (a line per dot made the log tens of megabytes).
bool settle(Station& st, const InclOptions& o, std::string& waiting) {
    if (dev_link && dev_link->VerBP >= kFirstQuickVersion) {
        if (!o.stoppableSettle) {
            st.pause(o.settleMs);
            return true;
        }
        for (int waited = 0; waited < o.settleMs; waited += kStoppablePauseMs) {
            if (st.stopped()) return false;
            st.pause(std::min(kStoppablePauseMs, o.settleMs - waited));
        }
        return !st.stopped();
    }
    for (int i = 0; i < kCycles; ++i) {
        st.pause(kCycleMs);
        platform::processMessages();
        if (st.stopped()) {
            st.log("Aborted by user");
            return false;
        }
        waiting += ".";
        st.replaceMemoLast(waiting);
    }
    return true;
}

}  // namespace

InclOutcome Setincl(Station& st, const InclOptions& o) {
    InclOutcome out;
    if (!writeRegister(regmap::n_usr, o.averaging, manio::kMapped)) {
        st.log("Communication error");
        return out;
    }
    if (o.logAveraging) st.log(platform::Format("N_usr = %d;", o.averaging));
    std::string waiting = o.waitingText;
    st.log(waiting);
    if (o.showWaiting) st.logwait(true);
    const bool settled = settle(st, o, waiting);
    if (o.showWaiting) st.logwait(false);
    if (!settled) return out;
    if (!sensorCommand(sensorcmd::kZeroInclinometer, std::nullopt, nullptr, {.polls = 0}).ok()) {
        st.log("Communication error");
        return out;
    }
    st.replaceLast(waiting + o.okSuffix);
    st.pause(o.beforeReadMs);
    if (!readRegister(regmap::a_x0, out.x0, manio::kMapped) ||
        !readRegister(regmap::a_y0, out.y0, manio::kMapped)) {
        st.log("Communication error");
        return out;
    }
    const std::string folder = o.folder.empty() ? st.unitFolder() : o.folder;
    if (o.folderFailureRaised) makeFolder(folder, "Coud not create ");
    if (o.folderFailureLogged) {
        try {
            makeFolder(folder, "Coud not create ");
        } catch (const std::exception& e) {
            st.log(e.what());
            return out;
        }
    }
    const std::string path = folder + "/incl.txt";
    if (!platform::writeTextLines(path, {std::to_string(out.x0), std::to_string(out.y0)})) {
        st.log("Error open file: " + path);
        return out;
    }
    if (!o.kept) st.log(path + " OK");
    out.ok = st.sbp() == 0;
    const std::string& saveLine = out.ok ? o.saved : o.saveFailed;
    if (!saveLine.empty()) st.log(saveLine);
    if (o.kept) {
        o.kept();
        st.log(path + " OK");
    }
    st.pause(o.afterSaveMs);
    return out;
}

}  // namespace factory
