// The program's message loop run for real within a test, as the program body runs it: the
// program's end (kav.cmd's close, the close box) ends it for real, and everything below it on the
// stack then runs as it does in the program.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <string>

#include "common/wait.h"
#include "platform/messages.h"

namespace testutil {

// Runs the message loop with start called from it, as a click would be, and returns the code it
// ended with. A loop that has not returned within the limit ends the test process with a message:
// a wait that spins or waits on once the program has been told to end would hold it for ever.
inline int runMessageLoopWith(std::function<void()> start, std::chrono::seconds limit,
                              const std::string& what) {
    const Watchdog watchdog("the message loop to return after " + what, limit);
    QMetaObject::invokeMethod(qApp, std::move(start), Qt::QueuedConnection);
    return platform::runMessageLoop();
}

}  // namespace testutil
