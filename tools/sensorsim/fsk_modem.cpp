/*
 * Runs the simulated modem line on a pseudo-terminal. start opens the terminal and a thread whose
 * run loop polls the master and an eventfd that stop writes to so it can wake the thread. process
 * cuts the gathered bytes into requests, records each good frame in a short history, and asks the
 * bus's sensors on the modem line for a reply; the first reply found is either lost (through
 * loseNext or the loss share, under m_) or written back. decide marks each recorded frame's fate,
 * and fateOf lets another thread look frames up under takenM_.
 */
#include "sensorsim/fsk_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "sensorsim/bus.h"
#include "sensorsim/pty.h"

namespace sensorsim {

namespace {
// The poll timeout applies only while input_ holds bytes; after this much silence run drops the
// partial frame.
constexpr int kFrameGapMs = 50;  // an unfinished frame is dropped after this silence
// A reply sent no later than this after its frame goes out at once.
constexpr int kTurnAroundMs = 5;
// The oldest record is dropped when the 65th is pushed, so fateOf can only find a frame among the
// last 64 taken.
constexpr std::size_t kFatesKept = 64;
}  // namespace

ModemLine::ModemLine(SensorBus& bus) : bus_(bus), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ModemLine::~ModemLine() {
    stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ModemLine::setStablePath(const std::string& path) {
    std::lock_guard lk(m_);
    stablePath_ = path;
}

void ModemLine::setLossShare(double share) {
    std::lock_guard lk(m_);
    lossShare_ = share;
}

void ModemLine::loseNext(int n) {
    std::lock_guard lk(m_);
    loseNext_ = n;
}

std::string ModemLine::devicePath() const {
    std::lock_guard lk(m_);
    return stablePath_.empty() ? ptsPath_ : stablePath_;
}

// Returns true if the thread already runs and false if the pseudo-terminal cannot be opened. The
// stable link is made from the path known at this point, which is why setStablePath must come
// first.
bool ModemLine::start() {
    if (thread_.joinable()) return true;
    RawPty pty;
    if (!openRawPty(pty)) return false;
    {
        std::lock_guard lk(m_);
        master_ = pty.master;
        slaveKeeper_ = pty.slave;
        ptsPath_ = pty.path;
        if (!stablePath_.empty()) linkStably(ptsPath_, stablePath_);
    }
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void ModemLine::stop() {
    if (thread_.joinable()) {
        // The flag is set before the eventfd write, so the loop sees it as soon as poll returns.
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    // Runs even if start never succeeded; it also removes the stable link.
    close();
}

void ModemLine::close() {
    std::lock_guard lk(m_);
    if (master_ >= 0) ::close(master_);
    if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
    master_ = slaveKeeper_ = -1;
    if (!stablePath_.empty()) ::unlink(stablePath_.c_str());
}

// A pseudo-terminal drops the parity enable of what a client sets but keeps its odd flag, which
// tells the modem's line (odd) from the RS-485 one (even).
bool ModemLine::lineIsModems() const {
    termios t{};
    // If the settings cannot be read, the line counts as not the modem's.
    if (tcgetattr(master_, &t) != 0) return false;
    return cfgetospeed(&t) == B1200 && (t.c_cflag & PARODD) != 0;
}

void ModemLine::run() {
    auto lastByte = std::chrono::steady_clock::now();
    while (!stopping_) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {master_, POLLIN, 0}};
        // With nothing pending, poll waits with no limit and only new bytes or stop wake it.
        const int timeout = input_.empty() ? -1 : kFrameGapMs;
        // A failed poll, such as one interrupted by a signal, just goes round again.
        if (::poll(fds, 2, timeout) < 0) continue;
        if (fds[0].revents & POLLIN) {
            std::uint64_t n;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &n, sizeof n);
        }
        // The master is read until read returns no more bytes; the gap clock restarts and
        // everything gathered is parsed.
        if (fds[1].revents & POLLIN) {
            std::uint8_t chunk[512];
            for (ssize_t n; (n = ::read(master_, chunk, sizeof chunk)) > 0;)
                input_.insert(input_.end(), chunk, chunk + n);
            lastByte = std::chrono::steady_clock::now();
            process();
        }
        if (!input_.empty() &&
            std::chrono::steady_clock::now() - lastByte >= std::chrono::milliseconds(kFrameGapMs))
            input_.clear();
    }
}

void ModemLine::process() {
    while (!input_.empty()) {
        ParseResult r = parseRequest(input_.data(), input_.size());
        if (r.status == ParseStatus::NeedMore) return;
        // A frame with a bad check is dropped whole and garbage one byte at a time, then parsing
        // tries again from the new start.
        if (r.status != ParseStatus::Frame) {
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(r.consumed));
            continue;
        }
        {
            const std::lock_guard lk(takenM_);
            // Frames are numbered from 1 and recorded before the line check, so frames sent at the
            // wrong speed or parity are still on record, with a fate of NotTaken until decide
            // runs.
            taken_.push_back({++takenCount_,
                              std::vector<std::uint8_t>(
                                  input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(r.consumed)),
                              FrameFate::NotTaken});
            if (taken_.size() > kFatesKept) taken_.pop_front();
        }
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(r.consumed));
        ++framesReceived_;
        // At another speed or parity the modem hears noise.
        if (!lineIsModems()) {
            decide(FrameFate::NotAnswering);
            continue;
        }
        bool answering = false;
        // Only sensors on the modem line are asked; the first one with a reply ends the search,
        // whether that reply is lost or sent.
        for (Sensor* s : bus_.sensorList()) {
            if (!bus_.onModemLine(*s)) continue;
            std::optional<Reply> reply = s->answerOnModem(r.request);
            if (!reply) continue;
            bool lost = false;
            {
                std::lock_guard lk(m_);
                // A pending loseNext_ count always loses the reply and counts down. Otherwise a
                // uniform draw below lossShare_ loses it; a share of 0.25 loses about one reply in
                // four. A lost reply leaves answering false, so the frame ends NotAnswering.
                lost =
                    loseNext_ > 0 || std::uniform_real_distribution<double>(0.0, 1.0)(random_) < lossShare_;
                if (loseNext_ > 0) --loseNext_;
            }
            if (lost) {
                ++repliesLost_;
                break;
            }
            // The fate is decided before the sleep, so a caller of fateOf sees it while the reply
            // is still waiting. A delay of 3 ms counts as Answering; 400 ms without onItsWay ends
            // NotAnswering, set only after the write.
            answering = reply->delayMs <= kTurnAroundMs || reply->onItsWay;
            if (answering) decide(FrameFate::Answering);
            // The thread sleeps here and reads no input until the reply is written.
            std::this_thread::sleep_for(std::chrono::milliseconds(reply->delayMs));
            const Bytes& b = reply->bytes;
            // Partial writes continue from where they stopped. When write makes no progress, it
            // waits up to 200 ms for room and gives up if none comes; the reply still counts as
            // sent.
            for (std::size_t done = 0; done < b.size();) {
                const ssize_t w = ::write(master_, b.data() + done, b.size() - done);
                if (w > 0) {
                    done += static_cast<std::size_t>(w);
                } else {
                    pollfd p{master_, POLLOUT, 0};
                    if (::poll(&p, 1, 200) <= 0) break;
                }
            }
            ++repliesSent_;
            break;
        }
        if (!answering) decide(FrameFate::NotAnswering);
    }
}

void ModemLine::decide(FrameFate fate) {
    const std::lock_guard lk(takenM_);
    // Only the newest record changes, and only while it is undecided, so the first fate set for a
    // frame stays.
    if (!taken_.empty() && taken_.back().fate == FrameFate::NotTaken) taken_.back().fate = fate;
}

std::uint64_t ModemLine::framesTaken() const {
    const std::lock_guard lk(takenM_);
    return takenCount_;
}

// Each recorded frame is compared with the tail of the given bytes, because a lead-in such as a
// HART preamble was dropped as garbage before the frame was taken. For example, 5 preamble bytes
// followed by an 8-byte RTU frame match the 8-byte record. Only records numbered above takenBefore
// are checked, oldest first.
ModemLine::FrameFate ModemLine::fateOf(std::uint64_t takenBefore, const std::uint8_t* frame,
                                       std::size_t n) const {
    const std::lock_guard lk(takenM_);
    // The frame may have come behind a lead-in the modem reads as noise (a HART preamble).
    for (const TakenFrame& t : taken_)
        if (t.number > takenBefore && !t.bytes.empty() && t.bytes.size() <= n &&
            std::equal(t.bytes.begin(), t.bytes.end(), frame + (n - t.bytes.size())))
            return t.fate;
    // Not finding the frame reads the same as a frame still undecided.
    return FrameFate::NotTaken;
}

}  // namespace sensorsim
