// Synthetic echo data for the sensor's own echo functions: a few peaks standing over noise, so
// that a drawing or a peak search has something to find.
#pragma once

#include <cstdint>
#include <vector>

namespace sensorsim {

struct EchoPeak {
    int position = 0;   // sample index of the top
    int height = 0;     // 0..255 above the noise
    int halfWidth = 4;  // samples to either side where the peak has fallen to about a third
};

struct EchoShape {
    int noiseFloor = 12;
    int noiseSpread = 10;
    std::vector<EchoPeak> peaks;  // empty: three peaks placed by the sample count
};

// n one-byte samples; `scale` (the request's 1..10, 0 taken as 5) multiplies the peaks' height;
// `seed` keeps the noise of one sensor the same from frame to frame.
std::vector<std::uint8_t> makeEcho(int n, int scale, const EchoShape& shape, std::uint32_t seed);

}  // namespace sensorsim
