// The single-sensor window's signal test on its station: every measuring mode REG 1..5 measured
// for stability in the near and the far range with an averaged snapshot each, the zero level L0
// from the range-0 REG 3 snapshot, and a second series of snapshots.
#pragma once

#include "factory/signal_kit.h"
#include "factory/station.h"

namespace factory {

// What the test came to: a result code of the signal test (0 passed, 1 communication error, 2 PLL
// error, 3 STOP or time-out, 4 unstable signal), and whether its own save of the parameter block
// went out. From that save on the flash holds the test's settings with the application off, so
// whatever comes after, the application the caller puts back must be saved too.
struct SigtestOutcome {
    int result;
    bool saved;
};
// The window's stand: the target distance and KNorm are in run (dist_l, kn); the snapshots go to
// run.cmpdir. A test the operator stopped before its save puts the settings it changed back in
// the sensor's working registers, unsaved: a later save commits the sensor's own values.
SigtestOutcome sigtest(Station& st, SignalRun& run, const SignalKit& kit);

}  // namespace factory
