#include "platform/clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace platform {

// libstdc++'s steady_clock reads CLOCK_MONOTONIC, so its time points are the clock_nanosleep
// deadlines on that clock without any conversion.
void sleepUntil(Clock::time_point deadline) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    if (ns <= 0) return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    // The absolute deadline stays valid across signal interruptions: just sleep again.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void preciseWaitMs(int ms) {
    if (ms <= 0) return;
    sleepUntil(Clock::now() + std::chrono::milliseconds(ms));
}

void usePreciseTimers() {
    // The smallest slack the kernel takes (0 would mean "back to the default").
    constexpr unsigned long kSlackNs = 1;
    prctl(PR_SET_TIMERSLACK, kSlackNs, 0, 0, 0);
}

std::int64_t tickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace platform
