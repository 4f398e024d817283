/*
 * command carries out the four block codes on the register map. Store copies kWords registers from
 * the buf_param window into stored_, load writes them back, erase empties the block, and name
 * spreads the block's name over the window one byte per register. Each sets the fl_rez register to
 * 256 when done or 2 when there is no block. If the firmware lacks the commands or has no buffer
 * register, the codes are accepted but nothing changes.
 */
#include "sensorsim/fzag.h"

namespace sensorsim {

namespace {
constexpr std::uint16_t kDone = 256;
constexpr std::uint16_t kMissing = 2;  // the load found no block
constexpr int kNameWords = 10, kNameAt = 4;
}  // namespace

FzagBlock::FzagBlock(const FirmwareRegisters& f, const FzagSettings& s)
    : supported_(s.supported), buf_(f.number("buf_param")), flRez_(f.number("fl_rez")), stored_(s.stored) {
    // A starting block of any nonzero length is cut or zero-padded to 314 words; an empty one
    // stays empty, meaning no block.
    if (!stored_.empty()) stored_.resize(kWords, 0);
}

bool FzagBlock::command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs) {
    // Any other code returns false, so the caller handles it.
    if (code != kStore && code != kLoad && code != kErase && code != kName) return false;
    if (!supported_ || buf_ == 0) return true;
    const auto at = [this](int i) { return static_cast<std::uint16_t>(buf_ + i); };
    const auto result = static_cast<std::uint16_t>(flRez_);
    switch (code) {
        case kStore:
            stored_.assign(kWords, 0);
            // Reading through operator[] turns any absent window register into 0 in the stored
            // block.
            for (int i = 0; i < kWords; ++i) stored_[static_cast<std::size_t>(i)] = regs[at(i)];
            regs[result] = kDone;
            break;
        case kLoad:
            if (stored_.empty()) {
                regs[result] = kMissing;
                break;
            }
            for (int i = 0; i < kWords; ++i) regs[at(i)] = stored_[static_cast<std::size_t>(i)];
            regs[result] = kDone;
            break;
        case kErase:
            stored_.clear();
            regs[result] = kDone;
            break;
        // The name starts at stored word 4 and takes the low byte, then the high byte, of up to
        // ten words. A word 0x4241 puts 0x41 at buf and 0x42 at buf+1.
        case kName: {
            int n = 0;
            for (int w = 0; w < kNameWords && !stored_.empty(); ++w) {
                const std::uint16_t word = stored_[static_cast<std::size_t>(kNameAt + w)];
                for (const int c : {word & 0xFF, word >> 8}) {
                    if (c == 0 || c == ' ') {
                        // Setting w past the end also ends the outer loop at the first zero or
                        // space.
                        w = kNameWords;
                        break;
                    }
                    regs[at(n++)] = static_cast<std::uint16_t>(c);
                }
            }
            // The rest of the 21 registers are zeroed, so a longer name from before leaves nothing
            // behind.
            for (int i = n; i < 2 * kNameWords + 1; ++i) regs[at(i)] = 0;
            regs[result] = stored_.empty() ? kMissing : kDone;
            break;
        }
        default:
            break;
    }
    return true;
}

}  // namespace sensorsim
