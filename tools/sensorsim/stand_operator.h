// The operator at the test stand: when the window's switch panel shows a picture, sets the
// board's switches or jumper as it shows (or, told to, wrongly at one step) and presses "Next".
#pragma once

#include <functional>

#include "sensorsim/sensor.h"

namespace sensorsim {

class StandOperator {
public:
    explicit StandOperator(Sensor& board) : board_(board) {}
    // The picture asks for `wanted` on `levers` levers: 8 are the address switches, 2 the
    // reserve-program jumper (2 on, 0 off), 3 a KAV-8x board's DIP switches. Then Next is pressed.
    void onPicture(int levers, int wanted);
    // At the picture number `step` (1 first) the operator sets `value` instead.
    void mistakeAt(int step, int value) {
        mistakeStep_ = step;
        mistakeValue_ = value;
    }
    std::function<void()> pressNext;
    int pictures() const { return pictures_; }

private:
    Sensor& board_;
    int pictures_ = 0, mistakeStep_ = 0, mistakeValue_ = 0;
};

}  // namespace sensorsim
