// The firmware's tests of its own board: M-RAM (83), clock (84), SD card (104) and DDR memory
// (161), each with a duration and a result that a test sets per sensor; and the second firmware
// version word.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

struct BoardTest {
    int durationMs = 0;
    std::uint16_t result = 0;
    // The results of the first runs in turn; later runs give `result`.
    std::vector<std::uint16_t> perRun = {};
};

struct BoardTestSettings {
    static constexpr std::uint16_t kMram = 83, kClock = 84, kSd = 104, kDdr = 161;
    // Command 75 switches the leak-suppression multipliers on: kk01 becomes this.
    static constexpr std::uint16_t kLeakLineOn = 75, kLeakMultiplier = 100;
    std::map<std::uint16_t, BoardTest> tests{
        {kMram, {100, 0}}, {kClock, {100, 0}}, {kSd, {500, 256}}, {kDdr, {500, 1000}}};
    std::optional<int> ver1;  // the second firmware version word; unset keeps the firmware's own
};

class BoardTests {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint16_t kMramBusy = 65535;

    BoardTests(const FirmwareRegisters& firmware, const BoardTestSettings& settings);
    void init(std::map<std::uint16_t, std::uint16_t>& regs) const;
    bool command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs, Clock::time_point now);
    void tick(Clock::time_point now, std::map<std::uint16_t, std::uint16_t>& regs);

private:
    BoardTestSettings settings_;
    int flRez_, ver1_, kk01_;
    std::map<std::uint16_t, std::size_t> runs_;
    std::optional<std::uint16_t> running_;
    Clock::time_point doneAt_{};
};

}  // namespace sensorsim
