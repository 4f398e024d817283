#include "platform/messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>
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

// Runs the drop handler of a message when the message goes without being handled.
struct Undelivered {
    explicit Undelivered(std::function<void()> f) : onDropped(std::move(f)) {}
    Undelivered(const Undelivered&) = delete;
    Undelivered& operator=(const Undelivered&) = delete;
    ~Undelivered() {
        if (onDropped) onDropped();
    }
    std::function<void()> onDropped;
};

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
    // Delivery looks the window up again: it may have gone while the message waited. A message
    // that is never delivered (still queued when the application ends, or taken off the queue)
    // frees its payload as one whose window has gone.
    auto pending = std::make_shared<Undelivered>(std::move(onDropped));
    QMetaObject::invokeMethod(
        app,
        [handle, msg, wParam, lParam, pending]() {
            if (MessageTarget* target = lookup(handle)) {
                pending->onDropped = nullptr;
                target->handleMessage(msg, wParam, lParam);
            }
        },
        Qt::QueuedConnection);
    return true;
}

void processMessages() {
    if (!onUiThread()) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {

std::atomic<bool> quitting{false};

// A pause of ms in a local loop that sleeps in the event dispatcher until the timer or a message
// wakes it. False when the loop ended before its time: the application's message loop has been
// told to end (QCoreApplication::exit ends every loop of the thread, and a loop started after it
// returns at once); the timer then still runs.
bool localPause(QTimer& timer, int ms) {
    QEventLoop loop;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
    if (!timer.isActive()) return true;
    quitting = true;
    return false;
}

}  // namespace

void pauseWithMessages(int ms) {
    if (ms < 0) ms = 0;
    if (!onUiThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QTimer timer;
    if (localPause(timer, ms)) return;
    // The program is ending, but not before the handlers below this pause return: as Windows'
    // message pump does for a program told to end, messages and timer ticks are still delivered
    // for the rest of the pause, which no local loop would do now.
    while (timer.isActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool pauseUnlessQuit(int ms) {
    if (quitting) return false;
    if (ms < 0) ms = 0;
    if (!onUiThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return !quitting;
    }
    QTimer timer;
    return localPause(timer, ms);
}

int runMessageLoop() {
    quitting = false;
    const int code = QCoreApplication::exec();
    quitting = false;
    return code;
}

void quitMessageLoop(int code) {
    quitting = true;
    QCoreApplication::exit(code);
}

bool quitRequested() {
    return quitting;
}

WaitEnd waitWithMessages(const std::function<bool()>& met, int pollMs,
                         std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    for (;;) {
        if (met()) return WaitEnd::Met;
        if (quitting) return WaitEnd::Quit;
        const steady_clock::time_point now = steady_clock::now();
        if (now >= deadline) return WaitEnd::TimedOut;
        // The last look falls on the deadline, not a poll after it.
        const auto left = ceil<milliseconds>(deadline - now).count();
        pauseUnlessQuit(static_cast<int>(std::min<std::int64_t>(std::max(pollMs, 1), left)));
    }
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
