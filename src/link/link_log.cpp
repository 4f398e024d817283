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

void LinkLog::setSink(Sink sink) {
    std::lock_guard lk(m_);
    sink_ = std::move(sink);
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
        if (sink_) sink_(line);
        return;
    }
    if (onUiThread()) {
        drain();
        Sink sink;
        {
            std::lock_guard lk(m_);
            sink = sink_;
        }
        if (sink) sink(line);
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
    Sink sink;
    {
        std::lock_guard lk(m_);
        lines.swap(pending_);
        drainPosted_ = false;
        sink = sink_;
    }
    if (!sink) return;
    for (const std::string& l : lines) sink(l);
}

void LinkLog::handleMessage(std::uint32_t msg, platform::WParam, platform::LParam) {
    if (msg == kDrainLinkLog) drain();
}
