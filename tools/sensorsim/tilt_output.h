// The sensor on the production stand: its inclinometer (a settable inclination, whose present
// value command 36 takes as the zero) and its 4-20 mA output (the loop current follows the set
// point after a settling time, with an error of the unit's output stage that the calibration
// registers cur4 and cur18 correct).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

struct TiltOutputSettings {
    // The inclination the sensor stands at (register units); unset keeps the measured values.
    std::optional<int> angX, angY;
    int settleMs = 0;   // the loop current reaches a new set point this long after it
    double gain = 1.0;  // the output stage makes gain x meant + offset
    double offsetUa = 0;
    double levelCurrentUa = 12000;  // the current while no set point holds (set_current 0)
};

class TiltOutput {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint16_t kInclinometerZero = 36;

    TiltOutput(const FirmwareRegisters& firmware, const TiltOutputSettings& settings);
    void init(std::map<std::uint16_t, std::uint16_t>& regs) const;
    void written(std::uint16_t number, std::uint16_t value, Clock::time_point now);
    bool command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs);
    // The loop current now, uA.
    double loopCurrent(Clock::time_point now, const std::map<std::uint16_t, std::uint16_t>& regs) const;

private:
    double produced(double meant, const std::map<std::uint16_t, std::uint16_t>& regs) const;

    TiltOutputSettings settings_;
    int angX_, angY_, aX0_, aY0_, flRez_, setCurrent_, cur4_, cur18_;
    double before_, after_;
    Clock::time_point changedAt_{};
};

}  // namespace sensorsim
