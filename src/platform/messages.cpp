#include "platform/messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/timescale.h"

namespace platform {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<WindowHandle, MessageTarget*> windows;
    WindowHandle next = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

MessageTarget* lookup(WindowHandle handle) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(handle);
    return it == r.windows.end() ? nullptr : it->second;
}

}  // namespace

bool onUiThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

WindowHandle registerWindow(MessageTarget* target) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const WindowHandle h = r.next++;
    r.windows.emplace(h, target);
    return h;
}

void unregisterWindow(WindowHandle handle) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.windows.erase(handle);
}

bool isWindow(WindowHandle handle) {
    return handle != 0 && lookup(handle) != nullptr;
}

bool postMessage(WindowHandle handle, std::uint32_t msg, WParam wParam, LParam lParam,
                 std::function<void()> onDropped) {
    auto* app = QCoreApplication::instance();
    if (!app || !isWindow(handle)) return false;
    // Delivery looks the window up again: it may have gone while the message waited.
    QMetaObject::invokeMethod(
        app,
        [handle, msg, wParam, lParam, onDropped = std::move(onDropped)]() {
            if (MessageTarget* target = lookup(handle)) {
                target->handleMessage(msg, wParam, lParam);
            } else if (onDropped) {
                onDropped();
            }
        },
        Qt::QueuedConnection);
    return true;
}

void processMessages() {
    if (!onUiThread()) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void pauseWithMessages(int ms) {
    if (ms < 0) ms = 0;
    if (!onUiThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    // A local loop sleeps in the event dispatcher until the timer or a message wakes it.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void scaledPause(int ms) {
    pauseWithMessages(scaledMs(ms));
}

void pauseWithMessagesUntil(std::chrono::steady_clock::time_point until) {
    using namespace std::chrono;
    const steady_clock::duration left = until - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return;
    if (!onUiThread()) {
        std::this_thread::sleep_until(until);
        return;
    }
    // The timer counts whole milliseconds: rounded up, the pause never ends before the point.
    pauseWithMessages(static_cast<int>(ceil<milliseconds>(left).count()));
}

}  // namespace platform
