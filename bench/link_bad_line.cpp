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
// script ends with status 0). Timing, when the clean line is in the run: a one-register read on it
// at most 1.10 times libmodbus's read of the same sensor in the same run plus the 3.5-character
// silence the program keeps before each frame; the lossy, jittery and re-addressed lines against
// the clean line of the same shape: 10 % lost at most 1.5 times, 10 % of the requests lost and 5 %
// of the replies 40-60 ms late at most 2.2 times, 20 % of the replies from another address at most
// 2.5 times, the latter two with no command over 1.5 s. A missed target exits with status 1.
//
// Options (all shapes, lines and six seeds without them):
//   --shapes a,b,...   script shapes by key     --lines a,b,...   lines by key
//   --seeds 1-6,9      seeds and seed ranges    --commands N      commands a script (else the line's)
//   --jobs N           runs of the late lines at a time, each in a process of its own (the lines
//                      whose time is measured run alone)
//   --list             the keys, and nothing run
#include <modbus/modbus.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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
// What a script line sends: ten attempts; an "r" line waits for the running turn.
constexpr int kScriptAttempts = 10;
constexpr int kScriptReadPriority = 1;
// The line has shown its delay once it has delivered this many replies at its lateness.
constexpr int kShownReplies = 5;
constexpr int kDefaultSeeds = 6;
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
};

// Commands a script. A new link pays for the first reply it loses the wait of a line that has shown
// nothing yet; the scripts whose time is measured are long enough that this does not make the
// figure. On the late lines a script is long enough to read well past the line's showing its delay.
constexpr int kTimedScript = 200;
constexpr int kLateScript = 40;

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
    Clock::time_point start;
    double ms = 0;
    bool ok = false;
    bool wrong = false;  // done, with another register's value (or another firmware version)
    bool held = false;   // a write: the sensor holds its value
};

// What a cell's runs came to, and the runs that missed a target.
struct Figures {
    int runs = 0;
    int reads = 0;        // searches included
    int wrongBefore = 0;  // wrong reads before the line had shown its delay
    int wrongAfter = 0;
    int failedReads = 0;
    int writes = 0;
    int doneNotHeld = 0;  // writes reported done that the sensor does not hold
    int failedHeld = 0;   // writes reported failed that the sensor holds
    int failedAfter = 0;  // commands failed once the line had shown its delay
    int commands = 0;
    int readCount = 0;  // the reads of registers (no search)
    int oneCount = 0;   // of them, the one-register reads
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
                                {&oneCount, r.oneCount}})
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
        std::printf("figures %d %d %d %d %d %d %d %d %d %d %d %d %.6f %.6f %.6f %.6f %.6f\n", runs, reads,
                    wrongBefore, wrongAfter, failedReads, writes, doneNotHeld, failedHeld, failedAfter,
                    commands, readCount, oneCount, commandMs, readMs, oneMs, longestMs, theirsMs);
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
                failedHeld >> failedAfter >> commands >> readCount >> oneCount >> commandMs >> readMs >>
                oneMs >> longestMs;
            any = !f.fail();
        }
        return any;
    }
};

// When the line had shown its delay, by the simulator's record: the fifth reply sent at least the
// line's lateness after its frame was taken; the start of the record on a line that holds none
// back, and never when fewer came.
Clock::time_point shownAt(const std::vector<sensorsim::SensorBus::Exchange>& record, const Line& line,
                          Clock::time_point start) {
    if (line.late.percent == 0) return start;
    std::vector<Clock::time_point> late;
    for (const auto& e : record)
        if (e.answered && *e.answered - e.taken >= std::chrono::milliseconds(line.late.minMs))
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

Done carryOut(tcol& link, sensorsim::Sensor& sensor, const Command& c) {
    Done d{c, Clock::now()};
    const RegOptions read{.attempts = kScriptAttempts, .priority = kScriptReadPriority, .address = kAddress};
    switch (c.kind) {
        case Kind::Connect:
            d.ok = connectAgain(link);
            d.wrong = d.ok && link.VerBP != kVersion;
            link.nd0 = kAddress;
            break;
        case Kind::Read: {
            std::uint16_t v = 0;
            d.ok = readRegister(c.reg, v, read);
            d.wrong = d.ok && v != valueOf(c.reg);
            break;
        }
        case Kind::ReadTwo: {
            std::uint16_t v[2] = {};
            d.ok = readRegisters(c.reg, v, 2, read);
            d.wrong = d.ok && (v[0] != valueOf(c.reg) || v[1] != valueOf(c.reg + 1));
            break;
        }
        case Kind::Write:
            d.ok = writeRegister(c.reg, c.value, {.attempts = kScriptAttempts, .address = kAddress});
            d.held = sensor.reg(static_cast<std::uint16_t>(c.reg)) == c.value;
            break;
    }
    d.ms = Ms(Clock::now() - d.start).count();
    return d;
}

void clearFaults(sensorsim::SensorBus& bus) {
    bus.setLostFrames({});
    bus.setLateReplies({});
    bus.setReaddressedReplies({});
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

Figures run(sensorsim::SensorBus& bus, sensorsim::Sensor& sensor, const Shape& shape, const Line& line,
            int seed, int commands) {
    clearFaults(bus);
    bus.settle();
    for (int r = kFirstWritten; r < kFirstWritten + kWrittenRegisters; ++r)
        sensor.setReg(static_cast<std::uint16_t>(r), 0);
    const std::vector<Command> script = scriptOf(shape, line, commands);
    tcol link(0, 8, 2, 2, 0, 131);
    dev_link = &link;
    if (!link.opencom(kCom)) {
        std::fprintf(stderr, "COM%d does not open\n", kCom);
        std::exit(1);
    }
    link.nd0 = kAddress;
    // Each seed draws its own faults.
    const auto seeded = [seed](std::uint32_t s) { return s * 1000 + static_cast<std::uint32_t>(seed); };
    bus.startRecord();
    const Clock::time_point start = Clock::now();
    bus.setLostFrames({line.lost.requestPercent, line.lost.replyPercent, seeded(line.lost.seed)});
    bus.setLateReplies({line.late.percent, line.late.minMs, line.late.maxMs, seeded(line.late.seed)});
    bus.setReaddressedReplies(
        {line.readdressed.percent, line.readdressed.address, seeded(line.readdressed.seed)});
    std::vector<Done> done;
    for (const Command& c : script) done.push_back(carryOut(link, sensor, c));
    clearFaults(bus);
    link.closecom();
    dev_link = nullptr;
    // On the clean line, libmodbus reads the same sensor right after, under the same load.
    const bool clean = line.lost.requestPercent == 0 && line.lost.replyPercent == 0 &&
                       line.late.percent == 0 && line.readdressed.percent == 0;
    const double theirsMs = clean ? libmodbusReadMs(bus.devicePath()) : 0;
    const Clock::time_point shown = shownAt(bus.record(), line, start);
    // The replies still held back go out meanwhile: none of them reaches the next run's link.
    std::this_thread::sleep_for(std::chrono::milliseconds(line.late.maxMs + 100));

    Figures f;
    f.runs = 1;
    f.theirsMs = theirsMs;
    for (const Done& d : done) {
        const bool after = d.start >= shown;
        f.commandMs += d.ms;
        ++f.commands;
        f.longestMs = std::max(f.longestMs, d.ms);
        if (!d.ok && after) ++f.failedAfter;
        if (d.wrong) ++(after ? f.wrongAfter : f.wrongBefore);
        if (d.command.kind == Kind::Write) {
            ++f.writes;
            if (d.ok && !d.held) ++f.doneNotHeld;
            if (!d.ok && d.held) ++f.failedHeld;
        } else {
            ++f.reads;
            if (!d.ok) ++f.failedReads;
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
    if (f.wrongAfter > 0 || f.doneNotHeld > 0 || f.failedAfter > 0) {
        char text[160];
        std::snprintf(text, sizeof text, "seed %d: %d wrong, %d failed once shown, %d writes done not held",
                      seed, f.wrongAfter, f.failedAfter, f.doneNotHeld);
        f.misses.push_back(text);
    }
    return f;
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
    const Shape* shape;
    const Line* line;
    int seed;
    Figures figures;
};

// Makes the runs, `jobs` at a time, each in a process of its own (this program with --run); with
// one job, here.
void runAll(std::vector<Planned*>& runs, int jobs, int commands, sensorsim::SensorBus& bus,
            sensorsim::Sensor& sensor) {
    const auto scriptLength = [commands](const Line& line) {
        return commands > 0 ? commands : line.commands;
    };
    std::size_t done = 0;
    const auto progress = [&done, &runs](const Planned& p) {
        std::fprintf(stderr, "run %zu of %zu: %s on %s, seed %d\n", ++done, runs.size(), p.shape->key,
                     p.line->key, p.seed);
    };
    if (jobs <= 1) {
        for (Planned* p : runs) {
            p->figures = run(bus, sensor, *p->shape, *p->line, p->seed, scriptLength(*p->line));
            progress(*p);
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
            process->start(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--run"), QString::fromLatin1(p->shape->key),
                            QString::fromLatin1(p->line->key), QString::number(p->seed),
                            QString::number(scriptLength(*p->line))});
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
                             it->planned->shape->key, it->planned->line->key, it->planned->seed, out.c_str());
                std::exit(1);
            }
            progress(*it->planned);
            it = running.erase(it);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> shapeKeys, lineKeys;
    std::vector<int> seeds;
    int commands = 0, jobs = 1;
    bool one = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--list") {
            for (const Shape& s : kShapes) std::printf("shape %-14s %s\n", s.key, s.what);
            for (const Line& l : kLines)
                std::printf("line  %-14s %s (%d commands)\n", l.key, l.what, l.commands);
            return 0;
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
        for (int s = 1; s <= kDefaultSeeds; ++s) seeds.push_back(s);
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

    const auto began = Clock::now();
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
    runAll(timedRuns, 1, commands, bus, sensor);
    runAll(otherRuns, jobs, commands, bus, sensor);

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
