// The HART FSK modem of the production stand: a second pseudo-terminal, with a COM number of its
// own, that reaches the same sensors as the RS-485 bus. A sensor answers there only while its
// HART interface is selected, and only to a client that set the modem's line: 1200 Bd, odd
// parity. A settable share of the replies is lost on the way.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sensorsim/frame.h"

namespace sensorsim {

class SensorBus;

class ModemLine {
public:
    static constexpr unsigned kBaud = 1200;

    explicit ModemLine(SensorBus& bus);
    ~ModemLine();
    ModemLine(const ModemLine&) = delete;
    ModemLine& operator=(const ModemLine&) = delete;

    // A stable name kept pointing at the pseudo-terminal. Set before start.
    void setStablePath(const std::string& path);
    // Share of the HART replies lost, 0..1.
    void setLossShare(double share);
    // The next n replies are lost, whatever the share.
    void loseNext(int n);
    bool start();
    void stop();
    std::string devicePath() const;
    std::uint64_t framesReceived() const { return framesReceived_; }
    // What became of a frame the modem took, for a link that asks how long to wait for its reply:
    // answered at once, or not (no sensor answers it, its reply is lost or late on purpose).
    enum class FrameFate { NotTaken, Answering, NotAnswering };
    // Frames taken so far.
    std::uint64_t framesTaken() const;
    // The first frame of these bytes (behind any lead-in) taken after the first `takenBefore`;
    // NotTaken while the modem has not yet decided on it.
    FrameFate fateOf(std::uint64_t takenBefore, const std::uint8_t* frame, std::size_t n) const;
    std::uint64_t repliesSent() const { return repliesSent_; }
    std::uint64_t repliesLost() const { return repliesLost_; }

private:
    void run();
    void process();
    bool lineIsModems() const;
    void close();
    void decide(FrameFate fate);

    SensorBus& bus_;
    mutable std::mutex m_;
    std::string stablePath_, ptsPath_;
    int master_ = -1, slaveKeeper_ = -1, wakeFd_ = -1;
    std::vector<std::uint8_t> input_;
    double lossShare_ = 0;
    int loseNext_ = 0;
    std::mt19937 random_{29};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::atomic<std::uint64_t> framesReceived_{0}, repliesSent_{0}, repliesLost_{0};
    // The last frames taken, with their fates (guarded by takenM_).
    struct TakenFrame {
        std::uint64_t number;
        std::vector<std::uint8_t> bytes;
        FrameFate fate;
    };
    mutable std::mutex takenM_;
    std::deque<TakenFrame> taken_;
    std::uint64_t takenCount_ = 0;
};

}  // namespace sensorsim
