// Throughput and idle cost of the link against the simulated sensor on a pseudo-terminal, the
// sensor answering at wire speed. A plain program rather than a Google Benchmark case: each
// figure is one long run whose ratio to the specified reply times is what matters.
//
//   a) 100 one-register reads at 9600 Bd with the default extra reply time (50 ms)
//   b) 1000 one-register reads at 115200 Bd without extra reply time
//   c) an open port with nothing queued for 10 s
#include <time.h>

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "link/globals.h"
#include "link/tcol.h"
#include "sensorsim/bus.h"

namespace {

constexpr int kCom = 77;
constexpr std::uint16_t kBaudCode9600 = 8, kBaudCode115200 = 96;

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void report(const char* what, double value, const char* unit, double target, bool atMost) {
    const bool met = atMost ? value <= target : value < target;
    std::printf("%-66s %9.4f %-3s (target %s %g) %s\n", what, value, unit, atMost ? "<=" : "<", target,
                met ? "ok" : "MISSED");
}

struct Run {
    double elapsedMs = 0;
    double replyWaitsMs = 0;
    double cpuMs = 0;
    int failures = 0;
};

// Reads register 5 `count` times, one after the other, each awaited as the program awaits them.
Run reads(std::uint16_t baudCode, int delayCom, int count) {
    delay_com = delayCom;
    tcol link(0, baudCode, 2, 2, 0, 131);
    dev_link = &link;
    Run run;
    if (!link.opencom(kCom)) {
        std::fprintf(stderr, "the simulated port did not open\n");
        std::exit(1);
    }
    const double cpu0 = cpuMs(), t0 = nowMs();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<trez> rez;
        if (waitrez(rez, link.r(1, 5, 1, 0, 1, 0)) != rezstatus::kOk) ++run.failures;
        run.replyWaitsMs += link.perThread;
    }
    run.elapsedMs = nowMs() - t0;
    run.cpuMs = cpuMs() - cpu0;
    link.closecom();
    dev_link = nullptr;
    return run;
}

// The machine's own floor for a run: the same waits slept one after the other with nothing else
// to do (absolute-deadline sleeps, as the polling thread waits). A virtual machine that stalls
// now and then misses the deadlines by itself; a ratio near this one is the machine, not the link.
double plainSleepRatio(int waitMs, int count) {
    using namespace std::chrono;
    const double t0 = nowMs();
    for (int i = 0; i < count; ++i) {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_nsec += static_cast<long>(waitMs) * 1000000L;
        deadline.tv_sec += deadline.tv_nsec / 1000000000L;
        deadline.tv_nsec %= 1000000000L;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
    return (nowMs() - t0) / (static_cast<double>(waitMs) * count);
}

void printRun(const char* name, const Run& r, double ratioTarget, double cpuTargetPercent) {
    std::printf("%s: %.0f ms for %.0f ms of reply waits, %d failed\n", name, r.elapsedMs, r.replyWaitsMs,
                r.failures);
    report((std::string(name) + ": elapsed / sum of reply waits").c_str(), r.elapsedMs / r.replyWaitsMs, "",
           ratioTarget, true);
    report((std::string(name) + ": process CPU / elapsed").c_str(), 100.0 * r.cpuMs / r.elapsedMs, "%",
           cpuTargetPercent, true);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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

    const Run a = reads(kBaudCode9600, 50, 100);
    printRun("a (100 reads, 9600 Bd, delay_com 50)", a, 1.01, 2.0);
    std::printf("a: the same waits slept plainly on this machine: ratio %.4f\n",
                plainSleepRatio(static_cast<int>(a.replyWaitsMs / 100), 100));
    const Run b = reads(kBaudCode115200, 0, 1000);
    printRun("b (1000 reads, 115200 Bd, delay_com 0)", b, 1.10, 10.0);
    std::printf("b: the same waits slept plainly on this machine: ratio %.4f\n",
                plainSleepRatio(static_cast<int>(b.replyWaitsMs / 1000), 1000));

    tcol link(0, kBaudCode9600, 2, 2, 0, 131);
    if (!link.opencom(kCom)) return 1;
    const double cpu0 = cpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    report("c (open port, nothing queued, 10 s): process CPU", cpuMs() - cpu0, "ms", 50.0, false);
    link.closecom();
    return 0;
}
