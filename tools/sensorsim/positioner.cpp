/*
 * Simulates the positioner stand on a raw pseudo-terminal served by a thread of its own. `run`
 * gathers the incoming bytes until the line is quiet for 5 ms, and `take` parses them, records the
 * command and schedules a move with its reply. `sendDue` applies each move to the shared
 * StandPosition once it is due, then writes the reply and stamps the time it was sent. `m_` guards
 * settings_, commands_ and pending_, so the getters hand out copies. `start` must come before
 * serving; `stop` joins the thread, closes both ends and removes the link.
 */
#include "sensorsim/positioner.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "sensorsim/pty.h"
#include "sensorsim/wire.h"

namespace sensorsim {

namespace {
// A command has no terminator: it is over when the line stays quiet this long.
constexpr int kCommandGapMs = 5;
// The poll timeout while nothing is buffered and no move is pending.
constexpr int kIdlePollMs = 20;
const char* const kTurnTo = "TurnTo ";
const char* const kSetCurrent = "setC ";

// A signed number from p on, '.' or ',' as the mark; false when there is none.
bool number(const std::string& s, std::size_t& p, double& out) {
    std::size_t i = p;
    double sign = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
    double v = 0, scale = 0;
    bool digits = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            if (scale == 0) {
                v = v * 10 + (c - '0');
            } else {
                v += (c - '0') * scale;
                scale /= 10;
            }
        } else if ((c == '.' || c == ',') && scale == 0) {
            scale = 0.1;
        } else {
            break;
        }
    }
    if (!digits) return false;
    out = sign * v;
    p = i;
    return true;
}

// One angle: a byte in front of a negative one is taken as it comes.
bool angle(const std::string& s, std::size_t& p, double& out) {
    // "x-5" parses as -5: the byte before the minus is skipped.
    if (p + 1 < s.size() && s[p + 1] == '-' && s[p] != '+' && s[p] != '-') ++p;
    return number(s, p, out);
}
}  // namespace

StandCommand parseStandCommand(const std::string& bytes) {
    StandCommand c;
    c.bytes = bytes;
    std::size_t p = 0;
    // A prefix test. Any other text is recorded with understood false.
    if (bytes.rfind(kTurnTo, 0) == 0) {
        p = std::char_traits<char>::length(kTurnTo);
    } else if (bytes.rfind(kSetCurrent, 0) == 0) {
        p = std::char_traits<char>::length(kSetCurrent);
        c.setCurrent = true;
    } else {
        return c;
    }
    // The numbers must be split by exactly one space, and nothing may follow the vertical angle,
    // so a trailing CR or LF leaves the command not understood.
    if (!angle(bytes, p, c.horizontal) || p >= bytes.size() || bytes[p] != ' ') return c;
    ++p;
    c.understood = angle(bytes, p, c.vertical) && p == bytes.size();
    return c;
}

Positioner::Positioner(std::shared_ptr<StandPosition> position) : position_(std::move(position)) {}

Positioner::~Positioner() {
    stop();
}

bool Positioner::start(const std::string& linkPath) {
    // Already running: no second terminal is opened.
    if (thread_.joinable()) return true;
    RawPty pty;
    if (!openRawPty(pty)) return false;
    master_ = pty.master;
    slave_ = pty.slave;
    path_ = pty.path;
    link_ = linkPath;
    if (!link_.empty()) linkStably(path_, link_);
    // Cleared so that a start after a stop serves again.
    stopping_ = false;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "sensorsim-stand");
        run();
    });
    return true;
}

void Positioner::stop() {
    if (thread_.joinable()) {
        // The thread sees the flag after at most one poll timeout. File descriptors set to -1 make
        // a second stop harmless.
        stopping_ = true;
        thread_.join();
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
    if (!link_.empty()) ::unlink(link_.c_str());
}

std::string Positioner::devicePath() const {
    return link_.empty() ? path_ : link_;
}

void Positioner::setSettings(const PositionerSettings& s) {
    std::lock_guard lk(m_);
    settings_ = s;
}

std::vector<StandCommand> Positioner::commands() const {
    std::lock_guard lk(m_);
    return commands_;
}

int Positioner::moves() const {
    std::lock_guard lk(m_);
    // Counts a TurnTo as soon as it is understood, even before its move is due.
    return static_cast<int>(std::count_if(commands_.begin(), commands_.end(), [](const StandCommand& c) {
        return c.understood && !c.setCurrent;
    }));
}

void Positioner::run() {
    std::string input;
    while (!stopping_) {
        bool waiting = false;
        {
            std::lock_guard lk(m_);
            waiting = !pending_.empty();
        }
        pollfd p{master_, POLLIN, 0};
        // Bytes buffered: 5 ms of quiet ends the command. A move pending: 1 ms, so it is applied
        // on time. Otherwise 20 ms.
        const int n = ::poll(&p, 1, !input.empty() ? kCommandGapMs : waiting ? 1 : kIdlePollMs);
        if (n > 0 && (p.revents & POLLIN)) {
            char buf[256];
            const ssize_t got = ::read(master_, buf, sizeof buf);
            if (got > 0) input.append(buf, static_cast<std::size_t>(got));
        } else if (n == 0 && !input.empty()) {
            take(input);
            input.clear();
        }
        sendDue();
    }
}

void Positioner::take(const std::string& bytes) {
    StandCommand c = parseStandCommand(bytes);
    WireTiming wire;
    if (readWireTiming(master_, wire)) c.baud = wire.baud;
    const auto now = std::chrono::steady_clock::now();
    c.taken = now;
    std::lock_guard lk(m_);
    commands_.push_back(c);
    // A command that is not understood is kept in the record but gets no move and no reply.
    if (!c.understood) return;
    Pending move;
    move.command = commands_.size() - 1;
    move.to = {c.horizontal, c.vertical};
    // setC moves at once. With moveMs 10 and lateMs 5, a TurnTo moves at +10 ms and replies at +15
    // ms.
    move.moveAt = now + std::chrono::milliseconds(c.setCurrent ? 0 : settings_.moveMs);
    move.replyAt = move.moveAt + std::chrono::milliseconds(settings_.lateMs);
    // shortReply wins even over silent. Next comes a reply of its own unless silent, then position
    // text such as "curPos H=+12.500 V=-3.000\r\n". Settings are read when the command is taken.
    if (settings_.shortReply) {
        move.reply = "curP\r\n";
    } else if (!settings_.reply.empty()) {
        move.reply = settings_.silent ? std::string() : settings_.reply;
    } else if (!settings_.silent) {
        char text[64];
        std::snprintf(text, sizeof text, "curPos H=%+.3f V=%+.3f\r\n", c.horizontal, c.vertical);
        move.reply = text;
    }
    pending_.push_back(move);
}

void Positioner::sendDue() {
    const auto now = std::chrono::steady_clock::now();
    std::string out;
    std::vector<std::size_t> answered;
    {
        std::lock_guard lk(m_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            // The position changes before any reply, and a reply waits until its move is made.
            if (!it->moved && now >= it->moveAt) {
                position_->set(it->to);
                it->moved = true;
            }
            if (it->moved && now >= it->replyAt) {
                out += it->reply;
                // An empty reply drops the pending move but leaves `replied` unset.
                if (!it->reply.empty()) answered.push_back(it->command);
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Written outside the lock. A short write carries on from where it stopped; an error drops the
    // rest.
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t w = ::write(master_, out.data() + done, out.size() - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    if (answered.empty()) return;
    // Stamped once the reply is on the line: a reader may have it from this moment on.
    const auto sent = std::chrono::steady_clock::now();
    std::lock_guard lk(m_);
    // The indexes stay valid because commands_ is only ever appended to.
    for (std::size_t i : answered) commands_[i].replied = sent;
}

}  // namespace sensorsim
