// The simulated sensor's diagnostic side: where its values lie by version and model, emulation of
// a distance by its code, the forced output current and the end of both at a power cycle.
#include <gtest/gtest.h>

#include "common/wait.h"
#include "sensorsim/sensor.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

// Lets the sensor take a request, as the bus does, so its measurement is brought up to date.
void poll(Sensor& s) {
    ASSERT_TRUE(s.answer(read(s.address(), 0, 2), false).has_value());
}

std::uint32_t distance(const Sensor& s) {
    return static_cast<std::uint32_t>(s.reg(0)) << 16 | s.reg(1);
}

SensorConfig sensor(int model, int version) {
    SensorConfig c = cfg(1, model, version);
    c.onekoef = 2000;
    c.distance = 45000;
    return c;
}

TEST(SimDiag, ValuesLieWhereTheFirmwareKeepsThem) {
    struct Case {
        int model, version;
        int status, secondBlock, relay, tracking, extra;
    };
    const Case cases[] = {
        {1, 55, 0, 417, 0, 385, 0},  // no status word at 37 yet; tilt at 417
        {1, 350, 37, 417, 1679, 1798, 0},     {1, 100, 37, 417, 1044, 385, 0},
        {30, 350, 37, 417, 1679, 1798, 544},   // the two-wire distance
        {16, 350, 37, 417, 1679, 1798, 3536},  // beam levels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + "/" + std::to_string(c.version));
        Sensor s(sensor(c.model, c.version));
        poll(s);
        EXPECT_EQ(distance(s), 45000u);
        EXPECT_EQ(s.reg(2), 3000);
        if (c.status) {
            EXPECT_EQ(s.registers().count(static_cast<std::uint16_t>(c.status)), 1u);
        }
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(c.secondBlock)), 12) << "tilt X";
        if (c.relay) {
            EXPECT_EQ(s.reg(static_cast<std::uint16_t>(c.relay)), 1);
        }
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(c.tracking)), 20) << "tracking limit";
        if (c.extra == 544) {
            EXPECT_EQ(s.reg(545), 45000);
        }
        if (c.extra == 3536) {
            EXPECT_EQ(s.reg(3536), 1000 - 450);
        }
    }
    Sensor old(sensor(1, 29));
    EXPECT_EQ(old.reg(303), 1) << "short-term stability below 42";
    EXPECT_EQ(old.registers().count(488), 0u) << "no forced current before firmware 70";
}

TEST(SimDiag, EmulationFollowsTheCodeAndEndsAtARestartOrPowerLoss) {
    for (bool powerLoss : {false, true}) {
        SCOPED_TRACE(powerLoss ? "power loss" : "restart");
        Sensor s(sensor(1, 350));
        ASSERT_TRUE(s.answer(write(1, 32, {1}), false));
        poll(s);
        EXPECT_EQ(distance(s), 45000u) << "no distance code yet";
        // 7000 mm: code = 7000 × 48830 / 2000 = 170905, low word first.
        ASSERT_TRUE(s.answer(write(1, 40, {170905 % 65536, 170905 / 65536}), false));
        poll(s);
        EXPECT_EQ(distance(s), 70000u);
        if (powerLoss)
            s.powerCycle();
        else
            ASSERT_TRUE(s.answer(write(1, 25, {1}), false));
        poll(s);
        EXPECT_EQ(s.reg(32), 0);
        EXPECT_EQ(distance(s), 45000u);
    }
}

TEST(SimDiag, ForcedCurrentDrivesTheOutputUntilReleasedOrPowerCycled) {
    Sensor s(sensor(1, 350));
    poll(s);
    // 4 mA at 500 mm, 20 mA at 9000 mm; 4500 mm lies at 11.529 mA.
    EXPECT_EQ(s.reg(19), 11529);
    ASSERT_TRUE(s.answer(write(1, 488, {20000}), false));
    poll(s);
    EXPECT_EQ(s.reg(19), 20000);
    ASSERT_TRUE(s.answer(write(1, 488, {0}), false));
    poll(s);
    EXPECT_EQ(s.reg(19), 11529);
    ASSERT_TRUE(s.answer(write(1, 488, {4000}), false));
    s.powerCycle();
    poll(s);
    EXPECT_EQ(s.reg(488), 0);
    EXPECT_EQ(s.reg(19), 11529);
}

TEST(SimDiag, DistanceSetFromOutsideIsTheNewMeasurement) {
    Sensor s(sensor(1, 350));
    s.setRegs(0, {1, 0});
    poll(s);
    EXPECT_EQ(distance(s), 65536u);
    EXPECT_EQ(s.reg(19), 15395) << "an output on distance: 6553.6 mm gives 15.395 mA";
}

TEST(SimDiag, MovingValuesDrift) {
    SensorConfig c = sensor(1, 350);
    c.diag.moving = true;
    Sensor s(c);
    poll(s);
    const std::uint32_t first = distance(s);
    EXPECT_TRUE(testutil::waitUntil([&] {
        s.answer(read(1, 0, 2), false);
        return distance(s) != first;
    }));
}

}  // namespace
}  // namespace sensorsim
