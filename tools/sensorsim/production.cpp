/*
 * Models a sensor's production registers inside a shared register map. The constructor looks up
 * each register's number in the firmware table, init seeds the map, and written, command and
 * restart react to what a client does. A mode written to the write-address register copies that
 * mode's DEV word from its record into the live DEV register, and a DEV write goes back into the
 * current mode's record, so the two stay in step. Command 103 sets a flag that the caller collects
 * with takePowerReset after replying. restart bumps the run counter and opens the window that
 * silent() checks.
 */
#include "sensorsim/production.h"

namespace sensorsim {

ProductionRegisters::ProductionRegisters(const FirmwareRegisters& f, const ProductionSettings& s)
    : settings_(s),
      vnum_(f.number("vnum")),
      tip_(f.number("tip")),
      flSwc_(f.number("fl_swc")),
      flLimDist_(f.number("fl_lim_dist")),
      fbSwitch_(f.number("fb_switch")),
      regW_(f.number("reg_w")),
      reg_(f.number("reg")),
      dev_(f.number("dev")),
      regtab_(f.number("regtab")),
      runCount_(f.number("run_count")),
      fl_rez_(f.number("fl_rez")),
      znum_(f.number("znum")),
      softConf_(f.number("soft_conf")),
      rele0_(f.number("rele0")),
      rele1_(f.number("rele1")) {}

void ProductionRegisters::init(std::map<std::uint16_t, std::uint16_t>& regs) const {
    // A register number of 0 means the firmware lacks the register, so put skips it; numbers and
    // values are cut to 16 bits.
    const auto put = [&regs](int number, int value) {
        if (number != 0) regs[static_cast<std::uint16_t>(number)] = static_cast<std::uint16_t>(value);
    };
    put(vnum_, settings_.vnum);
    put(flSwc_, settings_.flSwc);
    put(flLimDist_, settings_.flLimDist);
    put(fbSwitch_, settings_.fbSwitch);
    put(reg_, 1);
    // Each of modes 1..4 gets DEV 960 in its record and the live DEV matches, so a fresh sensor
    // shows the same DEV in every mode; without a record table nothing is seeded.
    for (int mode = 1; mode <= 4 && regtab_ != 0; ++mode) put(recordDev(mode), 960);
    put(dev_, 960);
}

int ProductionRegisters::recordDev(int mode) const {
    // Records lie kRecordStride words apart from mode 1 on; e.g. regtab_ 500 and mode 3 give 500 +
    // 2 * 31 + 3 = 565.
    return regtab_ + (mode - 1) * kRecordStride + kDevOffset;
}

void ProductionRegisters::written(std::uint16_t number, std::uint16_t value,
                                  std::map<std::uint16_t, std::uint16_t>& regs, Clock::time_point now) {
    const int n = number;
    if (n == 0) return;
    // The mode chosen by its write address shows in the read one, with that mode's DEV.
    if (n == regW_ && value >= 1 && value <= 4 && regtab_ != 0) {
        if (reg_ != 0) regs[static_cast<std::uint16_t>(reg_)] = value;
        if (dev_ != 0)
            regs[static_cast<std::uint16_t>(dev_)] = regs[static_cast<std::uint16_t>(recordDev(value))];
    }
    // A DEV write is stored back into the record of the mode held in the read register; a mode
    // outside 1..4 there leaves every record untouched.
    if (n == dev_ && regtab_ != 0 && reg_ != 0) {
        const int mode = regs[static_cast<std::uint16_t>(reg_)];
        if (mode >= 1 && mode <= 4) regs[static_cast<std::uint16_t>(recordDev(mode))] = value;
    }
    // Every write to a relay register is logged with its time, duplicates included, so the last
    // entry per output is its present state.
    if (n == rele0_) relays_.push_back({0, value, now});
    if (n == rele1_) relays_.push_back({1, value, now});
}

bool ProductionRegisters::command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs) {
    // Codes outside this set return false so that another handler can claim them.
    if (code != 65 && code != 66 && code != 73 && code != 96 && code != 103) return false;
    const auto result = static_cast<std::uint16_t>(fl_rez_);
    // The result register doubles as the argument slot: what it held before the command is the
    // input.
    const std::uint16_t argument = regs[result];
    // A configured failure takes precedence: no side effect, only kFailed in the result register.
    if (settings_.failingCommands.count(code) != 0) {
        regs[result] = kFailed;
        return true;
    }
    switch (code) {
        case 65:
            if (softConf_ != 0) regs[static_cast<std::uint16_t>(softConf_)] = argument;
            return true;  // the sensor reports nothing for this one
        case 66:
            if (znum_ != 0) regs[static_cast<std::uint16_t>(znum_)] = argument;
            break;
        case 103:
            powerReset_ = true;
            break;
        default:
            break;
    }
    regs[result] = 256;
    return true;
}

bool ProductionRegisters::takePowerReset() {
    // Reading clears the flag, so one command 103 causes exactly one reset.
    const bool r = powerReset_;
    powerReset_ = false;
    return r;
}

void ProductionRegisters::restart(std::map<std::uint16_t, std::uint16_t>& regs, Clock::time_point now) {
    // The run counter goes up by one per restart and wraps from 65535 to 0 as a 16-bit word.
    if (runCount_ != 0) ++regs[static_cast<std::uint16_t>(runCount_)];
    silentUntil_ = now + std::chrono::milliseconds(settings_.restartSilentMs);
}

}  // namespace sensorsim
