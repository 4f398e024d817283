// The test stand's board and analog module: the cold start that clears the run counter, the
// address switches read at every start, the reserve jumper under the switch-check mode, and the
// module's supply and loop readings with the relay contacts and its faults.
#include <gtest/gtest.h>

#include "sensorsim/analog_module.h"
#include "sensorsim/firmware_registers.h"
#include "sensorsim/sensor.h"
#include "sensorsim/stand_operator.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

constexpr int kModel = 34;

// Register number of a name in the model-34 tables at version 350; an unknown name throws
// std::out_of_range.
int num(const char* name) {
    return FirmwareRegisters(350, kModel).number(name);
}

// A sensor at address 246 on the stand board, with its address switches set to 42 unless given
// otherwise.
SensorConfig standBoard(int switches = 42) {
    SensorConfig c = cfg(246, kModel);
    c.standBoard.onStand = true;
    c.standBoard.addressSwitches = switches;
    return c;
}

// Always lets the sensor take 255, so the board's restart can be sent as a broadcast. Returns
// whether any reply came.
bool put(Sensor& s, int address, int start, std::vector<std::uint16_t> values) {
    return s.answer(write(address, start, std::move(values)), true).has_value();
}

TEST(SimStandBoard, RestartCountsAndColdStartClears) {
    Sensor s(standBoard());
    const auto count = static_cast<std::uint16_t>(num("run_count"));
    // Writing 1 to register 25 restarts the board. The broadcast restart and the addressed one
    // each add one to run_count.
    ASSERT_TRUE(put(s, 255, 25, {1})) << "the restart register at the broadcast address";
    ASSERT_TRUE(put(s, 246, 25, {1}));
    EXPECT_EQ(s.reg(count), 2);
    // 103 written to fl_my_alt is a cold start that clears the counter. With coldStartClears
    // false, 103 to fl_my leaves the fresh sensor's count at 1 instead.
    ASSERT_TRUE(put(s, 246, num("fl_my_alt"), {103}));
    EXPECT_EQ(s.reg(count), 0);
    SensorConfig keeps = standBoard();
    keeps.standBoard.coldStartClears = false;
    Sensor k(keeps);
    ASSERT_TRUE(put(k, 246, num("fl_my"), {103}));
    EXPECT_EQ(k.reg(count), 1);
}

TEST(SimStandBoard, AddressSwitchesAreReadAtTheNextStart) {
    Sensor s(standBoard(42));
    const auto adr = static_cast<std::uint16_t>(num("modbus_adr"));
    EXPECT_EQ(s.reg(adr), 42);
    StandOperator op(s);
    // onPicture(8, 170) sets the switches to 170. modbus_adr takes them only at the next restart,
    // here the broadcast one.
    op.onPicture(8, 170);
    EXPECT_EQ(s.reg(adr), 42) << "not before the board starts again";
    ASSERT_TRUE(put(s, 255, 25, {1}));
    EXPECT_EQ(s.reg(adr), 170);
    EXPECT_EQ(s.address(), 246) << "the stand address stays";
}

TEST(SimStandBoard, ReserveJumperShowsUnderTheCheckMode) {
    SensorConfig c = standBoard();
    c.production.flSwc = 0;
    Sensor s(c);
    const auto swc = static_cast<std::uint16_t>(num("fl_swc"));
    StandOperator op(s);
    // onPicture(2, 2) sets the reserve jumper. fl_swc shows it only once fl_sw_test is 1, and from
    // then on follows each change at once. pictures counts both calls.
    op.onPicture(2, 2);
    EXPECT_EQ(s.reg(swc), 0) << "outside the check mode";
    ASSERT_TRUE(put(s, 246, num("fl_sw_test"), {1}));
    EXPECT_EQ(s.reg(swc), 1);
    op.onPicture(2, 0);
    EXPECT_EQ(s.reg(swc), 0);
    EXPECT_EQ(op.pictures(), 2);
}

TEST(SimAnalogModule, SupplyLoopAndRelays) {
    AnalogModule m({});
    // With default settings, closing the first contact scales the 20000 loop by 0.7 and closing
    // both scales it by 0.5. The module answers at 245: register 1 reads half the 4000 passed in,
    // and register 257 reads 900.
    EXPECT_DOUBLE_EQ(m.measuredLoop(20000, {false, false}), 20000);
    EXPECT_DOUBLE_EQ(m.measuredLoop(20000, {true, false}), 14000);
    EXPECT_DOUBLE_EQ(m.measuredLoop(20000, {true, true}), 10000);
    const auto reply = m.answer(read(245, 257), 4000, {});
    ASSERT_TRUE(reply.has_value());
    const auto loop = m.answer(read(245, 1), 4000, {});
    ASSERT_TRUE(loop.has_value());
    EXPECT_EQ((*loop)[3] << 8 | (*loop)[4], 2000) << "half the loop current";
    EXPECT_EQ((*reply)[3] << 8 | (*reply)[4], 900) << "200 mA x 4.5";
    EXPECT_FALSE(m.answer(read(255, 257), 4000, {}).has_value()) << "no broadcast";
}

TEST(SimAnalogModule, Faults) {
    AnalogModuleSettings s;
    // stuckRelay 1 with stuckClosed false keeps the second contact open, so closing both reads
    // 14000, the value for the first contact alone.
    s.stuckRelay = 1;
    s.stuckClosed = false;
    AnalogModule m(s);
    EXPECT_DOUBLE_EQ(m.measuredLoop(20000, {true, true}), 14000) << "contact 1 never closes";
    // setSettings replaces the whole settings, so s is reset to defaults before the next fault is
    // set.
    s = {};
    s.deadLoop = true;
    m.setSettings(s);
    EXPECT_DOUBLE_EQ(m.measuredLoop(20000, {}), 0);
    s = {};
    s.silent = true;
    m.setSettings(s);
    EXPECT_FALSE(m.answer(read(245, 256), 4000, {}).has_value());
    s = {};
    // failReads 1 spoils only the next read; the one after is answered again.
    s.failReads = 1;
    m.setSettings(s);
    EXPECT_FALSE(m.answer(read(245, 256), 4000, {}).has_value());
    EXPECT_TRUE(m.answer(read(245, 256), 4000, {}).has_value());
}

}  // namespace
}  // namespace sensorsim
