// The address-switch check of the test stands: the operator sets the board's eight Modbus-address
// switches to 170, 85 and then the board's own number (its remainder by 200, 0 as 200) in turn;
// each tick restarts the board, so that it reads its switches, and reads the address it took.
#pragma once

#include <cstdint>

#include "factory/station.h"

namespace factory {

struct AddressSwitchTick {
    bool goOn = false;  // the panel shows the next position
    int wanted = 0;     // that position
    std::uint16_t actual = 0;
};
// One tick. step: the position the operator was last asked for (0 before the first); next: Next
// was pressed since (taken and cleared); err: the levers found wrong so far, and when the check
// ends its result (0 passed, else the wrong levers negated, -256 stopped or the board unread).
// address: where the board is read (-1 the link's own).
AddressSwitchTick addressSwitchTick(Station& st, int number, int step, bool& next, int& err, bool stopped,
                                    int address);

}  // namespace factory
