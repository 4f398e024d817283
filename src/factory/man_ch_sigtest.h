// The single-sensor window's signal test on its station: every measuring mode REG 1..5 measured
// for stability in the near and the far range with an averaged snapshot each, the zero level L0
// from the range-0 REG 3 snapshot, and a second series of snapshots.
#pragma once

#include "factory/signal_kit.h"
#include "factory/station.h"

namespace factory {

// The window's stand: the target distance and KNorm are in run (dist_l, kn); the snapshots go to
// run.cmpdir. A result code of the signal test (0 passed, 1 communication error, 2 PLL error,
// 3 STOP or time-out, 4 unstable signal).
int sigtest(Station& st, SignalRun& run, const SignalKit& kit);

}  // namespace factory
