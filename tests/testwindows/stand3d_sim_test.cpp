// The 3D stand window against the simulated stand: its form, the signal test of the board's five
// channels, the module angles, the Bluetooth name and the board's folder.
#include <QCoreApplication>
#include <QPushButton>

#include "common/layout_check.h"
#include "factory/stand3d_sigtest.h"
#include "stand_fixture.h"
#include "testwindows/fm_man3dch.h"

namespace standtest {
namespace {

// Fixture for the 3D window's own tests. start3d opens and connects the window, w3 gives the
// 3D-only controls, and file reads what the window wrote into the board's folder.
class Stand3dOnSim : public StandOnSim {
protected:
    // The gain a board of the simulated stand has of its own.
    static constexpr std::uint16_t kOwnGain = 3;
    // Wraps board() in facingTargets so every channel has a target. Model 16 at firmware 350 is
    // the default. Tests pass 28 to see the angles refused and 324 to see the Classic-mode
    // warning.
    static sensorsim::SensorConfig standBoard(int model = 16, int version = 350) {
        return facingTargets(board(model, version));
    }
    void start3d(const sensorsim::SensorConfig& c = standBoard()) {
        start(fmMan3dch, c, "m3dconf.txt");
        // After a fatal failure in start the method returns early, so w3 stays null rather than
        // pointing at a window that never opened.
        if (HasFatalFailure()) return;
        w3 = fmMan3dch;
        // Connect runs here so the board is identified and the test buttons are enabled before
        // each test body.
        w3->btconClick();
    }
    // The vector starts empty, so the tests check its size or emptiness before taking back() or an
    // index.
    std::vector<std::string> file(const char* name) const {
        std::vector<std::string> v;
        platform::readTextLines(fs::path(w->run.sensdir) / name, v);
        return v;
    }
    // The same window as w, typed as TfmMan3dch so that eda2 to eda5, Image1 and the 3D buttons
    // can be reached.
    TfmMan3dch* w3 = nullptr;
};

// The signal test returns 1 and its ok line ends both the memo and report_man.txt. Afterwards the
// view is back at 0, the gain is kOwnGain again, the capture flag stays at 1 and reg_w holds 5.
TEST_F(Stand3dOnSim, SignalTestPassesAndLeavesTheBoardAsTheLastChannelLeftIt) {
    start3d();
    // folder() gives the report a folder. The test that clears sensdir shows the result without
    // one: -4 and no memo line.
    folder();
    factory::StandBench b = stand();
    EXPECT_EQ(factory::stand3dSigtest(b), 1);
    EXPECT_TRUE(memo().back().ends_with("> Signal : ok;")) << memo().back();
    ASSERT_FALSE(file("report_man.txt").empty());
    EXPECT_TRUE(file("report_man.txt").back().ends_with("> Signal : ok;"));
    EXPECT_EQ(s->reg(reg("d3_modeview")), 0) << "the view back";
    EXPECT_EQ(s->reg(reg("usil")), kOwnGain) << "the gain the test found put back";
    EXPECT_EQ(s->reg(reg("fl_zahv_alt")), 1) << "the capture left on";
    EXPECT_EQ(s->reg(reg("reg_w")), 5);
}

// A good board tested again still passes: its A0 is read at its own gain, not at the last gain
// step of the test before; the chain's SD step then saves the board's own gain.
TEST_F(Stand3dOnSim, SignalTestTwiceInARowPassesAndDoAllSavesTheBoardsOwnGain) {
    start3d();
    folder();
    factory::StandBench b = stand();
    EXPECT_EQ(factory::stand3dSigtest(b), 1);
    EXPECT_EQ(factory::stand3dSigtest(b), 1);
    EXPECT_TRUE(memo().back().ends_with("> Signal : ok;")) << memo().back();
    // The address is read once so that the same register can be compared live and in the flash
    // block after the do-all chain.
    const std::uint16_t usil = reg("usil");
    EXPECT_EQ(s->reg(usil), kOwnGain);
    // The save count is taken before the chain, so the ASSERT_GT shows that the SD step itself
    // wrote the block.
    const int saves = s->flashSaves();
    w->btDoAllClick();
    EXPECT_TRUE(memoHasPart("> SD OK; SD ON;"));
    ASSERT_GT(s->flashSaves(), saves) << "the SD step saved the block";
    EXPECT_EQ(s->flash().at(usil), kOwnGain);
    EXPECT_EQ(memo().back(), "=============ALL TEST OK================");
}

TEST_F(Stand3dOnSim, SignalTestNamesAFarChannelAndANarrowBand) {
    sensorsim::SensorConfig c = standBoard();
    // Moves the second distance entry 500 beyond its value. The message names it "channel 2"
    // because the channels are counted from one.
    c.stand.regDistanceMm[1] = 5428 + 500;
    start3d(c);
    // The low-gain ratio of 1.05 is what turns the result into "Narrow LF bandwidth".
    s->setStandSignal({.enabled = true, .lowGainRatio = 1.05});
    w->runStep(testwin::StandTest::Signal);
    EXPECT_TRUE(memo().back().ends_with("> Signal :error channel 2; Narrow LF bandwidth; ")) << memo().back();
    const std::vector<std::string> report = file("report_man.txt");
    ASSERT_FALSE(report.empty());
    EXPECT_TRUE(report.back().ends_with("Narrow LF bandwidth; "));
}

TEST_F(Stand3dOnSim, SignalTestLosingTheBoardMidwayStillRestoresTheViewAndChecks) {
    start3d();
    folder();
    sensorsim::Faults f;
    // Only reads of amp_a go unanswered. The ASSERT_NE guards that this is not the same register
    // as l_dist, so the other reads still succeed.
    f.silentReadRegister = reg("amp_a");
    ASSERT_NE(f.silentReadRegister, reg("l_dist")) << "the gain steps' reads alone fail";
    s->setFaults(f);
    factory::StandBench b = stand();
    // The result is -2, with "communication error" followed by the channel and band errors. The
    // view and the gain are still put back, as the checks below show.
    EXPECT_EQ(factory::stand3dSigtest(b), -2);
    EXPECT_TRUE(memo().back().ends_with(
        "> Signal :communication errorerror channel 4; 5; Wide LF bandwidth; Wide HF bandwidth; "))
        << memo().back();
    EXPECT_EQ(s->reg(reg("d3_modeview")), 0);
    EXPECT_EQ(s->reg(reg("usil")), kOwnGain) << "the gain put back after the failed step";
}

TEST_F(Stand3dOnSim, SignalTestWithoutAFolderLogsNothing) {
    start3d();
    // With an empty folder the test returns -4 before it writes to the memo or to the board.
    w->run.sensdir.clear();
    const std::size_t lines = memo().size();
    factory::StandBench b = stand();
    EXPECT_EQ(factory::stand3dSigtest(b), -4);
    EXPECT_EQ(memo().size(), lines);
    EXPECT_NE(s->reg(reg("d3_modeview")), 2) << "the board untouched";
}

// A stop while the signal test measures: the test ends its channels, nothing after it runs, and
// the chain with no failed step is still the FAIL line.
TEST_F(Stand3dOnSim, StopDuringTheSignalTestFailsTheChain) {
    start3d();
    // Stops the do-all chain at the consumption-current line. The signal result is still logged,
    // and nothing from the 4-20 mA step follows.
    doAllStoppedAt("> Consumption current");
    EXPECT_TRUE(memoHas("Aborted by user"));
    EXPECT_TRUE(memoHasPart("> Signal : ok;"));
    EXPECT_FALSE(memoHasPart("Out 4-20mA")) << "nothing after the stop";
    // No step counted an error, so the FAIL line comes from the stop alone.
    EXPECT_EQ(w->cnt_err, 0);
    EXPECT_EQ(memo().back(), "================FAIL====================");
    EXPECT_FALSE(w->run.fl_busy());
}

TEST_F(Stand3dOnSim, AnglesOfA3dBoardWrittenIntoItsFolderAndReadBack) {
    start3d();
    w3->eda2->setText("1.5");
    w3->eda3->setText("20");
    w3->eda4->setText("0");
    w3->eda5->setText("12.34");
    // Each angle is stored as a tenth of a unit. For example, 1.5 becomes 15 and 12.34 becomes 123
    // at beam_angles+4. The same numbers are written to angl.txt after the S/N.
    w3->btwangClick();
    EXPECT_TRUE(memoHas("Angles writing done"));
    EXPECT_TRUE(memoHasPart("> Modbus=246;")) << "the memo keeps its earlier lines";
    const int base = reg("beam_angles");
    EXPECT_EQ(s->reg(static_cast<std::uint16_t>(base + 1)), 15);
    EXPECT_EQ(s->reg(static_cast<std::uint16_t>(base + 4)), 123);
    const auto angl = file("angl.txt");
    ASSERT_EQ(angl.size(), 1u);
    EXPECT_TRUE(angl[0].ends_with(" S/N=1234 > a2=15; a3=200; a4=0; a5=123;")) << angl[0];
    for (QLineEdit* e : {w3->eda2, w3->eda3, w3->eda4, w3->eda5}) e->clear();
    // The model is cleared before the read, so the value of 16 afterwards shows that reading the
    // angles sets the window's own model.
    w->ident.sens_tip = 0;
    w3->btrangClick();
    EXPECT_TRUE(memoHas("Angles reading done"));
    EXPECT_EQ(w3->eda2->text(), "1.5");
    // 123 tenths reads back as "12.3": the second decimal of the entered value is lost.
    EXPECT_EQ(w3->eda5->text(), "12.3");
    EXPECT_EQ(w->ident.sens_tip, 16) << "the window's own model";
}

TEST_F(Stand3dOnSim, AnglesRefusedOnAModel28Board) {
    // A model-28 board is refused both ways. No register is written, no angl.txt is made, the
    // fields keep "5" and the model stays 28.
    start3d(standBoard(28));
    for (QLineEdit* e : {w3->eda2, w3->eda3, w3->eda4, w3->eda5}) e->setText("5");
    w3->btwangClick();
    EXPECT_EQ(memo().back(), "Only for 3d sensor");
    EXPECT_EQ(s->reg(static_cast<std::uint16_t>(reg("beam_angles") + 1)), 0);
    EXPECT_FALSE(fs::exists(fs::path(w->run.sensdir) / "angl.txt"));
    w3->btrangClick();
    EXPECT_EQ(memo().back(), "Only for 3d sensor");
    EXPECT_EQ(w3->eda2->text(), "5");
    EXPECT_EQ(w->ident.sens_tip, 28);
}

TEST_F(Stand3dOnSim, AnglesWithoutAnAnsweringBoard) {
    start3d();
    s->setFaults({.silent = true});
    w3->btrangClick();
    EXPECT_EQ(memo().back(), "Communication error. Connect the sensor.");
}

// The Bluetooth step first writes znum.txt holding the serial number 1234, then sets the name
// KAV-1234 and then Classic mode. Each success adds one line to report_man.txt, giving two lines
// in order.
TEST_F(Stand3dOnSim, BluetoothNameAndClassicModeWithZnumFile) {
    start3d();
    w3->btSetBTNameClick();
    EXPECT_TRUE(memoHas("znum.txt ok"));
    EXPECT_TRUE(memoHas("Set Bluetooth module name: KAV-1234 OK"));
    EXPECT_TRUE(memoHas("set Bluetooth Classic OK"));
    const auto znum = file("znum.txt");
    ASSERT_EQ(znum.size(), 1u);
    EXPECT_TRUE(znum[0].ends_with(" > ZNUM = 1234;"));
    const auto rep = file("report_man.txt");
    ASSERT_EQ(rep.size(), 2u);
    EXPECT_TRUE(rep[0].ends_with("> Set Bluetooth module name: KAV-1234 OK"));
    EXPECT_TRUE(rep[1].ends_with("> set Bluetooth Classic OK"));
    EXPECT_FALSE(w->run.fl_busy());
}

TEST_F(Stand3dOnSim, BluetoothOnFirmware324PassesWithoutTheClassicMode) {
    // On firmware 324 the name is still set. Classic mode is skipped with a warning, so the report
    // holds only the name line.
    start3d(standBoard(16, 324));
    w3->btSetBTNameClick();
    EXPECT_TRUE(memoHas("Set Bluetooth module name: KAV-1234 OK"));
    EXPECT_TRUE(memoHas("324 firmware may not set BT Classic mode"));
    EXPECT_TRUE(memoHas("Use vbp.325 or higher"));
    EXPECT_FALSE(memoHasPart("Classic OK"));
    EXPECT_EQ(file("report_man.txt").size(), 1u) << "the name's line only";
}

TEST_F(Stand3dOnSim, BluetoothNameRefusedByTheBoard) {
    sensorsim::SensorConfig c = standBoard();
    // The board refuses command 73. As the expectations show, only the name step fails, and the
    // Classic step still succeeds and reports.
    c.production.failingCommands = {73};
    start3d(c);
    w3->btSetBTNameClick();
    EXPECT_TRUE(memoHas("ERROR Bluetooth module name"));
    const auto rep = file("report_man.txt");
    ASSERT_EQ(rep.size(), 1u) << "the Classic mode's line only";
    EXPECT_TRUE(rep[0].ends_with("> set Bluetooth Classic OK"));
}

TEST_F(Stand3dOnSim, BluetoothWithoutItsFolderReportsIntoNoOtherBoardsFolder) {
    start3d();
    folder();
    const fs::path before = w->run.sensdir;
    // The next board's folder cannot be made: a file stands where it would go.
    w->ident.sens_vn = 78;
    ASSERT_TRUE(platform::writeTextLines(work.path() / "57K2_3d" / "78", {"x"}));
    w->edVN->setText("78");
    s->setReg(reg("vnum"), 78);
    w3->btSetBTNameClick();
    EXPECT_TRUE(memoHas("znum.txt err"));
    EXPECT_TRUE(memoHas("Set Bluetooth module name: KAV-1234 OK"));
    // Neither file may land in the folder of the board tested before.
    EXPECT_FALSE(fs::exists(before / "report_man.txt")) << "the lines went to the previous board's report";
    EXPECT_FALSE(fs::exists(before / "znum.txt"));
}

TEST_F(Stand3dOnSim, AnExistingFolderIsFoundWhateverItsCase) {
    // The folder already exists with a different letter case. folder() reuses it and creates no
    // second folder with the lower-case name.
    fs::create_directories(work.path() / "57K2_3D" / "77");
    start3d();
    folder();
    EXPECT_EQ(w->run.sensdir, (work.path() / "57K2_3D" / "77").string());
    EXPECT_FALSE(fs::exists(work.path() / "57K2_3d"));
}

// The window as the operator sees it: the dialog's client area, every button wide enough for its
// caption; the picture kept where KAV_SHOT_DIR points.
TEST_F(Stand3dOnSim, WindowAsTheOperatorSeesIt) {
    start3d();
    w3->btrangClick();
    w->lbStep->setText("3/9: Signal");  // the chain's step, laid out with the rest
    // Events are processed so the new step label is laid out before the grab.
    QCoreApplication::processEvents();
    const QImage shot = w->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(798, 456));
    for (const QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->isVisible()) {
            // The minimum size hint covers each button's caption, so a narrower button would cut
            // it off.
            EXPECT_GE(b->width(), b->minimumSizeHint().width()) << b->objectName().toStdString();
        }
    }
    EXPECT_TRUE(w3->Image1->isVisible());
    EXPECT_TRUE(w3->eda2->isVisible());
    const std::vector<std::string> faults = layoutcheck::faults(w);
    // gtest evaluates the streamed message only on failure, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(faults.empty()) << faults.front();
    // The picture is saved only when KAV_SHOT_DIR is set. Otherwise the test still checks the
    // window but keeps no file.
    if (const char* dir = std::getenv("KAV_SHOT_DIR")) shot.save(QString::fromUtf8(dir) + "/man3dch.png");
}

}  // namespace
}  // namespace standtest
