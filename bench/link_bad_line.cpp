// What a bad line costs a read, and whether it reads wrong values: one-register blocking reads
// (the program's rr, its own attempts) of ten registers in turn, each holding a value of its own,
// from a simulated sensor at 9600 Bd without extra reply time (a reply time of 34 ms), its
// replies paced at the line's speed, on lines that lose frames or hold replies back, with a seed
// each so that a run can be repeated. For each line: the average time of a read, the reads
// failed, and the wrong ones (a read reported done with a value not its register's). On the
// lines whose replies come 1-3 s late, the wrong reads are split by whether the line had already
// delivered a reply that late (by the simulator's own record), and whether the link had seen one
// come that late (by its own). With reconnects, every tenth read is preceded by a search of the
// sensor's address, as a CNF "d" line does; a search that found another firmware version than the
// sensor's is counted too. Each line starts once the replies the one before held back are in.
//
// Targets: with 10 % of the exchanges lost and none late, a read at most 1.5 times a read on the
// clean line; with 30 % or 60 % of the replies 100-700 ms late, with or without reconnects, no
// wrong read nor wrong version; with 1-3 s late, none once the link has seen such a delay. A
// missed target exits with status 1.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "sensorsim/bus.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCom = 79;
constexpr int kAddress = 1;
constexpr int kFirstRegister = 20;
constexpr int kRegisters = 10;
constexpr int kVersion = 350;
constexpr int kReconnectEvery = 10;
constexpr auto kShownLate = std::chrono::milliseconds(1000);

struct Line {
    const char* what;
    int reads;
    sensorsim::LostFrames lost;
    sensorsim::LateReplies late;
    bool reconnects = false;
};

struct Figures {
    double msPerRead = 0;
    int failed = 0;
    int wrong = 0;
    int wrongBeforeShown = 0;  // of them, before the line had delivered a reply kShownLate late
    int wrongBeforeSeen = 0;   // of them, before the link had seen a reply come kShownLate late
    int wrongVersions = 0;
};

std::uint16_t valueOf(int reg) {
    return static_cast<std::uint16_t>(1000 + reg);
}

// Whether the simulator had sent, by `by`, a reply kShownLate or more after it took its frame.
bool shownLate(const sensorsim::SensorBus& bus, Clock::time_point by) {
    for (const sensorsim::SensorBus::Exchange& e : bus.record())
        if (e.answered && *e.answered <= by && *e.answered - e.taken >= kShownLate) return true;
    return false;
}

Figures run(sensorsim::SensorBus& bus, const Line& line) {
    bus.setLostFrames({});
    bus.setLateReplies({});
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
    Clock::duration reading{};
    for (int i = 0; i < line.reads; ++i) {
        if (line.reconnects && i % kReconnectEvery == 0) {
            link.sconnect(kCom, kAddress, tcol::SearchMode::Search, 1, 0);
            if (link.t_connect >= 2 && link.VerBP != kVersion) ++f.wrongVersions;
            link.nd0 = kAddress;
        }
        const int reg = kFirstRegister + (7 * i) % kRegisters;
        std::uint16_t value = 0;
        const bool seen = link.lateShown() >= kShownLate;
        const auto start = Clock::now();
        const int status = link.rr(static_cast<std::uint16_t>(reg), 1, &value, kAddress);
        reading += Clock::now() - start;
        if (status != 0) {
            ++f.failed;
        } else if (value != valueOf(reg)) {
            ++f.wrong;
            if (!shownLate(bus, start)) ++f.wrongBeforeShown;
            if (!seen) ++f.wrongBeforeSeen;
        }
    }
    bus.setLostFrames({});
    bus.setLateReplies({});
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
    bus.setPaceAtWireSpeed(true);
    if (!bus.start()) {
        std::fprintf(stderr, "no pseudo-terminal for the simulated bus\n");
        return 1;
    }
    setenv(("KAV_COM" + std::to_string(kCom)).c_str(), bus.devicePath().c_str(), 1);

    const Line lines[] = {
        {"clean line", 600, {}, {}},
        {"10 % lost (5 % of requests, 5 % of replies)", 600, {5, 5, 11}, {}},
        {"30 % lost (15 % of requests, 15 % of replies)", 600, {15, 15, 12}, {}},
        {"30 % of replies 100-700 ms late", 120, {}, {30, 100, 700, 13}},
        {"30 % of replies 100-700 ms late, reconnects", 120, {}, {30, 100, 700, 14}, true},
        {"60 % of replies 100-700 ms late", 120, {}, {60, 100, 700, 16}},
        {"30 % of replies 1-3 s late", 60, {}, {30, 1000, 3000, 15}},
        {"60 % of replies 1-3 s late", 60, {}, {60, 1000, 3000, 17}},
    };
    std::printf("%-48s %9s %7s %6s %s\n", "line", "ms/read", "failed", "wrong", "notes");
    Figures figures[std::size(lines)];
    for (std::size_t k = 0; k < std::size(lines); ++k) {
        const Line& line = lines[k];
        const Figures f = figures[k] = run(bus, line);
        std::string notes;
        if (line.late.minMs >= kShownLate.count())
            notes += std::to_string(f.wrongBeforeShown) + " before a reply was sent that late, " +
                     std::to_string(f.wrongBeforeSeen) + " before the link had seen one; ";
        if (line.reconnects) notes += std::to_string(f.wrongVersions) + " wrong versions at reconnects; ";
        std::printf("%-48s %9.1f %4d/%-3d %6d %s\n", line.what, f.msPerRead, f.failed, line.reads, f.wrong,
                    notes.c_str());
        std::fflush(stdout);
    }
    const double ratio = figures[1].msPerRead / figures[0].msPerRead;
    std::printf("10 %% lost against the clean line: %.2f (target at most 1.50)\n", ratio);
    bool ok = ratio <= 1.5;
    for (std::size_t k = 0; k < std::size(lines); ++k) {
        const Figures& f = figures[k];
        if (lines[k].late.minMs >= kShownLate.count())
            ok = ok && f.wrong == f.wrongBeforeSeen;
        else if (lines[k].late.percent > 0)
            ok = ok && f.wrong == 0 && f.wrongVersions == 0;
    }
    std::printf("%s\n", ok ? "targets met" : "a target missed");
    return ok ? 0 : 1;
}
