// The simulator's own waits: replies leave at their due times on the monotonic clock.
#pragma once

#include <chrono>

namespace sensorsim {

// Sleeps until the absolute deadline on the monotonic clock, restarting after signals.
void sleepUntil(std::chrono::steady_clock::time_point deadline);

// Lets the calling thread's sleeps end at their deadlines instead of up to the kernel's default
// timer slack (50 us) later. Affects the calling thread only.
void usePreciseTimers();

}  // namespace sensorsim
