// The monitor's status bar scheduler, its info and live texts, the register fields and keys, the
// modal launcher and the close path.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "common/act_when.h"
#include "link/msgtab.h"
#include "monitor/feature_flags.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"
#include "monitor_sim_fixture.h"

namespace monitortest {
namespace {

// QColor forms of the three colours below, used to check what the bar shows.
const QColor kRed(255, 0, 0), kLime(0, 255, 0), kYellow(255, 255, 0);
// Colour values hold red in the low byte: ShowStatus with clRed shows as QColor(255, 0, 0) on the
// bar, as the tests compare.
constexpr std::uint32_t clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF;

std::string bar() {
    return Form7->SB1->text().toStdString();
}
// ShowStatus paints its colour into the Window role of SB1's palette.
QColor barColour() {
    return Form7->SB1->palette().color(QPalette::Window);
}

// sendEvent delivers the key synchronously, so its handler has run when press returns; text
// carries the typed character for letter and digit keys.
void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &e);
}

// ---- status bar: no sensor needed ----

class StatusBar : public startuptest::ProgramTest {
protected:
    void SetUp() override {
        startuptest::ProgramTest::SetUp();
        startProgram();
        // With TSB1 stopped, the queue moves only when a test calls TSB1Timer itself.
        Form7->TSB1->stop();
        Form7->sb_level = 2;  // the permanent line stands: the next message shows at once
    }
    // Counts the non-empty entries of one level's queue; empty strings mark free slots.
    static int queued(int level) {
        int n = 0;
        for (const auto& t : Form7->sb_queue[static_cast<std::size_t>(level)]) n += !t.empty();
        return n;
    }
};

// The first message shows at once, and the other two queue at level 0 and start TSB1; each tick
// shows the next one in its own colour, and a tick with nothing waiting stops the timer.
TEST_F(StatusBar, MessagesOfABurstFollowEachOtherInTheirOwnColours) {
    Form7->ShowStatus("first", 0, clLime);
    Form7->ShowStatus("second failed", 0, clRed);
    Form7->ShowStatus("third", 0, clLime);
    EXPECT_EQ(bar(), "first");
    EXPECT_TRUE(Form7->TSB1->isActive());
    EXPECT_EQ(queued(0), 2);
    Form7->TSB1Timer();
    EXPECT_EQ(bar(), "second failed");
    EXPECT_EQ(barColour(), kRed) << "a queued failure stays red";
    EXPECT_EQ(Form7->TSB1->interval(), 1000);
    Form7->TSB1Timer();
    EXPECT_EQ(bar(), "third");
    EXPECT_EQ(barColour(), kLime);
    Form7->TSB1Timer();
    EXPECT_FALSE(Form7->TSB1->isActive());
    EXPECT_EQ(bar(), "third") << "the last message stands";
}

// The interval is set by how many messages wait when the tick runs: 10 keep 1000 ms, 11 give 700,
// 16 give 100 and 18 give 10.
TEST_F(StatusBar, ALongQueueSpeedsThePacing) {
    struct Case {
        int waiting, interval;
    };
    for (const Case c : {Case{10, 1000}, Case{11, 700}, Case{16, 100}, Case{18, 10}}) {
        SCOPED_TRACE(c.waiting);
        // Timer, interval, queue and level are reset so each case starts alike.
        Form7->TSB1->stop();
        Form7->TSB1->setInterval(1000);
        Form7->sb_queue = {};
        Form7->sb_level = 2;
        // "shown" takes the bar at once, so exactly c.waiting messages are queued.
        Form7->ShowStatus("shown", 0, clLime);
        for (int i = 0; i < c.waiting; ++i) Form7->ShowStatus("waiting " + std::to_string(i), 0, clLime);
        ASSERT_EQ(queued(0), c.waiting);
        Form7->TSB1Timer();
        EXPECT_EQ(Form7->TSB1->interval(), c.interval);
    }
}

// A level-1 warning shows; a level-2 frame line does not replace it, but a level-0 error replaces
// it at once, in red.
TEST_F(StatusBar, LevelsPushAsideOrWait) {
    Form7->ShowStatus("warning", 1, clYellow);
    Form7->ShowStatus("  SUM=1; ERR=0; CRC=0", 2, 0);
    EXPECT_EQ(bar(), "warning") << "a frame line never interrupts a timed message";
    Form7->ShowStatus("error", 0, clRed);
    EXPECT_EQ(bar(), "error") << "an outcome pushes a warning aside at once";
    EXPECT_EQ(barColour(), kRed);
    Form7->TSB1Timer();  // queues empty: the timer stops
    // With the timer stopped and the queues empty, a frame line shows at once and the level
    // returns to 2.
    Form7->ShowStatus("  SUM=2; ERR=0; CRC=0", 2, 0);
    EXPECT_EQ(bar(), "  SUM=2; ERR=0; CRC=0");
    EXPECT_EQ(Form7->sb_level, 2);
}

// The first message takes the bar; of the 25 that follow, w0 to w20 are kept (21 entries) and w21
// to w24 are dropped.
TEST_F(StatusBar, AFullQueueDropsFurtherMessages) {
    Form7->ShowStatus("shown", 1, clYellow);
    for (int i = 0; i < 25; ++i) Form7->ShowStatus("w" + std::to_string(i), 1, clYellow);
    EXPECT_EQ(queued(1), 21);
    EXPECT_EQ(Form7->sb_queue[1][20], "w20");
}

// ---- info and live texts ----

struct InfoCase {
    // Fields: the name for the trace, the frame's status and inclinometer code, a part expected in
    // lbf3, the expected T, X and Y labels, and X's colour.
    const char* name;
    std::uint16_t status;
    std::uint16_t inclin;
    std::string lbf3Part;
    std::string t, x, y;
    QColor xColour;
};

// Status 0x8001 with code 2000 shows the supply line and empty live labels; code 0 shows T, X and
// Y; 1700 prefixes IE:1700 but keeps the axes; 1900 shows only IE:1900; 34000 marks both axes as
// errors in red.
TEST_F(StatusBar, InfoAndLiveTextsDescribeTheFrame) {
    const QColor blue(0, 0, 255);
    const InfoCase cases[] = {
        {"StatusBits", 0x8001, 2000, "Uc=24.0; ", "", "", "", blue},
        {"InclinOk", 0, 0, " T=23.5; X=1.5; Y=-2.0; ", "T= 23.5", "X= 1.5", "Y=  -2", blue},
        {"InclinError1700", 0, 1700, "IE:1700; X=1.5; Y=-2.0; ", "IE:1700", "X= 1.5", "Y=  -2", blue},
        {"InclinError1900", 0, 1900, "IE:1900", "IE:1900", "", "", kRed},
        {"InclinAxesFailed", 0, 34000, " T=23.5; X=error; Y=error", "T= 23.5", "X= error", "Y= error", kRed},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same frame apart from status and the inclinometer code.
        TFotFile& f = *fot_file;
        f.reg = 9;
        f.VerBP = 350;
        f.fl_status = c.status;
        f.fl_Inclin = c.inclin;
        f.inclin = TInclin{23.5f, 1.5f, -2.0f};
        f.kod_pw = 240;
        f.comment = "note";
        Form7->fl_MonitorOn = false;
        Form7->ShowFotInfo();
        const std::string l2 = Form7->lbf2->text().toStdString();
        const std::string l3 = Form7->lbf3->text().toStdString();
        EXPECT_NE(l3.find(c.lbf3Part), std::string::npos) << l3;
        EXPECT_NE(l3.find("Comment: note"), std::string::npos);
        if (c.status == 0x8001) {
            // 0x8001 is 32769 with bits 15 and 0 set; the tooltip joins status_bits entries 0 and
            // 15 with CRLF.
            EXPECT_NE(l2.find("STATUS=32769  1000000000000001"), std::string::npos) << l2;
            EXPECT_EQ(Form7->lbf2->toolTip().toStdString(), status_bits[0] + "\r\n" + status_bits[15]);
        }
        Form7->ShowLiveValues();
        EXPECT_EQ(Form7->lbT->text().toStdString(), c.t);
        EXPECT_EQ(Form7->lbX->text().toStdString(), c.x);
        EXPECT_EQ(Form7->lbY->text().toStdString(), c.y);
        // X's colour is checked only when X has text.
        if (!c.x.empty()) {
            EXPECT_EQ(Form7->lbX->palette().color(QPalette::WindowText), c.xColour);
        }
    }
}

TEST_F(StatusBar, TheScaleLineLeavesOutTheNormalisationWithoutACorrection) {
    for (int akor : {50000, 12000}) {
        SCOPED_TRACE(akor);
        // AKor 50000 leaves AN= out of the scale line and 12000 puts it in; K= is there in both
        // cases.
        fot_file->AKor = akor;
        // Level 2 lets the scale line replace the permanent line at once.
        Form7->sb_level = 2;
        Form7->ShowScaleStatus();
        EXPECT_EQ(bar().find("AN=") != std::string::npos, akor != 50000) << bar();
        EXPECT_NE(bar().find("K="), std::string::npos);
    }
}

TEST_F(StatusBar, ThePointerOverTheEchoShowsItsPositionOnTheStatusLine) {
    Form7->show();
    // The window's first permanent line is shown now, as it is soon after the window was made: left
    // to its timer, a busy machine could run it from inside the pointer's handler, after its line.
    Form7->TStartTimer();
    Form7->index = 0;
    // Timer stopped and level 2, so the pointer's status line shows at once.
    Form7->TSB1->stop();
    Form7->sb_level = 2;
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 100), QPointF(200, 100), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // A move at (200, 100) with no button held; the line must carry the X position and SUM=0, and
    // fl_mu must stay 0.
    QCoreApplication::sendEvent(Form7->viewimage, &move);
    EXPECT_NE(bar().find("    X:"), std::string::npos) << bar();
    EXPECT_NE(bar().find("SUM=0"), std::string::npos);
    EXPECT_EQ(Form7->fl_mu, 0);
}

// "manufacture" with "chman" gives mode 2, "manufacture" alone gives mode 1 and other lines give
// 0; btap and cbAmpNorm are visible in the first two rows and hidden in the last.
TEST_F(StatusBar, FeatureFlagsChooseTheProductionModeAtShow) {
    struct Case {
        std::vector<std::string> lines;
        int mode;
        bool ap, ampNorm;
    };
    const Case cases[] = {
        {{"manufacture", "chman"}, 2, true, true},
        {{"manufacture"}, 1, true, true},
        {{"tag"}, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        writeConfig("xxx.txt", c.lines);
        Form7->hide();
        Form7->show();
        EXPECT_EQ(Form7->manufacture_mode, c.mode);
        EXPECT_EQ(Form7->btap->isVisibleTo(Form7), c.ap);
        EXPECT_EQ(Form7->cbAmpNorm->isVisibleTo(Form7), c.ampNorm);
    }
    // This fixture's teardown does not reset fl_xxx, so the test does it.
    fl_xxx = 0;
}

// isVisibleTo(Form7) checks a control against the form, so the result does not depend on whether
// the window is mapped on screen.
TEST_F(StatusBar, TheViewerFaceHidesTheLiveControls) {
    Form7->fl_FotView = true;
    Form7->show();
    EXPECT_FALSE(Form7->BTStart->isVisibleTo(Form7));
    EXPECT_FALSE(Form7->EdNd->isVisibleTo(Form7));
    // The viewer face shrinks Panel1 to 52; the live face restores 84.
    EXPECT_EQ(Form7->Panel1->height(), 52);
    Form7->hide();
    Form7->fl_FotView = false;
    Form7->show();
    EXPECT_TRUE(Form7->BTStart->isVisibleTo(Form7));
    EXPECT_EQ(Form7->Panel1->height(), 84);
}

// ---- with a sensor ----

class MonitorControls : public MonitorOnSim {
protected:
    void TearDown() override {
        // Clears fl_ext so the extended mode does not carry into the next test.
        fl_ext = false;
        MonitorOnSim::TearDown();
    }
};

// 70000 does not fit 16 bits; Enter shows msg(100), turns the register field magenta and writes
// nothing, not even to 70000 & 0xFFFF, which is 4464.
TEST_F(MonitorControls, RegisterWriteFieldRefusesBadNumbersAndLogsTheWrite) {
    sensorsim::Sensor& s = connect();
    fl_ext = true;
    Form7->EdWritReg->setText("70000");
    Form7->EdWritVal->setText("2");
    press(Form7->EdWritVal, Qt::Key_Return);
    EXPECT_EQ(dialogs.texts().back(), msg(100));
    EXPECT_EQ(Form7->EdWritReg->palette().color(QPalette::Base), QColor(255, 0, 255));
    EXPECT_EQ(s.written().count(static_cast<std::uint16_t>(70000 & 0xFFFF)), 0u);

    // With the read field on the same register 326, the write is logged as W326,2, reported as OK
    // in lime and read back into edReadVal.
    Form7->EdWritReg->setText("326");
    Form7->EdReadReg->setText("326");
    press(Form7->EdWritVal, Qt::Key_Return);
    EXPECT_EQ(s.written().at(326), 2);
    EXPECT_TRUE(logHas("W326,2"));
    EXPECT_EQ(bar(), "W:326:2 = OK");
    EXPECT_EQ(barColour(), kLime);
    EXPECT_EQ(Form7->edReadVal->text(), "2");

    // Without fl_ext, Enter in the value field writes nothing.
    fl_ext = false;
    Form7->EdWritVal->setText("9");
    press(Form7->EdWritVal, Qt::Key_Return);
    EXPECT_EQ(s.written().at(326), 2) << "outside the extended mode Enter writes nothing";
}

TEST_F(MonitorControls, RegisterMonitorAveragesAndTracksItsDifferences) {
    sensorsim::Sensor& s = connect();
    s.setReg(400, 100);
    // A window of 1 user value, so edReadVal shows each raw reading.
    FMVOptions->EdNumUsr->setText("1");
    Form7->EdReadReg->setText("400");
    Form7->SBRegMonitor->click();
    ASSERT_TRUE(Form7->fl_RegMonitor);
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->edReadVal->text() == "100"; }));
    s.setReg(400, 130);
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->edReadVal->text() == "130"; }));
    // The difference is taken from the first reading, 100: 130 gives dl:30, 90 gives dl:-10, and
    // dlm keeps the largest, 30.
    EXPECT_EQ(Form7->lbDelta->text(), "dl:30");
    s.setReg(400, 90);
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->edReadVal->text() == "90"; }));
    EXPECT_EQ(Form7->lbDelta->text(), "dl:-10");
    EXPECT_EQ(Form7->lbDeltaMax->text(), "dlm:30");
    // Unchecking stops the monitor and frees its request, leaving id_readreg at -1.
    Form7->SBRegMonitor->click();
    EXPECT_FALSE(Form7->fl_RegMonitor);
    EXPECT_EQ(Form7->id_readreg, -1);

    // The running average over a window of 4 values.
    int first = 1;
    // With a window of 4 and first set: 10; (10+20)/2 = 15; 20; (10+20+30+40)/4 = 25; then 10
    // drops out, so (20+30+40+50)/4 = 35.
    const int values[] = {10, 20, 30, 40, 50};
    const int means[] = {10, 15, 20, 25, 35};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Form7->usr_regval(values[i], 4, first), means[i]) << i;
    EXPECT_EQ(Form7->usr_regval(7, 1, first), 7) << "a window of 1 averages nothing";
}

TEST_F(MonitorControls, EnterInTheReadFieldReadsOnceOrMovesTheRunningMonitor) {
    sensorsim::Sensor& s = connect();
    s.setReg(410, 11);
    s.setReg(411, 22);
    Form7->EdReadReg->setText("410");
    // With the monitor off, Enter reads the register once; with it running, Enter moves it to the
    // new register and it keeps cycling.
    press(Form7->EdReadReg, Qt::Key_Return);
    EXPECT_FALSE(Form7->fl_RegMonitor) << "a single read";
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->edReadVal->text() == "11"; }));

    Form7->SBRegMonitor->click();
    ASSERT_TRUE(Form7->fl_RegMonitor);
    Form7->EdReadReg->setText("411");
    press(Form7->EdReadReg, Qt::Key_Return);
    EXPECT_TRUE(Form7->fl_RegMonitor);
    EXPECT_TRUE(Form7->SBRegMonitor->isChecked());
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->edReadVal->text() == "22"; }));
    s.setReg(411, 23);
    EXPECT_TRUE(testutil::waitUntil([] { return Form7->edReadVal->text() == "23"; })) << "still cyclic";
}

TEST_F(MonitorControls, SwitchKeysWriteTheirRegister) {
    sensorsim::Sensor& s = connect();
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::uint16_t reg, value;
        const char* text;
    };
    // F5 with Shift sets register 4 and F5 alone resets it; F6 alone sets register 5 and with
    // Shift clears it; V alone sets register 15 and with Shift clears it.
    const Case cases[] = {
        {Qt::Key_F5, Qt::ShiftModifier, 4, 1, "Window has been set"},
        {Qt::Key_F5, Qt::NoModifier, 4, 0, "Window has been reset"},
        {Qt::Key_F6, Qt::NoModifier, 5, 1, "Power trigger ON"},
        {Qt::Key_F6, Qt::ShiftModifier, 5, 0, "Power trigger OFF"},
        {Qt::Key_V, Qt::NoModifier, 15, 1, "Capture mode ON"},
        {Qt::Key_V, Qt::ShiftModifier, 15, 0, "Capture mode OFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each outcome must show at once, so it can be read before the next key.
        Form7->sb_level = 2;
        Form7->TSB1->stop();
        press(Form7->EdNd, c.key, c.mods);
        EXPECT_EQ(s.written().at(c.reg), c.value);
        EXPECT_EQ(bar(), c.text);
        EXPECT_EQ(barColour(), kLime);
    }
}

TEST_F(MonitorControls, ALetterKeyWithTheFocusInTheAddressFieldRunsItsMenuItem) {
    connect();
    Form7->EdReadReg->setText("300");
    Form7->EdReadReg->deselect();
    // R runs its menu item: the address field keeps its text, 7, and the item selects all of
    // EdReadReg, so "300" becomes the selected text.
    press(Form7->EdNd, Qt::Key_R, Qt::NoModifier, "r");
    EXPECT_EQ(Form7->EdNd->text(), "7") << "the letter never reaches the field";
    EXPECT_EQ(Form7->EdReadReg->selectedText(), "300");
    press(Form7->EdNd, Qt::Key_5, Qt::NoModifier, "5");
    EXPECT_EQ(Form7->EdNd->text().right(1), "5") << "digits are typed";
}

TEST_F(MonitorControls, AddressEntryTakes255ForOutOfRangeAndHoldsOffASecondEnter) {
    connect();
    // Both 0 and 300 are out of range and become 255, start the TND hold-off and start the
    // monitor.
    for (const char* typed : {"0", "300"}) {
        SCOPED_TRACE(typed);
        // Each entry starts with the monitor off and no hold-off running.
        if (Form7->fl_MonitorOn) Form7->BTStart->click();
        Form7->TND->stop();
        Form7->EdNd->setText(typed);
        press(Form7->EdNd, Qt::Key_Return);
        EXPECT_EQ(Form7->EdNd->text(), "255");
        EXPECT_TRUE(Form7->TND->isActive());
        EXPECT_TRUE(Form7->fl_MonitorOn) << "the first sensor answers the broadcast address";
    }
    Form7->BTStart->click();
    ASSERT_FALSE(Form7->fl_MonitorOn);
    // The hold-off as it runs after an entry (a slow connection may have outlasted the first).
    Form7->TND->start();
    press(Form7->EdNd, Qt::Key_Return);
    EXPECT_FALSE(Form7->fl_MonitorOn) << "a second Enter within 800 ms does nothing";
}

TEST_F(MonitorControls, RegUsilSweepWritesEachStepThenReports) {
    sensorsim::Sensor& s = connect();
    // Starting at REG 1 and USIL 0, ten ticks show REG 1 to 5, then USIL 0 to 3, then the done
    // line; the last values written are 5 and 3.
    Form7->ru_reg = 1;
    Form7->ru_usil = 0;
    std::vector<std::string> shown;
    for (int i = 0; i < 10; ++i) {
        // Each tick's text shows at once and is captured before the next tick.
        Form7->sb_level = 2;
        Form7->TSB1->stop();
        Form7->truTimer();
        shown.push_back(bar());
    }
    EXPECT_EQ(shown.front(), "REG = 1;");
    EXPECT_EQ(shown[4], "REG = 5;");
    EXPECT_EQ(shown[5], "USIL = 0;");
    EXPECT_EQ(shown[8], "USIL = 3;");
    EXPECT_EQ(shown[9], "REG-USIL check done");
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(regmap::reg_w)), 5);
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(regmap::usil)), 3);
}

TEST_F(MonitorControls, CtrlTShowsTheCheckWindowBetweenAStopAndARestart) {
    connect();
    // The "full" line in 3dset.txt makes Ctrl+T launch the check window.
    writeConfig("3dset.txt", {"full"});
    Form7->BTStart->click();
    ASSERT_TRUE(Form7->fl_MonitorOn);
    int shownWhileStopped = -1;
    const testutil::CloseEachShowing closer(
        "the launcher's window shown modal",
        [] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr; },
        [&] {
            // 1 if the monitor was stopped when the window showed, 0 if it ran; -1 means the
            // window has not shown yet.
            shownWhileStopped = Form7->fl_MonitorOn ? 0 : 1;
            qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject();
        },
        1, std::chrono::seconds(10), testutil::endActiveModal, std::chrono::milliseconds(10));
    // The key arms TWaitcon; after the window is rejected the monitor restarts, fmsm is cleared
    // and a graph request is live again.
    press(Form7->EdNd, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(Form7->TWaitcon->isActive()) << "the key only arms the launcher";
    ASSERT_TRUE(testutil::waitUntil([&] { return shownWhileStopped != -1 && Form7->fl_MonitorOn; }));
    EXPECT_EQ(shownWhileStopped, 1);
    EXPECT_EQ(Form7->fmsm, nullptr);
    EXPECT_GT(Form7->id_graph, 0);
}

TEST_F(MonitorControls, ClosingWhileRunningStopsAndClosesOnceIdle) {
    connect();
    Form7->BTStart->click();
    ASSERT_TRUE(Form7->fl_MonitorOn);
    // Close stops the monitor at once; the window hides later, once idle, with id_graph back at
    // -1.
    Form7->close();
    EXPECT_FALSE(Form7->fl_MonitorOn);
    EXPECT_TRUE(testutil::waitUntil([] { return !Form7->isVisible(); }, std::chrono::seconds(5)));
    EXPECT_EQ(Form7->id_graph, -1);
}

TEST_F(MonitorControls, SetWritAddressTakesTheWholeRegisterNumber) {
    connect();
    TFotFile& f = *fot_file;
    // 901 zero words, with perNum 200, so reg at offset 150 lies inside the block.
    f.per.assign(901, 0);
    f.perNum = 200;
    const int reg = regmap::znum + 150;
    f.setParWord(reg, 4321);
    Form7->fl_FotView = false;
    TParamLabel* label = Form7->paramLabel(7);
    // A hint with both parts takes the W number, 1234, for the register and the block's value at
    // R, 4321; with only R, the register field takes the whole R number.
    label->setHint(QString("R%1; W%2").arg(reg).arg(1234));
    Form7->SetWritAddress(label);
    EXPECT_EQ(Form7->EdWritReg->text(), "1234");
    EXPECT_EQ(Form7->EdWritVal->text(), "4321") << "register " << reg << " is in the block";
    label->setHint(QString("R%1").arg(reg));
    Form7->SetWritAddress(label);
    EXPECT_EQ(Form7->EdWritReg->text().toInt(), reg);
}

}  // namespace
}  // namespace monitortest
