/*
 * Turns each switch-panel picture into board settings: it copies the sensor's stand-board
 * settings, changes only the levers the picture names, writes them back and then presses Next if a
 * handler is set.
 */
#include "sensorsim/stand_operator.h"

namespace sensorsim {

namespace {
constexpr int kAddressLevers = 8, kJumperLevers = 2, kDipLevers = 3;
// The DIP switches' bits: "FF" (the jumper's place), "HART", "DefProg".
constexpr int kFf = 1, kHart = 2, kDefProg = 4;
}  // namespace

void StandOperator::onPicture(int levers, int wanted) {
    ++pictures_;
    // Pictures count from 1 because the counter rises first, so the default mistake step 0 never
    // matches.
    const int value = pictures_ == mistakeStep_ ? mistakeValue_ : wanted;
    StandBoardSettings s = board_.config().standBoard;
    if (levers == kAddressLevers) s.addressSwitches = value;
    if (levers == kJumperLevers) s.reserveJumper = value != 0;
    if (levers == kDipLevers) {
        s.reserveJumper = (value & kFf) != 0;
        s.hartSwitch = (value & kHart) != 0;
        s.defProgSwitch = (value & kDefProg) != 0;
    }
    board_.setStandBoard(s);
    if (pressNext) pressNext();
}

}  // namespace sensorsim
