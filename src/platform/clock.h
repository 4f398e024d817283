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

// Milliseconds since an arbitrary fixed point, monotonic (GetTickCount's role).
std::int64_t tickMs();

}  // namespace platform
