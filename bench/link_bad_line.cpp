// What a bad line costs a CNF script, and whether the script reads wrong values or reports writes
// the sensor does not hold: a sweep of script shapes x lines x seeds against a simulated sensor at
// 9600 Bd without extra reply time (a one-register read's reply time 34 ms), its requests and
// replies paced at the line's speed. Each run is one script on a new link, its commands made as a
// script's lines make them: "d" (a search of the address, once more when it found nothing), "r" (a
// one-register read, ten attempts, in the running turn), "w" (a one-register write, ten attempts),
// and the configuration pages' two-register read. The registers read hold values of their own and
// each write a value not written before, so that the simulator's record tells every wrong value a
// command reports: a read's (each register of a two-register read), a search's (the firmware
// version it read, the type, that is the low byte of the type register 319, and the address found;
// a search that found the sensor but read no type has failed), a write reported done that the
// sensor does not hold (and one reported failed that it holds). Each is judged against what the
// simulator holds in the sensor the command was sent to.
//
// When the line had shown its delay is told by the simulator's own record, never by the link's view:
// once it had sent five replies at least the line's lateness after it took their frames (from the
// start on a line that holds none back). A command that began before then may fail, and a read may
// take a reply held back longer than anything the line had shown: nothing could tell it yet.
//
// Targets, each run on its own: no wrong value once the line has shown its delay; no write reported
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
// writes read straight back, "d" lines at random places, two-register reads). About two seeds in
// five draw besides a second sensor at address 2, with a firmware version and model of its own (a
// version from the simulator's firmware tables, a model of the program's) and values of its own,
// and commands on it ("d2", reads, writes, two-register reads) put at random between the first
// sensor's; each dropout then cuts off the bus or one sensor alone (and the second may drop off
// alone once more), and the replies from another address are each sensor's bearing the other's
// address. The second sensor and all that goes with it are drawn by a generator of their own after
// the rest, so that a seed without one draws the line and the script it drew before. A run is
// judged as the table's runs are, a write too only once the line has shown its delay (before then
// its misses are counted apart), and besides by its commands' time once the line has shown its
// delay (see boundMs); for a command on one sensor only the dropouts that cut that sensor off
// count. A seed that misses is printed with what it drew, and its first wrong value and first
// failed command as the simulator's record shows them (which sensor's reply was taken for which),
// so that it can be rerun alone (--random --seeds N, with the same --commands).
//
// Options (all shapes, lines and six seeds without them; with --random, seeds 1-300):
//   --shapes a,b,...   script shapes by key     --lines a,b,...   lines by key
//   --seeds 1-6,9      seeds and seed ranges    --commands N      commands a script (else the line's,
//                                                                 or the seed's draw)
//   --jobs N           runs of the late lines at a time, each in a process of its own (the lines
//                      whose time is measured run alone); the randomized runs all so
//   --random           the randomized part instead of the table
//   --misses-file F    appends each miss to F as soon as its run ends
//   --list             the keys (with --random, what the seeds draw, the second sensor too), and
//                      nothing run
#include <modbus/modbus.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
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
#include "sensorsim/firmware_registers.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kCom = 79;
constexpr int kAddress = 1;
constexpr int kOtherAddress = 2;
constexpr int kVersion = 350;
constexpr int kModel = 1;
// The randomized part's second sensor, at the other address, on a share of the seeds: its own
// firmware (a version from which the simulator's tables move some register, and a model of the
// program's other than the first sensor's) and its own values, so that a reply of one sensor
// taken for the other's is a wrong value.
constexpr int kSecondAddress = kOtherAddress;
constexpr int kSecondSensorPercent = 40;
// Seeds the second sensor's draws with the seed: chosen so that the seeds reported before the
// second sensor came (76, 20258, 20448, 20536) draw none and still reproduce; 128 of seeds 1-300
// draw one.
constexpr std::uint32_t kSecondDrawsSalt = 120;
constexpr int kFirstTypedVersion = 95;  // the type register (319) exists from this version on
constexpr int kSecondModels[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 33, 34, 39, 40, 41, 42, 43, 44};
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

// What a register holds at the start of a run: the first sensor's 1000 up, the second's 3000 up;
// the first sensor's writes write 2000 up, the second's 4000 up.
std::uint16_t valueOf(int reg, int address = kAddress) {
    return static_cast<std::uint16_t>((address == kAddress ? 1000 : 3000) + reg);
}
std::uint16_t writtenValue(int i, int address) {
    return static_cast<std::uint16_t>((address == kAddress ? 2000 : 4000) + i);
}

enum class Kind { Connect, Read, ReadTwo, Write };

struct Command {
    Kind kind;
    int reg = 0;
    std::uint16_t value = 0;
    int sensor = kAddress;  // the address it is sent to (a search: the address searched)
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
    // Done, with a value the sensor it was sent to did not hold: a register's, or a search's
    // firmware version or type (model) or the address it reports.
    bool wrong = false;
    bool held = false;        // a write: the sensor it was sent to holds its value
    bool typeUnread = false;  // a search that found the sensor without reading its type: failed
    // What the command reported and what the sensor held: a read's registers; a search's version
    // and type (the type register's low byte); a write's register (got: nothing).
    std::uint16_t got[2] = {};
    std::uint16_t expected[2] = {};
    int foundAddress = 0;  // a search: the address it reports (nd0)
    int lost = 0;          // frames the line lost or gave another address meanwhile
    int lostBefore = 0;    // the same in the command before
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

bool connectAgain(tcol& link, int address) {
    // A script's "d" line searches once more when the first search found nothing.
    link.sconnect(kCom, address, tcol::SearchMode::Search, 1, 0);
    if (link.t_connect < 2) link.sconnect(kCom, address, tcol::SearchMode::Search, 1, 0);
    return link.t_connect >= 2;
}

// The sensors of a run: the first, and the second when the run has one.
struct Sensors {
    sensorsim::Sensor* one = nullptr;
    sensorsim::Sensor* two = nullptr;
    sensorsim::Sensor& at(int address) const {
        if (address == kSecondAddress && two) return *two;
        if (address != kAddress) {
            std::fprintf(stderr, "no sensor at address %d in the run\n", address);
            std::exit(1);
        }
        return *one;
    }
    std::vector<sensorsim::Sensor*> all() const {
        std::vector<sensorsim::Sensor*> out{one};
        if (two) out.push_back(two);
        return out;
    }
};

// What a sensor's type register holds as the search reports it (its low byte, the model).
std::uint16_t typeHeld(const sensorsim::Sensor& sensor) {
    const int tip = sensor.layout().tip;
    return tip != 0 ? static_cast<std::uint16_t>(sensor.reg(static_cast<std::uint16_t>(tip)) & 0xFF) : 0;
}

std::uint64_t framesSpoilt(const sensorsim::SensorBus& bus) {
    return bus.requestsLost() + bus.repliesLost() + bus.repliesReaddressed();
}

Done carryOut(tcol& link, sensorsim::SensorBus& bus, const Sensors& sensors, const Command& c) {
    Done d{c, Clock::now(), {}};
    const std::uint64_t spoilt = framesSpoilt(bus);
    sensorsim::Sensor& sensor = sensors.at(c.sensor);
    const RegOptions read{.attempts = kScriptAttempts, .priority = kScriptReadPriority, .address = c.sensor};
    const auto holds = [&sensor](int reg) { return sensor.reg(static_cast<std::uint16_t>(reg)); };
    switch (c.kind) {
        case Kind::Connect: {
            // What the search reports: the sensor found, its firmware version and its type (0 when
            // it read none), and the address found.
            d.ok = connectAgain(link, c.sensor);
            d.got[0] = static_cast<std::uint16_t>(link.VerBP);
            d.got[1] = static_cast<std::uint16_t>(link.dTip);
            d.foundAddress = link.nd0;
            d.expected[0] = holds(kVersionRegister);
            d.expected[1] = typeHeld(sensor);
            const bool typeRead = link.dTip != 0;
            d.wrong = d.ok && (d.got[0] != d.expected[0] || (typeRead && d.got[1] != d.expected[1]) ||
                               d.foundAddress != c.sensor);
            // Found, its version right, but no type read: the search did not do its work.
            if (d.ok && !d.wrong && !typeRead) {
                d.typeUnread = true;
                d.ok = false;
            }
            link.nd0 = c.sensor;
            break;
        }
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
            d.ok = writeRegister(c.reg, c.value, {.attempts = kScriptAttempts, .address = c.sensor});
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

std::string sensorName(int address) {
    return "sensor " + std::to_string(address);
}

// A command as a script line says it: "r25", "rr20", "w40,2003", "d1"; the second sensor's
// (a script's lines after its "d2") with the sensor named: "r25 on sensor 2".
std::string nameOf(const Command& c) {
    const std::string on = c.sensor == kAddress ? "" : " on " + sensorName(c.sensor);
    switch (c.kind) {
        case Kind::Connect:
            return "d" + std::to_string(c.sensor);
        case Kind::Read:
            return "r" + std::to_string(c.reg) + on;
        case Kind::ReadTwo:
            return "rr" + std::to_string(c.reg) + on;
        case Kind::Write:
            return "w" + std::to_string(c.reg) + "," + std::to_string(c.value) + on;
    }
    return "?";
}

// What each sensor's registers held at the start of a run, by address and register.
using StartValues = std::map<int, std::map<int, std::uint16_t>>;

// The first wrong value of a run as the simulator's record shows it: which frame's reply (of
// which sensor) the command took, and its own frames. The record holds every frame that reached
// its sensor, so what each read's reply carried follows from the registers' values at the start
// and the writes each sensor took.
std::string traceOf(const Done& d, const std::vector<sensorsim::SensorBus::Exchange>& record,
                    const StartValues& startValues, const Sensors& sensors, Clock::time_point start) {
    using sensorsim::SensorBus;
    const auto at = [start](Clock::time_point t) {
        char text[32];
        std::snprintf(text, sizeof text, "+%.3f", std::chrono::duration<double>(t - start).count());
        return std::string(text);
    };
    const auto frameName = [](const sensorsim::Request& q) {
        if (q.kind != sensorsim::RequestKind::Modbus) return std::string("frame");
        const std::string whose = sensorName(q.address) + "'s ";
        if (q.function == 3)
            return whose + "read " + std::to_string(q.start) +
                   (q.count > 1 ? "x" + std::to_string(q.count) : "");
        if (q.function == 16) {
            std::string w = whose + "write " + std::to_string(q.start);
            for (std::uint16_t v : q.values) w += "=" + std::to_string(v);
            return w;
        }
        return whose + "function " + std::to_string(q.function);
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
    StartValues values = startValues;
    const auto valueAt = [&](int address, int reg) -> std::uint16_t {
        const auto s = values.find(address);
        if (s != values.end()) {
            const auto it = s->second.find(reg);
            if (it != s->second.end()) return it->second;
        }
        // A register no write of the run reached holds what it held at the start.
        if (address == kAddress || (address == kSecondAddress && sensors.two))
            return sensors.at(address).reg(static_cast<std::uint16_t>(reg));
        return 0;
    };
    const Command& c = d.command;
    const std::string who = sensorName(c.sensor);
    const int n = c.kind == Kind::ReadTwo ? 2 : 1;
    const int typeRegister = sensors.at(c.sensor).layout().tip;
    const auto within = [&d](Clock::time_point t) { return t >= d.start && t <= d.end; };
    // The latest reply in the command carrying its values (a search: its version), of either
    // sensor, and a search's the latest carrying its type in the low byte.
    const SensorBus::Exchange* taken = nullptr;
    const SensorBus::Exchange* takenType = nullptr;
    std::vector<const SensorBus::Exchange*> own;
    for (const SensorBus::Exchange& e : record) {
        const sensorsim::Request& q = e.request;
        if (q.kind != sensorsim::RequestKind::Modbus) continue;
        const bool itsSensor = q.address == c.sensor;
        if (q.function == 16) {
            for (std::size_t i = 0; i < q.values.size(); ++i)
                values[q.address][q.start + static_cast<int>(i)] = q.values[i];
            if (c.kind == Kind::Write && q.start == c.reg) {
                if (itsSensor && within(e.taken)) own.push_back(&e);
                if (e.answered && within(*e.answered)) taken = &e;
            }
            continue;
        }
        if (q.function != 3 || c.kind == Kind::Write) continue;
        if (itsSensor && within(e.taken) &&
            (c.kind == Kind::Connect ? q.start == kVersionRegister || q.start == typeRegister
                                     : q.start == c.reg))
            own.push_back(&e);
        if (!e.answered || !within(*e.answered)) continue;
        if (c.kind == Kind::Connect) {
            if (q.count != 1) continue;
            const std::uint16_t word = valueAt(q.address, q.start);
            if (word == d.got[0]) taken = &e;
            if (d.got[1] != 0 && (word & 0xFF) == d.got[1]) takenType = &e;
            continue;
        }
        if (q.count != n) continue;
        bool same = true;
        for (int i = 0; i < n; ++i) same = same && valueAt(q.address, q.start + i) == d.got[i];
        if (same) taken = &e;
    }
    const auto word = [](std::uint16_t v) { return std::to_string(v); };
    std::string t = nameOf(c) + " at " + at(d.start) + "-" + at(d.end) + ": ";
    if (!d.ok) {
        // A failed command: what reached the sensors meanwhile, its own frames listed below.
        int frames = 0, answered = 0;
        for (const SensorBus::Exchange& e : record)
            if (within(e.taken)) {
                ++frames;
                answered += e.answered && *e.answered <= d.end;
            }
        if (d.typeUnread)
            t += "found " + who + ", version " + word(d.got[0]) + ", but read no type (" + who + "'s " +
                 word(d.expected[1]) + "); ";
        t += "failed; " + std::to_string(frames) + " frames reached the sensors meanwhile, " +
             std::to_string(answered) + " answered within it";
    } else if (c.kind == Kind::Write) {
        t += "reported done, " + who + " holds " + word(d.expected[0]);
        if (taken) t += "; the last echo in it: " + exchangeText(*taken);
    } else if (c.kind == Kind::Connect) {
        t += "found version " + word(d.got[0]) + ", type " + (d.got[1] ? word(d.got[1]) : "none read") +
             (d.foundAddress != c.sensor ? ", address " + std::to_string(d.foundAddress) : "") + "; " + who +
             " holds version " + word(d.expected[0]) + ", type " + word(d.expected[1]);
        if (d.got[0] != d.expected[0])
            t += taken ? "; the version taken: the reply to " + exchangeText(*taken)
                       : std::string("; no reply in the record carries the version");
        if (d.got[1] != 0 && d.got[1] != d.expected[1])
            t += takenType ? "; the type taken: the reply to " + exchangeText(*takenType)
                           : std::string("; no reply in the record carries the type");
    } else {
        t += "got " + word(d.got[0]) + (n > 1 ? "," + word(d.got[1]) : "") + ", " + who + " held " +
             word(d.expected[0]) + (n > 1 ? "," + word(d.expected[1]) : "");
        t += taken ? "; taken: the reply to " + exchangeText(*taken)
                   : std::string("; no reply in the record carries it");
    }
    t += "; its own frames:";
    if (own.empty()) t += " none reached " + who;
    for (std::size_t i = 0; i < own.size() && i < 4; ++i) t += (i ? "; " : " ") + exchangeText(*own[i]);
    if (own.size() > 4) t += "; " + std::to_string(own.size() - 4) + " more";
    return t;
}

// Whether a dropout cut off the sensor a command is sent to: one of the whole bus, or its own.
bool cutsOff(const sensorsim::SensorBus::DropoutSpan& s, const Command& c) {
    return s.address == 0 || s.address == c.sensor;
}

// Bounds of a command's time on a line once it has shown its delay: the time its sensor was off the
// line while it ran (cut off with the bus or alone), and for its first attempt and each frame the
// line spoilt meanwhile or in the command before (whose reply may be still awaited), three of the
// line's longest waits (replies that may still come, then its own), twice over for a search (its
// version read and its type read). A wait is the line's longest lateness and a second: a link waits
// that long for a line that holds nothing back before it has seen a reply, and a busy machine
// delays its thread.
constexpr double kWaitMarginMs = 1000;
constexpr int kWaitsAnAttempt = 3;

double boundMs(const Done& d, const Faults& faults,
               const std::vector<sensorsim::SensorBus::DropoutSpan>& spans) {
    // The spans of its sensor within the command, overlaps counted once.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> within;
    for (const auto& s : spans) {
        const Clock::time_point from = std::max(s.from, d.start), until = std::min(s.until, d.end);
        if (cutsOff(s, d.command) && until > from) within.push_back({from, until});
    }
    std::sort(within.begin(), within.end());
    double off = 0;
    Clock::time_point counted = d.start;
    for (const auto& [from, until] : within) {
        const Clock::time_point begin = std::max(from, counted);
        if (until > begin) off += Ms(until - begin).count();
        counted = std::max(counted, until);
    }
    const double wait = (faults.late.percent > 0 ? faults.late.maxMs : 0) + kWaitMarginMs;
    const int reads = d.command.kind == Kind::Connect ? 2 : 1;
    return off + reads * (1 + d.lost + d.lostBefore) * kWaitsAnAttempt * wait;
}

// Whether the sensor a command is sent to was off the line while it ran.
bool offTheLine(const Done& d, const std::vector<sensorsim::SensorBus::DropoutSpan>& spans) {
    return std::any_of(spans.begin(), spans.end(), [&d](const auto& s) {
        return cutsOff(s, d.command) && d.start < s.until && d.end > s.from;
    });
}

// One script on a line, judged by the simulator's record, each command against the sensor it is
// sent to. `who` names the run in its misses; `bounded` (the randomized part): commands longer
// than their bound miss, and writes are judged from when the line has shown its delay on, as
// reads are.
Figures runScript(sensorsim::SensorBus& bus, const Sensors& sensors, const Faults& faults,
                  const std::vector<Command>& script, const std::string& who, bool bounded) {
    clearFaults(bus);
    bus.settle();
    StartValues startValues;
    for (sensorsim::Sensor* sensor : sensors.all()) {
        const int address = sensor->address();
        for (int r = kFirstWritten; r < kFirstWritten + kWrittenRegisters; ++r)
            sensor->setReg(static_cast<std::uint16_t>(r), valueOf(r, address));
        for (int r = 0; r < kFirstWritten + kWrittenRegisters; ++r)
            startValues[address][r] = sensor->reg(static_cast<std::uint16_t>(r));
    }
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
        done.push_back(carryOut(link, bus, sensors, c));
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
    int secondWrong = 0;  // of the wrong values after and the writes done not held, the second sensor's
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
            secondWrong += d.ok && !d.held && judged && d.command.sensor != kAddress;
            if (!d.ok && d.held) ++f.failedHeld;
            if (d.ok && !d.held && judged && !firstWrong) firstWrong = &d;
        } else {
            ++f.reads;
            secondWrong += d.wrong && after && d.command.sensor != kAddress;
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
        if (sensors.two && secondWrong > 0)
            miss += "; of the wrong and not held, " + std::to_string(secondWrong) + " " +
                    sensorName(kSecondAddress) + "'s";
        if (firstWrong)
            miss += " | first wrong: " + traceOf(*firstWrong, record, startValues, sensors, start);
        if (firstOver)
            miss += " | first over its bound: " + nameOf(firstOver->command) + " at " +
                    seconds(firstOver->start) + ", " + ms(firstOver->ms) + " ms of " +
                    ms(boundMs(*firstOver, faults, spans));
        if (f.failedAfter > 0)
            for (const Done& d : done)
                if (!d.ok && d.start >= shown && !offTheLine(d, spans)) {
                    miss += " | first failed: " + traceOf(d, record, startValues, sensors, start);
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
    return runScript(bus, Sensors{&sensor}, faults, scriptOf(shape, line, commands),
                     "seed " + std::to_string(seed), false);
}

// The randomized part: what a seed draws, and its run.
struct Second {
    int version = 0;
    int model = 0;
};

struct Drawn {
    Faults faults;
    std::vector<Command> script;
    std::string what;
    std::optional<Second> second;  // the second sensor, at kSecondAddress
};

// What each command of a drawn script is, for what the seed drew: a read, the write and the read
// of a write read straight back, a lone write, a "d" line, a two-register read; the first "d" line.
enum Part { kRead, kWriteReadBack, kReadBack, kWrite, kSearch, kReadTwo, kFirstSearch };

// The registers a drawn script reads: those holding values of their own and those it writes.
int drawnRegister(std::mt19937& draws) {
    const int i = std::uniform_int_distribution<int>(0, kRegisters + kWrittenRegisters - 1)(draws);
    return i < kRegisters ? kFirstRegister + i : kFirstWritten + i - kRegisters;
}

// One part of a drawn script for the sensor at `address`, appended to it: a read (45 %), a write
// read straight back (20 %), a lone write (7 %), a "d" line (10 %) or a two-register read (18 %);
// every write a value of its own, `written` counting them.
Part drawnPart(std::mt19937& draws, std::vector<Command>& script, int& written, int address) {
    const auto between = [&draws](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(draws);
    };
    const int kind = between(0, 99);
    if (kind < 45) {
        script.push_back({Kind::Read, drawnRegister(draws), 0, address});
        return kRead;
    }
    if (kind < 65) {
        const int reg = kFirstWritten + between(0, kWrittenRegisters - 1);
        script.push_back({Kind::Write, reg, writtenValue(written++, address), address});
        script.push_back({Kind::Read, reg, 0, address});
        return kWriteReadBack;
    }
    if (kind < 72) {
        const int reg = kFirstWritten + between(0, kWrittenRegisters - 1);
        script.push_back({Kind::Write, reg, writtenValue(written++, address), address});
        return kWrite;
    }
    if (kind < 82) {
        script.push_back({Kind::Connect, 0, 0, address});
        return kSearch;
    }
    // Pairs within the registers of values of their own, or the two written ones.
    const int first = between(0, kRegisters - 1);
    script.push_back(
        {Kind::ReadTwo, first < kRegisters - 1 ? kFirstRegister + first : kFirstWritten, 0, address});
    return kReadTwo;
}

// The second sensor, on a share of the seeds, drawn by a generator of its own after the rest, so
// that a seed without one draws the line and script it drew before there was one. Its firmware: a
// version from which the simulator's tables move some register (one with the type register) and a
// model of the program's, neither the first sensor's. Its commands go between the first sensor's
// (on a drawn share of the places, none between a write and its read straight back; the first a
// "d2"), drawn as the first sensor's are, and the script keeps its length. Each dropout drawn cuts
// off the bus, the first sensor alone or the second alone, and the second may drop off alone once
// more; the replies from another address, drawn or drawn here, are each sensor's bearing the
// other's address. `line` is what the seed's line drew.
void drawSecondSensor(Drawn& d, const std::vector<Part>& parts, const std::string& line, int seed) {
    std::mt19937 draws(static_cast<std::uint32_t>(seed) * 2246822519u + kSecondDrawsSalt);
    const auto between = [&draws](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(draws);
    };
    if (between(0, 99) >= kSecondSensorPercent) return;
    std::vector<int> versions;
    for (int v : sensorsim::FirmwareRegisters::steps())
        if (v >= kFirstTypedVersion && v != kVersion) versions.push_back(v);
    Second second;
    second.version = versions[static_cast<std::size_t>(between(0, static_cast<int>(versions.size()) - 1))];
    second.model = kSecondModels[between(0, static_cast<int>(std::size(kSecondModels)) - 1)];
    d.second = second;

    // The line first, so that it does not hang on the script's length.
    Faults& f = d.faults;
    std::string what = line;
    std::string cut;
    for (sensorsim::Dropout& dropout : f.dropouts) {
        const int to = between(0, 99);
        dropout.address = to < 40 ? 0 : to < 70 ? kAddress : kSecondAddress;
        cut += std::string(cut.empty() ? "" : ", ") +
               (dropout.address == 0 ? "the bus" : sensorName(dropout.address) + " alone");
    }
    if (between(0, 99) < 30) {
        f.dropouts.push_back({between(5, 80), between(1000, 15000), kSecondAddress});
        what += ", " + sensorName(kSecondAddress) + " off alone " + std::to_string(f.dropouts.back().forMs) +
                " ms after " + std::to_string(f.dropouts.back().afterRequests) + " requests";
    }
    const std::vector<std::pair<int, int>> swapped{{kAddress, kSecondAddress}, {kSecondAddress, kAddress}};
    if (f.readdressed.percent > 0) {
        f.readdressed.byAddress = swapped;
    } else if (between(0, 99) < 25) {
        f.readdressed = {between(5, 20), kOtherAddress, static_cast<std::uint32_t>(between(1, 1 << 30)), -1,
                         swapped};
        what += ", " + std::to_string(f.readdressed.percent) + " % from another address";
    }
    if (!cut.empty()) what += "; the dropouts cut off " + cut;
    if (f.readdressed.percent > 0) what += "; each sensor's replies from another address bear the other's";

    // The script.
    const int share = between(20, 50);
    std::vector<Command> script{d.script.front()};
    std::vector<Part> scriptParts{parts.front()};
    int written = 0;
    bool searched = false;
    for (std::size_t i = 1; i < d.script.size(); ++i) {
        if (parts[i] != kReadBack && between(0, 99) < share) {
            if (!searched) {
                script.push_back({Kind::Connect, 0, 0, kSecondAddress});
                scriptParts.push_back(kFirstSearch);
                searched = true;
            } else {
                const Part part = drawnPart(draws, script, written, kSecondAddress);
                scriptParts.push_back(part);
                if (part == kWriteReadBack) scriptParts.push_back(kReadBack);
            }
        }
        script.push_back(d.script[i]);
        scriptParts.push_back(parts[i]);
    }
    script.resize(d.script.size());
    scriptParts.resize(d.script.size());
    d.script = script;
    int counts[2][5] = {};  // r, w + r, w, d, rr of each sensor
    for (std::size_t i = 1; i < script.size(); ++i) {
        const Part p = scriptParts[i];
        int* c = counts[script[i].sensor == kAddress ? 0 : 1];
        if (p == kRead) ++c[0];
        if (p == kWriteReadBack) ++c[1];
        if (p == kWrite) ++c[2];
        if (p == kSearch || p == kFirstSearch) ++c[3];
        if (p == kReadTwo) ++c[4];
    }
    char text[320];
    std::snprintf(text, sizeof text,
                  "; script %zu: %d r, %d w+r, %d w, %d d1, %d rr; sensor 2 (version %d, model %d): %d r, "
                  "%d w+r, %d w, %d d2, %d rr",
                  script.size(), counts[0][0], counts[0][1], counts[0][2], counts[0][3], counts[0][4],
                  second.version, second.model, counts[1][0], counts[1][1], counts[1][2], counts[1][3],
                  counts[1][4]);
    d.what = what + text;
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
    std::vector<Part> parts{kFirstSearch};
    int written = 0;
    int counts[5] = {};  // r, w + r, w, d1, rr
    while (static_cast<int>(d.script.size()) < length) {
        const Part part = drawnPart(draws, d.script, written, kAddress);
        parts.push_back(part);
        if (part == kWriteReadBack) parts.push_back(kReadBack);
        ++counts[part == kRead            ? 0
                 : part == kWriteReadBack ? 1
                 : part == kWrite         ? 2
                 : part == kSearch        ? 3
                                          : 4];
    }
    char text[160];
    std::snprintf(text, sizeof text, "; script %zu: %d r, %d w+r, %d w, %d d1, %d rr", d.script.size(),
                  counts[0], counts[1], counts[2], counts[3], counts[4]);
    d.what = what + text;
    drawSecondSensor(d, parts, what, seed);
    return d;
}

// The simulated bus of a run, behind COM kCom: the first sensor, and the second when there is one,
// their registers holding their values; requests and replies take their time on the line, as on a
// real one.
struct SimulatedBus {
    sensorsim::SensorBus bus;
    Sensors sensors;
};

std::unique_ptr<SimulatedBus> startBus(const std::optional<Second>& second) {
    auto sim = std::make_unique<SimulatedBus>();
    sensorsim::SensorConfig config;
    config.address = kAddress;
    config.version = kVersion;
    config.model = kModel;
    sim->sensors.one = &sim->bus.addSensor(config);
    if (second) {
        config.address = kSecondAddress;
        config.version = second->version;
        config.model = second->model;
        sim->sensors.two = &sim->bus.addSensor(config);
    }
    for (sensorsim::Sensor* sensor : sim->sensors.all())
        for (int r = kFirstRegister; r < kFirstRegister + kRegisters; ++r)
            sensor->setReg(static_cast<std::uint16_t>(r), valueOf(r, sensor->address()));
    sim->bus.setPaceAtWireSpeed(true);
    sim->bus.setPaceRequestsAtWireSpeed(true);
    if (!sim->bus.start()) {
        std::fprintf(stderr, "no pseudo-terminal for the simulated bus\n");
        std::exit(1);
    }
    setenv(("KAV_COM" + std::to_string(kCom)).c_str(), sim->bus.devicePath().c_str(), 1);
    return sim;
}

// A drawn run, on a bus of its own with the sensors the seed drew.
Figures runDrawn(int seed, int commands) {
    const Drawn d = drawSeed(seed, commands);
    const std::unique_ptr<SimulatedBus> sim = startBus(d.second);
    return runScript(sim->bus, sim->sensors, d.faults, d.script,
                     "seed " + std::to_string(seed) + " (" + d.what + ")", true);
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
// The table's runs use `sim`; the randomized ones make their own.
void runAll(std::vector<Planned*>& runs, int jobs, int commands, SimulatedBus* sim,
            const std::string& missesFile) {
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
            p->figures =
                p->shape ? run(sim->bus, *sim->sensors.one, *p->shape, *p->line, p->seed, scriptLength(*p))
                         : runDrawn(p->seed, scriptLength(*p));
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
    int late = 0, lateSeconds = 0, lost = 0, readdressed = 0, dropped = 0, second = 0, alone = 0;
    Figures all;
    for (const Planned& p : plan) {
        const Drawn d = drawSeed(p.seed, commands);
        late += d.faults.late.percent > 0;
        lateSeconds += d.faults.late.percent > 0 && d.faults.late.maxMs >= 1000;
        lost += d.faults.lost.requestPercent + d.faults.lost.replyPercent > 0;
        readdressed += d.faults.readdressed.percent > 0;
        dropped += !d.faults.dropouts.empty();
        second += d.second.has_value();
        alone += std::any_of(d.faults.dropouts.begin(), d.faults.dropouts.end(),
                             [](const sensorsim::Dropout& o) { return o.address != 0; });
        all.add(p.figures);
    }
    std::printf(
        "randomized: %zu seeds; lines drawn: %d late (%d by a second or more), %d lossy, %d with "
        "replies from another address, %d with a sensor off the line (%d dropouts had); %d with a second "
        "sensor (%d with one sensor off the line alone)\n",
        plan.size(), late, lateSeconds, lost, readdressed, dropped, all.dropouts, second, alone);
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
    const auto began = Clock::now();
    // The randomized runs each make the bus of the sensors they drew.
    if (oneDrawn) {
        runDrawn(seeds[0], commands).print();
        return 0;
    }
    if (random) {
        std::vector<Planned> plan;
        for (int seed : seeds) plan.push_back({nullptr, nullptr, seed, {}});
        std::vector<Planned*> runs;
        for (Planned& p : plan) runs.push_back(&p);
        runAll(runs, jobs, commands, nullptr, missesFile);
        return reportRandom(plan, commands, std::chrono::duration<double>(Clock::now() - began).count()) ? 0
                                                                                                         : 1;
    }
    const std::unique_ptr<SimulatedBus> sim = startBus(std::nullopt);
    if (one) {
        run(sim->bus, *sim->sensors.one, *shapes[0], *lines[0], seeds[0], commands).print();
        return 0;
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
    runAll(timedRuns, 1, commands, sim.get(), missesFile);
    runAll(otherRuns, jobs, commands, sim.get(), missesFile);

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
