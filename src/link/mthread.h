// The polling thread of the link: one per open port, started by opencom, told to end and
// awaited by closecom. Each round runs one polling step under the queue lock, then waits for the
// reply outside it, the link's exchange lock held throughout; with nothing scheduled it sleeps
// until a request is queued or it is told to end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class tcol;

class mthread {
public:
    // Starts the thread at once.
    explicit mthread(tcol& sender);
    // Tells the thread to end and waits for it.
    ~mthread();
    mthread(const mthread&) = delete;
    mthread& operator=(const mthread&) = delete;

    void Terminate();
    bool Terminated() const { return terminated_; }
    // Something was queued (or stopped, or handed out): run a step soon.
    void wake();

    tcol& s;

private:
    void Execute();
    // Sleeps until woken or told to end.
    void idle();
    // Sleeps until `until` or told to end; a wake-up meanwhile is kept for idle, not acted on.
    void rest(std::chrono::steady_clock::time_point until);

    std::atomic<bool> terminated_{false};
    bool woken_ = false;
    bool idling_ = false;  // in idle(): only then does a wake-up need to rouse the thread
    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
};
