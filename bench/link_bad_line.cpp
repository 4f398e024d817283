// What a bad line costs a CNF script, and whether the script reads wrong values or reports writes
// the sensor does not hold: a sweep of script shapes x lines x seeds against a simulated sensor at
// 9600 Bd without extra reply time (a one-register read's reply time 34 ms), its requests and
// replies paced at the line's speed. Each run is one script on a new link, its commands made as a
// script's lines make them: "d" (a search of the address, once more when it found nothing), "r" (a
// one-register read, ten attempts, in the running turn), "w" (a one-register write, ten attempts),
// and the configuration pages' two-register read. The registers read hold values of their own and
// each write a value not written before, so that the simulator's record tells every wrong read (a
// read reported done with another register's value, a search that found another firmware version)
// and every write reported done that the sensor does not hold.
//
// When the line had shown its delay is told by the simulator's own record, never by the link's view:
// once it had sent five replies at least the line's lateness after it took their frames (from the
// start on a line that holds none back). A command that began before then may fail, and a read may
// take a reply held back longer than anything the line had shown: nothing could tell it yet.
//
// Targets, each run on its own: no wrong read once the line has shown its delay; no write reported
// done that the sensor does not hold; no command failed once the line has shown its delay (the
// script ends with status 0), but for those that ran while the sensor was off the line. Timing, when the
// clean line is in the run: a one-register read on it at most 1.10 times libmodbus's read of the same sensor
// in the same run plus the 3.5-character silence the program keeps before each frame; the lossy, jittery and
// re-addressed lines against the clean line of the same shape: 10 % lost at most 1.5 times, 10 % of the
// requests lost and 5 % of the replies 40-60 ms late at most 2.2 times, 20 % of the replies from another
// address at most 2.5 times, the latter two with no command over 1.5 s. A missed target exits with status 1.
//
// The randomized part (--random) looks for the shapes the table does not hold: each seed draws a
// line (a share and range of late replies, requests and replies lost, the sensor off the line for
// 1-15 s at random moments and then back, replies from another address) and a script (reads,
// writes read straight back, "d" lines at random places, two-register reads), and is judged as
// the table's runs are, a write too only once the line has shown its delay (before then its misses
// are counted apart), and besides by its commands' time once the line has shown its delay (see
// boundMs). A seed that misses is printed with what it drew, and its first wrong value and first
// failed command as the simulator's record shows them, so that it can be rerun alone (--random
// --seeds N, with the same --commands).
//
// Options (all shapes, lines and six seeds without them; with --random, seeds 1-300):
//   --shapes a,b,...   script shapes by key     --lines a,b,...   lines by key
//   --seeds 1-6,9      seeds and seed ranges    --commands N      commands a script (else the line's,
//                                                                 or the seed's draw)
//   --jobs N           runs of the late lines at a time, each in a process of its own (the lines
//                      whose time is measured run alone); the randomized runs all so
//   --random           the randomized part instead of the table
//   --misses-file F    appends each miss to F as soon as its run ends
//   --list             the keys (with --random, what the seeds draw), and nothing run
#include <modbus/modbus.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "sensorsim/bus.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kCom = 79;
constexpr int kAddress = 1;
constexpr int kOtherAddress = 2;
constexpr int kVersion = 350;
constexpr int kBaud = 9600;
// Registers read, each holding a value of its own, and registers written.
constexpr int kFirstRegister = 20;
constexpr int kRegisters = 10;
constexpr int kFirstWritten = 40;
constexpr int kWrittenRegisters = 2;  // few: an earlier write's echo may pass for a later one's
constexpr int kVersionRegister = 5;
// What a script line sends: ten attempts; an "r" line waits for the running turn.
constexpr int kScriptAttempts = 10;
constexpr int kScriptReadPriority = 1;
// The line has shown its delay once it has delivered this many replies at its lateness.
constexpr int kShownReplies = 5;
constexpr int kDefaultSeeds = 6;
constexpr int kDefaultRandomSeeds = 300;
// libmodbus's reads of the clean line's sensor, and the silence the program keeps before a frame
// (8 data bits, even parity, two stop bits and the start bit); libmodbus reads after each clean run.
constexpr int kLibmodbusReads = 50;
constexpr double kSilenceMs = 3.5 * 12 * 1000.0 / kBaud;
constexpr double kCleanOverLibmodbus = 1.10;

std::uint16_t valueOf(int reg) {
    return static_cast<std::uint16_t>(1000 + reg);
}

enum class Kind { Connect, Read, ReadTwo, Write };

struct Command {
    Kind kind;
    int reg = 0;
    std::uint16_t value = 0;
};

Command readAt(int i) {
    return {Kind::Read, kFirstRegister + (7 * i) % kRegisters};
}
Command readTwoAt(int i) {
    return {Kind::ReadTwo, kFirstRegister + (7 * i) % (kRegisters - 1)};
}
// Every write of a run writes a value of its own.
Command writeAt(int i) {
    return {Kind::Write, kFirstWritten + i % kWrittenRegisters, static_cast<std::uint16_t>(2000 + i)};
}

// A script shape: its first line is a "d" line, as a script's is; then n - 1 commands.
struct Shape {
    const char* key;
    const char* what;
    Command (*at)(int i, int n);  // command i, 1 <= i < n
};

const Shape kShapes[] = {
    {"writes-reads", "d1, a quarter writes, then reads",
     [](int i, int n) { return i <= n / 4 ? writeAt(i) : readAt(i); }},
    {"reads", "d1, then reads", [](int i, int) { return readAt(i); }},
    {"d1-every-10", "reads, d1 before every tenth",
     [](int i, int) { return i % 10 == 0 ? Command{Kind::Connect} : readAt(i); }},
    {"interleaved", "d1, two reads and a write in turn",
     [](int i, int) { return i % 3 == 0 ? writeAt(i) : readAt(i); }},
    {"two-reg", "d1, then two-register reads", [](int i, int) { return readTwoAt(i); }},
};

enum class Connects { Shape, Every10 };

struct Line {
    const char* key;
    const char* what;
    int commands;
    sensorsim::LostFrames lost;
    sensorsim::LateReplies late;
    sensorsim::ReaddressedReplies readdressed{};
    Connects connects = Connects::Shape;  // Every10: a "d" line before every tenth command as well
    double overClean = 0;                 // target: mean read against the clean line's (0: none)
    double longestMs = 0;                 // target: no command longer (0: none)
    sensorsim::Dropout dropout{};         // the sensor off the line once (forMs 0: never)
};

// What a run's line does: the faults of a table line or a seed's draw.
struct Faults {
    sensorsim::LostFrames lost;
    sensorsim::LateReplies late;
    sensorsim::ReaddressedReplies readdressed;
    std::vector<sensorsim::Dropout> dropouts;
};

// Commands a script. A new link pays for the first reply it loses the wait of a line that has shown
// nothing yet; the scripts whose time is measured are long enough that this does not make the
// figure. On the late lines a script is long enough to read well past the line's showing its delay.
constexpr int kTimedScript = 200;
constexpr int kLateScript = 40;
// The sensor goes off the line well into a script and comes back with reads still to make.
constexpr int kDropoutScript = 80;
constexpr int kDropoutAfter = 30;

const Line kLines[] = {
    {"clean", "clean", kTimedScript, {}, {}},
    {"lost10",
     "10 % lost (5 % of requests, 5 % of replies)",
     kTimedScript,
     {5, 5, 11},
     {},
     {},
     Connects::Shape,
     1.5},
    {"jitter",
     "10 % of requests lost, 5 % of replies 40-60 ms late",
     kTimedScript,
     {10, 0, 18},
     {5, 40, 60, 19},
     {},
     Connects::Shape,
     2.2,
     1500},
    {"readdressed",
     "20 % of replies from another address",
     kTimedScript,
     {},
     {},
     {20, kOtherAddress, 20},
     Connects::Shape,
     2.5,
     1500},
    {"lost30", "30 % lost (15 % of requests, 15 % of replies)", kTimedScript, {15, 15, 12}, {}},
    {"late100-30", "30 % of replies 100-700 ms late", kLateScript, {}, {30, 100, 700, 13}},
    {"late100-60", "60 % of replies 100-700 ms late", kLateScript, {}, {60, 100, 700, 16}},
    {"late1s-30r",
     "30 % of replies 1-3 s late, reconnects",
     kLateScript,
     {},
     {30, 1000, 3000, 15},
     {},
     Connects::Every10},
    {"late1s-60r",
     "60 % of replies 1-3 s late, reconnects",
     kLateScript,
     {},
     {60, 1000, 3000, 17},
     {},
     Connects::Every10},
    {"late1s-60", "60 % of replies 1-3 s late, one connect", kLateScript, {}, {60, 1000, 3000, 21}},
    {"late1s-60d10",
     "60 % of replies 1-3 s late, reconnects, the sensor off for 10 s after 30 requests",
     kDropoutScript,
     {},
     {60, 1000, 3000, 23},
     {},
     Connects::Every10,
     0,
     0,
     {kDropoutAfter, 10000}},
    {"late1s-30d3",
     "30 % of replies 1-3 s late, reconnects, the sensor off for 3 s after 30 requests",
     kDropoutScript,
     {},
     {30, 1000, 3000, 25},
     {},
     Connects::Every10,
     0,
     0,
     {kDropoutAfter, 3000}},
};

// The script of a shape on a line.
std::vector<Command> scriptOf(const Shape& shape, const Line& line, int n) {
    std::vector<Command> script{{Kind::Connect}};
    for (int i = 1; i < n; ++i) {
        const Command c = shape.at(i, n);
        if (line.connects == Connects::Every10 && i % 10 == 0 && c.kind != Kind::Connect)
            script.push_back({Kind::Connect});
        script.push_back(c);
    }
    return script;
}

// One run: what each command did.
struct Done {
    Command command;
    Clock::time_point start, end;
    double ms = 0;
    bool ok = false;
    bool wrong = false;  // done, with a value the sensor did not hold (or another firmware version)
    bool held = false;   // a write: the sensor holds its value
    std::uint16_t got[2] = {};
    std::uint16_t expected[2] = {};  // what the sensor held (a search: the firmware version)
    int lost = 0;                    // frames the line lost or gave another address meanwhile
    int lostBefore = 0;              // the same in the command before
};

// What a cell's runs came to, and the runs that missed a target.
struct Figures {
    int runs = 0;
    int reads = 0;        // searches included
    int wrongBefore = 0;  // wrong reads before the line had shown its delay
    int wrongAfter = 0;
    int failedReads = 0;
    int writes = 0;
    int doneNotHeld = 0;        // writes reported done that the sensor does not hold
    int doneNotHeldBefore = 0;  // of them, before the line had shown its delay (the randomized part)
    int failedHeld = 0;         // writes reported failed that the sensor holds
    int failedAfter = 0;        // commands failed once the line had shown its delay, off the dropouts
    int commands = 0;
    int readCount = 0;  // the reads of registers (no search)
    int oneCount = 0;   // of them, the one-register reads
    int overBound = 0;  // commands longer than their bound (the randomized part)
    int dropouts = 0;   // dropouts the sensor had
    double commandMs = 0;
    double readMs = 0;
    double oneMs = 0;
    double longestMs = 0;
    double theirsMs = 0;  // clean line: libmodbus's mean read right after the run, summed over the runs
    std::vector<std::string> misses;

    void add(const Figures& r) {
        for (auto [to, from] : {std::pair{&runs, r.runs},
                                {&reads, r.reads},
                                {&wrongBefore, r.wrongBefore},
                                {&wrongAfter, r.wrongAfter},
                                {&failedReads, r.failedReads},
                                {&writes, r.writes},
                                {&doneNotHeld, r.doneNotHeld},
                                {&failedHeld, r.failedHeld},
                                {&failedAfter, r.failedAfter},
                                {&commands, r.commands},
                                {&readCount, r.readCount},
                                {&oneCount, r.oneCount},
                                {&overBound, r.overBound},
                                {&doneNotHeldBefore, r.doneNotHeldBefore},
                                {&dropouts, r.dropouts}})
            *to += from;
        commandMs += r.commandMs;
        readMs += r.readMs;
        oneMs += r.oneMs;
        theirsMs += r.theirsMs;
        longestMs = std::max(longestMs, r.longestMs);
        misses.insert(misses.end(), r.misses.begin(), r.misses.end());
    }
    double meanReadMs() const { return readCount ? readMs / readCount : 0; }
    double meanOneMs() const { return oneCount ? oneMs / oneCount : 0; }
    double meanMs() const { return commands ? commandMs / commands : 0; }

    // One line for the parent of a run made in a process of its own, then a line a miss.
    void print() const {
        std::printf("figures %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %.6f %.6f %.6f %.6f %.6f\n", runs,
                    reads, wrongBefore, wrongAfter, failedReads, writes, doneNotHeld, failedHeld, failedAfter,
                    commands, readCount, oneCount, overBound, dropouts, doneNotHeldBefore, commandMs, readMs,
                    oneMs, longestMs, theirsMs);
        for (const std::string& m : misses) std::printf("miss %s\n", m.c_str());
    }
    bool parse(const std::string& text) {
        std::istringstream in(text);
        std::string word;
        bool any = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("miss ", 0) == 0) misses.push_back(line.substr(5));
            if (line.rfind("figures ", 0) != 0) continue;
            std::istringstream f(line.substr(8));
            f >> runs >> reads >> wrongBefore >> wrongAfter >> failedReads >> writes >> doneNotHeld >>
                failedHeld >> failedAfter >> commands >> readCount >> oneCount >> overBound >> dropouts >>
                doneNotHeldBefore >> commandMs >> readMs >> oneMs >> longestMs >> theirsMs;
            any = !f.fail();
        }
        return any;
    }
};

// When the line had shown its delay, by the simulator's record: the fifth reply sent at least the
// line's lateness after its frame was taken; the start of the record on a line that holds none
// back, and never when fewer came.
Clock::time_point shownAt(const std::vector<sensorsim::SensorBus::Exchange>& record,
                          const sensorsim::LateReplies& lateness, Clock::time_point start) {
    if (lateness.percent == 0) return start;
    std::vector<Clock::time_point> late;
    for (const auto& e : record)
        if (e.answered && *e.answered - e.taken >= std::chrono::milliseconds(lateness.minMs))
            late.push_back(*e.answered);
    if (late.size() < kShownReplies) return Clock::time_point::max();
    std::sort(late.begin(), late.end());
    return late[kShownReplies - 1];
}

bool connectAgain(tcol& link) {
    // A script's "d" line searches once more when the first search found nothing.
    link.sconnect(kCom, kAddress, tcol::SearchMode::Search, 1, 0);
    if (link.t_connect < 2) link.sconnect(kCom, kAddress, tcol::SearchMode::Search, 1, 0);
    return link.t_connect >= 2;
}

std::uint64_t framesSpoilt(const sensorsim::SensorBus& bus) {
    return bus.requestsLost() + bus.repliesLost() + bus.repliesReaddressed();
}

Done carryOut(tcol& link, sensorsim::SensorBus& bus, sensorsim::Sensor& sensor, const Command& c) {
    Done d{c, Clock::now(), {}};
    const std::uint64_t spoilt = framesSpoilt(bus);
    const RegOptions read{.attempts = kScriptAttempts, .priority = kScriptReadPriority, .address = kAddress};
    const auto holds = [&sensor](int reg) { return sensor.reg(static_cast<std::uint16_t>(reg)); };
    switch (c.kind) {
        case Kind::Connect:
            d.ok = connectAgain(link);
            d.got[0] = static_cast<std::uint16_t>(link.VerBP);
            d.expected[0] = kVersion;
            d.wrong = d.ok && link.VerBP != kVersion;
            link.nd0 = kAddress;
            break;
        case Kind::Read: {
            // Only the script writes: what the sensor holds after the read it held during it.
            d.ok = readRegister(c.reg, d.got[0], read);
            d.expected[0] = holds(c.reg);
            d.wrong = d.ok && d.got[0] != d.expected[0];
            break;
        }
        case Kind::ReadTwo: {
            d.ok = readRegisters(c.reg, d.got, 2, read);
            d.expected[0] = holds(c.reg);
            d.expected[1] = holds(c.reg + 1);
            d.wrong = d.ok && (d.got[0] != d.expected[0] || d.got[1] != d.expected[1]);
            break;
        }
        case Kind::Write:
            d.ok = writeRegister(c.reg, c.value, {.attempts = kScriptAttempts, .address = kAddress});
            d.expected[0] = holds(c.reg);
            d.held = d.expected[0] == c.value;
            break;
    }
    d.end = Clock::now();
    d.ms = Ms(d.end - d.start).count();
    d.lost = static_cast<int>(framesSpoilt(bus) - spoilt);
    return d;
}

void clearFaults(sensorsim::SensorBus& bus) {
    bus.setLostFrames({});
    bus.setLateReplies({});
    bus.setReaddressedReplies({});
    bus.setDropouts({});
}

// libmodbus's RTU master reading the sensor's register as the clean line's reads do: the mean ms.
double libmodbusReadMs(const std::string& device) {
    modbus_t* ctx = modbus_new_rtu(device.c_str(), kBaud, 'E', 8, 2);
    if (!ctx || modbus_set_slave(ctx, kAddress) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus did not open %s\n", device.c_str());
        std::exit(1);
    }
    int failed = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < kLibmodbusReads; ++i) {
        std::uint16_t value = 0;
        if (modbus_read_registers(ctx, kFirstRegister, 1, &value) != 1) ++failed;
    }
    const double ms = Ms(Clock::now() - t0).count() / kLibmodbusReads;
    modbus_close(ctx);
    modbus_free(ctx);
    if (failed > 0) std::fprintf(stderr, "libmodbus: %d of %d reads failed\n", failed, kLibmodbusReads);
    return ms;
}

// A command as a script line says it: "r25", "rr20", "w40,2003", "d1".
std::string nameOf(const Command& c) {
    switch (c.kind) {
        case Kind::Connect:
            return "d1";
        case Kind::Read:
            return "r" + std::to_string(c.reg);
        case Kind::ReadTwo:
            return "rr" + std::to_string(c.reg);
        case Kind::Write:
            return "w" + std::to_string(c.reg) + "," + std::to_string(c.value);
    }
    return "?";
}

// The first wrong value of a run as the simulator's record shows it: which frame's reply the
// command took, and its own frames. The record holds every frame that reached the sensor, so what
// each read's reply carried follows from the registers' values at the start and the writes taken.
std::string traceOf(const Done& d, const std::vector<sensorsim::SensorBus::Exchange>& record,
                    const std::map<int, std::uint16_t>& startValues, sensorsim::Sensor& sensor,
                    Clock::time_point start) {
    using sensorsim::SensorBus;
    const auto at = [start](Clock::time_point t) {
        char text[32];
        std::snprintf(text, sizeof text, "+%.3f", std::chrono::duration<double>(t - start).count());
        return std::string(text);
    };
    const auto frameName = [](const sensorsim::Request& q) {
        if (q.kind != sensorsim::RequestKind::Modbus) return std::string("frame");
        if (q.function == 3)
            return "read " + std::to_string(q.start) + (q.count > 1 ? "x" + std::to_string(q.count) : "");
        if (q.function == 16) {
            std::string w = "write " + std::to_string(q.start);
            for (std::uint16_t v : q.values) w += "=" + std::to_string(v);
            return w;
        }
        return "function " + std::to_string(q.function);
    };
    const auto exchangeText = [&](const SensorBus::Exchange& e) {
        std::string t = frameName(e.request) + " taken " + at(e.taken);
        if (e.answered) {
            const long held = std::lround(Ms(*e.answered - e.taken).count());
            t += " answered " + at(*e.answered) + " (" + std::to_string(held) + " ms)";
        } else {
            t += " no reply";
        }
        return t;
    };
    std::map<int, std::uint16_t> values = startValues;
    const auto valueAt = [&](int reg) {
        const auto it = values.find(reg);
        return it != values.end() ? it->second : sensor.reg(static_cast<std::uint16_t>(reg));
    };
    const int n = d.command.kind == Kind::ReadTwo ? 2 : 1;
    const SensorBus::Exchange* taken = nullptr;  // the latest reply in the command carrying its values
    std::vector<const SensorBus::Exchange*> own;
    for (const SensorBus::Exchange& e : record) {
        const sensorsim::Request& q = e.request;
        if (q.kind == sensorsim::RequestKind::Modbus && q.function == 16) {
            for (std::size_t i = 0; i < q.values.size(); ++i)
                values[q.start + static_cast<int>(i)] = q.values[i];
            if (d.command.kind == Kind::Write && q.start == d.command.reg && e.taken >= d.start &&
                e.taken <= d.end)
                own.push_back(&e);
            if (d.command.kind == Kind::Write && q.start == d.command.reg && e.answered &&
                *e.answered >= d.start && *e.answered <= d.end)
                taken = &e;
            continue;
        }
        if (q.kind != sensorsim::RequestKind::Modbus || q.function != 3) continue;
        if (e.taken >= d.start && e.taken <= d.end &&
            ((d.command.kind == Kind::Connect && q.start == kVersionRegister) || q.start == d.command.reg))
            own.push_back(&e);
        if (d.command.kind == Kind::Write || !e.answered || *e.answered < d.start || *e.answered > d.end ||
            q.count != n)
            continue;
        bool same = true;
        for (int i = 0; i < n; ++i) same = same && valueAt(q.start + i) == d.got[i];
        if (same) taken = &e;
    }
    std::string t = nameOf(d.command) + " at " + at(d.start) + "-" + at(d.end) + ": ";
    if (!d.ok) {
        // A failed command: what reached the sensor meanwhile, its own frames listed below.
        int frames = 0, answered = 0;
        for (const SensorBus::Exchange& e : record)
            if (e.taken >= d.start && e.taken <= d.end) {
                ++frames;
                answered += e.answered && *e.answered <= d.end;
            }
        t += "failed; " + std::to_string(frames) + " frames reached the sensor meanwhile, " +
             std::to_string(answered) + " answered within it";
    } else if (d.command.kind == Kind::Write) {
        t += "reported done, the sensor holds " + std::to_string(d.expected[0]);
        if (taken) t += "; the last echo in it: " + exchangeText(*taken);
    } else {
        t += "got " + std::to_string(d.got[0]) + (n > 1 ? "," + std::to_string(d.got[1]) : "") +
             ", the sensor held " + std::to_string(d.expected[0]) +
             (n > 1 ? "," + std::to_string(d.expected[1]) : "");
        t += taken ? "; taken: the reply to " + exchangeText(*taken)
                   : std::string("; no reply in the record carries it");
    }
    t += "; its own frames:";
    if (own.empty()) t += " none reached the sensor";
    for (std::size_t i = 0; i < own.size() && i < 4; ++i) t += (i ? "; " : " ") + exchangeText(*own[i]);
    if (own.size() > 4) t += "; " + std::to_string(own.size() - 4) + " more";
    return t;
}

// Bounds of a command's time on a line once it has shown its delay: the time the sensor was off the
// line while it ran, and for its first attempt and each frame the line spoilt meanwhile or in the
// command before (whose reply may be still awaited), three of the line's longest waits (replies
// that may still come, then its own), twice over for a search (its version read and its type
// read). A wait is the line's longest lateness and a second: a link waits that long for a line that
// holds nothing back before it has seen a reply, and a busy machine delays its thread.
constexpr double kWaitMarginMs = 1000;
constexpr int kWaitsAnAttempt = 3;

double boundMs(const Done& d, const Faults& faults,
               const std::vector<sensorsim::SensorBus::DropoutSpan>& spans) {
    double off = 0;
    for (const auto& s : spans) {
        const Clock::time_point from = std::max(s.from, d.start), until = std::min(s.until, d.end);
        if (until > from) off += Ms(until - from).count();
    }
    const double wait = (faults.late.percent > 0 ? faults.late.maxMs : 0) + kWaitMarginMs;
    const int reads = d.command.kind == Kind::Connect ? 2 : 1;
    return off + reads * (1 + d.lost + d.lostBefore) * kWaitsAnAttempt * wait;
}

bool offTheLine(const Done& d, const std::vector<sensorsim::SensorBus::DropoutSpan>& spans) {
    return std::any_of(spans.begin(), spans.end(),
                       [&d](const auto& s) { return d.start < s.until && d.end > s.from; });
}

// One script on a line, judged by the simulator's record. `who` names the run in its misses;
// `bounded` (the randomized part): commands longer than their bound miss, and writes are judged
// from when the line has shown its delay on, as reads are.
Figures runScript(sensorsim::SensorBus& bus, sensorsim::Sensor& sensor, const Faults& faults,
                  const std::vector<Command>& script, const std::string& who, bool bounded) {
    clearFaults(bus);
    bus.settle();
    for (int r = kFirstWritten; r < kFirstWritten + kWrittenRegisters; ++r)
        sensor.setReg(static_cast<std::uint16_t>(r), valueOf(r));
    std::map<int, std::uint16_t> startValues;
    for (int r = 0; r < kFirstWritten + kWrittenRegisters; ++r)
        startValues[r] = sensor.reg(static_cast<std::uint16_t>(r));
    tcol link(0, 8, 2, 2, 0, 131);
    dev_link = &link;
    if (!link.opencom(kCom)) {
        std::fprintf(stderr, "COM%d does not open\n", kCom);
        std::exit(1);
    }
    link.nd0 = kAddress;
    bus.startRecord();
    const Clock::time_point start = Clock::now();
    bus.setLostFrames(faults.lost);
    bus.setLateReplies(faults.late);
    bus.setReaddressedReplies(faults.readdressed);
    bus.setDropouts(faults.dropouts);
    std::vector<Done> done;
    for (const Command& c : script) {
        done.push_back(carryOut(link, bus, sensor, c));
        if (done.size() > 1) done.back().lostBefore = done[done.size() - 2].lost;
    }
    const std::vector<sensorsim::SensorBus::DropoutSpan> spans = bus.dropoutSpans();
    clearFaults(bus);
    link.closecom();
    dev_link = nullptr;
    // On the clean line, libmodbus reads the same sensor right after, under the same load.
    const bool clean = faults.lost.requestPercent == 0 && faults.lost.replyPercent == 0 &&
                       faults.late.percent == 0 && faults.readdressed.percent == 0 && faults.dropouts.empty();
    const double theirsMs = clean ? libmodbusReadMs(bus.devicePath()) : 0;
    const std::vector<sensorsim::SensorBus::Exchange> record = bus.record();
    const Clock::time_point shown = shownAt(record, faults.late, start);
    // The replies still held back go out meanwhile: none of them reaches the next run's link.
    std::this_thread::sleep_for(std::chrono::milliseconds(faults.late.maxMs + 100));

    Figures f;
    f.runs = 1;
    f.theirsMs = theirsMs;
    f.dropouts = static_cast<int>(spans.size());
    const Done* firstWrong = nullptr;
    const Done* firstOver = nullptr;
    for (const Done& d : done) {
        const bool after = d.start >= shown;
        f.commandMs += d.ms;
        ++f.commands;
        f.longestMs = std::max(f.longestMs, d.ms);
        if (!d.ok && after && !offTheLine(d, spans)) ++f.failedAfter;
        if (d.wrong) ++(after ? f.wrongAfter : f.wrongBefore);
        if (bounded && after && d.ms > boundMs(d, faults, spans)) {
            ++f.overBound;
            if (!firstOver) firstOver = &d;
        }
        if (d.command.kind == Kind::Write) {
            ++f.writes;
            // The randomized part judges writes as reads, once the line has shown its delay.
            const bool judged = !bounded || after;
            if (d.ok && !d.held) ++(judged ? f.doneNotHeld : f.doneNotHeldBefore);
            if (!d.ok && d.held) ++f.failedHeld;
            if (d.ok && !d.held && judged && !firstWrong) firstWrong = &d;
        } else {
            ++f.reads;
            if (!d.ok) ++f.failedReads;
            if (d.wrong && after && !firstWrong) firstWrong = &d;
            if (d.command.kind != Kind::Connect) {
                f.readMs += d.ms;
                ++f.readCount;
            }
            if (d.command.kind == Kind::Read) {
                f.oneMs += d.ms;
                ++f.oneCount;
            }
        }
    }
    if (f.wrongAfter > 0 || f.doneNotHeld > 0 || f.failedAfter > 0 || f.overBound > 0) {
        const auto ms = [](double v) { return std::to_string(std::lround(v)); };
        const auto seconds = [start](Clock::time_point t) {
            char text[24];
            std::snprintf(text, sizeof text, "+%.3f", std::chrono::duration<double>(t - start).count());
            return std::string(text);
        };
        std::string miss =
            who + ": " + std::to_string(f.wrongAfter) + " wrong, " + std::to_string(f.failedAfter) +
            " failed once shown, " + std::to_string(f.doneNotHeld) + " writes done not held, " +
            std::to_string(f.overBound) + " over their bound (longest " + ms(f.longestMs) + " ms)";
        if (firstWrong) miss += " | first wrong: " + traceOf(*firstWrong, record, startValues, sensor, start);
        if (firstOver)
            miss += " | first over its bound: " + nameOf(firstOver->command) + " at " +
                    seconds(firstOver->start) + ", " + ms(firstOver->ms) + " ms of " +
                    ms(boundMs(*firstOver, faults, spans));
        if (f.failedAfter > 0)
            for (const Done& d : done)
                if (!d.ok && d.start >= shown && !offTheLine(d, spans)) {
                    miss += " | first failed: " + traceOf(d, record, startValues, sensor, start);
                    break;
                }
        f.misses.push_back(miss);
    }
    return f;
}

// A run of the table: a shape on a line, the line's faults drawn by the seed.
Figures run(sensorsim::SensorBus& bus, sensorsim::Sensor& sensor, const Shape& shape, const Line& line,
            int seed, int commands) {
    const auto seeded = [seed](std::uint32_t s) { return s * 1000 + static_cast<std::uint32_t>(seed); };
    Faults faults{{line.lost.requestPercent, line.lost.replyPercent, seeded(line.lost.seed)},
                  {line.late.percent, line.late.minMs, line.late.maxMs, seeded(line.late.seed)},
                  {line.readdressed.percent, line.readdressed.address, seeded(line.readdressed.seed)},
                  {}};
    if (line.dropout.forMs > 0) faults.dropouts.push_back(line.dropout);
    return runScript(bus, sensor, faults, scriptOf(shape, line, commands), "seed " + std::to_string(seed),
                     false);
}

// The randomized part: what a seed draws, and its run.
struct Drawn {
    Faults faults;
    std::vector<Command> script;
    std::string what;
};

// The registers a drawn script reads: those holding values of their own and those it writes.
int drawnRegister(std::mt19937& draws) {
    const int i = std::uniform_int_distribution<int>(0, kRegisters + kWrittenRegisters - 1)(draws);
    return i < kRegisters ? kFirstRegister + i : kFirstWritten + i - kRegisters;
}

Drawn drawSeed(int seed, int commands) {
    std::mt19937 draws(static_cast<std::uint32_t>(seed) * 2654435761u + 17u);
    const auto between = [&draws](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(draws);
    };
    Drawn d;
    Faults& f = d.faults;
    std::string what;
    // Lateness: none, tens of ms, hundreds, or, most often, seconds, where the link has most to tell.
    const int lateKind = between(0, 99);
    if (lateKind >= 15) {
        f.late.percent = between(lateKind < 45 ? 5 : 20, 75);
        if (lateKind < 25) {
            f.late.minMs = between(20, 60);
            f.late.maxMs = f.late.minMs + between(0, 100);
        } else if (lateKind < 45) {
            f.late.minMs = between(100, 500);
            f.late.maxMs = f.late.minMs + between(0, 700);
        } else {
            f.late.minMs = between(500, 1500);
            f.late.maxMs = std::min(3000, f.late.minMs + between(300, 2500));
        }
        f.late.seed = static_cast<std::uint32_t>(between(1, 1 << 30));
        what += "late " + std::to_string(f.late.percent) + " % " + std::to_string(f.late.minMs) + "-" +
                std::to_string(f.late.maxMs) + " ms";
    } else {
        what += "none late";
    }
    if (between(0, 99) >= 40) {
        f.lost.requestPercent = between(0, 15);
        f.lost.replyPercent = between(0, 15);
        f.lost.seed = static_cast<std::uint32_t>(between(1, 1 << 30));
        what += ", lost " + std::to_string(f.lost.requestPercent) + " % of requests " +
                std::to_string(f.lost.replyPercent) + " % of replies";
    }
    if (between(0, 99) >= 75) {
        f.readdressed = {between(5, 20), kOtherAddress, static_cast<std::uint32_t>(between(1, 1 << 30))};
        what +=
            ", " + std::to_string(f.readdressed.percent) + " % from address " + std::to_string(kOtherAddress);
    }
    if (between(0, 99) >= 40) {
        const int n = between(1, 3);
        for (int i = 0; i < n; ++i) {
            f.dropouts.push_back({between(5, 80), between(1000, 15000)});
            what += ", off " + std::to_string(f.dropouts.back().forMs) + " ms after " +
                    std::to_string(f.dropouts.back().afterRequests) + " requests";
        }
    }
    // The script: a "d" line first, then reads, writes read straight back, "d" lines and
    // two-register reads; every write a value of its own.
    // Drawn whatever the length asked for, so that a shorter script is the start of the seed's own.
    const int drawnLength = between(40, 140);
    const int length = commands > 0 ? commands : drawnLength;
    d.script.push_back({Kind::Connect});
    int written = 0;
    int counts[5] = {};  // r, w + r, w, d1, rr
    while (static_cast<int>(d.script.size()) < length) {
        const int kind = between(0, 99);
        if (kind < 45) {
            d.script.push_back({Kind::Read, drawnRegister(draws)});
            ++counts[0];
        } else if (kind < 65) {
            const int reg = kFirstWritten + between(0, kWrittenRegisters - 1);
            d.script.push_back({Kind::Write, reg, static_cast<std::uint16_t>(2000 + written++)});
            d.script.push_back({Kind::Read, reg});
            ++counts[1];
        } else if (kind < 72) {
            const int reg = kFirstWritten + between(0, kWrittenRegisters - 1);
            d.script.push_back({Kind::Write, reg, static_cast<std::uint16_t>(2000 + written++)});
            ++counts[2];
        } else if (kind < 82) {
            d.script.push_back({Kind::Connect});
            ++counts[3];
        } else {
            // Pairs within the registers of values of their own, or the two written ones.
            const int first = between(0, kRegisters - 1);
            d.script.push_back(
                {Kind::ReadTwo, first < kRegisters - 1 ? kFirstRegister + first : kFirstWritten});
            ++counts[4];
        }
    }
    char text[160];
    std::snprintf(text, sizeof text, "; script %zu: %d r, %d w+r, %d w, %d d1, %d rr", d.script.size(),
                  counts[0], counts[1], counts[2], counts[3], counts[4]);
    d.what = what + text;
    return d;
}

Figures runDrawn(sensorsim::SensorBus& bus, sensorsim::Sensor& sensor, int seed, int commands) {
    const Drawn d = drawSeed(seed, commands);
    return runScript(bus, sensor, d.faults, d.script, "seed " + std::to_string(seed) + " (" + d.what + ")",
                     true);
}

std::vector<std::string> splitList(const char* text) {
    std::vector<std::string> out;
    std::string s(text);
    for (std::size_t at = 0; at <= s.size();) {
        const std::size_t comma = std::min(s.find(',', at), s.size());
        if (comma > at) out.push_back(s.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

template <class T, std::size_t N>
std::vector<const T*> choose(const T (&all)[N], const std::vector<std::string>& keys, const char* what) {
    std::vector<const T*> out;
    for (const T& t : all)
        if (keys.empty() || std::find(keys.begin(), keys.end(), t.key) != keys.end()) out.push_back(&t);
    for (const std::string& k : keys)
        if (std::none_of(std::begin(all), std::end(all), [&](const T& t) { return k == t.key; })) {
            std::fprintf(stderr, "no %s \"%s\" (--list names them)\n", what, k.c_str());
            std::exit(2);
        }
    return out;
}

// The runs to make, one a shape, line and seed, and what each came to.
struct Planned {
    const Shape* shape;  // none: a run of the randomized part
    const Line* line;
    int seed;
    Figures figures;
};

// Appends each miss to a file as soon as its run ends (none when the path is empty).
void noteMisses(const std::string& path, const Figures& f) {
    if (path.empty() || f.misses.empty()) return;
    if (FILE* out = std::fopen(path.c_str(), "a")) {
        for (const std::string& m : f.misses) std::fprintf(out, "%s\n", m.c_str());
        std::fclose(out);
    }
}

// Makes the runs, `jobs` at a time, each in a process of its own (this program with --run or
// --run-random); with one job, here.
void runAll(std::vector<Planned*>& runs, int jobs, int commands, sensorsim::SensorBus& bus,
            sensorsim::Sensor& sensor, const std::string& missesFile) {
    const auto scriptLength = [commands](const Planned& p) {
        return commands > 0 || !p.line ? commands : p.line->commands;
    };
    std::size_t done = 0;
    const auto finished = [&](const Planned& p) {
        if (p.shape)
            std::fprintf(stderr, "run %zu of %zu: %s on %s, seed %d\n", ++done, runs.size(), p.shape->key,
                         p.line->key, p.seed);
        else
            std::fprintf(stderr, "run %zu of %zu: seed %d%s\n", ++done, runs.size(), p.seed,
                         p.figures.misses.empty() ? "" : " MISSED");
        noteMisses(missesFile, p.figures);
    };
    if (jobs <= 1) {
        for (Planned* p : runs) {
            p->figures = p->shape ? run(bus, sensor, *p->shape, *p->line, p->seed, scriptLength(*p))
                                  : runDrawn(bus, sensor, p->seed, scriptLength(*p));
            finished(*p);
        }
        return;
    }
    struct Child {
        Planned* planned;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Child> running;
    std::size_t next = 0;
    while (next < runs.size() || !running.empty()) {
        while (next < runs.size() && static_cast<int>(running.size()) < jobs) {
            Planned* p = runs[next++];
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const QString seed = QString::number(p->seed), length = QString::number(scriptLength(*p));
            process->start(QCoreApplication::applicationFilePath(),
                           p->shape ? QStringList{QStringLiteral("--run"), QString::fromLatin1(p->shape->key),
                                                  QString::fromLatin1(p->line->key), seed, length}
                                    : QStringList{QStringLiteral("--run-random"), seed, length});
            running.push_back({p, std::move(process)});
        }
        for (auto it = running.begin(); it != running.end();) {
            if (!it->process->waitForFinished(20)) {
                ++it;
                continue;
            }
            const std::string out = it->process->readAllStandardOutput().toStdString();
            if (it->process->exitCode() != 0 || !it->planned->figures.parse(out)) {
                std::fprintf(stderr, "the run of %s on %s, seed %d, did not end well:\n%s\n",
                             it->planned->shape ? it->planned->shape->key : "a drawn script",
                             it->planned->line ? it->planned->line->key : "a drawn line", it->planned->seed,
                             out.c_str());
                std::exit(1);
            }
            finished(*it->planned);
            it = running.erase(it);
        }
    }
}

// The randomized part's figures: what the seeds drew, what their runs came to, and the seeds
// that missed.
bool reportRandom(const std::vector<Planned>& plan, int commands, double seconds) {
    int late = 0, lateSeconds = 0, lost = 0, readdressed = 0, dropped = 0;
    Figures all;
    for (const Planned& p : plan) {
        const Drawn d = drawSeed(p.seed, commands);
        late += d.faults.late.percent > 0;
        lateSeconds += d.faults.late.percent > 0 && d.faults.late.maxMs >= 1000;
        lost += d.faults.lost.requestPercent + d.faults.lost.replyPercent > 0;
        readdressed += d.faults.readdressed.percent > 0;
        dropped += !d.faults.dropouts.empty();
        all.add(p.figures);
    }
    std::printf(
        "randomized: %zu seeds; lines drawn: %d late (%d by a second or more), %d lossy, %d with "
        "replies from another address, %d with the sensor off the line (%d dropouts had)\n",
        plan.size(), late, lateSeconds, lost, readdressed, dropped, all.dropouts);
    std::printf(
        "commands %d: reads %d (wrong before shown %d, after %d, failed %d), writes %d (done not held "
        "before shown %d, after %d, failed held %d); failed once shown off the dropouts %d; over their "
        "bound %d; longest command %.0f ms, mean %.1f ms\n",
        all.commands, all.reads, all.wrongBefore, all.wrongAfter, all.failedReads, all.writes,
        all.doneNotHeldBefore, all.doneNotHeld, all.failedHeld, all.failedAfter, all.overBound, all.longestMs,
        all.meanMs());
    std::vector<const Planned*> missed;
    for (const Planned& p : plan)
        if (!p.figures.misses.empty()) missed.push_back(&p);
    std::printf("%zu of %zu seeds missed%s\n", missed.size(), plan.size(), missed.empty() ? "" : ":");
    for (const Planned* p : missed)
        for (const std::string& m : p->figures.misses) std::printf("  %s\n", m.c_str());
    std::printf("%zu seeds in %.0f s: %s\n", plan.size(), seconds,
                missed.empty() ? "targets met" : "a target missed");
    return missed.empty();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> shapeKeys, lineKeys;
    std::vector<int> seeds;
    int commands = 0, jobs = 1;
    bool one = false, random = false, list = false, oneDrawn = false;
    std::string missesFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--list") {
            list = true;
        } else if (arg == "--random") {
            random = true;
        } else if (arg == "--misses-file") {
            missesFile = value, ++i;
        } else if (arg == "--run-random" && i + 2 < argc) {
            // One drawn run, for the parent that made this process.
            seeds = {std::atoi(argv[i + 1])};
            commands = std::atoi(argv[i + 2]);
            oneDrawn = true;
            i += 2;
        } else if (arg == "--run" && i + 4 < argc) {
            // One run, for the parent that made this process.
            shapeKeys = {argv[i + 1]};
            lineKeys = {argv[i + 2]};
            seeds = {std::atoi(argv[i + 3])};
            commands = std::atoi(argv[i + 4]);
            one = true;
            i += 4;
        } else if (arg == "--shapes") {
            shapeKeys = splitList(value), ++i;
        } else if (arg == "--lines") {
            lineKeys = splitList(value), ++i;
        } else if (arg == "--seeds") {
            // A list of seeds and ranges: "3", "1-6", "2,5,7-9".
            for (const std::string& part : splitList(value)) {
                const std::size_t dash = part.find('-');
                const int first = std::atoi(part.c_str());
                const int last = dash == std::string::npos ? first : std::atoi(part.c_str() + dash + 1);
                for (int s = first; s <= last; ++s) seeds.push_back(s);
            }
            ++i;
        } else if (arg == "--commands") {
            commands = std::atoi(value), ++i;
        } else if (arg == "--jobs") {
            jobs = std::max(1, std::atoi(value)), ++i;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (seeds.empty())
        for (int s = 1; s <= (random ? kDefaultRandomSeeds : kDefaultSeeds); ++s) seeds.push_back(s);
    if (list && random) {
        for (int seed : seeds) std::printf("seed %d: %s\n", seed, drawSeed(seed, commands).what.c_str());
        return 0;
    }
    if (list) {
        for (const Shape& s : kShapes) std::printf("shape %-14s %s\n", s.key, s.what);
        for (const Line& l : kLines) std::printf("line  %-14s %s (%d commands)\n", l.key, l.what, l.commands);
        return 0;
    }
    const std::vector<const Shape*> shapes = choose(kShapes, shapeKeys, "shape");
    const std::vector<const Line*> lines = choose(kLines, lineKeys, "line");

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
    if (one) {
        run(bus, sensor, *shapes[0], *lines[0], seeds[0], commands).print();
        return 0;
    }
    if (oneDrawn) {
        runDrawn(bus, sensor, seeds[0], commands).print();
        return 0;
    }

    const auto began = Clock::now();
    if (random) {
        std::vector<Planned> plan;
        for (int seed : seeds) plan.push_back({nullptr, nullptr, seed, {}});
        std::vector<Planned*> runs;
        for (Planned& p : plan) runs.push_back(&p);
        runAll(runs, jobs, commands, bus, sensor, missesFile);
        return reportRandom(plan, commands, std::chrono::duration<double>(Clock::now() - began).count()) ? 0
                                                                                                         : 1;
    }
    std::vector<Planned> plan;
    for (const Line* line : lines)
        for (const Shape* shape : shapes)
            for (int seed : seeds) plan.push_back({shape, line, seed, {}});
    // The lines whose time is measured run one at a time, with nothing beside them; the others as
    // many at a time as asked, since their runs mostly wait on the line.
    std::vector<Planned*> timedRuns, otherRuns;
    for (Planned& p : plan) {
        const bool timed =
            std::strcmp(p.line->key, "clean") == 0 || p.line->overClean > 0 || p.line->longestMs > 0;
        (timed ? timedRuns : otherRuns).push_back(&p);
    }
    runAll(timedRuns, 1, commands, bus, sensor, missesFile);
    runAll(otherRuns, jobs, commands, bus, sensor, missesFile);

    std::printf("%-13s %-11s %5s %5s %6s %6s %6s %6s %9s %7s %7s %7s %8s\n", "shape", "line", "runs", "reads",
                "wrong", "wrong", "failed", "writes", "done but", "failed", "failed", "mean", "longest");
    std::printf("%-13s %-11s %5s %5s %6s %6s %6s %6s %9s %7s %7s %7s %8s\n", "", "", "", "", "before",
                "after", "reads", "", "not held", "+held", "after", "ms", "ms");
    bool ok = true;
    Figures cleanOnes;
    std::vector<std::pair<const Shape*, Figures>> clean;
    std::vector<std::pair<std::pair<const Shape*, const Line*>, Figures>> timed;
    for (const Line* line : lines)
        for (const Shape* shape : shapes) {
            Figures cell;
            for (const Planned& p : plan)
                if (p.shape == shape && p.line == line) cell.add(p.figures);
            std::printf("%-13s %-11s %5d %5d %6d %6d %6d %6d %9d %7d %7d %7.1f %8.0f %s\n", shape->key,
                        line->key, cell.runs, cell.reads, cell.wrongBefore, cell.wrongAfter, cell.failedReads,
                        cell.writes, cell.doneNotHeld, cell.failedHeld, cell.failedAfter, cell.meanMs(),
                        cell.longestMs, cell.misses.empty() ? "" : "MISSED");
            for (const std::string& m : cell.misses) std::printf("    %s\n", m.c_str());
            ok = ok && cell.misses.empty();
            if (std::strcmp(line->key, "clean") == 0) {
                clean.push_back({shape, cell});
                cleanOnes.add(cell);
            }
            if (line->overClean > 0 || line->longestMs > 0) timed.push_back({{shape, line}, cell});
        }
    if (cleanOnes.oneCount > 0) {
        const double theirs = cleanOnes.theirsMs / cleanOnes.runs;
        const double r = cleanOnes.meanOneMs() / (theirs + kSilenceMs);
        std::printf(
            "clean line: a one-register read %.2f ms, libmodbus's %.2f ms + silence %.2f ms: %.2f (target "
            "at most %.2f)%s\n",
            cleanOnes.meanOneMs(), theirs, kSilenceMs, r, kCleanOverLibmodbus,
            r <= kCleanOverLibmodbus ? "" : " MISSED");
        ok = ok && r <= kCleanOverLibmodbus;
    }
    for (const auto& [key, cell] : timed) {
        const auto& [shape, line] = key;
        const auto c =
            std::find_if(clean.begin(), clean.end(), [&](const auto& p) { return p.first == shape; });
        if (c == clean.end() || c->second.readCount == 0) continue;
        const double r = cell.meanReadMs() / c->second.meanReadMs();
        bool met = r <= line->overClean;
        std::printf("%s on %s: a read %.2f times the clean line's (target at most %.2f)", shape->key,
                    line->key, r, line->overClean);
        if (line->longestMs > 0) {
            std::printf(", longest command %.0f ms (target at most %.0f)", cell.longestMs, line->longestMs);
            met = met && cell.longestMs <= line->longestMs;
        }
        std::printf("%s\n", met ? "" : " MISSED");
        ok = ok && met;
    }
    std::printf("%zu shapes x %zu lines x %zu seeds in %.0f s: %s\n", shapes.size(), lines.size(),
                seeds.size(), std::chrono::duration<double>(Clock::now() - began).count(),
                ok ? "targets met" : "a target missed");
    return ok ? 0 : 1;
}
