#include "factory/getbench.h"

#include <cmath>

#include "factory/man_io.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "platform/delphi.h"

namespace factory {

namespace {
constexpr std::uint16_t kInclinometerFaultBit = 0x100;
constexpr double kCeilingTilt = 15.0;
}  // namespace

double tiltDegrees(std::uint16_t word) {
    return std::abs(static_cast<std::int16_t>(word)) / 10.0;
}

TestBench benchOfTilts(double x, double y) {
    return x < kCeilingTilt && y < kCeilingTilt ? kCeilingBench : kCorridorBench;
}

TestBench getbench(Station& st) {
    std::uint16_t status = 0;
    if (!manio::read(regmap::fl_status, status)) return kBenchReadError;
    if (status & kInclinometerFaultBit) return kInclinometerFault;
    std::uint16_t ang[2] = {};
    if (!manio::readN(regmap::ang_x, ang, 2)) return kBenchReadError;
    const double x = tiltDegrees(ang[0]), y = tiltDegrees(ang[1]);
    st.log(platform::FormatV("X=%3.1f; Y=%3.1f;", {x, y}, dec_sep));
    const TestBench bench = benchOfTilts(x, y);
    st.log(bench == kCeilingBench ? "Ceiling" : "Corridor");
    return bench;
}

}  // namespace factory
