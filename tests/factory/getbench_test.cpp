// The bench a two-wire sensor lies on, from its inclinometer's words: signed tenths of a degree,
// within 15 degrees on both axes the ceiling.
#include "factory/getbench.h"

#include <gtest/gtest.h>

namespace {

TEST(TwoWireBench, TiltWordsAreSignedTenths) {
    const struct {
        std::uint16_t x, y;
        double degreesX;
        factory::TestBench bench;
    } cases[] = {
        {149, 30, 14.9, factory::kCeilingBench},     {150, 30, 15.0, factory::kCorridorBench},
        {65386, 30, 15.0, factory::kCorridorBench},  // -15.0: once read as 14.9, the ceiling
        {65387, 30, 14.9, factory::kCeilingBench},   // -14.9
        {0, 900, 0.0, factory::kCorridorBench},      // lying on its side
        {65535, 65535, 0.1, factory::kCeilingBench},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(factory::tiltDegrees(c.x), c.degreesX) << c.x;
        EXPECT_EQ(factory::benchOfTilts(factory::tiltDegrees(c.x), factory::tiltDegrees(c.y)), c.bench)
            << c.x << " " << c.y;
    }
}

}  // namespace
