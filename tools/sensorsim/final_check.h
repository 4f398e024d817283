// What the final check of a finished sensor finds: the metrology mode (kept over a restart until
// 0 is saved), the Bluetooth module's number, the factory number stored in flash (command 70),
// the hardware HART switch and the 3D model's beam angles.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

struct FinalCheckSettings {
    int metrology = 0;             // set_metrolog as the sensor comes (and as its flash holds it)
    int bluetoothNumber = -1;      // NumBlueTooth; -1: the module carries the factory number
    int storedFactoryNumber = -1;  // what command 70 reports; -1: the factory number register
    int hartSwitch = 0;            // is_hart_switch, where the firmware has it
    std::array<std::int16_t, 5> beamAngles{0, 5, 10, 15, 20};  // the 3D model's beams, degrees
};

class FinalCheck {
public:
    using Regs = std::map<std::uint16_t, std::uint16_t>;
    static constexpr std::uint16_t kStoredFactoryNumber = 70;

    FinalCheck(const FirmwareRegisters& firmware, int model, const FinalCheckSettings& settings);

    void init(Regs& regs) const;
    // A command of the command register; false when it is not this one's.
    bool command(std::uint16_t code, Regs& regs) const;
    // After a restart: the metrology mode the flash holds is in force again.
    void restart(Regs& regs, const Regs& flash) const;

private:
    FinalCheckSettings s_;
    int model_;
    int setMetrolog_, flMetrolog_, numBlueTooth_, znum_, flRez_, hartSwitch_, beamAngles_;
};

}  // namespace sensorsim
