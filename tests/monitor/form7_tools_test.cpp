// The monitor's viewer-side controls on a folder of fixture snapshots: the channel boxes, the step
// buttons, the side panel, the folder choice, the minimum-amplitude-line batch, the auto-size
// lines under the right button and the filter a closed viewer leaves.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "common/wait.h"
#include "lmaline/fmprolaz.h"
#include "monitor/view_image.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "viewer_fixture.h"

namespace {

namespace fs = std::filesystem;

// Builds a mouse event at the widget-local point (x, y), with its global point from mapToGlobal,
// and delivers it with sendEvent, so the widget's handler has run before this returns. A release
// reports no buttons held, while a press reports the pressed button as held.
void press(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The minimum-amplitude-line editor keeps the operator's settings beside the program: while one
// of these lives, the program's folder is a folder of the test's own.
struct OwnProgramFolder {
    // Points the program's folder at the temp folder for as long as this object lives. `dir` is a
    // member, so it is built before this body runs.
    OwnProgramFolder() { platform::setExecutableDirForTesting(dir.path()); }
    // The destructor body runs before `dir` is destroyed, so the program's folder is reset while
    // the temp folder still exists.
    ~OwnProgramFolder() { platform::setExecutableDirForTesting({}); }
    testutil::TempDir dir{"kavexe"};
};

// Every test in this fixture owns a program folder. Settings that the minimum-amplitude-line
// editor writes on close therefore land in the test's own temp folder.
class Tools : public ViewerTest {
protected:
    OwnProgramFolder programFolder;
    // Extended spectra 1..n in measuring modes `modes`, each commented "n" + index.
    void modesFolder(const std::vector<int>& modes) {
        // Snapshot i+1 gets mode modes[i] and comment "n"+(i+1). With {1, 2, 3, 2}, snapshot 2 is
        // mode 2 with comment "n2", and snapshot 4 is mode 2 with comment "n4".
        for (std::size_t i = 0; i < modes.size(); ++i) {
            Snap s;
            s.mode = modes[i];
            s.comment = "n" + std::to_string(i + 1);
            put(static_cast<int>(i + 1), s);
        }
        // SearchFot runs once, after every snapshot has been written, so the viewer's file list
        // takes in all of them together.
        fot().SearchFot();
    }
    void showViewer() {
        // The face is chosen before show(), so the window opens as the viewer rather than the live
        // monitor.
        form_->fl_FotView = true;
        form_->show();
    }
    void show(int index) {
        form_->index = index;
        form_->load(index);
        // This check only holds on folders built by modesFolder, whose comments follow "n" +
        // index.
        ASSERT_EQ(fot_file->comment, "n" + std::to_string(index));
    }
};

// On the window's default width every control of the low panel that shows lies within it, none
// over another, on both faces.
TEST_F(Tools, BothFacesShowEveryControlWithinTheDefaultWindow) {
    for (const bool viewer : {false, true}) {
        // The window is hidden before the face changes, so the following show() lays the panel out
        // again for that face.
        form_->hide();
        form_->fl_FotView = viewer;
        form_->show();
        std::vector<QWidget*> shown;
        // Only direct children of Panel1 are taken, and only visible buttons, line edits and combo
        // boxes.
        for (QWidget* w : form_->Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                   qobject_cast<QComboBox*>(w)))
                shown.push_back(w);
        // More than eight controls must be found, so the cut-off and overlap checks below cannot
        // pass on an empty or nearly empty list.
        ASSERT_GT(shown.size(), 8u);
        // The panel's rect() is in its own coordinates, and the children's geometry() is in the
        // same coordinates, so contains() compares like with like.
        const QRect panel = form_->Panel1->rect();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const std::string name =
                shown[i]->objectName().toStdString() + (viewer ? " (viewer)" : " (live)");
            EXPECT_TRUE(panel.contains(shown[i]->geometry())) << name << " is cut off";
            // Starting j at i+1 tests each pair of controls once.
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << name << " lies over " << shown[j]->objectName().toStdString();
        }
    }
}

TEST_F(Tools, ChannelBoxesFilterTheModesAndTheViewFollows) {
    modesFolder({1, 2, 3, 2});
    showViewer();
    show(2);
    // cbfr and ChList are indexed as used below. ChList[0] is "All", and ChList[1..64] match
    // ShowReg's bits by mode.
    EXPECT_FALSE(form_->cbfr[0]->isHidden()) << "R1..R5 stand for the beams but on the 64-beam model";
    EXPECT_TRUE(form_->ChList[5]->isHidden());

    // Snapshot 2 has mode 2, so clearing box 2 filters it out. The search goes back to snapshot 1,
    // which has mode 1 and still passes.
    form_->ChList[2]->click();  // mode 2 out: the shown snapshot no longer passes
    EXPECT_FALSE(form_->ShowReg.test(2));
    EXPECT_TRUE(form_->ShowReg.test(1));
    EXPECT_EQ(form_->index, 1) << "the search started again from the first snapshot";
    EXPECT_FALSE(form_->fl_filtchanged) << "the search took the change";

    show(3);
    form_->ChList[0]->click();  // "All" cleared: every beam box goes, and with them the filter
    for (int i = 1; i <= 64; ++i) EXPECT_FALSE(form_->ChList[static_cast<std::size_t>(i)]->isChecked()) << i;
    EXPECT_TRUE(form_->ShowReg.none());
    EXPECT_TRUE(form_->fl_filtchanged) << "no search ran: the next one starts from the first";
    EXPECT_EQ(form_->index, 3);
    // Ticking "All" again sets all 64 ShowReg bits.
    form_->ChList[0]->click();
    EXPECT_EQ(form_->ShowReg.count(), 64u);
    EXPECT_TRUE(form_->ChList[64]->isChecked());

    // Shown on snapshot 1, R3 clears bit 3. The search runs and lands on snapshot 1 again, which
    // is mode 1 and still passes.
    form_->cbfr[2]->click();  // R3
    EXPECT_FALSE(form_->ShowReg.test(3));
    EXPECT_EQ(form_->index, 1);
}

TEST_F(Tools, StepButtonsWalkThePassingSnapshotsOnlyWhileTheMonitorIsOff) {
    makeFolder();
    showViewer();
    struct Case {
        // A pointer to a member, so one loop can click each of the four step buttons in turn.
        QPushButton* TForm7::*button;
        int from, shown;
    };
    const Case cases[] = {{&TForm7::BTNext, 5, 13},
                          {&TForm7::BTPrev, 13, 5},
                          {&TForm7::BTLast, 5, 40},
                          {&TForm7::BTFirst, 40, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        form_->index = c.from;
        // wheel_count and BTSave are set to nonzero and enabled first, so the check below shows
        // that each step disables BTSave.
        form_->wheel_count = 3;
        form_->BTSave->setEnabled(true);
        (form_.get()->*c.button)->click();
        EXPECT_EQ(form_->index, c.shown);
        EXPECT_FALSE(form_->BTSave->isEnabled());
    }
    // With the monitor on, BTNext leaves the index at 2, where BTFirst left it, and leaves BTSave
    // enabled.
    form_->fl_MonitorOn = true;
    form_->BTSave->setEnabled(true);
    form_->BTNext->click();
    EXPECT_EQ(form_->index, 2);
    EXPECT_TRUE(form_->BTSave->isEnabled());
    form_->fl_MonitorOn = false;
}

TEST_F(Tools, SidePanelOpensAtTheImagesRightEdgeAndClosesOnItsClick) {
    modesFolder({1});
    showViewer();
    show(1);
    // The option starts cleared, so each case opens the panel from the closed state.
    options_->cbDopPar->setChecked(false);
    struct Case {
        int dopln;
        int lines;
    };
    // The count is a byte: 256 with a low byte of 0.
    for (const Case& c : {Case{3, 3}, Case{0x100, 256}, Case{0, 0}}) {
        SCOPED_TRACE(c.dopln);
        fot_file->dopln = c.dopln;
        // Line i of the panel should read i+10, so the first two lines are "10" and "11".
        for (int i = 0; i < 256; ++i)
            fot_file->dopdata[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i + 10);
        // (10, 10) is far from the image's right edge, so the panel stays closed.
        press(form_->viewimage, QEvent::MouseButtonPress, 10, 10);
        EXPECT_FALSE(form_->pmemo->isVisible()) << "only the image's right edge opens the panel";
        press(form_->viewimage, QEvent::MouseButtonPress, form_->viewimage->width() - 5, 10);
        // Opening the panel by mouse also ticks the option.
        EXPECT_TRUE(options_->cbDopPar->isChecked());
        EXPECT_TRUE(form_->pmemo->isVisible());
        EXPECT_EQ(form_->pmemo->width(), 120);
        EXPECT_EQ(form_->viewimage->width(), form_->width() - 80);
        const QString text = form_->Memo1->toPlainText();
        // QString::split on an empty text yields one empty part, so empty text is counted as 0
        // lines. With dopln 3 the text has three lines, and with 0 it is empty.
        EXPECT_EQ(text.isEmpty() ? 0 : text.split(QLatin1Char('\n')).size(), c.lines);
        form_->resize(form_->width() + 10, form_->height());
        // After the window grows by 10 px, the image is still 80 px narrower than the window, and
        // the 120-px panel stays at the right edge.
        EXPECT_EQ(form_->viewimage->width(), form_->width() - 80) << "a resize keeps the panel's room";
        EXPECT_EQ(form_->pmemo->x(), form_->width() - 120);
        if (c.lines > 0) {
            EXPECT_TRUE(text.startsWith(QStringLiteral("10\n11\n")));
        }

        // A press inside the memo's viewport closes the panel, clears the option and gives the
        // image the full width.
        press(form_->Memo1->viewport(), QEvent::MouseButtonPress, 5, 5);
        EXPECT_FALSE(options_->cbDopPar->isChecked());
        EXPECT_FALSE(form_->pmemo->isVisible());
        EXPECT_EQ(form_->viewimage->width(), form_->width());
    }
    // Shift+R toggles it too.
    form_->runShortcut(QKeyCombination(Qt::ShiftModifier, Qt::Key_R).toCombined());
    EXPECT_TRUE(form_->pmemo->isVisible());
    form_->runShortcut(QKeyCombination(Qt::ShiftModifier, Qt::Key_R).toCombined());
    EXPECT_FALSE(form_->pmemo->isVisible());
}

TEST_F(Tools, FolderKeyAndTopStripChooseTheSnapshotFolder) {
    modesFolder({1, 1, 1});
    showViewer();
    show(1);
    const fs::path other = dir_ / "other";
    fs::create_directories(other);
    // ZAP1..3 move into "other" as ZAP5..7, so the new folder's last index is 7. ZAP7 keeps the
    // comment "n3" that ZAP3 had.
    for (int i = 1; i <= 3; ++i)
        fs::rename(dir_ / ("ZAP" + std::to_string(i) + ".FOT"),
                   other / ("ZAP" + std::to_string(i + 4) + ".FOT"));
    // Writes a fresh ZAP1, so the original folder still holds a snapshot after the move.
    modesFolder({1});
    const std::string before = fot_file->path;
    // The responder has no folder answer queued, so the first request is cancelled.
    platform::DialogResponder responder;

    form_->runShortcut(Qt::Key_M);  // cancelled
    EXPECT_EQ(fot_file->path, before);
    ASSERT_EQ(responder.folderRequests().size(), 1u);
    EXPECT_EQ(responder.folderRequests()[0].initialDir, before);

    // The answer contains "..". The viewer stores it resolved by canonical, with a trailing "/".
    responder.answerFolder((dir_ / "other" / ".." / "other").string());
    form_->runShortcut(Qt::Key_M);
    EXPECT_EQ(fot_file->path, fs::canonical(other).string() + "/");
    EXPECT_EQ(fot_file->LastIndex, 7);
    EXPECT_EQ(form_->index, 7) << "the last snapshot of the new folder is shown";
    EXPECT_EQ(fot_file->comment, "n3");

    responder.clear();
    // Of the three release points, only (100, 10) opens the folder request.
    press(form_->GB1, QEvent::MouseButtonRelease, 700, 10);
    press(form_->GB1, QEvent::MouseButtonRelease, 100, 30);
    EXPECT_TRUE(responder.folderRequests().empty()) << "only the caption strip chooses the folder";
    responder.answerFolder((dir_ / "made").string());
    // The chosen folder does not exist yet. This Yes answers the question to create it, so the
    // folder is made before it becomes the path.
    responder.answer(platform::DialogAnswer::Yes);  // create it
    press(form_->GB1, QEvent::MouseButtonRelease, 100, 10);
    EXPECT_EQ(responder.folderRequests().size(), 1u);
    EXPECT_TRUE(fs::is_directory(dir_ / "made"));
    EXPECT_EQ(fot_file->path, fs::canonical(dir_ / "made").string() + "/");
}

TEST_F(Tools, AmpLineBatchWorksThroughTheFolderAndStopsAtDodURO) {
    struct Case {
        int snapshots;
        int marked;  // the one already carrying the line, 0 for none
        int done;
    } const cases[] = {{4, 3, 2}, {3, 0, 3}};
    for (const Case& c : cases) {
        // The folder is emptied and rebuilt for each case, so the first case's written results
        // cannot affect the second.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (int i = 1; i <= c.snapshots; ++i) {
            Snap s;
            s.comment = i == c.marked ? "x DodURO y" : "n" + std::to_string(i);
            put(i, s);
        }
        fot().SearchFot();
        Tfmprolaz editor;
        // The global editor pointer is swapped for a local editor, so its buttons can be counted,
        // and it is restored at the end of the case.
        Tfmprolaz* saved = fmprolaz;
        fmprolaz = &editor;
        int reads = 0, writes = 0;
        // Each press of the read button and of the write button is counted as one step of the
        // batch.
        QObject::connect(editor.btgetdata, &QPushButton::clicked, [&] { ++reads; });
        QObject::connect(editor.btWriteRes, &QPushButton::clicked, [&] { ++writes; });
        showViewer();
        form_->cbAmpNorm->setChecked(true);
        form_->btap->click();
        EXPECT_FALSE(form_->cbAmpNorm->isChecked());
        // The batch runs on the tprlz timer, so the counts are only final once the timer has
        // stopped.
        EXPECT_TRUE(testutil::waitUntil([&] { return !form_->tprlz->isActive(); }, std::chrono::seconds(10)));
        EXPECT_EQ(reads, c.done) << c.snapshots << " snapshots, the last one done too";
        EXPECT_EQ(writes, c.done);
        // Each step writes its result as a new snapshot marked DodURO after the folder's last one;
        // the batch stops at the first of those.
        EXPECT_EQ(form_->index, c.marked != 0 ? c.marked : c.snapshots + 1);
        EXPECT_FALSE(editor.isVisible());
        EXPECT_EQ(form_->prlzStep, 0);
        fmprolaz = saved;
        form_->hide();
    }
}

TEST_F(Tools, RightButtonMovesTheNearerAutoSizeLine) {
    Snap s;
    s.samples = std::vector<int>(140, 5);
    s.comment = "n1";
    put(1, s);
    fot().SearchFot();
    showViewer();
    show(1);
    TFotWiev& v = *fotwiev;
    // The lines start at coefficients 10 and 100.
    v.ShowAutoSizeLn = true;
    v.AutoSizeLn1 = 10;
    v.AutoSizeLn2 = 100;
    const int y = form_->viewimage->height() / 2;
    // Returns the first pixel of the middle row whose coefficient reaches the given value, or -1
    // if none does.
    auto pixelOf = [&](int coefficient) {
        for (int px = 0; px < form_->viewimage->width(); ++px)
            if (v.PixelToPoint(px, y).x >= coefficient) return px;
        return -1;
    };
    const int px80 = pixelOf(80), px20 = pixelOf(20);
    ASSERT_GT(px80, 0);
    form_->Image2MouseMove(px80, y, Qt::RightButton);
    EXPECT_EQ(v.AutoSizeLn2, v.PixelToPoint(px80, y).x);
    EXPECT_EQ(v.AutoSizeLn1, 10);
    EXPECT_EQ(form_->fl_1, 1) << "the lines are the user's now";
    form_->Image2MouseMove(px20, y, Qt::RightButton);
    EXPECT_EQ(v.AutoSizeLn1, v.PixelToPoint(px20, y).x);
    form_->Image2MouseMove(px80 + 10, y, Qt::NoButton);
    EXPECT_EQ(v.AutoSizeLn2, v.PixelToPoint(px80, y).x) << "a plain move leaves the lines";
    // The left button places the cursor line on the coefficient under the pointer.
    v.ShowCurLn = true;
    form_->Image2MouseMove(px20, y, Qt::LeftButton);
    EXPECT_EQ(v.CurLn, v.PixelToPoint(px20, y).x);
}

TEST_F(Tools, CursorTrackingAveragingAndTheClosedViewersFilter) {
    modesFolder({1, 1});
    showViewer();
    // The viewer opens with tracking on.
    EXPECT_TRUE(form_->cbCursorTracking->isChecked()) << "the viewer without a production mode tracks";
    EXPECT_FALSE(fotwiev->fl_manual_cursor);
    form_->cbCursorTracking->click();
    EXPECT_TRUE(fotwiev->fl_manual_cursor);

    form_->BTAverage->click();
    EXPECT_TRUE(fotwiev->AsizeSrAmp);
    form_->fl_RegMonitor = true;
    form_->SBSSp->click();
    // The click is dropped while the register monitor runs, and the option stays off.
    EXPECT_FALSE(options_->cbssp->isChecked()) << "ignored while the register monitor runs";
    form_->fl_RegMonitor = false;
    const int last = fot_file->LastIndex;
    form_->SBSSp->click();
    EXPECT_EQ(fot_file->LastIndex, last + 1) << "the average is written as the next snapshot";
    EXPECT_EQ(form_->index, last + 1);
    // rfind(prefix, 0) == 0 is a starts-with test on the comment.
    EXPECT_EQ(fot_file->comment.rfind("Average spectrum: ", 0), 0u) << "the view shows the average";
    EXPECT_FALSE(options_->cbssp->isChecked()) << "one pass, then the option is off again";

    // Filter fields are set away from their defaults, so the close can be seen to reset them.
    options_->EdMB->setText("7");
    options_->edComment->setText("abc");
    options_->CBSig->setChecked(false);
    form_->close();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_TRUE(options_->EdMB->text().isEmpty());
    EXPECT_TRUE(options_->edComment->text().isEmpty());
    EXPECT_TRUE(options_->CBSig->isChecked());
    EXPECT_FALSE(form_->BTAverage->isChecked());
}

}  // namespace

namespace {

TEST_F(Tools, CtrlDelDeletesTheShownSnapshotFileAndStepsOn) {
    modesFolder({1, 1, 1});
    showViewer();
    show(2);
    const int del = QKeyCombination(Qt::ControlModifier, Qt::Key_Delete).toCombined();
    form_->fl_MonitorOn = true;
    // Pressed with the monitor flag set, the delete is refused. The flag is cleared right after so
    // the next press can delete.
    form_->runShortcut(del);
    form_->fl_MonitorOn = false;
    EXPECT_TRUE(fs::exists(dir_ / "ZAP2.FOT")) << "nothing is deleted while the monitor runs";
    form_->runShortcut(del);
    // Deleting snapshot 2 steps the viewer on to snapshot 3.
    EXPECT_FALSE(fs::exists(dir_ / "ZAP2.FOT"));
    EXPECT_EQ(form_->index, 3);
    EXPECT_EQ(fot_file->comment, "n3");
    fot_file->FIndex = 2;  // the file is gone: nothing more happens
    form_->runShortcut(del);
    EXPECT_TRUE(fs::exists(dir_ / "ZAP3.FOT"));
    EXPECT_TRUE(fs::exists(dir_ / "ZAP1.FOT"));
}

TEST_F(Tools, CtrlDelUnderACommentFilterDeletesOnlyTheSnapshotsShown) {
    // Four snapshots; the filter's comment begins two of them.
    const char* comments[] = {"tank a", "other", "tank b", "other"};
    for (int i = 1; i <= 4; ++i) {
        Snap s;
        s.comment = comments[i - 1];
        put(i, s);
    }
    fot().SearchFot();
    options_->edComment->setText(QStringLiteral("tank"));
    showViewer();
    form_->FotFirst();
    ASSERT_EQ(form_->index, 1);
    const int del = QKeyCombination(Qt::ControlModifier, Qt::Key_Delete).toCombined();
    // Only 1 and 3 pass the "tank" filter. The first press deletes 1 and shows 3, and the second
    // deletes 3 and leaves nothing shown. The last two presses then have nothing to delete.
    for (int press = 0; press < 4; ++press) form_->runShortcut(del);
    EXPECT_FALSE(fs::exists(dir_ / "ZAP1.FOT"));
    EXPECT_FALSE(fs::exists(dir_ / "ZAP3.FOT"));
    EXPECT_TRUE(fs::exists(dir_ / "ZAP2.FOT")) << "hidden by the filter, never shown";
    EXPECT_TRUE(fs::exists(dir_ / "ZAP4.FOT")) << "hidden by the filter, never shown";
    EXPECT_EQ(form_->index, -1) << "nothing left on show";

    // An unsaved live frame on show has no file: the snapshot of its index stays.
    options_->edComment->clear();
    form_->FotFirst();
    // With the filter cleared and ZAP1 gone, the first snapshot is 2.
    ASSERT_EQ(form_->index, 2);
    // An enabled BTSave is taken to mean an unsaved live frame is on show.
    form_->BTSave->setEnabled(true);
    form_->runShortcut(del);
    EXPECT_TRUE(fs::exists(dir_ / "ZAP2.FOT"));
}

}  // namespace

namespace {

TEST(AmpLineEditor, RefusesTheCloseAltF4AskedForOnce) {
    // Declared before the editor, so the editor is destroyed while the program folder still points
    // at the temp folder.
    const OwnProgramFolder program;  // closing writes the operator's settings
    Tfmprolaz editor;
    editor.show();
    editor.fl_notclose = true;  // what the keyboard hook leaves for Alt+F4
    // The first close is refused and uses up the flag. The second close goes through.
    editor.close();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_FALSE(editor.fl_notclose);
    editor.close();
    EXPECT_FALSE(editor.isVisible()) << "the next close is the user's";
    EXPECT_TRUE(fs::exists(program.dir / "prlzu.txt")) << "in the test's folder only";
}

}  // namespace

namespace {

TEST_F(Tools, ABoxChangedDuringASearchStartsItAgainFromTheFirstSnapshot) {
    // 25 snapshots: the first is mode 1, the last is mode 3, and the 23 between are mode 2.
    std::vector<int> modes(25, 2);
    modes.front() = 1;
    modes.back() = 3;
    modesFolder(modes);
    showViewer();
    show(2);
    // The box and ShowReg are changed directly. Only bit 3 is left, so only snapshot 25 passes,
    // and a search has to walk across the mode-2 snapshots.
    form_->ChList[1]->setChecked(false);
    form_->ShowReg.reset();
    form_->ShowReg.set(3);
    // The search passes the first snapshot and the box is ticked while it runs.
    duringWalk([this] { form_->ChList[1]->click(); });
    // Once the walk ends, snapshot 1 passes under the ticked box 1. The search starts again there
    // and takes the change.
    form_->Reset();
    EXPECT_EQ(form_->index, 1) << "the search went back to the first snapshot";
    EXPECT_TRUE(form_->ShowReg.test(1));
    EXPECT_FALSE(form_->fl_filtchanged);
}

TEST_F(Tools, StatusWordHintShowsOnlyOverTheBitsOfAnExtendedSpectrum) {
    modesFolder({1});
    showViewer();
    show(1);
    // The same tooltip event at (700, 5) is reused for every check.
    QHelpEvent tip(QEvent::ToolTip, QPoint(700, 5), form_->lbf2->mapToGlobal(QPoint(700, 5)));
    // toolEvent returns true, consuming the tooltip, whenever no hint is on.
    EXPECT_TRUE(form_->toolEvent(form_->lbf2, &tip)) << "no hint before the pointer reached the bits";
    struct Case {
        int kind, x;
        bool hint;
    };
    // The hint needs kind 9 and x inside the bits. x at 650 or 870, or kind 3 at 700, gives no
    // hint.
    for (const Case& c :
         {Case{9, 700, true}, Case{9, 650, false}, Case{9, 870, false}, Case{3, 700, false}}) {
        SCOPED_TRACE(c.x);
        fot_file->reg = static_cast<std::uint16_t>(c.kind);
        // Each case starts from a left state, so an earlier hint cannot carry over.
        form_->lbf2MouseLeave();
        form_->lbf2MouseMove(c.x);
        EXPECT_EQ(form_->lbf2Hint, c.hint);
        EXPECT_EQ(form_->toolEvent(form_->lbf2, &tip), !c.hint);
    }
    // A real Leave event sent to the label clears the hint, just as lbf2MouseLeave does.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form_->lbf2, &leave);
    EXPECT_FALSE(form_->lbf2Hint);
}

}  // namespace

namespace {

TEST_F(Tools, CursorTrackingTakesTheCursorFromTheEditorsAutomaticChoice) {
    modesFolder({1});
    Tfmprolaz editor;
    Tfmprolaz* saved = fmprolaz;
    fmprolaz = &editor;
    int autoCurHandler = 0;
    QObject::connect(editor.cbAutoCur, &QCheckBox::toggled, [&] { ++autoCurHandler; });
    // The counter is reset after this setup tick, so only toggles caused by the viewer are
    // counted.
    editor.cbAutoCur->setChecked(true);
    autoCurHandler = 0;
    showViewer();
    show(1);
    form_->cbCursorTracking->setChecked(false);
    fotwiev->CurLn = 33;
    prlzState.prlz_nkoef = 0;
    // The checks below show the editor's automatic-cursor box is cleared with no toggled signal
    // reaching the lambda. prlz_nkoef takes CurLn, which is 33.
    form_->cbCursorTracking->click();
    EXPECT_FALSE(editor.cbAutoCur->isChecked());
    EXPECT_EQ(autoCurHandler, 0) << "the editor's own handler does not run";
    EXPECT_EQ(prlzState.prlz_nkoef, 33);
    EXPECT_FALSE(fotwiev->fl_manual_cursor);

    // A double click on the echo with the editor open marks its interference zone there.
    editor.show();
    editor.edp1->setText("5");
    editor.edp1->deselect();
    form_->manufacture_mode = 1;
    // In production mode 1 the double click leaves the editor's field unselected.
    form_->Image2DblClick(200, 100);
    EXPECT_EQ(editor.edp1->selectedText(), "") << "not in a production mode";
    form_->manufacture_mode = 0;
    // In mode 0 the same double click rewrites edp1 and selects all of its text.
    form_->Image2DblClick(200, 100);
    EXPECT_NE(editor.edp1->text(), "5") << "the zone ends where the click was";
    EXPECT_EQ(editor.edp1->selectedText(), editor.edp1->text()) << "the zone's end is ready for typing";
    editor.hide();
    fmprolaz = saved;
}

}  // namespace

namespace {

TEST_F(Tools, APressInARegisterFieldSelectsItsText) {
    form_->fl_FotView = false;
    form_->show();
    // The window is made active first, and the loop waits until it is, before pressing in the
    // fields.
    form_->activateWindow();
    ASSERT_TRUE(testutil::waitUntil([this] { return form_->isActiveWindow(); }));
    for (QLineEdit* e : {form_->EdReadReg, form_->EdWritReg, form_->EdWritVal}) {
        SCOPED_TRACE(e->objectName().toStdString());
        e->setText("123");
        e->deselect();
        press(e, QEvent::MouseButtonPress, 2, 2);
        press(e, QEvent::MouseButtonRelease, 2, 2);
        // The wait is there because the selection may not be in place as soon as the release
        // returns.
        EXPECT_TRUE(testutil::waitUntil([e] { return e->selectedText() == "123"; }));
    }
    // A press in the value read goes to the register field, selected.
    form_->EdReadReg->deselect();
    // A press in the read-value field puts the selected text in the register field.
    press(form_->edReadVal, QEvent::MouseButtonPress, 2, 2);
    EXPECT_EQ(form_->EdReadReg->selectedText(), "123");
}

}  // namespace
