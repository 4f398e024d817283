// Conversions of the configuration pages between millimetres and spectral coefficients, and the
// decodes of the values the pages show. onekoef is the distance of one spectral coefficient and
// zl0 the zero offset, both in 0.1 mm; every conversion gives 0 when onekoef is 0.
#pragma once

#include <cstdint>
#include <string>

namespace configrange {

// Minimum shown distance (mm) for the lower working-range bound n0.
std::uint16_t lminForN0(std::uint16_t n0, std::uint16_t onekoef);
// The lower working-range bound for a minimum shown distance (mm).
std::uint16_t n0ForLmin(std::uint16_t lm, std::uint16_t onekoef);
// The upper working-range bound for a maximum distance (mm), capped at `cap` when that is
// non-zero and below it; wider than 16 bits so that a caller can refuse a result beyond them.
std::int64_t nmaxForLmax(std::int64_t lmax, std::uint16_t onekoef, std::uint16_t zl0, std::uint16_t cap);
// The maximum distance (mm) the pages show for nmax; negative when zl0 exceeds it.
std::int64_t shownLmax(std::uint16_t nmax, std::uint16_t onekoef, std::uint16_t zl0);
// The minimum measured distance (mm) shown beside N0; 0 instead of a negative one.
std::int64_t shownLmin(std::uint16_t n0, std::uint16_t onekoef, std::uint16_t zl0);
// A mounting angle in degrees as the 3D page shows it ("%3.1f"): raw values up to 32768 are
// positive tenths, larger ones 65535 minus ten times the magnitude.
std::string angleText(std::uint16_t raw);

}  // namespace configrange
