// The current-output calibration sub-page against the simulated sensor: the calibration run, its
// link errors, the test mode, and that neither a calibration nor a test current outlives its end,
// a sub-page change or the program.
#include <QLabel>
#include <QPalette>
#include <QStatusBar>

#include "common/config_fixture.h"
#include "monitor/form7.h"

namespace configtest {
namespace {

// expectOldCalibrationBack and the program-end test compare the cur4 and cur18 registers against
// these two values. So a calibration counts as restored only when both registers are back at these
// values, not at the nominal 4000 and 18000 that a started run writes.
constexpr std::uint16_t kFactoryCur4 = 4012;  // the simulated sensor's calibration
constexpr std::uint16_t kFactoryCur18 = 18034;
// restoreMessages counts this exact text among the dialogs. Each end that writes the old
// calibration back shows it once, and ends after a save or from test mode show it zero times.
const std::string kRestoreMessage = "Калибровка не завершена будут восстановлены прежние значения";
// The label in state 1. kPrompt2 extends it by the second step, so the state-2 label keeps the
// first prompt above the new one.
const std::string kPrompt1 =
    "Калибровка.\r\nПодключите амперметр к токовому выходу.\r\n"
    "1. Введите показания амперметра в мкА и нажмите \"Далее\"";
const std::string kPrompt2 = kPrompt1 + "\r\n2. Введите показания амперметра в мкА и нажмите \"Далее\"";
// The label in state 3 after a failed start or a failed 4 mA step. It also appears in state 2 when
// the 18 mA write goes unanswered, and it appears after a failed end once the sub-page has been
// left and shown again.
const std::string kLinkError = "Ошибка связи. Проверьте подключение к датчику.\r\nНажмите \"Завершить\"";
// The label when curReadingAccepted refuses a reading. The state, the registers and the flash stay
// as they were, so the same step can be tried again.
const std::string kOutOfRange =
    "Измеренный ток за пределами допустимого диапазона.\r\n"
    "Проверьте правильность подключения и измерения.\r\nВозможно токовый выход неисправен.";
// The label in state 0, which both openPage and expectIdle check.
const std::string kIdle = "Подключите амперметр к токовому выходу 4-20мА";
// Shown in red with state 0 when neither the restore nor the output's release reached the sensor.
// It ends in a line break, unlike the other messages.
const std::string kCurrentLeftOn =
    "Ошибка связи.\r\nТоковый выход мог остаться в тестовом режиме.\r\n"
    "Проверьте подключение или перезагрузите датчик вручную.\r\n";

// Every test must call openPage before any helper, because the helpers dereference the sensor
// pointer that openPage stores. Helpers use EXPECT or a helper-local ASSERT, so a failed check
// still lets later ones report.
class CurCal : public ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    CurCal() { scaleTimes(0.1); }

    // Connects and opens the calibration sub-page.
    sensorsim::Sensor& openPage(int model = 1, std::uint16_t saveStatus = 256) {
        sensorsim::SensorConfig c = sensorConfig(350, model);
        // The save status decides whether the final flash save succeeds. With the default of 256
        // it is taken, and RefusedSaveKeepsTheValuesMarkedAndFinishRestoresThem passes 255 to have
        // it refused.
        c.params.saveStatus = saveStatus;
        sensor = &connectTo(c);
        // Index 7 is the calibration sub-page. Later tests check that the index stays 7 while a
        // calibration or a test current runs.
        form->tcconf->setCurrentIndex(7);
        EXPECT_TRUE(form->pncurcal->isHidden()) << "a connected sensor uncovers the page";
        EXPECT_EQ(label(), kIdle);
        // Dialogs from connecting are dropped, so restoreMessages and any dialog check see only
        // what the test itself caused.
        dialogs.clear();
        return *sensor;
    }
    // The register numbers are ints, because silence takes them by const int&. They are narrowed
    // here to the sensor's 16-bit register address.
    std::uint16_t reg(int number) const { return sensor->reg(static_cast<std::uint16_t>(number)); }
    std::uint16_t cur4() const { return reg(regmap::cur4); }
    std::uint16_t cur18() const { return reg(regmap::cur18); }
    // 0 in this register is the state after every completed end. The link-error test reads this as
    // the output following the measurement again.
    std::uint16_t setCurrent() const { return reg(regmap::set_current); }
    std::string label() const { return form->label1_->text().toStdString(); }
    // Only pure red matches. The failed-end test expects red, and it expects the colour reset
    // after the later successful finish.
    bool labelRed() const {
        return form->label1_->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
    }
    std::string status() const { return form->StatusBar1->currentMessage().toStdString(); }
    // Only exact matches are counted, so other dialogs shown in the same step change nothing. The
    // tests expect 0 or 1, never more.
    int restoreMessages() const {
        const auto t = dialogs.texts();
        return static_cast<int>(std::count(t.begin(), t.end(), kRestoreMessage));
    }
    // A fresh Faults object replaces whatever fault set the sensor had, so only writes to this one
    // register go unanswered; setFaults({}) clears all faults again.
    void silence(const int& reg) {
        sensorsim::Faults f;
        f.silentWriteRegister = reg;
        sensor->setFaults(f);
    }
    // The ASSERT ends only this helper, not the calling test. The label is streamed so a refused
    // start shows the message that caused it.
    void startCalibration() {
        form->btcalibrate->click();
        ASSERT_EQ(form->curcal_state, 1) << label();
    }
    // Both ways of confirming a reading must advance the calibration alike. The tests mix them so
    // that each path is exercised in some step.
    void reading(const char* typed, bool byEnter = false) {
        retype(form->edcur, typed);
        if (byEnter)
            enter(form->edcur);
        else
            form->btcalibrate->click();
    }
    // Checking that fl_curcalchg is cleared proves the program no longer considers the calibration
    // changed. The flag stays set after a refused save or a failed restore.
    void expectOldCalibrationBack() const {
        EXPECT_EQ(cur4(), kFactoryCur4);
        EXPECT_EQ(cur18(), kFactoryCur18);
        EXPECT_FALSE(form->fl_curcalchg);
    }
    // The finish button and the reading field are hidden again only in state 0, so these four
    // checks together define the idle page.
    void expectIdle() const {
        EXPECT_EQ(form->curcal_state, 0);
        EXPECT_EQ(label(), kIdle);
        EXPECT_TRUE(form->btcurbreak->isHidden());
        EXPECT_TRUE(form->edcur->isHidden());
    }
};

// The acceptance rule is a static function, so it is tested here without a window or a sensor.
// Models 29 and 21 take 4000..4300 at 4 mA and 18000..19000 at 18 mA, while every other model
// takes 3950..4050 and 17900..18100.
TEST(CurCalLimits, ReadingsAreAcceptedInsideTheModelsLimits) {
    struct Case {
        int state, model, reading;
        bool accepted;
    };
    // Each bound is tested with the value on it and the value one past it, for example 4300
    // accepted and 4301 refused for model 29.
    const Case cases[] = {
        // The two-wire set at 4 mA and 18 mA.
        {1, 29, 4000, true},
        {1, 29, 4300, true},
        {1, 29, 4301, false},
        {1, 29, 3999, false},
        {2, 29, 18000, true},
        {2, 29, 19000, true},
        {2, 29, 19001, false},
        {2, 29, 17999, false},
        {1, 21, 4250, true},
        {1, 0x100 | 29, 4300, true},  // only the model register's low byte is the model
        // Every other model.
        {1, 16, 3950, true},
        {1, 16, 4050, true},
        {1, 16, 3949, false},
        {1, 16, 4051, false},
        {2, 16, 17900, true},
        {2, 16, 18100, true},
        {2, 16, 17899, false},
        {2, 16, 18101, false},
        {1, 1, 0, false},  // what a field without a number counts as
        // Outside the two reading states nothing is a reading.
        {0, 16, 4000, false},
        {3, 16, 4000, false},
    };
    // Every field of the case is streamed, so a failure names the exact state, model and reading.
    for (const Case& c : cases)
        EXPECT_EQ(TKavCfgMainForm::curReadingAccepted(c.state, c.model, c.reading), c.accepted)
            << "state " << c.state << ", model " << c.model << ", reading " << c.reading;
}

TEST_F(CurCal, FullRunLeavesTheReadingsInTheSensorAndSavesThem) {
    sensorsim::Sensor& s = openPage();
    // Starting writes the nominal points and drives the output to 4000 µA, so the ammeter reading
    // for the first step can be taken at once.
    startCalibration();
    EXPECT_EQ(cur4(), 4000) << "the calibration points start at their nominal values";
    EXPECT_EQ(cur18(), 18000);
    EXPECT_EQ(setCurrent(), 4000);
    EXPECT_EQ(label(), kPrompt1);
    EXPECT_EQ(form->btcalibrate->text(), QString::fromUtf8("Далее"));
    EXPECT_FALSE(form->edcur->isHidden());
    // The test-current button is disabled for the whole run, so test mode cannot take over the
    // output mid-calibration.
    EXPECT_FALSE(form->bttestcur->isEnabled());

    // 4021 lies inside the 3950..4050 window for model 1, so it is written to cur4, the output
    // moves to 18000 and the field is emptied for the next reading.
    reading("4021");
    EXPECT_EQ(form->curcal_state, 2);
    EXPECT_EQ(cur4(), 4021);
    EXPECT_EQ(setCurrent(), 18000);
    EXPECT_EQ(label(), kPrompt2);
    EXPECT_TRUE(form->edcur->text().isEmpty());

    // The second reading uses Enter. It writes cur18, releases the output to 0 and saves to flash
    // exactly once.
    reading("18044", true);
    EXPECT_EQ(cur18(), 18044);
    EXPECT_EQ(setCurrent(), 0);
    EXPECT_EQ(s.flashSaves(), 1);
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regmap::cur4)), 4021);
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regmap::cur18)), 18044);
    EXPECT_EQ(label(), "Калибровка выполнена. Результаты сохранены во флешь.\r\nНажмите \"Завершить\"");
    EXPECT_EQ(Form7->SB1->text().toStdString(), "БЛОК ПАРАМЕТРОВ СОХРАНЁН");
    // After success the state stays at 2 with btcalibrate disabled, so the run cannot be repeated.
    // Both flags are clear because the values were saved and the output was released.
    EXPECT_EQ(form->curcal_state, 2) << "finished, until \"Завершить\"";
    EXPECT_FALSE(form->btcalibrate->isEnabled());
    EXPECT_FALSE(form->fl_curcalchg);
    EXPECT_FALSE(form->fl_curout);

    // Finishing a saved run restores nothing, shows no restore message and does not save a second
    // time.
    form->btcurbreak->click();
    expectIdle();
    EXPECT_EQ(restoreMessages(), 0);
    EXPECT_EQ(cur4(), 4021) << "a saved calibration stays";
    EXPECT_EQ(s.flashSaves(), 1);
}

// Model 29 is used so the wider 4000..4300 window applies.
TEST_F(CurCal, ReadingsOutsideTheLimitsAreRefused) {
    openPage(29);
    startCalibration();
    // 69536 would wrap to 4000 in a 16-bit register.
    for (const char* typed : {"4301", "3999", "69536"}) {
        // After each refusal the state and label stay put, and cur4 keeps the nominal 4000 written
        // at the start.
        reading(typed, true);
        EXPECT_EQ(form->curcal_state, 1) << typed;
        EXPECT_EQ(label(), kOutOfRange) << typed;
        EXPECT_EQ(cur4(), 4000) << typed;
    }
    // A text that is no number counts as 0.
    form->edcur->setText(QStringLiteral("12a"));
    // The text is set without retyping, so no key filter can alter it before the button reads it.
    form->btcalibrate->click();
    EXPECT_EQ(form->curcal_state, 1);
    EXPECT_EQ(label(), kOutOfRange);

    // 4300 is the upper bound for model 29 and is accepted, which moves the run to state 2.
    reading("4300", true);
    EXPECT_EQ(form->curcal_state, 2);
    EXPECT_EQ(cur4(), 4300);
    // 19001 is one above the 18 mA bound. It is refused, cur18 stays at its nominal 18000, and
    // nothing reaches the flash.
    reading("19001");
    EXPECT_EQ(form->curcal_state, 2);
    EXPECT_EQ(label(), kOutOfRange);
    EXPECT_EQ(cur18(), 18000);
    EXPECT_EQ(sensor->flashSaves(), 0);
}

// Every stage at which a write or read can fail is shown to lead to state 3. Leaving state 3
// restores exactly when the calibration registers had already been changed.
TEST_F(CurCal, LinkErrorLeadsToStateThreeAndItsEndRestoresWhatWasChanged) {
    struct Case {
        const char* name;
        int stage;            // 0 the start, 1 the reading at 4 mA
        const int* silenced;  // the register whose writes go unanswered; nullptr: the sensor is silent
        bool restored;        // the old calibration is written back (with its message)
        bool byEnter;         // the state is left with Enter in the field instead of the button
    };
    // OutputAtStart restores although it fails at the start, because the unanswered output write
    // comes after the nominal points were already written. ReadAtStart fails before any write.
    const Case cases[] = {
        // Nothing was read, so nothing is restored.
        {"ReadAtStart", 0, nullptr, false, false},
        {"OutputAtStart", 0, &regmap::set_current, true, false},
        {"Cur4At4mA", 1, &regmap::cur4, true, true},
        {"OutputAt4mA", 1, &regmap::set_current, true, false},
    };
    // The page is opened once. Each case relies on the previous case leaving the page idle, which
    // expectIdle checks at its end.
    openPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dialogs are cleared per case, so restoreMessages counts only this case's restore.
        dialogs.clear();
        // Stage 1 starts the run before any fault is set, so the fault hits the 4 mA step and not
        // the start.
        if (c.stage == 1) startCalibration();
        if (c.silenced) {
            silence(*c.silenced);
        } else {
            sensorsim::Faults f;
            f.silent = true;
            sensor->setFaults(f);
        }
        if (c.stage == 0)
            form->btcalibrate->click();
        else
            reading("4021");
        EXPECT_EQ(form->curcal_state, 3);
        EXPECT_EQ(label(), kLinkError);
        // The flag equals the case's restored value. So fl_curcalchg is set only once a
        // calibration register has actually been written.
        EXPECT_EQ(form->fl_curcalchg, c.restored);

        // The faults are cleared before leaving, so the restore and the output's release can reach
        // the sensor.
        sensor->setFaults({});
        // In state 3, Enter in the field and the button both end the run.
        if (c.byEnter)
            enter(form->edcur);
        else
            form->btcalibrate->click();
        // The restore message appears exactly once when there was something to restore, and not at
        // all otherwise.
        EXPECT_EQ(restoreMessages(), c.restored ? 1 : 0);
        expectOldCalibrationBack();
        EXPECT_EQ(setCurrent(), 0) << "the output follows the measurement again";
        EXPECT_FALSE(form->fl_curout);
        expectIdle();
    }
}

// A failed write at 18 mA does not end the run. The state stays 2 and the output stays driven, so
// the step can simply be repeated.
TEST_F(CurCal, LinkErrorAt18mAStaysInTheStepUntilItIsRepeated) {
    sensorsim::Sensor& s = openPage();
    startCalibration();
    reading("4021");
    silence(regmap::cur18);
    reading("18044");
    // Nothing is saved and fl_curout stays set, because the output was never released.
    EXPECT_EQ(form->curcal_state, 2);
    EXPECT_EQ(label(), kLinkError);
    EXPECT_EQ(s.flashSaves(), 0);
    EXPECT_TRUE(form->fl_curout);

    s.setFaults({});
    // The field still holds 18044 from the failed step, so one click repeats it without retyping.
    // That click writes cur18 and saves once.
    form->btcalibrate->click();
    EXPECT_EQ(cur18(), 18044);
    EXPECT_EQ(s.flashSaves(), 1);
    EXPECT_FALSE(form->fl_curcalchg);
}

TEST_F(CurCal, RefusedSaveKeepsTheValuesMarkedAndFinishRestoresThem) {
    // A save status of 255 makes the sensor refuse the flash save at the end of the run.
    sensorsim::Sensor& s = openPage(1, 255);
    startCalibration();
    reading("4021");
    reading("18044");
    // After a refused save, fl_curcalchg stays set and btcalibrate stays enabled, and the flash
    // stays empty.
    EXPECT_EQ(label(), "Ошибка сохранения во флешь.\r\nНажмите \"Завершить\"");
    EXPECT_TRUE(form->fl_curcalchg);
    EXPECT_TRUE(form->btcalibrate->isEnabled());
    EXPECT_TRUE(s.flash().empty());

    // Finishing after a refused save restores the old calibration, with one message.
    form->btcurbreak->click();
    EXPECT_EQ(restoreMessages(), 1);
    expectOldCalibrationBack();
    expectIdle();
}

TEST_F(CurCal, FinishDuringTheCalibrationRestoresAndEndsTheOutputCurrent) {
    // The same finish is checked from state 1 and from state 2.
    for (int state : {1, 2}) {
        SCOPED_TRACE(state);
        // openPage runs only while no sensor is set. The second pass reuses the page that the
        // first pass left idle.
        if (!sensor) openPage();
        dialogs.clear();
        startCalibration();
        if (state == 2) reading("4021");
        ASSERT_EQ(form->curcal_state, state);
        // No sub-page change while the calibration runs.
        form->tcconf->setCurrentIndex(0);
        // The sub-page change is refused. The index and the state stay as they were.
        EXPECT_EQ(form->tcconf->currentIndex(), 7);
        EXPECT_EQ(form->curcal_state, state);

        // Finishing mid-run restores the old calibration once, releases the output, clears both
        // flags and leaves the label not red.
        form->btcurbreak->click();
        EXPECT_EQ(restoreMessages(), 1);
        expectOldCalibrationBack();
        EXPECT_EQ(setCurrent(), 0);
        EXPECT_FALSE(form->fl_curout);
        expectIdle();
        EXPECT_FALSE(labelRed());
    }
}

TEST_F(CurCal, ComingBackToTheWindowLeavesARunningCalibrationAlone) {
    openPage();
    startCalibration();
    // During state 1, the window's activation handler keeps the state, the prompt and
    // fl_curcalchg. It does not rebuild the page as it does when idle.
    form->tactivateTimer();
    EXPECT_EQ(form->curcal_state, 1);
    EXPECT_EQ(label(), kPrompt1);
    EXPECT_TRUE(form->fl_curcalchg);
    form->btcurbreak->click();
    expectIdle();
    form->tactivateTimer();  // idle: the page is set up afresh, as always
    expectIdle();
}

TEST_F(CurCal, FailedEndsStayMarkedAndAreTriedAgain) {
    openPage();
    startCalibration();
    // Neither the old calibration nor the output's release reaches the sensor.
    sensorsim::Faults f;
    // Every write goes unanswered. So both the restore and the release of the output fail at the
    // next finish.
    f.silentWrites = true;
    sensor->setFaults(f);
    // The run still falls back to state 0. Both flags stay set, the red kCurrentLeftOn label
    // shows, and the finish button stays visible so the end can be retried.
    form->btcurbreak->click();
    EXPECT_EQ(restoreMessages(), 1);
    EXPECT_TRUE(form->fl_curcalchg);
    EXPECT_TRUE(form->fl_curout);
    EXPECT_EQ(form->curcal_state, 0);
    EXPECT_EQ(label(), kCurrentLeftOn);
    EXPECT_TRUE(labelRed());
    EXPECT_FALSE(form->btcurbreak->isHidden()) << "\"Завершить\" tries again";
    // The output is still driven at the nominal 4000 µA written at the start.
    EXPECT_EQ(setCurrent(), 4000);

    // Leaving the sub-page ends the output current; the page comes back to show what is left.
    sensor->setFaults({});
    // In state 0 the sub-page may change, and leaving the page releases the output. The
    // calibration stays unrestored, and the page shows kLinkError.
    form->tcconf->setCurrentIndex(0);
    EXPECT_EQ(setCurrent(), 0);
    EXPECT_FALSE(form->fl_curout);
    EXPECT_EQ(cur4(), 4000) << "the restore waits for \"Завершить\" or the end of the program";
    EXPECT_EQ(label(), kLinkError);

    // Back on the page, the finish button now reaches the sensor. It restores the calibration,
    // clears the marks and resets the red label.
    form->tcconf->setCurrentIndex(7);
    form->btcurbreak->click();
    expectOldCalibrationBack();
    expectIdle();
    EXPECT_FALSE(labelRed());
}

TEST_F(CurCal, TestModeDrivesTheOutputWithinItsRange) {
    openPage();
    // Test mode sets fl_curtest, disables btcalibrate and shows the allowed range in the status
    // bar.
    form->bttestcur->click();
    EXPECT_TRUE(form->fl_curtest);
    EXPECT_FALSE(form->btcalibrate->isEnabled());
    EXPECT_EQ(status(), "Введите ток 3000..21000 мкА");
    struct Case {
        const char* typed;
        std::uint16_t current;
        const char* status;
    };
    // Typed values are clamped to 3000..21000 µA, for example 2500 becomes 3000 and 25000 becomes
    // 21000. The field shows the clamped value, and the status pads the number to five places,
    // which gives 3000 an extra space.
    const Case cases[] = {
        {"2500", 3000, "Ток:  3000 мкA"},
        {"25000", 21000, "Ток: 21000 мкA"},
        {"12000", 12000, "Ток: 12000 мкA"},
    };
    for (const Case& c : cases) {
        retype(form->edcur, c.typed);
        enter(form->edcur);
        EXPECT_EQ(form->edcur->text().toStdString(), std::to_string(c.current)) << c.typed;
        EXPECT_EQ(setCurrent(), c.current) << c.typed;
        EXPECT_EQ(status(), c.status) << c.typed;
        EXPECT_TRUE(form->fl_curout);
    }
    // While in test mode the sub-page change is refused and the current keeps its last value.
    form->tcconf->setCurrentIndex(2);
    EXPECT_EQ(form->tcconf->currentIndex(), 7) << "no sub-page change in test mode";
    EXPECT_EQ(setCurrent(), 12000);

    // Ending test mode releases the output and clears both flags. It shows no restore message,
    // since no calibration register was touched, and the sub-page may change again.
    form->btcurbreak->click();
    EXPECT_EQ(setCurrent(), 0);
    EXPECT_FALSE(form->fl_curtest);
    EXPECT_FALSE(form->fl_curout);
    EXPECT_EQ(restoreMessages(), 0);
    expectIdle();
    form->tcconf->setCurrentIndex(2);
    EXPECT_EQ(form->tcconf->currentIndex(), 2);
}

// The remote control's "close" and the command line's end leave by endProgram, without the close
// query.
struct ProgramEndCase {
    const char* name;
    // Both cases leave an output current running. The calibrating case has also overwritten the
    // calibration registers.
    bool calibrating;  // in state 1, else in test mode at 12000 µA
    bool close;        // the window is closed, else endProgram
};

// googletest uses this to print the parameter by its name in failure messages instead of as raw
// bytes.
void PrintTo(const ProgramEndCase& c, std::ostream* os) {
    *os << c.name;
}

// Each parameter runs with the full CurCal fixture and helpers.
class CurCalProgramEnd : public CurCal, public ::testing::WithParamInterface<ProgramEndCase> {};

TEST_P(CurCalProgramEnd, LeavesTheOutputAndTheCalibrationSafe) {
    const ProgramEndCase& c = GetParam();
    openPage();
    if (c.calibrating) {
        startCalibration();
    } else {
        form->bttestcur->click();
        retype(form->edcur, "12000");
        enter(form->edcur);
        ASSERT_EQ(setCurrent(), 12000);
    }
    if (c.close) {
        // close() returning true means the window accepted closing while a current or calibration
        // ran. It did so after ending both.
        EXPECT_TRUE(form->close());
    } else
        form->endProgram();
    // Both ways out end the event loop exactly once, with code 0.
    EXPECT_EQ(loopEnds, std::vector<int>{0});
    EXPECT_EQ(setCurrent(), 0);
    EXPECT_EQ(restoreMessages(), c.calibrating ? 1 : 0);
    // The factory calibration is back in both cases: restored after a calibration, and never
    // touched in test mode.
    EXPECT_EQ(cur4(), kFactoryCur4);
    EXPECT_EQ(cur18(), kFactoryCur18);
}

// googletest accepts only letters, digits and underscores in test names, which the case names
// satisfy.
INSTANTIATE_TEST_SUITE_P(CurCal, CurCalProgramEnd,
                         ::testing::Values(ProgramEndCase{"TestCurrentClose", false, true},
                                           ProgramEndCase{"TestCurrentEndProgram", false, false},
                                           ProgramEndCase{"CalibrationClose", true, true},
                                           ProgramEndCase{"CalibrationEndProgram", true, false}),
                         [](const ::testing::TestParamInfo<ProgramEndCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace configtest
