// A processor board on the board-test stand, as the stand's own checks find it: the HART and
// fieldbus switches it reports on commands 106 and 107, the number command 108 puts on its
// indicator, its PLL's lock word per REG (a board that locks only once f0 is 120), its
// reserve-program jumper, and the unit number that a restart brings back from flash.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

struct KitBoardSettings {
    bool onKitStand = false;
    // The switch states the board reports (1 or 2; 0: it reports none).
    int hartSwitch = 1, fieldbusSwitch = 2;
    // The reserve-program jumper as fl_swc shows it.
    int reserveSwitch = 0;
    // pll_state at REG 1..4 (0: locked).
    std::array<int, 4> pllState{0, 0, 0, 0};
    // The PLL locks only with f0 120 (it reads `unlocked` otherwise).
    bool locksOnlyAtF0_120 = false;
    int unlocked = 5;
};

class KitBoard {
public:
    using Regs = std::map<std::uint16_t, std::uint16_t>;
    static constexpr std::uint16_t kHartSwitch = 106, kFieldbusSwitch = 107, kIndicator = 108;

    KitBoard(const FirmwareRegisters& firmware, const KitBoardSettings& settings);
    void init(Regs& regs);
    // The unit number comes back from flash (as first made when never saved).
    void restart(Regs& regs, const Regs& flash) const;
    void written(std::uint16_t number, std::uint16_t value, Regs& regs);
    bool command(std::uint16_t code, Regs& regs);
    void setSettings(const KitBoardSettings& s, Regs& regs);
    int indicator() const { return indicator_; }

private:
    void showPll(Regs& regs) const;
    KitBoardSettings s_;
    int vnum_, flRez_, regW_, f0_, pllState_, flSwc_;
    std::uint16_t madeVnum_ = 0;
    int reg_ = 1, indicator_ = -1;
    bool f0At120_ = false;
};

}  // namespace sensorsim
