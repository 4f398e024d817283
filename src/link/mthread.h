// The polling thread of the link: one per open port, started by opencom, told to end and
// awaited by closecom.
#pragma once

#include <atomic>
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

    tcol& s;

private:
    void Execute();

    std::atomic<bool> terminated_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
};
