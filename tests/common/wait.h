// Waiting for a condition with a deadline, delivering UI messages meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/messages.h"

namespace testutil {

// The longest a single wait of a test may take: several of them must still fit in the time CTest
// gives a whole suite, on a machine whose cores are all busy.
constexpr std::chrono::seconds kLongestWait{120};

// What a wait came to. True when the condition held in time; otherwise a failure that says what
// was waited for and how long, which ASSERT_TRUE and EXPECT_TRUE print. It stands in for a bool
// wherever one is taken.
class WaitResult : public ::testing::AssertionResult {
public:
    explicit WaitResult(const ::testing::AssertionResult& r) : ::testing::AssertionResult(r) {}
    operator bool() const { return static_cast<bool>(static_cast<const ::testing::AssertionResult&>(*this)); }
};

// Why a wait gave up: "gave up after 5000 ms waiting for <what>".
inline std::string gaveUp(std::chrono::milliseconds limit, const std::string& what) {
    std::string s = "gave up after " + std::to_string(limit.count()) + " ms";
    return what.empty() ? s : s + " waiting for " + what;
}

// Waits until cond() holds or `limit` has passed; `what` names the condition in the failure (the
// assertion's own text names it too, where the wait is asserted directly).
inline WaitResult waitUntil(const std::function<bool()>& cond,
                            std::chrono::milliseconds limit = std::chrono::seconds(5),
                            const std::string& what = {}) {
    if (limit > kLongestWait) {
        ADD_FAILURE() << "a wait of " << limit.count() << " ms is longer than a test may wait ("
                      << std::chrono::milliseconds(kLongestWait).count() << " ms)";
        limit = kLongestWait;
    }
    const auto deadline = platform::Clock::now() + limit;
    while (!cond()) {
        if (platform::Clock::now() >= deadline) {
            if (cond()) break;
            return WaitResult(::testing::AssertionFailure() << gaveUp(limit, what));
        }
        platform::pauseWithMessages(2);
    }
    return WaitResult(::testing::AssertionSuccess());
}

// The status a test process ends with when a wait could not be ended from the test.
constexpr int kWatchdogStatus = 3;

// How long a wait's own give-up (a timer's, a callback's) gets to end what it waited on before
// the watchdog ends the process.
constexpr std::chrono::seconds kWatchdogGrace{30};

// The deadline of a wait that what it waits on may keep from ever ending without the test's help:
// a loop of the program's that pumps no messages (so no timer of the test runs there), a thread
// stuck on a lock. When it has not been dismissed (destroyed) within `limit`, it ends the test
// process, naming the case and what was waited for; the suite runner then fails the suite, whose
// process ended before every case had run.
class Watchdog {
public:
    // `where` names the wait's place in the message (the caller's, unless passed on).
    Watchdog(std::string what, std::chrono::milliseconds limit,
             std::source_location where = std::source_location::current()) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string at =
            info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("the run");
        thread_ = std::thread([this, limit, where, at = std::move(at), what = std::move(what)] {
            std::unique_lock hold(lock_);
            if (dismissed_.wait_for(hold, limit, [this] { return done_; })) return;
            std::fflush(stdout);
            std::fprintf(stderr,
                         "%s:%u: Failure\nFAILED: %s: %s, and the wait could not be ended: the test "
                         "process ends here\n",
                         where.file_name(), static_cast<unsigned>(where.line()), at.c_str(),
                         gaveUp(std::chrono::duration_cast<std::chrono::milliseconds>(limit), what).c_str());
            std::fflush(stderr);
            std::_Exit(kWatchdogStatus);
        });
    }
    ~Watchdog() {
        {
            const std::lock_guard hold(lock_);
            done_ = true;
        }
        dismissed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex lock_;
    std::condition_variable dismissed_;
    bool done_ = false;
    std::thread thread_;
};

// A wait that a callback of the program's checks, where no timer of the test is served (a run that
// pumps no messages but logs as it goes): passed() holds once `limit` has gone by, and the first
// time it does the test fails saying what it waited for. A run that calls back no more does not
// need to be waited for either: past the limit and the grace, the watchdog ends the process.
class Deadline {
public:
    Deadline(std::string what, std::chrono::milliseconds limit)
        : what_(std::move(what)),
          limit_(std::min<std::chrono::milliseconds>(limit, kLongestWait)),
          end_(platform::Clock::now() + limit_),
          watchdog_(what_, limit_ + kWatchdogGrace) {}
    bool passed() {
        if (platform::Clock::now() < end_) return false;
        if (!told_) ADD_FAILURE() << gaveUp(limit_, what_);
        told_ = true;
        return true;
    }

private:
    std::string what_;
    std::chrono::milliseconds limit_;
    platform::Clock::time_point end_;
    bool told_ = false;
    Watchdog watchdog_;
};

}  // namespace testutil
