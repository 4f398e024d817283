// The editor driven from the monitor by key O on snapshot files: its layouts, the scheme and the
// automatic calculation reaching the monitor's drawing, undo, closing, the hook's keys and the
// monitor's batch.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <filesystem>

#include "editor_fixture.h"
#include "editor_layout.h"
#include "mainwindow/kb_hook.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"

namespace lmatest {
namespace {

TEST_F(EditorTest, OldFirmwareGetsTheSmallWindowNewTheInterferenceTools) {
    put(1, Shot{290});
    put(2, Shot{340});
    view(1);
    openEditor();
    EXPECT_EQ(fmprolaz->height(), 250);
    EXPECT_TRUE(fmprolaz->btauto->isHidden());
    EXPECT_TRUE(fmprolaz->btCalcPom->isHidden());
    // Not live: nothing that writes to a sensor.
    EXPECT_FALSE(fmprolaz->btwpr->isEnabled());
    EXPECT_FALSE(fmprolaz->btsbp->isEnabled());
    EXPECT_FALSE(fmprolaz->btdefault->isEnabled());
    EXPECT_FALSE(fmprolaz->BtcleanPrlzBuf->isEnabled());
    fmprolaz->close();

    view(2);
    openEditor();
    EXPECT_EQ(fmprolaz->height(), 420);
    EXPECT_FALSE(fmprolaz->btCalcPom->isHidden());
    EXPECT_FALSE(fmprolaz->btauto->isHidden());
    EXPECT_TRUE(fmprolaz->btauto->isEnabled());
    EXPECT_EQ(fmprolaz->btWriteRes->text(), "CNF");
    EXPECT_EQ(fmprolaz->edres[3]->text(), "40") << "the snapshot's line";
    EXPECT_EQ(fmprolaz->edresk3->text(), "30");
}

int hook(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QKeyEvent e(QEvent::KeyPress, key, mods, QString());
    const KbKey k = KbKeyOf(e);
    return KbHookProc(0, k.vk, k.lParam);
}

std::vector<int> all(int v) {
    return std::vector<int>(16, v);
}

TEST_F(EditorTest, ProductionCalculatesByTheDefaultScheme) {
    lma::Scheme plain, twice;
    plain.name = "plain";
    twice.name = "twice";
    twice.k.fill(2);
    twice.fl_dec = twice.fl_a1 = twice.fl_a2 = twice.fl_da = false;
    plain.k.fill(1);
    writeConfig("prlz_sch.txt", lma::writeSchemes({plain, twice}, '.'));
    put(1, Shot{340});
    fmprolaz->schemindex = 1;
    view(1, 1);
    openEditor();
    EXPECT_EQ(fmprolaz->height(), 470);
    EXPECT_EQ(fmprolaz->cbchm->currentIndex(), 1);
    EXPECT_FALSE(fmprolaz->btclc->isHidden());
    EXPECT_EQ(lineWords(), all(40));
    const QImage before = picture();
    fmprolaz->btclc->click();
    const std::vector<int> words = lineWords();
    // Twice the spectrum's samples of the multipliers' bins: the leak-through near, the noise far.
    EXPECT_EQ(words[0], static_cast<int>(platform::Round(prlzState.prlz_scheme.sp[0] * 2)));
    EXPECT_GT(words[0], 100);
    EXPECT_LT(words[15], 40);
    EXPECT_NE(picture(), before) << "the monitor draws the new line";
}

TEST_F(EditorTest, AutoAccountRaisesTheLineOverTheLeakAndUndoTakesItBack) {
    platform::DialogResponder answers;
    put(1, Shot{340});
    view(1);
    openEditor();
    fmprolaz->ednkoef->setText("30");
    fmprolaz->drawcursor();
    const QImage before = picture();
    fmprolaz->btauto->click();
    std::vector<int> words = lineWords();
    EXPECT_GT(words[0], 200) << "over 2.5 x the leak-through at bin 0";
    EXPECT_GE(words[1], words[5]);
    EXPECT_NE(picture(), before);
    EXPECT_TRUE(prlzState.prlz_modified);
    fmprolaz->Btundo->click();
    EXPECT_EQ(lineWords(), all(40));
    EXPECT_FALSE(prlzState.prlz_modified);

    fmprolaz->btauto->click();
    ASSERT_NE(lineWords(), all(40));
    fmprolaz->close();
    EXPECT_FALSE(fmprolaz->isVisible());
    EXPECT_TRUE(answers.asked().empty()) << "a stopped monitor asks nothing";
    EXPECT_EQ(lineWords(), all(40)) << "the snapshot as its file holds it";
}

TEST_F(EditorTest, ACursorBelowFiveIsRefused) {
    platform::DialogResponder answers;
    put(1, Shot{340});
    view(1);
    openEditor();
    fmprolaz->ednkoef->setText("4");
    fmprolaz->drawcursor();
    fmprolaz->btauto->click();
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_NE(answers.texts()[0].find("Минимальный номер коэффициента 5"), std::string::npos);
    EXPECT_EQ(lineWords(), all(40));
}

// The monitor hands its cursor over in two ways: the operator placing it shows any line in the
// field, which the editor then takes; a new snapshot's cursor is taken without showing a line
// of 0 or below. Neither touches the field with the cursor-line box cleared.
TEST_F(EditorTest, TheMonitorsCursorReachesTheEditorAsEachWayHandsItOver) {
    put(1, Shot{340});
    view(1);
    openEditor();
    struct Case {
        const char* name;
        bool following;
        bool placed;  // by the operator (cursorPlaced), else a new snapshot's (followMonitorCursor)
        int line;
        const char* field;
        int taken;
    };
    const Case cases[] = {
        {"placed", true, true, 25, "25", 25},
        {"placed at 0 shows 0", true, true, 0, "0", 0},
        {"followed", true, false, 25, "25", 25},
        {"followed at 0 leaves the field", true, false, 0, "30", 0},
        {"placed, not following: the field stands", false, true, 25, "30", 30},
        {"followed, not following", false, false, 25, "30", 7},
    };
    for (const Case& c : cases) {
        fmprolaz->ednkoef->setText("30");
        prlzState.prlz_nkoef = 7;
        fmprolaz->cbcurln->setChecked(c.following);
        fotwiev->CurLn = c.line;
        if (c.placed)
            fmprolaz->cursorPlaced(c.line);
        else
            fmprolaz->followMonitorCursor();
        EXPECT_EQ(fmprolaz->ednkoef->text().toStdString(), c.field) << c.name;
        EXPECT_EQ(prlzState.prlz_nkoef, c.taken) << c.name;
    }

    // The monitor's right button with Shift moves the interference zone's nearer end.
    fmprolaz->setpomzone(10, 40);
    fmprolaz->moveNearerZoneEnd(15);
    EXPECT_EQ(fmprolaz->edp0->text(), "15");
    EXPECT_EQ(fmprolaz->edp1->text(), "40");
    fmprolaz->moveNearerZoneEnd(33);
    EXPECT_EQ(fmprolaz->edp0->text(), "15");
    EXPECT_EQ(fmprolaz->edp1->text(), "33");
}

TEST_F(EditorTest, ZoomAndWidthChangeTheDrawing) {
    put(1, Shot{340});
    view(1);
    openEditor();
    const QImage before = picture();
    fmprolaz->btzoomin->click();
    EXPECT_NE(picture(), before);
    fmprolaz->SetSpWidth(500);
    EXPECT_EQ(fotwiev->NSpShow, 216);
}

TEST_F(EditorTest, TheHooksKeysReachTheEditor) {
    put(1, Shot{340});
    view(1);
    openEditor();
    Form7->show();
    fmprolaz->ednkoef->setText("30");
    fmprolaz->drawcursor();
    hook(Qt::Key_A);
    EXPECT_GT(lineWords()[0], 200);
    hook(Qt::Key_F1, Qt::AltModifier);
    EXPECT_EQ(fotwiev->NSpShow, 72);
    EXPECT_EQ(hook(Qt::Key_Escape), 1);
    EXPECT_TRUE(testutil::waitUntil([] { return !fmprolaz->isVisible(); }));
    EXPECT_EQ(lineWords(), all(40));
}

// Keys go through the program's key filter to the focused control, as the operator types them.
// A, C and L typed into a field are letters (Ctrl+A the field's select-all); with the focus on a
// button they are the editor's commands.
TEST_F(EditorTest, LetterKeysAreTextInAFieldAndCommandsElsewhere) {
    platform::DialogResponder answers;
    lma::Scheme plain;
    plain.name = "plain";
    writeConfig("prlz_sch.txt", lma::writeSchemes({plain}, '.'));
    put(1, Shot{340});
    auto focus = [](QWidget* w) {
        fmprolaz->activateWindow();
        w->setFocus();
        return testutil::waitUntil([w] { return w->hasFocus(); });
    };
    auto type = [](const QString& keys, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        for (QChar c : keys) {
            // Qt's codes of the Latin letters, digits and space are their capitals' code points.
            QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), mods,
                            mods == Qt::NoModifier ? QString(c) : QString());
            QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
        }
    };
    auto snapshots = [this] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder.path()))
            n += e.path().extension() == ".FOT" ? 1 : 0;
        return n;
    };

    // The scheme box of the production mode: the name is typed, nothing runs.
    view(1, 1);
    openEditor();
    const int dec = fotwiev->pom_dec_mode;
    ASSERT_TRUE(focus(fmprolaz->cbchm));
    fmprolaz->cbchm->setEditText(QString());
    type("scheme1 call");
    EXPECT_EQ(fmprolaz->cbchm->currentText(), "scheme1 call");
    EXPECT_EQ(snapshots(), 1) << "C wrote no snapshot";
    EXPECT_EQ(fotwiev->pom_dec_mode, dec) << "L left the interference drawing";
    EXPECT_TRUE(answers.asked().empty()) << "A ran no automatic line";
    fmprolaz->close();

    // Ctrl+A in a result field selects its text and leaves the line.
    view(1);
    openEditor();
    fmprolaz->ednkoef->setText("30");
    fmprolaz->drawcursor();
    ASSERT_TRUE(focus(fmprolaz->edres[3]));
    type("a", Qt::ControlModifier);
    EXPECT_EQ(fmprolaz->edres[3]->selectedText(), "40");
    EXPECT_EQ(lineWords(), all(40));

    // On a button the same keys act.
    ASSERT_TRUE(focus(fmprolaz->Btundo));
    type("a");
    EXPECT_GT(lineWords()[0], 200) << "A: the automatic line";
    type("l");
    EXPECT_EQ(fotwiev->pom_dec_mode, (dec + 1) % 4);
    const int written = snapshots();  // the automatic line writes one of its own
    type("c");
    EXPECT_EQ(snapshots(), written + 1) << "C: the snapshot with the line";
}

TEST_F(EditorTest, TheMonitorsBatchCalculatesEverySnapshot) {
    lma::Scheme twice;
    twice.name = "twice";
    twice.k.fill(2);
    writeConfig("prlz_sch.txt", lma::writeSchemes({twice}, '.'));
    put(1, Shot{340});
    put(2, Shot{340});
    view(1, 1);
    int calculated = 0, written = 0;
    QObject::connect(fmprolaz->btclc, &QPushButton::clicked, [&] { ++calculated; });
    QObject::connect(fmprolaz->btWriteRes, &QPushButton::clicked, [&] { ++written; });
    Form7->btapClick();
    ASSERT_TRUE(testutil::waitUntil([] { return !Form7->tprlz->isActive(); }, std::chrono::seconds(20)));
    EXPECT_EQ(calculated, 2);
    EXPECT_EQ(written, 2);
    EXPECT_FALSE(fmprolaz->isVisible());
}

}  // namespace
}  // namespace lmatest

namespace lmatest {
namespace {

// Each layout as the window shows it: its picture is the height the layout gives. With
// KAV_SHOT_DIR set the pictures are kept there for a look.
TEST_F(EditorTest, EachLayoutGrabsAtItsHeight) {
    putOneSnapshotPerLayout();
    const char* dir = std::getenv("KAV_SHOT_DIR");
    struct Case {
        int index, mode, height;
        const char* name;
    } cases[] = {{1, 0, 250, "service-290"},
                 {2, 0, 300, "service-300"},
                 {3, 0, 420, "service-340"},
                 {3, 1, 470, "production-340"}};
    for (const Case& c : cases) {
        fmprolaz->rbman->setChecked(c.mode > 0);  // the production mode opens on "Производство"
        view(c.index, c.mode);
        openEditor();
        const QImage shot = fmprolaz->grab().toImage();
        EXPECT_EQ(shot.height(), c.height * shot.devicePixelRatio()) << c.name;
        if (dir != nullptr) shot.save(QString::fromUtf8(dir) + "/" + c.name + ".png");
        fmprolaz->close();
    }
}

// A production mode's settings ("Настройка") show the cursor and cut boxes and the lowering factor
// as the service layout does: the boxes named, the field holding the factor in force, whether the
// editor opens on them or the operator switches to them.
TEST_F(EditorTest, ProductionSettingsShowTheCursorBoxNamedAndTheFactorInForce) {
    put(1, Shot{350});
    prlzState.prlz_kdec = 5.5;
    for (const bool openOnSettings : {true, false}) {
        SCOPED_TRACE(openOnSettings ? "opened on the settings" : "switched to them");
        fmprolaz->rbman->setChecked(!openOnSettings);
        fmprolaz->rbconf->setChecked(openOnSettings);
        view(1, 1);
        openEditor();
        if (!openOnSettings) {
            EXPECT_FALSE(fmprolaz->cbcurln->isVisible());
            fmprolaz->rbconf->click();
        }
        EXPECT_TRUE(fmprolaz->cbcurln->isVisible());
        EXPECT_EQ(fmprolaz->cbcurln->text().toStdString(), "Dist from cursor");
        EXPECT_EQ(fmprolaz->Cbcutsig->text().toStdString(), "Cut signal");
        EXPECT_TRUE(fmprolaz->edkdec->isVisible());
        EXPECT_EQ(fmprolaz->edkdec->text().toStdString(), "5.5");
        fmprolaz->close();
    }
    fmprolaz->rbman->setChecked(true);
}

// Each layout shows its controls whole: none over another or beyond the window, no caption cut.
// With KAV_SHOT_DIR set the pictures are kept there for a look.
TEST_F(EditorTest, EveryLayoutShowsItsControlsWholeAndApart) {
    putOneSnapshotPerLayout();
    struct Case {
        int index, mode;
        bool rbman;
        const char* name;
    } cases[] = {{1, 0, true, "layout-service-290"},
                 {2, 0, true, "layout-service-300"},
                 {3, 0, true, "layout-service-340"},
                 {3, 1, true, "layout-production-340"},
                 {3, 1, false, "layout-production-settings-340"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fmprolaz->rbman->setChecked(c.rbman);
        fmprolaz->rbconf->setChecked(!c.rbman);
        view(c.index, c.mode);
        openEditor();
        for (const std::string& f : editorLayoutFaults(fmprolaz)) ADD_FAILURE() << f;
        layoutcheck::keepPicture(fmprolaz, c.name);
        fmprolaz->close();
    }
    fmprolaz->rbman->setChecked(true);
}

}  // namespace
}  // namespace lmatest

namespace lmatest {
namespace {

// The last run of channel snapshots: channels rising up to the folder's end, the editor's own
// snapshots not counted.
TEST_F(EditorTest, SearchLast64FindsTheLastRisingRunOfChannels) {
    const int regs[] = {1, 2, 3, 1, 2, 3};
    for (int i = 0; i < 6; ++i) {
        Shot s{340};
        s.reg = regs[i];
        put(i + 1, s);
    }
    Shot written{340};
    written.reg = 1;
    written.comment = "x DodURO";
    put(7, written);
    view(1);
    EXPECT_EQ(fmprolaz->SearchLast64(), 4);
}

TEST_F(EditorTest, ResultFieldKeysRaiseLowerAndFitTheLine) {
    put(1, Shot{340});
    view(1);
    openEditor();
    auto typeKey = [](QWidget* w, int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(w, &press);
    };
    QLineEdit* e = fmprolaz->edres[3];
    typeKey(e, Qt::Key_Plus, "+");
    EXPECT_EQ(e->text(), "43") << "40 x 1.05 + 1";
    typeKey(e, Qt::Key_Minus, "-");
    EXPECT_EQ(e->text(), "40") << "43 x 0.95 - 1";
    typeKey(e, Qt::Key_X, "x");
    EXPECT_EQ(e->text(), "40") << "other keys are dropped";
    // PgUp fits the multiplier over its samples and hands the focus down.
    fmprolaz->edres[2]->setText("1");
    fmprolaz->getinterface();
    typeKey(fmprolaz->edres[2], Qt::Key_PageUp, QString());
    EXPECT_EQ(prlzState.prlz_line.kk01[2], fmprolaz->calc_One(2, true, false));
    EXPECT_GT(prlzState.prlz_line.kk01[2], 40);
    EXPECT_TRUE(prlzState.prlz_modified);
}

}  // namespace
}  // namespace lmatest

namespace lmatest {
namespace {

TEST_F(EditorTest, TheOperatorsSettingsAreKeptOutsideProductionOnly) {
    put(1, Shot{340});
    const auto file = configs() / "prlzu.txt";
    view(1, 1);
    openEditor();
    fmprolaz->close();
    EXPECT_FALSE(std::filesystem::exists(file)) << "production writes no settings";
    writeConfig("prlzu.txt", {"kinc = 3.00", "kdec = 5.00", "dist = 0"});
    view(1, 0);
    openEditor();
    EXPECT_EQ(fmprolaz->edkyellow->text(), "3.0");
    EXPECT_EQ(fmprolaz->edkdec->text(), "5.0");
    fmprolaz->close();
    const std::vector<std::string> lines = readConfig("prlzu.txt");
    ASSERT_EQ(lines.size(), 21u) << "a short file is written whole";
    EXPECT_EQ(lines[0], "kinc = 3.00");
}

// The settings are written at nearly every field left: a file the disk refuses is told once, and
// told again only after a write has gone through in between.
TEST_F(EditorTest, ARefusedSettingsFileIsToldOnce) {
    platform::DialogResponder answers;
    put(1, Shot{340});
    const auto file = configs() / "prlzu.txt";
    auto told = [&answers] {
        int n = 0;
        for (const std::string& t : answers.texts()) n += t.rfind("Disk write error ", 0) == 0 ? 1 : 0;
        return n;
    };
    std::filesystem::create_directories(file / "taken");  // a folder where the file belongs
    view(1);
    openEditor();
    fmprolaz->setpomzone(5, 40);
    fmprolaz->close();
    EXPECT_EQ(told(), 1) << "three refused writes: opening, the zone, closing";
    ASSERT_FALSE(answers.texts().empty());
    EXPECT_NE(answers.texts().back().find("prlzu.txt"), std::string::npos);

    std::filesystem::remove_all(file);
    view(1);
    openEditor();
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(told(), 1);
    fmprolaz->close();
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "taken");
    view(1);
    openEditor();
    EXPECT_EQ(told(), 2);
}

}  // namespace
}  // namespace lmatest

namespace lmatest {
namespace {

TEST_F(EditorTest, RefusedInputsAreToldAndChangeNothing) {
    platform::DialogResponder answers;
    std::vector<lma::Scheme> full(101);
    for (int i = 0; i < 101; ++i) full[static_cast<std::size_t>(i)].name = "s" + std::to_string(i);
    writeConfig("prlz_sch.txt", lma::writeSchemes(full, '.'));
    put(1, Shot{340});
    view(1, 1);
    openEditor();
    ASSERT_EQ(fmprolaz->cbchm->count(), 101);
    fmprolaz->cbchm->setEditText("one more");
    fmprolaz->btadd->click();
    ASSERT_EQ(answers.texts().size(), 1u) << "a 102nd scheme is refused";
    EXPECT_EQ(fmprolaz->cbchm->count(), 101);
    EXPECT_EQ(readConfig("prlz_sch.txt").size(), 101u * 31u);

    // A far-zone level that is no integer: told, and the level stays.
    answers.clear();
    fmprolaz->edresk3->setText("3x");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);  // the operator leaves with Tab
    QCoreApplication::sendEvent(fmprolaz->edresk3, &out);
    EXPECT_EQ(answers.texts().size(), 1u);
    EXPECT_EQ(prlzState.prlz_line.kr3, 30);
    EXPECT_EQ(fot_file->parWord(regmap::kr3), 30);
}

}  // namespace
}  // namespace lmatest
