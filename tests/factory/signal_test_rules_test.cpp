// The 3D window's rules that need no sensor: the bench by the tilts, the corridor's distance, the
// absorber judged on fed samples, the climatic run's lines, the current conversion of the board's
// codes and the list of normalised sensors.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "factory/calibration.h"
#include "factory/climatic_run.h"
#include "factory/report.h"
#include "factory/signal_test.h"

namespace {

using factory::AbsorberJudge;

TEST(SignalTestBench, CeilingOnlyBelowTenDegreesOnBothAxes) {
    const struct {
        std::int16_t x, y;
        int bench;
    } cases[] = {{99, 99, factory::benchCeiling},  {-99, -99, factory::benchCeiling},
                 {100, 0, factory::benchCorridor}, {0, -100, factory::benchCorridor},
                 {0, 0, factory::benchCeiling},    {-900, 5, factory::benchCorridor}};
    for (const auto& c : cases) EXPECT_EQ(factory::benchByTilts(c.x, c.y), c.bench) << c.x << " " << c.y;
}

TEST(SignalTestBench, CorridorDistanceCheckedBeforeItIsCutTo16Bits) {
    const struct {
        std::uint32_t mm;
        bool accepted;
    } cases[] = {{36999, false}, {37000, true}, {42000, true}, {42001, false}, {105500, false}};
    for (const auto& c : cases) {
        // Each distance goes in as tenths of a millimetre split into two 16-bit words. For 42000
        // mm that is 420007 tenths: high word 6 (393216) and low word 26791. 105500 mm cut to 16
        // bits would be 39964, which lies inside 37000 to 42000, so that case fails only if the
        // range is checked on the full value.
        const std::uint32_t tenths = c.mm * 10 + 7;  // the tenths below a millimetre are cut
        std::uint16_t mm = 0;
        EXPECT_EQ(factory::corridorDistanceAccepted(static_cast<std::uint16_t>(tenths >> 16),
                                                    static_cast<std::uint16_t>(tenths & 0xFFFF), mm),
                  c.accepted)
            << c.mm;
        // The returned millimetres are compared only when the distance is accepted; after a
        // rejection their value is not checked.
        if (c.accepted) {
            EXPECT_EQ(mm, c.mm);
        }
    }
}

// Samples fed at 100 ms ticks; the verdict after the last.
AbsorberJudge::Verdict feed(AbsorberJudge& j, const std::vector<std::uint16_t>& amps, int firstTick = 0) {
    // An empty sample list returns Waiting without calling take.
    AbsorberJudge::Verdict v = AbsorberJudge::Waiting;
    int tick = firstTick;
    // Ticks count up from firstTick, so a second feed can go on with the same judge, for example
    // from tick 31 after 31 samples at ticks 0 to 30.
    for (std::uint16_t a : amps) v = j.take(a, tick++);
    return v;
}

TEST(Absorber, SteadyOnlyAfterThreeSecondsAboveSevenTenths) {
    const std::uint16_t akr = 233;
    {
        AbsorberJudge put(factory::kAbsorberMan3d, false, akr);
        // Thirty samples at ticks 0 to 29 span only 2.9 s. The sample at tick 30 completes the
        // three seconds.
        EXPECT_EQ(feed(put, std::vector<std::uint16_t>(30, 100)), AbsorberJudge::Waiting) << "2.9 s only";
        EXPECT_EQ(put.take(100, 30), AbsorberJudge::Steady);
    }
    {
        // 71 of 100 is steady, 70 of 100 is not: the oldest sample then goes and the wait goes on.
        AbsorberJudge steady(factory::kAbsorberMan3d, false, akr);
        std::vector<std::uint16_t> s(31, 100);
        // The low sample sits at tick 10, inside every window up to tick 30. The ratio must be
        // strictly above 0.7, so 71 passes and 70 does not.
        s[10] = 71;
        EXPECT_EQ(feed(steady, s), AbsorberJudge::Steady);
        AbsorberJudge varying(factory::kAbsorberMan3d, false, akr);
        s[10] = 70;
        EXPECT_EQ(feed(varying, s), AbsorberJudge::Waiting);
        // Once the low sample has left the three seconds the signal is steady.
        std::vector<std::uint16_t> more(11, 100);
        // The eleventh added sample, at tick 41, is the first whose three seconds back (ticks 11
        // to 41) leave out tick 10.
        EXPECT_EQ(feed(varying, more, 31), AbsorberJudge::Steady);
    }
    {
        // With the absorber put the echo must stay below Akr: one sample above starts afresh.
        AbsorberJudge put(factory::kAbsorberMan3d, false, akr);
        std::vector<std::uint16_t> s(31, 100);
        // 234 is one above Akr at tick 29, so the count starts afresh there. After 31 samples it
        // is still Waiting, and it is Steady only after 30 more, at tick 60.
        s[29] = 234;
        EXPECT_EQ(feed(put, s), AbsorberJudge::Waiting);
        EXPECT_EQ(feed(put, std::vector<std::uint16_t>(30, 100), 31), AbsorberJudge::Steady);
    }
    {
        // Removed: it must stay above Akr.
        AbsorberJudge removed(factory::kAbsorberMan3d, true, akr);
        // With removed set, 200 stays below Akr 233 and is never steady. 700 becomes steady at the
        // end of ticks 31 to 61.
        EXPECT_EQ(feed(removed, std::vector<std::uint16_t>(31, 200)), AbsorberJudge::Waiting);
        EXPECT_EQ(feed(removed, std::vector<std::uint16_t>(31, 700), 31), AbsorberJudge::Steady);
    }
}

TEST(Absorber, FullBufferWhenTheTicksStandStill) {
    AbsorberJudge j(factory::kAbsorberMan3d, false, 233);
    // With the tick held at 0 the three seconds never pass. kCapacity samples only fill the
    // buffer, and the next one reports Full.
    for (int i = 0; i < AbsorberJudge::kCapacity; ++i) ASSERT_EQ(j.take(100, 0), AbsorberJudge::Waiting) << i;
    EXPECT_EQ(j.take(100, 0), AbsorberJudge::Full);
}

TEST(ClimaticRun, LinesByStatusAndTemperature) {
    const std::string now = "13.12.2026 8:00:00";
    const struct {
        int code;
        // Readings are signed tenths of a degree: 215 is +21.5, 999 is +99.9, and 65486 as a
        // 16-bit signed value is -50, shown as -5.0 with cold set.
        std::uint16_t reading;
        // A nonzero entry adds its group to the FAILS list: index 0 adds 1.5ms(R1), 1 adds
        // 5ms(R2,R3,R4) and 2 adds 20ms(R5).
        std::array<std::uint16_t, 3> g;
        const char* line;
        bool cold;
    } cases[] = {
        {1009, 215, {}, "13.12.2026 8:00:00> modb#3; S/N=1234; Climatic (+21.5)  OK : 1009", false},
        {1010,
         215,
         {0, 1, 0},
         "13.12.2026 8:00:00> ERROR:1010; modb#3; S/N=1234; Climatic (+21.5)  FAILS in: 5ms(R2,R3,R4); ",
         false},
        {3999,
         65486,
         {1, 2, 3},
         "13.12.2026 8:00:00> ERROR:3999; modb#3; S/N=1234; Climatic (-5.0)  FAILS in: 1.5ms(R1); "
         "5ms(R2,R3,R4); 20ms(R5);",
         true},
        {4000, 999, {}, "13.12.2026 8:00:00> ERROR:4000 (flash) modb#3; S/N=1234; Climatic (+99.9) ", false},
        {1005, 65486, {}, "13.12.2026 8:00:00> modb#3; S/N=1234; Climatic (-5.0)  OK : 1005", true},
    };
    for (const auto& c : cases) {
        bool cold = false;
        // The arguments 3 and 1234 appear in each line as modb#3 and S/N=1234.
        EXPECT_EQ(factory::climaticResultLine(now, c.code, 3, 1234, c.reading, c.g, cold), c.line) << c.code;
        EXPECT_EQ(cold, c.cold) << c.code;
    }
    EXPECT_EQ(factory::climaticJumperLine(now, 1019, 3, 1234),
              "13.12.2026 8:00:00> ERROR:1019: modb#3; S/N=1234; Reserve program switch is ON;");
    EXPECT_EQ(factory::climaticThermalLine(now, 3, 1234),
              "13.12.2026 8:00:00> ERROR: Modb#3; S/N=1234; Thermal sensor does not work;");
    // A start word of 1000 leaves under warm; 1001 under cold.
    const struct {
        std::uint16_t t0;
        bool cold;
    } left[] = {{999, false}, {1000, false}, {1001, true}};
    // The left line's only variable part is the sign, which reflects cold.
    for (const auto& c : left) {
        bool cold = false;
        const std::string line = factory::climaticLeftLine(now, 3, 1234, c.t0, cold);
        EXPECT_EQ(cold, c.cold) << c.t0;
        EXPECT_EQ(line, std::string("13.12.2026 8:00:00> Climatic(") + (c.cold ? "-" : "+") +
                            ") fails; Modb#3, S/N=1234; Connection left;");
    }
}

TEST(CurrentCalibration, BoardCodesToMicroamperes) {
    // The two calibration codes 5500 and 55500 come out as 3996 and 18002 microamperes.
    EXPECT_EQ(factory::boardCodeToUa(5500, 5500, 55500), 3996);
    EXPECT_EQ(factory::boardCodeToUa(55500, 5500, 55500), 18002);
    // The low current passes up to 4100 and fails at 4101. At the high end both 17900 and 18100
    // pass.
    EXPECT_TRUE(factory::currentWithinLimits(4100, 18000));
    EXPECT_FALSE(factory::currentWithinLimits(4101, 18000));
    EXPECT_TRUE(factory::currentWithinLimits(4000, 17900));
    EXPECT_TRUE(factory::currentWithinLimits(4000, 18100));
}

TEST(NormalisedList, ReportedTwiceKeepsOneLineAndSortsAsText) {
    bool damaged = false;
    auto lines = updateZnm({}, "11.12.2026 8:00:00", "57K2_3D", 999, 77, damaged);
    // Reporting ZN 1000 again only refreshes the date line: the count stays at 2. The entries sort
    // as text, so "ZN 1000" comes before "ZN 999".
    lines = updateZnm(lines, "12.12.2026 8:00:00", "57K2_3D", 1000, 78, damaged);
    lines = updateZnm(lines, "13.12.2026 8:00:00", "57K2_3D", 1000, 78, damaged);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(lines, (std::vector<std::string>{" 13.12.2026 8:00:00", " 57K2_3D", " Количество = 2 шт.",
                                               "ZN 1000 : VN 78;", "ZN 999 : VN 77;"}));
    // A header with no entry line is treated as a damaged list, and the result has four lines.
    lines = updateZnm({" 1", " 57K2_3D", " Количество = 1 шт."}, "2", "57K2_3D", 5, 6, damaged);
    EXPECT_TRUE(damaged) << "three lines are no list";
    EXPECT_EQ(lines.size(), 4u);
}

}  // namespace
