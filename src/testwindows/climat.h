// "Climatic" of a test window: the climatic run of every sensor on the bus, its time-out on the
// window's timer, and the parameter block of the sensor last connected saved.
#pragma once

#include "testwindows/test_frame.h"

namespace testwin {

StepResult climatic(TestFrame& f, const char* name);

}  // namespace testwin
