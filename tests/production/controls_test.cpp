// The production window keeps its controls consistent: (model, position, control used, state
// before) gives the state after.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "common/wait.h"
#include "link/globals.h"
#include "production/window_fixture.h"

namespace prodtest {
namespace {

// One table row: the model and position set first, an optional before step (nullptr skips it), the
// control change under test, and the checks on the window afterwards.
struct ControlCase {
    const char* name;
    int model;
    int position;
    std::function<void(TfmManufacture&)> before;
    std::function<void(TfmManufacture&)> act;
    std::function<void(TfmManufacture&)> check;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

class Controls : public WindowTest, public ::testing::WithParamInterface<ControlCase> {};

// Maps row u and 1-based column r onto the flat cbUR array. For example, u=1, r=3 gives index 6,
// and u=0, r=1 gives index 0, the box HandMadePointsStay checks by hand.
bool point(TfmManufacture& w, int u, int r) {
    return w.cbUR[4 * u + r - 1]->isChecked();
}

// The model and position are chosen before the case's own steps, so before and act work on the
// state these leave.
TEST_P(Controls, StateAfter) {
    const ControlCase& c = GetParam();
    model(c.model);
    position(c.position);
    if (c.before) c.before(*w);
    c.act(*w);
    c.check(*w);
}

const ControlCase kCases[] = {
    {"ZeroLevelMovesModel22ToKo", 22, kOkno, nullptr, [](TfmManufacture& w) { w.cbl0->setChecked(true); },
     [](TfmManufacture& w) {
         // Model 22 lands on ko here, while model 12 in the next case lands on ko6.
         EXPECT_EQ(w.cbDir->currentIndex(), kKo);
         EXPECT_TRUE(w.cbAmp->isChecked());
         EXPECT_TRUE(w.CBFot->isChecked());
     }},
    {"ZeroLevelMovesOthersToKo6", 12, kOkno, nullptr, [](TfmManufacture& w) { w.cbl0->setChecked(true); },
     [](TfmManufacture& w) {
         EXPECT_EQ(w.cbDir->currentIndex(), kKo6);
         EXPECT_TRUE(w.cbAmp->isChecked());
         EXPECT_TRUE(w.CBFot->isChecked());
         EXPECT_EQ(w.edflange->text(), "10") << "the model's flange is shown";
     }},
    {"AmplitudeOffTakesZeroLevel", 12, kKo6, [](TfmManufacture& w) { w.cbl0->setChecked(true); },
     [](TfmManufacture& w) { w.cbAmp->setChecked(false); },
     [](TfmManufacture& w) { EXPECT_FALSE(w.cbl0->isChecked()); }},
    {"OsloModel11NoAmplitude", 11, kKo, nullptr,
     [](TfmManufacture& w) {
         w.cbDir->setCurrentIndex(kOslo);
         // SetControls is told which control changed: cbDir here, cbDevType in the metrology case.
         // The expected state follows from that call.
         w.SetControls(w.cbDir);
     },
     [](TfmManufacture& w) {
         // At oslo, model 11 gets photo but no amplitude, while model 13 in the next case gets
         // amplitude and the two-range box.
         EXPECT_FALSE(w.cbAmp->isChecked());
         EXPECT_TRUE(w.CBFot->isChecked());
     }},
    {"OsloModel13Amplitude", 13, kKo, nullptr,
     [](TfmManufacture& w) {
         w.cbDir->setCurrentIndex(kOslo);
         w.SetControls(w.cbDir);
     },
     [](TfmManufacture& w) {
         EXPECT_TRUE(w.cbAmp->isChecked());
         EXPECT_TRUE(w.cbrange2->isChecked()) << "an oslo two-range model";
     }},
    {"TemplateAtKo30For68New", 7, kOkno, nullptr,
     [](TfmManufacture& w) {
         w.cbDir->setCurrentIndex(kKo30);
         w.SetControls(w.cbDir);
     },
     [](TfmManufacture& w) {
         // Model 7 at ko30 takes the template: the default box is set, and its points and the
         // three fields are filled in.
         EXPECT_TRUE(w.cbURDef->isChecked());
         EXPECT_FALSE(point(w, 1, 1)) << "U 1, R 1 is left out";
         EXPECT_TRUE(point(w, 1, 3));
         EXPECT_TRUE(point(w, 2, 3));
         EXPECT_TRUE(point(w, 3, 3));
         EXPECT_TRUE(point(w, 3, 4));
         EXPECT_FALSE(point(w, 0, 1));
         EXPECT_EQ(w.ednmax1->text(), "220");
         EXPECT_EQ(w.edn01->text(), "150");
         EXPECT_EQ(w.edL->text(), "30000");
     }},
    {"HandMadePointsStay", 7, kOkno, [](TfmManufacture& w) { w.cbUR[0]->setChecked(true); },
     [](TfmManufacture& w) {
         w.cbDir->setCurrentIndex(kKo30);
         w.SetControls(w.cbDir);
     },
     [](TfmManufacture& w) {
         // A point checked by hand beforehand turns the default box off.
         EXPECT_FALSE(w.cbURDef->isChecked());
         EXPECT_TRUE(point(w, 0, 1)) << "the hand-made point is kept";
         EXPECT_TRUE(point(w, 1, 1)) << "the template's ko30 points are not laid over";
     }},
    {"KuOfModel5FollowsZeroLevelOrNorm", 5, kKo, [](TfmManufacture& w) { w.EdKU->setText("9"); },
     [](TfmManufacture& w) {
         // At ko the typed 9 stays. Turning Norm on replaces it with 3.2, and turning Norm off
         // again leaves 3.2.
         EXPECT_EQ(w.EdKU->text(), "9");
         w.cbNorm->setChecked(true);
         // Built from dec_sep so the expectation matches the decimal separator the window uses.
         EXPECT_EQ(w.EdKU->text(), QString(QChar('3')) + QChar(dec_sep) + QChar('2'));
         w.cbNorm->setChecked(false);
     },
     [](TfmManufacture& w) { EXPECT_EQ(w.EdKU->text(), QString(QChar('3')) + QChar(dec_sep) + QChar('2')); }},
    {"KuShortestForm", 12, kKo, nullptr, [](TfmManufacture&) {},
     [](TfmManufacture& w) { EXPECT_EQ(w.EdKU->text(), QString("6") + QChar(dec_sep) + "52"); }},
    {"ClimateExcludesCapture", 12, kKo, nullptr, [](TfmManufacture& w) { w.cbf0sl->setChecked(true); },
     [](TfmManufacture& w) {
         // Checking the climate box clears the amplitude, photo and zero-level boxes while it
         // stays checked itself.
         EXPECT_TRUE(w.cbf0sl->isChecked());
         EXPECT_FALSE(w.cbAmp->isChecked());
         EXPECT_FALSE(w.CBFot->isChecked());
         EXPECT_FALSE(w.cbl0->isChecked());
     }},
    {"MetrologyBackForAModelWithIt", 21, kKo, nullptr,
     [](TfmManufacture& w) {
         // Model 21 has metrology disabled, and a check set by code is undone; choosing model 12
         // enables it again.
         EXPECT_FALSE(w.cbmetrolog->isEnabled());
         w.cbmetrolog->setChecked(true);
         EXPECT_FALSE(w.cbmetrolog->isChecked()) << "taken back for a model without metrology";
         w.cbDevType->setCurrentIndex(getdevindexbycode(12));
         w.SetControls(w.cbDevType);
     },
     [](TfmManufacture& w) { EXPECT_TRUE(w.cbmetrolog->isEnabled()); }},
};

// The suffix is the case's name, so each row shows up under that name.
INSTANTIATE_TEST_SUITE_P(Production, Controls, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, SilentSettingRunsNoHandler) {
    model(12);
    position(kKo);
    // Unchecking first makes the silent call a real change, so an unchanged amplitude box shows
    // that the handler did not run.
    w->cbf0sl->setChecked(false);
    SetCheckedSilent(w->cbf0sl, true);
    EXPECT_TRUE(w->cbAmp->isChecked()) << "the climate box's handler did not run";
    w->cbf0sl->setChecked(false);
    w->cbf0sl->setChecked(true);
    EXPECT_FALSE(w->cbAmp->isChecked()) << "a change by code runs it";
}

// Boxes are kept per page: leaving a page clears its boxes, and coming back restores the
// remembered ones except GLoop. The report and number boxes are cleared by any page change.
TEST_F(WindowTest, PagesRememberTheirBoxes) {
    model(12);
    w->PgCtrlOperations->setCurrentWidget(w->TabSheetCalibration);
    w->cbrtc->setChecked(true);
    w->cbgloop->setChecked(true);
    w->PgCtrlOperations->setCurrentWidget(w->TabSheetFot);
    EXPECT_FALSE(w->cbrtc->isChecked()) << "only the page in view keeps its boxes";
    w->PgCtrlOperations->setCurrentWidget(w->TabSheetCalibration);
    EXPECT_TRUE(w->cbrtc->isChecked());
    EXPECT_FALSE(w->cbgloop->isChecked()) << "GLoop is not remembered";

    w->cbzn->setChecked(true);
    w->cbrep->setChecked(true);
    w->PgCtrlOperations->setCurrentWidget(w->tsflashdop);
    EXPECT_FALSE(w->cbrep->isChecked()) << "a page change clears the report and number boxes";
    EXPECT_FALSE(w->cbzn->isChecked());
}

}  // namespace
}  // namespace prodtest

namespace prodtest {
namespace {

TEST_F(WindowTest, ModelStaysChosenAcrossTheListRefill) {
    model(12);
    // Refilling the list after choosing model 12 keeps 12 chosen, and the list index equals the
    // device table row.
    w->MakeDevList();
    EXPECT_EQ(w->cbDevType->currentText().toStdString(), getdevname(12));
    EXPECT_EQ(w->cbDevType->currentIndex(), getdevindexbycode(12)) << "list index = table row";
}

// Keys as the operator types them.
void type(QWidget* field, const QString& text) {
    // Each character goes as its own key press carrying only text, with no key code, so the
    // field's filters see it as typed. The expected texts show letters dropped and "," taken as
    // the decimal separator.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
    }
}
void enter(QWidget* field) {
    // Return carries "\r" as text as well as the key code.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(field, &press);
}

TEST_F(WindowTest, TypedFields) {
    w->edL->clear();
    type(w->edL, "12,5");
    EXPECT_EQ(w->edL->text(), QString("12") + QChar(dec_sep) + "5");
    // Leaving the field commits it: 12.5 reaches man_dist, while 60000 is taken back to 0 in both
    // the field and man_dist.
    w->edLExit();
    EXPECT_FLOAT_EQ(manRun.man_dist, 12.5f);
    w->edL->setText("60000");
    w->edLExit();
    EXPECT_EQ(w->edL->text(), "0");
    EXPECT_FLOAT_EQ(manRun.man_dist, 0.0f);

    w->edvn->clear();
    type(w->edvn, "6a6");
    EXPECT_EQ(w->edvn->text(), "66");
    // Return commits the prefix. 66 is outside 0..65, so the field is cleared, the prefix stays 0
    // and exactly one dialog shows.
    enter(w->edvn);
    EXPECT_TRUE(w->edvn->text().isEmpty());
    EXPECT_EQ(manRun.man_vnpref, 0);
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "Vnum prefix must be in 0..65");

    w->EdKU->clear();
    type(w->EdKU, "6ю5.2x");
    // The expected text shows "ю" taken as the separator and the later "." and "x" dropped.
    EXPECT_EQ(w->EdKU->text(), QString("6") + QChar(dec_sep) + "52");
    enter(w->EdKU);
    // After Return, the window's ku holds 6.52 parsed from the field.
    EXPECT_DOUBLE_EQ(w->ku, 6.52);

    w->cbDir->setEditText({});
    // Typed into the combo's line edit; "/" and "?" are dropped from the position name.
    type(w->cbDir->lineEdit(), "my/pos?");
    EXPECT_EQ(w->cbDir->currentText(), "mypos");
}

}  // namespace
}  // namespace prodtest

namespace prodtest {
namespace {

TEST_F(WindowTest, ClimateTimeOutGoesThroughThePauseFactor) {
    man_timescale = 0.0001;  // 600 s become 60 ms
    // The time-out flag is false right after the start and turns true only when the scaled timer
    // fires.
    w->startClimateTimeout();
    EXPECT_FALSE(manRun.man_climattimeout);
    EXPECT_TRUE(testutil::waitUntil([] { return manRun.man_climattimeout; }));
    EXPECT_FALSE(w->tclimattimeout->isActive()) << "it stops itself";
}

}  // namespace
}  // namespace prodtest
