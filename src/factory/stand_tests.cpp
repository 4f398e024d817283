// The board self-tests of the stand: clock, SD card, hardware reset and inclinometer, and the
// stand windows' rows.
#include "factory/stand_tests.h"

#include <cmath>
#include <cstdlib>

#include "factory/man_io.h"
#include "factory/selftest.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/log_view.h"

namespace factory {

namespace {
// The clock test's result is ready within 11 rounds of 300 ms.
constexpr int kClockRounds = 11, kClockRoundMs = 300;
// Handed to RTCTest as its bitTexts, one text for each clock field it checks.
const std::vector<std::string> kStandClockTexts = {" secconds fail;", " minutes fail;", " hours fail;",
                                                   " days fail;"};
// sdtest refuses a board whose VerBP is below this.
constexpr int kFirstSdVersion = 329;
constexpr int kSdWaitMs = 2000;
constexpr int kRestartAttempts = 20;
// The board is up again within this after a restart.
constexpr int kRestartWaitMs = 2000;
constexpr std::uint16_t kInclinometerFault = 0x100;
constexpr int kInclinometerFaultBits = 256, kReadFailedBit = 2, kOutOfLimitsBit = 1;
// Stands for an angle that was not read: |-2000| exceeds any limit below 200 degrees, so it always
// sets the out-of-limits bit.
constexpr std::int16_t kUnread = -2000;  // -200 degrees

// Every model gets 100 to 400 mA.
std::pair<int, int> standLimits(int) {
    return {100, 400};
}

// Codes not listed get {0, 0}.
std::pair<int, int> mandistLimits(int model) {
    switch (model) {
        case 11:
        case 14:
            return {70, 250};
        case 12:
            return {70, 300};
        default:
            return {0, 0};
    }
}
}  // namespace

// No selector, so register 257; a passed test gives the current; a pass line is not reported.
const SupplyRow kMandistSupply = {"> Ток потребления ",
                                  ": ERR > Ошибка связи с ОВЕНом",
                                  "= %dмА : fail;",
                                  "= %dмА : OK",
                                  false,
                                  mandistLimits,
                                  true,
                                  false};
// Selector chooses the register; a pass gives 1 and is not reported.
const SupplyRow kMan3dchSupply = {"> Consumption current ",
                                  ": ERR > ADC communication error",
                                  "= %dмА : fail;",
                                  "= %dмА : OK",
                                  true,
                                  standLimits,
                                  false,
                                  false};
// Selector chooses the register; a pass gives 1 and its line goes to the report.
const SupplyRow kManPyxchSupply = {"> Consumption current ",
                                   ": ERR > ADC communication error",
                                   ": fail; I = %d mA",
                                   ": OK; I = %d mA",
                                   true,
                                   standLimits,
                                   false,
                                   true};

// Waits do not pump; 50 FSK requests, so 49 answers still pass.
const StandRow kMan3dchStand = {.confFile = "m3dconf.txt",
                                .models = {devmodel::k3d, 28},
                                .pumps = false,
                                .rtcOk = "OK;",
                                .sdSecondStamp = true,
                                .resetOk = "Power reset done ok",
                                .resetFail = "Power reset fail",
                                .inclLimitDeg = 10,
                                .inclReported = false,
                                .fskRequests = 50,
                                .fskDelay = 5,
                                .lineInMemo = false,
                                .fskCountForm = "%s  %d из %d;",
                                .microamps = "uА",
                                .tokOk = ": ok;",
                                .supply = kMan3dchSupply};
// Waits pump, so STOP is seen during them; 10 FSK requests, of which 9 answers still pass.
const StandRow kManPyxchStand = {.confFile = "mpyxconf.txt",
                                 .models = {28, 34},
                                 .pumps = true,
                                 .rtcOk = ": OK",
                                 .sdSecondStamp = false,
                                 .resetOk = "Hardware reset done : OK",
                                 .resetFail = "Hardware reset fail",
                                 .inclLimitDeg = 3,
                                 .inclReported = true,
                                 .fskRequests = 10,
                                 .fskDelay = 10,
                                 .lineInMemo = true,
                                 .fskCountForm = "%s  %d of %d;",
                                 .microamps = "uA",
                                 .tokOk = ": OK",
                                 .supply = kManPyxchSupply};

bool rtctest(StandBench& b) {
    b.st.log("RTC test");
    const TestOutcome out = RTCTest(b.st, {.argument = std::nullopt,
                                           .rounds = kClockRounds,
                                           .waitMs = kClockRoundMs,
                                           .stoppable = true,
                                           .showWaiting = true,
                                           .alternateRegisters = true,
                                           .bitTexts = kStandClockTexts,
                                           .okText = b.row.rtcOk,
                                           .keepFile = false,
                                           .pump = b.row.pumps});
    // An empty line means RTCTest gave no result: false, with nothing reported.
    if (out.line.empty()) return false;
    b.report(out.line);
    return out.passed;
}

bool sdtest(StandBench& b, bool fl_on) {
    Station& st = b.st;
    if (!dev_link || dev_link->VerBP < kFirstSdVersion) {
        st.log("ERROR: SD test needs firmware ver.329 or higher");
        return false;
    }
    const CommandResult sd = sensorCommand(sensorcmd::kSdTest, 0, manio::manWait(kSdWaitMs, b.row.pumps),
                                           {.alternateRegisters = true});
    // Only these two failure kinds count as lost communication; any other reaches the value check
    // below.
    if (sd.failed == CommandResult::Failed::Argument || sd.failed == CommandResult::Failed::Code) {
        st.log("Communication error");
        return false;
    }
    std::string line = nowText() + "> ";
    bool passed = false;
    if (sd.value != sensorcmd::kDone) {
        line += platform::Format("SD Error: %d", sd.value);
    } else if (!fl_on) {
        line += "SD OK; SD OFF;";
        passed = true;
    } else {
        // Switching the card on is kept only by the save to flash, which must return 0 for a pass.
        if (!writeRegister(regmap::sd_on, 1, manio::kMapped)) {
            st.log("Communication error");
            return false;
        }
        passed = st.sbp() == 0;
        line += passed ? "SD OK; SD ON;" : "SD test done. SBP - FAIL;";
    }
    // With sdSecondStamp the line carries two stamps: "<time>> <time>> SD OK; ...".
    if (b.row.sdSecondStamp) line = nowText() + "> " + line;
    st.log(line);
    b.report(line);
    return passed;
}

bool hrsttest(StandBench& b) {
    Station& st = b.st;
    // The reset command below is sent with no polls, so its reply is not waited for; the pauses
    // give the board time to come up before and after it.
    restartSensor(kRestartAttempts);
    st.pause(kRestartWaitMs, b.row.pumps);
    sensorCommand(sensorcmd::kPowerReset, std::nullopt, nullptr, {.alternateRegisters = true, .polls = 0});
    st.pause(kRestartWaitMs, b.row.pumps);
    std::uint16_t count = 0;
    if (!readRegister(regmap::run_count, count, manio::kMapped)) {
        st.log("Communication error");
        return false;
    }
    // Passes only when run_count reads 0 after the reset.
    const bool passed = count == 0;
    const std::string line = nowText() + "> " + (passed ? b.row.resetOk : b.row.resetFail);
    st.log(line);
    b.report(line);
    return passed;
}

int inclErrors(bool statusRead, std::uint16_t status, bool xRead, std::int16_t x, bool yRead, std::int16_t y,
               int limitDeg) {
    int bits = 0;
    // Without the status nothing else is judged: 3 at once.
    if (!statusRead) return kReadFailedBit | kOutOfLimitsBit;
    if (status & kInclinometerFault) bits += kInclinometerFaultBits;
    if (!xRead || !yRead) bits |= kReadFailedBit;
    // Compared in tenths: 10.0 degrees passes a limit of 10, 10.1 does not.
    const int limit = limitDeg * 10;
    // Example: status 0x100, x 35 (3.5 degrees), y -120 (-12.0 degrees), limit 10: 256 plus the
    // out-of-limits bit gives 257; with x unread 256 | 2 | 1 gives 259.
    if (std::abs(xRead ? x : kUnread) > limit || std::abs(yRead ? y : kUnread) > limit)
        bits |= kOutOfLimitsBit;
    return bits;
}

int incltest(StandBench& b) {
    Station& st = b.st;
    std::string line = nowText() + "> Inclinometer test :";
    std::uint16_t status = 0, x = 0, y = 0;
    const auto read = [](int reg, std::uint16_t& v) {
        // Register number 0 counts as not read; ReadRegsRetry returning 0 is a successful read.
        return reg != 0 && ReadRegsRetry(static_cast<std::uint16_t>(reg), 1, &v, manio::kAttempts, -1) == 0;
    };
    const bool statusRead = read(regmap::fl_status, status);
    // The angles are read only when the status was, so an unread status leaves both unread.
    const bool xRead = statusRead && read(regmap::ang_x, x);
    const bool yRead = statusRead && read(regmap::ang_y, y);
    const int bits = inclErrors(statusRead, status, xRead, static_cast<std::int16_t>(x), yRead,
                                static_cast<std::int16_t>(y), b.row.inclLimitDeg);
    // The raw words are signed tenths: 0xFF88 is -120, shown as -12.0.
    const double ax = xRead ? static_cast<std::int16_t>(x) / 10.0 : -200.0;
    const double ay = yRead ? static_cast<std::int16_t>(y) / 10.0 : -200.0;
    if ((bits & kOutOfLimitsBit) && b.row.inclReported) {
        line += platform::Format(" X:%2.1f; Y:%2.1f;", ax, ay) + "\r\nCheck PCB position!\r\n" +
                platform::Format("Angles should be less then %d deg", b.row.inclLimitDeg);
    }
    if (bits != 0) {
        line += platform::Format(" Error %d", -bits);
        st.log(line);
        if (b.row.inclReported) b.report(line);
        // The negated bits, for example -257.
        return -bits;
    }
    // A row that is not reported logs its pass with unsigned angles; a reported one logs nothing
    // and runs the calibration when the window gave one.
    if (!b.row.inclReported) {
        st.log(platform::Format("%s X:%2.1f; Y:%2.1f; OK", line, std::fabs(ax), std::fabs(ay)));
    } else if (b.inclCalibration) {
        b.inclCalibration();
    }
    return 0;
}

}  // namespace factory
