// Editing, writing and saving the configuration against the simulated sensor.
#include "common/config_fixture.h"

namespace configtest {
namespace {

using platform::DialogAnswer;

// The log line that reports a flash save as done. Tests check both that it is there and that it is
// missing.
const std::string kSaved = "БЛОК ПАРАМЕТРОВ СОХРАНЁН";
// The log line that reports the parameter block as not saved. Declined and refused saves must end
// with it.
const std::string kNotSaved = "Блок параметров не сохранён";

// Connects a simulated sensor and reads configuration page 2, so each test starts from values the
// sensor itself supplied.
class ConfigWrite : public ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    ConfigWrite() { scaleTimes(0.1); }

    // The sensor is built for the given firmware version, and saveStatus is what it reports after
    // a flash save. The cases below treat 256 as saved and 255 as refused. regmap_init(version)
    // makes regmap::nmax, regmap::tim_stab and the others name that firmware's registers. The
    // returned sensor lets a test read back its registers, flash and save count.
    sensorsim::Sensor& readAdditionalPage(int version = 350, std::uint16_t saveStatus = 256) {
        sensorsim::SensorConfig c = sensorConfig(version);
        c.params.saveStatus = saveStatus;
        sensorsim::Sensor& s = connectTo(c);
        readPage(2);
        regmap_init(version);
        return s;
    }
    // The simulator indexes registers by a 16-bit number. Tests pass plain ints such as 57, so the
    // cast is done in one place.
    std::uint16_t reg(const sensorsim::Sensor& s, int number) const {
        return s.reg(static_cast<std::uint16_t>(number));
    }
};

TEST_F(ConfigWrite, TypedNmaxReachesTheSensorAndIsSaved) {
    sensorsim::Sensor& s = readAdditionalPage();
    // Enter on the field stores cf_nmax and redraws the page. For 45 the test expects edLmax to
    // show 6750.
    retype(form->EdNMax, "45");
    enter(form->EdNMax);
    EXPECT_EQ(cf_nmax, 45);
    EXPECT_EQ(form->edLmax->text(), "6750") << "Enter redraws the page";
    // The answer is queued before the click because sbWritConfClick asks whether to save to flash
    // while it runs.
    dialogs.answer(DialogAnswer::Yes);
    // Lines logged before this point are skipped, so only the write's own lines are checked.
    const std::size_t from = logSize();
    form->sbWritConfClick();
    const auto lines = logFrom(from);
    EXPECT_TRUE(has(lines, "W57=45 //NMax"));
    EXPECT_TRUE(has(lines, "Конфигурация записана"));
    EXPECT_TRUE(has(lines, kSaved));
    EXPECT_EQ(reg(s, 57), 45);
    EXPECT_EQ(reg(s, regmap::nmax), 45) << "the sensor carries the write over into its block";
    EXPECT_EQ(s.flashSaves(), 1);
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regmap::nmax)), 45);
    EXPECT_EQ(dialogs.texts().back(), "Сохранить параметры во флешь?");
    // After a write, the "_rd" copy holds the value the sensor now has. fl_writeconf is back to 0
    // when the click returns.
    EXPECT_EQ(cf_nmax_rd, 45);
    EXPECT_EQ(form->fl_writeconf, 0);
}

// With no field changed, no register line is logged. The write is still reported, and flash is
// saved exactly once.
TEST_F(ConfigWrite, NothingChangedStillSaves) {
    sensorsim::Sensor& s = readAdditionalPage();
    dialogs.answer(DialogAnswer::Yes);
    const std::size_t from = logSize();
    form->sbWritConfClick();
    const auto lines = logFrom(from);
    EXPECT_FALSE(
        std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("W", 0) == 0; }));
    EXPECT_TRUE(has(lines, "Конфигурация записана"));
    EXPECT_TRUE(has(lines, kSaved));
    EXPECT_EQ(s.flashSaves(), 1);
}

// The save's outcomes: only a confirmed save is reported as saved.
struct SaveCase {
    // This name is used both for the printed case and for the generated test name.
    const char* name;
    int version;
    std::uint16_t saveStatus;
    DialogAnswer answer;
    int flashSaves;
    // The last element decides whether kSaved must appear, because the test compares it with
    // kSaved.
    std::vector<std::string> expected;  // lines after the write
};

// gtest would otherwise print a SaveCase as raw bytes. Printing only its name keeps failure
// messages readable.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveOutcome : public ConfigWrite, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveOutcome, IsLoggedAsTheSensorReportsIt) {
    const SaveCase& c = GetParam();
    sensorsim::Sensor& s = readAdditionalPage(c.version, c.saveStatus);
    dialogs.answer(c.answer);
    const std::size_t from = logSize();
    form->sbWritConfClick();
    const auto lines = logFrom(from);
    for (const std::string& l : c.expected) EXPECT_TRUE(has(lines, l)) << l;
    // Comparing with the last expected line also proves that kSaved is absent in every case that
    // ends in kNotSaved.
    EXPECT_EQ(has(lines, kSaved), c.expected.back() == kSaved);
    EXPECT_EQ(s.flashSaves(), c.flashSaves);
    // The window is enabled again after every outcome, whether saved, refused or declined.
    EXPECT_TRUE(form->isEnabled());
}

// Each case gives the firmware, the sensor's save report, the user's answer and the expected flash
// save count. Refused (350, status 255) still saves once but logs the error and kNotSaved.
// Declined (answer No) saves zero times.
INSTANTIATE_TEST_SUITE_P(
    ConfigSave, SaveOutcome,
    ::testing::Values(
        SaveCase{"Refused", 350, 255, DialogAnswer::Yes, 1, {"Ошибка сохранения во флешь", kNotSaved}},
        // Firmware 200 has no device connection to save in: its report decides.
        SaveCase{"RefusedAt200", 200, 255, DialogAnswer::Yes, 1, {"Ошибка сохранения во флешь", kNotSaved}},
        SaveCase{"SavedAt200", 200, 256, DialogAnswer::Yes, 1, {kSaved}},
        // Older firmware saves inside a device connection and reports nothing.
        SaveCase{"InSessionBefore200", 150, 255, DialogAnswer::Yes, 1, {kSaved}},
        SaveCase{"Declined", 350, 256, DialogAnswer::No, 0, {kNotSaved}}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigWrite, UnansweredSaveCommandIsAFailure) {
    sensorsim::Sensor& s = readAdditionalPage();
    sensorsim::Faults f;
    // The sensor does not answer a write to register 65022. The other registers behave normally.
    f.silentWriteRegister = 65022;
    s.setFaults(f);
    dialogs.answer(DialogAnswer::Yes);
    // The test expects SBP() to return 2 here. An error line is logged, nothing reaches flash, and
    // at least one beep sounds.
    EXPECT_EQ(form->SBP(), 2);
    EXPECT_TRUE(logHas("Ошибка записи"));
    EXPECT_EQ(s.flashSaves(), 0);
    EXPECT_GE(dialogs.beeps(), 1);
}

// Two fields are changed, and the sensor goes silent only on the tim_stab write. The NMax row
// written before the failure is kept. The save question is not asked.
TEST_F(ConfigWrite, SensorSilentMidWriteLeavesTheUnwrittenRowsPending) {
    sensorsim::Sensor& s = readAdditionalPage();
    retype(form->EdNMax, "45");
    enter(form->EdNMax);
    retype(form->edtimstab, "12");
    tabOut(form->edtimstab);
    ASSERT_EQ(cf_t_stab, 12);
    sensorsim::Faults f;
    f.silentWriteRegister = regmap::tim_stab;
    s.setFaults(f);
    const std::size_t from = logSize();
    form->sbWritConfClick();
    auto lines = logFrom(from);
    EXPECT_TRUE(has(lines, "W57=45 //NMax")) << "the row before the failure was written";
    EXPECT_TRUE(has(lines, "Конфигурация не записана"));
    EXPECT_FALSE(has(lines, "Сохранить параметры во флешь?"));
    EXPECT_EQ(cf_nmax_rd, 45);
    // cf_t_stab_rd still holds 30, the value read from the sensor. The second write therefore
    // still sees that row as pending.
    EXPECT_EQ(cf_t_stab_rd, 30) << "not written: still pending";
    EXPECT_EQ(reg(s, regmap::tim_stab), 30);

    // An empty Faults clears the silence, so the second write can go through.
    s.setFaults({});
    dialogs.answer(DialogAnswer::Yes);
    const std::size_t again = logSize();
    form->sbWritConfClick();
    lines = logFrom(again);
    EXPECT_TRUE(has(lines, "W340=12 //tim_stab")) << "the second write sends what is still pending";
    // NMax was written in the first attempt, so its "_rd" copy already matches. The second write
    // does not send it again.
    EXPECT_FALSE(has(lines, "W57=45 //NMax"));
    EXPECT_EQ(reg(s, regmap::tim_stab), 12);
}

TEST_F(ConfigWrite, LeavingTheSubPageOffersToApplyTheChange) {
    readAdditionalPage();
    // Switching tcconf away from the sub-page with nothing edited must not raise a dialog.
    form->tcconf->setCurrentIndex(0);
    EXPECT_TRUE(dialogs.asked().empty()) << "nothing changed, nothing asked";
    form->tcconf->setCurrentIndex(1);
    retype(form->edtimstab, "12");
    tabOut(form->edtimstab);
    // The answer is queued before the tab switch that asks the question.
    dialogs.answer(DialogAnswer::No);
    form->tcconf->setCurrentIndex(0);
    ASSERT_FALSE(dialogs.texts().empty());
    EXPECT_EQ(dialogs.texts().front(), "Применить изменения конфигурации?");
    EXPECT_EQ(cf_t_stab, 30) << "No restores the value as read";
    EXPECT_EQ(form->edtimstab->text(), "30");
}

TEST_F(ConfigWrite, BulkModelWritesItsApplicationCode) {
    // Firmware 300 with a second sensorConfig argument of 9. Page 1 is read before
    // regmap_init(300), the same order as readAdditionalPage.
    sensorsim::Sensor& s = connectTo(sensorConfig(300, 9));
    readPage(1);
    regmap_init(300);
    // cf_reg is set directly, with no field edited. The write must still send it, and the test
    // expects code 5 on register 102 for cf_reg 2.
    cf_reg = 2;  // "Сыпучий продукт"
    dialogs.answer(DialogAnswer::Yes);
    const std::size_t from = logSize();
    form->sbWritConfClick();
    EXPECT_TRUE(has(logFrom(from), "W102=5 //REG"));
    EXPECT_EQ(reg(s, 102), 5);
    EXPECT_EQ(reg(s, regmap::reg), 5);
}

}  // namespace
}  // namespace configtest
