// Field editing on the configuration pages through keys and exits, with a read sensor.
#include <QComboBox>

#include "common/config_fixture.h"
#include "production/fm_manufacture.h"

namespace configtest {
namespace {

// Prefix of the dialog that refuses an out-of-range value; the bounds follow it and differ from
// field to field, so only the prefix is matched.
const std::string kRangeMessage = "Значение должно лежать в диапазоне от ";

// Fixture: each test reads one sub-page from a simulated sensor, then types into fields and leaves
// them with Enter or Tab, checking the cf_ values, the field texts and the dialogs raised.
class ConfigEdit : public ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    ConfigEdit() { scaleTimes(0.1); }

    // Connects to a simulated sensor of the given firmware and reads the sub-page. The dialogs are
    // cleared last, so nothing the read showed can pass for a dialog raised by the test's own
    // edits.
    void readAt(int page, int version = 350) {
        connectTo(sensorConfig(version));
        readPage(page);
        dialogs.clear();
    }
    bool rangeMessageShown() const {
        // rfind with position 0 can match only at index 0, so this is a starts-with test.
        for (const std::string& t : dialogs.texts())
            if (t.rfind(kRangeMessage, 0) == 0) return true;
        return false;
    }
};

TEST_F(ConfigEdit, LminTakesTheSmallestDistanceAndKeepsN0BelowNmax) {
    readAt(2);
    struct Case {
        const char* typed;
        bool tab;  // leave with Tab instead of Enter
        std::uint16_t nmax, lmin, n0;
    };
    // Traced: 100 mm comes back as 250 with N0 1, and 8000 is taken with N0 53. 9500 would put N0
    // at or above NMax 60, so N0 is held at 59 and Lmin at 8900.
    const Case cases[] = {
        {"100", false, 60, 250, 1},
        {"8000", false, 60, 8000, 53},
        {"9500", false, 60, 8900, 59},  // N0 would reach NMax: one below it
        {"9600", true, 60, 8900, 59},   // the same when the field is left with Tab
    };
    for (const Case& c : cases) {
        cf_nmax = c.nmax;
        // Lmin is zeroed before each case, so an edit that stores nothing cannot pass on the
        // previous case's value.
        cf_lmin = 0;
        retype(form->edlmin, c.typed);
        if (c.tab)
            tabOut(form->edlmin);
        else
            enter(form->edlmin);
        EXPECT_EQ(cf_lmin, c.lmin) << c.typed;
        EXPECT_EQ(cf_N0, c.n0) << c.typed;
        // The field is rewritten with the value taken, not left with the text typed.
        EXPECT_EQ(form->edlmin->text().toStdString(), std::to_string(c.lmin)) << c.typed;
    }
}

TEST_F(ConfigEdit, NumbersBeyondSixteenBitsAreRefusedWithTheRangeMessage) {
    readAt(2);
    struct Case {
        QLineEdit* field;
        const char* typed;
        bool tab;
        std::uint16_t* value;
        std::uint16_t before;
    };
    // Each number is above 65535 and must be refused, not cut. 70000 − 65536 = 4464, and 65596 −
    // 65536 = 60, which is the NMax already held, so in that case only the dialog check catches a
    // cut. The Lmax field is checked through cf_nmax, the value it converts to.
    const Case cases[] = {
        {form->edlmin, "70000", false, &cf_lmin, 500},  // 70000 would be 4464 cut to 16 bits
        {form->EdNMax, "65596", false, &cf_nmax, 60},   // would be 60 after the cut
        {form->EdNMax, "70000", true, &cf_nmax, 60},     {form->edkr4, "65736", true, &cf_kr4, 200},
        {form->edLmax, "99999999", false, &cf_nmax, 60},
    };
    for (const Case& c : cases) {
        // Cleared per case, so a dialog from one case cannot satisfy the next.
        dialogs.clear();
        retype(c.field, c.typed);
        if (c.tab)
            tabOut(c.field);
        else
            enter(c.field);
        EXPECT_EQ(*c.value, c.before) << c.field->objectName().toStdString() << " " << c.typed;
        EXPECT_TRUE(rangeMessageShown()) << c.field->objectName().toStdString() << " " << c.typed;
    }
}

TEST_F(ConfigEdit, NmaxStaysAboveN0AndUnderItsCap) {
    readAt(2);
    struct Case {
        const char* typed;
        std::uint16_t nmax1, expected;
    };
    // Equal to N0 (3) is taken as typed; below it becomes N0 + 1.
    const Case cases[] = {{"3", 0, 3}, {"2", 0, 4}, {"50", 40, 40}, {"30", 40, 30}};
    for (const Case& c : cases) {
        // cf_nmax1 is the cap. At 0 no cap applies, as the first two cases show; at 40 a typed 50
        // is cut to 40 while 30 is kept.
        cf_nmax1 = c.nmax1;
        retype(form->EdNMax, c.typed);
        enter(form->EdNMax);
        EXPECT_EQ(cf_nmax, c.expected) << c.typed << " cap " << c.nmax1;
    }
}

TEST_F(ConfigEdit, LmaxFollowsTheProductionCap) {
    readAt(2);
    // The production window's cap of 50 wins over the 60 that 9000 mm converts to here.
    manRun.man_nmax1 = 50;
    retype(form->edLmax, "9000");
    enter(form->edLmax);
    EXPECT_EQ(cf_nmax, 50);
    // With the cap back at 0 the same distance gives 60 again, so the cap is taken anew at each
    // commit.
    manRun.man_nmax1 = 0;
    retype(form->edLmax, "9000");
    enter(form->edLmax);
    EXPECT_EQ(cf_nmax, 60);
    cf_onekoef = 0;  // no distance per coefficient: the range stays just above N0
    retype(form->edLmax, "9000");
    enter(form->edLmax);
    EXPECT_EQ(cf_nmax, cf_N0 + 1);
}

TEST_F(ConfigEdit, KeyFiltersAdmitOnlyWhatTheFieldHolds) {
    readAt(1);
    // The decimal mark is set here, so the expected texts do not rest on what dec_sep held before.
    dec_sep = '.';
    // A second decimal mark is dropped as it is typed.
    retype(form->edLcur4, "12.5.");
    EXPECT_EQ(form->edLcur4->text(), "12.5") << "one decimal mark only";
    retype(form->edLcur4, "7ю2");
    EXPECT_EQ(form->edLcur4->text(), "7.2") << "the Russian layout's '.' key";
    // This field takes digits only: the letter and the minus are dropped, leaving 12.
    retype(form->EdCH, "1a-2");
    EXPECT_EQ(form->EdCH->text(), "12");
    form->tcconf->setCurrentIndex(1);
    retype(form->edtimstab, "-0");
    tabOut(form->edtimstab);
    EXPECT_EQ(form->edtimstab->text(), "1") << "'-' cannot be typed; 0 becomes 1";
}

TEST_F(ConfigEdit, CurrentPointsMustRise) {
    readAt(1);
    // 200000 is above the field's bound. The text becomes 160000 while cf_lcur4 keeps the value
    // read, so the clamped text is not stored.
    retype(form->edLcur4, "200000");
    tabOut(form->edLcur4);
    EXPECT_EQ(form->edLcur4->text(), "160000");
    EXPECT_EQ(cf_lcur4, cf_lcur4_rd);
    // 5000 for 4 mA against 3000 for 20 mA breaks the rising order. Leaving the 4 mA field empties
    // it and raises exactly one dialog.
    retype(form->edLcur4, "5000");
    retype(form->Edlcur20, "3000");
    tabOut(form->edLcur4);
    EXPECT_TRUE(form->edLcur4->text().isEmpty());
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0],
              "Значение расстояния для 4мА должно быть меньше чем для 20мА!\r\n"
              "Чтобы получить меньший ток при большем расстоянии,\r\n"
              "измените выводимые данные с расстояния на уровень.");
    // A rising pair is taken: 8000 is stored when the 20 mA field is left.
    retype(form->edLcur4, "1000");
    retype(form->Edlcur20, "8000");
    tabOut(form->Edlcur20);
    EXPECT_EQ(cf_lcur20, 8000);
}

TEST_F(ConfigEdit, MaskFieldAndCheckBoxesFollowEachOther) {
    readAt(4);
    // 70000 is beyond 16 bits: the field is emptied, the range dialog is shown and the mask keeps
    // the value read.
    retype(form->Edm, "70000");
    enter(form->Edm);
    EXPECT_TRUE(form->Edm->text().isEmpty());
    EXPECT_TRUE(rangeMessageShown());
    EXPECT_EQ(cf_userstatus, cf_userstatus_rd);
    // 5 is binary 101, so boxes 0 and 2 are checked and box 1 is not.
    retype(form->Edm, "5");
    enter(form->Edm);
    EXPECT_EQ(cf_userstatus, 5);
    EXPECT_TRUE(form->CheckBoxes[0]->isChecked());
    EXPECT_FALSE(form->CheckBoxes[1]->isChecked());
    EXPECT_TRUE(form->CheckBoxes[2]->isChecked());
    // The space bar toggles a box as a click does, and the mask follows.
    key(form->CheckBoxes[1], Qt::Key_Space, QStringLiteral(" "));
    // Box 1 adds bit 1: 5 | 2 = 7, which is also written back into the mask field.
    EXPECT_EQ(cf_userstatus, 7);
    EXPECT_EQ(form->Edm->text(), "7");
    // Boxes from 16 on serve set3: box 16 + 3 is its bit 3, value 8, ORed into the value read.
    key(form->CheckBoxes[16 + 3], Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(cf_set3, (cf_set3_rd | 8));
}

TEST_F(ConfigEdit, WithoutASensorKeysAreDropped) {
    readAt(2);
    // With the port closed, typed keys do not reach the field, and NMax stays at 60, the value
    // read.
    dev_link->closecom();
    type(form->EdNMax, "77");
    EXPECT_EQ(form->EdNMax->text(), "60");
    EXPECT_EQ(cf_nmax, 60);
}

TEST_F(ConfigEdit, AverageLevelNeedsFirmware290) {
    readAt(1, 280);
    // Firmware 280 is below 290, so the change handler puts the box back to index 0 and leaves
    // cf_leveldac at 0.
    form->cblevDac->setCurrentIndex(2);
    form->cblevDacChange();
    EXPECT_EQ(form->cblevDac->currentIndex(), 0);
    EXPECT_EQ(cf_leveldac, 0);
}

}  // namespace
}  // namespace configtest
