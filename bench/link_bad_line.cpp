// What a bad line costs a read, and whether it reads wrong values: one-register reads as a CNF
// script line makes them (ten attempts, waited for) of ten registers in turn, each holding a value of its
// own, from a simulated sensor at 9600 Bd without extra reply time (a reply time of 34 ms), its requests and
// replies paced at the line's speed, on lines that lose frames, hold replies back or give them another
// address, with a seed each so that a run can be repeated. For each line: the average time of a read and the
// longest, the reads failed, and the wrong ones (a read reported done with a value not its register's).
// Whether the line had already delivered replies at least 1 s late when a read went wrong is told by the
// simulator's own record of what it sent and when, never by the link's view. With reconnects, every tenth
// read is preceded by a search of the sensor's address, as a CNF "d" line does; a search that found another
// firmware version than the sensor's is counted too. On the line with writes, every fifth read is followed by
// a write (as a script line makes it, ten attempts) of a value of its own to a register of its own, checked
// against what the sensor holds. Each line starts once the replies the one before held back are in.
//
// Targets: with 10 % of the exchanges lost and none late, a read at most 1.5 times a read on the
// clean line; with 10 % of the requests lost and 5 % of the replies 40-60 ms late, at most 2.2
// times, and with 20 % of the replies from another address at most 2.5 times, no read on either
// taking more than 1.5 s; with replies 100-700 ms late, with or without reconnects, no wrong read
// nor wrong version; with replies 1-3 s late, no wrong read once the line has delivered five
// replies at least 1 s late; and with 60 % of them 1-3 s late and one connect, no read or write
// failed and no write reported otherwise than the sensor took it. A missed target exits with
// status 1.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "sensorsim/bus.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCom = 79;
constexpr int kAddress = 1;
constexpr int kOtherAddress = 2;
constexpr int kFirstRegister = 20;
constexpr int kRegisters = 10;
constexpr int kWriteRegister = 40;
constexpr int kScriptAttempts = 10;  // a script line's one-register read or write
constexpr int kWriteEvery = 5;
constexpr int kVersion = 350;
constexpr int kReconnectEvery = 10;
constexpr auto kShownLate = std::chrono::milliseconds(1000);
constexpr int kShownLateReplies = 5;

enum class Connects { None, Once, Every10 };

struct Line {
    const char* what;
    int reads;
    sensorsim::LostFrames lost;
    sensorsim::LateReplies late;
    sensorsim::ReaddressedReplies readdressed{};
    Connects connects = Connects::None;
    bool writes = false;
};

struct Figures {
    double msPerRead = 0;
    double longestMs = 0;
    int failed = 0;
    int wrong = 0;
    int wrongAfterShown = 0;  // of them, once the line had delivered five replies kShownLate late
    int wrongVersions = 0;
    int writes = 0;
    int writesFailed = 0;
    int writesMisreported = 0;  // reported otherwise than the sensor took them
};

std::uint16_t valueOf(int reg) {
    return static_cast<std::uint16_t>(1000 + reg);
}

// Whether the simulator had sent, by `by`, five replies kShownLate or more after it took their
// frames.
bool shownLate(const sensorsim::SensorBus& bus, Clock::time_point by) {
    int n = 0;
    for (const sensorsim::SensorBus::Exchange& e : bus.record())
        if (e.answered && *e.answered <= by && *e.answered - e.taken >= kShownLate) ++n;
    return n >= kShownLateReplies;
}

Figures run(sensorsim::SensorBus& bus, sensorsim::Sensor& sensor, const Line& line) {
    bus.setLostFrames({});
    bus.setLateReplies({});
    bus.setReaddressedReplies({});
    bus.settle();
    tcol link(0, 8, 2, 2, 0, 131);
    dev_link = &link;
    Figures f;
    if (!link.opencom(kCom)) {
        std::fprintf(stderr, "COM%d does not open\n", kCom);
        std::exit(1);
    }
    link.nd0 = kAddress;
    bus.startRecord();
    bus.setLostFrames(line.lost);
    bus.setLateReplies(line.late);
    bus.setReaddressedReplies(line.readdressed);
    Clock::duration reading{};
    for (int i = 0; i < line.reads; ++i) {
        const bool connect = (line.connects == Connects::Every10 && i % kReconnectEvery == 0) ||
                             (line.connects == Connects::Once && i == 0);
        if (connect) {
            link.sconnect(kCom, kAddress, tcol::SearchMode::Search, 1, 0);
            if (link.t_connect >= 2 && link.VerBP != kVersion) ++f.wrongVersions;
            link.nd0 = kAddress;
        }
        const int reg = kFirstRegister + (7 * i) % kRegisters;
        std::uint16_t value = 0;
        const auto start = Clock::now();
        const bool read = readRegister(reg, value, {.attempts = kScriptAttempts, .address = kAddress});
        const auto took = Clock::now() - start;
        reading += took;
        f.longestMs = std::max(f.longestMs, std::chrono::duration<double, std::milli>(took).count());
        if (!read) {
            ++f.failed;
        } else if (value != valueOf(reg)) {
            ++f.wrong;
            if (shownLate(bus, start)) ++f.wrongAfterShown;
        }
        if (line.writes && i % kWriteEvery == kWriteEvery - 1) {
            const auto v = static_cast<std::uint16_t>(2000 + i);
            ++f.writes;
            const bool done =
                writeRegister(kWriteRegister, v, {.attempts = kScriptAttempts, .address = kAddress});
            if (!done) ++f.writesFailed;
            if (done != (sensor.reg(kWriteRegister) == v)) ++f.writesMisreported;
        }
    }
    bus.setLostFrames({});
    bus.setLateReplies({});
    bus.setReaddressedReplies({});
    link.closecom();
    dev_link = nullptr;
    // The replies still held back go out meanwhile: none of them reaches the next line's link.
    std::this_thread::sleep_for(std::chrono::milliseconds(line.late.maxMs + 100));
    f.msPerRead = std::chrono::duration<double, std::milli>(reading).count() / line.reads;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tcol::destroyPauseMs = 0;
    delay_com = 0;
    regmap_init(0, 0, 0);
    sensorsim::SensorBus bus;
    sensorsim::SensorConfig config;
    config.address = kAddress;
    config.version = kVersion;
    sensorsim::Sensor& sensor = bus.addSensor(config);
    for (int r = kFirstRegister; r < kFirstRegister + kRegisters; ++r)
        sensor.setReg(static_cast<std::uint16_t>(r), valueOf(r));
    // Requests and replies take their time on the line, as on a real one.
    bus.setPaceAtWireSpeed(true);
    bus.setPaceRequestsAtWireSpeed(true);
    if (!bus.start()) {
        std::fprintf(stderr, "no pseudo-terminal for the simulated bus\n");
        return 1;
    }
    setenv(("KAV_COM" + std::to_string(kCom)).c_str(), bus.devicePath().c_str(), 1);

    enum : std::size_t { kClean, kLost10, kLostLate, kReaddressed };
    const Line lines[] = {
        {"clean line", 600, {}, {}},
        {"10 % lost (5 % of requests, 5 % of replies)", 600, {5, 5, 11}, {}},
        {"10 % of requests lost, 5 % of replies 40-60 ms late", 120, {10, 0, 18}, {5, 40, 60, 19}},
        {"20 % of replies from another address", 150, {}, {}, {20, kOtherAddress, 20}},
        {"30 % lost (15 % of requests, 15 % of replies)", 600, {15, 15, 12}, {}},
        {"30 % of replies 100-700 ms late", 120, {}, {30, 100, 700, 13}},
        {"30 % of replies 100-700 ms late, reconnects", 120, {}, {30, 100, 700, 14}, {}, Connects::Every10},
        {"60 % of replies 100-700 ms late", 120, {}, {60, 100, 700, 16}},
        {"30 % of replies 1-3 s late, reconnects", 60, {}, {30, 1000, 3000, 15}, {}, Connects::Every10},
        {"60 % of replies 1-3 s late, reconnects", 60, {}, {60, 1000, 3000, 17}, {}, Connects::Every10},
        {"60 % of replies 1-3 s late, one connect, writes",
         60,
         {},
         {60, 1000, 3000, 21},
         {},
         Connects::Once,
         true},
    };
    std::printf("%-52s %8s %8s %7s %6s %s\n", "line", "ms/read", "longest", "failed", "wrong", "notes");
    Figures figures[std::size(lines)];
    for (std::size_t k = 0; k < std::size(lines); ++k) {
        const Line& line = lines[k];
        const Figures f = figures[k] = run(bus, sensor, line);
        std::string notes;
        if (line.late.minMs >= kShownLate.count())
            notes += std::to_string(f.wrongAfterShown) + " after five replies sent 1 s late; ";
        if (line.connects == Connects::Every10)
            notes += std::to_string(f.wrongVersions) + " wrong versions at reconnects; ";
        if (line.writes)
            notes += std::to_string(f.writesFailed) + "/" + std::to_string(f.writes) + " writes failed, " +
                     std::to_string(f.writesMisreported) + " reported otherwise than the sensor took them; ";
        std::printf("%-52s %8.1f %8.0f %3d/%-3d %6d %s\n", line.what, f.msPerRead, f.longestMs, f.failed,
                    line.reads, f.wrong, notes.c_str());
        std::fflush(stdout);
    }
    bool ok = true;
    const auto ratio = [&](std::size_t k, double target, double longestMs) {
        const double r = figures[k].msPerRead / figures[kClean].msPerRead;
        std::printf("%s against the clean line: %.2f (target at most %.2f)", lines[k].what, r, target);
        ok = ok && r <= target;
        if (longestMs > 0) {
            std::printf(", longest read %.0f ms (target at most %.0f)", figures[k].longestMs, longestMs);
            ok = ok && figures[k].longestMs <= longestMs;
        }
        std::printf("\n");
    };
    ratio(kLost10, 1.5, 0);
    ratio(kLostLate, 2.2, 1500);
    ratio(kReaddressed, 2.5, 1500);
    for (std::size_t k = 0; k < std::size(lines); ++k) {
        const Figures& f = figures[k];
        if (lines[k].late.minMs >= kShownLate.count())
            ok = ok && f.wrongAfterShown == 0;
        else if (lines[k].late.percent > 0)
            ok = ok && f.wrong == 0 && f.wrongVersions == 0;
        if (lines[k].writes) ok = ok && f.failed == 0 && f.writesFailed == 0 && f.writesMisreported == 0;
    }
    std::printf("%s\n", ok ? "targets met" : "a target missed");
    return ok ? 0 : 1;
}
