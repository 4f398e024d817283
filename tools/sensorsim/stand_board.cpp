#include "sensorsim/stand_board.h"

namespace sensorsim {

StandBoard::StandBoard(const FirmwareRegisters& f, const StandBoardSettings& settings)
    : settings_(settings),
      runCount_(f.number("run_count")),
      modbusAdr_(f.number("modbus_adr")),
      flSwc_(f.number("fl_swc")),
      flSwTest_(f.number("fl_sw_test")) {}

void StandBoard::init(std::map<std::uint16_t, std::uint16_t>& regs) const {
    if (!settings_.onStand) return;
    restart(regs, true);
}

void StandBoard::restart(std::map<std::uint16_t, std::uint16_t>& regs, bool cold) const {
    if (!settings_.onStand) return;
    if (modbusAdr_ != 0)
        regs[static_cast<std::uint16_t>(modbusAdr_)] =
            static_cast<std::uint16_t>(settings_.addressSwitches & 0xFF);
    if (cold && settings_.coldStartClears && runCount_ != 0) regs[static_cast<std::uint16_t>(runCount_)] = 0;
    showJumper(regs);
}

void StandBoard::written(std::uint16_t number, std::map<std::uint16_t, std::uint16_t>& regs) const {
    if (settings_.onStand && flSwTest_ != 0 && number == flSwTest_) showJumper(regs);
}

void StandBoard::setSettings(const StandBoardSettings& s, std::map<std::uint16_t, std::uint16_t>& regs) {
    settings_ = s;
    showJumper(regs);
}

void StandBoard::showJumper(std::map<std::uint16_t, std::uint16_t>& regs) const {
    if (!settings_.onStand || flSwc_ == 0 || flSwTest_ == 0) return;
    // Outside the check mode the register keeps what the firmware last put there.
    if (regs[static_cast<std::uint16_t>(flSwTest_)] != 1) return;
    regs[static_cast<std::uint16_t>(flSwc_)] = settings_.reserveJumper ? 1 : 0;
}

}  // namespace sensorsim
