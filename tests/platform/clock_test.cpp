// The absolute-deadline wait: it must read the same clock as platform::Clock, or a deadline lands
// decades away (returns at once, or never).
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using platform::Clock;
using std::chrono::milliseconds;

TEST(SleepUntil, NeverReturnsBeforeTheDeadline) {
    for (const int ms : {1, 7, 30}) {
        const auto deadline = Clock::now() + milliseconds(ms);
        platform::sleepUntil(deadline);
        EXPECT_GE(Clock::now(), deadline) << ms << " ms";
    }
    const auto start = platform::tickMs();
    platform::preciseWaitMs(25);
    EXPECT_GE(platform::tickMs() - start, 25);
}

TEST(SleepUntil, PastDeadlineReturnsAtOnce) {
    // A deadline long gone (or the clock's epoch itself) must not be taken as "sleep that long".
    platform::sleepUntil(Clock::now() - std::chrono::hours(1));
    platform::sleepUntil(Clock::time_point{});
    platform::preciseWaitMs(0);
    platform::preciseWaitMs(-5);
    SUCCEED();
}

}  // namespace
