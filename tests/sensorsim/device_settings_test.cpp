// The sensor's side of the device settings: the set-address commands, the clock, the Bluetooth
// PIN, the SD card's start and the range an application change leaves.
#include <gtest/gtest.h>

#include <chrono>

#include "common/wait.h"
#include "sensorsim/firmware_registers.h"
#include "sensorsim/sensor.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

// Register numbers of the firmware, as its own tables give them.
struct Regs {
    int fl_rez, fl_my, znum, hart_adr, rtc, fl_btpas, btpas_new, btpas_read, sd_on, SD_status, reg_w, nmax,
        nmax1, onekoef;
};

Regs regsFor(int version, int model = 1) {
    const FirmwareRegisters f(version, model);
    auto n = [&f](std::string_view name) { return f.number(name); };
    return {n("fl_rez"),   n("fl_my"),     n("znum"),       n("hart_adr"), n("rtc"),
            n("fl_btpas"), n("btpas_new"), n("btpas_read"), n("sd_on"),    n("SD_status"),
            n("reg_w"),    n("nmax"),      n("nmax1"),      n("onekoef")};
}

// A write of registers from `first` at `address`; true when the sensor answered.
bool write(Sensor& s, int address, int first, std::vector<std::uint16_t> values) {
    Request q;
    q.address = static_cast<std::uint8_t>(address);
    q.function = 16;
    q.start = static_cast<std::uint16_t>(first);
    q.count = static_cast<std::uint16_t>(values.size());
    q.values = std::move(values);
    return s.answer(q, false).has_value();
}

bool answersAt(Sensor& s, int address) {
    Request q;
    q.address = static_cast<std::uint8_t>(address);
    q.function = 3;
    q.start = 5;
    q.count = 1;
    return s.answer(q, false).has_value();
}

// A command with its argument, as the program gives it: argument to the result register, then
// the code to the command register.
void command(Sensor& s, int address, const Regs& r, std::uint16_t code, std::uint16_t argument) {
    ASSERT_TRUE(write(s, address, r.fl_rez, {argument}));
    ASSERT_TRUE(write(s, address, r.fl_my, {code}));
}

TEST(DeviceSettings, NewModbusAddressHoldsFromTheRestart) {
    struct Case {
        int version, factoryNumber;
        std::uint16_t argument;
        int expected;          // the address after the restart
        std::uint16_t result;  // the result register after the command
    };
    const Case cases[] = {
        {350, 1234, 37, 37, 256},
        {350, 400, 0, 200, 256},  // by the factory number: 400 mod 200 is 0, which is 200
        {350, 437, 0, 37, 256},
        {311, 1234, 37, 7, 37},  // too old for the command: the argument stays, the address too
    };
    for (const Case& c : cases) {
        SensorConfig config = cfg(7, 1, c.version);
        config.factoryNumber = c.factoryNumber;
        Sensor s(config);
        const Regs r = regsFor(c.version);
        command(s, 7, r, 0x5E, c.argument);
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.fl_rez)), c.result) << c.factoryNumber;
        EXPECT_TRUE(answersAt(s, 7)) << "the old address holds until the restart";
        ASSERT_TRUE(write(s, 7, 25, {1}));
        EXPECT_TRUE(answersAt(s, c.expected)) << c.factoryNumber << " " << c.argument;
        if (c.expected != 7) {
            EXPECT_FALSE(answersAt(s, 7));
        }
        EXPECT_EQ(s.address(), c.expected);
    }
}

TEST(DeviceSettings, HartAddressIsTakenAtOnce) {
    Sensor s(cfg(7, 1, 350));
    const Regs r = regsFor(350);
    command(s, 7, r, 0x5A, 12);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.hart_adr)), 12);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.fl_rez)), 256);
}

TEST(DeviceSettings, ClockRunsFromTheValuesSetAndInvalidValuesStandStill) {
    const Regs r = regsFor(350);
    SensorConfig config = cfg(7, 1, 350);
    config.params.clock = {31, 12, 24, 23, 59, 59};
    Sensor s(config);
    auto readClock = [&] {
        command(s, 7, r, 0x6E, 0);
        std::vector<std::uint16_t> clock;
        for (int i = 0; i < 6; ++i) clock.push_back(s.reg(static_cast<std::uint16_t>(r.rtc + i)));
        return clock;
    };
    EXPECT_EQ(readClock()[2], 24);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.fl_rez)), 256);
    // A second later the year has turned.
    std::vector<std::uint16_t> clock;
    EXPECT_TRUE(testutil::waitUntil([&] {
        clock = readClock();
        return clock[2] == 25;
    }));
    EXPECT_EQ(std::vector<std::uint16_t>(clock.begin(), clock.begin() + 5),
              (std::vector<std::uint16_t>{1, 1, 25, 0, 0}));

    ASSERT_TRUE(write(s, 7, r.rtc, {30, 2, 24, 25, 61, 0}));
    command(s, 7, r, 0x6D, 0);
    ASSERT_TRUE(write(s, 7, r.rtc, {0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(readClock(), (std::vector<std::uint16_t>{30, 2, 24, 25, 61, 0}));
}

TEST(DeviceSettings, PinIsTakenAsPinPlusOneOnlyWithTheFlagAndAnUnlockedModule) {
    const Regs r = regsFor(350);
    for (bool locked : {false, true}) {
        SensorConfig config = cfg(7, 1, 350);
        config.params.pin = 1111;
        config.params.pinLocked = locked;
        Sensor s(config);
        ASSERT_TRUE(write(s, 7, r.btpas_new, {4322}));
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.btpas_read)), 1111 ^ 0x3C) << "no flag: not taken";
        ASSERT_TRUE(write(s, 7, r.fl_btpas, {1}));
        ASSERT_TRUE(write(s, 7, r.btpas_new, {4322}));
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.btpas_read)), (locked ? 1111 : 4321) ^ 0x3C);
    }
}

TEST(DeviceSettings, SdCardReportsItsStatusAfterItsStart) {
    const Regs r = regsFor(350, 7);
    SensorConfig config = cfg(7, 7, 350);
    config.params.sdStatus = 1;
    config.params.sdInitMs = 50;
    Sensor s(config);
    ASSERT_TRUE(write(s, 7, r.sd_on, {1}));
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.SD_status)), 0);
    // The sensor's timers run with its requests.
    EXPECT_TRUE(testutil::waitUntil(
        [&] { return answersAt(s, 7) && s.reg(static_cast<std::uint16_t>(r.SD_status)) == 1; }));
    ASSERT_TRUE(write(s, 7, r.sd_on, {0}));
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.SD_status)), 0);
}

TEST(DeviceSettings, ApplicationChangeLeavesItsRange) {
    const Regs r = regsFor(350);
    SensorConfig config = cfg(7, 1, 350);
    config.params.applicationRanges[3] = {200, 400, 1200};
    Sensor s(config);
    const std::uint16_t nmaxBefore = s.reg(static_cast<std::uint16_t>(r.nmax));
    ASSERT_TRUE(write(s, 7, r.reg_w, {2}));
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.nmax)), nmaxBefore) << "not listed: kept";
    ASSERT_TRUE(write(s, 7, r.reg_w, {3}));
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.nmax)), 200);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.nmax1)), 400);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.onekoef)), 1200);
}

// The range the mode selects follows REG: one below it, or REG itself on 57K2_MS and on 57K2_LC
// with bit 0x1000 of its type word.
TEST(DeviceSettings, RangeFollowsTheMode) {
    struct Case {
        int model, typeHighByte;
        std::uint16_t reg, pil;
    } const cases[] = {{14, 0, 1, 0}, {14, 0, 4, 3}, {11, 0, 3, 2}, {11, 0x10, 3, 3}, {22, 0, 2, 2}};
    for (const Case& c : cases) {
        SensorConfig config = cfg(7, c.model, 350);
        config.typeHighByte = c.typeHighByte;
        Sensor s(config);
        const FirmwareRegisters f(350, c.model);
        ASSERT_TRUE(write(s, 7, f.number("reg_w"), {c.reg}));
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(f.number("pil"))), c.pil) << c.model << " REG " << c.reg;
    }
}

}  // namespace
}  // namespace sensorsim

namespace sensorsim {
namespace {

TEST(DeviceSettings, FivePerModeRecordsWithTheirLength) {
    struct Case {
        int model, version, regtab, len;
    };
    for (const Case& c : {Case{1, 350, 109, 31}, Case{33, 340, 8000, 21}}) {
        SCOPED_TRACE(c.model);
        Sensor s(cfg(7, c.model, c.version));
        const FirmwareRegisters f(c.version, c.model);
        EXPECT_EQ(f.number("regtab"), c.regtab);
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(f.number("regtab_len"))), c.len);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(s.reg(static_cast<std::uint16_t>(c.regtab + c.len * i)), i + 1);
    }
}

}  // namespace
}  // namespace sensorsim
