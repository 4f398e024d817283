// What the minimum-amplitude-line tools share: the fixed pauses, the times the sensor needs
// between a command and the next step, and the line they add to the operation log. Window
// messages are delivered during a pause, so timers and clicks go on; the operations' busy flags
// keep them from running twice. Tests shorten the pauses by lowering the scale.
#pragma once

#include <string>

extern double lma_timescale;  // 1 in the program
void lmaPause(int ms);
// A fixed time of the tools (a pause, a give-up time) as the scale makes it.
int lmaScaled(int ms);
// A line in the operation log (nothing when there is no log).
void lmaLog(const std::string& line);
