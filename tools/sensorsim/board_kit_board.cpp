/*
 * Simulates a processor board on the board-test stand over a shared register map; most entry
 * points do nothing unless onKitStand is set. init records the unit number as made and shows the
 * jumper and PLL words. written tracks REG and f0 and redraws the PLL word. command answers
 * 106-108 through fl_rez, and restart puts back vnum from flash.
 */
#include "sensorsim/board_kit_board.h"

namespace sensorsim {

namespace {
constexpr std::uint16_t kDone = 256;
constexpr std::uint16_t kLockingF0 = 120;
}  // namespace

KitBoard::KitBoard(const FirmwareRegisters& f, const KitBoardSettings& settings)
    : s_(settings),
      vnum_(f.number("vnum")),
      flRez_(f.number("fl_rez")),
      regW_(f.number("reg_w")),
      f0_(f.number("f0")),
      pllState_(f.number("pll_state")),
      flSwc_(f.number("fl_swc")) {}

void KitBoard::init(Regs& regs) {
    if (!s_.onKitStand) return;
    // The value at init is what restart falls back to when flash holds no vnum; an absent register
    // is inserted as 0.
    if (vnum_ != 0) madeVnum_ = regs[static_cast<std::uint16_t>(vnum_)];
    if (flSwc_ != 0) regs[static_cast<std::uint16_t>(flSwc_)] = static_cast<std::uint16_t>(s_.reserveSwitch);
    showPll(regs);
}

void KitBoard::restart(Regs& regs, const Regs& flash) const {
    if (!s_.onKitStand || vnum_ == 0) return;
    const auto saved = flash.find(static_cast<std::uint16_t>(vnum_));
    regs[static_cast<std::uint16_t>(vnum_)] = saved != flash.end() ? saved->second : madeVnum_;
}

void KitBoard::written(std::uint16_t number, std::uint16_t value, Regs& regs) {
    if (!s_.onKitStand || number == 0) return;
    // Only 1..4 is taken, so reg_ stays a valid index into pllState; any other value keeps the
    // last REG.
    if (number == regW_ && value >= 1 && value <= 4) reg_ = value;
    // Every f0 write decides the lock anew: 120 allows locking, anything else takes it away.
    if (number == f0_) f0At120_ = value == kLockingF0;
    if (number == regW_ || number == f0_) showPll(regs);
}

bool KitBoard::command(std::uint16_t code, Regs& regs) {
    if (!s_.onKitStand || flRez_ == 0) return false;
    const auto rez = static_cast<std::uint16_t>(flRez_);
    switch (code) {
        case kHartSwitch:
            regs[rez] = static_cast<std::uint16_t>(s_.hartSwitch);
            return true;
        case kFieldbusSwitch:
            regs[rez] = static_cast<std::uint16_t>(s_.fieldbusSwitch);
            return true;
        case kIndicator:
            // The number the caller left in fl_rez becomes the indicator value; 256 then marks the
            // command done.
            indicator_ = regs[rez];
            regs[rez] = kDone;
            return true;
        default:
            return false;
    }
}

void KitBoard::setSettings(const KitBoardSettings& s, Regs& regs) {
    s_ = s;
    if (flSwc_ != 0) regs[static_cast<std::uint16_t>(flSwc_)] = static_cast<std::uint16_t>(s_.reserveSwitch);
    showPll(regs);
}

void KitBoard::showPll(Regs& regs) const {
    if (pllState_ == 0) return;
    int v = s_.pllState[static_cast<std::size_t>(reg_ - 1)];
    // Without f0 at 120 the word is `unlocked` whatever REG says: REG 2 with pllState {0, 3, 0, 0}
    // reads 5 by default, not 3.
    if (s_.locksOnlyAtF0_120 && !f0At120_) v = s_.unlocked;
    regs[static_cast<std::uint16_t>(pllState_)] = static_cast<std::uint16_t>(v);
}

}  // namespace sensorsim
