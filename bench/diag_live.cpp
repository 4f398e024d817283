// The diagnostics window's polling against the live monitor's, in the started program on one
// simulated sensor at 9600 Bd paced at wire speed, the main window offscreen. One run each, one
// figure a line:
//
//   a) process CPU time per answered request: the diagnostics page's polling against the
//      extended-spectrum graph of the monitor, each for the same time
//   b) the same for the UI thread alone (the handlers and the painting)
//   c) the UI thread's CPU time per second: the diagnostics window against the monitor. At 9600 Bd
//      the diagnostics' short reads are answered five times as often as the monitor's spectrum,
//      so a window that redraws only what an answer changed stays near the monitor; one that
//      repaints itself whole, or every control at every answer, costs three to four times as much
//   d) process CPU of one core in both runs, for the record
//
// The exit status is 1 when a target is missed.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "link/globals.h"
#include "link/tcol.h"
#include "mainwindow/main_form.h"
#include "mainwindow/program_state.h"
#include "mainwindow/program_windows.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/paths.h"
#include "sensorsim/bus.h"
#include "service/fm_diag.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCom = 51;
constexpr int kAddress = 1;
constexpr int kRunMs = 20000;

double cpuMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct Figures {
    double replies = 0;
    double processMs = 0;
    double uiMs = 0;
    double perReply() const { return replies > 0 ? processMs / replies : 0; }
    double uiPerReply() const { return replies > 0 ? uiMs / replies : 0; }
};

// Runs the event loop for ms; replies are the frames the sensor answered meanwhile.
Figures measure(const sensorsim::SensorBus& bus, int ms) {
    Figures f;
    const std::uint64_t replies0 = bus.repliesSent();
    const double process0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID), ui0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    f.processMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0;
    f.uiMs = cpuMs(CLOCK_THREAD_CPUTIME_ID) - ui0;
    f.replies = static_cast<double>(bus.repliesSent() - replies0);
    return f;
}

bool report(const char* what, double value, const char* unit, const char* target, bool met) {
    std::printf("%-66s %9.4f %-4s (target %s) %s\n", what, value, unit, target, met ? "ok" : "MISSED");
    return met;
}

QAction* comItem(TKavCfgMainForm* form) {
    for (QAction* a : form->ComPort1->actions())
        if (a->text() == QStringLiteral("COM%1").arg(kCom)) return a;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path root = fs::temp_directory_path() / ("kav_bench_diag_" + std::to_string(getpid()));
    fs::create_directories(root / "exe" / "configs");
    fs::create_directories(root / "run");
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    const int runMs = argc > 1 ? std::atoi(argv[1]) * 1000 : kRunMs;
    // The program takes its own command line at start: the seconds are not its to see.
    int appArgc = 1;
    QApplication app(appArgc, argv);
    platform::setExecutableDirForTesting(root / "exe");
    TKavCfgMainForm::endMessageLoop = [](int) {};
    resetProgramState();
    tcol::destroyPauseMs = 0;

    sensorsim::SensorBus bus;
    sensorsim::SensorConfig config;
    config.address = kAddress;
    config.distance = 45000;
    config.distanceSwing = 5000;
    bus.addSensor(config);
    bus.setPaceAtWireSpeed(true);
    if (!bus.start()) {
        std::fprintf(stderr, "no pseudo-terminal for the simulated bus\n");
        return 1;
    }
    setenv(("KAV_COM" + std::to_string(kCom)).c_str(), bus.devicePath().c_str(), 1);

    CreateAllWindows();
    TKavCfgMainForm* form = KavCfgMainForm;
    form->TStartTimer();
    QAction* com = comItem(form);
    if (com == nullptr) {
        std::fprintf(stderr, "COM%d is not in the port menu\n", kCom);
        return 1;
    }
    form->COM_Click(com);
    form->show();
    form->MaskEdit1->setText(QString::number(kAddress));
    form->MaskEdit1Exit();
    form->BitBtn1Click();
    if (dev_link == nullptr || dev_link->t_connect != 2) {
        std::fprintf(stderr, "the simulated sensor was not found\n");
        return 1;
    }

    // The diagnostics page: the window shows over it and polls.
    form->pc1->setCurrentWidget(form->diag);
    form->tcloseTimer();
    if (!fl_diag) {
        std::fprintf(stderr, "the diagnostics polling did not start\n");
        return 1;
    }
    const Figures diag = measure(bus, runMs);
    std::fprintf(stderr, "tr %s err %s frames %llu t_connect %d\n",
                 FmDiag->lbTransfer->text().toStdString().c_str(),
                 FmDiag->lbErr->text().toStdString().c_str(), (unsigned long long)bus.framesReceived(),
                 dev_link->t_connect);
    form->pc1->setCurrentIndex(0);
    form->tcloseTimer();

    // The monitor window drawing the extended spectrum of the same sensor; whatever it saves goes
    // to the run's own folder.
    fs::create_directories(root / "fot");
    fot_file->SetPath((root / "fot").string() + "/");
    Form7->resize(1280, 800);
    Form7->show();
    Form7->EdNd->setText(QString::number(kAddress));
    Form7->BTStart->click();
    if (!Form7->fl_MonitorOn) {
        std::fprintf(stderr, "the monitor did not start\n");
        return 1;
    }
    const Figures live = measure(bus, runMs);
    Form7->BTStart->click();
    Form7->close();

    std::printf(
        "diagnostics: %.0f answers, %.0f ms CPU (%.0f ms UI thread); monitor: %.0f answers, %.0f ms CPU "
        "(%.0f ms UI thread)\n",
        diag.replies, diag.processMs, diag.uiMs, live.replies, live.processMs, live.uiMs);
    bool ok = diag.replies > 0 && live.replies > 0;
    ok &= report("a: process CPU per answer, diagnostics / monitor",
                 live.perReply() > 0 ? diag.perReply() / live.perReply() : 0, "", "<= 1",
                 diag.perReply() <= live.perReply());
    ok &= report("b: UI thread CPU per answer, diagnostics / monitor",
                 live.uiPerReply() > 0 ? diag.uiPerReply() / live.uiPerReply() : 0, "", "<= 1",
                 diag.uiPerReply() <= live.uiPerReply());
    const double uiRatio = live.uiMs > 0 ? diag.uiMs / live.uiMs : 0;
    ok &= report("c: UI thread CPU per second, diagnostics / monitor", uiRatio, "", "<= 2", uiRatio <= 2);
    std::printf("%-66s %9.2f %%\n", "d: diagnostics polling, process CPU of one core",
                diag.processMs * 100 / runMs);
    std::printf("%-66s %9.2f %%\n", "   live monitor, process CPU of one core", live.processMs * 100 / runMs);

    DestroyAllWindows();
    platform::setExecutableDirForTesting({});
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok ? 0 : 1;
}
