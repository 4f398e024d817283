// The simulated sensor's measuring block: the level it works out from its height, the height in
// word 12, its reset and cycle counters; read through the sensor's own answers.
#include <gtest/gtest.h>

#include <chrono>

#include "common/wait.h"
#include "sensorsim/sensor.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

// The registers of a read as the sensor answers it (function, count, then big-endian words).
std::vector<std::uint16_t> words(Sensor& s, int start, int count) {
    const std::optional<Reply> r = s.answer(read(s.address(), start, count), false);
    EXPECT_TRUE(r.has_value());
    std::vector<std::uint16_t> out;
    if (!r) return out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<std::uint16_t>(r->bytes[3 + 2 * i] << 8 | r->bytes[4 + 2 * i]));
    return out;
}

std::uint32_t pair(const std::vector<std::uint16_t>& w, std::size_t at) {
    return static_cast<std::uint32_t>(w[at]) << 16 | w[at + 1];
}

// Where the firmware keeps the level (13), the height (block 350 from firmware 30, mirrored in
// word 12) and the cycle counter (34 from firmware 311); older firmware has none of them.
TEST(SimLevel, LevelIsHeightLessDistanceAndNeverBelowZero) {
    struct Case {
        int version;
        std::uint32_t distance;  // 0.1 mm
        std::uint16_t height;    // mm
        std::uint32_t level;     // 0.1 mm
    };
    const Case cases[] = {
        {350, 12345, 5000, 37655},
        {350, 70000, 10000, 30000},  // a level above 65535 tenths spans both words
        {350, 80000, 5000, 0},       // the surface below the height's zero
        {30, 100000, 15000, 50000},  // the first firmware with the level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.distance));
        SensorConfig conf = cfg(3, 1, c.version);
        conf.distance = c.distance;
        Sensor s(conf);
        ASSERT_TRUE(s.answer(write(3, 350, {static_cast<std::uint16_t>(c.height)}), false).has_value());
        const std::vector<std::uint16_t> w = words(s, 0, 19);
        ASSERT_EQ(w.size(), 19u);
        EXPECT_EQ(pair(w, 0), c.distance);
        EXPECT_EQ(w[12], c.height) << "the height shows in word 12";
        EXPECT_EQ(pair(w, 13), c.level);
    }
    // Before firmware 30 word 12 is the height itself and there is no level pair.
    SensorConfig old = cfg(3, 1, 29);
    old.distance = 12345;
    Sensor s(old);
    ASSERT_TRUE(s.answer(write(3, 12, {4000}), false).has_value());
    const std::vector<std::uint16_t> w = words(s, 0, 19);
    EXPECT_EQ(w[12], 4000);
    EXPECT_EQ(pair(w, 13), 0u);
}

TEST(SimLevel, HeightWrittenToTheLowWordReachesTheBlockAndTheLevel) {
    SensorConfig conf = cfg(3, 1, 350);
    conf.distance = 20000;
    Sensor s(conf);
    ASSERT_TRUE(s.answer(write(3, 12, {6000}), false).has_value());
    EXPECT_EQ(s.reg(350), 6000);
    EXPECT_EQ(pair(words(s, 0, 19), 13), 40000u);
    s.setDistance(30000);
    EXPECT_EQ(pair(words(s, 13, 2), 0), 30000u) << "the level follows a new distance";
}

// The reset counter counts restarts; the cycle counter (firmware 311 on) runs with the measuring
// loop and starts again at a restart.
TEST(SimLevel, ResetAndCycleCountersRun) {
    Sensor s(cfg(3, 1, 350));
    const std::uint16_t first = words(s, 34, 1).at(0);
    ASSERT_TRUE(
        testutil::waitUntil([&] { return words(s, 34, 1).at(0) >= first + 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(words(s, 64861, 1).at(0), 0);
    s.powerCycle();
    s.powerCycle();
    EXPECT_EQ(words(s, 64861, 1).at(0), 2);
    EXPECT_LT(words(s, 34, 1).at(0), 2) << "counted afresh after the restart";

    Sensor old(cfg(3, 1, 310));
    EXPECT_EQ(words(old, 34, 1).at(0), 0) << "no cycle counter before firmware 311";
}

}  // namespace
}  // namespace sensorsim
