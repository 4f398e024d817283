// Drawing the configuration values into the sub-pages, the range conversions with the sensor's
// scale, and the mask builders of the alarm-current page.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <algorithm>

#include "factory/run_state.h"
#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/tcol.h"
#include "mainwindow/config_range.h"
#include "mainwindow/config_values.h"
#include "mainwindow/main_form.h"
#include "platform/delphi.h"

namespace {

// Above this distance (mm) snapshots are taken with the long range.
constexpr int kLongDistanceMm = 25000;
constexpr int kCalibrationSheet = 7;

QString num(std::int64_t v) {
    return QString::number(v);
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Converts an N0 coefficient to its minimum distance with the sensor's distance-per-coefficient
// factor `cf_onekoef`; `getN0` is the reverse conversion, and `rangeFieldCommit` calls the two in
// turn.
std::uint16_t TKavCfgMainForm::getlmin(std::uint16_t n0) {
    return configrange::lminForN0(n0, cf_onekoef);
}

std::uint16_t TKavCfgMainForm::getN0(std::uint16_t lm) {
    return configrange::n0ForLmin(lm, cf_onekoef);
}

// The result also depends on the zero offset `cf_zl0` and on `manRun.man_nmax1`, and is narrowed
// through `platform::Word` before it is returned.
std::uint16_t TKavCfgMainForm::getnmax(int lmax) {
    return platform::Word(configrange::nmaxForLmax(lmax, cf_onekoef, cf_zl0, manRun.man_nmax1));
}

// Sits three coefficients above N0, so an N0 of 100 gives 103.
std::uint16_t TKavCfgMainForm::getnn21(std::uint16_t n0) {
    return platform::Word(n0 + 3);
}

// Uses integer division, so an nmax of 7 gives 3.
std::uint16_t TKavCfgMainForm::getnn22(std::uint16_t nmax) {
    return static_cast<std::uint16_t>(nmax / 2);
}

// `CheckBoxes` holds four columns of 16 boxes that start at 0, 16, 32 and 48. Box `first + k`
// gives bit k, so with boxes `first` and `first + 3` checked the mask is 1 + 8 = 9. `first + 15`
// must stay inside the array.
std::uint16_t TKavCfgMainForm::maskFromColumn(int first) const {
    unsigned sum = 0;
    for (int k = 0; k < 16; ++k)
        if (CheckBoxes[static_cast<std::size_t>(first + k)]->isChecked()) sum += 1u << k;
    return static_cast<std::uint16_t>(sum);
}

// This is the reverse of `maskFromColumn`: a value of 9 checks boxes `first` and `first + 3` and
// clears the other 14. `setChecked` does not emit `clicked`, so the column handlers bound in
// `bindConfigFields` do not run again.
void TKavCfgMainForm::setMaskColumn(int first, std::uint16_t value) {
    for (int k = 0; k < 16; ++k)
        CheckBoxes[static_cast<std::size_t>(first + k)]->setChecked((value >> k) & 1);
}

// Each column maps to one mask: column 0 to `cf_userstatus`, 16 to `cf_set3`, 32 to `cf_set21` and
// 48 to `cf_set4`.
void TKavCfgMainForm::setUserStatus() {
    cf_userstatus = maskFromColumn(0);
}

void TKavCfgMainForm::setCur3() {
    cf_set3 = maskFromColumn(16);
}

void TKavCfgMainForm::setcur21() {
    cf_set21 = maskFromColumn(32);
}

void TKavCfgMainForm::setcur4() {
    cf_set4 = maskFromColumn(48);
}

// Leaves every widget as it is while no sensor is connected. Otherwise it redraws each page from
// the `cf_` values, with most controls gated on the firmware version `VerBP`.
void TKavCfgMainForm::drawconfig() {
    if (!connected()) return;
    const int fw = dev_link->VerBP;
    const int model = cf_tip & 0xFF;
    cbHiSpd->setVisible(dev_link->dTip == devmodel::k64Beam);
    // The long-range snapshot box follows the larger of the tank height and the 20 mA point
    // distance. A height of 30000 mm checks it whatever the 20 mA point is.
    cblongdistfot->setChecked(std::max(getdist(c_height), getdist(cf_lcur20)) > kLongDistanceMm);
    // The accumulation count is shown only from firmware 65 and only for applications 4 and 5.
    const bool accumulation = fw >= 65 && (cf_reg == 4 || cf_reg == 5);
    lbncdp->setVisible(accumulation);
    edncdp->setVisible(accumulation);
    edncdp->setText(num(cf_num_codp));
    cbbottom->setVisible(fw >= 343);
    // Below firmware 343 the box is hidden and its check state is left untouched.
    if (fw >= 343) cbbottom->setChecked(cf_fl_bottom != 0);
    const bool sd = fw >= 334 && devmodel::among(devmodel::kSdSwitch, dev_link->dTip);
    swsd->setEnabled(sd);
    if (sd) setSdSwitchSilently(cf_sd_on != 0);
    // The 3D and the two-wire models have their application fixed by the firmware.
    const int tip = dev_link->dTip % 256;
    const bool application = fw >= 285 && tip != devmodel::k3d && !devmodel::isTwoWire(tip);
    cbreg->setEnabled(application);
    // Application `cf_reg` 1 is combo item 0. Index -1 leaves the combo with no selection when it
    // is disabled.
    cbreg->setCurrentIndex(application ? cf_reg - 1 : -1);
    drawRangeAndFilters(fw);
    drawCurrentOutput(fw, model);
    drawMasks(fw);
    // With the relay on, its page is drawn and `pnRele` is hidden; otherwise `pnRele` is shown and
    // raised above its siblings.
    if (cf_rele_on) {
        ShowRele();
        pnRele->hide();
    } else {
        pnRele->show();
        pnRele->raise();
    }
    // Stored addresses outside the accepted ranges show as an empty field: Modbus 1 to 253, HART
    // up to 63 and a Bluetooth password up to 9999.
    if (fw > 311) edsnd->setText(cf_modbus_adr >= 1 && cf_modbus_adr <= 253 ? num(cf_modbus_adr) : QString());
    if (fw > 310) edhadr->setText(cf_hart_adr <= 63 ? num(cf_hart_adr) : QString());
    if (fw > 317) edbtpas->setText(cf_btpas <= 9999 ? num(cf_btpas) : QString());
    btSetbtpas->setEnabled(dev_link->fl_bt != 0);
    drawModelGroups();
    // `kCalibrationSheet` is the `tcconf` page index that gets this focus rule.
    if (tcconf->currentIndex() == kCalibrationSheet && pncurcal->isHidden()) btcalibrate->setFocus();
}

void TKavCfgMainForm::drawRangeAndFilters(int fw) {
    if (fw < 30) {
        edkr4->clear();
        edkr4->setEnabled(false);
    } else {
        // Firmware above 296, or a clear `cf_fl_cm`, gives unit text 0; older firmware with
        // `cf_fl_cm` set gives unit text 1. Output quantity 3 then puts its own caption on the two
        // current-point labels.
        const QString unit = text(fw > 296 || cf_fl_cm == 0 ? msg(67, 0) : msg(67, 1));
        for (QLabel* l : {Label13, Label14, Label15}) l->setText(unit);
        if (cf_leveldac == 3)
            for (QLabel* l : {Label14, Label15}) l->setText(text(msg(115)));
        edkr4->setEnabled(true);
        edkr4->setText(num(cf_kr4));
    }
    edlmin->setText(num(cf_lmin));
    // The maximum distance is derived from `cf_nmax` and not stored. The N0 label is built from
    // three message parts around the derived minimum distance and the raw `cf_N0`.
    edLmax->setText(num(configrange::shownLmax(cf_nmax, cf_onekoef, cf_zl0)));
    EdNMax->setText(num(cf_nmax));
    lbN0->setText(text(msg(msgno::kMinDistance, 0)) + num(configrange::shownLmin(cf_N0, cf_onekoef, cf_zl0)) +
                  text(msg(msgno::kMinDistance, 1)) + num(cf_N0) + text(msg(msgno::kMinDistance, 2)));
    // Before firmware 54 the label is disabled and shows no factory value.
    if (fw < 54) {
        lbKr4Def->setEnabled(false);
        lbKr4Def->setText(text(msg(msgno::kFactoryCriterion, 0) + msg(msgno::kFactoryCriterion, 1)));
    } else {
        lbKr4Def->setEnabled(true);
        lbKr4Def->setText(text(msg(msgno::kFactoryCriterion, 0) + " : " + std::to_string(cf_kr4def) + " " +
                               msg(msgno::kFactoryCriterion, 1)));
    }
    edtimstab->setText(num(cf_t_stab));
    ednks2->setText(num(cf_nks2));
}

void TKavCfgMainForm::drawCurrentOutput(int fw, int model) {
    // Firmware before 325 (before 316 for the 3D model) lists four combo items for the quantities
    // 0, 1 or 2, and 3. Quantity 2 is drawn as item 1 there, and any value above 3 gives -1. Newer
    // firmware uses the quantity as the index for values 0 to 3.
    int item = -1;
    if (cf_leveldac == 0) item = 0;
    if (cf_leveldac == 1 || cf_leveldac == 2) item = 1;
    if (cf_leveldac == 3) item = 3;
    if ((fw > 324 || (fw > 315 && model == devmodel::k3d)) && cf_leveldac < 4) item = cf_leveldac;
    {
        // Drawing shows the value; it is no operator's choice.
        const QSignalBlocker quiet(cblevDac);
        cblevDac->setCurrentIndex(item);
    }
    EdCH->setText(num(getdist(c_height)));
    // Quantity 3 and above shows scaled values with two decimals; distances are shown as whole
    // numbers.
    if (cf_leveldac > 2) {
        edLcur4->setText(text(platform::Format("%6.2f", getscaled(cf_lcur4))));
        Edlcur20->setText(text(platform::Format("%6.2f", getscaled(cf_lcur20))));
    } else {
        edLcur4->setText(num(getdist(cf_lcur4)));
        Edlcur20->setText(num(getdist(cf_lcur20)));
    }
    struct Captions {
        int msg4, msg20;
    };
    // Caption message numbers for the 4 mA and 20 mA points are indexed by quantity, and
    // quantities 1 and 2 share theirs. The guard below keeps the index inside the table.
    const Captions captions[] = {{8, 9}, {11, 12}, {11, 12}, {113, 114}};
    if (cf_leveldac < 4) {
        lblcur4->setText(text(msg(captions[cf_leveldac].msg4)));
        lblcur20->setText(text(msg(captions[cf_leveldac].msg20)));
    }
}

// A box row is enabled only when bit k of `cf_setstatus` is set, and column 48 also needs firmware
// above 55. A `cf_setstatus` of 5 enables rows 0 and 2. The numeric fields are drawn only above
// firmware 29, but the boxes are always set.
void TKavCfgMainForm::drawMasks(int fw) {
    if (fw > 29) {
        for (int k = 0; k < 16; ++k) {
            const bool supported = (cf_setstatus >> k) & 1;
            for (int first : {0, 16, 32})
                CheckBoxes[static_cast<std::size_t>(first + k)]->setEnabled(supported);
            CheckBoxes[static_cast<std::size_t>(48 + k)]->setEnabled(supported && fw > 55);
        }
        Edm->setText(num(cf_userstatus));
        Ed3->setText(num(cf_set3));
        ed4->setText(num(cf_set4));
        Ed21->setText(num(cf_set21));
    }
    setMaskColumn(0, cf_userstatus);
    setMaskColumn(16, cf_set3);
    setMaskColumn(32, cf_set21);
    setMaskColumn(48, cf_set4);
}

// The 3D fields are drawn only while `gb3d` is enabled. A remote-control value above 1 shows no
// selection.
void TKavCfgMainForm::drawModelGroups() {
    const int model = cf_tip & 0xFF;
    if (model == devmodel::k3d && gb3d->isEnabled()) {
        for (std::size_t i = 0; i < edhmin.size(); ++i) edhmin[i]->setText(num(cf_hmin3d[i]));
        const QSignalBlocker quiet(cbctrlmode);
        cbctrlmode->setCurrentIndex(cf_remote_control <= 1 ? cf_remote_control : -1);
        edangx->setText(text(configrange::angleText(cf_x0)));
        edangy->setText(text(configrange::angleText(cf_y0)));
    }
    if (devmodel::hasDisplay(model) && cf_fl_indidcator != 0) {
        Label65->setVisible(cf_displ_choice == 2);
        const QSignalBlocker quiet(cbDispRtip);
        cbDispRtip->setCurrentIndex(cf_displ_choice <= 2 ? cf_displ_choice : -1);
        // A digit setting of 10 to 34 is split into tens and units, so 23 shows 2 and 3. Values
        // outside that range leave both fields empty.
        const bool digits = cf_displ_razr >= 10 && cf_displ_razr <= 34;
        edrwln->setText(digits ? num(cf_displ_razr / 10) : QString());
        edrfln->setText(digits ? num(cf_displ_razr % 10) : QString());
    }
}

// Keeps the switch's signals blocked while the drawn state is applied.
void TKavCfgMainForm::setSdSwitchSilently(bool on) {
    const QSignalBlocker quiet(swsd);
    swsd->setChecked(on);
}
