// The signals with which the system asks a program to end: SIGTERM (a logout, a service manager,
// kill), SIGINT (Ctrl-C in a terminal) and SIGHUP (the terminal closed). They are taken as the
// program's close on the thread of the message loop, never at once in the middle of a write.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace platform {

// While it lives, SIGTERM, SIGINT and SIGHUP no longer end the process: each one received is
// handed to onSignal (with its number) on the thread that made this object, from its message
// loop. The handler itself only writes the signal's number into a pipe (all a handler may safely
// do); a signal that comes before the message loop runs is handed over once it does. A signal the
// process was started to ignore (nohup's SIGHUP, SIGINT of a job a shell runs in the background)
// stays ignored. One at a time; the handlers that were there before come back when it goes.
class EndSignals {
public:
    explicit EndSignals(std::function<void(int)> onSignal);
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // False when the handlers could not be installed (another EndSignals lives, or no pipe could
    // be made): the signals then keep their earlier handling.
    bool installed() const { return installed_; }

private:
    void deliver();

    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
};

// "SIGTERM", "SIGINT", "SIGHUP", or "signal N" for another.
std::string endSignalName(int signal);

}  // namespace platform
