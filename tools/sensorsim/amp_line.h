// The sensor's own minimum-amplitude line: the sixteen multipliers, the far-zone levels and the
// near-zone length it measures with; the interference line it takes after command 99; the
// factory copy (79), the line before the last change (81), the automatic-line buffer (78) and
// the line the sensor fits itself for a product at a given distance (85). The multi-channel
// models switch their live mode word some time after a channel is chosen.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

struct AmpLineSettings {
    // Commands 78, 79, 81 and 85 report in fl_rez this long after they came; until then the
    // register keeps what it held (85 shows 0 meanwhile).
    int answerMs = 20;
    std::array<std::uint16_t, 16> factoryKk{90, 85, 80, 75, 70, 65, 60, 55, 50, 45, 40, 35, 30, 25, 20, 15};
    std::uint16_t factoryKr3 = 310, factoryKr31 = 210, factoryN01 = 12;
    // Command 85: the line the sensor fits, and the distance (0.1 mm) and status bits it then
    // measures (0: the distance stays).
    std::array<std::uint16_t, 16> autoKk{70, 66, 62, 58, 54, 50, 46, 42, 38, 34, 30, 26, 22, 18, 14, 10};
    std::uint32_t distanceAfterAuto = 0;
    std::uint16_t statusAfterAuto = 0;
    // A product nearer than this is too near (answer 3); none: the sensor's own limit, 800 mm
    // for the two-wire models, which see less of the tank's own echo, 1500 mm for the others.
    std::optional<int> nearLimitMm;
    bool autoNeverEnds = false;  // 85 stays at 0
    // 78, 79 and 81 report this instead of 256 (a refusal); none: done.
    std::optional<std::uint16_t> refusal;
    // The channel switch of the multi-channel models (reg_w for the 3D sensor, nch for the
    // 64-beam one): the live mode word follows this long after the write; -1 never.
    int channelSwitchMs = 0;
};

class AmpLine {
public:
    using Clock = std::chrono::steady_clock;
    using Regs = std::map<std::uint16_t, std::uint16_t>;
    static constexpr std::uint16_t kBufferReset = 78, kFactory = 79, kPrevious = 81, kAuto = 85,
                                   kInterference = 99;

    AmpLine(const FirmwareRegisters& firmware, int model, const AmpLineSettings& settings);

    void init(Regs& regs);
    // Every register a client wrote, in order.
    void written(std::uint16_t number, std::uint16_t value, Regs& regs, Clock::time_point now);
    // A command; false when it is none of the line's.
    bool command(std::uint16_t code, Regs& regs, Clock::time_point now);
    void tick(Clock::time_point now, Regs& regs);

    void setSettings(const AmpLineSettings& s) { settings_ = s; }
    const AmpLineSettings& settings() const { return settings_; }
    // The writes as they came, register and value.
    const std::vector<std::pair<std::uint16_t, std::uint16_t>>& writes() const { return writes_; }
    // Interference points taken while the buffer was open (after command 99 with fl_rez 1).
    int interferencePoints() const { return interferencePoints_; }
    // Captures through fl_zahv, and the d3_lma_mode and aprlz_mode the last 79 / 85 found.
    int zahvCaptures() const { return zahvCaptures_; }
    int d3ModeAtFactory() const { return d3ModeAtFactory_; }
    int modeAtAuto() const { return modeAtAuto_; }
    int bufferResets() const { return bufferResets_; }
    // The distance command 85 left for the sensor to measure (0.1 mm), once.
    std::optional<std::uint32_t> takeDistance();

private:
    struct Line {
        std::array<std::uint16_t, 16> kk{};
        std::uint16_t kr3 = 0, kr31 = 0, n01 = 0;
    };
    Line current(const Regs& regs) const;
    void put(const Line& l, Regs& regs) const;
    void finish(Regs& regs);
    std::uint16_t at(const Regs& regs, int number) const;
    int nearLimitMm() const;

    AmpLineSettings settings_;
    int model_;
    int flRez_, flMy_, flMyAlt_, kk01_, kr3_, kr31_, xn01_, bufPomeha_, flZahv_, d3LmaMode_, aprlzMode_,
        flStatus_, reg_, regW_, nch_;
    std::optional<Line> previous_;
    std::uint16_t pending_ = 0;  // the command under way
    std::uint16_t autoCm_ = 0;   // 85's distance
    std::optional<Clock::time_point> dueAt_;
    bool interferenceOpen_ = false;
    int interferencePoints_ = 0;
    int zahvCaptures_ = 0, d3ModeAtFactory_ = -1, modeAtAuto_ = -1, bufferResets_ = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> writes_;
    // The live mode word the sensor shows, and the one it goes to.
    std::uint16_t shownReg_ = 0;
    std::optional<std::pair<Clock::time_point, std::uint16_t>> switchAt_;
    bool switchNever_ = false;
    std::optional<std::uint32_t> newDistance_;
};

}  // namespace sensorsim
