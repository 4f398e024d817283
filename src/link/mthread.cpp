#include "link/mthread.h"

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
}

void mthread::Execute() {
    // With nothing to poll the thread sleeps until it is told to end.
    std::unique_lock lk(m_);
    cv_.wait(lk, [this] { return terminated_.load(); });
}
