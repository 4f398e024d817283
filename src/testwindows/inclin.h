// The inclinometer's zero in a test window: the production window's calibration with the
// window's averaging wait, incl.txt in the sensor's VNum folder and its line in the report.
#pragma once

#include "testwindows/test_frame.h"

namespace testwin {

// The calibration of the connected sensor; true when incl.txt was written and the zero saved.
bool inclin(TestFrame& f, Bench& b);

// "Inclinometer": the sensor identified, its folder, identified again, the calibration.
StepResult inclinometer(TestFrame& f, const char* name);

}  // namespace testwin
