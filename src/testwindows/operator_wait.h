// The wait of a check done by the operator's hands: the check's timer reads the board at every
// tick until the operator has gone through the check or STOP ends it.
#pragma once

#include <functional>

class QTimer;

namespace testwin {

// Waits, delivering messages, while the timer runs, for as long as the operator takes. The
// program's end stops the check as STOP does: stop() raises the window's stop flag, and the
// timer's next tick ends the check the way it ends after STOP (the board's check mode left); a
// tick that has not ended it within a bound by the clock is not waited for. True when the check
// ended by itself; false when the program's end stopped it, and then the timer no longer runs
// either way.
bool waitForOperator(QTimer* timer, int pollMs, const std::function<void()>& stop);

}  // namespace testwin
