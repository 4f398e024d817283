/*
 * Acts for a loop-powered sensor only while settings_.on is set: init may put the measuring time
 * into tim_meas, command writes the default multiplier line, acknowledges a save or moves a serial
 * number from fl_rez into znum, and restart raises both restart counters.
 */
#include "sensorsim/two_wire.h"

namespace sensorsim {

namespace {
constexpr std::uint16_t kDone = 256;
// The default line's multipliers, nearest bin first.
constexpr std::uint16_t kDefaultMultiplier0 = 40, kDefaultMultiplierStep = 2;

// A missing register starts at 0 and becomes 1; the 16-bit cast wraps 65535 to 0.
void bump(std::map<std::uint16_t, std::uint16_t>& regs, int number) {
    if (number == 0) return;
    auto& v = regs[static_cast<std::uint16_t>(number)];
    v = static_cast<std::uint16_t>(v + 1);
}
}  // namespace

TwoWire::TwoWire(const FirmwareRegisters& f, const TwoWireSettings& s)
    : settings_(s),
      flRez_(f.number("fl_rez")),
      kk01_(f.number("kk01")),
      znum_(f.number("znum")),
      resetCount_(f.number("reset_count")),
      resetCount2_(f.number("reset_count2")),
      timMeas_(f.number("tim_meas")) {}

void TwoWire::init(std::map<std::uint16_t, std::uint16_t>& regs) const {
    if (settings_.on && timMeas_ != 0 && settings_.measureTime >= 0)
        regs[static_cast<std::uint16_t>(timMeas_)] = static_cast<std::uint16_t>(settings_.measureTime);
}

bool TwoWire::command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs) const {
    if (!settings_.on || flRez_ == 0) return false;
    const auto result = static_cast<std::uint16_t>(flRez_);
    switch (code) {
        case kDefaultLine:
            // Sixteen words from kk01 fall by 2 every second word: 40, 40, 38, 38, and so on down
            // to 26, 26.
            for (int i = 0; kk01_ != 0 && i < 16; ++i)
                regs[static_cast<std::uint16_t>(kk01_ + i)] =
                    static_cast<std::uint16_t>(kDefaultMultiplier0 - kDefaultMultiplierStep * (i / 2));
            regs[result] = kDone;
            return true;
        case kSave:
            regs[result] = kDone;
            return true;
        case kSetSerial: {
            // regs[] creates fl_rez as 0 if it was never written, which then counts as no number.
            const std::uint16_t serial = regs[result];
            if (serial == 0 || znum_ == 0) return true;  // no number: the result stays as written
            regs[static_cast<std::uint16_t>(znum_)] = serial;
            regs[result] = kDone;
            return true;
        }
        default:
            // Codes other than 77, 110 and 112 change nothing and return false.
            return false;
    }
}

void TwoWire::restart(std::map<std::uint16_t, std::uint16_t>& regs) const {
    if (!settings_.on) return;
    bump(regs, resetCount_);
    bump(regs, resetCount2_);
}

}  // namespace sensorsim
