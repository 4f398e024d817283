// The 3D board's channels on the factory test stand: each measuring mode REG 1..5 sees a target
// of its own (the distance is the calibration stand's, per REG), with an amplitude of its own in
// the distance block's amplitude word. The gain steps 1 and 15 lower the amplitude by ratios
// that the board's LF and HF bandwidths give.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

struct StandSignalSettings {
    bool enabled = false;
    // The echo amplitude of REG 1..5 at the board's own gain.
    std::array<int, 5> amplitude{2100, 2200, 2300, 2400, 2500};
    // The amplitude at gain step 1 is the own one divided by lowGainRatio, at step 15 by
    // highGainRatio.
    double lowGainRatio = 1.23;
    double highGainRatio = 1.39;
};

class StandSignal {
public:
    static constexpr std::uint16_t kLowGain = 1, kHighGain = 15;

    StandSignal(const FirmwareRegisters& firmware, const StandSignalSettings& settings);
    void setSettings(const StandSignalSettings& s) { settings_ = s; }
    const StandSignalSettings& settings() const { return settings_; }
    // A read of `start`.. laid over with the amplitude of the chosen REG at the set gain.
    void overlay(std::uint16_t start, std::vector<std::uint16_t>& values,
                 const std::map<std::uint16_t, std::uint16_t>& regs) const;

private:
    StandSignalSettings settings_;
    int lDist_, ampA_, reg_, usil_;
};

}  // namespace sensorsim
