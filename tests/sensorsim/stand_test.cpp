// The calibration stand a sensor faces at the factory: the distance it reads through its zero
// offset, the amplitude of the chosen gain step and REG, the tracking word, the f0 block in both
// encodings, the averaged capture's result register and the configuration word it starts with.
#include <gtest/gtest.h>

#include "common/wait.h"
#include "sensorsim/sensor.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

constexpr std::uint16_t kZl0 = 324, kUsil = 328, kRegW = 102, kF0 = 333, kFlRez = 65021, kFlMy = 65022,
                        kDefConf = 1867, kBuffer = 542;

// Sensor at address 7, model 12, version 350 on the stand, with a target at 2500 mm and its own
// zero offset of 1234.
SensorConfig standCfg() {
    SensorConfig c = cfg(7, 12, 350);
    c.stand.enabled = true;
    c.stand.distanceMm = 2500;
    c.stand.ownZl0 = 1234;
    return c;
}

// Function-3 read at address 7, decoded into big-endian words from reply byte 3 on. An empty
// vector means no reply; otherwise the reply is assumed to hold count words.
std::vector<std::uint16_t> read(Sensor& s, int start, int count) {
    Request q;
    q.address = 7;
    q.function = 3;
    q.start = static_cast<std::uint16_t>(start);
    q.count = static_cast<std::uint16_t>(count);
    const std::optional<Reply> r = s.answer(q, false);
    std::vector<std::uint16_t> v;
    if (!r) return v;
    for (int i = 0; i < count; ++i)
        v.push_back(static_cast<std::uint16_t>(r->bytes[static_cast<std::size_t>(3 + 2 * i)] << 8 |
                                               r->bytes[static_cast<std::size_t>(4 + 2 * i)]));
    return v;
}

// Single-register write at address 7. A failed ASSERT_TRUE returns only from this helper, and the
// calling test goes on after the failure is recorded.
void write(Sensor& s, int reg, std::uint16_t value) {
    Request q;
    q.address = 7;
    q.function = 16;
    q.start = static_cast<std::uint16_t>(reg);
    q.count = 1;
    q.values = {value};
    ASSERT_TRUE(s.answer(q, false).has_value()) << reg;
}

TEST(Stand, DistanceThroughTheZeroOffsetAmplitudeOfThePointAndTracking) {
    SensorConfig c = standCfg();
    c.stand.tracking = 7;
    Sensor s(c);
    write(s, kUsil, 0);
    // Words 0 to 3 are the distance as high and low word, then the amplitude and the tracking
    // word. The distance is ten times distanceMm, plus ownZl0, minus the written zl0.
    EXPECT_EQ(read(s, 0, 4), (std::vector<std::uint16_t>{0, 26234, 1000, 7})) << "zl0 0: 10 x 2500 + 1234";
    write(s, kZl0, 1234);
    write(s, kUsil, 1);
    write(s, kRegW, 3);
    EXPECT_EQ(read(s, 0, 4), (std::vector<std::uint16_t>{0, 25000, 2020, 7}))
        << "its own offset: the distance";
    StandSettings st = c.stand;
    st.distanceMm = 6010.5;
    s.setStand(st);
    // 6010.5 mm still fits the low word as 60105. 7000 mm gives 70000, which carries 1 into the
    // high word and leaves 4464.
    EXPECT_EQ(read(s, 0, 2), (std::vector<std::uint16_t>{0, 60105}));
    st.distanceMm = 7000;
    s.setStand(st);
    EXPECT_EQ(read(s, 0, 2), (std::vector<std::uint16_t>{1, 70000 - 65536})) << "the high word";
}

TEST(Stand, DriftsBeyondEveryToleranceOrSettlesAfterAGivenRead) {
    SensorConfig c = standCfg();
    c.stand.noise = StandSettings::Noise::Drifting;
    c.stand.driftReadings = 2;
    Sensor s(c);
    std::vector<std::uint16_t> lows;
    for (int i = 0; i < 4; ++i) lows.push_back(read(s, 0, 2)[1]);
    // The first read shows the plain value, and each of the next two, driftReadings in all, adds
    // 25. After that the value holds.
    EXPECT_EQ(lows, (std::vector<std::uint16_t>{26234, 26259, 26284, 26284}));
}

TEST(Stand, F0BlockInBothEncodings) {
    Sensor s(standCfg());
    // 32768 of 65536 is one half, so this encoding reads as 24.5.
    EXPECT_EQ(read(s, kF0, 3), (std::vector<std::uint16_t>{24, 32768, 960})) << "whole and 1/65536 parts";
    StandSettings st = standCfg().stand;
    st.rawF0 = true;
    st.f0[0] = 24.0;
    s.setStand(st);
    // 24 x 5242.88 = 125829.12 sensor units, a DEV word below 100.
    EXPECT_EQ(read(s, kF0, 3), (std::vector<std::uint16_t>{1, 125829 - 65536, 64}));
}

TEST(Stand, AveragedCaptureReportsEachAttemptAfterItsTime) {
    SensorConfig c = standCfg();
    c.stand.averagingMs = 30;
    c.stand.averagingResults = {2};
    Sensor s(c);
    for (std::uint16_t expected : {2, 1}) {
        // Writing 0 to kFlRez and then 64 to kFlMy starts one averaged capture. kFlRez reads 0
        // until averagingMs has passed, then shows that attempt's result. The listed 2 serves the
        // first attempt; the second, past the list, reports 1.
        write(s, kFlRez, 0);
        write(s, kFlMy, 64);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(read(s, kFlRez, 1), std::vector<std::uint16_t>{0}) << "averaging";
        std::vector<std::uint16_t> got{0};
        // Polls until kFlRez leaves 0, giving up after two seconds.
        testutil::waitUntil(
            [&] {
                got = read(s, kFlRez, 1);
                return got != std::vector<std::uint16_t>{0};
            },
            std::chrono::seconds(2));
        EXPECT_EQ(got, std::vector<std::uint16_t>{expected});
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30))
            << "not before its time";
    }
    EXPECT_EQ(s.averagings(), 2);
}

TEST(Stand, SpectrumHeaderAndConfigurationFollowTheStand) {
    SensorConfig c = standCfg();
    c.stand.tracking = 50;
    Sensor s(c);
    write(s, kUsil, 2);
    const std::vector<std::uint16_t> sp = read(s, kBuffer, 125);
    ASSERT_EQ(sp.size(), 125u);
    EXPECT_EQ(sp[3], 26234) << "distance";
    EXPECT_EQ(sp[4], 3000) << "amplitude of gain step 2 at REG 1";
    EXPECT_EQ(sp[5], 50) << "tracking";
    // A stand sensor starts with configuration word 3. Without the stand, the configured 123456
    // splits into the high word 1 and the low word 57920.
    EXPECT_EQ(s.reg(kDefConf), 3) << "the laboratory configuration";
    Sensor plain(cfg(7, 12, 350));
    EXPECT_EQ(read(plain, 0, 2), (std::vector<std::uint16_t>{1, 123456 - 65536}))
        << "no stand: as configured";
}

// The 3D board's channels on the test stand: each REG its own target and amplitude, the gain
// steps 1 and 15 lowering the amplitude by their ratios, the amplitude word read alone too.
TEST(Stand, ChannelsOfTheTestStandBoardAndTheirGainSteps) {
    // With ownZl0 0, each distance is exactly ten times its millimetres. REG n takes entry n - 1
    // of regDistanceMm and of the amplitudes: REG 2 gives 5427 mm and 200. REG 3's entry is 0, so
    // it falls back to the 2500 mm target.
    SensorConfig c = standCfg();
    c.stand.ownZl0 = 0;
    c.stand.regDistanceMm = {18355, 5427, 0, 14033, 1074};
    c.standSignal = {.enabled = true, .amplitude = {100, 200, 1230, 400, 500}};
    Sensor s(c);
    write(s, kUsil, 0);
    write(s, kRegW, 2);
    EXPECT_EQ(read(s, 0, 3), (std::vector<std::uint16_t>{0, 54270, 200}));
    write(s, kRegW, 3);
    EXPECT_EQ(read(s, 0, 3), (std::vector<std::uint16_t>{0, 25000, 1230})) << "no target of its own";
    write(s, kRegW, 5);
    EXPECT_EQ(read(s, 0, 3), (std::vector<std::uint16_t>{0, 10740, 500}));
    write(s, kRegW, 3);
    write(s, kUsil, 1);
    // Reading word 2 alone returns just the amplitude. Gain step 15 divides by highGainRatio: 1230
    // / 1.39 = 884.9, rounded to 885. With a ratio of 1.0, the amplitude stays 1230.
    EXPECT_EQ(read(s, 2, 1), (std::vector<std::uint16_t>{1000})) << "1230 / 1.23";
    write(s, kUsil, 15);
    EXPECT_EQ(read(s, 2, 1), (std::vector<std::uint16_t>{885})) << "1230 / 1.39";
    s.setStandSignal({.enabled = true, .amplitude = {100, 200, 1230, 400, 500}, .highGainRatio = 1.0});
    EXPECT_EQ(read(s, 2, 1), (std::vector<std::uint16_t>{1230}));
}

}  // namespace
}  // namespace sensorsim
