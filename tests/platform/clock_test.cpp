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

}  // namespace
