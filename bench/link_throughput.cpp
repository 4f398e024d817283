// Throughput and idle cost of the link against the simulated sensor on a pseudo-terminal, the
// sensor pacing its replies at the line's speed (the simulator's --pace), side by side with
// libmodbus, an independent Modbus master, reading the same sensor in the same run. A plain
// program rather than a Google Benchmark case: each figure is one long run, and what matters is
// its ratio to libmodbus's.
//
//   a) 100 one-register reads at 9600 Bd with the default extra reply time (50 ms)
//   b) 1000 one-register reads at 115200 Bd without extra reply time
//   c) the whole program (every window, its timers) with the port open and nothing to do, 10 s
//
// The program keeps the Modbus inter-frame silence (3.5 characters) before each frame, which
// libmodbus does not: the time targets are against libmodbus's time plus that silence, the CPU
// targets against libmodbus keeping the silence too (each round runs it both ways). a and b run
// in rounds, and their targets are checked on the medians.
#include <modbus/modbus.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/globals.h"
#include "link/regaccess.h"
#include "link/tcol.h"
#include "mainwindow/main_form.h"
#include "mainwindow/program_windows.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "sensorsim/bus.h"

namespace {

constexpr int kCom = 77;
constexpr std::uint16_t kBaudCode9600 = 8, kBaudCode115200 = 96;
constexpr int kVersionRegister = 5;
// 8 data bits, even parity, two stop bits and the start bit: the program's default framing.
constexpr double kBitsPerChar = 12;
constexpr double kSilenceChars = 3.5;
// Rounds of each comparison.
constexpr int kRoundsA = 3, kRoundsB = 5;

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void report(const std::string& what, double value, const char* unit, double target) {
    std::printf("%-64s %9.3f %-3s (target <= %.3f) %s\n", what.c_str(), value, unit, target,
                value <= target ? "ok" : "MISSED");
}

// CPU time and sleeps (voluntary context switches) of each thread of the process, by thread id.
struct ThreadUse {
    double cpuMs = 0;
    long sleeps = 0;
};
using ThreadUses = std::map<int, ThreadUse>;

ThreadUses threadUses() {
    ThreadUses uses;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        ThreadUse use;
        double ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        use.cpuMs = ns / 1e6;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.sleeps = std::atol(line.c_str() + 24);
        uses[std::atoi(task.path().filename().c_str())] = use;
    }
    return uses;
}

// Threads there before the link opened besides the main one: the simulated sensor's bus.
ThreadUses g_beforeLinks;

struct Share {
    double cpuMs = 0;
    long sleeps = 0;
};

// Where a run's CPU went: the main (UI) thread, threads born during the run (the polling thread),
// the others (the simulated sensor).
struct Shares {
    Share main, born, others;
};

Shares sharesBetween(const ThreadUses& a, const ThreadUses& b) {
    Shares s;
    for (const auto& [tid, use] : b) {
        const auto before = a.find(tid);
        const ThreadUse start = before == a.end() ? ThreadUse{} : before->second;
        Share& to = tid == ::getpid() ? s.main : g_beforeLinks.count(tid) ? s.others : s.born;
        to.cpuMs += use.cpuMs - start.cpuMs;
        to.sleeps += use.sleeps - start.sleeps;
    }
    return s;
}

struct Run {
    double elapsedMs = 0;
    double cpuMs = 0;
    int failures = 0;
    Shares shares;
    double perRead(int n) const { return elapsedMs / n; }
    double cpuPerRead(int n) const { return cpuMs / n; }
};

// Reads the version register `count` times, one after the other, with the program's blocking read
// (as the configuration pages, the register monitor and the searches read).
Run programReads(std::uint16_t baudCode, int delayCom, int count) {
    delay_com = delayCom;
    tcol link(0, baudCode, 2, 2, 0, 131);
    dev_link = &link;
    Run run;
    if (!link.opencom(kCom)) {
        std::fprintf(stderr, "the simulated port did not open\n");
        std::exit(1);
    }
    const ThreadUses uses0 = threadUses();
    const double cpu0 = cpuMs(), t0 = nowMs();
    for (int i = 0; i < count; ++i) {
        std::uint16_t value = 0;
        if (ReadRegs(kVersionRegister, 1, &value, 1, 1) != 0) ++run.failures;
    }
    run.elapsedMs = nowMs() - t0;
    run.cpuMs = cpuMs() - cpu0;
    run.shares = sharesBetween(uses0, threadUses());
    link.closecom();
    dev_link = nullptr;
    return run;
}

double silenceMs(int baud) {
    return kSilenceChars * kBitsPerChar * 1000.0 / baud;
}

// The same reads by libmodbus's RTU master on the same port. libmodbus sends each request as soon
// as it is asked to; with keepSilence the caller first lets the line rest for the inter-frame
// silence after the last reply, as the program does (its CPU share is a sleep and a wake-up).
Run libmodbusReads(const std::string& device, int baud, int count, bool keepSilence = false) {
    Run run;
    modbus_t* ctx = modbus_new_rtu(device.c_str(), baud, 'E', 8, 2);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus did not open %s\n", device.c_str());
        std::exit(1);
    }
    const ThreadUses uses0 = threadUses();
    const double cpu0 = cpuMs(), t0 = nowMs();
    const auto silence = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(silenceMs(baud)));
    for (int i = 0; i < count; ++i) {
        if (keepSilence) std::this_thread::sleep_until(std::chrono::steady_clock::now() + silence);
        std::uint16_t value = 0;
        if (modbus_read_registers(ctx, kVersionRegister, 1, &value) != 1) ++run.failures;
    }
    run.elapsedMs = nowMs() - t0;
    run.cpuMs = cpuMs() - cpu0;
    run.shares = sharesBetween(uses0, threadUses());
    modbus_close(ctx);
    modbus_free(ctx);
    return run;
}

// One round: the program's reads, libmodbus's, and libmodbus's keeping the silence.
struct Round {
    Run ours, theirs, theirsQuiet;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The rounds alternate the three clients, so that a change of the machine's load meanwhile falls
// on all of them; the targets are checked on the medians of the rounds' ratios.
void compare(const char* name, int baud, int reads, const std::vector<Round>& rounds) {
    const double silence = silenceMs(baud);
    auto share = [reads](const Share& s) {
        char text[64];
        std::snprintf(text, sizeof text, "%.4f ms, %.2f sleeps", s.cpuMs / reads,
                      static_cast<double>(s.sleeps) / reads);
        return std::string(text);
    };
    std::vector<double> timeRatios, cpuRatios, plainCpuRatios;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const Run& ours = rounds[i].ours;
        const Run& theirs = rounds[i].theirs;
        const Run& quiet = rounds[i].theirsQuiet;
        std::printf(
            "%s, round %zu: a read takes the program %.3f ms (%d failed), libmodbus %.3f ms (%d failed), "
            "libmodbus keeping the silence %.3f ms (%d failed)\n",
            name, i + 1, ours.perRead(reads), ours.failures, theirs.perRead(reads), theirs.failures,
            quiet.perRead(reads), quiet.failures);
        // Each sleep and wake-up of a thread costs CPU of its own.
        std::printf(
            "%s, round %zu: CPU a read, by thread: program %.4f ms (UI %s, polling thread %s, sensor %s); "
            "libmodbus %.4f ms (caller %s, sensor %s); libmodbus keeping the silence %.4f ms (caller %s)\n",
            name, i + 1, ours.cpuPerRead(reads), share(ours.shares.main).c_str(),
            share(ours.shares.born).c_str(), share(ours.shares.others).c_str(), theirs.cpuPerRead(reads),
            share(theirs.shares.main).c_str(), share(theirs.shares.others).c_str(), quiet.cpuPerRead(reads),
            share(quiet.shares.main).c_str());
        timeRatios.push_back(ours.perRead(reads) / (theirs.perRead(reads) + silence));
        cpuRatios.push_back(ours.cpuPerRead(reads) / quiet.cpuPerRead(reads));
        plainCpuRatios.push_back(ours.cpuPerRead(reads) / theirs.cpuPerRead(reads));
    }
    std::printf("%s: CPU a read / plain libmodbus's (which sends with no silence), median: %.3f\n", name,
                median(plainCpuRatios));
    report(std::string(name) + ": time a read / (libmodbus's + silence)", median(timeRatios), "", 1.10);
    report(std::string(name) + ": CPU a read / libmodbus's keeping the silence", median(cpuRatios), "", 1.20);
}

std::vector<Round> runRounds(const std::string& device, std::uint16_t baudCode, int baud, int delayCom,
                             int reads, int rounds) {
    std::vector<Round> out;
    for (int i = 0; i < rounds; ++i)
        out.push_back({programReads(baudCode, delayCom, reads), libmodbusReads(device, baud, reads),
                       libmodbusReads(device, baud, reads, true)});
    return out;
}

// The program as it runs, with its own folder and runtime folder, idle on an open port.
double idleProgramCpuMs(QApplication& app, const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    fs::create_directories(home / "exe" / "configs");
    fs::create_directories(home / "run");
    platform::setExecutableDirForTesting(home / "exe");
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    TKavCfgMainForm::endMessageLoop = [](int) {};
    const platform::DialogResponder answers;  // nothing here may wait for a person
    CreateAllWindows();
    // Start-up runs its one-shot timer first.
    QTimer::singleShot(1000, &app, &QCoreApplication::quit);
    app.exec();
    if (!dev_link || !dev_link->opencom(kCom)) {
        std::fprintf(stderr, "the program did not open the simulated port\n");
        std::exit(1);
    }
    // What may wake the program meanwhile (a timer of a window within another is listed twice).
    for (QWidget* w : QApplication::topLevelWidgets())
        for (const QTimer* t : w->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            if (t->isActive())
                std::printf("c: timer running: %s.%s every %d ms\n", w->objectName().toUtf8().constData(),
                            t->objectName().toUtf8().constData(), t->interval());
    const double cpu0 = cpuMs();
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.exec();
    const double used = cpuMs() - cpu0;
    dev_link->closecom();
    DestroyAllWindows();
    platform::setExecutableDirForTesting({});
    return used;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tcol::destroyPauseMs = 0;  // the links here close between runs; nothing needs to settle
    sensorsim::SensorBus bus;
    sensorsim::SensorConfig sensor;
    sensor.address = 1;
    bus.addSensor(sensor);
    bus.setPaceAtWireSpeed(true);
    if (!bus.start()) {
        std::fprintf(stderr, "no pseudo-terminal for the simulated bus\n");
        return 1;
    }
    setenv(("KAV_COM" + std::to_string(kCom)).c_str(), bus.devicePath().c_str(), 1);
    g_beforeLinks = threadUses();
    g_beforeLinks.erase(::getpid());

    // The runs to make: a, b, c as named above, all of them unless the arguments name some.
    const QStringList args = QCoreApplication::arguments().mid(1);
    auto runs = [&args](const char* name) { return args.isEmpty() || args.contains(QLatin1String(name)); };
    if (runs("a"))
        compare("a (100 reads, 9600 Bd, delay_com 50)", 9600, 100,
                runRounds(bus.devicePath(), kBaudCode9600, 9600, 50, 100, kRoundsA));
    if (runs("b"))
        compare("b (1000 reads, 115200 Bd, delay_com 0)", 115200, 1000,
                runRounds(bus.devicePath(), kBaudCode115200, 115200, 0, 1000, kRoundsB));
    if (runs("c")) {
        const std::filesystem::path home =
            std::filesystem::temp_directory_path() / ("kav-bench-" + std::to_string(::getpid()));
        const double idle = idleProgramCpuMs(app, home);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        report("c (the whole program, port open, nothing queued, 10 s): CPU", idle, "ms", 5.0);
    }
    return 0;
}
