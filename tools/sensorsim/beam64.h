// The 64-beam sensor (model 33) on its positioner stand: the factory configuration word, the
// snapshot buffer of all 64 beams made on request, the beam test (command 64: a user snapshot
// per beam and the test's result word per beam), the end-of-capture handshake, the channel's
// amplitude that is high only while the stand points that channel's beam at the target, the
// channel's tracking count, the sensor's mode count and its cycle counter that can stop.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sensorsim/firmware_registers.h"
#include "sensorsim/live_echo.h"
#include "sensorsim/positioner.h"

namespace sensorsim {

struct Beam64Settings {
    // The stand the sensor stands on; none: no beam ever faces the target.
    std::shared_ptr<StandPosition> stand;
    // The stand's angles (horizontal, vertical) at which each beam faces the target, and how near
    // the stand must come, in degrees.
    std::array<StandPosition::Angles, 64> beamAngles{};
    double tolerance = 0.2;
    // amp_cur of a beam facing the target, and of one that does not; each reading is off by up
    // to `noise` either way.
    std::array<int, 64> amplitude = [] {
        std::array<int, 64> a{};
        a.fill(1000);
        return a;
    }();
    int offTarget = 30;
    int noise = 0;
    // The tracking count (sled) the sensor shows while a channel is selected.
    std::array<std::uint16_t, 64> sled{};
    std::uint16_t ivrWork = 0x00A5;
    std::uint16_t manufConf = 1;
    std::uint16_t nmod = 2;
    // A channel whose beam works in another mode: its nmod (0: the sensor's nmod).
    std::array<std::uint16_t, 64> channelNmod{};
    std::uint16_t sseOslo = 77;
    // The buffer's length shows this long after the request; negative: never.
    int bufferMs = 20;
    // Command 64: fl_usrfot turns 3 this long after it came; rez_test then holds a non-zero word
    // for each failing beam (1..64).
    int captureMs = 20;
    std::vector<int> failingBeams;
    // fl_stop written 10 is cleared to 0 this long after.
    int stopClearMs = 10;
    // The cycle counter counts a measuring cycle this often (0: the common count); it stands
    // still when cyclesStop is set.
    int cycleMs = 0;
    bool cyclesStop = false;
};

class Beam64 {
public:
    using Clock = std::chrono::steady_clock;
    using Regs = std::map<std::uint16_t, std::uint16_t>;

    Beam64(const FirmwareRegisters& firmware, int model, const Beam64Settings& settings);

    bool active() const { return active_; }
    void init(Regs& regs);
    void setSettings(const Beam64Settings& s, const Regs& regs);
    void written(std::uint16_t number, std::uint16_t value, Regs& regs, Clock::time_point now);
    // Command 64 of this sensor; false for any other.
    bool command(std::uint16_t code, Regs& regs, Clock::time_point now);
    void tick(Clock::time_point now, Regs& regs);
    // A read of `start`.. laid over with the channel's live values.
    void overlay(std::uint16_t start, std::vector<std::uint16_t>& values, const Regs& regs);
    // Snapshot buffers made and beam tests started.
    int buffers() const { return buffers_; }
    int captures() const { return captures_; }

private:
    int channel(const Regs& regs) const;
    bool facing(int ch) const;
    void fillBuffer(Regs& regs);

    bool active_;
    Beam64Settings settings_;
    int manufConf_, nmod_, ivrWork_, sseOslo_, bufferFot_, request_, usrfot_, rezTest_, flStop_, sum1_, nch_,
        ampCur_, sled_, pom_, znum_, onekoef_;
    SpectrumOffsets spectrum_;
    std::optional<Clock::time_point> bufferAt_, captureAt_, stopAt_;
    std::optional<std::uint16_t> frozenCycles_;
    Clock::time_point madeAt_ = Clock::now();
    std::uint32_t noiseState_ = 12345;
    int buffers_ = 0, captures_ = 0;
};

}  // namespace sensorsim
