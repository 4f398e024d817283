// The analog input module of the factory test stand: a Modbus device of its own at address 245
// on the stand's line. It measures the supply current of the board on the stand (registers 257
// and 7: mA x 4.5) and the board's 4-20 mA loop (registers 256 and 1: half the current in uA),
// into which the board's two relay contacts are switched: each closed contact lowers the loop
// current by its step. It never answers the broadcast address.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "sensorsim/frame.h"

namespace sensorsim {

struct AnalogModuleSettings {
    double supplyMa = 200;   // the board's supply current
    double loopErrorUa = 0;  // added to the loop current it measures
    std::array<double, 2> relayStepUa{6000, 4000};
    bool silent = false;    // answers nothing
    bool deadLoop = false;  // the loop carries no current
    // A relay contact that never moves: -1 none, else the contact (0, 1) and its state.
    int stuckRelay = -1;
    bool stuckClosed = false;
    int failReads = 0;  // the next this many reads get no answer (counts down)
};

class AnalogModule {
public:
    static constexpr std::uint8_t kAddress = 245;
    static constexpr std::uint16_t kSupply = 257, kSupplyAlt = 7, kLoop = 256, kLoopAlt = 1;
    static constexpr double kSupplyScale = 4.5;

    explicit AnalogModule(const AnalogModuleSettings& settings);
    void setSettings(const AnalogModuleSettings& settings);
    AnalogModuleSettings settings() const;
    // The loop current it measures (uA) for the board's output and relay contacts.
    double measuredLoop(double loopUa, std::array<bool, 2> closed) const;
    std::optional<Bytes> answer(const Request& q, double loopUa, std::array<bool, 2> closed);
    int reads() const;

private:
    mutable std::mutex m_;
    AnalogModuleSettings settings_;
    int reads_ = 0;
};

}  // namespace sensorsim
