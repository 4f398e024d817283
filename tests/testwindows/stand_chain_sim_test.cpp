// Whole do-all chains of the stand windows on the simulated stand, their STOP, a stand without a
// board, and the 3D window's switch checks with the operator at the panel.

#include "common/act_when.h"
#include "common/layout_check.h"
#include "common/message_loop.h"
#include "stand_fixture.h"
#include "testwindows/fm_man3dch.h"
#include "testwindows/fm_man_pyxch.h"

namespace standtest {
namespace {

class ChainOnSim : public StandOnSim {
protected:
    std::vector<std::string> file(const char* name) const {
        std::vector<std::string> v;
        platform::readTextLines(fs::path(w->run.sensdir) / name, v);
        return v;
    }
    void connected(bool shown = true) {
        if (HasFatalFailure()) return;
        shownButtons = buttons();
        if (shown) w->btconClick();
    }
    // Each button's name, whether it is enabled and its caption.
    std::vector<std::string> buttons() const {
        std::vector<std::string> v;
        for (const QPushButton* b : w->findChildren<QPushButton*>())
            v.push_back(b->objectName().toStdString() + (b->isEnabled() ? " on " : " off ") +
                        b->text().toStdString());
        return v;
    }
    // The buttons of the window as it was shown, before Connect.
    std::vector<std::string> shownButtons;
    // The chain run and the window closed as soon as a memo line holds closeAt (twice: the second
    // close while the run ends asks nothing more); no line holding after follows.
    void closeDuringTheChain(const std::string& closeAt, const std::string& after) {
        if (HasFatalFailure()) return;
        bool shownAfterClose = false;
        const testutil::ActWhen closer(
            "a memo line holding \"" + closeAt + "\"", [&] { return memoHasPart(closeAt); },
            [&] {
                w->close();
                shownAfterClose = w->isVisible();
                w->close();
            },
            std::chrono::seconds(60));
        w->btDoAllClick();
        EXPECT_TRUE(shownAfterClose) << "the window waits for the run";
        // One stop for the two closes (the KAV-8x FSK test takes the memo's last line away as it
        // ends, the stop's line with it).
        EXPECT_LE(memoCount("Aborted by user"), 1);
        EXPECT_EQ(memo().back(), "================FAIL====================");
        EXPECT_FALSE(memoHasPart(after)) << "nothing after the close";
        EXPECT_FALSE(w->run.fl_busy());
        EXPECT_TRUE(w->isVisible()) << "closed by the timer after the run, not inside it";
        EXPECT_TRUE(testutil::waitUntil([&] { return !w->isVisible(); }, std::chrono::seconds(5)));
        // Shown again, the window is as it is shown when no run goes on, also after its first
        // enabling tick; Connect gives the chain's button back.
        w->show();
        EXPECT_EQ(buttons(), shownButtons);
        w->tflmuTimer();
        EXPECT_EQ(buttons(), shownButtons);
        w->btconClick();
        EXPECT_TRUE(w->btDoAll->isEnabled());
        EXPECT_EQ(w->btDoAll->text().toStdString(), w->row.doAllCaption);
    }
};

TEST_F(ChainOnSim, Man3dchWholeChainPassesWithItsReport) {
    // The window's pauses at a smaller scale than the fixture's: nothing is caught between them.
    const testutil::ProgramTimeScale shorterPauses{0.004};
    start(fmMan3dch, facingTargets(board(16)), "m3dconf.txt");
    connected();
    module->setSettings({.loopErrorUa = -60});
    w->btDoAllClick();
    EXPECT_FALSE(w->run.fl_busy());
    EXPECT_FALSE(w->run.fl_doall);
    for (const char* part :
         {"> Consumption current = 200мА : OK", "> Signal : ok;", "> Out 4-20mA : ok;", "> RTC OK;",
          "> M-RAM  10 from 10 is OK", "> Inclinometer test : X:0.5; Y:0.7; OK", "> SD OK; SD ON;",
          "> Power reset done ok"})
        EXPECT_TRUE(memoHasPart(part)) << part;
    EXPECT_EQ(w->cnt_err, 0);
    EXPECT_EQ(memo().back(), "=============ALL TEST OK================");
    EXPECT_EQ(w->run.sensdir, (work.path() / "57K2_3d" / "77").string());
    expectGolden(fs::path(w->run.sensdir) / "report_man.txt", "stand3d_report_man.txt");
    expectGolden(fs::path(w->run.sensdir) / "cur.txt", "stand_cur.txt");
}

TEST_F(ChainOnSim, ManPyxchWholeChainAndItsCrcReport) {
    // The window's pauses at a smaller scale than the fixture's: nothing is caught between them.
    const testutil::ProgramTimeScale shorterPauses{0.004};
    start(fmManPYXch, board(34), "mpyxconf.txt");
    connected();
    atThePanel();
    // The relay contacts take the loop into this window's current classes.
    module->setSettings({.loopErrorUa = -60, .relayStepUa = {5000, 3000}});
    w->btDoAllClick();
    for (const char* part : {"> Bluetooth : OK", "> DIP SW : OK", "> Signal : Gain, LPF, HPF : OK",
                             "> Relay : OK", "> FSK : OK", "> RTC : OK", "> Hardware reset done : OK"})
        EXPECT_TRUE(memoHasPart(part)) << part;
    EXPECT_EQ(w->cnt_err, 0);
    EXPECT_EQ(memo().back(), "=============ALL TEST OK================");
    EXPECT_TRUE(memoHas(factory::kAllHardwareDone)) << "every required line there, the calibration's too";
    EXPECT_EQ(w->run.sensdir, (work.path() / getdevname(34) / "77").string());
    expectGolden(fs::path(w->run.sensdir) / "report_mch.txt", "standpyx_report_mch.txt", true);
    expectGolden(fs::path(w->run.sensdir) / "cur.txt", "stand_cur.txt");
}

TEST_F(ChainOnSim, EveryVisibleControlOfBothWindowsCanBeReached) {
    start(fmManPYXch, board(34), "mpyxconf.txt");
    connected();
    std::vector<std::string> faults = layoutcheck::faults(w);
    EXPECT_TRUE(faults.empty()) << faults.front();
    layoutcheck::keepPicture(w, "standpyx");
    w->hide();
    w = fmMan3dch;
    w->show();
    w->btconClick();
    faults = layoutcheck::faults(w);
    EXPECT_TRUE(faults.empty()) << faults.front();
    layoutcheck::keepPicture(w, "stand3d");
}

TEST_F(ChainOnSim, ListedTestsLeftOutOfTheChainAreNotRun) {
    // The window's pauses at a smaller scale than the fixture's: nothing is caught between them.
    const testutil::ProgramTimeScale shorterPauses{0.004};
    writeConfig("pyx_testlist.txt", {"fsk no", "rtc no", "mram no", "sd no", "bluetooth no"});
    start(fmManPYXch, board(34), "mpyxconf.txt");
    connected();
    atThePanel();
    w->btDoAllClick();
    EXPECT_FALSE(memoHasPart("> FSK"));
    EXPECT_FALSE(memoHasPart("RTC"));
    EXPECT_FALSE(memoHasPart("M-RAM"));
    EXPECT_FALSE(memoHasPart("SD OK"));
    EXPECT_FALSE(memoHasPart("Set Bluetooth name"));
    EXPECT_EQ(w->cnt_err, 1) << "the relays, out of this window's classes on the module's default contacts";
    // Single clicks run a listed test whatever the list says.
    w->runStep(testwin::StandTest::Rtc);
    EXPECT_TRUE(memoHasPart("> RTC : OK"));
}

TEST_F(ChainOnSim, NoBoardOnTheStandIsAFailedChain) {
    // The board stays silent.
    const linktest::NoReplyDelay silentLine;
    start(fmMan3dch, board(16), "m3dconf.txt");
    connected(false);
    s->setFaults({.silent = true});
    w->btDoAllClick();
    EXPECT_EQ(w->cnt_err, 8) << "every step: six unidentified, the SD card and the reset unanswered";
    EXPECT_EQ(memo().back(), "================FAIL====================");
    EXPECT_FALSE(memoHasPart("RTC test"));
}

TEST_F(ChainOnSim, StopEndsTheChainWithTheFailLine) {
    start(fmMan3dch, board(16), "m3dconf.txt");
    connected();
    doAllStoppedAt("RTC test");
    EXPECT_TRUE(memoHas("Aborted by user"));
    EXPECT_EQ(memo().back(), "================FAIL====================");
    EXPECT_FALSE(memoHasPart("M-RAM")) << "nothing after the stop";
    EXPECT_FALSE(w->run.fl_busy());
    EXPECT_FALSE(w->run.fl_abort());
    EXPECT_FALSE(memoHasPart("Waiting..."));
}

// Closing a window while its chain runs stops the chain as STOP does; the window stays until the
// chain has ended and then closes.
TEST_F(ChainOnSim, CloseDuringThe3dChainStopsItAndClosesOnceItEnded) {
    start(fmMan3dch, board(16), "m3dconf.txt");
    connected();
    closeDuringTheChain("RTC test", "M-RAM");
    EXPECT_EQ(memoCount("Aborted by user"), 1);
}

TEST_F(ChainOnSim, CloseDuringTheKav8xChainStopsItAndClosesOnceItEnded) {
    start(fmManPYXch, board(34), "mpyxconf.txt");
    connected();
    closeDuringTheChain("> FSK", "DIP SW");
}

TEST_F(ChainOnSim, FolderThatCannotBeMadeStopsTheChain) {
    start(fmMan3dch, board(16), "m3dconf.txt");
    connected();
    // A file where the model folder would go.
    ASSERT_TRUE(platform::writeTextLines(work.path() / "57K2_3d", {"x"}));
    dialogs.clear();
    w->btDoAllClick();
    EXPECT_GE(w->cnt_err, 1);
    EXPECT_EQ(memo().back(), "================FAIL====================");
    EXPECT_FALSE(memoHasPart("Consumption current"));
    ASSERT_FALSE(dialogs.texts().empty());
    EXPECT_EQ(dialogs.texts()[0].rfind("Could not create ", 0), 0u);
}

TEST_F(ChainOnSim, GetInfoWithAnUnreachableBoardStillMakesTheTypedFolder) {
    // The board stays silent.
    const linktest::NoReplyDelay silentLine;
    start(fmMan3dch, board(16), "m3dconf.txt");
    connected(false);
    s->setFaults({.silent = true});
    w->edVN->setText("123");
    w->ident.sens_vn = 123;
    w->btlinkClick();
    EXPECT_TRUE(memoHas("Nobody online."));
    EXPECT_TRUE(fs::is_directory(work.path() / "57K2_3d" / "123"));
    EXPECT_FALSE(w->run.fl_busy());
}

// A test from its own button starts unstopped, whether it is a step of the chain or not: a stop
// an earlier run left does not pass it over without a word.
TEST_F(ChainOnSim, SingleButtonsStartUnstoppedInOrOutOfTheChain) {
    start(fmMan3dch, board(16), "m3dconf.txt");
    connected();
    w->run.fl_abort() = true;
    w->runStep(testwin::StandTest::Fsk);
    EXPECT_TRUE(memoHasPart("> FSK :")) << testing::PrintToString(memo());
    EXPECT_FALSE(w->run.fl_abort());
    w->run.fl_abort() = true;
    w->runStep(testwin::StandTest::Rtc);
    EXPECT_TRUE(memoHasPart("> RTC OK;")) << testing::PrintToString(memo());
    EXPECT_FALSE(w->run.fl_abort()) << "a chain step's own click clears it";
}

class SwitchesOnSim : public StandOnSim {
protected:
    void SetUp() override {
        StandOnSim::SetUp();
        start(fmMan3dch, board(16), "m3dconf.txt");
        if (HasFatalFailure()) return;
        w->btconClick();
        atThePanel();
    }
};

TEST_F(SwitchesOnSim, AddressSwitchesSetAsShownPass) {
    w->btAdrSwClick();
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{8, 170}, {8, 85}, {8, 77}}));
    EXPECT_TRUE(memoHasPart("> DIPx8 : OK"));
    EXPECT_FALSE(w->pnsw->isVisible());
    EXPECT_FALSE(w->tsw8->isActive());
}

TEST_F(SwitchesOnSim, PanelOverTheWindowCanBeReachedWhileItAsks) {
    std::vector<std::string> faults;
    w->switchPictureShown = [this, &faults](int levers, int wanted) {
        if (op->pictures() == 0) {
            EXPECT_TRUE(w->pnsw->isVisible());
            faults = layoutcheck::faults(w);
            layoutcheck::keepPicture(w, "stand3d_switches");
        }
        op->onPicture(levers, wanted);
    };
    w->btAdrSwClick();
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_TRUE(memoHasPart("> DIPx8 : OK"));
}

TEST_F(SwitchesOnSim, WrongAddressSettingNamesTheDifferingBits) {
    op->mistakeAt(2, 84);
    w->btAdrSwClick();
    EXPECT_EQ(shown.size(), 2u) << "the check ends at the wrong setting";
    EXPECT_TRUE(memoHasPart("> DIPx8 : Error = 1"));
    const auto rep = [&] {
        std::vector<std::string> v;
        platform::readTextLines(fs::path(w->run.sensdir) / "report_man.txt", v);
        return v;
    }();
    ASSERT_FALSE(rep.empty());
    EXPECT_TRUE(rep.back().ends_with("> DIPx8 : Error = 1"));
}

TEST_F(SwitchesOnSim, ReserveJumperOnThenOffPassesAndLeavesTheCheckMode) {
    w->btRswClick();
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{2, 2}, {2, 0}}));
    EXPECT_TRUE(memoHasPart("> Reserve program SW : OK"));
    EXPECT_EQ(s->reg(reg("fl_sw_test")), 0);
}

TEST_F(SwitchesOnSim, OldFirmwareIsWarnedAboutAndStillChecked) {
    dev_link->VerBP = 328;
    w->btRswClick();
    EXPECT_TRUE(memoHas("Need firmware vbp.329 or higher"));
    EXPECT_TRUE(memoHasPart("> Reserve program SW : OK"));
}

TEST_F(SwitchesOnSim, ReserveJumperLeftOffFails) {
    op->mistakeAt(1, 0);
    w->btRswClick();
    EXPECT_TRUE(memoHasPart("> Reserve program SW : Error = 1"));
}

TEST_F(SwitchesOnSim, BoardSilentDuringTheCheckEndsItStopped) {
    w->switchPictureShown = [this](int, int) { s->setFaults({.silent = true}); };
    w->btRswClick();
    EXPECT_TRUE(memoHasPart("> Reserve program SW : Error = 256"));
}

// The program's end (kav.cmd's close) while the operator has not finished a check stops it as
// STOP does: the board leaves its check mode, the check is logged stopped, and the program, whose
// message loop runs for real here, ends.
TEST_F(SwitchesOnSim, TheProgramsEndStopsACheckThatWaitsForTheOperator) {
    endsTheMessageLoop();
    bool asked = false;
    w->switchPictureShown = [&](int, int) {
        if (asked) return;
        asked = true;
        ASSERT_TRUE(platform::writeTextLines(exeDir / "kav.cmd", {"close"}));
    };
    testutil::runMessageLoopWith(
        [&] {
            w->btRswClick();
            if (!asked) platform::quitMessageLoop(1);
        },
        std::chrono::seconds(30), "the end during the reserve program's check");
    EXPECT_TRUE(asked);
    EXPECT_EQ(loopEnds, std::vector<int>{0});
    EXPECT_TRUE(memoHasPart("> Reserve program SW : Error = 256"));
    EXPECT_EQ(s->reg(reg("fl_sw_test")), 0) << "the board left in its check mode";
    EXPECT_FALSE(w->tswr->isActive());
    EXPECT_FALSE(w->pnsw->isVisible());
}

}  // namespace
}  // namespace standtest
