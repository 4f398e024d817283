// Program-wide switches and values that the link and the shared routines read. The main window
// owns and sets them; they live here so that the link builds without any window.
#pragma once

#include <atomic>
#include <cstdint>

// 1 switches the frame trace on (debug menu).
extern int fl_debug;
// Set while the computer suspends: no byte is written or read.
extern std::atomic<bool> fl_suspend;
// Counts per second of the high-resolution counter, stored once at start. Here the counter is
// the monotonic clock in microseconds.
extern double pc_freq;
// The decimal mark of the user's locale, '.' or ','.
extern char dec_sep;
// The extra reply time in milliseconds that the settings give the link.
extern int delay_com;
// The longest extra reply time the settings file and the port dialog take: every exchange waits
// it, and closing the program waits for the exchange under way.
constexpr int kMaxDelayCom = 5000;
inline bool validDelayCom(long long ms) {
    return ms >= 0 && ms <= kMaxDelayCom;
}

// What the link knows of the connected sensor, for routines that depend on it: the firmware
// version (VerBP), the model register (dTip, low byte = model code) and the HART-FSK switch.
// They read the program's one link (dev_link); without a link, what setCurrentDevice left (0 at
// start).
int currentVerBP();
int currentDevTip();
int currentNoHartFsk();
// Sets the three values: in the program's link when one exists, and for the time without one.
void setCurrentDevice(int verBP, int devTip, int noHartFsk);
