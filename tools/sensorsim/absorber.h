// The microwave absorber an operator holds in front of the sensor on the ceiling stand: while it
// is there the echo amplitude (amp_sig, and amp_a where the firmware has it) falls to its level, steady or
// varying from read to read; taken away, the amplitude is the sensor's own again.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

struct AbsorberSettings {
    // The amplitude while the absorber is in front; none: it is not.
    std::optional<int> level;
    // Every other read gives half the level: a signal that varies by 50 %.
    bool varying = false;
};

class Absorber {
public:
    explicit Absorber(const FirmwareRegisters& firmware);
    void setSettings(const AbsorberSettings& s) { settings_ = s; }
    const AbsorberSettings& settings() const { return settings_; }
    // A read of `start`.. laid over with the amplitude the absorber leaves.
    void overlay(std::uint16_t start, std::vector<std::uint16_t>& values);

private:
    AbsorberSettings settings_;
    int ampSig_, ampA_;
    std::uint64_t reads_ = 0;
};

}  // namespace sensorsim
