#include "sensorsim/wire_clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace sensorsim {

void sleepUntil(std::chrono::steady_clock::time_point deadline) {
    // steady_clock reads CLOCK_MONOTONIC: its time points are clock_nanosleep deadlines as they stand.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    if (ns <= 0) return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void usePreciseTimers() {
    constexpr unsigned long kSlackNs = 1;  // the smallest; 0 would mean "back to the default"
    prctl(PR_SET_TIMERSLACK, kSlackNs, 0, 0, 0);
}

}  // namespace sensorsim
