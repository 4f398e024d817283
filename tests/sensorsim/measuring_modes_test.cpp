// The registers a debug collection turns, where each firmware keeps them, and a mode written
// through reg_w showing in reg.
#include <gtest/gtest.h>

#include "sensorsim/firmware_registers.h"
#include "sensorsim/sensor.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

// One firmware's expected register numbers; a zero in modeConf, viewMode or channel means that
// setting is not checked.
struct ModeCase {
    const char* what;
    int model, version;
    // Register numbers expected for num_sl0, mode_conf, n0_mbuf, d3_modeview, nch (0: none set).
    int numSl0, modeConf, n0Mbuf, viewMode, channel;
};

TEST(MeasuringModes, SettingsLandWhereTheFirmwareKeepsThem) {
    const ModeCase cases[] = {
        {"old firmware: num_sl0 and n0_mbuf only", 1, 100, 416, 0, 339, 0, 0},
        {"firmware 262 moved num_sl0", 1, 262, 1564, 0, 339, 0, 0},
        {"firmware 288", 1, 288, 1571, 0, 339, 0, 0},
        {"mode_conf from 308", 1, 350, 1571, 1690, 339, 0, 0},
        {"3D sensor: view mode", 16, 350, 1571, 1690, 339, 1897, 0},
        {"64-channel sensor below 349: channel", 33, 345, 1571, 1690, 339, 1897, 103},
        {"64-channel sensor from 349", 33, 350, 1571, 1690, 339, 1897, 103},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case sets the same mode values, so finding a value at the expected number shows it
        // landed there.
        SensorConfig config = cfg(1, c.model, c.version);
        config.modes.reg = 2;
        config.modes.modeConf = 0b1011;
        config.modes.numSl0 = 7;
        config.modes.n0Mbuf = 12;
        config.modes.viewMode = 3;
        config.modes.channel = 9;
        const Sensor s(config);
        const FirmwareRegisters f(c.version, c.model);
        EXPECT_EQ(f.number("num_sl0"), c.numSl0);
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(c.numSl0)), 7);
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(c.n0Mbuf)), 12);
        if (c.modeConf) {
            EXPECT_EQ(s.reg(static_cast<std::uint16_t>(c.modeConf)), 0b1011);
        }
        if (c.viewMode) {
            EXPECT_EQ(s.reg(static_cast<std::uint16_t>(c.viewMode)), 3);
        }
        if (c.channel) {
            EXPECT_EQ(s.reg(static_cast<std::uint16_t>(c.channel)), 9);
        }
        // The number of reg is taken from FirmwareRegisters itself, not from the table.
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(f.number("reg"))), 2);
    }
    // A plain sensor's register at the view mode's number is not the view mode.
    SensorConfig plain = cfg(1, 1, 350);
    plain.modes.viewMode = 3;
    // 1897 is the view mode's number on models 16 and 33 at 350; on model 1 that register must not
    // carry the view mode.
    EXPECT_NE(Sensor(plain).reg(1897), 3);
}

TEST(MeasuringModes, ModeWrittenThroughRegWShowsInReg) {
    SensorConfig config = cfg(4, 1, 350);
    config.modes.reg = 2;
    Sensor s(config);
    const FirmwareRegisters f(350, 1);
    // A hand-built function 16 write of the value 4 to reg_w; the value must then read back at
    // reg, a different number.
    Request q;
    q.address = 4;
    q.function = 16;
    q.start = static_cast<std::uint16_t>(f.number("reg_w"));
    q.count = 1;
    q.values = {4};
    ASSERT_TRUE(s.answer(q, false).has_value());
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(f.number("reg"))), 4);
}

}  // namespace
}  // namespace sensorsim
