/*
 * Lays a per-mode echo amplitude over register reads: the REG word picks one of five amplitudes,
 * the gain word may divide it, and the rounded result replaces the read's words at the two
 * amplitude slots.
 */
#include "sensorsim/stand_signal.h"

#include <algorithm>
#include <cmath>

namespace sensorsim {

namespace {
// The amplitude is the third word of the distance block.
constexpr int kAmplitudeWord = 2;

// Number 0 and a register never written both read as 0.
std::uint16_t word(const std::map<std::uint16_t, std::uint16_t>& regs, int number) {
    if (number == 0) return 0;
    const auto it = regs.find(static_cast<std::uint16_t>(number));
    return it == regs.end() ? 0 : it->second;
}
}  // namespace

StandSignal::StandSignal(const FirmwareRegisters& f, const StandSignalSettings& settings)
    : settings_(settings),
      lDist_(f.number("l_dist")),
      ampA_(f.number("amp_a")),
      reg_(f.number("reg")),
      usil_(f.number("usil")) {}

void StandSignal::overlay(std::uint16_t start, std::vector<std::uint16_t>& values,
                          const std::map<std::uint16_t, std::uint16_t>& regs) const {
    if (!settings_.enabled) return;
    // REG outside 1..5 is clamped, so an unset REG (0) uses REG 1's amplitude; REG 3 at gain step
    // 1 gives 2300 / 1.23 = 1869.9, rounded to 1870.
    const int r = std::clamp<int>(word(regs, reg_), 1, 5);
    double a = settings_.amplitude[static_cast<std::size_t>(r - 1)];
    const std::uint16_t gain = word(regs, usil_);
    if (gain == kLowGain) a /= settings_.lowGainRatio;
    if (gain == kHighGain) a /= settings_.highGainRatio;
    const auto value = static_cast<std::uint16_t>(std::lround(a));
    for (const int number : {lDist_ + kAmplitudeWord, ampA_}) {
        // Slots outside this read's window are skipped: a read starting at 100 with 10 words
        // changes only numbers 100..109.
        const int i = number - start;
        if (number != 0 && i >= 0 && i < static_cast<int>(values.size()))
            values[static_cast<std::size_t>(i)] = value;
    }
}

}  // namespace sensorsim
