// Which test bench a two-wire sensor lies on, told by its own inclinometer: pointing up within
// 15 degrees on both axes it is on the ceiling bench, otherwise on the corridor bench.
#pragma once

#include <cstdint>

#include "factory/signal_test.h"
#include "factory/station.h"

namespace factory {

inline constexpr TestBench kCeilingBench = benchCeiling, kCorridorBench = benchCorridor,
                           kInclinometerFault = benchInclinometerFault, kBenchReadError = benchCommError;
// The two-wire window's bench: level within 15 degrees, the tilts logged by their size.
extern const BenchRow kBench2w;

// A tilt word as the sensor gives it: signed tenths of a degree; the size of the tilt, degrees.
double tiltDegrees(std::uint16_t word);
// The bench from the tilts (degrees).
TestBench benchOfTilts(double x, double y);
// Reads the status and the tilts and logs them: the bench, the inclinometer's fault, or a read
// error.
TestBench getbench(Station& st);

}  // namespace factory
