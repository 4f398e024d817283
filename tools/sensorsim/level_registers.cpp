/*
 * Looks up the height, level and cycle registers once. init records the start time, copies the
 * height to word 12, and ticks once; tick works out the level from the distance in registers 0 and
 * 1 and the cycle count from elapsed time; written mirrors height writes, and restart resets the
 * count.
 */
#include "sensorsim/level_registers.h"

#include <algorithm>

namespace sensorsim {

namespace {

// A register absent from the map reads as 0.
std::uint16_t at(const LevelRegisters::Regs& regs, int number) {
    auto it = regs.find(static_cast<std::uint16_t>(number));
    return it == regs.end() ? 0 : it->second;
}

}  // namespace

LevelRegisters::LevelRegisters(const FirmwareRegisters& registers)
    : height_(registers.number("height")),
      level_(registers.number("l_level")),
      cycles_(registers.number("sum1")) {}

void LevelRegisters::init(Regs& regs, Clock::time_point now) {
    startedAt_ = now;
    // Copies only when the height register exists, is not word 12 itself, and word 12 has not been
    // set already.
    if (height_ > 0 && height_ != kLowBlockHeight && regs.find(kLowBlockHeight) == regs.end())
        regs[kLowBlockHeight] = at(regs, height_);
    tick(now, regs);
}

void LevelRegisters::tick(Clock::time_point now, Regs& regs) {
    if (level_ > 0 && height_ > 0) {
        // The height in mm, the distance and the level in tenths of a millimetre.
        const std::int64_t distance = static_cast<std::int64_t>(at(regs, 0)) << 16 | at(regs, 1);
        const std::int64_t level = std::max<std::int64_t>(0, at(regs, height_) * 10LL - distance);
        regs[static_cast<std::uint16_t>(level_)] = static_cast<std::uint16_t>(level >> 16 & 0xFFFF);
        regs[static_cast<std::uint16_t>(level_ + 1)] = static_cast<std::uint16_t>(level & 0xFFFF);
    }
    if (cycles_ > 0) {
        // For example, 2500 ms gives 25 cycles. The count wraps after 6553.6 s.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - startedAt_).count();
        // A 16-bit counter: it wraps.
        regs[static_cast<std::uint16_t>(cycles_)] = static_cast<std::uint16_t>(ms / kCycleMs);
    }
}

void LevelRegisters::written(std::uint16_t number, std::uint16_t value, Regs& regs) {
    // Only mirrors the value; the level follows the new height at the next tick.
    if (height_ > 0 && number == height_) regs[kLowBlockHeight] = value;
}

void LevelRegisters::restart(Clock::time_point now) {
    startedAt_ = now;
}

}  // namespace sensorsim
