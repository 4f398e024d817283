// Waiting for a condition with a deadline, delivering UI messages meanwhile.
#pragma once

#include <chrono>
#include <functional>

#include "platform/clock.h"
#include "platform/messages.h"

namespace testutil {

inline bool waitUntil(const std::function<bool()>& cond,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = platform::Clock::now() + limit;
    while (!cond()) {
        if (platform::Clock::now() >= deadline) return cond();
        platform::pauseWithMessages(2);
    }
    return true;
}

}  // namespace testutil
