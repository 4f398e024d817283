// The sensor's own long tests as a production bus sees them: the loop-gain calibration and the
// climatic self-test started through the status register, the climate chamber the bus stands in,
// the transmitter frequency a station tunes while it watches the tracking counter, and the GLoop
// word of each measuring mode's record.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

// The chamber every sensor of a bus stands in: a temperature profile over time, in 0.1 deg C.
// Shared by the sensors (the bus thread reads it while a test sets it).
class ClimateChamber {
public:
    using Clock = std::chrono::steady_clock;
    struct Point {
        int atMs;    // from the moment the profile was set
        int tenths;  // temperature there
    };
    // A constant temperature.
    void set(int tenths);
    // Straight lines between the points; before the first and after the last it stays put.
    void setProfile(const std::vector<Point>& points);
    int temperature(Clock::time_point now) const;

private:
    mutable std::mutex m_;
    std::vector<Point> points_{{0, 200}};
    Clock::time_point start_ = Clock::now();
};

// Inclusive f0 range over which a mode tracks.
struct TrackingRange {
    int lo = 0, hi = -1;  // empty by default
    bool holds(int f) const { return f >= lo && f <= hi; }
};

struct SelfTestSettings {
    int runMs = 200;                      // how long one run (calibration or climatic test) takes
    int code = 1000;                      // the status a finished run reports
    std::array<std::uint16_t, 10> rez{};  // the result words it leaves
    // The status before any run: what an earlier calibration left.
    std::optional<int> initialStatus;
    std::shared_ptr<ClimateChamber> chamber;  // none: the temperature register is left alone
    int temperOffset = 0;                     // this sensor's reading above the chamber's, 0.1 deg C
    bool thermalBroken = false;               // the status bit of a broken thermal sensor
    // Tracking range per mode 1..5 ([0] unused), cold (below 0 deg C) and warm.
    std::array<TrackingRange, 6> cold{}, warm{};
    std::uint32_t f0Meas = 65536;  // the two measuring-period words, low word first
    int restartAtF0 = 0;           // tuning to this f0 restarts the sensor once (0: never)
};

class SelfTestRegisters {
public:
    using Clock = std::chrono::steady_clock;
    using Regs = std::map<std::uint16_t, std::uint16_t>;
    static constexpr std::uint16_t kThermalFault = 0x200;
    static constexpr std::uint16_t kTracking = 50;  // what the counter shows while it tracks

    SelfTestRegisters(const FirmwareRegisters& firmware, const SelfTestSettings& settings);

    void init(Regs& regs) const;
    // After a client's write; true when the sensor is to restart.
    bool written(std::uint16_t number, std::uint16_t value, Regs& regs, Clock::time_point now);
    // Before every answer: a run that has ended reports, the temperature and tracking follow.
    void tick(Clock::time_point now, Regs& regs);
    void setSettings(const SelfTestSettings& s) { settings_ = s; }
    const SelfTestSettings& settings() const { return settings_; }
    // Runs started so far.
    int runs() const { return runs_; }
    // The f0 values the station tuned, in order.
    const std::vector<int>& tunedF0() const { return tuned_; }

private:
    std::uint16_t at(const Regs& regs, int number) const;

    SelfTestSettings settings_;
    int status_, gloopTime_, rez_, flClimat_, heat_, temper_, flStatus_, f0Alt_, f0Meas_, sled_, reg_, regW_,
        regtab_, regtabLen_, regtabGloop_, gloop_;
    std::optional<Clock::time_point> doneAt_;
    int runs_ = 0;
    bool tunedOnce_ = false;
    bool restartedAtF0_ = false;
    std::vector<int> tuned_;
};

}  // namespace sensorsim
