#include "mainwindow/config_range.h"

#include "platform/delphi.h"

namespace configrange {

namespace {

// Below these distances (mm) the range starts at coefficient 1 or 2 whatever one coefficient is.
constexpr int kLminCoefficient1 = 450;
constexpr int kLminCoefficient2 = 590;
// The near zone the sensor never measures, mm.
constexpr int kNearZoneMm = 50;
// A remainder this close (0.1 mm) to a whole coefficient counts as the next one.
constexpr int kNextCoefficientMargin = 10;
// Angles above this raw value are negative.
constexpr int kLargestPositiveAngle = 32768;
constexpr int kNegativeAngleBase = 65535;

}  // namespace

std::uint16_t lminForN0(std::uint16_t n0, std::uint16_t onekoef) {
    if (onekoef == 0) return 0;
    if (n0 < 2) return kLminCoefficient1;
    if (n0 == 2) return kLminCoefficient2;
    return platform::Word(platform::Trunc(static_cast<double>(n0) * onekoef / 10) + kNearZoneMm);
}

std::uint16_t n0ForLmin(std::uint16_t lm, std::uint16_t onekoef) {
    if (onekoef == 0) return 0;
    if (lm < kLminCoefficient1) return 1;
    if (lm < kLminCoefficient2) return 2;
    return platform::Word(platform::Trunc(static_cast<double>(lm - kNearZoneMm) * 10 / onekoef));
}

std::int64_t nmaxForLmax(std::int64_t lmax, std::uint16_t onekoef, std::uint16_t zl0, std::uint16_t cap) {
    if (onekoef == 0) return 0;
    const std::int64_t x = lmax * 10 + zl0;
    const std::int64_t q = platform::Div(x, onekoef);
    const std::int64_t r = platform::Mod(x, onekoef);
    std::int64_t n = r < onekoef - kNextCoefficientMargin ? q : q + 1;
    if (cap != 0 && cap < n) n = cap;
    return n;
}

std::int64_t shownLmax(std::uint16_t nmax, std::uint16_t onekoef, std::uint16_t zl0) {
    return platform::Div(static_cast<std::int64_t>(nmax) * onekoef - zl0, 10);
}

std::int64_t shownLmin(std::uint16_t n0, std::uint16_t onekoef, std::uint16_t zl0) {
    const std::int64_t d = platform::Trunc((static_cast<double>(n0) * onekoef - zl0) / 10);
    return d < 0 ? 0 : d;
}

std::string angleText(std::uint16_t raw) {
    const int a = raw <= kLargestPositiveAngle ? raw : raw - kNegativeAngleBase;
    return platform::Format("%3.1f", a / 10.0);
}

}  // namespace configrange
