#include "link/link_log.h"

#include <QCoreApplication>
#include <QThread>

namespace {
// The one message the internal target receives.
constexpr std::uint32_t kDrainLinkLog = platform::WM_USER + 0x7F0;
}  // namespace

LinkLog::LinkLog() : handle_(platform::registerWindow(this)) {}

LinkLog::~LinkLog() {
    platform::unregisterWindow(handle_);
    // Lines of the last moments still reach the log when it is destroyed on the UI thread.
    if (onUiThread()) drain();
}

void LinkLog::setTarget(LogView* target) {
    std::lock_guard lk(m_);
    target_ = target;
}

bool LinkLog::hasEventLoop() {
    return QCoreApplication::instance() != nullptr;
}

bool LinkLog::onUiThread() {
    return hasEventLoop() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void LinkLog::add(const std::string& line) {
    if (!hasEventLoop()) {
        std::lock_guard lk(m_);
        if (target_) target_->Add(line);
        return;
    }
    if (onUiThread()) {
        drain();
        LogView* target = nullptr;
        {
            std::lock_guard lk(m_);
            target = target_;
        }
        if (target) target->Add(line);
        return;
    }
    std::lock_guard lk(m_);
    pending_.push_back(line);
    if (drainPosted_) return;
    // One posted drain carries every line queued until it runs. Should the post fail, the lines
    // stay queued for the next line added on the UI thread.
    drainPosted_ = platform::postMessage(handle_, kDrainLinkLog, 0, 0);
}

void LinkLog::drain() {
    std::deque<std::string> lines;
    LogView* target = nullptr;
    {
        std::lock_guard lk(m_);
        lines.swap(pending_);
        drainPosted_ = false;
        target = target_;
    }
    if (!target) return;
    for (const std::string& l : lines) target->Add(l);
}

void LinkLog::handleMessage(std::uint32_t msg, platform::WParam, platform::LParam) {
    if (msg == kDrainLinkLog) drain();
}
