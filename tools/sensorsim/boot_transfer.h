// The current generation's boot loader on its receiving side: a slot erased over time, numbered
// block frames landing in 48 register windows, each batch stored when its number is written and
// acknowledged in a bit map, the received image's CRC-32, and the faults a real line and flash
// show during a load. Each slot keeps its image byte for byte as the file holds it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace sensorsim {

namespace bootreg {
constexpr std::uint16_t kStatus = 65019;  // batch echo; after the load the CRC-32, high word first
constexpr std::uint16_t kBatch = 65020;
constexpr std::uint16_t kResult = 65021;  // also word 2 of the status: a flash error
constexpr std::uint16_t kCommand = 65022;
constexpr std::uint16_t kWriteProtect = 64842;
constexpr std::uint16_t kAnswer = 64843;
constexpr std::uint16_t kWindows = 60537;  // 48 windows of 64 registers
constexpr int kWindowCount = 48;
constexpr int kWindowRegs = 64;
constexpr std::uint16_t kAckLow = 64037;   // map words 0..99
constexpr std::uint16_t kAckHigh = 64137;  // map words 100..199
}  // namespace bootreg

namespace bootcmd {
constexpr std::uint16_t kMakeInf = 3;
constexpr std::uint16_t kSpeed = 31;
constexpr std::uint16_t kEraseSlot = 41;
constexpr std::uint16_t kTrialStart = 43;
}  // namespace bootcmd

// Faults of a load, each off by default. Block numbers count from 1.
struct TransferFaults {
    int lostBlock = 0;            // its first arrival is lost on the line
    int ackedNotStored = 0;       // acknowledged every time, never stored
    int neverAcked = 0;           // stored, never acknowledged
    int silentAfterBlocks = 0;    // the sensor falls silent once this many blocks came ...
    int silentMs = 1500;          // ... for this long, and comes back restarted
    int powerLossAfterBatch = 0;  // the power goes after this batch was taken
    int flashErrorBatch = 0;      // this batch reports a flash error
    bool speedIgnored = false;    // command 31 is taken and does nothing
    int eraseMs = 1200;
    int chunkStuckBusy = 0;  // first generation: this chunk (from 1) never leaves busy
    int chunkBusyMs = 15;    // first generation: a chunk is written in this time
};

class BootReceiver {
public:
    using Clock = std::chrono::steady_clock;
    using Regs = std::map<std::uint16_t, std::uint16_t>;
    static constexpr std::size_t kSlotBytes = 393216;

    explicit BootReceiver(const TransferFaults& faults);
    void setFaults(const TransferFaults& faults);

    // Registers of a write frame, once the whole frame landed: true for a block frame, which
    // the boot loader takes without a reply.
    bool framesWritten(std::uint16_t start, std::uint16_t count);
    // A register's value took effect (after the frame landed).
    void written(std::uint16_t number, std::uint16_t value, Regs& regs, Clock::time_point now);
    // Commands of the loader's side; true when the code is one of them.
    bool command(std::uint16_t code, Regs& regs, Clock::time_point now);
    void tick(Clock::time_point now, Regs& regs);
    // RAM state goes with a restart; the slots' flash stays.
    void restart();

    const std::vector<std::uint8_t>& slot(int n) const { return slots_[static_cast<std::size_t>(n)]; }
    // The CRC-32 of what slot n holds, its length taken from its first four bytes.
    std::optional<std::uint32_t> slotCrc(int n) const;
    int target() const { return target_; }
    bool silent() const { return silent_; }
    bool takePowerLoss();
    std::optional<int> takeTrialStart();
    std::optional<unsigned> takeSpeed();
    int blocksTaken() const { return blocksTaken_; }

private:
    void takeBatch(std::uint16_t batch, Regs& regs);

    TransferFaults faults_;
    std::array<std::vector<std::uint8_t>, 3> slots_;
    std::set<int> windows_;  // windows written since the last batch
    int target_ = 0;         // the slot being loaded; 0 none
    std::optional<Clock::time_point> eraseDone_;
    bool lostOnce_ = false;
    bool silent_ = false;
    std::optional<Clock::time_point> silentUntil_;
    bool powerLoss_ = false;
    int blocksTaken_ = 0;
    std::optional<int> trial_;
    std::optional<unsigned> speed_;
};

}  // namespace sensorsim
