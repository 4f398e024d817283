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
// saying what it waited for, and `giveUp` (`act` when none is given) ends the run all the same.
class ActWhen {
public:
    ActWhen(std::string what, std::function<bool()> cond, std::function<void()> act,
            std::chrono::milliseconds limit = std::chrono::seconds(60), std::function<void()> giveUp = {},
            std::chrono::milliseconds interval = std::chrono::milliseconds(5))
        : what_(std::move(what)),
          cond_(std::move(cond)),
          act_(std::move(act)),
          giveUp_(giveUp ? std::move(giveUp) : act_),
          limit_(std::min<std::chrono::milliseconds>(limit, kLongestWait)),
          deadline_(platform::Clock::now() + limit_) {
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
    QTimer timer_;
    bool acted_ = false;
};

// Gives up on a blocking call the test makes (a modal window that closes itself when its work is
// done, a run that ends by itself) once `limit` has passed: the test fails saying what it waited
// for, and `end` ends the call.
class GiveUpAfter {
public:
    GiveUpAfter(std::string what, std::chrono::milliseconds limit, std::function<void()> end)
        : what_(std::move(what)),
          end_(std::move(end)),
          limit_(std::min<std::chrono::milliseconds>(limit, kLongestWait)) {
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
};

}  // namespace testutil
