// The 3D window's final report: the sensor checked once more (reserve switch, 3D view mode, module
// angles, output current, identity), its serial number in znum.txt and in the normalised
// sensors' ZNM.txt, the FZAG text, the Bluetooth number, the serial number in flash, five
// reference snapshots, the first-echo flag and, when asked, the SD card, into cmp/rep/final_rep.txt
// whose last line is "<< OK >>" or the first error found.
#pragma once

#include "testwindows/test_frame.h"

namespace testwin {

// The report of the identified sensor; true when it was saved and every check passed.
bool makerep(TestFrame& f, Bench& b);

// "Report": the sensor identified with its report lines, its folder, the report.
StepResult finalReport(TestFrame& f, const char* name);

}  // namespace testwin
