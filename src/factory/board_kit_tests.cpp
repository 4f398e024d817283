// The board-test stand's test table and the tests that measure the board or command it.
#include "factory/board_kit_tests.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "factory/hwconfig.h"
#include "factory/man_io.h"
#include "factory/relay_test.h"
#include "factory/selftest.h"
#include "factory/stand_tests.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "platform/delphi.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace factory {

namespace {
// The code returned by the tests here when the operator stops one.
constexpr int kStopped = -256;
// The value the MRAM test reads while the board is still working on it.
constexpr std::uint16_t kBusy = 0xFFFF;
// The MRAM test runs three passes. Each pass polls up to 101 times, 100 ms apart.
constexpr int kMramPasses = 3, kMramPolls = 101, kPollMs = 100;
constexpr int kClockRounds = 11, kClockRoundMs = 300;
// Returned when the SD result is still 0 after all polls.
constexpr int kSdPolls = 30, kSdTimeout = -65536;
constexpr int kSettleMs = 1000;
constexpr int kResetAttempts = 3, kRestartWaitMs = 2000;
constexpr int kBtWaitMs = 500;
constexpr int kNameWaitMs = 150, kNameWords = 21;
// PLL: up to 11 state reads. Locked means a sum of no more than 25 over at least 8 good reads.
constexpr int kPllReads = 11, kPllLockedSum = 25, kPllGoodReads = 8, kPllSettleMs = 1000, kPllF0Ms = 500;
constexpr int kPllRestartMs = 1000, kPllSpecialBoard = -512;
constexpr std::uint16_t kPllRegSpecial = 3, kPllReg = 1, kPllF0 = 120;
constexpr int kPllRevision = 10;
constexpr const char* kCable = "Нет связи. Проверьте кабель \"Тестирование\" и ICP-7561";
constexpr const char* kLinkError = "Ошибка связи";

std::string head(const char* title) {
    return nowText() + title;
}
std::string stoppedText() {
    return platform::Format("Error = %d", -kStopped);
}

// Reads the 16-bit word as signed, so 0xFFF6 gives -10. An angle stored in tenths then reads as
// -1.0.
int readSigned(int reg, bool& ok) {
    std::uint16_t v = 0;
    ok = readRegister(reg, v, manio::kMapped);
    return static_cast<std::int16_t>(v);
}

// The supply current through the stand's module.
int testTok(BoardKitBench& b) {
    return supplyCurrent(b.st, kMandistSupply, 0, b.model);
}

// Angles are read only after the status read goes through. An unread angle stays at -200, which
// boardInclErrors flags as out of limits, and a failed angle read also sets bit 2. The result is
// 1, or the error bits negated.
int testIncl(BoardKitBench& b) {
    const std::string h = head("> Инклинометр :");
    b.st.log(h);
    std::uint16_t status = 0;
    const bool statusRead = readRegister(regmap::fl_status, status, manio::kMapped);
    double x = -200, y = -200;
    bool xRead = false, yRead = false;
    if (statusRead) {
        const int xv = readSigned(regmap::ang_x, xRead);
        if (xRead) x = xv / 10.0;
        const int yv = readSigned(regmap::ang_y, yRead);
        if (yRead) y = yv / 10.0;
    }
    int e = boardInclErrors(statusRead, status, x, y);
    if (statusRead && (!xRead || !yRead)) e |= 2;
    if (e == 0) {
        b.st.replaceLast(h + " OK");
        return 1;
    }
    b.st.replaceLast(h + platform::Format(" Error %d", -e));
    return -e;
}

int testMram(BoardKitBench& b) {
    const std::string h = head("> MRAM : ");
    b.st.log(h + "...");
    int result = 0;
    const auto end = [&](const std::string& tail, int r) {
        b.st.replaceLast(h + tail);
        return r;
    };
    for (int pass = 0; pass < kMramPasses; ++pass) {
        // A lost link after a passed pass fails the test.
        const int lost = result == 1 ? -2 : result;
        const CommandResult mram =
            sensorCommand(sensorcmd::kMramTest, std::nullopt, [&b] { b.st.pause(kPollMs); },
                          {.polls = kMramPolls,
                           .finished = [](std::uint16_t v) { return v != kBusy; },
                           .stopped = [&b] { return b.stopped(); }});
        if (mram.stopped) return end(stoppedText(), kStopped);
        if (!mram.ok()) return end(kLinkError, lost);
        const std::uint16_t v = mram.value;
        // Results of 2 or more are board error codes, shown through kMramTexts and returned
        // negated. Anything lower passes the pass.
        if (v >= 2) return end("Error: " + clockErrorTexts(v, kMramTexts), -static_cast<int>(v));
        result = 1;
        b.st.replaceLast(h + "OK");
    }
    return result;
}

int testRtc(BoardKitBench& b) {
    const TestOutcome out = RTCTest(b.st, {.command = sensorcmd::kClockTest,
                                           .name = "RTC",
                                           .argument = std::nullopt,
                                           .rounds = kClockRounds,
                                           .waitMs = kClockRoundMs,
                                           .okText = "OK",
                                           .errorText = "Error: ",
                                           .linkError = kLinkError,
                                           .keepFile = false});
    // An outcome with no line gives -1. Otherwise a failure returns the reported value negated.
    if (out.line.empty()) return -1;
    return out.passed ? 1 : -static_cast<int>(out.value);
}

// The temperature sensor and the supply-voltage ADC: a status bit and a value within limits.
struct MeasureRow {
    const char* title;
    std::uint16_t faultBit;
    int& reg;
    bool isSigned;
    double low, high;
    const char* ok;
    const char* errorForm;
};
const MeasureRow kTemperature{"> Термодатчик : ", 0x200, regmap::temper, true, 15, 45, "OK", "Error = %d"};
const MeasureRow kSupplyVoltage{"> АЦП Uпитания : ", 0x80, regmap::u_power, false, 15, 30, " OK",
                                " Error = %d"};

// Bit 2 marks a failed read, and the status fault bit is added as it stands. Bit 1 marks a value
// outside the range; a failed value read leaves 0, which is below both lows, so it sets bit 1 too.
// Example: supply raw 245 is 24.5, which passes 15 to 30. A temperature fault alone gives e = 512
// and a return of -512.
int measure(BoardKitBench& b, const MeasureRow& row) {
    const std::string h = head(row.title);
    b.st.log(h);
    int e = 0;
    std::uint16_t status = 0;
    if (!readRegister(regmap::fl_status, status, manio::kMapped))
        e |= 2;
    else if (status & row.faultBit)
        e += row.faultBit;
    std::uint16_t raw = 0;
    double value = 0;
    if (!readRegister(row.reg, raw, manio::kMapped))
        e |= 2;
    else
        value = (row.isSigned ? static_cast<std::int16_t>(raw) : raw) / 10.0;
    if (value > row.high || value < row.low) e |= 1;
    if (e == 0) {
        b.st.replaceLast(h + row.ok);
        return 1;
    }
    b.st.replaceLast(h + platform::Format(row.errorForm, -e));
    return -e;
}
int testTemp(BoardKitBench& b) {
    return measure(b, kTemperature);
}
int testUpit(BoardKitBench& b) {
    return measure(b, kSupplyVoltage);
}

int testSd(BoardKitBench& b) {
    const std::string h = head("> SD : ");
    // A 256 an earlier command left would end the poll at once as a pass.
    const CommandResult sd = sensorCommand(sensorcmd::kSdTest, 0, [&b] { b.st.pause(kPollMs); },
                                           {.polls = kSdPolls,
                                            .finished = [](std::uint16_t v) { return v != 0; },
                                            .stopped = [&b] { return b.stopped(); }});
    // A stop gives kStopped. A link failure gives 0 with the cable message, and a 0 after all
    // polls gives kSdTimeout.
    if (sd.stopped) {
        b.st.log(h + stoppedText());
        return kStopped;
    }
    if (!sd.ok()) {
        b.st.log(h + kCable);
        return 0;
    }
    const std::uint16_t v = sd.value;
    if (v == 0) {
        b.st.log(h + "Error: таймаут");
        return kSdTimeout;
    }
    if (v == sensorcmd::kDone) {
        b.st.log(h + "OK");
        return 1;
    }
    b.st.log(h + platform::Format("Error = %d", v));
    // Any value other than kDone is the board's error code, returned negated.
    return -static_cast<int>(v);
}

int test420(BoardKitBench& b) {
    const std::string h = head("> Выход 4-20мА ");
    // Both relays are switched off before the current is measured.
    writeRegister(regmap::rele0, 0, manio::kMapped);
    writeRegister(regmap::rele1, 0, manio::kMapped);
    const struct {
        std::uint16_t point;
        int low, high;
    } points[] = {{4000, 3500, 4500}, {20000, 19500, 20500}};
    for (const auto& p : points) {
        if (!writeRegister(regmap::set_current, p.point, manio::kMapped)) {
            b.st.log(h + ": ERR > Ошибка связи");
            return -2;
        }
        b.st.pause(kSettleMs);
        std::uint16_t v = 0;
        // Read only after a one-second settle. A stop or a module failure ends the test before the
        // next point.
        const ModuleRead r = moduleRead(b.st, moduleRegister(false, 0), v, true);
        if (r == ModuleRead::Stopped) {
            b.st.log(h + stoppedText());
            return kStopped;
        }
        if (r == ModuleRead::Failed) {
            b.st.log(h + ": ERR > Ошибка связи с ОВЕНом");
            return -2;
        }
        const int ua = loopUa(v);
        if (ua < p.low || ua > p.high) {
            b.st.log(h + platform::Format(": %d <> %duА : ERR;", ua, p.point));
            return -1;
        }
    }
    b.st.log(h + ": ok;");
    return 1;
}

int testRele(BoardKitBench& b) {
    // The module's loop register is always 256 on this stand: no selector.
    return relayTest(b.st, kMandistRelay, 0);
}

// The board restarted by cmd (command 103, or register 25) with a scrambled VNum: the number
// comes back from flash. 1 it did, -1 it did not, -2 a register access failed.
int restartRestores(BoardKitBench& b, bool byCommand) {
    // The command path sends with up to three attempts and does not wait for an answer. Either
    // path pauses two seconds for the restart.
    const auto restart = [&] {
        const bool ok = byCommand ? sensorCommand(sensorcmd::kPowerReset, std::nullopt, nullptr,
                                                  CommandOptions::sendAndGo(kResetAttempts))
                                        .ok()
                                  : restartSensor(manio::kAttempts);
        b.st.pause(kRestartWaitMs);
        return ok;
    };
    const bool first = restart();
    std::uint16_t v = 0, after = 0;
    // Only the register path needs the first restart to succeed. A failed command send is not
    // counted.
    if (!byCommand && !first) return -2;
    if (!readRegister(regmap::vnum, v, manio::kMapped)) return -2;
    // Flips the low byte (0x1234 becomes 0x12CB), so a restart that reloads the stored number
    // shows up as a change back.
    if (!writeRegister(regmap::vnum, static_cast<std::uint16_t>(v ^ 0xFF), manio::kMapped)) return -2;
    if (!restart() && !byCommand) return -2;
    if (!readRegister(regmap::vnum, after, manio::kMapped)) return -2;
    return after == v ? 1 : -1;
}

int testReset(BoardKitBench& b) {
    const int r = restartRestores(b, true);
    b.st.log(head("> Аппаратный reset : ") +
             (r == 1 ? std::string("OK") : platform::Format("Error = %d", r)));
    return r;
}

int testWdt(BoardKitBench& b) {
    const int r = restartRestores(b, false);
    const std::string h = head("> WatchDog : ");
    // A mismatch is shown as Error = -1 and a failed access as a link error. The return is r
    // either way.
    b.st.log(h + (r == 1    ? std::string("OK")
                  : r == -2 ? std::string("ERR > Ошибка связи")
                            : platform::Format("Error = %d", -1)));
    return r;
}

int testBt(BoardKitBench& b) {
    const std::string h = head(" Bluetooth Rx-Tx : ");
    // With no svn hook the test fails with -1. The name and mode steps run only when svn gives 1
    // or more.
    int r = b.svn ? b.svn() : -1;
    if (r >= 1) {
        // The module's name, then its Classic mode; each read after its wait.
        const struct {
            std::uint16_t code;
            int fail;
        } steps[] = {{sensorcmd::kSetBluetoothName, -256}, {sensorcmd::kBluetoothClassic, -512}};
        r = 1;
        for (const auto& s : steps) {
            // Each step waits through manWait before its result is read. The first step that does
            // not finish with done sets its own code and skips the rest.
            const CommandResult c = sensorCommand(s.code, 0, manio::manWait(kBtWaitMs));
            if (!c.done()) {
                r = s.fail;
                break;
            }
        }
    }
    b.st.log(h + (r == 1 ? std::string("OK") : platform::Format("Error = %d", r)));
    return r;
}

int testInfo(BoardKitBench& b) {
    const int r = fzgn(b);
    b.st.log(head(" Сбор информации : ") + (r == 1 ? std::string("OK") : platform::Format("Error = %d", r)));
    return r;
}

// Up to 11 reads of pll_state until the sum passes 25.
void pllMeasure(int& sum, int& good) {
    sum = 0;
    good = 0;
    // A failed read still uses up one of the eleven tries but adds nothing to the sum or to good.
    for (int i = 0; i < kPllReads && sum <= kPllLockedSum; ++i) {
        std::uint16_t v = 0;
        if (!readRegister(regmap::pll_state, v, manio::kMapped)) continue;
        sum += v;
        ++good;
    }
}

int testPll(BoardKitBench& b) {
    const bool special = specialPllBoard(b.kit);
    // Boards that match specialPllBoard take receiver 3, and the others take 1. A refused write
    // ends the test with -2 before any measuring.
    if (!writeRegister(regmap::reg_w, special ? kPllRegSpecial : kPllReg, manio::kMapped)) {
        b.st.log(platform::Format("Error = %d", 2));
        return -2;
    }
    const std::string h = head(" ФАПЧ : ");
    b.st.pause(kPllSettleMs);
    int sum = 0, good = 0, result = 0;
    bool f0Changed = false;
    pllMeasure(sum, good);
    // A special board that is not locked gets f0 set to 120 and is measured again. If it is locked
    // then, the result is kPllSpecialBoard, not a pass.
    if (special && sum > kPllLockedSum) {
        f0Changed = true;
        const std::uint16_t f0[] = {kPllF0, 0};
        if (!writeRegisters(regmap::f0, f0, 2, manio::kMapped)) {
            result = -2;
        } else {
            b.st.pause(kPllF0Ms);
            result = kPllSpecialBoard;
            pllMeasure(sum, good);
        }
    }
    // A board whose f0 was changed is restarted, so the new f0 is not kept in its running state.
    if (f0Changed) {
        restartSensor(manio::kAttempts);
        b.st.pause(kPllRestartMs);
    }
    // A failed write of f0 keeps its own code.
    if (result != -2) {
        // A board that is still unlocked gives -1, replacing kPllSpecialBoard as well.
        if (!pllLocked(sum, good))
            result = -1;
        else if (result != kPllSpecialBoard)
            result = 1;
    }
    if (result == 1)
        b.st.log(h + "OK");
    else if (result == kPllSpecialBoard)
        b.st.log(h + "Нужно убрать R22 с платы \"Kest_Lorn_QS_BMX_v3_2\"");
    else
        b.st.log(h + platform::Format("Error = %d", -result));
    return result;
}

int testSignal(BoardKitBench& b) {
    // Without a signal hook the row gives 0, the same as not run.
    return b.signal ? b.signal() : 0;
}

template <OperatorCheck C>
int operatorTest(BoardKitBench& b) {
    // Without an operatorCheck hook the row gives 0.
    return b.operatorCheck ? b.operatorCheck(C) : 0;
}

// 32 rows in table order. A row with an empty name and no function holds no test.
const std::array<BoardTestRow, kBoardTestRows> kFullTestList = {{
    {"Ток потребления", testTok},
    {"", nullptr},
    {"", nullptr},
    {"Сигналы", testSignal},
    {"RTC", testRtc},
    {"MRAM", testMram},
    {"Инклинометр", testIncl},
    {"Термодатчик", testTemp},
    {"АЦП Uпитания", testUpit},
    {"SD", testSd},
    {"Выход 4-20мА", test420},
    {"Реле", testRele},
    {"FSK", testFsk},
    {"Аппаратный Reset", testReset},
    {"Bluetooth RX-TX", testBt},
    {"Сбор информации", testInfo},
    {"WatchDog таймер", testWdt},
    {"ФАПЧ", testPll},
    {"", nullptr},
    {"", nullptr},
    {"", nullptr},
    {"", nullptr},
    {"", nullptr},
    {"Индикатор", operatorTest<OperatorCheck::Indicator>},
    {"HART SW", operatorTest<OperatorCheck::Hart>},
    {"Резервная программа SW", operatorTest<OperatorCheck::Reserve>},
    {"Modbus адрес SW", operatorTest<OperatorCheck::Address>},
    {"FieldBus SW", operatorTest<OperatorCheck::Fieldbus>},
    {"", nullptr},
    {"", nullptr},
    {"", nullptr},
    {"", nullptr},
}};

}  // namespace

const std::array<BoardTestRow, kBoardTestRows>& fullTestList() {
    return kFullTestList;
}

// Status bit 0x100 adds 256. A y whose magnitude lies between 21 and 31 is taken relative to 26,
// so y = 27 counts as 1. x and the adjusted y must then lie within 10. An unread status forces
// both angles to -200, giving e = 3.
int boardInclErrors(bool statusRead, std::uint16_t status, double x, double y) {
    constexpr double kLimit = 10, kNearLow = 21, kNearHigh = 31, kMounted = 26;
    int e = 0;
    if (!statusRead) {
        e |= 2;
        x = y = -200;
    } else if (status & 0x100) {
        e += 256;
    }
    double ay = std::fabs(y);
    if (ay > kNearLow && ay < kNearHigh) ay -= kMounted;
    if (std::fabs(x) > kLimit || ay > kLimit) e |= 1;
    return e;
}

bool specialPllBoard(const KitSlots& kit) {
    const QrLabel& mw = kit[1];
    // The microwave slot's serial, model k57K2Un and revision 10 must all match.
    return mw.PN >= kFirstTestedSerial && mw.dt == devmodel::k57K2Un && mw.br == kPllRevision;
}

bool pllLocked(int sum, int goodReads) {
    // For example, eleven good reads summing 11 are locked. Seven good reads fail however small
    // their sum.
    return sum <= kPllLockedSum && goodReads >= kPllGoodReads;
}

int fzgn(BoardKitBench& b) {
    const CommandResult c = sensorCommand(sensorcmd::kConfigName, std::nullopt, manio::manWait(kNameWaitMs));
    if (c.failed != CommandResult::Failed::Nothing) return -2;
    if (c.value != sensorcmd::kDone) return -4;
    std::uint16_t words[kNameWords] = {};
    if (!readRegisters(regmap::buf_param, words, kNameWords, manio::kMapped)) {
        b.st.log("Error: read buf_param");
        return -2;
    }
    const std::vector<std::string> lines =
        fzagTxtLines(nowText(), b.pcbnum, fzagNameFromRecord(words, kNameWords));
    b.st.log(lines[1]);
    std::error_code ec;
    fs::create_directories(b.folders.dsp, ec);
    if (!fs::is_directory(b.folders.dsp)) {
        if (b.folderFailed) b.folderFailed(b.folders.dsp);
        return -8;
    }
    return platform::writeTextLines(fs::path(b.folders.dsp) / "fzag.txt", lines) ? 1 : -8;
}

}  // namespace factory
