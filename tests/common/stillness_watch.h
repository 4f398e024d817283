// How long the window goes without delivering its messages while an action runs on the UI
// thread: the longest time between two ticks of a timer there, on the program's own clock.
#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/clock.h"

namespace testutil {

// The longest the window may go without delivering its messages: a user takes a window that is
// still for longer as hung.
constexpr auto kLongestStill = std::chrono::milliseconds(500);

class StillnessWatch {
public:
    StillnessWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    platform::Clock::duration during(const std::function<void()>& action) {
        longest_ = {};
        last_ = platform::Clock::now();
        timer_.start(kTick);
        action();
        tick();
        timer_.stop();
        return longest_;
    }

private:
    // How often the timer ticks while the window is watched.
    static constexpr auto kTick = std::chrono::milliseconds(10);

    void tick() {
        const auto now = platform::Clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    platform::Clock::time_point last_{};
    platform::Clock::duration longest_{};
};

inline std::int64_t ms(platform::Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace testutil
