/*
 * Receives a firmware image through Modbus registers into one of two byte slots, kept erased to
 * 0xFF. The erase command picks the slot and starts a timed erase. Once tick ends it,
 * framesWritten records which data windows got a block number, and a batch-register write copies
 * those windows into the slot and sets their bits in the acknowledgement map. Clearing
 * write-protect reports the slot's checksum. TransferFaults inject lost, unstored and
 * unacknowledged blocks, flash errors, silence and power loss; the take methods return these
 * events and clear them.
 */
#include "sensorsim/boot_transfer.h"

#include <algorithm>
#include <utility>

namespace sensorsim {

namespace {

constexpr std::uint8_t kErased = 0xFF;
constexpr int kBlockBytes = 126;
constexpr std::uint16_t kEraseBusy = 0;
constexpr std::uint16_t kEraseDone = 1;
constexpr std::uint16_t kFlashError = 1;
constexpr int kMapWords = 200;
constexpr int kMapHalf = 100;
// The speed command's argument counts in 4800 bit/s.
constexpr unsigned kSpeedStep = 4800;

std::uint16_t value(const BootReceiver::Regs& regs, std::uint16_t number) {
    const auto it = regs.find(number);
    return it == regs.end() ? 0 : it->second;
}

// Bit-at-a-time CRC: the register starts at all ones and is inverted on return.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

std::uint16_t mapRegister(int word) {
    // Map words 0..99 sit from kAckLow on and 100..199 from kAckHigh on: word 150 is kAckHigh +
    // 50.
    return static_cast<std::uint16_t>(word < kMapHalf ? bootreg::kAckLow + word
                                                      : bootreg::kAckHigh + word - kMapHalf);
}

}  // namespace

BootReceiver::BootReceiver(const TransferFaults& faults) : faults_(faults) {
    for (auto& s : slots_) s.assign(kSlotBytes, kErased);
}

void BootReceiver::setFaults(const TransferFaults& faults) {
    faults_ = faults;
    // New faults make the one-time lost block possible again.
    lostOnce_ = false;
}

bool BootReceiver::framesWritten(std::uint16_t start, std::uint16_t count) {
    const int first = start - bootreg::kWindows;
    const int last = first + count - 1;
    // Offsets are counted from the first window; a write that misses every window is left to the
    // caller.
    if (last < 0 || first >= bootreg::kWindowCount * bootreg::kWindowRegs) return false;
    // Outside a load the windows are the firmware's command data window, written as any registers.
    if (target_ == 0) return false;
    // During an erase the writes are taken but nothing is recorded.
    if (eraseDone_) return true;
    // A window counts when its block number register was written.
    for (int w = 0; w < bootreg::kWindowCount; ++w)
        if (first <= w * bootreg::kWindowRegs && w * bootreg::kWindowRegs <= last) {
            windows_.insert(w);
            ++blocksTaken_;
        }
    // !silent_ allows one silence per load, until restart clears it.
    if (faults_.silentAfterBlocks > 0 && blocksTaken_ >= faults_.silentAfterBlocks && !silent_) {
        silent_ = true;
        silentUntil_ = Clock::now() + std::chrono::milliseconds(faults_.silentMs);
    }
    return true;
}

void BootReceiver::written(std::uint16_t number, std::uint16_t v, Regs& regs, Clock::time_point) {
    if (target_ == 0 || eraseDone_) return;
    if (number == bootreg::kBatch) {
        takeBatch(v, regs);
    } else if (number == bootreg::kWriteProtect && v == 0) {
        // The load is over: the sensor reports what it received.
        const std::optional<std::uint32_t> crc = slotCrc(target_);
        // An unreadable length reports 0. The high half of the CRC goes to kStatus and the low
        // half to kBatch.
        const std::uint32_t c = crc.value_or(0);
        regs[bootreg::kStatus] = static_cast<std::uint16_t>(c >> 16);
        regs[bootreg::kBatch] = static_cast<std::uint16_t>(c & 0xFFFF);
    }
}

void BootReceiver::takeBatch(std::uint16_t batch, Regs& regs) {
    std::vector<std::uint16_t> map(kMapWords);
    for (int w = 0; w < kMapWords; ++w) map[static_cast<std::size_t>(w)] = value(regs, mapRegister(w));
    std::vector<std::uint8_t>& image = slots_[static_cast<std::size_t>(target_)];
    for (int w : windows_) {
        const auto base = static_cast<std::uint16_t>(bootreg::kWindows + w * bootreg::kWindowRegs);
        const int blk = value(regs, base);
        // Block numbers run from 1 to 3200 (200 map words of 16 bits); 0 means the window holds no
        // block.
        if (blk == 0 || blk > kMapWords * 16) continue;
        if (blk == faults_.lostBlock && !lostOnce_) {
            lostOnce_ = true;
            continue;
        }
        if (blk != faults_.ackedNotStored) {
            // The registers hold the image's words as the sensor keeps them: low byte first.
            const std::size_t at = static_cast<std::size_t>(blk - 1) * kBlockBytes;
            for (int i = 0; i < kBlockBytes / 2; ++i) {
                const std::uint16_t word = value(regs, static_cast<std::uint16_t>(base + 1 + i));
                const std::size_t p = at + 2 * static_cast<std::size_t>(i);
                if (p + 1 < image.size()) {
                    image[p] = static_cast<std::uint8_t>(word & 0xFF);
                    image[p + 1] = static_cast<std::uint8_t>(word >> 8);
                }
            }
        }
        if (blk != faults_.neverAcked) {
            const int k = blk - 1;
            // Bits run from the top: block 1 sets bit 15 of word 0, and block 17 sets bit 15 of
            // word 1.
            map[static_cast<std::size_t>(k / 16)] |= static_cast<std::uint16_t>(1u << (15 - k % 16));
        }
    }
    windows_.clear();
    for (int w = 0; w < kMapWords; ++w) regs[mapRegister(w)] = map[static_cast<std::size_t>(w)];
    if (faults_.flashErrorBatch != 0 && batch == faults_.flashErrorBatch) {
        // kStatus keeps the previous batch, so this batch is not confirmed, though its
        // acknowledgement bits are already written.
        regs[bootreg::kResult] = kFlashError;
        return;
    }
    regs[bootreg::kStatus] = batch;
    if (faults_.powerLossAfterBatch != 0 && batch == faults_.powerLossAfterBatch) powerLoss_ = true;
}

bool BootReceiver::command(std::uint16_t code, Regs& regs, Clock::time_point now) {
    switch (code) {
        case bootcmd::kEraseSlot: {
            const int slot = value(regs, bootreg::kResult);
            // Only slots 1 and 2 exist; anything else gets 2 in kResult and starts no erase.
            if (slot < 1 || slot > 2) {
                regs[bootreg::kResult] = 2;
                return true;
            }
            target_ = slot;
            slots_[static_cast<std::size_t>(slot)].assign(kSlotBytes, kErased);
            for (int w = 0; w < kMapWords; ++w) regs[mapRegister(w)] = 0;
            windows_.clear();
            regs[bootreg::kStatus] = 0;
            regs[bootreg::kResult] = kEraseBusy;
            eraseDone_ = now + std::chrono::milliseconds(faults_.eraseMs);
            return true;
        }
        case bootcmd::kSpeed: {
            // The argument counts in 4800 bit/s, so 2 gives 9600; with speedIgnored nothing is
            // queued.
            if (!faults_.speedIgnored) speed_ = value(regs, bootreg::kResult) * kSpeedStep;
            return true;
        }
        case bootcmd::kTrialStart:
            trial_ = value(regs, bootreg::kResult);
            return true;
        default:
            return false;
    }
}

void BootReceiver::tick(Clock::time_point now, Regs& regs) {
    // Back from the silence as from a power cut.
    if (silentUntil_ && now >= *silentUntil_) {
        silentUntil_.reset();
        powerLoss_ = true;
    }
    if (eraseDone_ && now >= *eraseDone_) {
        eraseDone_.reset();
        regs[bootreg::kResult] = kEraseDone;
    }
}

void BootReceiver::restart() {
    // Ends the load but keeps the slots, faults, lostOnce_, the acknowledgement registers and any
    // pending take results.
    target_ = 0;
    windows_.clear();
    eraseDone_.reset();
    silent_ = false;
    silentUntil_.reset();
    blocksTaken_ = 0;
}

std::optional<std::uint32_t> BootReceiver::slotCrc(int n) const {
    const std::vector<std::uint8_t>& s = slots_[static_cast<std::size_t>(n)];
    // The length is two 16-bit words, high word first, each low byte first: bytes 00 00 10 00 give
    // 16. An erased slot reads 0xFFFFFFFF, which is too long, so there is no CRC.
    const std::uint32_t length = static_cast<std::uint32_t>(s[1]) << 24 |
                                 static_cast<std::uint32_t>(s[0]) << 16 |
                                 static_cast<std::uint32_t>(s[3]) << 8 | s[2];
    if (length > s.size()) return std::nullopt;
    return crc32(s.data(), length);
}

bool BootReceiver::takePowerLoss() {
    // Each take returns its event once and clears it.
    return std::exchange(powerLoss_, false);
}

std::optional<int> BootReceiver::takeTrialStart() {
    return std::exchange(trial_, std::nullopt);
}

std::optional<unsigned> BootReceiver::takeSpeed() {
    return std::exchange(speed_, std::nullopt);
}

}  // namespace sensorsim
