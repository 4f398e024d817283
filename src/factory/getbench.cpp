/*
 * Tells the test bench from inclinometer tilts against a 15-degree (150 tenths) ceiling limit.
 * Degrees are rounded to the signed tenths benchByTilts compares.
 */
#include "factory/getbench.h"

#include <cmath>

namespace factory {

namespace {
constexpr int kCeilingTiltTenths = 150;
}  // namespace

const BenchRow kBench2w{.levelTenths = kCeilingTiltTenths, .logSizes = true};

double tiltDegrees(std::uint16_t word) {
    // The word is read as signed, so 0xFFF6 is -10 tenths, a tilt of 1.0 degree.
    return std::abs(static_cast<std::int16_t>(word)) / 10.0;
}

TestBench benchOfTilts(double x, double y) {
    const auto tenths = [](double d) { return static_cast<std::int16_t>(std::lround(d * 10)); };
    return static_cast<TestBench>(benchByTilts(tenths(x), tenths(y), kCeilingTiltTenths));
}

TestBench getbench(Station& st) {
    return static_cast<TestBench>(getinclpos(st, kBench2w));
}

}  // namespace factory
