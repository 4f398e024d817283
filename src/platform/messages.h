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
// still freed; so it does when the message is never delivered at all (still queued as the
// application ends).
bool postMessage(WindowHandle handle, std::uint32_t msg, WParam wParam, LParam lParam,
                 std::function<void()> onDropped = {});

// True on the thread that runs the application's event loop.
bool onUiThread();

// Delivers what is queued for the UI thread (posted messages, timers, paints) and returns.
// Does nothing when called off the UI thread or without an application object.
void processMessages();

// Waits ms milliseconds on the UI thread while delivering messages, without burning a core.
// The program's end does not cut it short: once the message loop has been told to end, the
// handlers below it on the stack still run until they return to it, and their pauses go on
// delivering messages and timer ticks for their whole length, so that a wait in a loop neither
// spins nor misses the tick that ends it.
void pauseWithMessages(int ms);
// The same until a point in time on the monotonic clock; returns at once when it has passed.
void pauseWithMessagesUntil(std::chrono::steady_clock::time_point until);
// pauseWithMessages for ms as the program's time scale makes it (timescale.h).
void scaledPause(int ms);
// pauseWithMessages that the program's end cuts short, for a pause nothing after it depends on
// (a script's Delay, a look between two polls of a wait): false when the program has been told
// to end, before or during the pause.
bool pauseUnlessQuit(int ms);

// The application's message loop, run once by the program body: returns the code it was ended
// with.
int runMessageLoop();
// Tells the message loop to end with the code: it returns once the handlers below it on the stack
// have returned. From then on quitRequested() is true.
void quitMessageLoop(int code);
// True once the message loop has been told to end (by quitMessageLoop or by Qt itself), until it
// has returned. Waits for the operator, for a flag or for outside work end on it rather than keep
// the program from ending.
bool quitRequested();

// How waitWithMessages ended.
enum class WaitEnd { Met, TimedOut, Quit };
constexpr std::chrono::steady_clock::time_point kNoDeadline = std::chrono::steady_clock::time_point::max();
// Waits on the UI thread, delivering messages, until met() holds, looking every pollMs: until the
// deadline on the monotonic clock (kNoDeadline for a wait for the operator, who may take his time)
// or, at once, until the program has been told to end. met() is looked at first, so a condition
// that already holds is not waited for.
WaitEnd waitWithMessages(const std::function<bool()>& met, int pollMs,
                         std::chrono::steady_clock::time_point deadline);

}  // namespace platform
