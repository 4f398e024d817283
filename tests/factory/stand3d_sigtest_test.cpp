// The 3D stand's signal checks: the channels' distances against their references and channel
// 3's amplitude ratios at the two gain steps.
#include "factory/stand3d_sigtest.h"

#include <gtest/gtest.h>

namespace {

// A board that measures every reference exactly, with bandwidths well inside.
factory::Stand3dSignal goodBoard() {
    factory::Stand3dSignal m;
    m.L = factory::kStand3dReferenceMm;
    m.A0 = 1300;
    m.A1 = 1050;
    m.A15 = 940;
    return m;
}

TEST(Stand3dSignal, ChecksOfDistancesAndBandwidths) {
    const struct {
        const char* name;
        int channel2, a0, a1, a15;
        const char* errors;
    } cases[] = {
        {"inside", 5427, 1300, 1050, 940, ""},
        {"channel 2 at the limit", 5927, 1300, 1050, 940, ""},
        {"channel 2 past the limit", 5928, 1300, 1050, 940, "error channel 2; "},
        {"channel 2 short by the limit", 4927, 1300, 1050, 940, ""},
        {"channel 2 short past the limit", 4926, 1300, 1050, 940, "error channel 2; "},
        {"LF at its narrow bound", 5427, 1107, 1000, 800, ""},
        {"LF below its narrow bound", 5427, 1106, 1000, 800, "Narrow LF bandwidth; "},
        {"LF wide", 5427, 1354, 1000, 1000, "Wide LF bandwidth; "},
        {"HF narrow", 5427, 1250, 1000, 1000, "Narrow HF bandwidth; "},
        {"HF wide", 5427, 1300, 1050, 850, "Wide HF bandwidth; "},
        // An amplitude of 0 counts as 1: a huge ratio, not a division by zero.
        {"A1 of 0", 5427, 1300, 0, 940, "Wide LF bandwidth; "},
        {"A15 of 0", 5427, 1300, 1050, 0, "Wide HF bandwidth; "},
        {"nothing measured at channel 3", 5427, 0, 0, 0, "Narrow LF bandwidth; Narrow HF bandwidth; "},
    };
    for (const auto& c : cases) {
        factory::Stand3dSignal m = goodBoard();
        m.L[1] = c.channel2;
        m.A0 = c.a0;
        m.A1 = c.a1;
        m.A15 = c.a15;
        EXPECT_EQ(factory::stand3dSignalErrors(m), c.errors) << c.name;
    }
}

TEST(Stand3dSignal, FailedChannelsAreNamedOnceInOrder) {
    factory::Stand3dSignal m = goodBoard();
    m.L[3] = 0;
    m.L[1] = 6000;
    m.L[4] = 1574;
    EXPECT_EQ(factory::stand3dSignalErrors(m), "error channel 2; 4; ");
}

TEST(Stand3dSignal, DistanceFromTenthsHalvesUp) {
    EXPECT_EQ(factory::stand3dDistanceMm(0, 59274), 5927);
    EXPECT_EQ(factory::stand3dDistanceMm(0, 59275), 5928);
    // The high word counts 65536 tenths: 18355.0 mm is 183550 = 2 * 65536 + 52478.
    EXPECT_EQ(factory::stand3dDistanceMm(2, 52478), 18355);
    EXPECT_EQ(factory::stand3dDistanceMm(0xFFFF, 0xFFFF), 429496730);
}

}  // namespace
