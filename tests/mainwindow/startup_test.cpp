// Start-up, life cycle and shut-down of the program with its main window.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <set>

#include "common/link_port_fixture.h"
#include "common/startup_fixture.h"
#include "common/wait.h"
#include "link/msgtab.h"
#include "link/regmap.h"
#include "lmaline/fmprolaz.h"
#include "mainwindow/kb_hook.h"
#include "mainwindow/link_bridge.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/line_tools_face.h"
#include "platform/instance_lock.h"
#include "platform/ui/memo_lines.h"
#include "platform/ui/power_notices.h"
#include "production/fm_manufacture.h"
#include "service/fm_diag.h"
#include "service/prog.h"
#include "testwindows/fm_man3d.h"

namespace startuptest {
namespace {

const std::string kTitle = "КАВ КОНФИГУРАТОР 8.981";

TEST_F(ProgramTest, CreatesEveryWindowOnceInTheProgramsOrder) {
    startProgram();
    const char* const expected[] = {
        "KavCfgMainForm", "Form2",         "Form4",     "Form5",      "Form6",      "Prog",
        "Form7",          "fmComment",     "Form8",     "FmDiag",     "FMVOptions", "fmSP8Rec",
        "fmSetParam",     "fmSearch",      "fmCom",     "fmprolaz",   "SourceGen",  "fmMan3d",
        "fmMan2w",        "fmManufacture", "fmaprlz",   "fm3dch",     "fmMan3d",    "fmManCh",
        "fmbtpas",        "fmmandist",     "fmMan3dch", "fmMan83fch", "fmManPYXch", "fman64",
    };
    const auto& windows = AllWindows();
    ASSERT_EQ(windows.size(), std::size(expected));
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(windows[i]->objectName().toStdString(), expected[i]) << "window " << i + 1;
    EXPECT_EQ(fmMan3d, windows[22]) << "the global names the second 3D production window";
    EXPECT_TRUE(form->isVisible());
    for (std::size_t i = 1; i < windows.size(); ++i) EXPECT_FALSE(windows[i]->isVisible()) << i;
}

TEST_F(ProgramTest, CreationBuildsTheSharedObjectsWithTheStartSettings) {
    startProgram();
    EXPECT_EQ(form->windowTitle().toStdString(), kTitle);
    ASSERT_NE(dev_link, nullptr);
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
    EXPECT_EQ(dev_link->dcb.Parity, 2);
    EXPECT_EQ(dev_link->dcb.StopBits, 2);
    EXPECT_EQ(dev_link->dcb.Flags, 131u);
    EXPECT_EQ(dev_link->fl_fsk, 0);
    EXPECT_EQ(dev_link->fl_bt, 0);
    EXPECT_EQ(dev_link->fhandle, form->handle());
    EXPECT_EQ(com_par.flags, 3) << "differs from the link's 131, so a full settings file re-creates the link";
    EXPECT_EQ(regmap::set_interface, 93);
    EXPECT_EQ(regmap::fsk_unlock, 1818);
    EXPECT_NE(regbuf, nullptr);
    EXPECT_NE(fot_file, nullptr);
    ASSERT_NE(oplog, nullptr);
    ASSERT_NE(oplog2, nullptr);
    EXPECT_EQ(fs::path(oplog->fname()), configs() / "log.txt");
    EXPECT_EQ(fs::path(oplog2->fname()), configs() / "log2.txt");
    EXPECT_EQ(instance_slot, 0);
    EXPECT_FALSE(fl_viewmode);
    // The start lines reach the memo and the file.
    EXPECT_TRUE(logHasPrefix(""));
    const auto onDisk = readConfig("log.txt");
    ASSERT_GE(onDisk.size(), 3u);
    EXPECT_NE(onDisk[onDisk.size() - 2].find(" VER.8.981"), std::string::npos);
    EXPECT_EQ(onDisk.back(), "");
    EXPECT_TRUE(form->TStart->isActive());
    EXPECT_EQ(form->TStart->interval(), 500);
    // kav.cmd is noticed through the folder's change notification; the timer stands in only where
    // there is none.
    EXPECT_FALSE(form->TRemotectrl->isActive());
    EXPECT_FALSE(form->remoteWatchedPaths().empty());
    EXPECT_FALSE(form->tcmdln->isActive());
}

TEST_F(ProgramTest, ComPortMenuListsThePortsInCaptionOrder) {
    // Two ports that sort differently as text and as numbers.
    setenv("KAV_COM2", "/dev/null", 1);
    setenv("KAV_COM10", "/dev/zero", 1);
    startProgram();
    unsetenv("KAV_COM2");
    unsetenv("KAV_COM10");
    std::vector<std::string> captions;
    for (QAction* a : form->ComPort1->actions()) captions.push_back(a->text().toStdString());
    const auto com10 = std::find(captions.begin(), captions.end(), "COM10");
    const auto com2 = std::find(captions.begin(), captions.end(), "COM2");
    ASSERT_NE(com10, captions.end());
    ASSERT_NE(com2, captions.end());
    EXPECT_EQ(captions.front(), "Auto");
    EXPECT_LT(com10, com2);
    EXPECT_EQ(form->comGroup->checkedAction()->text(), "Auto");
    // The memo names the ports under the catalogue's heading.
    std::vector<std::string> memo;
    for (int i = 0; i < form->Memo1->GetCount(); ++i) memo.push_back(form->Memo1->Get(i));
    const auto heading = std::find(memo.begin(), memo.end(), msg(117));
    ASSERT_NE(heading, memo.end());
    EXPECT_NE(std::find(heading, memo.end(), "   COM10"), memo.end());
    EXPECT_NE(std::find(heading, memo.end(), "   COM2"), memo.end());
}

TEST_F(ProgramTest, StartSequenceWithoutSettingsKeepsTheLinkAndRunsTheCommandLine) {
    startProgram();
    tcol* const link = dev_link;
    runStartTimer();
    EXPECT_EQ(dev_link, link) << "no settings file: the link stays as created";
    EXPECT_EQ(dev_link->MaxNum, 40);
    EXPECT_FALSE(form->TStart->isActive()) << "one-shot";
    EXPECT_TRUE(form->tcmdln->isActive());
    EXPECT_EQ(form->windowTitle().toStdString(), kTitle + " : Modbus");
    EXPECT_TRUE(form->N4->isChecked());
    EXPECT_FALSE(form->N3->isChecked());
    const std::string argv0 = QCoreApplication::arguments().value(0).toStdString();
    EXPECT_EQ(cmdln_args[0], argv0);
    EXPECT_TRUE(logHasPrefix(msg(46) + " " + argv0));
    EXPECT_EQ(dir_fot, exeDir.string()) << "no logs folder: the program's own folder";
}

TEST_F(ProgramTest, StartTimerFiresOnceAfterCreation) {
    startProgram();
    ASSERT_TRUE(testutil::waitUntil([&] { return form->tcmdln->isActive() || !form->TStart->isActive(); },
                                    std::chrono::seconds(10)));
    EXPECT_FALSE(form->TStart->isActive());
    EXPECT_TRUE(logHasPrefix(msg(46)));
}

// Every timer that runs wakes the program: at rest none runs (kav.cmd is noticed through the
// folder's change notification, the keep-alive runs on a Bluetooth link only); a window's repaint
// timer runs while that window shows.
TEST_F(ProgramTest, AnIdleProgramRunsOnlyTheTimersItNeeds) {
    startProgram();
    // Start-up over: its timer and the command line's have run.
    ASSERT_TRUE(testutil::waitUntil([&] { return !form->TStart->isActive() && !form->tcmdln->isActive(); },
                                    std::chrono::seconds(10)));
    auto running = [] {
        std::set<std::string> names;
        for (QWidget* w : QApplication::topLevelWidgets())
            for (const QTimer* t : w->findChildren<QTimer*>())
                if (t->isActive())
                    names.insert(t->objectName().toStdString() + "@" +
                                 t->parent()->objectName().toStdString());
        return names;
    };
    const std::set<std::string> atRest;
    EXPECT_EQ(running(), atRest);
    for (QWidget* window : {static_cast<QWidget*>(FmDiag), static_cast<QWidget*>(Prog)}) {
        ASSERT_NE(window, nullptr);
        window->show();
        EXPECT_GT(running().size(), atRest.size())
            << window->objectName().toStdString() << " repaints while it shows";
        window->hide();
        EXPECT_EQ(running(), atRest) << window->objectName().toStdString();
    }
}

// A program at rest holds neither the monitor (with its snapshot view) nor the production window:
// they are made at their first use, and the monitor then is as it would have been made at start.
TEST_F(ProgramTest, TheMonitorMadeAtItsFirstUseIsAsIfMadeAtStart) {
    startProgram();
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return !form->TStart->isActive() && !form->tcmdln->isActive() && TForm7::startStatusKept(); },
        std::chrono::seconds(10)));
    EXPECT_EQ(Form7.built(), nullptr);
    EXPECT_EQ(fotwiev.built(), nullptr);
    EXPECT_EQ(fmManufacture.built(), nullptr);
    // A snapshot read after the monitor's status line was due: that line knew no norm.
    fot_file->ANorm = 2000;
    fot_file->AKor = 1234;
    const float gain = fotwiev->kusil2;  // the view's first use makes the monitor
    ASSERT_NE(Form7.built(), nullptr);
    EXPECT_FLOAT_EQ(gain, TFMVOptions::kDefaultGain) << "the gain the view options give the view at start";
    EXPECT_FALSE(Form7->TStart->isActive()) << "its line was due long ago";
    const std::string line = Form7->SB1->text().toStdString();
    EXPECT_NE(line.find("K="), std::string::npos) << line;
    EXPECT_EQ(line.find("AN="), std::string::npos) << line;
    EXPECT_FALSE(TForm7::startStatusKept());
    EXPECT_NE(fmManufacture->objectName(), QString()) << "made at its first use";
}

// Whether a window is shown, running or in a mode is asked without making it: the keys the hook
// sees, the line tools asking about the monitor and redrawing it, and the monitor's clicks and
// steps that follow the line editor leave the windows not used yet unmade.
TEST_F(ProgramTest, AskingWhetherAWindowIsShownMakesNone) {
    startProgram();
    for (const int key : {Qt::Key_Escape, Qt::Key_A, Qt::Key_F2}) {
        const KbKey k = KbKeyOf(QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        KbHookProc(0, k.vk, k.lParam);
    }
    EXPECT_FALSE(lmamonitor::live());
    EXPECT_EQ(lmamonitor::manufactureMode(), 0);
    EXPECT_FALSE(lmamonitor::godMode());
    EXPECT_FALSE(lmamonitor::cursorTracking());
    EXPECT_FALSE(lmamonitor::batchStep());
    lmamonitor::Draw();
    lmamonitor::setCursorTracking(true);
    EXPECT_FALSE(lmamonitor::nextSnapshot());
    EXPECT_EQ(Form7.built(), nullptr);
    EXPECT_EQ(fmprolaz.built(), nullptr);

    // The monitor in use, the editor not: what follows the editor asks whether it shows.
    Form7->show();
    Form7->Image2DblClick(10, 10);
    Form7->prolazUpdate();
    Form7->moveAutoSizeLine(10, true);
    Form7->next10();
    EXPECT_EQ(fmprolaz.built(), nullptr);
    Form7->hide();
}

// The link made with the port settings of Kav.cfg talks to the sensor on the simulated bus.
class ProgramOnSim : public ProgramTest {
protected:
    static constexpr int kCom = 44;
    void SetUp() override {
        ProgramTest::SetUp();
        sensor = &sim.bus.addSensor(linktest::sensorAt(1));
        ASSERT_TRUE(sim.bus.start());
    }
    bool askVersion() {
        std::vector<std::uint8_t> request{0x01, 0x03, 0x00, 0x05, 0x00, 0x01};
        sensorsim::appendCrc(request);
        const auto before = sim.bus.repliesSent();
        if (!dev_link->ccom->Send(request.data(), static_cast<std::uint32_t>(request.size()))) return false;
        if (!testutil::waitUntil([&] { return sim.bus.repliesSent() > before; })) return false;
        std::uint8_t buf[27];
        int len = 0;
        return dev_link->ccom->rece(buf, 7, len) &&
               sensorsim::Bytes(buf, buf + 7) == sensorsim::modbusReadReply(1, {350});
    }
    linktest::MappedBus sim{kCom, "ttySIM44"};
    sensorsim::Sensor* sensor = nullptr;
};

TEST_F(ProgramOnSim, SettingsWithOtherPortSettingsRecreateTheLink) {
    std::vector<std::string> cfg(35, "");
    cfg[3] = std::to_string(kCom);  // line 4: the port
    cfg[4] = "247";
    cfg[20] = "0";  // no parity
    cfg[21] = "0";  // one stop bit
    cfg[29] = "3";
    for (int i : {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17}) cfg[static_cast<std::size_t>(i)] = "FALSE";
    cfg[19] = "0";
    cfg[23] = "0";
    cfg.insert(cfg.end(), {"rs485", "baud 16", "dtr 16", "rts 0", "xon 0", "HiSpd 0"});
    writeConfig("Kav.cfg", cfg);
    startProgram();
    runStartTimer();
    ASSERT_NE(dev_link, nullptr);
    EXPECT_EQ(dev_link->dcb.BaudRate, 19200u);
    EXPECT_EQ(dev_link->dcb.Parity, 0);
    EXPECT_EQ(dev_link->dcb.StopBits, 0);
    EXPECT_EQ(dev_link->dcb.Flags, 0x13u);
    EXPECT_EQ(dev_link->ncom0, kCom) << "the menu holds the mapped port, so it is ticked";
    EXPECT_EQ(form->comGroup->checkedAction()->text().toStdString(), "COM44");
    EXPECT_TRUE(logHas("COM44"));
    EXPECT_EQ(dev_link->MaxNum, 247);
    EXPECT_EQ(dev_link->TimeSearch, 3);
    EXPECT_TRUE(logHas("Baudrate =19200"));
    EXPECT_TRUE(logHas("Parity = No"));
    EXPECT_TRUE(logHas("StopBit = 1"));
    EXPECT_TRUE(logHas("flags = 19"));
    ASSERT_TRUE(dev_link->opencom(kCom));
    EXPECT_TRUE(askVersion());
}

TEST_F(ProgramOnSim, SuspendStopsPortTrafficAndResumeRestartsIt) {
    startProgram();
    ASSERT_TRUE(dev_link->opencom(kCom));
    ASSERT_TRUE(askVersion());
    struct Notice {
        platform::WParam wParam;
        bool suspended;
    };
    const Notice notices[] = {
        {PBT_APMSUSPEND, true}, {7, true}, {PBT_APMRESUMEAUTOMATIC, false}, {10, false}};
    for (const auto& n : notices) {
        EXPECT_EQ(form->WMPowerBroadcast(n.wParam), 0);
        EXPECT_EQ(fl_suspend.load(), n.suspended) << "notice " << n.wParam;
    }
    // As the system announces them: the window's power-notice watcher posts them to its queue.
    auto* watcher = form->findChild<platform::PowerNotices*>();
    ASSERT_NE(watcher, nullptr);
    watcher->prepareForSleep(true);
    ASSERT_TRUE(testutil::waitUntil([] { return fl_suspend.load(); }));
    const auto framesBefore = sim.bus.framesReceived();
    EXPECT_FALSE(askVersion());
    EXPECT_EQ(sim.bus.framesReceived(), framesBefore) << "nothing went out while suspended";
    watcher->prepareForSleep(false);
    ASSERT_TRUE(testutil::waitUntil([] { return !fl_suspend.load(); }));
    EXPECT_TRUE(askVersion());
}

TEST_F(ProgramTest, SecondCopyBecomesAViewer) {
    platform::NamedMutex first;
    ASSERT_TRUE(first.create("kavcfg0"));
    startProgram();
    EXPECT_EQ(instance_slot, 1);
    EXPECT_TRUE(fl_viewmode);
    EXPECT_EQ(form->windowTitle().toStdString(), "8.981") << "only the configuring copy gets the full title";
    platform::processMessages();
    EXPECT_TRUE(loopEnds.empty());
}

TEST_F(ProgramTest, CopyFindingOnlyTheLastSlotEndsAsSoonAsTheLoopRuns) {
    std::vector<std::unique_ptr<platform::NamedMutex>> others;
    for (int i = 0; i < 9; ++i) {
        others.push_back(std::make_unique<platform::NamedMutex>());
        ASSERT_TRUE(others.back()->create("kavcfg" + std::to_string(i)));
    }
    startProgram();
    EXPECT_TRUE(fl_viewmode);
    EXPECT_TRUE(loopEnds.empty()) << "creation completes first";
    ASSERT_TRUE(testutil::waitUntil([&] { return !loopEnds.empty(); }));
    platform::NamedMutex nine;
    EXPECT_TRUE(nine.create("kavcfg9")) << "the last slot is given back";
}

TEST_F(ProgramTest, CloseStopsMonitorAndDiagnosticsReleasesTheSlotAndEndsTheLoop) {
    startProgram();
    Form7->show();
    FmDiag->show();
    fl_diag = true;
    form->monitor->setEnabled(false);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(Form7->isVisible());
    EXPECT_FALSE(FmDiag->isVisible());
    EXPECT_FALSE(fl_diag);
    EXPECT_TRUE(form->monitor->isEnabled());
    EXPECT_TRUE(fl_closing);
    EXPECT_EQ(loopEnds, std::vector<int>{0});
    platform::NamedMutex slot0;
    EXPECT_TRUE(slot0.create("kavcfg0")) << "the slot is free for the next copy";
}

TEST_F(ProgramTest, EndingWithoutTheCloseQueryKeepsTheWindowsButEndsTheLoop) {
    startProgram();
    Form7->show();
    form->endProgram();
    EXPECT_EQ(loopEnds, std::vector<int>{0});
    EXPECT_TRUE(Form7->isVisible()) << "the close query did not run";
    EXPECT_FALSE(fl_closing);
}

TEST_F(ProgramTest, DestroyFreesTheSharedObjectsAndKeepsTheLog) {
    startProgram();
    oplog->Add("last line");
    DestroyAllWindows();
    EXPECT_EQ(dev_link, nullptr);
    EXPECT_EQ(oplog, nullptr);
    EXPECT_EQ(oplog2, nullptr);
    EXPECT_EQ(regbuf, nullptr);
    EXPECT_EQ(fot_file, nullptr);
    EXPECT_EQ(KavCfgMainForm, nullptr);
    EXPECT_EQ(readConfig("log.txt").back(), "last line");
    platform::NamedMutex slot0;
    EXPECT_TRUE(slot0.create("kavcfg0"));
}

// Calls `act` when its field loses the focus, before the field itself hears of it.
class OnFocusOut : public QObject {
public:
    OnFocusOut(QWidget* field, std::function<void()> act) : act_(std::move(act)) {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) act_();
        return false;
    }

private:
    std::function<void()> act_;
};

TEST_F(ProgramTest, NoHandlerOfTheMainWindowRunsOnceItsDestructorHasBegun) {
    startProgram();
    QApplication::setActiveWindow(form);
    form->MaskEdit1->setFocus();
    ASSERT_TRUE(testutil::waitUntil([&] { return form->MaskEdit1->hasFocus(); }, std::chrono::seconds(5),
                                    "the address field to take the focus"));
    form->MaskEdit1->setText(QStringLiteral("12"));
    form->MaskEdit1->setModified(true);
    // The address field's handler takes the typed address into the link, which the window's end
    // has deleted: a link put in its place as the field loses the focus shows whether the handler
    // ran. Only once the main window has begun to go (its global is cleared just before).
    tcol spare(0, 8, 2, 2, 0, 131);
    spare.nd_lust = 5;
    const OnFocusOut hook(form->MaskEdit1, [&] {
        if (KavCfgMainForm == nullptr) dev_link = &spare;
    });
    DestroyAllWindows();
    const bool linkPut = dev_link == &spare;
    dev_link = nullptr;
    EXPECT_TRUE(linkPut) << "the field did not lose the focus as the window went";
    EXPECT_EQ(spare.nd_lust, 5) << "the address field's handler ran on a window being destroyed";
}

}  // namespace
}  // namespace startuptest

namespace startuptest {
namespace {

TEST_F(ProgramOnSim, CloseWithAnEmptyQueueDoesNotWait) {
    startProgram();
    ASSERT_TRUE(dev_link->opencom(kCom));
    const auto start = platform::Clock::now();
    EXPECT_TRUE(form->close());
    EXPECT_LT(platform::Clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(loopEnds, std::vector<int>{0});
}

TEST_F(ProgramOnSim, CloseWithAQueueThatNeverEmptiesEndsAfterTwoSeconds) {
    startProgram();
    ASSERT_TRUE(dev_link->opencom(kCom));
    // A cyclic read stays in the schedule for good.
    const std::int64_t id = dev_link->r(1, 5, 1, 1, 0, 0);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(testutil::waitUntil([] { return linkQueueCount(*dev_link) > 0; }));
    const auto start = platform::Clock::now();
    EXPECT_TRUE(form->close());
    const auto waited = platform::Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1990));
    EXPECT_LT(waited, std::chrono::seconds(8));
    EXPECT_EQ(loopEnds, std::vector<int>{0});
    // What was left is deleted: the polling thread drops it and stops sending.
    ASSERT_TRUE(testutil::waitUntil([] { return linkQueueCount(*dev_link) == 0; }));
    const auto frames = sim.bus.framesReceived();
    platform::pauseWithMessages(300);
    EXPECT_LE(sim.bus.framesReceived(), frames + 1);
}

}  // namespace
}  // namespace startuptest
