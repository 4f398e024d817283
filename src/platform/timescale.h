// The program's one time scale: the factor on the fixed times it waits out (the production
// station's pauses and give-up times, the test windows', the line tools', the firmware loader's
// pauses for the sensor's erase, speed change and restart, the diagnostics' emulation pauses and
// its release at the program's end, the device connection's and the password's pauses, the
// monitor's and the main window's command, save and settle pauses, a script's Delay, the first-echo
// capture). It is 1 in the program;
// only tests lower it, so that long procedures run against the simulator in a fraction of their
// time. Times a test checks for their own length stay at scale 1 there.
#pragma once

#include <atomic>

namespace platform {

extern double time_scale;

// ms as the scale makes it.
int scaledMs(int ms);
// The same, never below atLeast: a wait that must still span what it waits for.
int scaledMs(int ms, int atLeast);

// A test may let the scale reach the link as well: its reply time-outs, its pauses between polls
// and the wire time it reckons for the line. Only on a pseudo-terminal (the simulator's line),
// and taken when the port opens, so that a link keeps the times it opened with. Off in the program.
extern std::atomic<bool> scale_link_times;

// The factor a link opening a port now takes: the scale where scale_link_times is on and the
// port is a pseudo-terminal, else 1.
double linkTimeScale(bool pseudoTerminal);

}  // namespace platform
