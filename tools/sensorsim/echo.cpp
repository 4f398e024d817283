/*
 * Builds one frame of synthetic echo bytes: each sample starts as seeded pseudo-random noise, each
 * peak then adds a Gaussian bump scaled by the request's scale, and the sum is clamped to a byte.
 */
#include "sensorsim/echo.h"

#include <algorithm>
#include <cmath>

namespace sensorsim {

namespace {

constexpr int kDefaultScale = 5;

std::vector<EchoPeak> defaultPeaks(int n) {
    return {{n / 5, 200, 4}, {n / 2, 120, 6}, {3 * n / 4, 70, 8}};
}

}  // namespace

std::vector<std::uint8_t> makeEcho(int n, int scale, const EchoShape& shape, std::uint32_t seed) {
    // Gain is relative to the default scale of 5, so scale 10 doubles every peak, scale 1 gives
    // 0.2 of it, and a scale of 0 or below gives 1.0.
    const double gain = static_cast<double>(scale > 0 ? scale : kDefaultScale) / kDefaultScale;
    const std::vector<EchoPeak> peaks = shape.peaks.empty() ? defaultPeaks(n) : shape.peaks;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(n, 0)));
    std::uint32_t state = seed * 2654435761u + 1;
    for (int i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;  // a plain LCG: repeatable, no library state
        double v = shape.noiseFloor + static_cast<double>(state >> 24) * shape.noiseSpread / 256.0;
        for (const EchoPeak& p : peaks) {
            // max(…, 1) keeps a zero or negative halfWidth from dividing by zero; one halfWidth
            // from the top, d = 1, so the bump is exp(-1), about 0.37 of its height.
            const double d = static_cast<double>(i - p.position) / std::max(p.halfWidth, 1);
            v += gain * p.height * std::exp(-d * d);
        }
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    return out;
}

}  // namespace sensorsim
