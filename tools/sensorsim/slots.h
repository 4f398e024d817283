// The sensor's program slots as its loader side shows them: the INF block, the running program,
// the commands that choose the boot program and bind parameter sets, and the restart into the
// boot program. Firmware from version 200 keeps the current INF layout and reports its commands'
// end in a second result register; older firmware is served by its flash service (flash1.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sensorsim/boot_transfer.h"
#include "sensorsim/flash1.h"

namespace sensorsim {

// Registers of the current generation's loader side (firmware 200 and later).
namespace slotreg {
constexpr std::uint16_t kResult2 = 65020;  // 256 once a command has finished
constexpr std::uint16_t kResult = 65021;
constexpr std::uint16_t kCommand = 65022;
constexpr std::uint16_t kInf = 64908;
constexpr int kInfWords = 65;
constexpr std::uint16_t kRunning = 65500;
constexpr std::uint16_t kSbp0Lock = 296;  // 1: no factory parameter settings
}  // namespace slotreg

// Command codes of the current generation's program slots.
namespace slotcmd {
constexpr std::uint16_t kSetBoot = 15;
constexpr std::uint16_t kBindSet = 29;  // two-wire models: default parameters
constexpr std::uint16_t kConfirmTrial = 60;
constexpr std::uint16_t kDefaultAmpLine = 79;     // two-wire models
constexpr std::uint16_t kSaveTwoWireBlock = 111;  // two-wire models
constexpr std::uint16_t kDone = 256;
}  // namespace slotcmd

// What sits in one slot of a current-generation sensor.
struct SlotProgram {
    int version = 0;  // below 200: the slot is empty
    std::uint32_t crc = 0;
    std::array<std::uint16_t, 4> setVersion{1, 0, 0, 0};
};

struct SlotSettings {
    int bootSlot = 1;
    // The current generation's slots; a first-generation sensor takes `firstGen` instead.
    std::array<SlotProgram, 3> programs{SlotProgram{250, 0x1234ABCD, {1, 0, 0, 0}},
                                        SlotProgram{350, 0xFFFFFFFF, {2, 1, 0, 0}}, SlotProgram{}};
    // Parameter-set state and page of each slot record.
    std::array<std::uint16_t, 3> setState{1, 1, 1};
    std::array<std::uint16_t, 3> setPage{0, 0, 0};
    int commandMs = 60;                 // a command finishes this long after it came ...
    bool commandNeverFinishes = false;  // ... or never
    // After a restart the sensor answers at this address (0: its own).
    int addressAfterRestart = 0;
    FirstGenSettings firstGen;
    TransferFaults transfer;  // faults of a firmware load, both generations
};

class ProgramSlots {
public:
    using Clock = std::chrono::steady_clock;
    using Regs = std::map<std::uint16_t, std::uint16_t>;

    ProgramSlots(int version, int model, const SlotSettings& settings);

    // The loader registers as the sensor starts.
    void init(Regs& regs);
    // A command code written to the command register: true when it is the slots' own.
    bool command(std::uint16_t code, Regs& regs, Clock::time_point now);
    // A write frame landed whole: its registers, then each value's effect.
    // True for a block frame of a load, which gets no reply.
    bool framesWritten(std::uint16_t start, std::uint16_t count);
    void written(std::uint16_t number, std::uint16_t value, Regs& regs, Clock::time_point now);
    // What a command asked of the sensor as a whole: a restart, a new line speed, silence.
    bool takeRestart();
    std::optional<unsigned> takeSpeed();
    bool silent() const;
    void setTransferFaults(const TransferFaults& faults);
    // What slot n of a current-generation sensor holds, byte for byte.
    const std::vector<std::uint8_t>& slotImage(int n) const { return boot_.slot(n); }
    // Finishes what has come due.
    void tick(Clock::time_point now, Regs& regs);
    // The boot program starts.
    void restart(Regs& regs);
    // A read this sensor leaves unanswered (a fault of the first generation's flash kind).
    bool silencesRead(std::uint16_t start, std::uint16_t count) const;
    std::optional<int> addressAfterRestart() const;
    // The bytes of a first-generation flash sector by its sector code (empty when none).
    std::vector<std::uint8_t> flashSector(std::uint16_t code) const;

private:
    std::uint16_t answerBind(std::uint16_t arg, std::uint16_t check, const Regs& regs, Regs& out);
    std::uint16_t answerBoot(std::uint16_t arg, Regs& regs) const;

    bool current_;
    bool twoWire_;
    SlotSettings settings_;
    FirstGenFlash flash1_;
    BootReceiver boot_;
    std::optional<int> trialSlot_;
    bool restartAsked_ = false;
    struct Pending {
        std::uint16_t code = 0, arg = 0, check = 0;
        Clock::time_point due{};
    };
    std::optional<Pending> pending_;
};

}  // namespace sensorsim
