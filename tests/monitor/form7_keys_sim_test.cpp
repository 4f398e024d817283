// The monitor's keys and buttons against the simulated sensor: the 3D manual mode, Alt+R, the
// save button, the one-value editor keys with their conditions, the view keys and the
// quality-estimate line keys.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "common/act_when.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "lmaline/fmprolaz.h"
#include "mainwindow/program_state.h"
#include "monitor/feature_flags.h"
#include "monitor/fm_set_param.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor_sim_fixture.h"

namespace monitortest {
namespace {

class MonitorKeys : public MonitorOnSim {
protected:
    // tru runs the sweep started by Alt+R; it is stopped so it does not fire into the next test,
    // and the fl_xxx flag is cleared as well.
    void TearDown() override {
        if (Form7.built()) Form7->tru->stop();
        fl_xxx = 0;
        MonitorOnSim::TearDown();
    }
    // Chooses the extended graph, starts the monitor and waits for a frame of kind 9 and at least
    // three frames, so the cyclic read is running before any key is pressed.
    void startMonitor() {
        Form7->CBType->setCurrentIndex(graphtype::kExtended);
        Form7->BTStart->click();
        ASSERT_TRUE(Form7->fl_MonitorOn);
        ASSERT_TRUE(testutil::waitUntil([] { return fot_file->reg == 9 && Form7->sum > 2; },
                                        std::chrono::seconds(10)));
    }
};

TEST_F(MonitorKeys, ManualMode3dOnAModel16SensorSetsTheViewModeAndReadsItBack) {
    sensorsim::Sensor& s = connect(350, 16);
    // Register the 3D button writes: 2 for the manual view, 0 for the automatic one.
    const auto mode = static_cast<std::uint16_t>(regmap::d3_modeview);
    startMonitor();
    EXPECT_TRUE(Form7->sb3dman->isVisible()) << "the button shows for a 3D sensor";
    Form7->sb3dman->click();
    EXPECT_TRUE(Form7->sb3dman->isChecked());
    EXPECT_EQ(s.reg(mode), 2);
    EXPECT_GT(Form7->id_d3m, 0);
    // The cyclic read finds the mode it set: the button stays down.
    const int frames = Form7->sum;
    ASSERT_TRUE(testutil::waitUntil([&] { return Form7->sum > frames + 5; }, std::chrono::seconds(10)));
    EXPECT_TRUE(Form7->sb3dman->isChecked());

    Form7->sb3dman->click();
    EXPECT_FALSE(Form7->sb3dman->isChecked());
    EXPECT_EQ(s.reg(mode), 0);
    EXPECT_EQ(Form7->id_d3m, -1);

    Form7->StopMonitor();
    // With the monitor stopped, the button writes 0 on either click.
    Form7->sb3dman->click();  // down with the monitor stopped: the automatic view all the same
    EXPECT_EQ(s.reg(mode), 0);
}

TEST_F(MonitorKeys, ManualMode3dIsRefusedForOtherModelsAndWithoutASensor) {
    sensorsim::Sensor& s = connect(350, 1);
    const auto mode = static_cast<std::uint16_t>(regmap::d3_modeview);
    // Shown explicitly, so the click reaches the button on a model-1 sensor.
    Form7->sb3dman->show();
    Form7->sb3dman->click();
    EXPECT_FALSE(Form7->sb3dman->isChecked());
    EXPECT_EQ(s.written().count(mode), 0u);
    // 1 stands for a link that is not connected; the value is set back to 2 at the end.
    dev_link->t_connect = 1;
    Form7->sb3dman->click();
    EXPECT_FALSE(Form7->sb3dman->isChecked());
    dev_link->t_connect = 2;
}

TEST_F(MonitorKeys, AltRStartsTheMonitorAndTheSweepOnce) {
    connect();
    ASSERT_TRUE(Form7->runShortcut(combo(Qt::AltModifier, Qt::Key_R)));
    EXPECT_TRUE(Form7->fl_MonitorOn) << "the sweep watches the live echo";
    EXPECT_TRUE(Form7->tru->isActive());
    EXPECT_EQ(Form7->tru->interval(), 2000);
    EXPECT_EQ(Form7->ru_reg, 1);
    EXPECT_EQ(Form7->ru_usil, 0);
    // A value other than 1 stands for a sweep already in progress.
    Form7->ru_reg = 4;  // the sweep under way
    Form7->runShortcut(combo(Qt::AltModifier, Qt::Key_R));
    EXPECT_EQ(Form7->ru_reg, 4) << "a second Alt+R does not start it again";
}

TEST_F(MonitorKeys, SaveButtonAsksAndReportsAMissingSensorItself) {
    sensorsim::Sensor& s = connect();
    const auto command = static_cast<std::uint16_t>(regmap::fl_my_alt);
    // "No" stops before any command is written.
    dialogs.answer(platform::DialogAnswer::No);
    Form7->sbSBP->click();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts().back(), msg(63));
    EXPECT_EQ(s.written().count(command), 0u);

    dialogs.answer(platform::DialogAnswer::Yes);
    Form7->sbSBP->click();
    ASSERT_TRUE(s.written().count(command) == 1);
    EXPECT_EQ(s.written().at(command), sensorcmd::kSaveToFlash);

    // No sensor at the address: the reconnect fails, the question is still asked, and "Yes"
    // ends in the message instead of silence.
    dev_link->nd0 = 99;
    dev_link->t_connect = 1;
    dialogs.clear();
    dialogs.answer(platform::DialogAnswer::Yes);
    Form7->sbSBP->click();
    EXPECT_EQ(dialogs.texts().size(), 1u);
    EXPECT_TRUE(testutil::waitUntil([] { return statusBar() == msg(msgno::kNotConnected); },
                                    std::chrono::seconds(10)))
        << statusBar();
}

// Each key opens the editor with its kind and caption only under its condition.
TEST_F(MonitorKeys, OneValueEditorKeysOpenTheEditorUnderTheirConditions) {
    connect();
    // The kind and caption the editor held when it appeared; both stay empty if it never opens.
    struct Seen {
        int kind = 0;
        std::string caption;
    } seen;
    struct Case {
        int key;
        bool viewer, monitor, saveEnabled;
        int kind, zl0;   // the snapshot's kind and zl0
        int expectKind;  // 0: the editor does not open
        const char* caption;
    };
    const int ctrlL = combo(Qt::ControlModifier, Qt::Key_L), ctrlF7 = combo(Qt::ControlModifier, Qt::Key_F7),
              ctrlS = combo(Qt::ControlModifier, Qt::Key_S), ctrlN = combo(Qt::ControlModifier, Qt::Key_N),
              ctrlK = combo(Qt::ControlModifier, Qt::Key_K), ctrlA = combo(Qt::ControlModifier, Qt::Key_A),
              ctrlU = combo(Qt::ControlModifier, Qt::Key_U), shiftN = combo(Qt::ShiftModifier, Qt::Key_N);
    // Each row states the viewer flag, the monitor flag, the Save button state, the snapshot's
    // kind and zl0, and the expected kind and caption. Each pair of rows differs in one condition,
    // so each condition is checked on its own.
    const Case cases[] = {
        {ctrlL, false, false, false, 9, 5, 7, "Set ZL0(REG)"},
        {ctrlL, false, false, false, 9, 0, 0, ""},
        {ctrlL, true, false, false, 9, 5, 0, ""},
        {ctrlF7, false, false, false, 9, 0, 8, "Set F0(REG)"},
        {ctrlF7, true, false, false, 9, 0, 0, ""},
        {ctrlS, false, false, false, 3, 0, 9, "Set SIN(REG)"},
        {ctrlN, false, false, false, 3, 0, 10, "Set VNum"},
        {ctrlN, false, true, false, 3, 0, 0, ""},
        {ctrlK, false, false, false, 9, 0, 11, "Set MaxAmp"},
        {ctrlK, false, false, false, 3, 0, 0, ""},
        {ctrlA, false, false, false, 9, 0, 12, "Set AKor"},
        {ctrlA, false, false, true, 9, 0, 0, ""},  // an unsaved frame on show
        {ctrlA, false, false, false, 3, 0, 0, ""},
        {ctrlU, false, false, false, 9, 0, 13, "Set KUsil"},
        {ctrlU, false, false, true, 9, 0, 0, ""},
        {shiftN, false, false, false, 9, 0, 14, "Set NMax1"},
        {shiftN, false, false, false, 2, 0, 0, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        Form7->fl_FotView = c.viewer;
        Form7->fl_MonitorOn = c.monitor;
        Form7->BTSave->setEnabled(c.saveEnabled);
        fot_file->reg = static_cast<std::uint16_t>(c.kind);
        fot_file->zl0 = static_cast<std::uint16_t>(c.zl0);
        seen = {};
        // Cleared so a kind left from an earlier row cannot pass as this row's.
        Form7->WriteParamType = 0;
        {
            // The editor closed each time it shows, as long as the key's call runs; it shows once
            // or not at all.
            const testutil::CloseEachShowing closer(
                "the parameter editor shown modal",
                [] { return QApplication::activeModalWidget() == fmSetParam; },
                [&] {
                    seen.kind = Form7->WriteParamType;
                    seen.caption = fmSetParam->windowTitle().toStdString();
                    fmSetParam->reject();
                },
                c.expectKind != 0 ? 1 : 0, std::chrono::seconds(10));
            ASSERT_TRUE(Form7->runShortcut(c.key));
        }
        // Cleared so the monitor flag of one row does not reach the next.
        Form7->fl_MonitorOn = false;
        if (c.expectKind == 0) continue;
        EXPECT_EQ(seen.kind, c.expectKind);
        EXPECT_EQ(seen.caption, c.caption);
    }
    Form7->fl_FotView = false;
}

TEST_F(MonitorKeys, AnEditorKeyThatEndsWithOkSavesTheBlock) {
    sensorsim::Sensor& s = connect();
    const auto command = static_cast<std::uint16_t>(regmap::fl_my_alt);
    {
        const testutil::CloseEachShowing closer(
            "the parameter editor shown modal",
            [] { return QApplication::activeModalWidget() == fmSetParam; }, [] { fmSetParam->done(1); }, 1,
            std::chrono::seconds(10));
        // Kept disabled as in the Ctrl+F7 row that opens the editor; accepting with done(1) then
        // writes the save command once.
        Form7->BTSave->setEnabled(false);
        Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_F7));
    }
    ASSERT_EQ(s.written().count(command), 1u);
    EXPECT_EQ(s.written().at(command), sensorcmd::kSaveToFlash);
}

TEST_F(MonitorKeys, ViewKeysToggleTheOptionsAndTheView) {
    connect();
    // With this feature file, reopening the window turns on manufacture mode, which the later keys
    // require.
    writeConfig("xxx.txt", {"manufacture"});
    Form7->hide();
    Form7->show();
    ASSERT_EQ(Form7->manufacture_mode, 1);
    TFotWiev& v = *fotwiev;
    TFMVOptions& o = *FMVOptions;

    const bool mul = v.fl_mulsp;
    Form7->runShortcut(Qt::Key_L);
    EXPECT_NE(v.fl_mulsp, mul);

    const bool level = o.cbLevel->isChecked();
    Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_H));
    EXPECT_NE(o.cbLevel->isChecked(), level);

    const bool norm = Form7->cbAmpNorm->isChecked();
    Form7->runShortcut(Qt::Key_N);
    EXPECT_NE(Form7->cbAmpNorm->isChecked(), norm);
    EXPECT_EQ(fot_file->fl_anorm, !norm) << "the box's handler applies it";

    struct Range {
        int key;
        QRadioButton* button;
        int shown;
    };
    // Alt+F2 comes last, which leaves the 144-spectrum view selected when the loop ends.
    for (const Range& r : {Range{combo(Qt::AltModifier, Qt::Key_F1), o.RB72, 72},
                           Range{combo(Qt::AltModifier, Qt::Key_F3), o.RB216, 216},
                           Range{combo(Qt::AltModifier, Qt::Key_F4), o.RBAll, 0},
                           Range{combo(Qt::AltModifier, Qt::Key_F2), o.RB144, 144}}) {
        SCOPED_TRACE(r.shown);
        Form7->runShortcut(r.key);
        EXPECT_TRUE(r.button->isChecked());
        EXPECT_EQ(v.NSpShow, r.shown);
    }

    // K: the view's maximum amplitude from ANorm / kred × kredmul, halves to even.
    Form7->fl_MonitorOn = true;  // no reload: the scale is seen as set
    fot_file->ANorm = 250;
    fot_file->kred = 100.0f;
    fot_file->kredmul = 1.0f;
    const double k0 = v.KMass, top = v.TopSetkaAmp;
    Form7->runShortcut(Qt::Key_K);
    EXPECT_DOUBLE_EQ(v.KMass, std::clamp(k0 * top / 2, 0.0001, 2000.0));
    // With kred 0 there is no ratio, and the K key leaves KMass unchanged.
    fot_file->kred = 0.0f;
    const double k1 = v.KMass;
    Form7->runShortcut(Qt::Key_K);
    EXPECT_EQ(v.KMass, k1) << "no attenuation: nothing to scale by";

    // Ctrl+` is forced off while the monitor runs.
    o.cbAutoPrLn->setChecked(true);
    Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_QuoteLeft));
    EXPECT_FALSE(o.cbAutoPrLn->isChecked());
    Form7->fl_MonitorOn = false;
    Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_QuoteLeft));
    EXPECT_TRUE(o.cbAutoPrLn->isChecked());

    // Ctrl+J: a near echo without normalisation is reported, and the line is still calculated.
    fot_file->fl_anorm = false;
    fot_file->dalnost = 1500;
    v.fl_getAmpLn = false;
    o.cbp2->setChecked(false);
    Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_J));
    EXPECT_TRUE(o.cbp2->isChecked());
    EXPECT_TRUE(testutil::waitUntil([] { return statusBar() == "Дальность < 2 метров!"; })) << statusBar();
}

TEST_F(MonitorKeys, ProductionKeysAndLineKeysNeedTheFeatureFile) {
    connect();
    std::error_code ec;
    // Without the feature file, reopening the window leaves the production keys inactive; the
    // three keys below change nothing.
    std::filesystem::remove(configs() / "xxx.txt", ec);
    Form7->hide();
    Form7->show();
    TFMVOptions& o = *FMVOptions;
    o.cbp2->setChecked(false);
    fotwiev->fl_getAmpLn = false;
    const bool norm = Form7->cbAmpNorm->isChecked();
    Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_X));
    Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_J));
    Form7->runShortcut(Qt::Key_N);
    EXPECT_FALSE(o.cbp2->isChecked());
    EXPECT_FALSE(fotwiev->fl_getAmpLn);
    EXPECT_EQ(Form7->cbAmpNorm->isChecked(), norm);
}

TEST_F(MonitorKeys, LineKeysSelectOnlyLinesTheListHas) {
    connect();
    TFMVOptions& o = *FMVOptions;
    // Blocks the combo box's handlers while it is refilled.
    const QSignalBlocker quiet(o.cbPrlzLn);
    o.cbPrlzLn->clear();
    for (const char* line : {"", "a", "b", "c", "d"}) o.cbPrlzLn->addItem(QString::fromLatin1(line));
    o.cbPrlzLn->setCurrentIndex(0);
    struct Case {
        Qt::Key key;
        int selected;
    };
    // Ctrl+digit selects item digit + 1 when the list has it; Ctrl+4 and Ctrl+8 point past the
    // five items and leave item 4 selected.
    const Case cases[] = {{Qt::Key_0, 1}, {Qt::Key_3, 4}, {Qt::Key_4, 4}, {Qt::Key_8, 4}, {Qt::Key_1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(Form7->runShortcut(combo(Qt::ControlModifier, c.key)));
        EXPECT_EQ(o.cbPrlzLn->currentIndex(), c.selected);
        EXPECT_EQ(o.PrlzSchInd, c.selected);
    }
    o.cbAutoPrLn->setChecked(true);
    Form7->fl_MonitorOn = true;
    Form7->runShortcut(combo(Qt::ControlModifier, Qt::Key_2));
    Form7->fl_MonitorOn = false;
    EXPECT_EQ(o.cbPrlzLn->currentIndex(), 3);
    EXPECT_FALSE(o.cbAutoPrLn->isChecked()) << "a line chosen by hand ends the choice by gain";
}

TEST_F(MonitorKeys, SmallHandlersOfTheAddressFieldAndTheVerBPLabel) {
    connect();
    // With fl_fsk 0, Enter replaces the typed address with nd_lust and selects the text.
    dev_link->nd_lust = 12;
    Form7->EdNd->setText("7");
    Form7->EdNdEnter();
    EXPECT_EQ(Form7->EdNd->text(), "12");
    EXPECT_EQ(Form7->EdNd->selectedText(), "12");
    dev_link->fl_fsk = 1;  // the modem's address stays as typed
    Form7->EdNd->setText("7");
    Form7->EdNdEnter();
    EXPECT_EQ(Form7->EdNd->text(), "7");
    dev_link->fl_fsk = 0;

    Form7->EdWritReg->setText("300");
    Form7->EdWritVal->setText("5");
    // Clicking the label clears both register edit fields.
    Form7->paramLabel(7)->OnClick(Form7->paramLabel(7));
    EXPECT_TRUE(Form7->EdWritReg->text().isEmpty());
    EXPECT_TRUE(Form7->EdWritVal->text().isEmpty());
}

TEST_F(MonitorKeys, The64BeamModelShowsItsBeamBoxesInTheSidePanel) {
    connect(350, 33);
    // With the extra-parameters box checked, a 64-beam model (33) shows its beam boxes up to index
    // 64 and hides cbfr.
    FMVOptions->cbDopPar->setChecked(true);
    Form7->ShowExtraParams();
    EXPECT_TRUE(Form7->cbfr[0]->isHidden());
    EXPECT_FALSE(Form7->ChList[64]->isHidden());
    EXPECT_EQ(Form7->ChList[64]->text(), "64");
    // With dTip 1 the panel switches: cbfr shows and the 64th beam box hides.
    dev_link->dTip = 1;
    Form7->ShowExtraParams();
    EXPECT_FALSE(Form7->cbfr[0]->isHidden());
    EXPECT_TRUE(Form7->ChList[64]->isHidden());
}

}  // namespace
}  // namespace monitortest
