// The sensor's long self-tests, the climate chamber, the f0 tuning with its tracking counter and
// the GLoop words of the mode records, as a production station finds them.
#include "sensorsim/selftest.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sensorsim/sensor.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

// Register numbers these tests address directly on the model-12 sensor; the self-test's result
// words start at kRez, and the first test reads ten of them, up to kRez + 9.
constexpr std::uint16_t kStatus = 1800, kRez = 1801, kRegW = 102, kReg = 326, kF0Alt = 333, kSled = 3,
                        kTemper = 419, kFlStatus = 37, kRunCount = 64861, kGloop = 316;

// Writes f as one 32-bit value, f x 5242.88 rounded, high word first, into the two registers from
// kF0Alt: f = 240 gives 1258291, words 19 and 13107. It then reads kSled through answer and drops
// the reply; the tests inspect the register itself.
void tune(Sensor& s, int f) {
    const auto v = static_cast<std::uint32_t>(std::nearbyint(f * 5242.88));
    ASSERT_TRUE(s.answer(write(s.address(), kF0Alt,
                               {static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v & 0xFFFF)}),
                         false));
    s.answer(read(s.address(), kSled), false);
}

// Writing 100 to the status register starts one run. Sensor a, with runMs 0, already shows its
// code and result words at the next read. Sensor b, with 600000 ms to go, still shows 100 and
// zeroed results.
TEST(SelfTest, RunReportsItsCodeAndWordsAfterItsLength) {
    SensorConfig quick = cfg(3, 12);
    quick.selfTest.runMs = 0;
    quick.selfTest.code = 1012;
    quick.selfTest.rez = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Sensor a(quick);
    SensorConfig slow = quick;
    slow.address = 4;
    slow.selfTest.runMs = 600000;
    Sensor b(slow);
    for (Sensor* s : {&a, &b}) {
        ASSERT_TRUE(s->answer(write(s->address(), kStatus, {100}), false));
        s->answer(read(s->address(), kStatus), false);
        EXPECT_EQ(s->selfTestRuns(), 1);
    }
    EXPECT_EQ(a.reg(kStatus), 1012);
    EXPECT_EQ(a.reg(kRez + 9), 10);
    EXPECT_EQ(b.reg(kStatus), 100) << "still running";
    EXPECT_EQ(b.reg(kRez), 0);
    ASSERT_TRUE(a.answer(write(3, kStatus, {0}), false));
    EXPECT_EQ(a.selfTestRuns(), 2) << "0 starts the loop-gain calibration";
    ASSERT_TRUE(a.answer(write(3, kStatus, {5}), false));
    EXPECT_EQ(a.selfTestRuns(), 2) << "other values start nothing";
}

TEST(SelfTest, ChamberProfileOffsetAndThermalFault) {
    auto chamber = std::make_shared<ClimateChamber>();
    chamber->setProfile({{0, -200}, {1000, 0}});
    const auto now = ClimateChamber::Clock::now();
    // The profile interpolates between its points, so halfway through the 1000 ms from -200 to 0
    // gives -100, with slack for the time taken since now. Past its last point the profile holds
    // 0.
    EXPECT_NEAR(chamber->temperature(now + std::chrono::milliseconds(500)), -100, 3);
    EXPECT_EQ(chamber->temperature(now + std::chrono::seconds(5)), 0);
    chamber->set(-150);
    SensorConfig c = cfg(3, 12);
    c.selfTest.chamber = chamber;
    c.selfTest.temperOffset = -7;
    c.selfTest.thermalBroken = true;
    Sensor s(c);
    s.answer(read(3, kTemper), false);
    // The register holds 16 bits, so the chamber's -150 plus the offset -7 comes back as -157 only
    // when read as signed. The broken thermal part shows as bit 0x200 of kFlStatus.
    EXPECT_EQ(static_cast<std::int16_t>(s.reg(kTemper)), -157);
    EXPECT_TRUE(s.reg(kFlStatus) & 0x200);
}

TEST(SelfTest, TrackingFollowsTheTunedF0TheModeAndTheTemperature) {
    auto chamber = std::make_shared<ClimateChamber>();
    chamber->set(250);
    SensorConfig c = cfg(3, 12, 270);
    c.selfTest.chamber = chamber;
    c.selfTest.warm[2] = {235, 245};
    c.selfTest.cold[2] = {238, 240};
    c.selfTest.restartAtF0 = 250;
    Sensor s(c);
    ASSERT_TRUE(s.answer(write(3, kRegW, {2}), false));
    EXPECT_EQ(s.reg(kReg), 2);
    struct Case {
        int tenths, f;
        bool tracks;
    };
    // At 250 the warm range {235, 245} applies, and 235 tracks, so its lower end counts. At -100
    // the cold range {238, 240} applies, so 239 tracks and 241 does not.
    for (const Case& k : {Case{250, 240, true}, Case{250, 246, false}, Case{250, 235, true},
                          Case{-100, 241, false}, Case{-100, 239, true}}) {
        chamber->set(k.tenths);
        tune(s, k.f);
        EXPECT_EQ(s.reg(kSled) > 0, k.tracks) << k.tenths << " " << k.f;
    }
    ASSERT_TRUE(s.answer(write(3, kRegW, {1}), false));
    tune(s, 240);
    EXPECT_EQ(s.reg(kSled), 0) << "mode 1 has no range";
    // Tuning to restartAtF0 raises kRunCount once; the repeated tune at 250 adds nothing more.
    const std::uint16_t runs = s.reg(kRunCount);
    tune(s, 250);
    tune(s, 250);
    EXPECT_EQ(s.reg(kRunCount), runs + 1) << "one restart at that f0";
    EXPECT_EQ(s.tunedF0().back(), 250);
}

TEST(SelfTest, WorkingGloopFollowsTheModeRecords) {
    Sensor s(cfg(3, 12));
    // Mode 3's record lies two 31-word records after register 109, and its word 14 is the GLoop
    // word: 109 + 62 + 14 = 185. Selecting the mode copies that word into kGloop, and a write to
    // kGloop goes back into the record.
    const std::uint16_t record3 = 109 + 2 * 31 + 14;
    s.setReg(record3, 77);
    ASSERT_TRUE(s.answer(write(3, kRegW, {3}), false));
    EXPECT_EQ(s.reg(kGloop), 77);
    ASSERT_TRUE(s.answer(write(3, kGloop, {500}), false));
    EXPECT_EQ(s.reg(record3), 500);
}

}  // namespace
}  // namespace sensorsim
