// Ending what a test runs meanwhile from a timer on the UI thread: a handler that runs until it is
// stopped, a modal window, a loop of the program's that waits for the operator.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <utility>

#include "common/wait.h"
#include "platform/clock.h"

namespace testutil {

// Ends the modal window on top, if any: how a wait for one that never comes gives up.
inline void endActiveModal() {
    QWidget* m = QApplication::activeModalWidget();
    if (auto* d = qobject_cast<QDialog*>(m)) {
        d->reject();
    } else if (m) {
        m->close();
    }
}

// Acts once, as soon as `cond` holds; never waits inside a handler, since the operation it waits
// for may be further down the same stack. When `cond` has not held after `limit`, the test fails
// saying what it waited for, and `giveUp` (`act` when none is given) ends the run all the same;
// where no timer is served meanwhile (a loop that pumps no messages), the watchdog ends the
// process once the grace has passed too. Once it has acted, nothing of the test acts any more:
// what is left of the call (a run that should stop, a window shown again) is bounded by a watchdog
// of its own, which ends the process naming the place where the ActWhen was made, should the
// scope outlast the longest wait and the grace. For a window that shows while a blocking call
// runs, see CloseEachShowing: this acts on its first showing only.
class ActWhen {
public:
    ActWhen(std::string what, std::function<bool()> cond, std::function<void()> act,
            std::chrono::milliseconds limit = std::chrono::seconds(60), std::function<void()> giveUp = {},
            std::chrono::milliseconds interval = std::chrono::milliseconds(5),
            std::source_location where = std::source_location::current())
        : what_(std::move(what)),
          cond_(std::move(cond)),
          act_(std::move(act)),
          giveUp_(giveUp ? std::move(giveUp) : act_),
          limit_(std::min<std::chrono::milliseconds>(limit, kLongestWait)),
          deadline_(platform::Clock::now() + limit_),
          where_(where) {
        watchdog_.emplace(what_, limit_ + kWatchdogGrace, where_);
        timer_.setInterval(static_cast<int>(interval.count()));
        QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
        timer_.start();
    }
    ActWhen(const ActWhen&) = delete;
    ActWhen& operator=(const ActWhen&) = delete;

    bool acted() const { return acted_; }

private:
    void check() {
        if (cond_()) {
            timer_.stop();
            // The scope's own wait no longer bounds it: the call goes on, with nothing of the
            // test's to end it if it never does.
            watchdog_.reset();
            watchdog_.emplace("what is left of the call after " + what_ + " acted",
                              kLongestWait + kWatchdogGrace, where_);
            acted_ = true;
            act_();
            return;
        }
        if (platform::Clock::now() < deadline_) return;
        timer_.stop();
        ADD_FAILURE() << testutil::gaveUp(limit_, what_);
        giveUp_();
    }

    std::string what_;
    std::function<bool()> cond_;
    std::function<void()> act_, giveUp_;
    std::chrono::milliseconds limit_;
    platform::Clock::time_point deadline_;
    std::source_location where_;
    QTimer timer_;
    bool acted_ = false;
    std::optional<Watchdog> watchdog_;
};

// Closes a window each time it shows while a blocking call of the test runs, and counts the
// showings; keep it to the scope of the call and of the wait for what the call leaves. `close`
// ends each of the first `expected` showings; one more fails the test at once ("<what>: shown 2 vs
// 1") and is ended by `giveUp`, so that the call goes on. The scope still running after `limit`
// fails the test, saying what it waited for, and `giveUp` ends the modal window on top; when no
// timer is served (a loop that pumps no messages) or the call still does not end, the watchdog
// ends the process once the grace has passed too. Fewer showings than expected fail the test when
// the scope ends.
class CloseEachShowing {
public:
    CloseEachShowing(std::string what, std::function<bool()> shown, std::function<void()> close,
                     int expected = 1, std::chrono::milliseconds limit = std::chrono::seconds(60),
                     std::function<void()> giveUp = endActiveModal,
                     std::chrono::milliseconds interval = std::chrono::milliseconds(5),
                     std::source_location where = std::source_location::current())
        : what_(std::move(what)),
          shown_(std::move(shown)),
          close_(std::move(close)),
          giveUp_(std::move(giveUp)),
          expected_(expected),
          limit_(std::min<std::chrono::milliseconds>(limit, kLongestWait)),
          deadline_(platform::Clock::now() + limit_),
          watchdog_("the call that shows " + what_ + " to end", limit_ + kWatchdogGrace, where) {
        timer_.setInterval(static_cast<int>(interval.count()));
        QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
        timer_.start();
    }
    ~CloseEachShowing() {
        timer_.stop();
        if (showings_ < expected_) ADD_FAILURE() << what_ << ": shown " << showings_ << " vs " << expected_;
    }
    CloseEachShowing(const CloseEachShowing&) = delete;
    CloseEachShowing& operator=(const CloseEachShowing&) = delete;

    int showings() const { return showings_; }

private:
    void check() {
        if (!shown_()) {
            showing_ = false;
        } else if (!showing_) {
            const int n = ++showings_;
            if (n <= expected_) {
                close_();
            } else {
                ADD_FAILURE() << what_ << ": shown " << n << " vs " << expected_;
                giveUp_();
            }
            // Closed, the window no longer passes for shown; one that is still up is not counted
            // again.
            showing_ = shown_();
        }
        if (expired_ || platform::Clock::now() < deadline_) return;
        expired_ = true;
        ADD_FAILURE() << gaveUp(limit_, "the call that shows " + what_ + " to end") << " (shown " << showings_
                      << " vs " << expected_ << ")";
        giveUp_();
    }

    std::string what_;
    std::function<bool()> shown_;
    std::function<void()> close_, giveUp_;
    int expected_;
    std::chrono::milliseconds limit_;
    platform::Clock::time_point deadline_;
    QTimer timer_;
    int showings_ = 0;
    bool showing_ = false, expired_ = false;
    Watchdog watchdog_;
};

// Gives up on a blocking call the test makes (a modal window that closes itself when its work is
// done, a run that ends by itself) once `limit` has passed: the test fails saying what it waited
// for, and `end` ends the call. Where no timer is served (a loop that pumps no messages) or `end`
// does not end it, the watchdog ends the process once the grace has passed too.
class GiveUpAfter {
public:
    GiveUpAfter(std::string what, std::chrono::milliseconds limit, std::function<void()> end,
                std::source_location where = std::source_location::current())
        : what_(std::move(what)),
          end_(std::move(end)),
          limit_(std::min<std::chrono::milliseconds>(limit, kLongestWait)),
          watchdog_(what_, limit_ + kWatchdogGrace, where) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ADD_FAILURE() << testutil::gaveUp(limit_, what_);
            end_();
        });
        timer_.start(static_cast<int>(limit_.count()));
    }
    GiveUpAfter(const GiveUpAfter&) = delete;
    GiveUpAfter& operator=(const GiveUpAfter&) = delete;

private:
    std::string what_;
    std::function<void()> end_;
    std::chrono::milliseconds limit_;
    QTimer timer_;
    Watchdog watchdog_;
};

}  // namespace testutil
