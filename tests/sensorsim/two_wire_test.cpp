// The two-wire sensors of the climatic chamber and the production stand: Modbus at the modem's
// address on the modem line only (1200 Bd, odd parity), deaf on RS-485; the channel switch at 255 that puts
// one of them on the modem line; their restart counters, the default line, the save and the
// serial-number commands, and the loop current below which their reads fail.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_dir.h"
#include "raw_port.h"
#include "sensorsim/bus.h"
#include "sensorsim/firmware_registers.h"
#include "sensorsim/fsk_modem.h"
#include "sensorsim/sensor.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

constexpr int kTwoWireModel = 30;
// Behind the modem the program sends every Modbus frame to this address.
constexpr int kModem = 254;

int num(const char* name) {
    return FirmwareRegisters(350, kTwoWireModel).number(name);
}

SensorConfig twoWire(int channel, int zn) {
    SensorConfig c = cfg(1, kTwoWireModel);
    c.twoWire.on = true;
    c.twoWire.channel = channel;
    c.factoryNumber = zn;
    return c;
}

platform::SerialSettings modemLine() {
    platform::SerialSettings s;
    s.baud = 1200;
    s.parity = platform::Parity::Odd;
    s.stopBits = platform::StopBits::One;
    return s;
}

TEST(SimTwoWire, ModbusOnTheModemLineOnlyAndOnlyTheSwitchedChannel) {
    SensorBus bus;
    bus.addSensor(twoWire(1, 501));
    bus.addSensor(twoWire(2, 502));
    bus.addSensor(twoWire(4, 504));
    ChannelSwitch& sw = bus.addChannelSwitch();
    ModemLine modem(bus);
    testutil::TempDir dir("kavtwowire");
    modem.setStablePath((dir.path() / "modem").string());
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(modem.start());
    const std::string fsk = modem.devicePath(), rs485 = bus.devicePath();
    const int znum = num("znum");

    EXPECT_EQ(readAt(fsk, kModem, znum, modemLine()), 501) << "channel 1 at the start";
    EXPECT_EQ(readAt(fsk, kModem, znum), -1) << "the RS-485 line's settings on the modem's port";
    EXPECT_EQ(readAt(rs485, 1, znum), -1) << "deaf on RS-485";
    EXPECT_EQ(readAt(rs485, 255, 5), 0) << "only the switch answers 255";
    EXPECT_EQ(readAt(rs485, 255, ChannelSwitch::kChannelRegister), 1);

    const struct {
        std::uint16_t channel;
        int zn;
    } cases[] = {{2, 502}, {3, -1}, {4, 504}, {33, -1}, {1, 501}};
    for (const auto& k : cases) {
        ASSERT_TRUE(writeAt(rs485, 255, ChannelSwitch::kChannelRegister, k.channel)) << k.channel;
        EXPECT_EQ(readAt(fsk, kModem, znum, modemLine()), k.zn) << "channel " << k.channel;
    }
    EXPECT_EQ(sw.channelsWritten(), (std::vector<int>{2, 3, 4, 33, 1}));
    sw.setSilent(true);
    EXPECT_EQ(readAt(rs485, 255, ChannelSwitch::kChannelRegister), -1);
}

TEST(SimTwoWire, CountersCommandsAndTheLowestLoopCurrent) {
    SensorConfig c = twoWire(0, 700);
    c.twoWire.lowestLoopUa = 3800;
    Sensor s(c);
    auto put = [&s](int start, std::uint16_t v) {
        return s.answerOnModem(write(kModem, start, {v})).has_value();
    };
    auto get = [&s](int start) -> int {
        std::optional<Reply> r = s.answerOnModem(read(kModem, start));
        return r ? r->bytes[3] << 8 | r->bytes[4] : -1;
    };
    const int fl_my = s.layout().fl_my, fl_rez = s.layout().fl_rez;
    EXPECT_FALSE(s.answer(read(1, 5), true).has_value()) << "deaf on RS-485, even as the first sensor";
    EXPECT_FALSE(s.answerOnModem(read(1, 5)).has_value()) << "the modem's address only";

    // Restarts count in both counters.
    const int before = get(num("reset_count")), before2 = get(num("reset_count2"));
    ASSERT_TRUE(put(reg::kRestart, 1));
    EXPECT_EQ(get(num("reset_count")), before + 1);
    EXPECT_EQ(get(num("reset_count2")), before2 + 1);

    // The default line: every multiplier set.
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(put(num("kk01") + i, 0));
    ASSERT_TRUE(put(fl_my, 77));
    EXPECT_EQ(get(fl_rez), 256);
    for (int i = 0; i < 16; ++i) EXPECT_GT(get(num("kk01") + i), 0) << i;

    // The save, and the serial number out of fl_rez; none when fl_rez holds 0.
    ASSERT_TRUE(put(fl_rez, 0));
    ASSERT_TRUE(put(fl_my, 110));
    EXPECT_EQ(get(fl_rez), 256);
    ASSERT_TRUE(put(fl_rez, 4321));
    ASSERT_TRUE(put(fl_my, 112));
    EXPECT_EQ(get(fl_rez), 256);
    EXPECT_EQ(get(num("znum")), 4321);
    ASSERT_TRUE(put(fl_rez, 0));
    ASSERT_TRUE(put(fl_my, 112));
    EXPECT_EQ(get(fl_rez), 0);
    EXPECT_EQ(get(num("znum")), 4321);

    // Below its lowest loop current the reads fail; the writes still land.
    ASSERT_TRUE(put(num("set_current"), 3500));
    EXPECT_EQ(get(5), -1);
    ASSERT_TRUE(put(num("set_current"), 0));
    EXPECT_EQ(get(5), 350);
}

}  // namespace
}  // namespace sensorsim
