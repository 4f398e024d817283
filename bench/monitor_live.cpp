// The live monitor's cost against the simulated sensor at 115200 Bd, paced at wire speed, the
// window 1280 x 800 offscreen. One run each, one figure a line:
//
//   a) the extended-spectrum graph for 30 s against the same cyclic requests on the bare link with
//      their results freed unread: frames per second ratio, process CPU time ratio
//   b) the worst lateness of a 20 ms UI timer in both runs
//   c) the stopped monitor open for 10 s: process CPU
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "platform/messages.h"
#include "sensorsim/bus.h"

namespace {

constexpr int kCom = 78;
constexpr int kAddress = 1;
constexpr std::uint16_t kBaudCode115200 = 96;
constexpr int kRunMs = 30000;
constexpr int kIdleMs = 10000;
constexpr int kTickMs = 20;

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void report(const char* what, double value, const char* unit, const char* target, bool met) {
    std::printf("%-62s %9.3f %-4s (target %s) %s\n", what, value, unit, target, met ? "ok" : "MISSED");
}

// Takes the posted results and frees them unread.
class Discard : public platform::MessageTarget {
public:
    void handleMessage(std::uint32_t, platform::WParam wParam, platform::LParam) override {
        delete reinterpret_cast<trez*>(wParam);
    }
};

struct Figures {
    double framesPerSecond = 0;
    double cpuMs = 0;
    double worstLateMs = 0;
};

// Runs the event loop for ms, with a 20 ms timer beside it unless told otherwise; frames are the
// buffer reads the sensor answered.
Figures measure(sensorsim::Sensor& sensor, int ms, bool withTick = true) {
    Figures f;
    QElapsedTimer since;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double late = static_cast<double>(since.nsecsElapsed()) / 1e6 - kTickMs;
        if (late > f.worstLateMs) f.worstLateMs = late;
        since.restart();
    });
    const std::uint64_t frames0 = sensor.echoFrames();
    const double cpu0 = cpuMs();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    since.start();
    if (withTick) tick.start();
    loop.exec();
    tick.stop();
    f.cpuMs = cpuMs() - cpu0;
    f.framesPerSecond = static_cast<double>(sensor.echoFrames() - frames0) * 1000.0 / ms;  // per second
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    tcol::destroyPauseMs = 0;
    sensorsim::SensorBus bus;
    sensorsim::SensorConfig config;
    config.address = kAddress;
    config.baud = 115200;
    config.distance = 30000;  // 3 m, swinging 1 m either way
    config.distanceSwing = 10000;
    sensorsim::Sensor& sensor = bus.addSensor(config);
    bus.setPaceAtWireSpeed(true);
    if (!bus.start()) {
        std::fprintf(stderr, "no pseudo-terminal for the simulated bus\n");
        return 1;
    }
    setenv(("KAV_COM" + std::to_string(kCom)).c_str(), bus.devicePath().c_str(), 1);
    delay_com = 0;
    auto link = std::make_unique<tcol>(0, kBaudCode115200, 2, 2, 0, 131);
    dev_link = link.get();
    link->sconnect(kCom, kAddress, tcol::SearchMode::Search, 0, 6);
    if (link->t_connect != 2) {
        std::fprintf(stderr, "the simulated sensor was not found\n");
        return 1;
    }
    fot_file = new TFotFile;
    fot_file->SetModel(link->dTip);

    // The bare link: the extended-spectrum graph's requests, results freed unread.
    Discard discard;
    const platform::WindowHandle bare = platform::registerWindow(&discard);
    link->SetMsgHandle(bare);
    const std::int64_t ids[] = {
        link->r(kAddress, regmap::buf_sp15, 125, 1, 0, monmsg::WM_SP15),
        link->r(kAddress, 5, 1, 3, 0, monmsg::WM_VBP),
        link->r(kAddress, regmap::znum, regmap::par_kol, 3, 0, monmsg::WM_TITLE3),
        // The interference line the firmware's parameter block has the monitor read beside.
        link->r(kAddress, regmap::buf_packpom, fot_file->packpom_ln, 1, 0, monmsg::WM_POM),
    };
    const int runMs = argc > 1 ? std::atoi(argv[1]) * 1000 : kRunMs;
    const Figures plain = measure(sensor, runMs);
    for (std::int64_t id : ids) link->DelItem(id);
    platform::unregisterWindow(bare);

    // The monitor window drawing the same graph.
    Form7 = new TForm7;
    Form7->resize(1280, 800);
    Form7->show();
    Form7->EdNd->setText(QString::number(kAddress));
    // The view options' default: the thin signal line ("Толстый график" cleared).
    if (fotwiev.built() != nullptr) fotwiev->fl_SigThickLn = false;
    Form7->BTStart->click();
    if (!Form7->fl_MonitorOn) {
        std::fprintf(stderr, "the monitor did not start\n");
        return 1;
    }
    const Figures live = measure(sensor, runMs);
    Form7->BTStart->click();
    // The idle window alone: the 20 ms probe would be the only thing waking the program.
    const Figures idle = measure(sensor, kIdleMs, false);

    std::printf("bare link: %.2f frames/s, %.0f ms CPU; monitor: %.2f frames/s, %.0f ms CPU\n",
                plain.framesPerSecond, plain.cpuMs, live.framesPerSecond, live.cpuMs);
    const double fpsRatio = plain.framesPerSecond > 0 ? live.framesPerSecond / plain.framesPerSecond : 0;
    const double cpuRatio = plain.cpuMs > 0 ? live.cpuMs / plain.cpuMs : 0;
    report("a: frames per second, monitor / bare link", fpsRatio, "", ">= 0.95", fpsRatio >= 0.95);
    report("a: process CPU time, monitor / bare link", cpuRatio, "", "<= 4", cpuRatio <= 4);
    report("b: worst lateness of a 20 ms timer, monitor - bare link", live.worstLateMs - plain.worstLateMs,
           "ms", "<= 30", live.worstLateMs - plain.worstLateMs <= 30);
    report("c: stopped monitor open 10 s: process CPU", idle.cpuMs, "ms", "< 50", idle.cpuMs < 50);

    delete Form7;
    Form7 = nullptr;
    link->closecom();
    dev_link = nullptr;
    return 0;
}
