// The view options dialog: its field rules, OK and closing, the filter's type boxes and the
// criteria taken from a snapshot.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <memory>

#include "link/globals.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "viewer_fixture.h"

namespace {

// Sends only the press, with its "\r" text, straight to the widget, bypassing focus.
void enter(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(w, &press);
}
// A tab focus-out runs the field's exit rules without moving real focus.
void tabOut(QWidget* w) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(w, &out);
}

// Fixture over ViewerTest for the shared options dialog; dialogs collects the message boxes shown
// during a test.
class Options : public ViewerTest {
protected:
    TFMVOptions& dlg() { return *FMVOptions; }
    // HART modem mode for the test's lifetime.
    void hart() {
        // The tcol built here serves as the HART link. The global dev_link points at it until the
        // case or TearDown restores savedLink_.
        link_ = std::make_unique<tcol>(0, 1, 2, 2, 1, 131);
        savedLink_ = dev_link;
        dev_link = link_.get();
    }
    void TearDown() override {
        // Restores only while link_ is set; table cases that undo HART reset link_, so the restore
        // does not run twice.
        if (link_) dev_link = savedLink_;
        ViewerTest::TearDown();
    }

public:
    platform::DialogResponder dialogs;
    std::unique_ptr<tcol> link_;
    tcol* savedLink_ = nullptr;
};

// The rules of OK, as a table: what the field holds afterwards and what it changed.
TEST_F(Options, OkRulesTable) {
    // field points to a QLineEdit member, so one loop can try each field of the same dialog.
    struct Case {
        const char* name;
        bool hartMode;
        QLineEdit* TFMVOptions::*field;
        const char* typed;
        const char* fieldAfter;
        std::function<void(Options&)> check;
    };
    // Intervals are typed in seconds and stored in ms: 3 gives 3000. In HART mode the floors
    // become 10 s for snapshots and 5 s for the journal.
    const Case cases[] = {
        {"snapshot interval 1 becomes 2, timer untouched", false, &TFMVOptions::EdTFot, "1", "2",
         [](Options&) { EXPECT_EQ(Form7->Tfot->interval(), 777); }},
        {"snapshot interval 3 is taken", false, &TFMVOptions::EdTFot, "3", "3",
         [](Options&) { EXPECT_EQ(Form7->Tfot->interval(), 3000); }},
        {"HART: snapshot interval floor 10", true, &TFMVOptions::EdTFot, "4", "10",
         [](Options&) { EXPECT_EQ(Form7->Tfot->interval(), 10000); }},
        {"HART: journal interval 2 becomes 5", true, &TFMVOptions::edTgur, "2", "5",
         [](Options&) { EXPECT_EQ(Form7->TGur->interval(), 5000); }},
        {"journal interval 0 keeps a 50 ms floor", false, &TFMVOptions::edTgur, "0", "0",
         [](Options&) { EXPECT_EQ(Form7->TGur->interval(), 50); }},
        {"amplitude factor 1000 is refused on OK", false, &TFMVOptions::edkAmpLen, "1000", "1000",
         [](Options&) { EXPECT_EQ(fotwiev->k_AmpLen, 16.0); }},
        {"envelope above 215 is cut", false, &TFMVOptions::edmaxenv, "300", "300",
         [](Options&) { EXPECT_EQ(fot_file->maxEnv, 215); }},
        {"empty address keeps ShowMB", false, &TFMVOptions::EdMB, "", "",
         [](Options&) { EXPECT_EQ(Form7->ShowMB, 42); }},
        {"address 300 is refused", false, &TFMVOptions::EdMB, "300", "300",
         [](Options&) { EXPECT_EQ(Form7->ShowMB, 42); }},
        {"address 7 is taken", false, &TFMVOptions::EdMB, "7", "7",
         [](Options&) { EXPECT_EQ(Form7->ShowMB, 7); }},
        {"F0 that is no number is cleared and counts 0", false, &TFMVOptions::edF0, "x1", "",
         [](Options&) { EXPECT_EQ(Form7->ShowF0, 0); }},
        {"register priority 11 is refused with its message", false, &TFMVOptions::edRegPrior, "11", "11",
         [](Options& t) {
             EXPECT_EQ(Form7->ReadRegPrior, 1);
             EXPECT_EQ(t.dialogs.texts().size(), 1u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hartMode) hart();
        // Known values before each OK, such as 777 ms and ShowMB 42, show whether OK changed a
        // timer or value or left it alone.
        Form7->Tfot->setInterval(777);
        Form7->TGur->setInterval(777);
        Form7->ShowMB = 42;
        Form7->ShowF0 = 9;
        fotwiev->k_AmpLen = 16.0;
        dialogs.clear();
        QLineEdit* e = dlg().*c.field;
        const QString before = e->text();
        e->setText(QString::fromUtf8(c.typed));
        dlg().okClick();
        EXPECT_EQ(e->text(), QString::fromUtf8(c.fieldAfter));
        c.check(*this);
        // The field is put back, so each later case differs from the start only in its own field.
        e->setText(before);
        if (c.hartMode) {
            // HART is undone inside the loop so the cases after it run in normal mode.
            dev_link = savedLink_;
            link_.reset();
        }
    }
}

// Enter and exit take a field at once, or refuse it with the range message and keep the old value.
TEST_F(Options, EnterAndExitRules) {
    // 300 is outside 1..100, so Enter refuses it and keeps 70. An empty field on exit takes the
    // top value, 100.
    fotwiev->AverageRange = 70;
    dlg().EdAS->setText("300");
    enter(dlg().EdAS);
    EXPECT_EQ(fotwiev->AverageRange, 70);
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "Value must belong to range 1..100");
    dlg().EdAS->setText("");
    tabOut(dlg().EdAS);
    EXPECT_EQ(fotwiev->AverageRange, 100);

    // 1000 is the top on Enter, one past it on OK.
    dlg().edkAmpLen->setText("1000");
    enter(dlg().edkAmpLen);
    EXPECT_EQ(fotwiev->k_AmpLen, 1000.0);
    fotwiev->k_AmpLen = 16.0;
    dlg().okClick();
    EXPECT_EQ(fotwiev->k_AmpLen, 16.0);

    dialogs.clear();
    // On Enter, 4 is taken at once as 4000 ms and marks the fast flag. 1001 is refused with the
    // message built from the msg(86) parts around 1 and 1000, and 4000 stays.
    dlg().EdTFot->setText("4");
    enter(dlg().EdTFot);
    EXPECT_EQ(Form7->Tfot->interval(), 4000);
    EXPECT_TRUE(Form7->fl_FastFot);
    dlg().EdTFot->setText("1001");
    enter(dlg().EdTFot);
    EXPECT_EQ(Form7->Tfot->interval(), 4000);
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], msg(86, 0) + "1" + msg(86, 1) + "1000");

    dialogs.clear();
    // 70000 on leaving the field gives only the range message for 1..65535.
    dlg().edkReduce->setText("70000");
    tabOut(dlg().edkReduce);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Value must belong to range 1..65535"});
}

// The decimal keys give the program's mark once per factor field; letters never pass.
TEST_F(Options, FactorKeysGiveOneDecimalMark) {
    const char saved = dec_sep;
    dec_sep = ',';
    QLineEdit* e = dlg().edkmulred;
    e->clear();
    for (const QString& k : {QStringLiteral("2"), QStringLiteral("."), QStringLiteral("/"),
                             QString::fromUtf8("ю"), QStringLiteral("a"), QStringLiteral("5")}) {
        // Each key arrives as a press with its text. '.' becomes ','; '/', 'ю' and 'a' add
        // nothing, leaving 2,5.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, k);
        QCoreApplication::sendEvent(e, &press);
    }
    EXPECT_EQ(e->text(), QStringLiteral("2,5"));
    dec_sep = saved;
}

// A dialog never confirmed keeps the form's factors: 3.2 for single snapshots with either decimal
// mark, not 3.
TEST_F(Options, UnconfirmedDialogKeepsTheFormsFactors) {
    const char saved = dec_sep;
    for (char mark : {'.', ','}) {
        SCOPED_TRACE(mark);
        dec_sep = mark;
        // A freshly built dialog shows its factor texts with the current mark. OK then gives 3.2,
        // not 3, in both the dialog and the snapshot.
        TFMVOptions fresh;
        EXPECT_EQ(fresh.edkmulred->text(), QStringLiteral("3") + QChar(mark) + QStringLiteral("2"));
        EXPECT_EQ(fresh.edkReduce->text(), QStringLiteral("100"));
        EXPECT_EQ(fresh.edkredmulas->text(), QStringLiteral("8"));
        EXPECT_EQ(fresh.edkusil->text(), QStringLiteral("4"));
        fresh.okClick();
        EXPECT_FLOAT_EQ(fresh.kredmul, 3.2f);
        EXPECT_FLOAT_EQ(fot_file->kredmul, 3.2f);
    }
    dec_sep = saved;
}

// At least one type box stays ticked; the averaged-spectrum box saves and restores them.
TEST_F(Options, TypeBoxesKeepOneAndAveragedSpectrumRestoresThem) {
    Form7->ShowFotTypes.reset();
    // Types 2, 3, 4 and 9 are on. Clearing three boxes leaves only 9, so clearing CBSp, its box,
    // is undone.
    for (int t : {2, 3, 4, 9}) Form7->ShowFotTypes.set(t);
    dlg().CBSig->setChecked(false);
    dlg().CBSled->setChecked(false);
    dlg().CBSp8->setChecked(false);
    EXPECT_EQ(Form7->ShowFotTypes.count(), 1u);
    dlg().CBSp->setChecked(false);
    EXPECT_TRUE(dlg().CBSp->isChecked());
    EXPECT_TRUE(Form7->ShowFotTypes.test(9));

    dlg().CBSig->setChecked(true);
    // Setting cbssp clears and disables CBSig and clears bit 3 while CBSp stays ticked. Clearing
    // cbssp brings back the boxes as they were when it was set: CBSig ticked, CBSled still clear.
    dlg().cbssp->setChecked(true);
    EXPECT_TRUE(dlg().CBSp->isChecked());
    EXPECT_FALSE(dlg().CBSig->isChecked());
    EXPECT_FALSE(dlg().CBSig->isEnabled());
    EXPECT_FALSE(Form7->ShowFotTypes.test(3));
    dlg().cbssp->setChecked(false);
    EXPECT_TRUE(dlg().CBSig->isChecked());
    EXPECT_TRUE(dlg().CBSp->isChecked());
    EXPECT_FALSE(dlg().CBSled->isChecked());
    EXPECT_TRUE(dlg().CBSig->isEnabled());
    EXPECT_TRUE(Form7->ShowFotTypes.test(3));
}

// "Взять критерии отбора из текущей фотографии" copies the loaded snapshot's criteria.
TEST_F(Options, CriteriaComeFromTheLoadedSnapshot) {
    fot_file->nd = 17;
    fot_file->nk = 1234;
    fot_file->comment = "tank 3";
    fot_file->f0 = 2.5;
    fot_file->reg = 3;
    // The button copies nd, nk, the comment and F0, with F0 written as FloatToStr gives it for
    // dec_sep.
    dlg().RxSpeedButton1->click();
    EXPECT_EQ(dlg().EdMB->text(), QStringLiteral("17"));
    EXPECT_EQ(dlg().EdZN->text(), QStringLiteral("1234"));
    EXPECT_EQ(dlg().edComment->text(), QStringLiteral("tank 3"));
    EXPECT_EQ(dlg().edF0->text().toStdString(), platform::FloatToStr(2.5, dec_sep));
    // Clearing all four leaves the extended spectrum ticked again (one type always stays).
    EXPECT_TRUE(dlg().CBSig->isChecked());
    EXPECT_TRUE(dlg().CBSp->isChecked());
    EXPECT_FALSE(dlg().CBSled->isChecked());
    EXPECT_FALSE(dlg().CBSp8->isChecked());

    fot_file->reg = 7;
    // With reg 7 all four type boxes end up ticked.
    dlg().RxSpeedButton1->click();
    for (QCheckBox* b : {dlg().CBSp, dlg().CBSig, dlg().CBSled, dlg().CBSp8}) EXPECT_TRUE(b->isChecked());
}

// A set without "krmas=" after one with it puts the default 8 in; after one without, the field stays.
TEST_F(Options, LineSetsFillTheFactors) {
    const char saved = dec_sep;
    dec_sep = '.';
    // The sets file is read from configs under the redirected executable directory. The '.' mark
    // makes the shown values compare as "50.0".
    platform::setExecutableDirForTesting(dir_);
    std::filesystem::create_directories(dir_ / "configs");
    {
        std::ofstream out(dir_ / "configs" / "prlzln.txt", std::ios::binary);
        // CRLF lines are written in binary mode: sets A, B and C, each closed by a "1" line. The
        // three sets give the box four entries.
        out << "name=A\r\nkred=50\r\nkrmas=9\r\n1\r\nname=B\r\nkrm=2.5\r\n1\r\nname=C\r\n1\r\n";
    }
    dlg().GetProlazLn();
    ASSERT_EQ(dlg().cbPrlzLn->count(), 4);
    // 7 is typed first so that set A's krmas=9 is seen replacing it; set A also gives kred 50 and
    // an average factor of 9.
    dlg().edkredmulas->setText("7");
    dlg().prlzLnSelect(1);
    EXPECT_EQ(dlg().edkReduce->text(), QStringLiteral("50.0"));
    EXPECT_EQ(dlg().edkredmulas->text(), QStringLiteral("9.0"));
    EXPECT_FLOAT_EQ(fot_file->kredmulAverage, 9.0f);
    // Set B lacks kred and krmas: kred shows 100.0, and krmas falls to the default 8.0 because set
    // A had one. krm gives 2.5.
    dlg().prlzLnSelect(2);
    EXPECT_EQ(dlg().edkReduce->text(), QStringLiteral("100.0"));
    EXPECT_EQ(dlg().edkmulred->text(), QStringLiteral("2.5"));
    EXPECT_EQ(dlg().edkredmulas->text(), QStringLiteral("8.0"));
    dlg().edkredmulas->setText("6");
    // Set C follows B, which had no krmas, so the typed 6 stays; with no krm the factor shows 3.2.
    dlg().prlzLnSelect(3);
    EXPECT_EQ(dlg().edkredmulas->text(), QStringLiteral("6"));
    EXPECT_EQ(dlg().edkmulred->text(), QStringLiteral("3.2"));
    // The executable directory and mark are globals, so both are restored.
    platform::setExecutableDirForTesting({});
    dec_sep = saved;
}

// The journal and snapshot boxes run the monitor's timers and labels; the colour boxes choose the
// view's scheme and graph colour.
TEST_F(Options, TimerAndColourBoxes) {
    TFMVOptions& o = dlg();
    // The journal box runs TGur and shows lbgur; ednd is enabled only while the box is ticked.
    o.cbgur->setChecked(true);
    EXPECT_TRUE(Form7->TGur->isActive());
    EXPECT_TRUE(Form7->lbgur->isVisibleTo(Form7));
    EXPECT_TRUE(o.ednd->isEnabled());
    o.cbgur->setChecked(false);
    EXPECT_FALSE(Form7->TGur->isActive());
    EXPECT_FALSE(Form7->lbgur->isVisibleTo(Form7));
    EXPECT_FALSE(o.ednd->isEnabled());

    struct Case {
        const char* typed;
        bool fastBefore;
        int interval;
        bool fastAfter;
    };
    // The interval is typed in seconds and set in ms, and text that is not a number counts as 1.
    // Below 10 the fast flag is set; 10 leaves it as it was.
    const Case cases[] = {
        {"3", false, 3000, true},
        {"x", false, 1000, true},  // not a number counts 1
        {"10", false, 10000, false},
        {"10", true, 10000, true},  // a slow interval leaves the fast flag as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Form7->fl_FastFot = c.fastBefore;
        o.EdTFot->setText(QString::fromUtf8(c.typed));
        o.cbfot->setChecked(true);
        EXPECT_TRUE(Form7->Tfot->isActive());
        EXPECT_EQ(Form7->Tfot->interval(), c.interval);
        EXPECT_EQ(Form7->fl_FastFot, c.fastAfter);
        EXPECT_TRUE(Form7->lbfot->isVisibleTo(Form7));
        o.cbfot->setChecked(false);
        EXPECT_FALSE(Form7->Tfot->isActive());
        EXPECT_FALSE(Form7->lbfot->isVisibleTo(Form7));
    }

    // The colour box picks the light scheme and enables cbGColor, and clearing it brings back the
    // dark scheme. The graph-colour box sets the signal colour to the value the test checks, and 0
    // when cleared.
    o.CBColor->setChecked(true);
    EXPECT_TRUE(o.cbGColor->isEnabled());
    EXPECT_EQ(fotwiev->GrStyle.BackGndColor, grstyle_light.BackGndColor);
    o.cbGColor->setChecked(true);
    EXPECT_EQ(fotwiev->GrStyle.SignalColor, 12632256u);
    o.cbGColor->setChecked(false);
    EXPECT_EQ(fotwiev->GrStyle.SignalColor, 0u);
    o.CBColor->setChecked(false);
    EXPECT_FALSE(o.cbGColor->isEnabled());
    EXPECT_EQ(fotwiev->GrStyle.BackGndColor, grstyle_dark.BackGndColor);
}

// Every control, "ОК" included, fits a 1024 x 768 screen.
TEST_F(Options, DialogFitsASmallScreen) {
    const QSize size = dlg().sizeHint();
    EXPECT_LE(size.width(), 1024);
    // 740 leaves 28 of the screen's 768 pixels.
    EXPECT_LE(size.height(), 740) << "room for the title bar";
}

// Closing the dialog, whichever way, hands the view's coefficient count to the monitor.
TEST_F(Options, ClosingTakesTheViewCount) {
    // NSpShow is copied from the view on OK and on a plain close alike.
    fotwiev->NSpShow = 216;
    dlg().show();
    dlg().okClick();
    EXPECT_FALSE(dlg().isVisible());
    EXPECT_EQ(Form7->NSpShow, 216);
    fotwiev->NSpShow = 72;
    dlg().show();
    dlg().close();
    EXPECT_EQ(Form7->NSpShow, 72);
}

}  // namespace
