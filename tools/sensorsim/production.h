// What the factory's production station finds in a sensor: its unit number and switches, the
// identity commands, the clock divider and the per-mode DEV records, the relay outputs, and a
// restart after which the sensor stays silent for a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

struct ProductionSettings {
    int vnum = 0;             // the unit number register
    int flSwc = 0;            // reserve-program switch
    int flLimDist = 0;        // distance limit (from firmware 335)
    int fbSwitch = 0;         // field-bus speed switch
    int restartSilentMs = 0;  // a restart leaves the sensor silent this long
    // Commands that report a failure (their result register gets kFailed).
    std::set<std::uint16_t> failingCommands;
};

// One write of a relay output.
struct RelayWrite {
    int output;  // 0 or 1
    std::uint16_t value;
    std::chrono::steady_clock::time_point at;
};

class ProductionRegisters {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint16_t kFailed = 0x8000;
    static constexpr int kDevOffset = 3;  // the DEV word inside a mode's record
    static constexpr int kRecordStride = 31;

    ProductionRegisters(const FirmwareRegisters& firmware, const ProductionSettings& settings);

    void init(std::map<std::uint16_t, std::uint16_t>& regs) const;
    // After a client's write to `number`.
    void written(std::uint16_t number, std::uint16_t value, std::map<std::uint16_t, std::uint16_t>& regs,
                 Clock::time_point now);
    // A command of the command register; false when it is none of these.
    bool command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs);
    // The sensor restarts: counted, and silent for the settable time.
    void restart(std::map<std::uint16_t, std::uint16_t>& regs, Clock::time_point now);
    bool silent(Clock::time_point now) const { return now < silentUntil_; }
    // A power reset was asked for (command 103): the sensor restarts after its reply.
    bool takePowerReset();

    const std::vector<RelayWrite>& relayWrites() const { return relays_; }
    void setSettings(const ProductionSettings& s) { settings_ = s; }

private:
    int recordDev(int mode) const;

    ProductionSettings settings_;
    int vnum_, tip_, flSwc_, flLimDist_, fbSwitch_, regW_, reg_, dev_, regtab_, runCount_, fl_rez_, znum_,
        softConf_, rele0_, rele1_;
    std::vector<RelayWrite> relays_;
    Clock::time_point silentUntil_{};
    bool powerReset_ = false;
};

}  // namespace sensorsim
