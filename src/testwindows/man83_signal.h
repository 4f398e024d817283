// SIGNAL TEST of the model-34 window: the folder, the bench the operator chose, the old snapshots
// of that bench deleted, the sensor identified, the ceiling or corridor procedure with the
// absorber prompt on the window's Continue button, the report block and the finish line.
#pragma once

#include "factory/runner.h"

namespace testwin {

class TestFrame;

// Done when the test and its report passed; the finish line is logged either way.
StepResult man83fchSignalTest(TestFrame& f, const char* name);

// The expected zero levels the test compares against, taken when the window is shown:
// configs/zldef.txt over the built-in table, then the model's own from the configuration file.
void readZeroLevels(TestFrame& f);

}  // namespace testwin
