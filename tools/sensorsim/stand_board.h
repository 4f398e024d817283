// A board on the factory test stand (the board under test answers at its stand address): a
// cold start (command 103) that clears its run counter, the Modbus address it reads from its
// eight address switches at every start, and the reserve-program jumper that fl_swc shows while
// the switch-check mode (fl_sw_test 1) is on. The operator moves switches and jumper by hand.
// A KAV-8x board has three DIP switches: "FF" is the jumper's place, and commands 106 and 107
// answer the "HART" and "DefProg" switches in fl_rez; and its receive paths (path_board.h).
#pragma once

#include <cstdint>
#include <map>

#include "sensorsim/firmware_registers.h"
#include "sensorsim/path_board.h"

namespace sensorsim {

struct StandBoardSettings {
    bool onStand = false;     // the sensor is a bare board on the test stand
    int addressSwitches = 0;  // the eight levers, bit 7 leftmost
    bool reserveJumper = false;
    bool coldStartClears = true;  // false: a board whose run counter survives the cold start
    bool hartSwitch = false, defProgSwitch = false;
    PathBoardSettings paths;
};

class StandBoard {
public:
    static constexpr std::uint16_t kColdStart = 103;
    static constexpr std::uint16_t kHartSwitch = 106, kDefProgSwitch = 107;

    StandBoard(const FirmwareRegisters& firmware, const StandBoardSettings& settings, int model = 0);
    void init(std::map<std::uint16_t, std::uint16_t>& regs);
    // Every start: the switches are read again; a cold start also clears the run counter.
    void restart(std::map<std::uint16_t, std::uint16_t>& regs, bool cold) const;
    void written(std::uint16_t number, std::map<std::uint16_t, std::uint16_t>& regs);
    // The switch commands; false for any other.
    bool command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs) const;
    void overlay(std::uint16_t start, std::vector<std::uint16_t>& values,
                 const std::map<std::uint16_t, std::uint16_t>& regs) const {
        if (settings_.onStand) paths_.overlay(start, values, regs);
    }
    int path() const { return paths_.path(); }
    // The operator's hands: the switches take effect at the next start, the jumper at once.
    void setSettings(const StandBoardSettings& s, std::map<std::uint16_t, std::uint16_t>& regs);
    const StandBoardSettings& settings() const { return settings_; }

private:
    void showJumper(std::map<std::uint16_t, std::uint16_t>& regs) const;

    StandBoardSettings settings_;
    PathBoard paths_;
    int runCount_, modbusAdr_, flSwc_, flSwTest_, flRez_;
};

}  // namespace sensorsim
