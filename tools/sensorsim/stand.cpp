/*
 * Lays the calibration stand's view over register reads: a distance derived from the target and
 * the difference between the zl0 register and the unit's own zero offset, optionally drifting with
 * each read; an amplitude taken from a gain-by-mode table; and the f0 block. Register numbers are
 * looked up by name once, at construction, and a number of 0 makes each use skip that register.
 * Command 64 starts an averaged capture, and `tick` posts its result, status line, test words and
 * end flag once its delay has run out.
 */
#include "sensorsim/stand.h"

#include <algorithm>
#include <cmath>

namespace sensorsim {

namespace {
// Positions at the start of the register map, compared against the first register of a read.
constexpr int kDistanceHigh = 0, kDistanceLow = 1, kAmplitude = 2, kTracking = 3;
// Sensor units of the f0 words in the raw encoding.
constexpr double kF0Unit = 5242.88;
}  // namespace

Stand::Stand(const FirmwareRegisters& f, const StandSettings& s)
    : settings_(s),
      zl0_(f.number("zl0")),
      usil_(f.number("usil")),
      reg_(f.number("reg")),
      flRez_(f.number("fl_rez")),
      f0_(f.number("f0")),
      f0lo_(f.number("f0_lo")),
      dev_(f.number("dev")),
      defConf_(f.number("DefConf")),
      sse_(f.number("sse")),
      flStop_(f.number("fl_stop")),
      statusLine_(f.number("fl_statusline")),
      rezTest_(f.number("rez_test")) {}

void Stand::init(std::map<std::uint16_t, std::uint16_t>& regs) const {
    if (defConf_ != 0) regs[static_cast<std::uint16_t>(defConf_)] = settings_.defConf;
    if (sse_ != 0 && settings_.enabled) regs[static_cast<std::uint16_t>(sse_)] = settings_.sse;
}

std::uint16_t Stand::word(const std::map<std::uint16_t, std::uint16_t>& regs, int number) {
    if (number == 0) return 0;
    const auto it = regs.find(static_cast<std::uint16_t>(number));
    return it == regs.end() ? 0 : it->second;
}

// The result is in tenths of a millimetre: round(target × 10) - (zl0 - ownZl0). A 2500 mm target
// with zl0 1300 and ownZl0 1200 gives 24900. REG, clamped to 1..5, picks that mode's own target
// when it is above 0. Drift adds driftPerReading for each earlier counted read, up to
// driftReadings when that is not negative. A negative total becomes 0.
std::uint32_t Stand::reading(const std::map<std::uint16_t, std::uint16_t>& regs, bool advance) {
    const double zl0 = word(regs, zl0_);
    const double own =
        settings_.regDistanceMm[static_cast<std::size_t>(std::clamp<int>(word(regs, reg_), 1, 5) - 1)];
    double tenths = std::round((own > 0 ? own : settings_.distanceMm) * 10) - (zl0 - settings_.ownZl0);
    if (settings_.noise == StandSettings::Noise::Drifting) {
        const std::uint32_t n = settings_.driftReadings < 0
                                    ? reads_
                                    : std::min(reads_, static_cast<std::uint32_t>(settings_.driftReadings));
        tenths += static_cast<double>(settings_.driftPerReading) * n;
    }
    // Only counted reads advance; `setSettings` starts the count again at 0.
    if (advance) ++reads_;
    return static_cast<std::uint32_t>(std::max(0.0, tenths));
}

int Stand::amplitude(const std::map<std::uint16_t, std::uint16_t>& regs) const {
    // REG is clamped to 1..4 here, so REG 5 uses the REG 4 column.
    const int u = std::clamp<int>(word(regs, usil_), 0, 3);
    const int r = std::clamp<int>(word(regs, reg_), 1, 4);
    return settings_.amplitude[static_cast<std::size_t>(u)][static_cast<std::size_t>(r - 1)];
}

void Stand::overlay(std::uint16_t start, std::vector<std::uint16_t>& values,
                    const std::map<std::uint16_t, std::uint16_t>& regs) {
    if (!settings_.enabled) return;
    const int first = start, last = start + static_cast<int>(values.size());
    // Writes only the registers that fall inside the read window; the others keep the values that
    // were read.
    const auto put = [&](int number, int value) {
        if (number >= first && number < last)
            values[static_cast<std::size_t>(number - first)] = static_cast<std::uint16_t>(value);
    };
    if (first <= kTracking) {
        // A read counts toward drift only when it includes the high distance word, so a read of
        // both words counts once, and a read starting at register 1 does not count.
        const std::uint32_t d = reading(regs, first <= kDistanceHigh);
        put(kDistanceHigh, static_cast<int>(d >> 16));
        put(kDistanceLow, static_cast<int>(d & 0xFFFF));
        put(kAmplitude, amplitude(regs));
        put(kTracking, settings_.tracking);
    }
    // Applies only when the read overlaps the span from `f0_` to `dev_`.
    if (f0_ != 0 && first <= dev_ && last > f0_) {
        const int r = std::clamp<int>(word(regs, reg_), 1, 4);
        const double f = settings_.f0[static_cast<std::size_t>(r - 1)];
        if (settings_.rawF0) {
            const auto units = static_cast<std::uint32_t>(std::lround(f * kF0Unit));
            put(f0_, static_cast<int>(units >> 16));
            put(f0lo_, static_cast<int>(units & 0xFFFF));
            put(dev_, settings_.rawDev);
        } else {
            // The whole part and the 1/65536 fraction are written separately: 24.5 gives 24 and
            // 32768. DEV is left as the register holds it.
            const double whole = std::floor(f);
            put(f0_, static_cast<int>(whole));
            put(f0lo_, static_cast<int>(std::lround((f - whole) * 65536)) & 0xFFFF);
        }
    }
}

void Stand::fillEcho(LiveEchoState& s, const std::map<std::uint16_t, std::uint16_t>& regs) {
    if (!settings_.enabled) return;
    s.distance = reading(regs, false);
    s.amplitude = amplitude(regs);
    s.sled = settings_.tracking;
}

bool Stand::command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs, Clock::time_point now) {
    // Answers only when fl_rez exists; the result reads 0 until `tick` posts it.
    if (code != kStartAveraging || flRez_ == 0) return false;
    regs[static_cast<std::uint16_t>(flRez_)] = 0;
    // A new averaging takes its end flag down.
    if (flStop_ != 0) regs[static_cast<std::uint16_t>(flStop_)] = 0;
    // Counts each attempt. A new command before the end replaces the due time, and the attempt
    // count still grows.
    ++averagings_;
    averagedAt_ = now + std::chrono::milliseconds(settings_.averagingMs);
    return true;
}

void Stand::tick(Clock::time_point now, std::map<std::uint16_t, std::uint16_t>& regs) {
    if (!averagedAt_ || now < *averagedAt_) return;
    averagedAt_.reset();
    // Attempt n reports averagingResults[n - 1], and 1 past the end: with the list {2}, the first
    // attempt reports 2 and the second reports 1.
    const auto n = static_cast<std::size_t>(averagings_ - 1);
    const std::uint16_t result = n < settings_.averagingResults.size() ? settings_.averagingResults[n] : 1;
    regs[static_cast<std::uint16_t>(flRez_)] = result;
    // The mode is taken when the averaging ends, not when it started.
    const auto mode = static_cast<std::size_t>(std::clamp<int>(word(regs, reg_), 1, 5) - 1);
    const auto put = [&regs](int number, std::uint16_t v) {
        if (number != 0) regs[static_cast<std::uint16_t>(number)] = v;
    };
    put(statusLine_, settings_.statusLine[mode]);
    if (rezTest_ != 0)
        for (std::size_t i = 0; i < settings_.testResult.size(); ++i)
            put(rezTest_ + static_cast<int>(i), settings_.testResult[i]);
    // The end flag is set last, after the result, status line and test words are already in place.
    put(flStop_, 1);
}

}  // namespace sensorsim
