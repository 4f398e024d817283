// The stand windows' Connect, identification and enabling against the simulated test stand.
#include <QPushButton>

#include "stand_fixture.h"
#include "testwindows/fm_man3dch.h"
#include "testwindows/fm_man_pyxch.h"

namespace standtest {
namespace {

// Fixture for the 3D window's Connect tests. start3d takes the RS-485 port so a test can pass 0
// and see the link refused.
class Man3dchOnSim : public StandOnSim {
protected:
    void start3d(const sensorsim::SensorConfig& c, int com485 = kCom) {
        start(fmMan3dch, c, "m3dconf.txt", com485);
    }
};

TEST_F(Man3dchOnSim, ConnectIdentifiesTheBoardAtItsStandAddressAndOpensTheTests) {
    start3d(board(16));
    EXPECT_EQ(w->ports.com485, kCom);
    EXPECT_EQ(w->ports.comfsk, kModemCom);
    // Before Connect nothing is identified, so the chain button starts disabled.
    EXPECT_FALSE(w->btDoAll->isEnabled()) << "nothing identified yet";
    w->btconClick();
    // The memo line shows the board found at Modbus address 246 with S/N 1234 and ID 77. The ID
    // also fills edVN.
    EXPECT_TRUE(memoHasPart("> Modbus=246; S/N=1234; ID=77;"));
    EXPECT_EQ(w->edVN->text(), "77");
    EXPECT_EQ(dev_link->nd0, kBoard);
    EXPECT_EQ(w->ident.sens_tip, 16);
    EXPECT_TRUE(w->btDoAll->isEnabled());
    EXPECT_EQ(w->btDoAll->text(), "Do all (except BT,SW)");
    EXPECT_TRUE(w->bttok->isEnabled());
    EXPECT_TRUE(w->btAdrSw->isEnabled());
    EXPECT_FALSE(w->btlink->isEnabled()) << "the 3D window closes Get info for a usable board";
}

TEST_F(Man3dchOnSim, PreliminaryBoardGetsOnlyGetInfo) {
    // The third board() argument makes the board report itself as PRELIMINARY. Only Get info is
    // left enabled.
    start3d(board(16, 350, 500));
    w->btconClick();
    EXPECT_TRUE(memoHas("PRELIMINARY;"));
    EXPECT_TRUE(w->btlink->isEnabled());
    EXPECT_FALSE(w->btDoAll->isEnabled());
    EXPECT_FALSE(w->bttok->isEnabled());
}

TEST_F(Man3dchOnSim, ModelOutsideTheIdentificationSetFailsItWithAnEmptyLine) {
    // Model 7 opens the buttons but fails the stand identification, so its tests never run.
    start3d(board(7));
    factory::StandBench b = stand();
    // Model 7 fails standConnect with an empty memo line. setcontrols still enables bt18ma, yet
    // the RTC test never starts.
    EXPECT_FALSE(factory::standConnect(b, true, true));
    EXPECT_TRUE(memoHas(""));
    w->setcontrols();
    EXPECT_TRUE(w->bt18ma->isEnabled());
    w->runStep(testwin::StandTest::Rtc);
    EXPECT_FALSE(memoHas("RTC test"));
}

TEST_F(Man3dchOnSim, WrongFirmwareAndReserveSwitchBlockTheBoard) {
    sensorsim::SensorConfig c = board(16);
    // flSwc=1 sets the reserve switch, and dev=2 marks the firmware as meant for another sensor.
    // Both errors are logged, fl_wrongfw is set and the chain stays disabled.
    c.production.flSwc = 1;
    start3d(c);
    s->setReg(reg("dev"), 2);
    w->btconClick();
    EXPECT_TRUE(memoHas("ERROR: This firmware intended for another sensor!"));
    EXPECT_TRUE(memoHas("Please reflash the body with its own firmware."));
    EXPECT_TRUE(memoHas("ERROR: Reserve program switch is ON;"));
    EXPECT_TRUE(w->ident.fl_wrongfw);
    EXPECT_FALSE(w->btDoAll->isEnabled());
}

TEST_F(Man3dchOnSim, UnreadableDevFailsTheIdentification) {
    start3d(board(16));
    sensorsim::Faults f;
    // Only the dev read goes silent. The identification fails with a communication error, and
    // fl_wrongfw is not set from a leftover value.
    f.silentReadRegister = reg("dev");
    s->setFaults(f);
    factory::StandBench b = stand();
    EXPECT_FALSE(factory::standConnect(b, true, true));
    EXPECT_TRUE(memoHas("communication error"));
    EXPECT_FALSE(w->ident.fl_wrongfw) << "no stale value decides the firmware";
}

TEST_F(Man3dchOnSim, NoBoardOnTheStand) {
    start3d(board(16));
    s->setFaults({.silent = true});
    factory::StandBench b = stand();
    EXPECT_FALSE(factory::standConnect(b, true, true));
    EXPECT_TRUE(memoHas("Nobody online."));
}

TEST_F(Man3dchOnSim, Com485ZeroRefusesTheLinkWithoutAMessage) {
    // The window is given port 0, while the link itself stays on kCom. The refusal therefore comes
    // from the window's port alone, with no dialog and no "Nobody online." line.
    start3d(board(16), 0);
    // The link on the bus's port, as the main window left it.
    dev_link->ncom0 = kCom;
    dialogs.clear();
    factory::StandBench b = stand();
    EXPECT_FALSE(factory::standConnect(b, true, true));
    EXPECT_TRUE(dialogs.texts().empty());
    EXPECT_FALSE(memoHas("Nobody online."));
    w->runStep(testwin::StandTest::Rtc);
    EXPECT_FALSE(memoHas("RTC test")) << "every test button skips its test";
}

TEST_F(Man3dchOnSim, LinkOnTheModemPortIsPutBackOnRs485) {
    start3d(board(16));
    // The link is opened on the modem port with the FSK side's interface kind. Connect then moves
    // it back to kCom at 9600 baud with fl_fsk 0.
    ASSERT_EQ(factory::setlink(kModemCom, factory::kFskSide, factory::LinkOpening::BySearch), 0);
    EXPECT_EQ(dev_link->ncom0, kModemCom);
    EXPECT_EQ(dev_link->fl_fsk, 1) << "the modem side's interface kind";
    w->btconClick();
    EXPECT_EQ(dev_link->ncom0, kCom);
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
    EXPECT_EQ(dev_link->fl_fsk, 0);
    EXPECT_GE(dev_link->t_connect, 2);
}

TEST_F(Man3dchOnSim, SetlinkRefusesComZero) {
    start3d(board(16));
    tcol* before = dev_link;
    // Port 0 returns -1 for either side and either opening mode, and dev_link remains the same
    // object.
    EXPECT_EQ(factory::setlink(0, factory::kRs485Side, factory::LinkOpening::BySearch), -1);
    EXPECT_EQ(dev_link, before);
    EXPECT_EQ(factory::setlink(0, factory::kFskSide, factory::LinkOpening::Now), -1);
}

TEST_F(Man3dchOnSim, ConfigurationFileTooShortKeepsThePorts) {
    start3d(board(16));
    writeConfig("m3dconf.txt", {work.path().string(), "5"});
    dialogs.clear();
    // adc_sel is set to 1 beforehand, so its reset to 0 shows that rconf handled the short file.
    // com485 keeps its value.
    w->ports.adc_sel = 1;
    w->rconf();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "There are only 2 parameters in m3dconf.txt, must be 4.");
    EXPECT_EQ(w->ports.com485, kCom);
    EXPECT_EQ(w->ports.adc_sel, 0);
}

TEST_F(Man3dchOnSim, FolderChangeWritesTheFourLines) {
    start3d(board(16));
    w->ports.adc_sel = 3;
    // The four lines are written in order: folder, RS-485 port, modem port and adc_sel.
    w->dired1Change();
    EXPECT_EQ(readConfig("m3dconf.txt"), (std::vector<std::string>{work.path().string(), std::to_string(kCom),
                                                                   std::to_string(kModemCom), "3"}));
}

TEST_F(Man3dchOnSim, BusyTimerCaptionsStopAndDisablesTheTests) {
    start3d(board(16));
    w->btconClick();
    // With fl_busy set, the tick turns the chain button into an enabled STOP and disables Connect
    // and the single tests. Clearing the flag and ticking again restores them.
    w->run.fl_busy() = true;
    w->tflmuTimer();
    EXPECT_EQ(w->btDoAll->text(), "STOP");
    EXPECT_TRUE(w->btDoAll->isEnabled());
    EXPECT_FALSE(w->bttok->isEnabled());
    EXPECT_FALSE(w->btcon->isEnabled());
    w->run.fl_busy() = false;
    w->tflmuTimer();
    EXPECT_TRUE(w->btcon->isEnabled());
    EXPECT_TRUE(w->bttok->isEnabled());
    // A click while a single test runs does nothing.
    w->run.fl_busy() = true;
    // runStep does nothing while fl_busy is set. The flag is cleared again before the test ends.
    w->runStep(testwin::StandTest::Rtc);
    EXPECT_FALSE(memoHas("RTC test"));
    w->run.fl_busy() = false;
}

// The chain's button is its STOP only while something runs: after Connect has found a board that
// may not be tested, it is greyed under its own name.
TEST_F(Man3dchOnSim, ChainButtonIsNoStopAfterAPreliminaryBoardsConnect) {
    start3d(board(16, 350, 500));
    // The enabling tick while Connect runs.
    w->run.fl_busy() = true;
    // A first tick while busy gives the button its STOP caption. The test then shows that a later
    // Connect and tick for a preliminary board give back the own caption, disabled.
    w->tflmuTimer();
    ASSERT_EQ(w->btDoAll->text(), "STOP");
    w->run.fl_busy() = false;
    w->btconClick();
    w->tflmuTimer();
    EXPECT_FALSE(w->btDoAll->isEnabled());
    EXPECT_EQ(w->btDoAll->text(), "Do all (except BT,SW)");
}

class ManPyxchOnSim : public StandOnSim {};

TEST_F(ManPyxchOnSim, ConnectOpensTheButtonsAndGetInfoStays) {
    start(fmManPYXch, board(34), "mpyxconf.txt");
    EXPECT_EQ(w->edcom485->text(), QString::number(kCom));
    EXPECT_EQ(w->edcomfsk->text(), QString::number(kModemCom));
    w->btconClick();
    EXPECT_TRUE(w->btDoAll->isEnabled());
    EXPECT_EQ(w->btDoAll->text(), "DO ALL");
    EXPECT_TRUE(w->btlink->isEnabled());
    EXPECT_TRUE(w->btfsk->isEnabled());
    // Twelve tests are listed when no test list switches any of them off.
    EXPECT_EQ(w->tests.size(), 12u);
}

TEST_F(ManPyxchOnSim, ModelOfThe3dWindowIsOutsideItsSet) {
    // Model 16 belongs to the 3D window, so this window's chain and single tests stay disabled.
    start(fmManPYXch, board(16), "mpyxconf.txt");
    w->btconClick();
    EXPECT_FALSE(w->btDoAll->isEnabled());
    EXPECT_FALSE(w->bttok->isEnabled());
}

TEST_F(ManPyxchOnSim, TestListSwitchesTestsOff) {
    // "NO" and "- no" both switch a test off whatever their case, "rtc yes" changes nothing and an
    // unknown line is ignored. Twelve tests minus two leaves 10.
    writeConfig("pyx_testlist.txt", {"Bluetooth: NO", "rtc yes", "FSK - no", "nothing here"});
    start(fmManPYXch, board(34), "mpyxconf.txt");
    EXPECT_EQ(w->tests.count(12), 0u);
    EXPECT_EQ(w->tests.count(11), 0u);
    EXPECT_EQ(w->tests.count(5), 1u) << "a keyword without \"no\" changes nothing";
    EXPECT_EQ(w->tests.size(), 10u);
}

TEST_F(ManPyxchOnSim, ComFieldRefusesZero) {
    start(fmManPYXch, board(34), "mpyxconf.txt");
    w->edcom485->setText("0");
    // A zero is cleared from the field and the earlier port is kept. A nonzero modem port is
    // stored and written as the third config line.
    w->edcom485Exit();
    EXPECT_EQ(w->edcom485->text(), "");
    EXPECT_EQ(w->ports.com485, kCom);
    w->edcomfsk->setText("9");
    w->edcomfskExit();
    EXPECT_EQ(w->ports.comfsk, 9);
    EXPECT_EQ(readConfig("mpyxconf.txt")[2], "9");
}

}  // namespace
}  // namespace standtest
