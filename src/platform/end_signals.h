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
// kept and handed to the receiver (with its number) on the thread that named it, from its message
// loop. The handler itself only writes the signal's number into a pipe (all a handler may safely
// do); a signal that comes before the receiver is named, or before the message loop runs, is
// handed over once it does. So the program makes it first of all, before its application (which
// takes a while to come up), and names the receiver once its windows are there. A signal the
// process was started to ignore (nohup's SIGHUP, SIGINT of a job a shell runs in the background)
// stays ignored. One at a time; the handlers that were there before come back when it goes.
class EndSignals {
public:
    // Catches the signals and keeps them until a receiver is named; needs no application yet.
    EndSignals();
    // Catches the signals and hands them to onSignal (deliverTo at once).
    explicit EndSignals(std::function<void(int)> onSignal);
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Names the receiver: the signals kept so far and every later one go to onSignal, on this
    // thread, from its message loop (the application must exist). Nothing when not installed.
    void deliverTo(std::function<void(int)> onSignal);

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
