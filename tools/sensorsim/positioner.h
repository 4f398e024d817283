// The two-axis positioner stand the 64-beam sensor stands on: its own serial line (a
// pseudo-terminal of its own, which the client drives at 256000 Bd), the text commands it takes
// and its position, which the sensor on it shares (a beam faces the target only at its angles).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sensorsim {

// Where the stand points, in degrees: read by the sensor standing on it.
class StandPosition {
public:
    struct Angles {
        double horizontal = 0, vertical = 0;
    };
    Angles get() const {
        std::lock_guard lk(m_);
        return a_;
    }
    void set(Angles a) {
        std::lock_guard lk(m_);
        a_ = a;
    }

private:
    mutable std::mutex m_;
    Angles a_;
};

struct PositionerSettings {
    int moveMs = 10;  // a move is over, and answered, this long after the command came
    // Faults: no reply at all; only a short "curP" reply; the reply this much later than the move.
    bool silent = false;
    bool shortReply = false;
    int lateMs = 0;
    // A reply of its own in place of the position text (empty: the position text).
    std::string reply{};
};

// One command as the stand heard it.
struct StandCommand {
    std::string bytes;  // as received, a 0x00 byte included
    bool setCurrent = false;
    double horizontal = 0, vertical = 0;
    bool understood = false;
    unsigned baud = 0;  // the line's speed when it came
    // When the stand took it (the line quiet after it), and when its reply was written to the line;
    // none for a command not answered (yet).
    std::chrono::steady_clock::time_point taken;
    std::optional<std::chrono::steady_clock::time_point> replied;
};

// A command text taken apart: "TurnTo " or "setC ", then two signed numbers with '.' or ',' as
// the decimal mark; one byte in front of a negative number is taken as it comes.
StandCommand parseStandCommand(const std::string& bytes);

class Positioner {
public:
    explicit Positioner(std::shared_ptr<StandPosition> position = std::make_shared<StandPosition>());
    ~Positioner();
    Positioner(const Positioner&) = delete;
    Positioner& operator=(const Positioner&) = delete;

    // Opens its pseudo-terminal (kept linked at linkPath when given) and serves it on its thread.
    bool start(const std::string& linkPath = {});
    void stop();
    std::string devicePath() const;

    void setSettings(const PositionerSettings& s);
    std::shared_ptr<StandPosition> position() const { return position_; }
    std::vector<StandCommand> commands() const;
    // Moves made (TurnTo commands understood).
    int moves() const;

private:
    void run();
    void take(const std::string& bytes);
    void sendDue();

    std::shared_ptr<StandPosition> position_;
    mutable std::mutex m_;
    PositionerSettings settings_;
    std::vector<StandCommand> commands_;
    struct Pending {
        std::chrono::steady_clock::time_point moveAt, replyAt;
        StandPosition::Angles to;
        std::string reply;
        bool moved = false;
        std::size_t command = 0;  // its place among commands_
    };
    std::vector<Pending> pending_;
    int master_ = -1, slave_ = -1;
    std::string path_, link_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace sensorsim
