// The automatic-line window's work on the sensor: the sensor's own line calculation with its
// checks and report, and the return to the factory line or the previous line.
#include <QDateTime>
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "lmaline/fmaprlz.h"
#include "lmaline/lma_tools.h"
#include "monitor/line_tools_face.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"

namespace {

constexpr int kAttempts = 20;
constexpr int kFirstVersion = 298;      // the sensor computes its own line from here
constexpr int kTypeVersion = 314;       // the model code is read from here
constexpr int kCaptureVersion = 304;    // the capture by command 88 from here
constexpr int kModeVersion = 323;       // below it the calculation wants aprlz_mode 2
constexpr std::uint16_t kCalcMode = 2;  // aprlz_mode of the calculation (firmware below 323)
constexpr std::uint16_t kTooNear = 3;   // command 85's answer: the product is too near
// The result register is read this often at most, 100 ms after each 0.
constexpr int kPolls = 41;
constexpr int kPollPauseMs = 100;
constexpr int kCommandPauseMs = 300;    // before the first read of the calculation's result
constexpr int kResultPauseMs = 500;     // after the calculation, and after command 81
constexpr int kCapturePauseMs = 1000;   // the capture of the first echo
constexpr int kAnalysisPauseMs = 4000;  // the level settles on the new line
constexpr int kStatusWeakSignal = 0x4;
constexpr int kStatusSignalLost = 0x800;

int firmware() {
    return dev_link != nullptr ? dev_link->VerBP : 0;
}

// A line into the operation log, which the window's memo shows while it is open.
void logLine(const std::string& line) {
    if (oplog != nullptr) oplog->Add(line);
}

std::string now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss")).toStdString();
}

// The common test of the three buttons.
bool entryTest() {
    if (!lmaConnected()) {
        platform::showMessage(msg(128));
        return false;
    }
    if (firmware() < kFirstVersion) {
        platform::showMessage(msg(133));
        return false;
    }
    return true;
}

// A failed read or write ends the operation with "Ошибка связи" in the log.
struct LinkFailure {};

std::uint16_t read(int reg) {
    std::uint16_t v = 0;
    if (!readRegister(reg, v, {.attempts = kAttempts})) throw LinkFailure{};
    return v;
}

void write(int reg, std::uint16_t v) {
    if (!writeRegister(reg, v, {.attempts = kAttempts})) throw LinkFailure{};
}

// A command the sensor did not take, or whose result could not be read.
void given(const CommandResult& r) {
    if (!r.ok()) throw LinkFailure{};
}

// The distance the sensor measures, in mm.
double distance() {
    std::uint16_t w[2] = {};
    if (!readRegisters(regmap::l_dist, w, 2, {.attempts = kAttempts})) throw LinkFailure{};
    return ((w[0] & 0xFF) * 65536.0 + w[1]) / 10.0;
}

// The model code; 0 for firmware that does not tell it.
int modelCode() {
    return firmware() >= kTypeVersion ? read(regmap::tip) & 0xFF : 0;
}

// A line command whose result register is read until it is no longer 0, at most kPolls times,
// kPollPauseMs apart; firstWait comes between the code and the first read. A command the
// sensor did not take ends the operation; a failed read logs "Ошибка связи" and ends the reads.
// The result is the value last read, the command's code when none was.
std::uint16_t lineCommand(std::uint16_t command, std::optional<std::uint16_t> argument,
                          const CommandWait& firstWait, bool alternateRegisters) {
    std::uint16_t held = command;
    const CommandResult r = sensorCommand(command, argument, firstWait,
                                          {.readAttempts = kAttempts,
                                           .alternateRegisters = alternateRegisters,
                                           .polls = kPolls,
                                           .betweenPolls = scaledPauseFor(kPollPauseMs),
                                           .finished = [&held](std::uint16_t v) {
                                               held = v;
                                               return v != 0;
                                           }});
    if (r.failed == CommandResult::Failed::Result)
        logLine(msg(msgno::kLinkError));
    else
        given(r);
    return held;
}

// The save to flash after a kept line: "OK" or "Ошибка сохранения во флешь".
void save(const char* ok) {
    const int rc = lmamonitor::sbp();
    logLine(rc == 0 ? std::string(ok) : msg(195));
}

// Puts the sensor's calculation mode back on every way out once it was changed.
class ModeGuard {
public:
    ~ModeGuard() { restore(); }
    void remember(std::uint16_t mode) {
        mode_ = mode;
        armed_ = true;
    }
    void restore() {
        if (!armed_) return;
        armed_ = false;
        if (!writeRegister(regmap::aprlz_mode, mode_, {.attempts = kAttempts}))
            logLine(msg(msgno::kLinkError));
    }

private:
    std::uint16_t mode_ = 0;
    bool armed_ = false;
};

}  // namespace

namespace aprlz {

std::string reportText(const Report& r) {
    const double levelBefore = r.height - r.distBefore, levelAfter = r.height - r.distAfter;
    const int d = static_cast<int>(std::trunc(levelAfter)) - static_cast<int>(std::trunc(levelBefore));
    std::string t;
    auto line = [&t](const std::string& s) { t += s + "\r\n"; };
    if (r.levelMode) {
        line(platform::Format(msg(140), static_cast<int>(std::trunc(levelBefore))));
        line(platform::Format(msg(141), static_cast<int>(std::trunc(levelAfter))));
        line(d > 0 ? platform::Format(msg(142), d) : d < 0 ? platform::Format(msg(143), -d) : msg(144));
    } else {
        line(platform::Format(msg(145), static_cast<int>(std::trunc(r.distBefore))));
        line(platform::Format(msg(146), static_cast<int>(std::trunc(r.distAfter))));
        line(d > 0 ? platform::Format(msg(148), d) : d < 0 ? platform::Format(msg(147), -d) : msg(149));
    }
    if ((r.status & kStatusWeakSignal) != 0) line(msg(150));
    if ((r.status & kStatusSignalLost) != 0) line(msg(151));
    return t + msg(152);
}

}  // namespace aprlz

void Tfmaprlz::btautoClick() {
    if (!entryTest()) return;
    if (eddist->text().isEmpty() || edlvl->text().isEmpty()) {
        platform::showMessage(msg(134));
        return;
    }
    ModeGuard mode;
    try {
        const int h = aprlz::installationHeight();
        const int model = modelCode();
        const int limit = aprlz::nearZoneLimit(model);
        if (aprlz_dist < limit) {
            if (h < limit) {
                platform::showMessage(platform::Format(msg(135), limit));
            } else if (rbd->isChecked()) {
                platform::showMessage(msg(127, 0));
                eddist->setFocus();
            } else {
                platform::showMessage(platform::Format(msg(127, 1), h - limit));
                edlvl->setFocus();
            }
            return;
        }
        const bool levelMode = rbl->isChecked();
        const std::string question = levelMode ? platform::Format(msg(136), edlvl->text().toStdString(), h)
                                               : platform::Format(msg(137), eddist->text().toStdString());
        if (!platform::askYesNo(question)) return;
        logLine(msg(138));
        aprlz::Report report;
        report.levelMode = levelMode;
        report.height = h;
        report.distBefore = distance();
        logLine(now() + "> " + msg(130));
        const std::uint16_t before = read(regmap::aprlz_mode);
        if (firmware() < kModeVersion) {
            mode.remember(before);
            write(regmap::aprlz_mode, kCalcMode);
        }
        // The distance in centimetres is the command's argument.
        const std::uint16_t result = lineCommand(sensorcmd::kAutoAmpLine, platform::Word(aprlz_dist / 10),
                                                 scaledPauseFor(kCommandPauseMs), false);
        if (result != sensorcmd::kDone) {
            logLine(result == kTooNear ? msg(154) : platform::Format(msg(129), static_cast<int>(result)));
            return;
        }
        // The calculation's 256 is cleared at once; the sensor takes the capture only after a pause.
        const auto afterCalculation = [] {
            platform::scaledPause(kResultPauseMs);
            return true;
        };
        if (firmware() >= kCaptureVersion && model != devmodel::k3d) {
            const CommandResult captured =
                sensorCommand(sensorcmd::kCaptureFirstEcho, 0, scaledPauseFor(kCapturePauseMs),
                              {.beforeCode = afterCalculation});
            given(captured);
            if (captured.value != sensorcmd::kDone) {
                logLine(msg(msgno::kLinkError));
                return;
            }
        } else {
            write(regmap::fl_rez, 0);
            afterCalculation();
            write(regmap::fl_zahv, 1);
            platform::scaledPause(kCapturePauseMs);
            write(regmap::fl_zahv, 0);
        }
        mode.restore();
        logLine(msg(139));
        platform::scaledPause(kAnalysisPauseMs);
        report.status = read(regmap::fl_status);
        report.distAfter = distance();
        if (platform::askYesNo(aprlz::reportText(report))) {
            save("OK.");
            return;
        }
        if (firmware() >= kTypeVersion && model == devmodel::k3d) write(regmap::d3_lma_mode, 0);
        // A 256 that the capture left would read as this command's "done".
        const CommandResult back =
            sensorCommand(sensorcmd::kPreviousAmpLine, 0, scaledPauseFor(kResultPauseMs));
        given(back);
        if (back.value == sensorcmd::kDone) logLine(msg(153));
        logLine("OK.");
    } catch (const LinkFailure&) {
        logLine(msg(msgno::kLinkError));
    }
}

void Tfmaprlz::btdefClick() {
    returnLine(sensorcmd::flash::kDefaultAmpLine, 132);
}

void Tfmaprlz::btundoClick() {
    returnLine(sensorcmd::kPreviousAmpLine, 131);
}

void Tfmaprlz::returnLine(std::uint16_t command, int message) {
    if (!entryTest()) return;
    logLine(now() + "> " + msg(message));
    try {
        if (firmware() >= kTypeVersion && modelCode() == devmodel::k3d) write(regmap::d3_lma_mode, 0);
        // A 256 that an earlier command left would read as this command's "done". The first read
        // comes at once.
        const std::uint16_t result = lineCommand(command, 0, nullptr, true);
        if (result == sensorcmd::kDone)
            save("OK");
        else
            logLine(platform::Format(msg(129), static_cast<int>(result)));
    } catch (const LinkFailure&) {
        logLine(msg(msgno::kLinkError));
    }
}
