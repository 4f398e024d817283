#include "sensorsim/stand_operator.h"

namespace sensorsim {

namespace {
constexpr int kAddressLevers = 8, kJumperLevers = 2;
}

void StandOperator::onPicture(int levers, int wanted) {
    ++pictures_;
    const int value = pictures_ == mistakeStep_ ? mistakeValue_ : wanted;
    StandBoardSettings s = board_.config().standBoard;
    if (levers == kAddressLevers) s.addressSwitches = value;
    if (levers == kJumperLevers) s.reserveJumper = value != 0;
    board_.setStandBoard(s);
    if (pressNext) pressNext();
}

}  // namespace sensorsim
