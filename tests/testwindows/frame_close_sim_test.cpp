// The production test windows closed while their SIGNAL TEST runs, each shown as the operator
// shows it (the monitor's key and its launcher), against the simulated stand: the close stops the
// run as STOP does, nothing of the test is set, saved or filed after it, the window closes once
// the run has ended, and it opens again and runs again; the key pressed as the window goes opens
// it again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/act_when.h"
#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "factory/log_lines.h"
#include "factory/man_io.h"
#include "factory/program_station.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/tlog.h"
#include "mainwindow/main_form.h"
#include "monitor/form7.h"
#include "sensorsim/firmware_registers.h"
#include "sensorsim/fsk_modem.h"
#include "testwindows/bench_operator.h"
#include "testwindows/fm_man2w.h"
#include "testwindows/fm_man3d.h"
#include "testwindows/fm_man83fch.h"
#include "testwindows/fm_man_ch.h"

namespace {

namespace fs = std::filesystem;
using testwintest::When;

enum class Window { Man3d, Man83fch, ManCh, Man2w };

// Where the close comes: at the absorber prompt, as a mode's step is shown, or while the last
// snapshot of the near range is read from the sensor (the far range's settings come next).
enum class At { Prompt, Step, LastNearCapture };

// A window under test, and where its close comes.
struct WindowCase {
    const char* name;
    Window window;
    At at;
    // The step shown when the close comes (At::Step), or whose snapshot is under way.
    const char* step = "R2, range 0";
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameCloseOnSim : public factorytest::ProgramStation, public ::testing::WithParamInterface<WindowCase> {
protected:
    static constexpr int kCom = 73, kModemCom = 74, kAddress = 3, kZn = 4321, kVn = 55;
    // The filter setting the sensor has of its own, which the test changes and puts back.
    static constexpr std::uint16_t kOwnFdpf0 = 7;

    int model() const {
        switch (GetParam().window) {
            case Window::Man3d:
                return 16;
            case Window::Man83fch:
                return 34;
            case Window::ManCh:
                return 22;
            case Window::Man2w:
                return 30;
        }
        return 0;
    }
    std::uint16_t reg(const char* name) const {
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(350, model()).number(name));
    }
    // The single-sensor window's test keeps what it set; the others put the settings back.
    bool restoresTheSensor() const { return GetParam().window != Window::ManCh; }
    // The folder of the sensor's snapshots and report, and the report's name.
    fs::path results() const {
        switch (GetParam().window) {
            case Window::Man3d:
                return work.path() / "57K2_3D" / std::to_string(kVn) / "cmp";
            case Window::Man83fch:
                return work.path() / "83_F_CH" / std::to_string(kVn) / "cmp";
            case Window::ManCh:
                return work.path() / std::to_string(kZn);
            case Window::Man2w:
                return work.path() / getdevname(model()) / std::to_string(kVn) / "cmp";
        }
        return {};
    }
    fs::path report() const { return results() / (restoresTheSensor() ? "report_man.txt" : "report.txt"); }

    void SetUp() override {
        ProgramStation::SetUp();
        // Closed at the absorber prompt, which waits for the operator, the run catches nothing
        // between its pauses: they run at a smaller scale, set before the sensor's settings (its
        // session delay follows the scale) and the link are made.
        if (GetParam().at == At::Prompt) man_timescale = 0.008;
        // Level: the 3D window takes the ceiling bench.
        sensorsim::SensorConfig c = testwintest::ceilingBenchSensor(kAddress, 350, model(), kZn, kVn);
        // The two-wire sensor is behind the FSK modem, on a line of its own.
        c.twoWire.on = GetParam().window == Window::Man2w;
        s = &sim.bus.addSensor(c);
        s->setReg(reg("dev"), 3);
        s->setReg(reg("fdpf0"), kOwnFdpf0);
        s->setReg(reg("fl_first_ech"), 1);
        ASSERT_TRUE(sim.bus.start());
        if (GetParam().window == Window::Man2w) {
            modem.setStablePath((modemDir.path() / "ttyFRAMECLOSEMODEM").string());
            ASSERT_TRUE(modem.start());
            setenv(linktest::comVar(kModemCom).c_str(), modem.devicePath().c_str(), 1);
        }
        // The flash as the sensor came: a stopped test that keeps no settings leaves it so.
        flashAtStart = s->flash();
        const std::string folder = work.path().string();
        switch (GetParam().window) {
            case Window::Man3d:
                writeConfig("mconf.txt", {folder, "1500", "2,5", "500", "1800"});
                break;
            case Window::Man83fch:
                writeConfig("mconf83fch.txt", {folder, "1500.0", "2.5", "100", "2500", "ceil", "0"});
                break;
            case Window::ManCh:
                writeConfig("mconf.txt", {folder, "1500", "2,5"});
                break;
            case Window::Man2w:
                writeConfig("m2wconf.txt",
                            {folder, "100", "2500", std::to_string(kCom), std::to_string(kModemCom), "3500"});
                break;
        }
        startProgram();
        form->TStart->stop();
        ncom_sel = kCom;
        manio::search(kCom, kAddress);
        switch (GetParam().window) {
            case Window::Man3d:
                w = fmMan3d;
                key = QKeyCombination(Qt::ShiftModifier, Qt::Key_P).toCombined();
                break;
            case Window::Man83fch:
                w = fmMan83fch;
                key = QKeyCombination(Qt::ShiftModifier, Qt::Key_O).toCombined();
                break;
            case Window::ManCh:
                w = fmManCh;
                key = QKeyCombination(Qt::ControlModifier, Qt::Key_P).toCombined();
                Form7->manufacture_mode = 2;
                return;
            case Window::Man2w:
                w = fmMan2w;
                key = QKeyCombination(Qt::ControlModifier, Qt::Key_O).toCombined();
                break;
        }
        Form7->manufacture_mode = 1;
    }
    void TearDown() override {
        if (HasFailure()) dumpLog();
        ProgramStation::TearDown();
        if (GetParam().window == Window::Man2w) {
            modem.stop();
            unsetenv(linktest::comVar(kModemCom).c_str());
        }
    }

    int logCount(const std::string& part) const {
        if (!oplog) return 0;
        const auto lines = oplog->str1();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
    std::set<std::string> snapshots() const {
        std::set<std::string> v;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(results(), ec))
            if (e.path().extension() == ".FOT") v.insert(e.path().filename().string());
        return v;
    }
    // Where the window is closed: the absorber prompt, a mode's step, or the snapshot of the
    // near range's last mode once the sensor has begun to hand its echo over.
    bool closePoint() {
        if (!w->isVisible() || !w->run.fl_busy()) return false;
        // A step left shown from the run before is no step of this one.
        if (logCount("============ TEST ============") < runs) return false;
        switch (GetParam().at) {
            case At::Prompt:
                return !w->btContinue->isHidden();
            case At::Step:
                return w->lbStep->text() == GetParam().step;
            case At::LastNearCapture:
                if (w->lbStep->text() != GetParam().step) return false;
                if (!echoAtStep) echoAtStep = s->echoFrames();
                return s->echoFrames() > *echoAtStep;
        }
        return false;
    }
    // The lines logged after the stop that set a step of the test, and the snapshots filed then.
    std::vector<std::string> stepsAfterStop() const {
        std::vector<std::string> v;
        if (!oplog) return v;
        const auto lines = oplog->str1();
        auto stop = std::find(lines.begin(), lines.end(), "STOP...");
        if (stop == lines.end()) return v;
        for (auto l = stop; l != lines.end(); ++l)
            for (const char* step : {"Set range", "Set control status", "setDefLine", "NumFot",
                                     "Set line mode", "w zl0", "<<<  ZL0", "Запись:>"})
                if (l->find(step) != std::string::npos) v.push_back(*l);
        return v;
    }

    // Each shown button's name, whether it is enabled and its caption; STOP apart (it is enabled
    // as the program makes the window, and disabled by the first run's end).
    std::vector<std::string> buttons() const {
        std::vector<std::string> v;
        for (const QPushButton* b : w->findChildren<QPushButton*>())
            if (!b->isHidden() && b != w->btStop)
                v.push_back(b->objectName().toStdString() + (b->isEnabled() ? " on " : " off ") +
                            b->text().toStdString());
        return v;
    }

    // The window shown through the monitor's key, Connect and SIGNAL TEST pressed in it, and the
    // window closed twice at the close point. Returns when the launcher has its modal loop back.
    void runAndClose() {
        if (HasFatalFailure()) return;
        When started(
            "the window shown modal", [&] { return QApplication::activeModalWidget() == w; },
            [&] {
                stepShownAtStart = w->lbStep->text().toStdString();
                shownButtons.push_back(buttons());
                stopEnabledWhenShown = w->btStop->isEnabled();
                w->btconClick();
                w->btgetClick();
            });
        if (GetParam().window == Window::Man2w) w->cbdoall->setChecked(false);
        echoAtStep.reset();
        ++runs;
        When closed(
            "the close point", [&] { return closePoint(); },
            [&] {
                atClose = snapshots();
                restartsAtClose = s->restarts();
                savesAtClose = s->flashSaves();
                w->close();
                shownAfterClose = w->isVisible();
                w->close();
            });
        // A window that hid with a run still going is caught and the run stopped, each time, so
        // that the test fails rather than waits for ever at a prompt nobody sees.
        int stopsInTheHiddenWindow = 0;
        QTimer hiddenRunning;
        hiddenRunning.setInterval(5);
        QObject::connect(&hiddenRunning, &QTimer::timeout, [&] {
            if (w->isVisible() || !w->run.fl_busy() || w->run.fl_abort()) return;
            ++stopsInTheHiddenWindow;
            w->btStopClick();
        });
        hiddenRunning.start();
        ASSERT_TRUE(Form7->runShortcut(key));
        ASSERT_EQ(Form7->fmsm, w);
        ASSERT_TRUE(testutil::waitUntil([&] { return Form7->fmsm == nullptr; }, std::chrono::seconds(60)))
            << "the launcher still inside the window's modal loop";
        ASSERT_TRUE(started.done);
        EXPECT_TRUE(closed.done);
        EXPECT_TRUE(shownAfterClose) << "the window waits for the run";
        EXPECT_EQ(stopsInTheHiddenWindow, 0) << "a run went on in the hidden window";
        EXPECT_FALSE(w->isVisible());
        EXPECT_FALSE(w->run.fl_busy());
        EXPECT_EQ(stepShownAtStart, "") << "no step of an earlier run shown";
    }

    testutil::LinkTimesScaled linkTimes;
    linktest::MappedBus sim{kCom, "ttyFRAMECLOSE73"};
    testutil::TempDir modemDir{"kavmodemclose"};
    sensorsim::ModemLine modem{sim.bus};
    testutil::TempDir work{"kavworkclose"};
    sensorsim::Sensor* s = nullptr;
    std::map<std::uint16_t, std::uint16_t> flashAtStart;
    std::optional<std::uint64_t> echoAtStep;
    int savesAtClose = 0;
    int runs = 0;
    testwin::TestFrame* w = nullptr;
    int key = 0;
    std::set<std::string> atClose;
    int restartsAtClose = 0;
    bool shownAfterClose = false;
    std::string stepShownAtStart;
    // The buttons as each showing began.
    std::vector<std::vector<std::string>> shownButtons;
    bool stopEnabledWhenShown = false;
};

// A close during the run stops it as STOP does: nothing more is measured or filed, the sensor
// gets its settings back, the run is reported as stopped; the window closes once the run has
// ended and the monitor's key shows it again, where a run starts and a close ends it again.
TEST_P(FrameCloseOnSim, CloseStopsTheRunAndTheWindowOpensAgain) {
    runAndClose();
    if (HasFatalFailure()) return;
    EXPECT_EQ(logCount("STOP..."), 1) << "one stop for the two closes";
    EXPECT_EQ(snapshots(), atClose) << "no snapshot after the close";
    EXPECT_TRUE(logHasPart("TIMEOUT OR BREAK;"));
    const auto lines = factorytest::fileLines(report());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("TIMEOUT OR BREAK;") != std::string::npos;
    })) << "the stopped run in the report";
    EXPECT_TRUE(w->btContinue->isHidden());
    EXPECT_EQ(stepsAfterStop(), std::vector<std::string>{}) << "no step set, saved or filed after the stop";
    const int stoppedLines = logCount("TIMEOUT OR BREAK;");
    if (restoresTheSensor()) {
        EXPECT_GT(s->restarts(), restartsAtClose) << "the settings put back and the sensor restarted";
        EXPECT_EQ(s->reg(reg("fdpf0")), kOwnFdpf0);
        EXPECT_EQ(s->reg(reg("n0_mbuf")), 0);
        EXPECT_EQ(s->reg(reg("fl_first_ech")), 1);
    } else {
        // The single-sensor test keeps its settings in the sensor's memory only: saved, they
        // would outlive a power cycle.
        EXPECT_EQ(s->flashSaves(), savesAtClose) << "nothing saved to flash after the stop";
        EXPECT_EQ(s->flash(), flashAtStart) << "the flash as the sensor came";
    }

    // Again: the sensor's folder is known now, and the question about it is answered.
    dialogs.answer(platform::DialogAnswer::Yes);
    shownAfterClose = false;
    runAndClose();
    EXPECT_EQ(logCount("============ TEST ============"), 2) << "the run started again";
    EXPECT_EQ(logCount("TIMEOUT OR BREAK;"), 2 * stoppedLines) << "stopped again";
    EXPECT_EQ(logCount("STOP..."), 2);
    ASSERT_EQ(shownButtons.size(), 2u);
    EXPECT_EQ(shownButtons[1], shownButtons[0]) << "shown again as it was shown first";
    EXPECT_FALSE(stopEnabledWhenShown) << "no STOP in a window where nothing runs";
}

// The monitor's key pressed as soon as the window went, while its close still puts the link back,
// is not lost: the window opens again.
TEST_P(FrameCloseOnSim, TheKeyPressedAsTheWindowGoesOpensItAgain) {
    if (GetParam().at != At::Step || std::string(GetParam().step) == "R2, range 1")
        GTEST_SKIP() << "one case a window";
    bool pressed = false, pressedInTheClose = false;
    // The key comes right behind the first close, before the close has let the window's modal loop
    // end: where it comes is the program's doing, not a timer's (a timer that looked for the hidden
    // window came in the close only when it fell due within it, which a busy machine makes rare).
    const testutil::CloseEachShowing closer(
        "the window shown modal", [&] { return QApplication::activeModalWidget() == w; },
        [&] {
            w->close();
            if (pressed || w->isVisible()) return;
            pressed = true;
            pressedInTheClose = Form7->fmsm == w;
            Form7->runShortcut(key);
        },
        2);
    ASSERT_TRUE(Form7->runShortcut(key));
    EXPECT_TRUE(testutil::waitUntil([&] { return closer.showings() == 2 && Form7->fmsm == nullptr; },
                                    std::chrono::seconds(30), "the window shown a second time and gone"));
    // The two-wire window's close puts the program's link back, which takes a while.
    if (GetParam().window == Window::Man2w) {
        EXPECT_TRUE(pressedInTheClose) << "the key came during the close";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FrameCloseOnSim,
    ::testing::Values(
        WindowCase{"Man3dBetweenModes", Window::Man3d, At::Step},
        WindowCase{"Man3dAtTheAbsorberPrompt", Window::Man3d, At::Prompt},
        WindowCase{"Man3dInTheLastNearCapture", Window::Man3d, At::LastNearCapture, "R5, range 0"},
        WindowCase{"Man83fchBetweenModes", Window::Man83fch, At::Step},
        WindowCase{"Man83fchAtTheAbsorberPrompt", Window::Man83fch, At::Prompt},
        WindowCase{"Man83fchInTheLastNearCapture", Window::Man83fch, At::LastNearCapture, "R5, range 0"},
        WindowCase{"ManChBetweenModes", Window::ManCh, At::Step},
        WindowCase{"ManChInTheFarRange", Window::ManCh, At::Step, "R2, range 1"},
        WindowCase{"ManChInTheLastNearCapture", Window::ManCh, At::LastNearCapture, "R5, range 0"},
        WindowCase{"Man2wInTheNearRange", Window::Man2w, At::Step, "R3, range 0"},
        WindowCase{"Man2wInTheNearCapture", Window::Man2w, At::LastNearCapture, "R3, range 0"}),
    [](const ::testing::TestParamInfo<WindowCase>& i) { return std::string(i.param.name); });

}  // namespace
