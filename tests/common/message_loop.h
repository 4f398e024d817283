// The program's message loop run for real within a test, as the program body runs it: the
// program's end (kav.cmd's close, the close box) ends it for real, and everything below it on the
// stack then runs as it does in the program.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/messages.h"

namespace testutil {

// Runs the message loop with start called from it, as a click would be, and returns the code it
// ended with. A loop that has not returned within the limit ends the test process with a message:
// a wait that spins or waits on once the program has been told to end would hold it for ever.
inline int runMessageLoopWith(std::function<void()> start, std::chrono::seconds limit,
                              const std::string& what) {
    std::mutex lock;
    std::condition_variable returned;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock hold(lock);
        if (returned.wait_for(hold, limit, [&] { return done; })) return;
        std::fprintf(stderr, "FAILED: the message loop did not return within %lld s after %s\n",
                     static_cast<long long>(limit.count()), what.c_str());
        std::fflush(stderr);
        std::_Exit(3);
    });
    QMetaObject::invokeMethod(qApp, std::move(start), Qt::QueuedConnection);
    const int code = platform::runMessageLoop();
    {
        const std::lock_guard hold(lock);
        done = true;
    }
    returned.notify_all();
    watchdog.join();
    return code;
}

}  // namespace testutil
