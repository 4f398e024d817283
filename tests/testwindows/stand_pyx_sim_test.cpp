// The KAV-8x hardware test window on the simulated stand: its form, the test list, the DIP
// switches with the operator at the panel, the relays, the signal paths, the Bluetooth name and
// a whole chain whose report completes.
#include <QPushButton>

#include "common/act_when.h"
#include "common/layout_check.h"
#include "factory/pathtest.h"
#include "link/devtypes.h"
#include "stand_fixture.h"
#include "testwindows/fm_man_pyxch.h"

namespace standtest {
namespace {

// Each test calls open() before touching w, s, module or op, because start() is what sets s and
// module and atThePanel() is what creates op.
class PyxOnSim : public StandOnSim {
protected:
    // The window with a KAV-8x board of that configuration connected and the operator at the
    // stand. The module's relay contacts take the loop to this window's classes.
    void open(const sensorsim::SensorConfig& c = board(34)) {
        // start() adds the board and the analog module to the simulated bus and then shows the
        // window; if it fails fatally, w cannot be used, so the next line returns before any
        // click.
        start(fmManPYXch, c, "mpyxconf.txt");
        if (HasFatalFailure()) return;
        // The loop error and relay steps are set before connecting, so every step the tests run
        // starts with them; tests that need a faulty module call setSettings again.
        module->setSettings({.loopErrorUa = -60, .relayStepUa = {5000, 3000}});
        w->btconClick();
        // atThePanel() replaces w->switchPictureShown, so a test that wants its own picture
        // handler has to set it after open(), as the screenshot and STOP tests do.
        atThePanel();
    }
    // The read's result is ignored, so a missing file or a cleared sensdir gives an empty vector;
    // the stop test relies on this when it expects report() to be empty.
    std::vector<std::string> report() const {
        std::vector<std::string> v;
        platform::readTextLines(fs::path(w->run.sensdir) / "report_mch.txt", v);
        return v;
    }
    // Matches a substring of any line, so callers can pass the tail of a line and skip its leading
    // time stamp.
    bool reported(const std::string& part) const {
        const auto v = report();
        return std::any_of(v.begin(), v.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    // Looks up the register number by name for the board's firmware version and model, then reads
    // the simulated board's value directly, without going through the window's link.
    std::uint16_t boardReg(const char* name) const { return s->reg(reg(name)); }
};

// The form's client area with the switch panel up, every button wide enough for its caption.
TEST_F(PyxOnSim, WindowAsTheOperatorSeesItWithTheSwitchPanel) {
    open();
    QImage shot;
    std::vector<std::string> faults;
    QSize pictureSize;
    // The first picture captures the form, its layout faults and the picture size while the panel
    // is up. Every picture is still handed to the operator so the DIP step can finish.
    w->switchPictureShown = [&](int levers, int wanted) {
        if (shot.isNull()) {
            EXPECT_TRUE(w->pnsw->isVisible());
            shot = w->grab().toImage();
            faults = layoutcheck::faults(w);
            pictureSize = w->Imdip->size();
        }
        op->onPicture(levers, wanted);
    };
    w->runStep(testwin::StandTest::Dip);
    ASSERT_FALSE(shot.isNull());
    // The grab is compared in pixels, so any change to the form's size shows up here.
    EXPECT_EQ(shot.size(), QSize(794, 301));
    // The stream after the expectation is only evaluated when it fails, which is when faults is
    // not empty, so front() is never called on an empty vector.
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_GE(pictureSize.width(), w->dip.width()) << "the switch picture whole";
    EXPECT_GE(pictureSize.height(), w->dip.height()) << "the switch picture whole";
    // Only visible buttons are checked; hidden ones may keep any width.
    for (const QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isVisible()) {
            EXPECT_GE(b->width(), b->minimumSizeHint().width()) << b->objectName().toStdString();
        }
    // The screenshot is saved only when KAV_SHOT_DIR is set; otherwise nothing is written.
    if (const char* dir = std::getenv("KAV_SHOT_DIR"))
        shot.save(QString::fromUtf8(dir) + "/manpyxch_dip.png");
}

// Each case writes one line to the test list, rereads the configuration and collects the tests
// missing from w->tests. The cases show that matching ignores letter case, that "yes" and a bare
// "no" switch nothing off, and that one line can switch off two tests (8 and 11).
TEST_F(PyxOnSim, TestListLinesSwitchTestsOffWhateverTheirCase) {
    open();
    const struct {
        const char* line;
        std::set<int> off;
    } cases[] = {
        {"Bluetooth no", {12}}, {"BLUETOOTH NO", {12}},   {"bluetooth yes", {}},
        {"RTC NO", {5}},        {"fsk, sd: no", {8, 11}}, {"no", {}},
    };
    for (const auto& c : cases) {
        writeConfig("pyx_testlist.txt", {c.line});
        w->rconf();
        std::set<int> off;
        // Tests are numbered 1 to 12 here, and a number absent from w->tests counts as off.
        for (int t = 1; t <= 12; ++t)
            if (w->tests.count(t) == 0) off.insert(t);
        EXPECT_EQ(off, c.off) << c.line;
    }
}

TEST_F(PyxOnSim, DipSwitchesSetAsShownPassAndLeaveTheCheckModeOn) {
    open();
    w->runStep(testwin::StandTest::Dip);
    // Each pair is (levers, wanted) as passed to switchPictureShown: two pictures, 3 with 7 and
    // then 3 with 0.
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{3, 7}, {3, 0}}));
    EXPECT_TRUE(memoHasPart("> DIP SW : OK"));
    EXPECT_TRUE(reported("> DIP SW : OK"));
    EXPECT_EQ(w->cnt_err, 0);
    // Besides the pass line, the board is left with fl_sw_test at 1, the panel hidden and the
    // Tdipsw timer stopped.
    EXPECT_EQ(boardReg("fl_sw_test"), 1);
    EXPECT_FALSE(w->pnsw->isVisible());
    EXPECT_FALSE(w->Tdipsw->isActive());
}

TEST_F(PyxOnSim, WrongDipSwitchIsNamed) {
    open();
    // The operator is told to set one switch wrongly. Only one picture appears because the check
    // stops at the first mismatch, and both the memo and the report name the switch.
    op->mistakeAt(1, 5);
    w->runStep(testwin::StandTest::Dip);
    EXPECT_EQ(shown.size(), 1u) << "the check ends at the wrong setting";
    EXPECT_TRUE(memoHasPart("> DIP SW : Error: HART; "));
    EXPECT_TRUE(reported("> DIP SW : Error: HART; "));
    EXPECT_EQ(w->cnt_err, 1);
}

TEST_F(PyxOnSim, StopAtTheDipPanelEndsItStopped) {
    open();
    // This handler replaces the operator's, so no switch is ever set. A click during the step acts
    // as STOP, leaving an "Error: " line with nothing after it.
    w->switchPictureShown = [this](int, int) { w->btDoAllClick(); };
    w->runStep(testwin::StandTest::Dip);
    const auto m = memo();
    ASSERT_FALSE(m.empty());
    EXPECT_TRUE(m.back().ends_with("> DIP SW : Error: ")) << m.back();
    EXPECT_FALSE(w->pnsw->isVisible());
}

TEST_F(PyxOnSim, RelaysMovingAsCommandedPass) {
    open();
    w->runStep(testwin::StandTest::Relay);
    EXPECT_TRUE(memoHasPart("> Relay : OK"));
    EXPECT_TRUE(reported("> Relay : OK"));
    EXPECT_EQ(boardReg("set_current"), 0) << "the loop follows the measurement again";
    EXPECT_EQ(boardReg("rele0"), 0);
    EXPECT_EQ(boardReg("rele1"), 0);
    // Run again, the passed test adds a second line.
    w->runStep(testwin::StandTest::Relay);
    const auto r = report();
    EXPECT_EQ(
        std::count_if(r.begin(), r.end(), [](const std::string& l) { return l.ends_with("> Relay : OK"); }),
        2);
}

TEST_F(PyxOnSim, StopWhileTheRelaysSettleLeavesThemAsTheyAre) {
    open();
    // Relay 0 closed by the test: after both were opened at the test point.
    bool opened = false;
    // The check runs every millisecond and has two stages. The opened flag carries over between
    // polls, so relay 0 closing only counts after set_current reached 20000 with both relays open.
    const testutil::ActWhen stop(
        "relay 0 closed after both were opened at the test point",
        [&] {
            if (!opened) {
                opened = boardReg("set_current") == 20000 && boardReg("rele0") == 0 && boardReg("rele1") == 0;
                return false;
            }
            return boardReg("rele0") == 1;
        },
        [&] { w->btDoAllClick(); }, std::chrono::seconds(60), {}, std::chrono::milliseconds(1));
    w->runStep(testwin::StandTest::Relay);
    const auto m = memo();
    ASSERT_FALSE(m.empty());
    EXPECT_TRUE(m.back().ends_with("> Relay : stop")) << m.back();
    // After STOP, relay 0 stays closed but set_current is cleared; nothing is reported, and the
    // stop counts as one error.
    EXPECT_EQ(boardReg("rele0"), 1) << "the operator is at the stand";
    EXPECT_EQ(boardReg("set_current"), 0) << "no set current left after the step";
    EXPECT_FALSE(reported("Relay"));
    EXPECT_EQ(w->cnt_err, 1);
}

TEST_F(PyxOnSim, StuckAndDeadLoopAreToldApart) {
    open();
    // The three faults run in turn on the same window. Each gives its own memo text, and cnt_err
    // adds up to 3 because nothing resets it between steps.
    module->setSettings({.relayStepUa = {5000, 3000}, .stuckRelay = 1});
    w->runStep(testwin::StandTest::Relay);
    EXPECT_TRUE(memoHasPart("> Relay : ERR > Rel2 всегда разомкнуто"));
    module->setSettings({.deadLoop = true});
    w->runStep(testwin::StandTest::Relay);
    EXPECT_TRUE(memoHasPart("> Relay : ERR > Нет тока в цепи, проверьте выход 4-20мА"));
    module->setSettings({.silent = true});
    w->runStep(testwin::StandTest::Relay);
    EXPECT_TRUE(memoHasPart("> Relay : ERR > Ошибка связи c ОВЕН МВ110"));
    EXPECT_EQ(w->cnt_err, 3);
    EXPECT_FALSE(reported("Relay : OK"));
}

TEST_F(PyxOnSim, SignalPathsPassWithOneLineAndLeaveTheBoardOnPath11) {
    open();
    w->runStep(testwin::StandTest::Signal);
    EXPECT_EQ(memoCount("Signal : Gain, LPF, HPF : OK"), 1);
    EXPECT_FALSE(memoHas("Signal test"));
    EXPECT_FALSE(memoHasPart("Waiting..."));
    // The report holds exactly two lines: no "Signal test" announcement and no "Waiting..." line
    // is written to it.
    EXPECT_EQ(report().size(), 2u) << "the line and the CRC line";
    EXPECT_TRUE(reported("> Signal : Gain, LPF, HPF : OK"));
    EXPECT_EQ(w->cnt_err, 0);
    // A pass leaves the board on path 11 with the listed mode registers set.
    EXPECT_EQ(boardReg("path_num"), 11);
    EXPECT_EQ(boardReg("path_mode"), 1);
    EXPECT_EQ(boardReg("reg_w"), 4);
    EXPECT_EQ(boardReg("usil"), 1);
    EXPECT_EQ(boardReg("fl_zahv_alt"), 1);
}

// Without the board's folder the test announces itself and goes no further.
TEST_F(PyxOnSim, SignalPathTestWithoutAFolderOnlyAnnouncesItself) {
    open();
    w->run.sensdir.clear();
    factory::StandBench b = w->stand();
    // With sensdir cleared, pathtest logs only "Signal test" and returns -4 before it writes
    // anything to the board.
    EXPECT_EQ(factory::pathtest(b), -4);
    EXPECT_EQ(memo().back(), "Signal test");
    EXPECT_FALSE(memoHasPart("> Signal :"));
    EXPECT_NE(boardReg("path_mode"), 1) << "the board untouched";
}

TEST_F(PyxOnSim, PathOutOfItsLimitsIsNamedInMemoAndReport) {
    sensorsim::SensorConfig c = board(34);
    // The ratio at path index 6 is scaled to 0.7, so the memo reports LPF 2 with A = 763, below
    // its minimum of 1090.
    c.standBoard.paths.pathRatio[6] = 0.7;
    open(c);
    folder();
    factory::StandBench b = w->stand();
    // The expected value is -1 combined with bit 14, which equals -16385.
    EXPECT_EQ(factory::pathtest(b), -1 - (1 << 14));
    EXPECT_TRUE(memoHasPart("> Signal :"));
    EXPECT_TRUE(memoHas("  LPF 2 err: A = 763 < 1090  "));
    const auto r = report();
    // The report has three lines: the header ending "> Signal :", the failing check, and the CRC
    // line.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].ends_with("> Signal :")) << r[0];
    EXPECT_EQ(r[1], "  LPF 2 err: A = 763 < 1090  ");
}

TEST_F(PyxOnSim, BoardThatNeverReachesAPathIsACommunicationError) {
    sensorsim::SensorConfig c = board(34);
    // The board never moves past path 5, so pathtest returns -2 and the memo shows the
    // communication error.
    c.standBoard.paths.stuckAtPath = 5;
    open(c);
    folder();
    factory::StandBench b = w->stand();
    EXPECT_EQ(factory::pathtest(b), -2);
    EXPECT_TRUE(memoHasPart("> Signal :communication error"));
    // What was never measured fails its checks: paths 6 to 11 and the gains.
    EXPECT_TRUE(memoHas("  LPF 2 err: A = 0 < 1090  "));
    EXPECT_TRUE(memoHas("  gain 3 err: A = 0 < 8975  "));
    // Path 5 was measured, so its check does not appear with a zero amplitude.
    EXPECT_FALSE(memoHasPart("HPF 2 err: A = 0 < 870")) << "path 5 was measured";
    EXPECT_FALSE(memoHasPart("Waiting..."));
    EXPECT_TRUE(reported("> Signal :communication error"));
}

TEST_F(PyxOnSim, SetUpThatCannotReadEndsAtOnceWithTheHeaderLine) {
    open();
    folder();
    // The first read of nmax_w fails, so pathtest returns -2 at once; the last memo line is the
    // error, and path_mode is never written.
    s->setFaults({.silentReadRegister = reg("nmax_w")});
    factory::StandBench b = w->stand();
    EXPECT_EQ(factory::pathtest(b), -2);
    const auto m = memo();
    ASSERT_FALSE(m.empty());
    EXPECT_TRUE(m.back().ends_with("> Signal :communication error")) << m.back();
    EXPECT_FALSE(memoHasPart("Waiting..."));
    EXPECT_EQ(report().size(), 2u) << "the header line and the CRC line";
    EXPECT_NE(boardReg("path_mode"), 1) << "nothing written after the failed read";
}

// At path 0 a board still reporting a later path takes no step: it is reset again and the path
// read again.
TEST_F(PyxOnSim, BoardStillOnALaterPathAfterTheSetUpIsResetAgain) {
    sensorsim::SensorConfig c = board(34);
    // The board starts on path 5 and ignores one reset. pathtest must still return 1 with a single
    // pass line and leave the board on path 11.
    c.standBoard.paths.startPath = 5;
    c.standBoard.paths.resetsIgnored = 1;
    open(c);
    folder();
    factory::StandBench b = w->stand();
    EXPECT_EQ(factory::pathtest(b), 1);
    EXPECT_EQ(memoCount("Signal : Gain, LPF, HPF : OK"), 1);
    EXPECT_EQ(boardReg("path_num"), 11);
}

TEST_F(PyxOnSim, StopDuringThePathsEndsWithoutAResultLine) {
    open();
    folder();
    std::vector<std::string> steps;
    const testutil::ActWhen stop(
        "the step \"path 7/12\" shown",
        [&] {
            const std::string label = w->lbStep->text().toStdString();
            // Only changes of the label are recorded, so steps is the sequence of distinct labels
            // shown.
            if (steps.empty() || steps.back() != label) steps.push_back(label);
            return label == "path 7/12";
        },
        [&] { w->btDoAllClick(); }, std::chrono::seconds(60), {}, std::chrono::milliseconds(2));
    // pathtest is called directly rather than through runStep, so fl_busy is set by hand around
    // it, as during a step, so the STOP click finds the window busy. It is cleared afterwards.
    w->run.fl_busy() = true;
    factory::StandBench b = w->stand();
    EXPECT_EQ(factory::pathtest(b), -1);
    w->run.fl_busy() = false;
    EXPECT_NE(std::find(steps.begin(), steps.end(), "path 7/12"), steps.end())
        << "the path under way is shown";
    EXPECT_TRUE(memoHas("Aborted by user"));
    EXPECT_FALSE(memoHasPart("> Signal :"));
    EXPECT_FALSE(memoHasPart("Waiting..."));
    // STOP in the middle of the paths logs "Aborted by user" and writes neither a result line nor
    // a report.
    EXPECT_TRUE(report().empty());
}

TEST_F(PyxOnSim, LogwaitOffRemovesEveryWaitingLine) {
    open();
    w->mlog->Add("Waiting...");
    w->mlog->Add("kept");
    w->mlog->Add("Waiting...");
    // Every "Waiting..." line is removed, not only the last, and the other lines stay.
    w->logwaitOff();
    EXPECT_FALSE(memoHasPart("Waiting..."));
    EXPECT_TRUE(memoHas("kept"));
}

TEST_F(PyxOnSim, BluetoothNameAndClassicModeReportTheirPassLine) {
    open();
    w->runStep(testwin::StandTest::BtName);
    // The name is "KAV-" followed by the factory number; the fixture's kZn is 1234, which gives
    // KAV-1234.
    EXPECT_TRUE(memoHas("Set Bluetooth module name: KAV-1234 OK"));
    EXPECT_TRUE(memoHasPart("> Bluetooth : OK"));
    const auto r = report();
    // The name line goes only to the memo; the report holds the Classic pass line and the CRC
    // line.
    ASSERT_EQ(r.size(), 2u) << "only the Classic line";
    EXPECT_TRUE(r[0].ends_with("> Bluetooth : OK"));
    EXPECT_EQ(w->cnt_err, 0);
}

TEST_F(PyxOnSim, BluetoothOnFirmware324PassesWithoutItsPassLine) {
    open(board(34, 324));
    w->runStep(testwin::StandTest::BtName);
    // On firmware 324, the step warns, counts no error and reports no pass line.
    EXPECT_TRUE(memoHas("324 firmware may not set BT Classic mode"));
    EXPECT_TRUE(memoHas("Use vbp.325 or higher"));
    EXPECT_EQ(w->cnt_err, 0);
    EXPECT_FALSE(reported("Bluetooth : OK"));
}

TEST_F(PyxOnSim, BluetoothNameRefusedEndsTheStep) {
    sensorsim::SensorConfig c = board(34);
    // The board refuses command 73, so the name step logs an error and stops before Classic mode
    // is tried.
    c.production.failingCommands = {73};
    open(c);
    w->runStep(testwin::StandTest::BtName);
    EXPECT_TRUE(memoHasPart("> ERROR Bluetooth module name"));
    EXPECT_FALSE(memoHasPart("Classic"));
    EXPECT_EQ(w->cnt_err, 1);
}

TEST_F(PyxOnSim, InclinometerPassGoesOnToTheCalibration) {
    open();
    w->runStep(testwin::StandTest::Incl);
    EXPECT_EQ(w->cnt_err, 0) << "the calibration's own result is not counted";
    // The local vector named report hides the fixture's report() inside this test.
    std::vector<std::string> incl, report;
    ASSERT_TRUE(platform::readTextLines(fs::path(w->run.sensdir) / "incl.txt", incl));
    EXPECT_EQ(incl.size(), 2u) << "the zero kept";
    ASSERT_TRUE(platform::readTextLines(fs::path(w->run.sensdir) / "report_mch.txt", report));
    EXPECT_TRUE(std::any_of(report.begin(), report.end(), [](const std::string& l) {
        return l.ends_with("> Inclinometer calibration : OK");
    })) << testing::PrintToString(report);
}

// Two tests off, the inclinometer calibration passed in an earlier run: the chain's last pass
// line completes the report, once, before its CRC line.
TEST_F(PyxOnSim, DoAllWithTwoTestsOffCompletesTheReportOnce) {
    // The list is written before open(), so it is in place when the window reads its
    // configuration.
    writeConfig("pyx_testlist.txt", {"FSK no", "mram NO"});
    open();
    folder();
    bool completed = false;
    // The earlier calibration pass line is built with the same rule the chain uses and written as
    // the existing report, so the chain has to complete it rather than start a new one.
    const std::vector<std::string> earlier = factory::addReportLine(
        {}, "01.02.2026 9:00:00> Inclinometer calibration : OK", factory::kPyxPassTexts, w->tests, completed);
    ASSERT_TRUE(platform::writeTextLines(fs::path(w->run.sensdir) / "report_mch.txt", earlier));
    // The chain's step and place while the operator is at the panel.
    std::string step;
    // Records the step label while the operator is at the panel, then lets the operator go on.
    w->switchPictureShown = [&](int levers, int wanted) {
        step = w->lbStep->text().toStdString();
        op->onPicture(levers, wanted);
    };
    w->btDoAllClick();
    EXPECT_EQ(step, "4/13: DIP Switch test");
    EXPECT_TRUE(w->lbStep->text().isEmpty());
    EXPECT_EQ(w->cnt_err, 0);
    EXPECT_EQ(memo().back(), "=============ALL TEST OK================");
    EXPECT_EQ(memoCount(factory::kAllHardwareDone), 1);
    EXPECT_FALSE(memoHasPart("> FSK"));
    EXPECT_FALSE(memoHasPart("M-RAM"));
    // The folder is the work directory, then the device name for model 34, then "77", which is the
    // fixture's kVn.
    EXPECT_EQ(w->run.sensdir, (work.path() / getdevname(34) / "77").string());
    // The golden check masks the dates and verifies the last line as the CRC of the other lines.
    expectGolden(fs::path(w->run.sensdir) / "report_mch.txt", "standpyx_doall_report_mch.txt", true);
}

}  // namespace
}  // namespace standtest
