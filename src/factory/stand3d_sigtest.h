// The 3D stand's signal test: the board's five measuring channels (REG 1..5) each measure the
// stand's target at its reference distance; channel 3's amplitude at the gain steps 1 and 15
// against the one it measured tells the LF and HF bandwidths.
#pragma once

#include <array>
#include <string>

#include "factory/stand_tests.h"

namespace factory {

// The stand's target distance of channel 1..5 (mm) and the deviation allowed.
inline constexpr std::array<int, 5> kStand3dReferenceMm = {18355, 5427, 9716, 14033, 1074};
inline constexpr int kStand3dAllowedMm = 500;

// What the test measured: the distances L[0..4] of the channels (mm) and channel 3's amplitude
// A0 as measured, A1 at gain step 1 and A15 at gain step 15.
struct Stand3dSignal {
    std::array<int, 5> L{};
    int A0 = 0, A1 = 0, A15 = 0;
};

// A distance in mm from the two words of 0.1 mm, halves up.
int stand3dDistanceMm(std::uint16_t high, std::uint16_t low);
// The errors of what was measured ("error channel 2; 4; Narrow LF bandwidth; "): empty when the
// board passed.
std::string stand3dSignalErrors(const Stand3dSignal& m);

// The test: 1 passed, -2 communication error, -4 no result folder, -1 the checks failed. The line
// goes to the memo and the report; the board is left at REG 5, gain step 15 and capture on.
int stand3dSigtest(StandBench& b);

}  // namespace factory
