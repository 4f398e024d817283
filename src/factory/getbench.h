// Which test bench a two-wire sensor lies on, told by its own inclinometer: pointing up within
// 15 degrees on both axes it is on the ceiling bench, otherwise on the corridor bench.
#pragma once

#include <cstdint>

#include "factory/station.h"

namespace factory {

enum TestBench : int { kCeilingBench = 0, kCorridorBench = 1, kInclinometerFault = 2, kBenchReadError = 3 };

// A tilt word as the sensor gives it: signed tenths of a degree; the size of the tilt, degrees.
double tiltDegrees(std::uint16_t word);
// The bench from the tilts (degrees).
TestBench benchOfTilts(double x, double y);
// Reads the status and the tilts and logs them: the bench, the inclinometer's fault, or a read
// error.
TestBench getbench(Station& st);

}  // namespace factory
