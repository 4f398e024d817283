// The model-34 window's ceiling procedure on its station: the modes 1, 2, 5 in the near range and
// 1, 4, 5 in the far one with an averaged snapshot each, the absorber put in before the far range,
// the zero level from the REG 2 snapshot, and a second series with the absorber taken away.
#pragma once

#include <vector>

#include "factory/signal_test.h"

namespace factory {

// The modes measured in a range (0 near, 1 far).
std::vector<int> ceilingModes34(int range);
// The snapshot of a mode in a range, and the mode the zero level is taken from.
inline int ceilingShot34(int range, int mode) {
    return 5 * range + mode;
}
inline constexpr int kDistanceMode34 = 2;
// The ceiling procedure's shortest pause between a mode and its measurement, ms.
inline constexpr std::uint16_t kMinCeilingPause34 = 200;

int testceil34(Station& st, SignalRun& run, const SignalKit& kit, const SignalTestInput& in);

}  // namespace factory
