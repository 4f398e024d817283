// The 3D production window headless against the simulated sensor: Connect, the folder question,
// the outputs, the relays, the Bluetooth name, the busy gate, and the do-all chain without the
// monitor windows and without a calibration board.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/layout_check.h"
#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "factory/log_lines.h"
#include "factory/signal_kit.h"
#include "factory/station.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/sound.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "sensorsim/firmware_registers.h"
#include "testwindows/fm_man3d.h"
#include "testwindows/golden_files.h"

namespace {

namespace fs = std::filesystem;
using factorytest::fileLines;
using testwin::TestFrame;

// The sounds asked for, in order.
class RecordingPlayer final : public platform::SoundPlayer {
public:
    // Only the file name is kept, not its folder, so tests compare against bare names such as
    // "fail.mp3"; returning true tells the caller the sound started.
    bool play(const fs::path& file) override {
        played.push_back(file.filename().string());
        return true;
    }
    // Stops are counted rather than recorded, so a test takes the count as a baseline and expects
    // it to grow by exactly one.
    void stop() override { ++stops; }
    std::vector<std::string> played;
    int stops = 0;
};

// Each test gets a fresh simulated bus on a mapped port, temporary executable and work folders, a
// dialog responder and a recording sound player; start() then adds the sensor, opens the link and
// builds the window.
class Man3dOnSim : public ::testing::Test {
protected:
    // kCom is both the selected port and the port the simulated bus maps; kZn and kVn appear in
    // the log as S/N and ID, and kVn also names the output folder.
    static constexpr int kCom = 66, kAddress = 3, kZn = 1234, kVn = 77, kModel = 16;

    void SetUp() override {
        // Reset at both ends so registers one test set up do not reach the next.
        regmap::resetToProgramStart();
        oplog = nullptr;
        ncom_sel = kCom;
        // The window's pauses shrink to a hundredth so whole chains finish quickly; TearDown puts
        // the scale back to 1.0.
        man_timescale = 0.01;
        platform::setExecutableDirForTesting(exe.path());
        // mconf.txt is read from and written to this folder, so it must exist before any window is
        // shown.
        fs::create_directories(exe.path() / "configs");
        // The previous player is kept so TearDown can restore it; the recording player is a member
        // and must not stay installed once the fixture is gone.
        previousPlayer = platform::setSoundPlayer(&player);
    }
    void TearDown() override {
        if (link) link->closecom();
        // dev_link points into the link member, which is destroyed after TearDown, so the global
        // is cleared here to leave nothing pointing at it.
        dev_link = nullptr;
        man_timescale = 1.0;
        platform::setSoundPlayer(previousPlayer);
        platform::setExecutableDirForTesting({});
        regmap::resetToProgramStart();
    }
    // Order matters: the sensor goes on the bus, the bus starts, the link opens and is published
    // through dev_link, and only then is the window built, shown and pointed at the work folder.
    sensorsim::Sensor& start(int version = 350, int zn = kZn) {
        sensorsim::SensorConfig c = linktest::factorySensorAt(kAddress, version, kModel, zn, kVn);
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        EXPECT_TRUE(sim.bus.start());
        // The dev register holds 3 for a matching sensor;
        // WrongFirmwareAndReserveSwitchFailTheIdentification writes 2 into it afterwards.
        s.setReg(reg("dev", version), 3);
        link = std::make_unique<tcol>(0, 8, 2, 2, 0, 131);
        dev_link = link.get();
        form = std::make_unique<TfmMan3d>();
        form->FormShow();
        form->dired1->setText(QString::fromStdString(work.path().string()));
        // The change handler is called directly because setText alone does not run it here;
        // cmpdir() is built under this folder.
        form->dired1Change();
        return s;
    }
    // Register numbers differ by firmware version and model, so each name is looked up in the
    // simulated firmware's table for kModel.
    static std::uint16_t reg(const char* name, int version = 350) {
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(version, kModel).number(name));
    }
    // logged() needs a whole line to match exactly, while loggedContaining() accepts any part, for
    // lines that carry a prefix or trailing text.
    std::vector<std::string> split() const {
        std::vector<std::string> v;
        for (const QString& l : form->mlog->toPlainText().split('\n')) v.push_back(l.toStdString());
        return v;
    }
    bool logged(const std::string& line) const {
        const auto v = split();
        return std::find(v.begin(), v.end(), line) != v.end();
    }
    bool loggedContaining(const std::string& part) const {
        for (const auto& l : split())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    static void expectGolden(const fs::path& file, const std::string& golden) {
        testwintest::expectGolden(file, golden);
    }
    // For kVn 77 this gives work/57K2_3D/77/cmp.
    fs::path cmpdir() const { return work.path() / "57K2_3D" / std::to_string(kVn) / "cmp"; }

    // The link's time-outs, poll pauses and wire time at the window's scale: no test here times
    // the line.
    testutil::LinkTimesScaled linkTimes;
    linktest::MappedBus sim{kCom, "ttyMAN3D66"};
    testutil::TempDir exe{"kavexe3d"}, work{"kavwork3d"};
    // Members are destroyed in reverse order, so the window goes first, then the link, then the
    // bus under it.
    std::unique_ptr<tcol> link;
    std::unique_ptr<TfmMan3d> form;
    platform::DialogResponder dialogs;
    RecordingPlayer player;
    platform::SoundPlayer* previousPlayer = nullptr;
};

// The Continue prompt shows inside the window as it is: the window does not grow for it.
TEST_F(Man3dOnSim, ContinuePromptKeepsTheWindowsSize) {
    start();
    form->show();
    // Events are processed before each size read so pending layout has settled.
    QCoreApplication::processEvents();
    const QSize size = form->size();
    form->btContinue->setText(QStringLiteral("Remove absorber"));
    form->btContinue->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), size);
    // Any overlap or layout fault is reported by its text; the pair given names the two widgets
    // the check is told about.
    const std::vector<std::string> faults = layoutcheck::faults(form.get(), {{"btContinue", "mlog"}});
    EXPECT_TRUE(faults.empty()) << faults.front();
    layoutcheck::keepPicture(form.get(), "man3d_prompt");
    form->btContinue->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), size);
    form->hide();
}

// Serial 1234 makes a full sensor: after Connect, get and fram are open and link stays closed.
TEST_F(Man3dOnSim, ConnectIdentifiesAndOpensTheButtons) {
    start();
    form->btconClick();
    EXPECT_TRUE(loggedContaining("> Modbus=3; S/N=1234; ID=77;"));
    EXPECT_TRUE(logged("57K2_3D;"));
    EXPECT_EQ(form->edVN->text(), "77");
    for (const auto& l : split()) fprintf(stderr, "LOG %s\n", l.c_str());
    // Button states follow only after the timer tick, not directly from Connect.
    form->tflmuTimer();
    EXPECT_TRUE(form->btget->isEnabled());
    EXPECT_TRUE(form->btfram->isEnabled());
    EXPECT_FALSE(form->btlink->isEnabled());
    EXPECT_FALSE(form->run.fl_busy());
}

TEST_F(Man3dOnSim, PreliminarySensorOnlyGetsInfo) {
    // Serial 500 instead of 1234 marks the sensor PRELIMINARY, and the button states are the
    // reverse of the full sensor's.
    start(350, 500);
    form->btconClick();
    EXPECT_TRUE(logged("57K2_3D; PRELIMINARY;"));
    EXPECT_TRUE(form->btlink->isEnabled());
    EXPECT_FALSE(form->btget->isEnabled());
}

TEST_F(Man3dOnSim, WrongFirmwareAndReserveSwitchFailTheIdentification) {
    sensorsim::Sensor& s = start();
    // Written after start(), so the window reads the changed value when Connect identifies the
    // sensor.
    s.setReg(reg("dev"), 2);
    form->btconClick();
    EXPECT_TRUE(logged("ERROR: This firmware intended for another sensor!"));
    EXPECT_TRUE(form->run.id.fl_wrongfw);
}

// The first No ends the M-RAM step with no M-RAM line and rez_code 1; after Yes the question is
// asked once more on the next fram step, which then runs, making two questions in all.
TEST_F(Man3dOnSim, ExistingFolderQuestionAskedOnceAndNoStops) {
    start();
    fs::create_directories(cmpdir());
    form->btconClick();
    dialogs.clear();  // the start's own message on the missing mconf.txt
    dialogs.answer(platform::DialogAnswer::No);
    form->btframClick();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "Папка для VNum=77, существует,\r\nПереписать содержимое?");
    EXPECT_FALSE(loggedContaining("M-RAM"));
    EXPECT_EQ(form->run.rez_code, 1) << "a refused folder is a failed test";
    dialogs.answer(platform::DialogAnswer::Yes);
    form->btrtcClick();
    form->btframClick();
    EXPECT_EQ(dialogs.texts().size(), 2u) << "asked once more, then agreed for the sensor";
    EXPECT_TRUE(loggedContaining("> M-RAM  10 from 10 is OK"));
}

// 4 mA is written as 4000 to set_current and "readings" writes 0; the second relay box lands in
// the rele1 register.
TEST_F(Man3dOnSim, OutputCurrentAndRelays) {
    sensorsim::Sensor& s = start();
    form->bt4maClick();
    EXPECT_TRUE(logged("Output current = 4.000 mA;"));
    EXPECT_EQ(s.reg(reg("set_current")), 4000);
    form->btcurdefClick();
    EXPECT_TRUE(logged("Output current = readings;"));
    EXPECT_EQ(s.reg(reg("set_current")), 0);
    form->cbrel2->setChecked(true);
    form->cbrel2Click();
    EXPECT_TRUE(logged("Rele #2 is switched on"));
    EXPECT_EQ(s.reg(reg("rele1")), 1);
    EXPECT_TRUE(form->cbrel1->isEnabled());
}

// With the sensor silent, getrele gives no value rather than an off state, and the box keeps what
// the operator set.
TEST_F(Man3dOnSim, FailedRelayReadIsNoState) {
    sensorsim::Sensor& s = start();
    form->btconClick();
    form->cbrel1->setChecked(true);
    sensorsim::Faults silent;
    silent.silent = true;
    s.setFaults(silent);
    testwin::Bench b = form->bench();
    EXPECT_FALSE(testwin::getrele(b).has_value());
    EXPECT_TRUE(logged("Communication error;"));
    EXPECT_TRUE(form->cbrel1->isChecked());
}

// On firmware 324 command 96 never reaches the sensor; the name is still set and the operator is
// told to use 325 or higher.
TEST_F(Man3dOnSim, BluetoothClassicNotTriedOn324) {
    sensorsim::Sensor& s = start(324);
    form->btconClick();
    form->btSetBTNameClick();
    const auto cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 96), 0);
    EXPECT_TRUE(logged("Set Bluetooth module name: KAV-1234 OK"));
    EXPECT_TRUE(logged("324 firmware may not set BT Classic mode"));
    EXPECT_TRUE(logged("Use vbp.325 or higher"));
    // The name step also leaves znum.txt in the output folder.
    EXPECT_TRUE(fs::exists(cmpdir() / "znum.txt"));
}

TEST_F(Man3dOnSim, BluetoothClassicTriedOn325) {
    sensorsim::Sensor& s = start(325);
    form->btconClick();
    form->btSetBTNameClick();
    const auto cmds = s.commands();
    // On 325 command 96 is sent exactly once and rez_code stays 0.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 96), 1);
    EXPECT_TRUE(logged("set Bluetooth Classic OK"));
    EXPECT_EQ(form->run.rez_code, 0);
}

// Command 73 failing makes the name step fail; the later Classic success does not overwrite
// rez_code, which stays 1.
TEST_F(Man3dOnSim, FailedNameStaysAFailureWhenClassicSucceeds) {
    sensorsim::Sensor& s = start(350);
    sensorsim::ProductionSettings p = s.config().production;
    p.failingCommands = {73};
    s.setProduction(p);
    form->btconClick();
    form->btSetBTNameClick();
    EXPECT_TRUE(logged("ERROR Bluetooth module name"));
    EXPECT_TRUE(logged("set Bluetooth Classic OK"));
    EXPECT_EQ(form->run.rez_code, 1);
}

TEST_F(Man3dOnSim, HardwareResetLoggedWhateverTheWrite) {
    start();
    form->bthrstClick();
    EXPECT_TRUE(logged("Power reset done"));
}

// A thrown error is logged, shown in a dialog and releases the busy flag so the next guarded call
// runs; with the flag set by hand, the call is skipped.
TEST_F(Man3dOnSim, RaisedErrorReleasesTheBusyFlag) {
    start();
    bool ran = false;
    form->guarded([] { throw std::runtime_error("Could not create \"/x\""); });
    EXPECT_FALSE(form->run.fl_busy());
    EXPECT_TRUE(logged("Could not create \"/x\""));
    ASSERT_FALSE(dialogs.texts().empty());
    form->guarded([&] { ran = true; });
    EXPECT_TRUE(ran);
    form->run.fl_busy() = true;
    ran = false;
    form->guarded([&] { ran = true; });
    EXPECT_FALSE(ran) << "a second operation waits for the first";
}

TEST_F(Man3dOnSim, ConfigurationFileIsTakenOnlyWhole) {
    struct Case {
        std::vector<std::string> lines;
        const char* message;  // none: the file is taken
    };
    const fs::path own = work.path() / "own";
    fs::create_directories(own);
    // Three lines give the message, distance 0, the pause kept at 3000 and the file's own path in
    // dired1; five lines give distance, pause, the fifth value and the folder from the first line.
    const Case cases[] = {
        {{own.string(), "1500", "2,5"}, "There are only 3 parameters in mconf.txt, must be 5."},
        {{own.string(), "1500", "2,5", "4000", "1800"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.size());
        dialogs.clear();
        ASSERT_TRUE(platform::writeTextLines(exe.path() / "configs" / "mconf.txt", c.lines));
        // A fresh window per case, so values taken in one case cannot carry into the next.
        TfmMan3d w;
        w.FormShow();
        if (c.message) {
            EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.message});
            EXPECT_EQ(w.run.dist_l, 0) << "a short file gives nothing";
            EXPECT_EQ(w.run.tpause, 3000);
            EXPECT_EQ(w.dired1->text().toStdString(), (exe.path() / "configs" / "mconf.txt").string());
        } else {
            EXPECT_TRUE(dialogs.texts().empty());
            EXPECT_EQ(w.edl->text(), "1500");
            EXPECT_EQ(w.run.tpause, 4000);
            EXPECT_EQ(w.run.akr, 1800);
            EXPECT_EQ(w.dired1->text().toStdString(), own.string());
        }
    }
}

TEST_F(Man3dOnSim, EnterInTheDistanceTakesItWithoutSaving) {
    start();
    const fs::path conf = exe.path() / "configs" / "mconf.txt";
    const auto before = fileLines(conf);
    // After start() the file holds five lines, so an unchanged comparison is meaningful.
    ASSERT_EQ(before.size(), 5u);
    form->edl->setText("1500");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(form->edl, &enter);
    // Enter takes the distance into the run state at once, but the file stays as it was.
    EXPECT_EQ(form->run.dist_l, 1500);
    EXPECT_EQ(fileLines(conf), before) << "Enter does not save";
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(form->edl, &out);
    // The distance is the second line of mconf.txt, after the folder.
    EXPECT_EQ(fileLines(conf).at(1), "1500") << "leaving the field saves";
}

TEST_F(Man3dOnSim, ClosingTheWindowStopsItsSound) {
    start();
    ASSERT_TRUE(platform::writeTextLines(exe.path() / "fail.mp3", {"x"}));
    form->show();
    // Baseline taken after show, so any stop the window makes while showing is not counted against
    // close.
    const int shownStops = player.stops;
    ASSERT_TRUE(platform::playSound(exe.path() / "fail.mp3"));
    form->run.fl_mp = true;
    form->close();
    EXPECT_EQ(player.stops, shownStops + 1);
    // Closing stops the playing sound once and clears fl_mp.
    EXPECT_FALSE(form->run.fl_mp);
}

TEST_F(Man3dOnSim, SignalKitIsTheWindowsOwnAndResetWithItsRunState) {
    start();
    // None of the frame's entry points carries a kit function's name, so these steps are reached
    // only through the window's kit.
    for (const TestFrame::EntryPoint& p : TestFrame::entryPoints())
        for (const char* member : {"measmode", "getfot", "setl0", "getamp5", "restorepar", "repfinish"})
            EXPECT_STRNE(p.name, member);
    EXPECT_EQ(&form->kit(), &factory::kitMan3d());
    form->btconClick();
    form->edl->setText("1500");
    form->edlExit();
    factory::SignalRun& s = form->signalRun();
    // The signal run takes the model from Connect and the distance from leaving the edit field.
    EXPECT_EQ(s.sens_tip, kModel);
    EXPECT_EQ(s.dist_l, 1500);
    std::uint16_t amp = 0;
    EXPECT_TRUE(factory::getamp5(form->station, form->kit(), amp)) << "the kit talks to the window's sensor";

    // Values set by hand here must all be cleared by the next FormShow.
    s.cur_reg = 3;
    s.l0 = 812;
    s.stln_text = "PLL error";
    s.modrez[3].rez = 1;
    form->btStopClick();
    // STOP sets both flags, which ends the kit's stability wait.
    EXPECT_TRUE(s.fl_abort && s.fl_break) << "STOP ends the kit's stability wait";
    form->FormShow();
    EXPECT_EQ(s.cur_reg, 0);
    EXPECT_EQ(s.l0, 0);
    EXPECT_TRUE(s.stln_text.empty());
    EXPECT_EQ(s.modrez[3].rez, 0);
    EXPECT_FALSE(s.fl_abort || s.fl_break);
}

// Without the monitor windows nothing is captured: the signal test fails; without a calibration
// board the chain goes on to the clock uncounted.
TEST_F(Man3dOnSim, WholeChainWithoutCaptureOrBoard) {
    sensorsim::Sensor& s = start();
    // Both finish sounds exist, so the recorded list shows which one the chain chose.
    for (const char* f : {"done.mp3", "fail.mp3"})
        ASSERT_TRUE(platform::writeTextLines(exe.path() / f, {"x"}));
    form->btconClick();
    form->btgetClick();
    // Nothing is captured without the monitor windows, so the signal step fails with L0 0, and the
    // chain still goes on to the board, clock, M-RAM and name steps.
    EXPECT_TRUE(logged("COMMUNICATION ERROR; L0 = 0;"));
    EXPECT_TRUE(logged("No Current calibration board"));
    EXPECT_TRUE(loggedContaining("> RTC OK;"));
    EXPECT_TRUE(loggedContaining("> M-RAM  10 from 10 is OK"));
    EXPECT_TRUE(logged("Set Bluetooth module name: KAV-1234 OK"));
    EXPECT_TRUE(logged("FINISH - FAIL"));
    EXPECT_FALSE(logged("FINISH - OK"));
    EXPECT_EQ(player.played, std::vector<std::string>{"fail.mp3"});
    // Only the signal step fails; the missing board is logged but not counted, so rez_code is 1
    // and only fail.mp3 plays.
    EXPECT_EQ(form->run.rez_code, 1) << "the signal test only";
    EXPECT_FALSE(form->run.fl_busy());
    // Both busy and do-all flags are released once the chain ends.
    EXPECT_FALSE(form->run.fl_doall);
    const auto cmds = s.commands();
    // Command 83 reaches the sensor exactly ten times over the whole chain.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 83), 10);
    // The report written into the output folder must match the stored golden copy.
    expectGolden(cmpdir() / "report_man.txt", "report_man.txt");
}

}  // namespace
