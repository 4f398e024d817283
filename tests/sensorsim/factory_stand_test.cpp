// The simulated production stand: the hardware configuration block's commands, the board tests
// while they run, the inclinometer and the current output of a sensor; the calibration board at
// 254 and the HART modem's line, through a raw serial port.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "platform/serial.h"
#include "raw_port.h"
#include "sensorsim/bus.h"
#include "sensorsim/firmware_registers.h"
#include "sensorsim/fsk_modem.h"
#include "sensorsim/sensor.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

constexpr int kStandModel = 12;

// Register numbers of the firmware the tests use (version 350), from the simulator's tables.
int num(const char* name) {
    return FirmwareRegisters(350, 12).number(name);
}

bool put(Sensor& s, int start, std::vector<std::uint16_t> values) {
    return s.answer(write(s.address(), start, std::move(values)), false).has_value();
}

// Code 67 stores the 314-word block and sets fl_rez to 256. After a power cycle, code 68 loads it
// back and code 105 unpacks the name one character per register ('A' at buf, 'C' at buf+2, 0 at
// buf+3). Code 69 erases the block, so a later 68 no longer reports 256.
TEST(SimFactoryStand, FzagStoreLoadNameAndEraseKeptOverARestart) {
    Sensor s(cfg(1, kStandModel));
    const int buf = num("buf_param"), fl_my = s.layout().fl_my, fl_rez = s.layout().fl_rez;
    std::vector<std::uint16_t> block(314, 0);
    block[0] = 1;
    // Characters are packed low byte first: 0x41 'A' is the low byte and 0x42 'B' the high one.
    // Word 5 adds 'C' and a zero byte.
    block[4] = 0x4241;  // "ABC"
    block[5] = 0x0043;
    for (int i = 6; i < 14; ++i) block[static_cast<std::size_t>(i)] = 0x2020;
    block[14] = 4464;
    block[15] = 1;
    // The block goes in two writes, 120 words and then the other 194.
    ASSERT_TRUE(put(s, buf, std::vector<std::uint16_t>(block.begin(), block.begin() + 120)));
    ASSERT_TRUE(put(s, buf + 120, std::vector<std::uint16_t>(block.begin() + 120, block.end())));
    ASSERT_TRUE(put(s, fl_my, {67}));
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(fl_rez)), 256);
    EXPECT_EQ(s.fzagBlock(), block);
    s.powerCycle();
    // Words 14 and 15 are cleared first, so 4464 can show again at buf+14 only if code 68 loads it
    // from the stored block.
    ASSERT_TRUE(put(s, buf + 14, {0, 0}));
    ASSERT_TRUE(put(s, fl_my, {68}));
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(buf + 14)), 4464) << "kept over the restart";
    ASSERT_TRUE(put(s, fl_my, {105}));
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(buf)), 'A');
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(buf + 2)), 'C');
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(buf + 3)), 0);
    ASSERT_TRUE(put(s, fl_my, {69}));
    EXPECT_TRUE(s.fzagBlock().empty());
    ASSERT_TRUE(put(s, fl_my, {68}));
    EXPECT_NE(s.reg(static_cast<std::uint16_t>(fl_rez)), 256) << "missing";
}

// The second field of each board test setting is the result the command finally leaves in fl_rez.
// Until then, fl_rez shows the running value that comes right after the code.
TEST(SimFactoryStand, BoardTestsShowTheirRunningValuesThenTheirResult) {
    SensorConfig c = cfg(1, kStandModel);
    c.boardTests.tests[BoardTestSettings::kMram] = {150, 6};
    c.boardTests.tests[BoardTestSettings::kDdr] = {150, 1000};
    c.boardTests.tests[BoardTestSettings::kClock] = {150, 33};
    Sensor s(c);
    const auto fl_rez = static_cast<std::uint16_t>(s.layout().fl_rez);
    const struct {
        std::uint16_t code;
        std::uint16_t running, result;
    } cases[] = {{83, 65535, 6}, {161, 0, 1000}, {84, 1024, 33}};
    for (const auto& k : cases) {
        // Each case starts from the same fl_rez value, so the running value read next comes from
        // the command.
        ASSERT_TRUE(put(s, s.layout().fl_rez, {1024}));
        ASSERT_TRUE(put(s, s.layout().fl_my, {k.code}));
        EXPECT_EQ(s.reg(fl_rez), k.running) << k.code;
        EXPECT_TRUE(testutil::waitUntil([&] {
            // The read keeps requests flowing, and the sensor's timers advance with them, so the
            // result can arrive.
            s.answer(read(1, fl_rez), false);
            return s.reg(fl_rez) == k.result;
        })) << k.code;
    }
}

TEST(SimFactoryStand, InclinometerZeroAndCorrectedCurrentOutput) {
    SensorConfig c = cfg(1, kStandModel);
    c.tiltOutput.angX = 65535;
    c.tiltOutput.angY = 17;
    c.tiltOutput.gain = 1.01;
    c.tiltOutput.offsetUa = -20;
    c.tiltOutput.settleMs = 100;
    Sensor s(c);
    ASSERT_TRUE(put(s, s.layout().fl_my, {36}));
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(num("a_x0"))), 65535);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(num("a_y0"))), 17);

    ASSERT_TRUE(put(s, num("cur4"), {4000}));  // neutral: the stage's own error shows
    ASSERT_TRUE(put(s, num("cur18"), {18000}));
    const double level = s.loopCurrentUa();
    ASSERT_TRUE(put(s, num("set_current"), {4000}));
    // The level was read before the new setpoint, so an unchanged value means the stage has not
    // settled.
    EXPECT_EQ(s.loopCurrentUa(), level) << "not settled yet";
    ASSERT_TRUE(testutil::waitUntil([&] { return s.loopCurrentUa() != level; }));
    EXPECT_NEAR(s.loopCurrentUa(), 4020, 1e-6);  // 4000 x 1.01 - 20
    // Told what it makes at 4 and 18 mA, it makes what it is meant to.
    ASSERT_TRUE(put(s, num("cur4"), {4020}));
    // 18000 × 1.01 − 20 = 18160. With both points set to what the stage really makes, the
    // correction cancels the error and 12 mA comes out exact.
    ASSERT_TRUE(put(s, num("cur18"), {18160}));
    ASSERT_TRUE(put(s, num("set_current"), {12000}));
    ASSERT_TRUE(testutil::waitUntil([&] { return std::abs(s.loopCurrentUa() - 12000) < 1e-6; }));
}

// The board answers at 254. Register 421 gives its reading of the sensor's loop, and 298 echoes
// the first setting.
TEST(SimFactoryStand, CalibrationBoardMeasuresTheStandsLoopAndNeverAnswersBroadcast) {
    SensorBus bus;
    bus.addSensor(cfg(7, kStandModel));
    CalibrationBoard& board = bus.addCalibrationBoard({2, 5500, 57500});
    ASSERT_TRUE(bus.start());
    const std::string path = bus.devicePath();
    // The sensor's output uncorrected: it makes what it is meant to.
    ASSERT_TRUE(writeAt(path, 7, num("cur4"), 4000));
    ASSERT_TRUE(writeAt(path, 7, num("cur18"), 18000));
    EXPECT_EQ(readAt(path, 254, 298), 2);
    EXPECT_EQ(readAt(path, 254, 421), 35216) << "the sensor's 12 mA";
    EXPECT_TRUE(writeAt(path, 254, 379, 4010));
    EXPECT_TRUE(writeAt(path, 7, 488, 4000));
    // writes() holds only what was written to 254: the write of 488 to sensor 7 is not listed.
    EXPECT_EQ(board.writes(), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{379, 4010}}));
    EXPECT_EQ(readAt(path, 254, 421), 5515);
    board.setSettings({2, 5500, 57500, 350, false, true});
    EXPECT_LT(readAt(path, 254, 421), 1000) << "dead loop";

    // On a bus holding only the board, broadcast at 255 gets no reply. With default settings,
    // register 298 reads 1.
    SensorBus alone;
    alone.addCalibrationBoard({});
    ASSERT_TRUE(alone.start());
    EXPECT_EQ(readAt(alone.devicePath(), 255, 5), -1);
    EXPECT_EQ(readAt(alone.devicePath(), 254, 298), 1);
}

// HART identify at polling address 0 through the modem's port with the given line settings:
// true when a reply came.
bool identify(const std::string& path, std::uint32_t baud, platform::Parity parity) {
    // Opens the modem's line and sets the given baud and parity, then sends one request. It then
    // counts every byte that arrives within 300 ms.
    platform::SerialPort port;
    if (!port.openPath(path)) return false;
    platform::SerialSettings set;
    set.baud = baud;
    set.parity = parity;
    set.stopBits = platform::StopBits::One;
    port.configure(set);
    // The request is five 0xFF preamble bytes, delimiter 0x02, address 0x80, command 0 and byte
    // count 0. The XOR check byte is 0x02 ^ 0x80 = 0x82.
    const std::uint8_t frame[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x80, 0x00, 0x00, 0x82};
    std::size_t n = 0;
    if (!port.write(frame, sizeof frame, n)) return false;
    std::uint8_t buf[128];
    std::size_t got = 0, total = 0;
    const auto deadline = platform::Clock::now() + std::chrono::milliseconds(300);
    while (platform::Clock::now() < deadline) {
        port.waitInput(deadline);
        // A failed read ends the count early and keeps what came so far.
        if (!port.readNow(buf, sizeof buf, got)) break;
        total += got;
    }
    // A count above 20 bytes, twice the 10-byte request, is taken as a reply.
    return total > 20;
}

// A HART request gets an answer only after set_interface is 1, and then only at 1200 baud with odd
// parity. From then on the sensor is deaf on RS-485. A loss share of 1.0 drops every reply, and
// each dropped reply is counted.
TEST(SimFactoryStand, ModemLineAnswersHartOnlyWhileSelectedAndAtItsSettings) {
    SensorBus bus;
    Sensor& s = bus.addSensor(cfg(7, kStandModel));
    ModemLine modem(bus);
    testutil::TempDir dir("kavmodemsim");
    modem.setStablePath((dir.path() / "modem").string());
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(modem.start());
    const std::string line = modem.devicePath();
    EXPECT_FALSE(identify(line, 1200, platform::Parity::Odd)) << "RS-485 selected";
    EXPECT_TRUE(writeAt(bus.devicePath(), 7, s.layout().set_interface, 1));
    EXPECT_TRUE(s.hartOnly());
    EXPECT_EQ(readAt(bus.devicePath(), 7, 5), -1) << "deaf on RS-485";
    EXPECT_TRUE(identify(line, 1200, platform::Parity::Odd));
    EXPECT_FALSE(identify(line, 1200, platform::Parity::Even));
    EXPECT_FALSE(identify(line, 9600, platform::Parity::Odd));
    modem.setLossShare(1.0);
    EXPECT_FALSE(identify(line, 1200, platform::Parity::Odd));
    EXPECT_GE(modem.repliesLost(), 1u);
}

}  // namespace
}  // namespace sensorsim
