// The factory's calibration stand: the sensor faces a target at a distance the operator sets,
// and reads it through its own zero offset; the averaged capture the production station asks
// for; and the configuration words it checks first.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sensorsim/firmware_registers.h"
#include "sensorsim/live_echo.h"

namespace sensorsim {

struct StandSettings {
    bool enabled = false;      // the distance block and the f0 block follow the stand
    double distanceMm = 2500;  // from the sensor's zero plane to the target
    // A target of its own for each measuring mode REG 1..5 (a board whose channels face targets
    // of their own); 0 takes distanceMm.
    std::array<double, 5> regDistanceMm{};
    // The unit's own zero offset (0.1 mm): with zl0 set to it, the sensor reads the distance.
    int ownZl0 = 1200;
    enum class Noise { Steady, Drifting };
    Noise noise = Noise::Steady;
    int driftPerReading = 25;  // 0.1 mm each read of the distance, beyond every tolerance
    int driftReadings = -1;    // the reading settles after this many reads (-1: never)
    int tracking = 0;          // the tracking word (above 10 the echo is lost)
    // The echo amplitude at gain step U and REG R: [U][R - 1].
    std::array<std::array<int, 4>, 4> amplitude{{{1000, 1010, 1020, 1030},
                                                 {2000, 2010, 2020, 2030},
                                                 {3000, 3010, 3020, 3030},
                                                 {4000, 4010, 4020, 4030}}};
    std::array<double, 4> f0{24.5, 24.5, 24.5, 24.5};  // per REG
    // The f0 block in sensor units with a DEV word below 100; else f0 as whole and 1/65536
    // parts and the mode's own DEV word.
    bool rawF0 = false;
    int rawDev = 64;
    std::uint16_t sse = 4321;
    std::uint16_t defConf = 3;  // the laboratory configuration
    // The averaged capture: fl_rez stays 0 this long after command 64, then reports the result
    // of that attempt (1 done, 2 time-out, 3 no tracking; past the list 1).
    int averagingMs = 40;
    std::vector<std::uint16_t> averagingResults;
    // When the averaging ends, fl_stop turns 1 (the program writes 0 to arm it again), and the
    // measuring mode REG 1..5 then set leaves its status line and its word of the test result
    // block rez_test: [REG - 1].
    std::array<std::uint16_t, 5> statusLine{};
    std::array<std::uint16_t, 5> testResult{};
};

class Stand {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint16_t kStartAveraging = 64;

    Stand(const FirmwareRegisters& firmware, const StandSettings& settings);

    void init(std::map<std::uint16_t, std::uint16_t>& regs) const;
    // A new position: the readings count afresh.
    void setSettings(const StandSettings& s) {
        settings_ = s;
        reads_ = 0;
    }
    const StandSettings& settings() const { return settings_; }
    // A read of `start`.. laid over with what the stand shows (the distance block, the f0 block).
    void overlay(std::uint16_t start, std::vector<std::uint16_t>& values,
                 const std::map<std::uint16_t, std::uint16_t>& regs);
    // The live echo's header values.
    void fillEcho(LiveEchoState& s, const std::map<std::uint16_t, std::uint16_t>& regs);
    // Command 64; false for any other.
    bool command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs, Clock::time_point now);
    void tick(Clock::time_point now, std::map<std::uint16_t, std::uint16_t>& regs);
    int averagings() const { return averagings_; }

private:
    std::uint32_t reading(const std::map<std::uint16_t, std::uint16_t>& regs, bool advance);
    int amplitude(const std::map<std::uint16_t, std::uint16_t>& regs) const;
    static std::uint16_t word(const std::map<std::uint16_t, std::uint16_t>& regs, int number);

    StandSettings settings_;
    int zl0_, usil_, reg_, flRez_, f0_, f0lo_, dev_, defConf_, sse_, flStop_, statusLine_, rezTest_;
    std::uint32_t reads_ = 0;
    int averagings_ = 0;
    std::optional<Clock::time_point> averagedAt_;
};

}  // namespace sensorsim
