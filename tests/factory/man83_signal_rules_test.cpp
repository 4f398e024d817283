// The model-34 signal test's rules that need no sensor: the corridor distance of its bench, and
// the modes and snapshots of its ceiling procedure.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "factory/man83_signal.h"
#include "factory/signal_test.h"

namespace {

// Each case's millimetres go in as tenths split into a high and a low 16-bit word. The last case,
// 101536 mm, has the same low word as 36000 mm (32323) and differs only in the high word (15
// against 5), so it is rejected only if the high word counts.
TEST(Man83SignalRules, CorridorFrom36To42MetresBeforeTheCut) {
    const struct {
        std::uint32_t mm;
        bool accepted;
    } cases[] = {{35999, false}, {36000, true}, {42000, true}, {42001, false}, {36000 + 65536, false}};
    for (const auto& c : cases) {
        // The extra 3 tenths must not reach the whole millimetres. For example, 36000 mm gives
        // 360003 tenths, which is high word 5 and low word 32323, and mm must come back as 36000.
        const std::uint32_t tenths = c.mm * 10 + 3;
        std::uint16_t mm = 0;
        EXPECT_EQ(factory::corridorDistanceAccepted(static_cast<std::uint16_t>(tenths >> 16),
                                                    static_cast<std::uint16_t>(tenths & 0xFFFF), mm,
                                                    factory::kCorridor83fch.nearMm),
                  c.accepted)
            << c.mm;
        if (c.accepted) {
            EXPECT_EQ(mm, c.mm);
        }
    }
    EXPECT_EQ(factory::kCorridor83fch.firstMode, 4) << "modes 4 and 5, snapshots 33 and 34";
}

TEST(Man83SignalRules, CeilingModesAndSnapshots) {
    EXPECT_EQ(factory::ceilingModes34(0), (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(factory::ceilingModes34(1), (std::vector<int>{1, 4, 5}));
    std::vector<int> shots;
    // The expected list makes each snapshot the mode plus 5 for range 1. Range 0's modes 1, 2, 5
    // give shots 1, 2, 5, and range 1's modes 1, 4, 5 give 6, 9, 10.
    for (int range = 0; range <= 1; ++range)
        for (int mode : factory::ceilingModes34(range)) shots.push_back(factory::ceilingShot34(range, mode));
    EXPECT_EQ(shots, (std::vector<int>{1, 2, 5, 6, 9, 10}));
    EXPECT_EQ(factory::kDistanceMode34, 2) << "snapdist from the near range's REG 2 snapshot";
    EXPECT_EQ(factory::kMinCeilingPause34, 200);
}

}  // namespace
