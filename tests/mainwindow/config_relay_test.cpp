// The relay sub-page against a simulated sensor: the mode words and the controls, the warnings of
// impossible conditions, the level and hysteresis fields, and the write of what was changed.
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include "common/config_fixture.h"
#include "link/devtypes.h"

namespace configtest {
namespace {

using platform::DialogAnswer;

// Index of the relay sub-page in tcconf. readPage counts pages from 1, so the page number is one
// higher.
constexpr int kRelaySheet = 2;
constexpr int kRelayPage = kRelaySheet + 1;

// The mode-bit controls of one channel: a check box, or a radio pair whose first button sets the
// bit.
struct ModeControls {
    // Sets the mode bit when clicked.
    QAbstractButton* set;
    // Clears the bit; null where the control is a single check box, which does both.
    QAbstractButton* clear;
};

// The relay registers of a simulated sensor (its factory values by default) and the output
// quantity that chooses the page's letter.
struct Relays {
    // leveldac 0 gives the distance captions (L) and 1 the level captions (H), as the caption
    // tests show.
    std::uint16_t rel0 = 1, rel1 = 2, lrl0 = 1000, lrl1 = 2000, leveldac = 0;
};

class RelayPage : public ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    RelayPage() { scaleTimes(0.1); }

    void SetUp() override {
        ConfigOnSim::SetUp();
        // The values live as long as the process; an earlier test's pending change would be
        // offered for writing when the sub-page changes.
        zeroConfigValues();
    }
    void TearDown() override {
        zeroConfigValues();
        ConfigOnSim::TearDown();
    }

    // Connects to a sensor whose relay registers hold `r` and reads the relay sub-page.
    sensorsim::Sensor& readRelays(int version = 350, const Relays& r = {}) {
        // The registers are set after connecting but before the read, so the page shows them.
        sensorsim::Sensor& s = connectTo(sensorConfig(version));
        const std::pair<int, std::uint16_t> regs[] = {{regmap::rel0, r.rel0},
                                                      {regmap::rel1, r.rel1},
                                                      {regmap::lrl0, r.lrl0},
                                                      {regmap::lrl1, r.lrl1},
                                                      {regmap::fl_leveldac, r.leveldac}};
        for (const auto& [reg, value] : regs) s.setReg(static_cast<std::uint16_t>(reg), value);
        readPage(kRelayPage);
        return s;
    }

    // Index 0 is the channel's on box (bit 0), and index n holds the controls of mode bit n. Bits
    // 1, 3 and 6 turn conditions 1, 2 and 3 on; bits 2, 4 and 7 choose their comparisons; bits 5
    // and 8 pick AND or OR for joining conditions 2 and 3 with condition 1. Channel 0 uses the r1
    // controls and any other the r2 controls.
    std::array<ModeControls, 9> channel(int ch) const {
        if (ch == 0)
            return {{{form->cbr1on, nullptr},
                     {form->cbr1c1on, nullptr},
                     {form->RBr1c11, form->rbr1c12},
                     {form->cbr1c2on, nullptr},
                     {form->rbr1c21, form->rbr1c22},
                     {form->rbr1and2, form->rbr1or2},
                     {form->cbr1c3on, nullptr},
                     {form->rbr1c31, form->rbr1c32},
                     {form->rbr1and3, form->rbr1or3}}};
        return {{{form->cbr2on, nullptr},
                 {form->cbr2c1on, nullptr},
                 {form->rbr2c11, form->rbr2c12},
                 {form->cbr2c2on, nullptr},
                 {form->rbr2c21, form->rbr2c22},
                 {form->rbr2and2, form->rbr2or2},
                 {form->cbr2c3on, nullptr},
                 {form->rbr2c31, form->rbr2c32},
                 {form->rbr2and3, form->rbr2or3}}};
    }

    // Finds a button by object name; a name not found fails the test with that name.
    QAbstractButton* button(const char* name) const {
        auto* b = form->findChild<QAbstractButton*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }

    std::vector<std::string> warningsOfShowRele() {
        // Cleared first, so the result holds only what this ShowRele raised.
        dialogs.clear();
        form->ShowRele();
        return dialogs.texts();
    }
};

TEST_F(RelayPage, ModeWordDrawsBothChannels) {
    readRelays();
    struct Case {
        std::uint16_t mode;
        unsigned enabled;  // bit n: the controls of mode bit n (1..8) are enabled
    };
    // Traced: 0x0043 turns on bits 0, 1 and 6, so conditions 1 and 3 are on. Their on boxes (1, 3,
    // 6), their choices (2, 7) and the join of 3 with 1 (bit 8) are enabled, giving 0b111001110.
    // Likewise, 0x000B opens bits 1 to 5.
    const Case cases[] = {
        {0x0000, 0},
        {0x01FE, 0},                                  // off: every condition greyed out
        {0x0001, (1u << 1) | (1u << 3) | (1u << 6)},  // on: the three condition boxes only
        {0x0043, 0b111001110},                        // conditions 1 and 3: condition 3 joins condition 1
        {0x0041, (1u << 1) | (1u << 3) | (1u << 6) | (1u << 7)},  // condition 3 alone: no join
        {0x000B, 0b001111110},                                    // conditions 1 and 2 joined by OR
        {0x01FF, 0b111111110},
    };
    for (int ch = 0; ch < 2; ++ch) {
        for (const Case& c : cases) {
            (ch == 0 ? cf_rel0 : cf_rel1) = c.mode;
            form->ShowRele();
            const auto controls = channel(ch);
            const bool on = c.mode & 1;
            EXPECT_EQ(controls[0].set->isChecked(), on) << ch << " " << c.mode;
            for (int bit = 1; bit < 9; ++bit) {
                const ModeControls& m = controls[static_cast<std::size_t>(bit)];
                const bool enabled = (c.enabled >> bit) & 1;
                const std::string what = "channel " + std::to_string(ch + 1) + " mode " +
                                         std::to_string(c.mode) + " bit " + std::to_string(bit);
                EXPECT_EQ(m.set->isEnabled(), enabled) << what;
                if (m.clear) {
                    EXPECT_EQ(m.clear->isEnabled(), enabled) << what;
                }
                // With the channel off, only the greying is checked, not which boxes are ticked.
                if (!on) continue;
                const bool set = (c.mode >> bit) & 1;
                EXPECT_EQ(m.set->isChecked(), set) << what;
                if (m.clear) {
                    // In a radio pair exactly one button is checked: the clear one when the bit is
                    // 0.
                    EXPECT_EQ(m.clear->isChecked(), !set) << what;
                }
            }
        }
    }
}

TEST_F(RelayPage, ClicksSetAndClearTheirBitsOnly) {
    readRelays();
    struct Case {
        std::uint16_t* mode;
        std::uint16_t before;
        const char* clicked;
        std::uint16_t after;
    };
    // Worked bits: cbr1c1on adds 0x0002, RBr1c11 adds 0x0004, rbr1and2 adds 0x0020 and rbr1and3
    // adds 0x0100. rbr1c32 removes 0x0080 and changes nothing when that bit is already clear.
    // cbr2on toggles bit 0 only, keeping bit 15 of 0x8001.
    const Case cases[] = {
        {&cf_rel0, 0x0001, "cbr1c1on", 0x0003}, {&cf_rel0, 0x0003, "RBr1c11", 0x0007},
        {&cf_rel0, 0x0007, "rbr1c12", 0x0003},  {&cf_rel0, 0x000B, "rbr1and2", 0x002B},
        {&cf_rel0, 0x0041, "rbr1c32", 0x0041},  {&cf_rel0, 0x00C1, "rbr1c32", 0x0041},
        {&cf_rel0, 0x0043, "rbr1and3", 0x0143}, {&cf_rel0, 0x01FF, "cbr1on", 0x01FE},
        {&cf_rel0, 0x01FE, "cbr1on", 0x01FF},   {&cf_rel1, 0x0001, "cbr2c2on", 0x0009},
        {&cf_rel1, 0x0009, "rbr2c21", 0x0019},  {&cf_rel1, 0x002B, "rbr2or2", 0x000B},
        {&cf_rel1, 0x0001, "cbr2c3on", 0x0041}, {&cf_rel1, 0x0041, "rbr2c31", 0x00C1},
        {&cf_rel1, 0x0143, "rbr2or3", 0x0043},  {&cf_rel1, 0x8001, "cbr2on", 0x8000},
    };
    for (const Case& c : cases) {
        // Both channels are reset to 0x0001 (on, no condition) before each case, so a word from
        // the previous case cannot leak into the next.
        cf_rel0 = cf_rel1 = 0x0001;
        *c.mode = c.before;
        form->ShowRele();
        button(c.clicked)->click();
        EXPECT_EQ(*c.mode, c.after) << c.clicked << " from " << c.before;
    }
    // A channel switched off keeps its other bits but greys out its conditions.
    EXPECT_FALSE(form->cbr2c1on->isEnabled());
    EXPECT_FALSE(form->rbr2and3->isEnabled());
    // Condition 3 alone: its choice is open, its join with nothing is not.
    cf_rel0 = 0x0001;
    form->ShowRele();
    form->cbr1c3on->click();
    // 0x0001 plus condition 3 gives 0x0041: bit 6 is set, and with condition 1 off the join
    // buttons stay greyed.
    EXPECT_EQ(cf_rel0, 0x0041);
    EXPECT_TRUE(form->rbr1c31->isEnabled());
    EXPECT_FALSE(form->rbr1and3->isEnabled());
    EXPECT_FALSE(form->rbr1or3->isEnabled());
}

TEST_F(RelayPage, OpeningThePageWarnsOfAnImpossibleCondition) {
    // The warning appears during the page read itself, and leveldac 1 gives the H letter and the
    // level captions.
    readRelays(350, {.rel0 = 0x2B, .rel1 = 2, .lrl0 = 5000, .lrl1 = 3000, .leveldac = 1});
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "1-й канал содержит невыполнимое условие: (H > 5000) И (H < 3000)");
    EXPECT_EQ(form->Label53->text(), "Уровень 1");
    EXPECT_EQ(form->gbr2c1->title(), "Условие 1: \"Ур.1\"");
    EXPECT_EQ(form->rbr2c22->text(), "H <");
}

TEST_F(RelayPage, ImpossibleConditionTexts) {
    readRelays();
    struct Case {
        std::uint16_t rel0, rel1, lrl0, lrl1, leveldac;
        std::vector<std::string> expected;
    };
    const std::string first = "1-й канал содержит невыполнимое условие:";
    const std::string second = "2-й канал содержит невыполнимое условие:";
    // Condition 1 compares with lrl0 and condition 2 with lrl1. In 0x2B (bits 0, 1, 3, 5) both are
    // on, their choice bits 2 and 4 are clear (> and <), and bit 5 joins them with AND, so H >
    // 5000 and H < 3000 cannot both hold. 0x3F also sets bits 2 and 4 (<= and >=): 3000 and 5000
    // are impossible, while 5000 and 5000 leave H = 5000.
    const Case cases[] = {
        {0x2B, 0x01, 5000, 3000, 1, {first + " (H > 5000) И (H < 3000)"}},
        {0x2B, 0x01, 4000, 4000, 1, {first + " (H > 4000) И (H < 4000)"}},  // nothing is above and below 4000
        {0x2B, 0x01, 3000, 5000, 1, {}},
        {0x6B, 0x01, 5000, 3000, 0, {first + " (L > 5000) И (L < 3000)"}},  // bits above the six count not
        {0x01, 0x3F, 3000, 5000, 1, {second + " (H <= 3000) И (H >= 5000)"}},
        {0x01, 0x3F, 5000, 5000, 1, {}},
        {0x2A, 0x3E, 5000, 3000, 1, {}},  // channels off
        {0x2B,
         0x2B,
         5000,
         3000,
         1,
         {first + " (H > 5000) И (H < 3000)\r\n" + second + " (H > 5000) И (H < 3000)"}},
    };
    for (const Case& c : cases) {
        cf_rel0 = c.rel0;
        cf_rel1 = c.rel1;
        cf_lrl0 = c.lrl0;
        cf_lrl1 = c.lrl1;
        cf_leveldac = c.leveldac;
        // Warnings for both channels come in one dialog, joined by CR LF.
        EXPECT_EQ(warningsOfShowRele(), c.expected)
            << c.rel0 << " " << c.rel1 << " " << c.lrl0 << " " << c.lrl1;
    }
    // Only the relay sub-page warns.
    form->tcconf->setCurrentIndex(0);
    // This is the first case's impossible word again, but tcconf now shows sheet 0.
    cf_rel0 = 0x2B;
    cf_lrl0 = 5000;
    cf_lrl1 = 3000;
    EXPECT_TRUE(warningsOfShowRele().empty());
}

TEST_F(RelayPage, DistanceCaptionsWithoutALevelOutput) {
    // With leveldac 0 the captions use distance, and lblev22 repeats lrl1. edgist shows 50, the
    // hysteresis the simulated sensor holds.
    readRelays(350, {.leveldac = 0});
    EXPECT_EQ(form->Label53->text(), "Расст.1");
    EXPECT_EQ(form->Label47->text(), "Расст.2");
    EXPECT_EQ(form->gbr1c2->title(), "Условие 2: \"Расст.2\"");
    EXPECT_EQ(form->RBr1c11->text(), "L <=");
    EXPECT_EQ(form->rbr2c21->text(), "L >=");
    EXPECT_EQ(form->edlrl1->text(), "1000");
    EXPECT_EQ(form->lblev22->text(), "2000");
    EXPECT_EQ(form->edgist->text(), "50");
}

TEST_F(RelayPage, LevelsInMillimetresThroughTheExtendedCode) {
    // On firmware 350 the level registers hold an extended code: 34576 read shows as 40000 mm, and
    // 40000 typed is stored as 34576 through putdist.
    readRelays(350, {.lrl1 = 34576});
    EXPECT_EQ(form->edlrl2->text(), "40000") << "the sensor's extended code shown in mm";
    retype(form->edlrl1, "40000");
    enter(form->edlrl1);
    EXPECT_EQ(cf_lrl0, putdist(40000, 350));
    EXPECT_EQ(cf_lrl0, 34576);
    EXPECT_EQ(form->lblev1->text(), "40000");
    EXPECT_EQ(form->lblev21->text(), "40000");
    form->ShowRele();
    EXPECT_EQ(form->edlrl1->text(), "40000");
    // The farthest level the code holds is taken; one more is refused and the old one stays.
    retype(form->edlrl1, "163836");
    enter(form->edlrl1);
    EXPECT_EQ(cf_lrl0, 0xFFFF);
    dialogs.clear();
    retype(form->edlrl1, "163837");
    tabOut(form->edlrl1);
    EXPECT_EQ(cf_lrl0, 0xFFFF);
    EXPECT_EQ(form->edlrl1->text(), "163836");
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Значение должно лежать в диапазоне от 0 до 163836"});
}

TEST_F(RelayPage, LevelsRawBeforeFirmware302) {
    // Firmware 300 keeps the raw register value: 34576 shows as it is, and 40000 is stored
    // unchanged.
    readRelays(300, {.lrl1 = 34576});
    EXPECT_EQ(form->edlrl2->text(), "34576");
    retype(form->edlrl1, "40000");
    tabOut(form->edlrl1);
    EXPECT_EQ(cf_lrl0, 40000);
    EXPECT_EQ(form->edlrl1->text(), "40000");
    EXPECT_EQ(form->lblev1->text(), "40000") << "leaving the field redraws the page";
    dialogs.clear();
    retype(form->edlrl2, "65536");  // would wrap to level 0
    enter(form->edlrl2);
    // The refused value leaves both the stored level and the field text as they were, with 65535
    // as the bound.
    EXPECT_EQ(cf_lrl1, 34576);
    EXPECT_EQ(form->edlrl2->text(), "34576");
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Значение должно лежать в диапазоне от 0 до 65535"});
}

TEST_F(RelayPage, FieldsTakeDigitsAndCommitOnEnterOrExit) {
    readRelays();
    // Only digits pass the key filter: letters, minus, point, comma and space are dropped.
    retype(form->edlrl2, "2a-5.0,0 ");
    EXPECT_EQ(form->edlrl2->text(), "2500");
    enter(form->edlrl2);
    EXPECT_EQ(cf_lrl1, 2500);
    EXPECT_EQ(form->lblev2->text(), "2500");
    EXPECT_EQ(form->lblev22->text(), "2500");
    // An empty field commits 0, and the level label goes blank instead of showing 0.
    form->edlrl1->clear();
    enter(form->edlrl1);
    EXPECT_EQ(cf_lrl0, 0) << "an empty field is 0";
    EXPECT_EQ(form->lblev1->text(), "");

    // The hysteresis field filters the same way, and both Enter and Tab commit.
    retype(form->edgist, "7x5");
    EXPECT_EQ(form->edgist->text(), "75");
    enter(form->edgist);
    EXPECT_EQ(cf_rel_gist, 75);
    retype(form->edgist, "120");
    tabOut(form->edgist);
    EXPECT_EQ(cf_rel_gist, 120);
    dialogs.clear();
    // 65536 is one above 16 bits, so it is refused, and the stored 120 and its text stay.
    retype(form->edgist, "65536");
    tabOut(form->edgist);
    EXPECT_EQ(cf_rel_gist, 120);
    EXPECT_EQ(form->edgist->text(), "120");
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Значение должно лежать в диапазоне от 0 до 65535"});
}

TEST_F(RelayPage, MaskBoxesFollowAndBuildTheStatusMasks) {
    sensorsim::Sensor& s = connectTo(sensorConfig(350));
    // Bits 0, 2 and 11 of the first mask. CheckBox81 to 83 show bits 0 to 2 and CheckBox92 shows
    // bit 11, so that mask's boxes run from 81 by bit number.
    s.setReg(static_cast<std::uint16_t>(regmap::rel_kask0), 0x0805);
    s.setReg(static_cast<std::uint16_t>(regmap::rel_kask1), 0x8002);  // bit 15 has no box
    readPage(kRelayPage);
    EXPECT_TRUE(form->findChild<QCheckBox*>("CheckBox81")->isChecked());
    EXPECT_FALSE(form->findChild<QCheckBox*>("CheckBox82")->isChecked());
    EXPECT_TRUE(form->findChild<QCheckBox*>("CheckBox83")->isChecked());
    EXPECT_TRUE(form->findChild<QCheckBox*>("CheckBox92")->isChecked());
    // The second mask's boxes start at CheckBox65, so 66 is bit 1 of 0x8002.
    EXPECT_TRUE(form->findChild<QCheckBox*>("CheckBox66")->isChecked());
    EXPECT_FALSE(form->findChild<QCheckBox*>("CheckBox65")->isChecked());
    // Clicking box 81 clears bit 0: 0x0805 becomes 0x0804.
    form->findChild<QCheckBox*>("CheckBox81")->click();
    EXPECT_EQ(cf_rel_kask0, 0x0804);
    // CheckBox76 is bit 11 of the second mask: 0x8002 | 0x0800 = 0x8802.
    key(form->findChild<QCheckBox*>("CheckBox76"), Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(cf_rel_kask1, 0x8802) << "the bit without a box keeps what the sensor holds";
    EXPECT_EQ(cf_rel_kask0, 0x0804) << "the other channel's mask is left alone";
}

TEST_F(RelayPage, SensorWithoutRelaysShowsOnlyThePanel) {
    sensorsim::SensorConfig c = sensorConfig(350);
    c.params.relays = false;
    connectTo(c);
    readPage(kRelayPage);
    // cf_rele_on is 0 and the panel covers the page; the fields stay empty and no warning is
    // raised.
    EXPECT_EQ(cf_rele_on, 0);
    EXPECT_FALSE(form->pnRele->isHidden());
    EXPECT_EQ(form->pnRele->text(), "Нет реле");
    EXPECT_TRUE(form->edlrl1->text().isEmpty());
    EXPECT_TRUE(dialogs.texts().empty());
}

TEST_F(RelayPage, ChangedRelaysAreWrittenAndSaved) {
    sensorsim::Sensor& s = readRelays();
    EXPECT_TRUE(form->pnRele->isHidden());
    // Sets bit 1 of rel0, so 1 becomes 3.
    form->cbr1c1on->click();
    form->cbr2c1on->click();  // channel 2 is off: its conditions take no click
    retype(form->edlrl1, "40000");
    enter(form->edlrl1);
    retype(form->edgist, "75");
    tabOut(form->edgist);
    // CheckBox83 is bit 2 of rel_kask0, which ends at 4, so the simulated sensor held 0 there.
    form->findChild<QCheckBox*>("CheckBox83")->click();
    // Dialogs are answered Yes before the write is started. The log is cut at its current size so
    // only the write's lines are checked.
    dialogs.answer(DialogAnswer::Yes);
    const std::size_t from = logSize();
    form->sbWritConfClick();
    const auto lines = logFrom(from);
    // Builds a write line the way the plan logs it: W, the register, =, the value, " //" and the
    // name.
    auto w = [](int reg, int value, const char* name) {
        return "W" + std::to_string(reg) + "=" + std::to_string(value) + " //" + name;
    };
    EXPECT_TRUE(has(lines, w(regmap::rel0, 3, "rel0")));
    EXPECT_TRUE(has(lines, w(regmap::lrl0, 34576, "lrl0")));
    EXPECT_TRUE(has(lines, w(regmap::rel_gist, 75, "rel_gist")));
    EXPECT_TRUE(has(lines, w(regmap::rel_kask0, 4, "rel_kask0")));
    const auto writes =
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("W", 0) == 0; });
    // Exactly four W lines, since only changed values are written.
    EXPECT_EQ(writes, 4) << "rel1, lrl1 and rel_kask1 did not change";
    EXPECT_TRUE(has(lines, "БЛОК ПАРАМЕТРОВ СОХРАНЁН"));
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::rel0)), 3);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::rel1)), 2);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::lrl0)), 34576);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::rel_gist)), 75);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::rel_kask0)), 4);
    // The values are saved to flash once for the whole write.
    EXPECT_EQ(s.flashSaves(), 1);
    // Read back, the page shows what was written.
    readPage(kRelayPage);
    EXPECT_EQ(form->edlrl1->text(), "40000");
    EXPECT_TRUE(form->RBr1c11->isEnabled());
    EXPECT_TRUE(form->cbr1c1on->isChecked());
}

}  // namespace
}  // namespace configtest
