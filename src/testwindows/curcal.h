// The current output's calibration of a test window against the calibration board at address
// 254: the production window's calibration with the window's texts, one board reading a point,
// cur.txt in the cmp folder whatever the outcome, and its line in the report.
#pragma once

#include "factory/calibration.h"
#include "testwindows/test_frame.h"

namespace testwin {

// The texts of the test windows' calibration.
extern const factory::CurTexts kCurTexts;

// The calibration: true when the new constants were written and saved.
bool curcal(Bench& b);

// "Current DAC calibration": without a board on the line nothing is counted; a refused folder
// ends the do-all chain.
StepResult currentCalibration(TestFrame& f, const char* name);

}  // namespace testwin
