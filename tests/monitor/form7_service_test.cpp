// The monitor's service keys against the simulated sensor: the factory launchers and their
// gating by the production mode, the REG/USIL writes, the reset, the relays and the help text.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <mutex>

#include "common/act_when.h"
#include "link/regmap.h"
#include "lmaline/fmprolaz.h"
#include "lmaline/source_gen.h"
#include "monitor/feature_flags.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor_sim_fixture.h"
#include "production/fm_manufacture.h"
#include "testwindows/fm_man2w.h"
#include "testwindows/fm_man3d.h"
#include "testwindows/fm_man3dch.h"
#include "testwindows/fm_man83fch.h"
#include "testwindows/fm_man_ch.h"
#include "testwindows/fm_man_pyxch.h"
#include "testwindows/fman64.h"

namespace monitortest {
namespace {

// Fixture for the service keys, run against a monitor connected to the simulated sensor; each test
// starts with the sensor already attached.
class ServiceKeys : public MonitorOnSim {
protected:
    // Clears fl_xxx before the base teardown, so feature lines read from xxx.txt in one test do
    // not carry into the next.
    void TearDown() override {
        fl_xxx = 0;
        MonitorOnSim::TearDown();
    }
    // Stops a key's launch before its window shows.
    static void disarm() {
        // Stops TWaitcon, the timer a launcher key arms, and clears fmsm, the window it chose; the
        // window is then never shown, and the next case starts with nothing armed.
        Form7->TWaitcon->stop();
        Form7->fmsm = nullptr;
    }
    // The requests of the link not yet deleted.
    static int live(int adr) {
        // Holds cs_queue so the link cannot add or remove items while they are counted.
        std::lock_guard lk(dev_link->cs_queue);
        int n = 0;
        // A live request is non-null, not stopped (fl_Stop 0) and aimed at adr; each bool adds 0
        // or 1.
        for (const auto& it : dev_link->items) n += it && it->fl_Stop == 0 && it->adr == adr;
        return n;
    }
};

// With no feature file no key picks a window; the viewer face blocks Ctrl+E but not Ctrl+P; the
// second mode remaps Ctrl+P and Ctrl+E and drops Ctrl+O and Ctrl+M.
TEST_F(ServiceKeys, LaunchersPickTheirWindowByProductionModeAndFace) {
    startProgram();
    struct Case {
        std::vector<std::string> xxx;  // empty: no feature file
        bool viewer;
        int key;
        QDialog* expected;
    };
    // combo joins a modifier and a key into the code runShortcut takes.
    const int ctrlP = combo(Qt::ControlModifier, Qt::Key_P), shiftP = combo(Qt::ShiftModifier, Qt::Key_P),
              ctrlO = combo(Qt::ControlModifier, Qt::Key_O), shiftO = combo(Qt::ShiftModifier, Qt::Key_O),
              ctrlE = combo(Qt::ControlModifier, Qt::Key_E), ctrlM = combo(Qt::ControlModifier, Qt::Key_M);
    // Lines for xxx.txt; the show-time test in the status file maps mode1 to production mode 1 and
    // mode2 to mode 2.
    const std::vector<std::string> none, mode1{"manufacture"}, mode2{"manufacture", "chman"};
    const Case cases[] = {
        {none, false, ctrlP, nullptr},        {none, false, shiftP, nullptr},
        {none, false, ctrlO, nullptr},        {none, false, shiftO, nullptr},
        {none, false, ctrlE, nullptr},        {none, false, ctrlM, nullptr},
        {mode1, false, ctrlP, fmManufacture}, {mode1, false, shiftP, fmMan3d},
        {mode1, false, ctrlO, fmMan2w},       {mode1, false, shiftO, fmMan83fch},
        {mode1, false, ctrlE, fman64},        {mode1, false, ctrlM, SourceGen},
        {mode1, true, ctrlE, nullptr},        {mode1, true, ctrlP, fmManufacture},
        {mode2, false, ctrlP, fmManCh},       {mode2, false, shiftP, fmMan3dch},
        {mode2, false, ctrlO, nullptr},       {mode2, false, shiftO, fmManPYXch},
        {mode2, false, ctrlE, fmMan3dch},     {mode2, false, ctrlM, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The trace carries the row index, so a failure names its row; row 12, for example, is the
        // viewer face with Ctrl+E.
        SCOPED_TRACE(n++);
        std::error_code ec;
        // The error_code overload turns a missing file into a no-op instead of a throw.
        std::filesystem::remove(configs() / "xxx.txt", ec);
        if (!c.xxx.empty()) writeConfig("xxx.txt", c.xxx);
        // The feature file and the face are read when the window is shown, so each case hides and
        // shows it again.
        Form7->hide();
        Form7->fl_FotView = c.viewer;
        Form7->show();
        EXPECT_TRUE(Form7->runShortcut(c.key));
        EXPECT_EQ(Form7->fmsm, c.expected);
        // Launchers only pick fmsm and arm TWaitcon here; the window itself opens on the timer.
        EXPECT_EQ(Form7->TWaitcon->isActive(), c.expected != nullptr) << "the key only arms the launcher";
        disarm();
    }
    // Restores the live face for later tests.
    Form7->fl_FotView = false;
}

TEST_F(ServiceKeys, ALauncherWaitsForTheReconnectTimerThenRestartsTheMonitorOnTheAddressLeft) {
    connect();
    // A second sensor at address 9 gives the monitor somewhere else to restart.
    sensorsim::SensorConfig other = sensorConfig(350);
    other.address = 9;
    sim.bus.addSensor(other);
    writeConfig("xxx.txt", {"manufacture"});
    Form7->hide();
    Form7->show();
    Form7->BTStart->click();
    ASSERT_TRUE(Form7->fl_MonitorOn);
    // Started by hand so the test can see whether the launch stops it.
    Form7->tcon->start();
    bool stoppedWhileShown = false, tconStopped = false;
    // When the production window becomes the active modal widget, the action records the monitor's
    // state, moves the link to address 9 and rejects the window.
    const testutil::CloseEachShowing closer(
        "the production window shown modal",
        [] { return QApplication::activeModalWidget() == fmManufacture; },
        [&] {
            // Both flags must be captured inside the modal call; once it returns, the monitor is
            // already restarting.
            stoppedWhileShown = !Form7->fl_MonitorOn;
            tconStopped = !Form7->tcon->isActive();
            dev_link->nd0 = 9;  // the production window moved to another sensor
            fmManufacture->reject();
        },
        1, std::chrono::seconds(10), testutil::endActiveModal, std::chrono::milliseconds(10));
    // In mode 1, Ctrl+P picks fmManufacture, as the table above shows.
    ASSERT_TRUE(Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_P)));
    EXPECT_TRUE(Form7->tcon->isActive()) << "the reconnect timer is stopped on a later tick";
    // The launch is over once fmsm is cleared and the monitor runs again.
    ASSERT_TRUE(testutil::waitUntil([&] { return Form7->fmsm == nullptr && Form7->fl_MonitorOn; },
                                    std::chrono::seconds(10)));
    EXPECT_TRUE(stoppedWhileShown);
    EXPECT_TRUE(tconStopped);
    // The restart takes nd0 as it was left, so EdNd reads 9, and a positive id_graph means a graph
    // request is live again.
    EXPECT_EQ(Form7->EdNd->text(), "9");
    EXPECT_GT(Form7->id_graph, 0);
    EXPECT_EQ(dev_link->nd0, 9);
}

TEST_F(ServiceKeys, RegAndUsilKeysWriteOnlyWithASensorFoundAndNoDeviceConnection) {
    sensorsim::Sensor& s = connect();
    // Ctrl+F3 writes 3 to reg_w and Alt+F6 writes 1 to usil, each confirmed on the status bar.
    ASSERT_TRUE(Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_F3)));
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(regmap::reg_w)), 3);
    EXPECT_TRUE(testutil::waitUntil([] { return statusBar() == "REG=3"; })) << statusBar();
    ASSERT_TRUE(Form7->runShortcut(combo(Qt::AltModifier, Qt::Key_F6)));
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(regmap::usil)), 1);
    EXPECT_TRUE(testutil::waitUntil([] { return statusBar() == "USIL=1"; })) << statusBar();

    // With t_connect at 3 both kinds of key are refused, so the last written values stay 3 and 1;
    // t_connect goes back to 2 afterwards.
    dev_link->t_connect = 3;  // a device connection open
    Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_F5));
    Form7->runShortcut(combo(Qt::AltModifier, Qt::Key_F8));
    dev_link->t_connect = 2;
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(regmap::reg_w)), 3);
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(regmap::usil)), 1);
}

TEST_F(ServiceKeys, ResetWritesRegister25AndLeavesNothingQueued) {
    sensorsim::Sensor& s = connect();
    ASSERT_TRUE(Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_R)));
    // Waits until register 25 has been written exactly once.
    ASSERT_TRUE(testutil::waitUntil([&] { return s.written().count(25) == 1; }));
    EXPECT_EQ(s.written().at(25), 1);
    // The reset request must leave the link's queue after it completes.
    EXPECT_TRUE(testutil::waitUntil([&] { return live(25) == 0; })) << "the reset request stays queued";
}

TEST_F(ServiceKeys, RelayKeysToggleOnlyWithTheExactFeatureLine) {
    sensorsim::Sensor& s = connect(350);
    const auto rele0 = static_cast<std::uint16_t>(regmap::rele0);
    // Starts the relay at 0 so the two presses below go 0 to 1 and back to 0.
    s.setReg(rele0, 0);
    writeConfig("xxx.txt", {" fl_rele"});
    Form7->ShowStatus("before", 0, 0);
    Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_F11));
    EXPECT_EQ(s.written().count(rele0), 0u) << "a line with a space in front does not count";

    // The exact line "fl_rele" enables the key; the first press sets rele0 to 1 and writes 0 to
    // rele_mode.
    writeConfig("xxx.txt", {"manufacture", "fl_rele"});
    Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_F11));
    EXPECT_EQ(s.reg(rele0), 1);
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(regmap::rele_mode)), 0);
    EXPECT_TRUE(testutil::waitUntil([] { return statusBar() == "RELE1 = <1>"; })) << statusBar();
    // A second press toggles the relay back.
    Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_F11));
    EXPECT_EQ(s.reg(rele0), 0);
    EXPECT_TRUE(testutil::waitUntil([] { return statusBar() == "RELE1 = <0>"; })) << statusBar();
}

TEST_F(ServiceKeys, HelpTextLiesOverTheDrawingAndEscHidesItFirst) {
    connect();
    // H shows mhelp, a plain text memo.
    ASSERT_TRUE(Form7->runShortcut(Qt::Key_H));
    auto* memo = qobject_cast<QPlainTextEdit*>(Form7->mhelp);
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isVisible());
    // The memo's top edge sits at GB1's height, just below that group.
    EXPECT_EQ(memo->y(), Form7->GB1->height());
    const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
    // The help has 39 lines; the first ends with the key D and the last with Ctrl+H.
    ASSERT_EQ(lines.size(), 39);
    EXPECT_TRUE(lines.front().startsWith(QString::fromUtf8("ModBus № датчика...")));
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral(".D")));
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral(".Ctrl+H")));
    // With the help shown, the first Esc only hides it and leaves the form open.
    Form7->runShortcut(Qt::Key_Escape);
    EXPECT_FALSE(memo->isVisible());
    EXPECT_TRUE(Form7->isVisible()) << "the first Esc only hides the help";
}

TEST_F(ServiceKeys, KeyORefreshesTheParameterBlockFromTheSensorAndShowsTheEditor) {
    sensorsim::Sensor& s = connect();
    // The extended type makes the running monitor fill fot_file with register 9 and a parameter
    // block, which the wait below checks.
    Form7->CBType->setCurrentIndex(graphtype::kExtended);
    Form7->BTStart->click();
    ASSERT_TRUE(Form7->fl_MonitorOn);
    ASSERT_TRUE(testutil::waitUntil(
        [] { return fot_file->reg == 9 && fot_file->per.size() > 10 && fot_file->per[0] != 0; },
        std::chrono::seconds(10)));
    // Stops real frames, then flags the monitor as running so the O key still refreshes the block.
    Form7->StopMonitor();
    Form7->fl_MonitorOn = true;  // the block is read only while the monitor runs; no frame may overwrite it
    // Register znum + 5 lands in per[5], as the check below confirms.
    const auto at = static_cast<std::uint16_t>(regmap::znum + 5);
    s.setReg(at, 4321);
    ASSERT_TRUE(Form7->runShortcut(Qt::Key_O));
    Form7->fl_MonitorOn = false;
    EXPECT_EQ(fot_file->per[5], 4321);
    // After the refresh the block holds par_kol parameters, the editor fmprolaz is shown and
    // fl_waitprlz is cleared.
    EXPECT_EQ(fot_file->perNum, regmap::par_kol);
    EXPECT_TRUE(fmprolaz->isVisible());
    EXPECT_FALSE(Form7->fl_waitprlz);
    fmprolaz->hide();
}

TEST_F(ServiceKeys, UpMovesTheCaretOfTheFocusedFieldRightWhileTheMonitorRuns) {
    connect();
    Form7->BTStart->click();
    ASSERT_TRUE(Form7->fl_MonitorOn);
    // Caret at 1 in "123"; Up moves it to 2 and Ctrl+Down to 3, the end of the text.
    Form7->EdWritVal->setText("123");
    Form7->EdWritVal->setFocus();
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->EdWritVal->hasFocus(); }));
    Form7->EdWritVal->setCursorPosition(1);
    Form7->runShortcut(Qt::Key_Up);
    EXPECT_EQ(Form7->EdWritVal->cursorPosition(), 2);
    Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_Down));
    EXPECT_EQ(Form7->EdWritVal->cursorPosition(), 3) << "every step key moves the caret right";
}

}  // namespace
}  // namespace monitortest
