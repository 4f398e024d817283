#include "link/mthread.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "link/tcol.h"
#include "platform/clock.h"

mthread::mthread(tcol& sender) : s(sender) {
    thread_ = std::thread([this] { Execute(); });
}

mthread::~mthread() {
    Terminate();
    if (thread_.joinable()) thread_.join();
}

void mthread::Terminate() {
    {
        std::lock_guard lk(m_);
        terminated_ = true;
    }
    cv_.notify_all();
    // A wait on the port for a reply (as long as the reply delay allows) ends too.
    if (s.ccom) s.ccom->interruptWaits();
}

void mthread::wake() {
    bool idling = false;
    {
        std::lock_guard lk(m_);
        woken_ = true;
        idling = idling_;
    }
    if (idling) cv_.notify_all();
}

void mthread::idle() {
    std::unique_lock lk(m_);
    idling_ = true;
    cv_.wait(lk, [this] { return woken_ || terminated_; });
    idling_ = false;
    woken_ = false;
}

void mthread::rest(std::chrono::steady_clock::time_point until) {
    std::unique_lock lk(m_);
    cv_.wait_until(lk, until, [this] { return terminated_.load(); });
}

void mthread::Execute() {
    pthread_setname_np(pthread_self(), "kav-link");  // as tools such as top and gdb show it
    platform::usePreciseTimers();
    while (!terminated_) {
        int pauseMs = 0;
        std::unique_lock exchange(s.cs_exchange);
        const int scheduled = s.exchangeStep(&pauseMs);
        if (scheduled == 0) {
            // The next frame may not leave before the line has been quiet for the inter-frame
            // silence. A request queued meanwhile is taken up when that time is over: roused
            // for it at once, the thread would only have to sleep again until then.
            const auto now = platform::Clock::now();
            const auto quiet =
                s.ccom ? std::min(s.ccom->quietAt(), now + s.ccom->scaled(s.perThread.load())) : now;
            exchange.unlock();
            if (quiet > now) rest(quiet);
            idle();
            continue;
        }
        // The frame goes out and its reply is awaited outside the lock, so that windows can
        // queue requests meanwhile. The wait ends when the reply is whole, or one reply time
        // after the frame was handed to the port.
        if (s.transmit()) continue;
        const int wait = s.perThread;
        // The port's time scale (1 but in tests on the simulator's line); no port, no scale.
        const auto scaled = [this](int ms) {
            return s.ccom ? s.ccom->scaled(ms) : platform::Clock::duration(std::chrono::milliseconds(ms));
        };
        const auto replyEnd =
            s.sendStart + (s.ccom ? s.ccom->replyTimeout(wait) : std::chrono::milliseconds(wait));
        exchange.unlock();
        if (wait == 0) {
            std::unique_lock lk(m_);
            cv_.wait_for(lk, scaled(pauseMs), [this] { return terminated_.load(); });
        } else {
            // A close ends the wait at once rather than waiting out a long reply time.
            std::unique_lock lk(m_);
            cv_.wait_until(lk, replyEnd, [this] { return terminated_.load(); });
        }
    }
}
