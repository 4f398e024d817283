// Monotonic time and precise waits without spinning.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

// Sleeps until the absolute deadline on the monotonic clock (clock_nanosleep with
// TIMER_ABSTIME), restarting after signals; returns at once for a deadline in the past.
void sleepUntil(Clock::time_point deadline);

// Waits ms milliseconds to the millisecond (an absolute deadline taken now).
void preciseWaitMs(int ms);

// Lets the calling thread's sleeps end at their deadlines: by default the kernel may run a
// sleeper's timer up to 50 us late to batch wake-ups, which adds up over waits of a few
// milliseconds. For threads that pace an exchange; affects that thread only.
void usePreciseTimers();

// Milliseconds since an arbitrary fixed point, monotonic (GetTickCount's role).
std::int64_t tickMs();

}  // namespace platform
