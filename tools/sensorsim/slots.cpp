/*
 * Simulates the loader-side registers of a sensor's program slots in one shared register map.
 * Firmware below version 200 sends every call to the first-generation flash service `flash1_`;
 * newer firmware offers each command first to the boot receiver `boot_`, answers the INF rebuild
 * at once, and queues the boot, trial and binding commands as one pending entry that `tick`
 * answers once its delay has passed. `init` writes the INF block and the slot records and then
 * calls `restart`, which picks the running program from the boot word or a trial start.
 */
#include "sensorsim/slots.h"

#include <algorithm>
#include <utility>

namespace sensorsim {

namespace {

// Firmware at or above this version uses the current layout, and a slot record whose word 4 is at
// least this names a program.
constexpr int kFirstCurrentVersion = 200;
constexpr std::uint16_t kInfMarker = 58;
constexpr int kBootWord = 4;
// Slot n's record starts at kInf + 24 + 13n: slot 2, word 12 is kInf + 62, still inside the
// 65-word INF block.
constexpr int kRecord = 24;
constexpr int kRecordWords = 13;
// A bound set's page is 5632 + 1024 × (set - 1): set 1 gives 5632, set 3 gives 7680.
constexpr std::uint16_t kFirstSetPage = 5632;
constexpr std::uint16_t kSetPages = 1024;
// A bit of the set-boot argument that asks for a CRC check; the low byte names the slot.
constexpr std::uint16_t kCheckCrc = 256;
constexpr int kSlots = 3;

// Answers of the boot and binding commands.
constexpr std::uint16_t kNoProgram = 1;  // also: invalid destination
constexpr std::uint16_t kInfError = 2;
constexpr std::uint16_t kCrcMismatch = 3;  // also: set damaged
constexpr std::uint16_t kSetVersionMismatch = 4;
constexpr std::uint16_t kSetMissing = 255;

// The models without HART on the FSK link: their loader commands are the two-wire defaults.
constexpr int kTwoWireModels[] = {21, 29, 30, 40, 43, 44};

// Uses `operator[]`, so writing a missing record word first inserts it as 0; the readers below use
// `find` and add nothing to the map.
std::uint16_t* record(ProgramSlots::Regs& regs, int slot, int word) {
    return &regs[static_cast<std::uint16_t>(slotreg::kInf + kRecord + kRecordWords * slot + word)];
}

std::uint16_t recordValue(const ProgramSlots::Regs& regs, int slot, int word) {
    const auto it =
        regs.find(static_cast<std::uint16_t>(slotreg::kInf + kRecord + kRecordWords * slot + word));
    return it == regs.end() ? 0 : it->second;
}

std::uint16_t regValue(const ProgramSlots::Regs& regs, std::uint16_t number) {
    const auto it = regs.find(number);
    return it == regs.end() ? 0 : it->second;
}

}  // namespace

ProgramSlots::ProgramSlots(int version, int model, const SlotSettings& settings)
    : current_(version >= kFirstCurrentVersion),
      twoWire_(std::find(std::begin(kTwoWireModels), std::end(kTwoWireModels), model & 0xFF) !=
               std::end(kTwoWireModels)),
      settings_(settings),
      flash1_(settings.firstGen, settings.transfer),
      boot_(settings.transfer) {}

// Zeroes all 65 INF words, so record words 2, 3, 9 and 10 stay 0. The CRC is split high word
// first: 0x1234ABCD becomes 0x1234 in word 11 and 0xABCD in word 12.
void ProgramSlots::init(Regs& regs) {
    if (!current_) {
        flash1_.init(regs, settings_.bootSlot);
        return;
    }
    for (int i = 0; i < slotreg::kInfWords; ++i) regs[static_cast<std::uint16_t>(slotreg::kInf + i)] = 0;
    regs[slotreg::kInf] = kInfMarker;
    regs[slotreg::kInf + kBootWord] = static_cast<std::uint16_t>(settings_.bootSlot);
    for (int n = 0; n < kSlots; ++n) {
        const SlotProgram& p = settings_.programs[static_cast<std::size_t>(n)];
        *record(regs, n, 0) = settings_.setState[static_cast<std::size_t>(n)];
        *record(regs, n, 1) = settings_.setPage[static_cast<std::size_t>(n)];
        *record(regs, n, 4) = static_cast<std::uint16_t>(p.version);
        for (int v = 0; v < 4; ++v) *record(regs, n, 5 + v) = p.setVersion[static_cast<std::size_t>(v)];
        *record(regs, n, 11) = static_cast<std::uint16_t>(p.crc >> 16);
        *record(regs, n, 12) = static_cast<std::uint16_t>(p.crc & 0xFFFF);
    }
    // Runs after the records exist, so the running register reflects the slot versions just
    // written.
    restart(regs);
}

bool ProgramSlots::command(std::uint16_t code, Regs& regs, Clock::time_point now) {
    if (!current_) return flash1_.command(code, regs, now);
    // The boot receiver sees the code before any slot command, so a code it claims never reaches
    // the checks below.
    if (boot_.command(code, regs, now)) {
        // A trial start does not boot at once: it is kept for the next `restart`, which the caller
        // learns about through `takeRestart`.
        if (const std::optional<int> trial = boot_.takeTrialStart()) {
            trialSlot_ = *trial;
            restartAsked_ = true;
        }
        return true;
    }
    if (code == bootcmd::kMakeInf) {
        // The sensor rebuilds its INF block from the slot's record: done only when the record
        // names a program and the CRC the slot really holds.
        const int slot = boot_.target();
        // A target not above 0 is answered with this code.
        std::uint16_t answer = kInfError;
        if (slot > 0) {
            const std::uint32_t stored =
                static_cast<std::uint32_t>(recordValue(regs, slot, 11)) << 16 | recordValue(regs, slot, 12);
            // The same CRC the sensor reported after the load (0 for a slot whose length field
            // names no image).
            const std::uint32_t held = boot_.slotCrc(slot).value_or(0);
            // On a match, the record is copied into `settings_.programs`, so a later CRC-checked
            // boot compares against this rebuilt CRC.
            if (recordValue(regs, slot, 4) >= kFirstCurrentVersion && held == stored) {
                SlotProgram& p = settings_.programs[static_cast<std::size_t>(slot)];
                p.version = recordValue(regs, slot, 4);
                p.crc = stored;
                for (int v = 0; v < 4; ++v)
                    p.setVersion[static_cast<std::size_t>(v)] = recordValue(regs, slot, 5 + v);
                answer = slotcmd::kDone;
            } else {
                answer = kSetVersionMismatch;
            }
        }
        regs[slotreg::kResult] = answer;
        return true;
    }
    // The amplitude-line and block-save codes belong to the slots only on two-wire models; other
    // codes return false for the caller to handle.
    const bool own = code == slotcmd::kSetBoot || code == slotcmd::kConfirmTrial ||
                     code == slotcmd::kBindSet ||
                     (twoWire_ && (code == slotcmd::kDefaultAmpLine || code == slotcmd::kSaveTwoWireBlock));
    if (!own) return false;
    Pending p;
    p.code = code;
    // The argument and check word are read when the command arrives. Only one command is pending
    // at a time, so a new one replaces an unfinished one.
    p.arg = regValue(regs, slotreg::kResult);
    p.check = regValue(regs, slotreg::kResult2);
    // With commandMs 60, the first `tick` at least 60 ms later answers.
    p.due = now + std::chrono::milliseconds(settings_.commandMs);
    pending_ = p;
    return true;
}

bool ProgramSlots::framesWritten(std::uint16_t start, std::uint16_t count) {
    return current_ && boot_.framesWritten(start, count);
}

void ProgramSlots::written(std::uint16_t number, std::uint16_t value, Regs& regs, Clock::time_point now) {
    if (!current_) return;
    boot_.written(number, value, regs, now);
    if (boot_.takePowerLoss()) restartAsked_ = true;
}

bool ProgramSlots::takeRestart() {
    return std::exchange(restartAsked_, false);
}

std::optional<unsigned> ProgramSlots::takeSpeed() {
    return current_ ? boot_.takeSpeed() : flash1_.takeSpeed();
}

void ProgramSlots::setTransferFaults(const TransferFaults& faults) {
    boot_.setFaults(faults);
    flash1_.setFaults(faults);
}

bool ProgramSlots::silent() const {
    return current_ && boot_.silent();
}

void ProgramSlots::tick(Clock::time_point now, Regs& regs) {
    if (current_) {
        boot_.tick(now, regs);
        if (boot_.takePowerLoss()) restartAsked_ = true;
    } else {
        flash1_.tick(now, regs);
    }
    // With `commandNeverFinishes` set, the entry stays pending until `restart` clears it, and the
    // result registers are left untouched.
    if (!pending_ || settings_.commandNeverFinishes || now < pending_->due) return;
    const Pending p = *pending_;
    pending_.reset();
    std::uint16_t answer = slotcmd::kDone;
    // Every slot command on a two-wire model ends in done. On other models, every code except
    // binding, confirm-trial included, goes through `answerBoot`.
    if (twoWire_) {
        answer = slotcmd::kDone;  // the defaults, the amplitude line and the block save all succeed
    } else if (p.code == slotcmd::kBindSet) {
        answer = answerBind(p.arg, p.check, regs, regs);
    } else {
        answer = answerBoot(p.arg, regs);
    }
    regs[slotreg::kResult] = answer;
    // kResult2 turning to done is the end mark; kResult holds the actual answer.
    regs[slotreg::kResult2] = slotcmd::kDone;  // stays until the loader writes it
}

// Argument 0x0101 means slot 1 with a CRC check. The stored record CRC must equal the program's
// CRC in the settings. On success only the boot word changes; the slot runs after the next
// restart.
std::uint16_t ProgramSlots::answerBoot(std::uint16_t arg, Regs& regs) const {
    const int slot = arg & 0xFF;
    if (slot >= kSlots || recordValue(regs, slot, 4) < kFirstCurrentVersion) return kNoProgram;
    if ((arg & kCheckCrc) != 0) {
        const std::uint32_t stored =
            static_cast<std::uint32_t>(recordValue(regs, slot, 11)) << 16 | recordValue(regs, slot, 12);
        if (stored != settings_.programs[static_cast<std::size_t>(slot)].crc) return kCrcMismatch;
    }
    regs[static_cast<std::uint16_t>(slotreg::kInf + kBootWord)] = static_cast<std::uint16_t>(slot);
    return slotcmd::kDone;
}

// The low byte of the argument is the program slot and the high byte is the set (0 means factory
// settings; n means the set in slot n - 1). The checks run in order: program missing, locked
// factory reset, set out of range, set slot empty, and, when the check word is 1, set versions
// differing. Argument 0x0201 binds set 2 to slot 1: state 2, page 6656. `tick` passes the same map
// as both `regs` and `out`.
std::uint16_t ProgramSlots::answerBind(std::uint16_t arg, std::uint16_t check, const Regs& regs, Regs& out) {
    const int np = arg & 0xFF;
    const int nb = arg >> 8;
    if (np >= kSlots || recordValue(regs, np, 4) < kFirstCurrentVersion) return kNoProgram;
    // A locked sensor keeps its parameter set: no factory settings.
    if (nb == 0 && regValue(regs, slotreg::kSbp0Lock) == 1) return kInfError;
    if (nb > kSlots) return kCrcMismatch;
    if (nb > 0) {
        const int k = nb - 1;
        if (recordValue(regs, k, 4) < kFirstCurrentVersion) return kSetMissing;
        if (check == 1)
            for (int v = 0; v < 4; ++v)
                if (recordValue(regs, k, 5 + v) != recordValue(regs, np, 5 + v)) return kSetVersionMismatch;
    }
    *record(out, np, 0) = nb == 0 ? 0 : 2;
    *record(out, np, 1) = nb == 0 ? 0 : static_cast<std::uint16_t>(kFirstSetPage + kSetPages * (nb - 1));
    return slotcmd::kDone;
}

void ProgramSlots::restart(Regs& regs) {
    pending_.reset();
    if (!current_) {
        flash1_.restart(regs);
        return;
    }
    boot_.restart();
    // What the loader's side kept in RAM is gone.
    for (int w = 0; w < 100; ++w) {
        regs[static_cast<std::uint16_t>(bootreg::kAckLow + w)] = 0;
        regs[static_cast<std::uint16_t>(bootreg::kAckHigh + w)] = 0;
    }
    regs[bootreg::kStatus] = 0;
    int boot = regValue(regs, static_cast<std::uint16_t>(slotreg::kInf + kBootWord));
    // A trial slot overrides the boot word for this one restart and is then cleared, so the next
    // restart uses the boot word again.
    if (trialSlot_) boot = *std::exchange(trialSlot_, std::nullopt);
    // Boot word 2 with slot 2 empty (version 0) gives running 0.
    const bool runs = boot < kSlots && recordValue(regs, boot, 4) >= kFirstCurrentVersion;
    regs[slotreg::kRunning] = static_cast<std::uint16_t>(runs ? boot : 0);
}

bool ProgramSlots::silencesRead(std::uint16_t start, std::uint16_t count) const {
    return !current_ && flash1_.silencesRead(start, count);
}

std::optional<int> ProgramSlots::addressAfterRestart() const {
    // 0 means the sensor keeps its own address, so no address is returned.
    if (settings_.addressAfterRestart == 0) return std::nullopt;
    return settings_.addressAfterRestart;
}

// Always asks the first-generation flash, whatever the firmware version.
std::vector<std::uint8_t> ProgramSlots::flashSector(std::uint16_t code) const {
    return flash1_.sector(code);
}

}  // namespace sensorsim
