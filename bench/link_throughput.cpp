// Throughput and idle cost of the link against the simulated sensor on a pseudo-terminal, the
// sensor pacing its replies at the line's speed (the simulator's --pace), side by side with
// libmodbus, an independent Modbus master, reading the same sensor in the same run. A plain
// program rather than a Google Benchmark case: each figure is one long run, and what matters is
// its ratio to libmodbus's.
//
//   a) 100 one-register reads at 9600 Bd with the default extra reply time (50 ms)
//   b) 1000 one-register reads at 115200 Bd without extra reply time
//   c) the built program connected to the sensor with nothing to do, 10 s, against a bare Qt
//      window measured in the same run: CPU, wake-ups a second and peak memory; once as first
//      installed (no settings file) and once with the settings file the program saves
//
// The program keeps the Modbus inter-frame silence (3.5 characters) before each frame, which
// libmodbus does not: the time targets are against libmodbus's time plus that silence, the CPU
// targets against libmodbus keeping the silence too (each round runs it both ways). a and b run
// in rounds, and their targets are checked on the medians.
#include <modbus/modbus.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

bool report(const std::string& what, double value, const char* unit, double target) {
    std::printf("%-64s %9.3f %-3s (target <= %.3f) %s\n", what.c_str(), value, unit, target,
                value <= target ? "ok" : "MISSED");
    return value <= target;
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

// The idle figures of a process, read from outside through /proc: CPU time and sleeps of all its
// threads (a thread that sleeps and is woken counts one voluntary switch), and its peak resident
// memory so far.
struct ProcessUse {
    double cpuMs = 0;
    long wakeups = 0;
    double peakMb = 0;
};

ProcessUse processUse(qint64 pid) {
    namespace fs = std::filesystem;
    ProcessUse use;
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        double ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        use.cpuMs += ns / 1e6;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.wakeups += std::atol(line.c_str() + 24);
    }
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) use.peakMb = std::atof(line.c_str() + 6) / 1024.0;
    return use;
}

// Seconds of rest measured. Before, each process is left alone this long after its start-up: the
// text cursor stops blinking 5 s after the last input (platform/ui/caret_rest.h).
constexpr int kIdleSeconds = 10;
constexpr int kSettleMs = 6000;
// Targets against the bare window measured in the same run.
constexpr double kWakeupsOverBare = 0.3;  // a second
constexpr double kCpuOverBareMs = 5.0;    // in the 10 s
constexpr double kPeakOverBareMb = 15.0;

struct IdleFigures {
    double cpuMs = 0;
    double wakeupsPerSecond = 0;
    double peakMb = 0;
};

// Starts a process, waits until `ready` says its start is over, lets it settle, and measures it
// at rest for kIdleSeconds. The process is left running for the caller to end.
bool measureAtRest(QProcess& process, const QString& program, const QStringList& args,
                   const QProcessEnvironment& env, const std::function<bool()>& ready, IdleFigures& out) {
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForStarted(10000)) return false;
    const double deadline = nowMs() + 30000;
    while (!ready()) {
        if (nowMs() > deadline || process.state() != QProcess::Running) return false;
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleMs));
    const ProcessUse before = processUse(process.processId());
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::seconds(kIdleSeconds));
    const ProcessUse after = processUse(process.processId());
    if (process.state() != QProcess::Running) return false;
    out.cpuMs = after.cpuMs - before.cpuMs;
    out.wakeupsPerSecond = static_cast<double>(after.wakeups - before.wakeups) / kIdleSeconds;
    out.peakMb = after.peakMb;
    return true;
}

// A bare Qt window of the size given on its command line: what the program's idle figures are held
// against.
int bareWindow(QApplication& app, const QSize& size) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(size);
    window.show();
    return app.exec();
}

// The built program, from a folder of its own (its configs and logs there) with a runtime folder
// of its own, started with the address 1 on its command line so that it connects to the simulated
// sensor on COM1, then left alone.
struct IdleRun {
    IdleFigures bare, program, programWithSettings;
    bool ok = false;
};

IdleRun idleRun(const std::filesystem::path& home, const std::string& device, sensorsim::SensorBus& bus,
                const QSize& mainWindowSize, const std::filesystem::path& settingsFile) {
    namespace fs = std::filesystem;
    IdleRun run;
    const fs::path exeDir = home / "exe";
    fs::create_directories(exeDir / "configs");
    fs::create_directories(home / "run");
    const fs::path exe = exeDir / "kavcfg";
    fs::copy_file(KAVCFG_EXE, exe, fs::copy_options::overwrite_existing);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "run").string()));
    env.insert("KAV_COM1", QString::fromStdString(device));

    // The bare window has the size of the program's main window: a window's picture in memory (its
    // backing store) grows with its size, and the main window is laid out larger than it asks to be,
    // so a bare window of another size would count a difference of sizes as the program's memory.
    QProcess bare;
    const bool bareOk = measureAtRest(
        bare, QCoreApplication::applicationFilePath(),
        {QStringLiteral("--bare-window"), QString::number(mainWindowSize.width()),
         QString::number(mainWindowSize.height())},
        env, [] { return true; }, run.bare);
    bare.kill();
    bare.waitForFinished(5000);
    if (!bareOk) {
        std::fprintf(stderr, "c: the bare window did not run\n");
        return run;
    }

    // Once as first installed, then with the settings file a save leaves (its lines fill controls
    // of several windows at start).
    auto measureProgram = [&](IdleFigures& out) {
        fs::remove(exeDir / "kav.cmd");
        QProcess program;
        const std::uint64_t frames0 = bus.framesReceived();
        // The connection is over once the sensor answered its search (two exchanges).
        const bool ok = measureAtRest(
            program, QString::fromStdString(exe.string()), {QStringLiteral("1")}, env,
            [&] { return bus.framesReceived() >= frames0 + 2; }, out);
        if (!ok) std::fprintf(stderr, "c: the program did not connect or did not stay up\n");
        // The remote-control file ends it as a user's script would.
        {
            std::ofstream cmd(exeDir / "kav.cmd");
            cmd << "close\r\n";
        }
        if (!program.waitForFinished(30000)) {
            std::fprintf(stderr, "c: kav.cmd did not end the program; killed\n");
            program.kill();
            program.waitForFinished(5000);
        }
        return ok;
    };
    bool programOk = measureProgram(run.program);
    std::error_code ec;
    fs::copy_file(settingsFile, exeDir / "configs" / "Kav.cfg", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "c: no settings file to start with: %s\n", ec.message().c_str());
        programOk = false;
    } else {
        programOk = measureProgram(run.programWithSettings) && programOk;
    }
    run.ok = programOk;
    return run;
}

// The whole program brought up in this process, from a folder of its own, with the simulated port
// open: it lists the timers the program runs at rest (a list to read when the wake-ups miss their
// target) and answers the size its main window is laid out at (the same code on the same platform
// as the program measured).
QSize lookAtTheProgram(QApplication& app, const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    fs::create_directories(home / "list" / "configs");
    fs::create_directories(home / "listrun");
    platform::setExecutableDirForTesting(home / "list");
    setenv("XDG_RUNTIME_DIR", (home / "listrun").c_str(), 1);
    TKavCfgMainForm::endMessageLoop = [](int) {};
    const platform::DialogResponder answers;  // nothing here may wait for a person
    CreateAllWindows();
    // Start-up runs its one-shot timer first.
    QTimer::singleShot(1000, &app, &QCoreApplication::quit);
    app.exec();
    if (!dev_link || !dev_link->opencom(kCom))
        std::printf("c: (the listing's program did not open the port)\n");
    // What may wake the program meanwhile (a timer of a window within another is listed twice).
    int running = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        for (const QTimer* t : w->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            if (t->isActive()) {
                ++running;
                std::printf("c: timer running: %s.%s every %d ms\n", w->objectName().toUtf8().constData(),
                            t->objectName().toUtf8().constData(), t->interval());
            }
    if (running == 0) std::printf("c: no timer runs at rest\n");
    const QSize size = KavCfgMainForm != nullptr ? KavCfgMainForm->size() : QSize();
    // The settings file an installation holds after its first save.
    if (KavCfgMainForm != nullptr) KavCfgMainForm->savecfg();
    if (dev_link) dev_link->closecom();
    DestroyAllWindows();
    platform::setExecutableDirForTesting({});
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList argv0 = QCoreApplication::arguments();
    if (argv0.value(1) == QLatin1String("--bare-window"))
        return bareWindow(app, QSize(argv0.value(2).toInt(), argv0.value(3).toInt()));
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
    int status = 0;
    if (runs("c")) {
        const std::filesystem::path home =
            std::filesystem::temp_directory_path() / ("kav-bench-" + std::to_string(::getpid()));
        const QSize mainWindow = lookAtTheProgram(app, home);
        if (mainWindow.isEmpty()) {
            std::fprintf(stderr, "c: the program's main window has no size\n");
            return 1;
        }
        std::printf("c: the bare window has the size of the program's main window, %d x %d\n",
                    mainWindow.width(), mainWindow.height());
        const IdleRun idle =
            idleRun(home, bus.devicePath(), bus, mainWindow, home / "list" / "configs" / "Kav.cfg");
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        if (!idle.ok) return 1;
        const IdleFigures& b = idle.bare;
        bool met = true;
        for (const auto& [what, p] : {std::pair{"without a settings file", &idle.program},
                                      std::pair{"with a settings file", &idle.programWithSettings}}) {
            std::printf(
                "c: at rest %d s, the program connected to one sensor (%s) / a bare Qt window: "
                "CPU %.3f / %.3f ms, wake-ups %.2f / %.2f a second, peak memory %.1f / %.1f MB\n",
                kIdleSeconds, what, p->cpuMs, b.cpuMs, p->wakeupsPerSecond, b.wakeupsPerSecond, p->peakMb,
                b.peakMb);
            const std::string name = std::string("c (the whole program at rest, ") + what + "): ";
            met &= report(name + "CPU above a bare window's", p->cpuMs - b.cpuMs, "ms", kCpuOverBareMs);
            met &= report(name + "wake-ups a second above a bare window's",
                          p->wakeupsPerSecond - b.wakeupsPerSecond, "/s", kWakeupsOverBare);
            met &= report(name + "peak memory above a bare window's", p->peakMb - b.peakMb, "MB",
                          kPeakOverBareMb);
        }
        if (!met) status = 1;
    }
    return status;
}
