#include "testwindows/operator_wait.h"

#include <QTimer>
#include <chrono>

#include "platform/clock.h"
#include "platform/messages.h"

namespace testwin {

namespace {
// A tick reads the board with its retries: an unanswered read takes a few seconds.
constexpr int kStopTickMs = 5000;
}  // namespace

bool waitForOperator(QTimer* timer, int pollMs, const std::function<void()>& stop) {
    if (platform::waitWithMessages([timer] { return !timer->isActive(); }, pollMs, platform::kNoDeadline) ==
        platform::WaitEnd::Met)
        return true;
    stop();
    const auto until = platform::Clock::now() + std::chrono::milliseconds(kStopTickMs);
    while (timer->isActive() && platform::Clock::now() < until) platform::pauseWithMessages(pollMs);
    timer->stop();
    return false;
}

}  // namespace testwin
