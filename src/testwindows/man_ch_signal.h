// SIGNAL TEST of the single-sensor window: the unit's folder emptied of snapshots, the sensor
// identified, its application off for the test, the two ranges and the zero level, the
// application back, the save and the report block.
#pragma once

#include "factory/runner.h"

namespace testwin {

class TestFrame;

// Done when the test passed.
StepResult manChSignalTest(TestFrame& f, const char* name);

}  // namespace testwin
