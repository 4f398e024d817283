// The measuring mode a sensor works in and the registers a debug collection turns: the mode
// (REG) and the modes the firmware allows, the number of echo slots, the spectrum buffer's start,
// the 3D models' view mode and the 64-channel sensor's channel. Each sits where the firmware's
// own tables put it for the sensor's version and model.
#pragma once

#include <cstdint>
#include <map>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

struct ModeSettings {
    int reg = 1;        // the measuring mode REG, 1..5
    int modeConf = 31;  // the modes the firmware allows: bit n-1 for mode n (firmware 308 on)
    int numSl0 = 3;     // num_sl0 (firmware 70 on)
    int n0Mbuf = 0;     // the first bin of the spectrum buffer
    int viewMode = 0;   // d3_modeview of models 16 and 33
    int channel = 1;    // nch of model 33
};

// Puts the settings into the registers this firmware has; a register it lacks gets nothing.
void initModeRegisters(const FirmwareRegisters& firmware, int model, const ModeSettings& settings,
                       std::map<std::uint16_t, std::uint16_t>& regs);

}  // namespace sensorsim
