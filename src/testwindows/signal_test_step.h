// SIGNAL TEST of a test window: the bench by the sensor's inclinometer, the old snapshots
// deleted, the application set for the test, the ceiling or corridor procedure, the sensor's own
// application back, the save and the mode report; and the absorber prompt on the window's
// Continue button.
#pragma once

#include "factory/signal_test.h"
#include "testwindows/test_frame.h"

namespace testwin {

// The prompt as the window shows it: Continue with its caption, the 100 ms count, wait.mp3.
factory::AbsorberPrompt absorberPrompt(TestFrame& f);

// What the procedures take of the window: its pause, type word and Akr, and the prompt judged by
// the window's absorber row (prompt is kept by reference).
factory::SignalTestInput signalInput(TestFrame& f, const factory::AbsorberRow& row,
                                     const factory::AbsorberPrompt& prompt);

// The step: Done when the procedure and the mode report passed. A bench other than the ceiling
// ends the do-all chain without its finish.
StepResult signalTest(TestFrame& f, const char* name);

}  // namespace testwin
