// The hand-over of link-log lines to the UI thread. The polling thread produces trace and link
// lines but must not touch the log, which the UI owns: its lines wait in a guarded queue and a
// posted message drains them on the UI thread, in the order they were produced.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "platform/log_view.h"
#include "platform/messages.h"

class LinkLog : private platform::MessageTarget {
public:
    LinkLog();
    ~LinkLog() override;
    LinkLog(const LinkLog&) = delete;
    LinkLog& operator=(const LinkLog&) = delete;

    // The lines that receive the log (a log or a memo, not owned); called on the UI thread.
    void setTarget(LogView* target);
    // From any thread. On the UI thread the line goes to the target at once, after the lines
    // still queued; without an application object (no event loop) it goes at once, serialised.
    void add(const std::string& line);
    // Hands the queued lines to the target (UI thread).
    void drain();

private:
    void handleMessage(std::uint32_t msg, platform::WParam wParam, platform::LParam lParam) override;
    static bool hasEventLoop();
    static bool onUiThread();

    std::mutex m_;
    std::deque<std::string> pending_;
    bool drainPosted_ = false;
    LogView* target_ = nullptr;
    platform::WindowHandle handle_ = 0;
};
