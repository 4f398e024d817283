// How long threads of this process have waited for a processor, ready to run: the kernel's own
// account of each thread (/proc/self/task/<id>/schedstat). What a busy machine adds to a thread's
// times, so that a test can tell it from what the thread chose to wait.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testutil {

// The calling thread's id, as the kernel names its tasks.
inline long currentThreadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

// The id of this process's thread named `name` (its comm); nothing when there is none.
inline std::optional<long> threadNamed(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name) return std::stol(task.path().filename().string());
    }
    return std::nullopt;
}

// How long the thread `id` has waited on a run queue so far; nothing when the kernel does not say.
inline std::optional<std::chrono::nanoseconds> waitedForAProcessor(long id) {
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/schedstat");
    long long ran = 0;
    long long waited = 0;
    if (!(stat >> ran >> waited)) return std::nullopt;
    return std::chrono::nanoseconds(waited);
}

// How long the threads given waited for a processor, all together; nothing when the kernel does
// not say for one of them.
inline std::optional<std::chrono::nanoseconds> waitedForAProcessor(const std::vector<long>& ids) {
    std::chrono::nanoseconds sum{};
    for (long id : ids) {
        const std::optional<std::chrono::nanoseconds> w = waitedForAProcessor(id);
        if (!w) return std::nullopt;
        sum += *w;
    }
    return sum;
}

// The time the threads given waited for a processor, looked at every 2 ms from the making of this
// on a thread of its own, so that what they waited from a moment of a test's choosing (the last
// byte of a reply, as the simulator's record tells it) to now is known: the waits from the last
// look before that moment, which may take in a little more than that.
class ProcessorWaitLog {
public:
    using Clock = std::chrono::steady_clock;
    explicit ProcessorWaitLog(std::vector<long> ids) : ids_(std::move(ids)) {
        look();
        looker_ = std::thread([this] {
            while (!done_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                look();
            }
        });
    }
    ~ProcessorWaitLog() {
        done_ = true;
        looker_.join();
    }
    ProcessorWaitLog(const ProcessorWaitLog&) = delete;
    ProcessorWaitLog& operator=(const ProcessorWaitLog&) = delete;

    // What the threads waited from `from` to now; nothing when the kernel does not say, or `from`
    // is before the first look.
    std::optional<std::chrono::nanoseconds> waitedSince(Clock::time_point from) {
        const std::optional<std::chrono::nanoseconds> now = waitedForAProcessor(ids_);
        const std::lock_guard hold(lock_);
        std::optional<std::chrono::nanoseconds> then;
        for (const auto& [at, waited] : looks_) {
            if (at > from) break;
            then = waited;
        }
        if (!now || !then) return std::nullopt;
        return *now - *then;
    }

private:
    void look() {
        // Taken before the moment it is filed under: what was waited by then is in it.
        const std::optional<std::chrono::nanoseconds> waited = waitedForAProcessor(ids_);
        const Clock::time_point at = Clock::now();
        if (!waited) return;
        const std::lock_guard hold(lock_);
        looks_.emplace_back(at, *waited);
    }

    std::vector<long> ids_;
    std::mutex lock_;
    std::vector<std::pair<Clock::time_point, std::chrono::nanoseconds>> looks_;
    std::atomic<bool> done_{false};
    std::thread looker_;
};

}  // namespace testutil
