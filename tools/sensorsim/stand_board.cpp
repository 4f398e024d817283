/*
 * Models the sensor's board on the factory stand. On each restart it loads the address register
 * from the address switches, clears the run counter on a cold start when the settings ask for it,
 * and shows the reserve jumper while the switch-test register is 1. It answers the HART and
 * default-program switch commands from its settings, and it passes settings, init and writes to
 * `paths_`. Nothing happens unless `onStand` is set.
 */
#include "sensorsim/stand_board.h"

namespace sensorsim {

namespace {
// What commands 106 and 107 answer for a switch on and off.
constexpr std::uint16_t kHartOn = 1, kHartOff = 2, kDefProgOn = 2, kDefProgOff = 1;
}  // namespace

StandBoard::StandBoard(const FirmwareRegisters& f, const StandBoardSettings& settings, int model)
    : settings_(settings),
      paths_(f, model),
      runCount_(f.number("run_count")),
      modbusAdr_(f.number("modbus_adr")),
      flSwc_(f.number("fl_swc")),
      flSwTest_(f.number("fl_sw_test")),
      flRez_(f.number("fl_rez")) {
    paths_.setSettings(settings.paths);
}

void StandBoard::init(std::map<std::uint16_t, std::uint16_t>& regs) {
    if (!settings_.onStand) return;
    // A cold restart runs before `paths_.init`.
    restart(regs, true);
    paths_.init(regs);
}

void StandBoard::restart(std::map<std::uint16_t, std::uint16_t>& regs, bool cold) const {
    if (!settings_.onStand) return;
    if (modbusAdr_ != 0)
        regs[static_cast<std::uint16_t>(modbusAdr_)] =
            static_cast<std::uint16_t>(settings_.addressSwitches & 0xFF);
    if (cold && settings_.coldStartClears && runCount_ != 0) regs[static_cast<std::uint16_t>(runCount_)] = 0;
    showJumper(regs);
}

void StandBoard::written(std::uint16_t number, std::map<std::uint16_t, std::uint16_t>& regs) {
    if (!settings_.onStand) return;
    if (flSwTest_ != 0 && number == flSwTest_) showJumper(regs);
    paths_.written(number, regs);
}

bool StandBoard::command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs) const {
    // Both switch commands are answered only when `paths_` reports itself present and fl_rez
    // exists; otherwise the code goes back to the caller.
    if (!settings_.onStand || !paths_.present() || flRez_ == 0) return false;
    const auto result = static_cast<std::uint16_t>(flRez_);
    if (code == kHartSwitch) {
        regs[result] = settings_.hartSwitch ? kHartOn : kHartOff;
        return true;
    }
    if (code == kDefProgSwitch) {
        regs[result] = settings_.defProgSwitch ? kDefProgOn : kDefProgOff;
        return true;
    }
    return false;
}

void StandBoard::setSettings(const StandBoardSettings& s, std::map<std::uint16_t, std::uint16_t>& regs) {
    settings_ = s;
    paths_.setSettings(s.paths);
    showJumper(regs);
}

void StandBoard::showJumper(std::map<std::uint16_t, std::uint16_t>& regs) const {
    if (!settings_.onStand || flSwc_ == 0 || flSwTest_ == 0) return;
    // Outside the check mode the register keeps what the firmware last put there.
    if (regs[static_cast<std::uint16_t>(flSwTest_)] != 1) return;
    regs[static_cast<std::uint16_t>(flSwc_)] = settings_.reserveJumper ? 1 : 0;
}

}  // namespace sensorsim
