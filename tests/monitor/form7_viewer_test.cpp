// The viewer's steps through a folder on the shown window, the unsaved live frame, the
// no-snapshot screen, the view options taken into the drawing, the reload of the current view
// and the two colour schemes.
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QWheelEvent>

#include "monitor/fot_filter.h"
#include "monitor/view_image.h"
#include "viewer_fixture.h"

namespace {

// The folder built by makeFolder holds snapshots whose comments are "n" followed by their index,
// and the expected indices below depend on which of them pass the viewer's filter; the window is
// shown in viewing mode.
class Viewer : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        makeFolder();
        form_->fl_FotView = true;
        form_->show();
    }
    // The loaded snapshot's comment tells which index is on show.
    std::string shownComment() const { return fot_file->comment; }
};

TEST_F(Viewer, StepsShowTheNextPassingSnapshot) {
    struct Case {
        int from;
        void (TForm7::*op)();
        int shown;
    };
    // From 5 the next passing snapshot is 13, and 10 passing steps back from 40 reach 30; the
    // hundred-steps stay where they are because fewer passing snapshots lie that way, and Next
    // from the last passing one, 40, ends on the no-snapshot screen with index -1.
    const Case cases[] = {
        {5, &TForm7::FotNext, 13},     {13, &TForm7::FotPrev, 5},    {13, &TForm7::FotFirst, 2},
        {13, &TForm7::FotLast, 40},    {40, &TForm7::FotPrev10, 30}, {2, &TForm7::FotNext10, 13},
        {40, &TForm7::FotPrev100, 40}, {2, &TForm7::FotNext100, 2},  {40, &TForm7::FotNext, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " to " << c.shown);
        form_->index = c.from;
        // A leftover wheel count that a step is expected to clear, as the next test checks.
        form_->wheel_count = 3;
        (form_.get()->*c.op)();
        EXPECT_EQ(form_->index, c.shown);
        if (c.shown >= 0) {
            EXPECT_EQ(shownComment(), "n" + std::to_string(c.shown));
        } else {
            EXPECT_EQ(fot_file->reg, 0) << "the no-snapshot screen clears the snapshot";
        }
        // The nesting counter fl_mu must be back at 0 after every step, whatever the step found.
        EXPECT_EQ(form_->fl_mu, 0);
    }
}

TEST_F(Viewer, StepsDoNothingWhileTheMonitorRunsOrTooManyOperationsAreNested) {
    form_->index = 5;
    // While the monitor runs, every step is refused and the index stays 5.
    form_->fl_MonitorOn = true;
    for (auto op : {&TForm7::FotNext, &TForm7::FotFirst, &TForm7::FotLast, &TForm7::FotPrev100})
        (form_.get()->*op)();
    EXPECT_EQ(form_->index, 5);
    form_->fl_MonitorOn = false;

    // With fl_mu at 6 a relative step is refused and does not touch the wheel count, yet FotLast
    // still runs.
    form_->fl_mu = 6;
    form_->wheel_count = 3;
    form_->FotNext();
    EXPECT_EQ(form_->index, 5);
    EXPECT_EQ(form_->wheel_count, 3);
    form_->FotLast();  // first and last are not refused
    EXPECT_EQ(form_->index, 40);
    form_->fl_mu = 0;
    form_->FotPrev();
    // With no nesting the step runs and resets the wheel count to 0.
    EXPECT_EQ(form_->wheel_count, 0);
}

TEST_F(Viewer, AnUnsavedFrameAtTheEndStepsBackToTheLastSnapshotWithoutASearch) {
    // This stands for a live frame that was never saved: not in viewing mode, data zeroed, index
    // at the folder's last snapshot and Save enabled.
    form_->fl_FotView = false;
    fot_file->ZeroData();
    fot_file->comment = "live";
    fot_file->FIndex = fot_file->LastIndex;
    form_->index = fot_file->LastIndex;
    form_->BTSave->setEnabled(true);

    form_->FotPrev();

    // From that state FotPrev loads the last snapshot directly, 45, though the filter would reject
    // it, and disables Save.
    EXPECT_EQ(form_->index, 45) << "45 does not pass the filter, but is shown";
    EXPECT_EQ(shownComment(), "n45");
    EXPECT_FALSE(form_->BTSave->isEnabled());

    form_->BTSave->setEnabled(true);
    // Below the last snapshot the unsaved state makes no shortcut: a step of ten back from 13
    // searches and finds 2.
    form_->index = 13;
    form_->FotPrev10();
    EXPECT_EQ(form_->index, 2) << "below the last snapshot the step searches";
    form_->BTSave->setEnabled(true);
    form_->index = 13;
    form_->FotPrev();
    EXPECT_EQ(form_->index, 5);
}

TEST_F(Viewer, NoSnapshotScreen) {
    // Index -1 draws the no-snapshot screen: a black background with a message counted in a band
    // of pixels.
    form_->load(-1);
    const QImage& pic = form_->viewimage->lastPicture();
    ASSERT_FALSE(pic.isNull());
    EXPECT_EQ(pic.pixelColor(2, 2), QColor(Qt::black));
    int lime = 0;
    for (int y = 20; y < 60; ++y)
        for (int x = 20; x < 400; ++x) {
            const QColor c = pic.pixelColor(x, y);
            // Only pixels with no red or blue and green above 100 count; more than 50 of them show
            // that the text was drawn.
            lime += c.green() > 100 && c.red() == 0 && c.blue() == 0;
        }
    EXPECT_GT(lime, 50) << "the message is written in lime green";
    EXPECT_FALSE(form_->BTSave->isEnabled());
}

TEST_F(Viewer, LoadShowsTheSnapshotAndEnablesTheScaleButtons) {
    // The buttons are disabled first so that only load can enable them again.
    for (QPushButton* b : {form_->BTZoomIn, form_->BTZoomOut, form_->BTAutoSize}) b->setEnabled(false);
    form_->load(13);
    EXPECT_EQ(fot_file->FIndex, 13);
    // The view takes the mode of the snapshot: 13 has reg 9 and 15 has reg 3.
    EXPECT_EQ(fotwiev->reg, 9);
    EXPECT_TRUE(form_->BTZoomIn->isEnabled() && form_->BTZoomOut->isEnabled() &&
                form_->BTAutoSize->isEnabled());
    form_->load(15);
    EXPECT_EQ(fotwiev->reg, 3) << "a signal after a spectrum";
    EXPECT_EQ(form_->fl_mu, 0);
}

TEST_F(Viewer, SetViewParamTakesTheCoefficientCount) {
    form_->hide();  // the reload that follows would bind the window to the snapshot's N0 and NMax
    fotwiev->AutoSizeLn1 = 80;
    fotwiev->AutoSizeLn2 = 100;
    // With the binding on and 72 coefficients chosen, the auto-size window 80..100 comes back as
    // 60..71; lastRB records the radio button taken, 1 for 72, 4 for all and 3 for 216.
    options_->CBASizeToN0Nmax->setChecked(true);
    options_->RB72->setChecked(true);
    form_->SetViewParam(*fotwiev);
    EXPECT_EQ(fotwiev->AutoSizeLn1, 60);
    EXPECT_EQ(fotwiev->AutoSizeLn2, 71);
    EXPECT_EQ(fotwiev->NSpShow, 72);
    EXPECT_EQ(form_->lastRB, 1);

    options_->RBAll->setChecked(true);
    form_->SetViewParam(*fotwiev);
    EXPECT_EQ(fotwiev->NSpShow, 0);
    EXPECT_EQ(form_->lastRB, 4);

    // A comma in "2,5" is read as a decimal point, and the text "x", not a number, falls back to
    // 1.0.
    options_->edkReduce->setText("50");
    options_->edkmulred->setText("2,5");
    options_->edkredmulas->setText("x");
    options_->cbp2->setChecked(true);
    options_->RB216->setChecked(true);
    form_->SetViewParam(*fotwiev);
    EXPECT_EQ(fot_file->kred, 50.0f);
    EXPECT_EQ(fot_file->kredmul, 2.5f);
    EXPECT_EQ(fot_file->kredmulAverage, 1.0f) << "not a number";
    EXPECT_EQ(fotwiev->prlzNum, 1);
    EXPECT_EQ(fotwiev->NSpShow, 216);
    EXPECT_EQ(form_->lastRB, 3);
}

TEST_F(Viewer, SetViewParamWithoutTheBindingStartsTheAutoSizeWindowAnew) {
    // Without the N0 and NMax binding, the auto-size window starts again at 3 with ASizeParam 0,
    // whatever its start was.
    fotwiev->AutoSizeLn1 = 50;
    options_->RB72->setChecked(true);
    form_->SetViewParam(*fotwiev);
    EXPECT_EQ(fotwiev->AutoSizeLn1, 3);
    EXPECT_EQ(fotwiev->ASizeParam, 0);
}

TEST_F(Viewer, ResetMovesToTheFirstSnapshotThatStillPasses) {
    form_->index = 13;
    form_->load(13);
    // With EdMB cleared and the comment filter set to "n4", Reset searches from the start of the
    // folder and lands on snapshot 4.
    options_->EdMB->clear();
    options_->edComment->setText("n4");
    form_->Reset();
    EXPECT_EQ(form_->index, 4);
    EXPECT_EQ(shownComment(), "n4");

    options_->edComment->setText("n41");
    // Outside viewing mode with Save enabled the data counts as unsaved, so Reset redraws it and
    // keeps the index.
    fot_file->comment = "unsaved";
    form_->fl_FotView = false;
    form_->BTSave->setEnabled(true);
    form_->Reset();
    EXPECT_EQ(form_->index, 4) << "unsaved data is redrawn, not searched";
    EXPECT_EQ(shownComment(), "unsaved");
}

TEST_F(Viewer, BrightAndDarkSchemes) {
    // In the bright scheme texts are black on white edits; the parameter labels 76 to 89 are left
    // out, so 75 turns black while 80 stays white.
    form_->SetBright();
    EXPECT_EQ(form_->lbf1->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(form_->paramLabel(75)->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(form_->paramLabel(80)->palette().color(QPalette::WindowText), QColor(Qt::white))
        << "Label76..Label89 keep their colours";
    EXPECT_EQ(form_->EdNd->palette().color(QPalette::Base), QColor(Qt::white));
    // The dark scheme turns the panel and the edit backgrounds black and the labels white.
    form_->SetDark();
    EXPECT_EQ(form_->Panel1->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(form_->paramLabel(91)->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(form_->EdNd->palette().color(QPalette::Base), QColor(Qt::black));
}

TEST_F(Viewer, ArrowKeysAndTheWheelStepThroughTheSnapshots) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int from, shown;
    };
    // Right and Left act as single steps and Up and Down as steps of ten (2 up to 13, 40 down to
    // 30); with Ctrl they step by a hundred and find nothing, so the index stays.
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, 5, 13},  {Qt::Key_Left, Qt::NoModifier, 13, 5},
        {Qt::Key_Up, Qt::NoModifier, 2, 13},     {Qt::Key_Down, Qt::NoModifier, 40, 30},
        {Qt::Key_Up, Qt::ControlModifier, 2, 2}, {Qt::Key_Down, Qt::ControlModifier, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.from);
        // Another snapshot on show, so that even a step that stays puts its own one back.
        form_->load(17);
        form_->index = c.from;
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        QApplication::sendEvent(form_.get(), &press);
        EXPECT_EQ(form_->index, c.shown);
        EXPECT_EQ(shownComment(), "n" + std::to_string(c.shown));
    }

    // Every third notch steps: down to the next snapshot, up to the previous one.
    form_->index = 5;
    form_->wheel_count = 0;
    // Builds a vertical wheel event at a fixed point; an angle of -120 is one notch down and 120
    // one notch up.
    auto notch = [this](int angle) {
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form_.get(), &wheel);
    };
    notch(-120);
    notch(-120);
    // Two notches are not enough; the third one steps from 5 to 13.
    EXPECT_EQ(form_->index, 5);
    notch(-120);
    EXPECT_EQ(form_->index, 13);
    // Three notches up step back from 13 to 5.
    for (int i = 0; i < 3; ++i) notch(120);
    EXPECT_EQ(form_->index, 5);
}

TEST_F(Viewer, AShowThatLoadsTakesTheSnapshotTheFilterFindsAndABusySearchLeavesItAsItIs) {
    // The viewer's low panel keeps its zoom row and STOP above the status bar.
    for (QWidget* w : {static_cast<QWidget*>(form_->BTZoomIn), static_cast<QWidget*>(form_->BTAutoSize),
                       static_cast<QWidget*>(form_->btStopSearch)})
        EXPECT_FALSE(w->geometry().intersects(form_->SB1->geometry())) << w->objectName().toStdString();
    // fl_LoadFot makes showing the window take the snapshot already loaded in fot_file, 13,
    // instead of the form's index 2.
    form_->hide();
    fot_file->LoadFromFile(13);
    form_->index = 2;
    form_->fl_LoadFot = true;
    form_->show();
    EXPECT_EQ(form_->index, 13);
    EXPECT_EQ(shownComment(), "n13");

    form_->hide();
    fot_file->LoadFromFile(17);
    form_->index = 2;
    form_->fl_sf = true;  // a search of an earlier call still runs
    form_->show();
    form_->fl_sf = false;
    // While a search is running the show neither searches nor loads, so index 2 and the loaded
    // snapshot 17 stay as they were.
    EXPECT_EQ(form_->index, 2);
    EXPECT_EQ(shownComment(), "n17");
}

}  // namespace
