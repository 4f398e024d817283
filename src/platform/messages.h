// Window handles and posted messages: results travel from the polling thread to the UI thread as
// messages posted to a registered window, as the program's windows expect.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

constexpr std::uint32_t WM_USER = 0x0400;

using WindowHandle = std::uint64_t;  // 0 is no window
using WParam = std::uintptr_t;
using LParam = std::intptr_t;

// A window that receives posted messages implements this and registers itself.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual void handleMessage(std::uint32_t msg, WParam wParam, LParam lParam) = 0;
};

// Registration lives as long as the window: unregister in its destructor. Handles are never
// reused, so a stale handle stays invalid.
WindowHandle registerWindow(MessageTarget* target);
void unregisterWindow(WindowHandle handle);
bool isWindow(WindowHandle handle);

// Queues the message for the UI thread; callable from any thread. False when the handle names no
// window, so that the caller frees what it meant to hand over. When the window goes away before
// the message is delivered, onDropped (if given) runs on the UI thread instead, so the payload is
// still freed.
bool postMessage(WindowHandle handle, std::uint32_t msg, WParam wParam, LParam lParam,
                 std::function<void()> onDropped = {});

// True on the thread that runs the application's event loop.
bool onUiThread();

// Delivers what is queued for the UI thread (posted messages, timers, paints) and returns.
// Does nothing when called off the UI thread or without an application object.
void processMessages();

// Waits ms milliseconds on the UI thread while delivering messages, without burning a core.
void pauseWithMessages(int ms);
// The same until a point in time on the monotonic clock; returns at once when it has passed.
void pauseWithMessagesUntil(std::chrono::steady_clock::time_point until);
// pauseWithMessages for ms as the program's time scale makes it (timescale.h).
void scaledPause(int ms);

}  // namespace platform
