// The two-wire (loop-powered) sensor behind the modem line: it counts its restarts in
// reset_count and reset_count2, installs its default minimum-amplitude line on command 77,
// takes a save on command 110 and its serial number from fl_rez on command 112, and below a
// settable loop current it can no longer answer reads.
#pragma once

#include <cstdint>
#include <map>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

struct TwoWireSettings {
    bool on = false;       // wired to the modem line: Modbus there, deaf on RS-485
    int channel = 0;       // channel of the climatic switch (0: on no switch)
    int lowestLoopUa = 0;  // below this loop current reads get no reply (0: none)
    int measureTime = -1;  // what its measuring time tim_meas shows (-1: nothing put there)
};

class TwoWire {
public:
    static constexpr std::uint16_t kDefaultLine = 77, kSave = 110, kSetSerial = 112;

    TwoWire(const FirmwareRegisters& f, const TwoWireSettings& s);
    const TwoWireSettings& settings() const { return settings_; }
    void init(std::map<std::uint16_t, std::uint16_t>& regs) const;
    bool command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs) const;
    void restart(std::map<std::uint16_t, std::uint16_t>& regs) const;
    // Whether a read goes unanswered at this loop current.
    bool readFails(double loopUa) const { return settings_.on && loopUa < settings_.lowestLoopUa; }

private:
    TwoWireSettings settings_;
    int flRez_, kk01_, znum_, resetCount_, resetCount2_, timMeas_;
};

}  // namespace sensorsim
