// What the sensor's measuring loop keeps beside the distance: the level worked out from the
// installation height, the count of measuring cycles since the sensor started, and the height
// again in the low block (word 12), where a short read of the first registers finds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

class LevelRegisters {
public:
    using Clock = std::chrono::steady_clock;
    using Regs = std::map<std::uint16_t, std::uint16_t>;

    // The firmware measures this often; the cycle counter counts these.
    static constexpr int kCycleMs = 100;
    // The word of the low block that shows the height in every firmware.
    static constexpr std::uint16_t kLowBlockHeight = 12;

    explicit LevelRegisters(const FirmwareRegisters& registers);

    void init(Regs& regs, Clock::time_point now);
    // The level and the cycle count as the measuring loop leaves them at `now`.
    void tick(Clock::time_point now, Regs& regs);
    // A height written to its block register shows in the low block too.
    void written(std::uint16_t number, std::uint16_t value, Regs& regs);
    // The cycle count starts again.
    void restart(Clock::time_point now);

private:
    int height_ = 0;
    int level_ = 0;  // two words, high first; 0: this firmware has none
    int cycles_ = 0;
    Clock::time_point startedAt_{};
};

}  // namespace sensorsim
