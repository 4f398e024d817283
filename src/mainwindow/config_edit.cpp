// Field editing on the configuration pages: key filters, commits on Enter and on leaving a field,
// the range rules, the mask check boxes and the combo boxes. Values change here only; nothing
// reaches the sensor before the write.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include "factory/run_state.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/tcol.h"
#include "mainwindow/config_fields.h"
#include "mainwindow/config_log.h"
#include "mainwindow/config_range.h"
#include "mainwindow/config_values.h"
#include "mainwindow/form2.h"
#include "mainwindow/main_form.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/field_events.h"
#include "platform/ui/run_later.h"

namespace {

// The floor applied to a typed minimum distance, in mm.
constexpr int kSmallestLmin = 250;
constexpr int kSmallestLmax = 250;
// The upper bound for 16-bit register values.
constexpr int kLargestWord = 0xFFFF;
// The farthest current-output point the sensors take, mm.
constexpr double kLargestCurrentPoint = 160000;
constexpr int kLongDistanceMm = 25000;
// The number of tries for each raw register read or write.
constexpr int kRawAttempts = 10;

// A number as the fields take it: signed 32 bits, `def` when the text is not one.
int fieldNumber(const QLineEdit* field, int def = -1) {
    // Returns `def` for text that is not a number, so with the default -1 such text fails the
    // callers' `a < 0` checks, as negative numbers do.
    std::int32_t v = 0;
    return platform::TryStrToInt(field->text().toStdString(), v) ? v : def;
}

// Uses the decimal separator `dec_sep` and returns -1 for text that is not a number.
double fieldDecimal(const QLineEdit* field) {
    double v = 0;
    return platform::TryStrToFloat(field->text().toStdString(), v, dec_sep) ? v : -1;
}

void setNumber(QLineEdit* field, std::int64_t v) {
    field->setText(QString::number(v));
}

// Part 0 is followed by parts 1 and 2, each on a new line and only when not empty.
std::string joinedMessage(int n) {
    std::string s = msg(n, 0);
    for (int p = 1; p < 3; ++p)
        if (!msg(n, p).empty()) s += "\r\n" + msg(n, p);
    return s;
}

}  // namespace

// Message 86 is split into two parts around the lower and upper bounds.
void rangeMessage(std::int64_t lo, std::int64_t hi) {
    platform::showMessage(msg(86, 0) + std::to_string(lo) + msg(86, 1) + std::to_string(hi));
}

// Each field gets its key filter and the handler run on leaving it. The raw register fields have
// no exit handler.
void TKavCfgMainForm::bindConfigFields() {
    using Exit = void (TKavCfgMainForm::*)();
    bindFields(this, {
                         {EdCH, &TKavCfgMainForm::EdCHKeyPress, &TKavCfgMainForm::EdCHExit},
                         {edLcur4, &TKavCfgMainForm::edLcur4KeyPress, &TKavCfgMainForm::edLcur4Exit},
                         {Edlcur20, &TKavCfgMainForm::Edlcur20KeyPress, &TKavCfgMainForm::Edlcur20Exit},
                         {edlmin, &TKavCfgMainForm::edlminKeyPress, &TKavCfgMainForm::edlminExit},
                         {edLmax, &TKavCfgMainForm::edLmaxKeyPress, &TKavCfgMainForm::edLmaxExit},
                         {EdNMax, &TKavCfgMainForm::EdNMaxKeyPress, &TKavCfgMainForm::EdNMaxExit},
                         {edkr4, &TKavCfgMainForm::edkr4KeyPress, &TKavCfgMainForm::edkr4Exit},
                         {edtimstab, &TKavCfgMainForm::edtimstabKeyPress, &TKavCfgMainForm::edtimstabExit},
                         {ednks2, &TKavCfgMainForm::ednks2KeyPress, &TKavCfgMainForm::ednks2Exit},
                         {edncdp, &TKavCfgMainForm::edncdpKeyPress, &TKavCfgMainForm::edncdpExit},
                         {Edm, &TKavCfgMainForm::EdmKeyPress, &TKavCfgMainForm::EdmExit},
                         {Ed3, &TKavCfgMainForm::Ed3KeyPress, &TKavCfgMainForm::Ed3Exit},
                         {Ed21, &TKavCfgMainForm::Ed21KeyPress, &TKavCfgMainForm::Ed21Exit},
                         {ed4, &TKavCfgMainForm::ed4KeyPress, &TKavCfgMainForm::ed4Exit},
                         {edRReg, &TKavCfgMainForm::edRRegKeyPress, nullptr},
                         {edWReg, &TKavCfgMainForm::edWRegKeyPress, nullptr},
                         {EdWVal, &TKavCfgMainForm::EdWValKeyPress, nullptr},
                     });
    // A check box toggled by mouse or keyboard rebuilds its column's mask.
    const Exit columnHandlers[] = {&TKavCfgMainForm::CheckBox1MouseUp, &TKavCfgMainForm::CheckBox17MouseUp,
                                   &TKavCfgMainForm::CheckBox33MouseUp, &TKavCfgMainForm::CheckBox49MouseUp};
    // Box k calls the handler of column k / 16, so box 20 runs `CheckBox17MouseUp`. `clicked`
    // fires only on a user toggle, so drawing never runs these handlers.
    for (int k = 0; k < 64; ++k)
        connect(CheckBoxes[static_cast<std::size_t>(k)], &QCheckBox::clicked, this,
                [this, h = columnHandlers[k / 16]] { (this->*h)(); });
    connect(cbbottom, &QCheckBox::clicked, this, [this] { cbbottomClick(); });
    // `activated` is emitted only on a user choice, so `setCurrentIndex` during drawing does not
    // call the change handlers.
    connect(cblevDac, &QComboBox::activated, this, [this] { cblevDacChange(); });
    connect(cbctrlmode, &QComboBox::activated, this, [this] { cbctrlmodeChange(); });
    connect(cbDispRtip, &QComboBox::activated, this, [this] { cbDispRtipChange(); });
    connect(sbReadconf, &QPushButton::clicked, this, [this] { sbReadconfClick(); });
    connect(sbWritConf, &QPushButton::clicked, this, [this] { sbWritConfClick(); });
    connect(sbSBP, &QPushButton::clicked, this, [this] { sbSBPClick(); });
    // `currentChanged` arrives after the page has switched, which is why `TCConfChanging` may
    // switch back.
    connect(tcconf, &QTabWidget::currentChanged, this, [this] { TCConfChanging(); });
    bindDeviceSettings();
}

// Returns true only for Enter while connected. Digits, Backspace and, for decimal fields, a
// separator accepted by `platform::decimalKey` pass through. Any other key is set to 0. When
// disconnected, every key is set to 0 and focus goes to `MaskEdit1`.
bool TKavCfgMainForm::numericKey(char16_t& Key, bool decimal, QLineEdit* field) {
    if (!connected()) {
        Key = 0;
        if (MaskEdit1->isEnabled()) MaskEdit1->setFocus();
        return false;
    }
    if (Key == kEnter) return true;
    if (Key == kBackspace || platform::isDigit(Key)) return false;
    if (decimal && platform::decimalKey(Key, field->text(), dec_sep)) return false;
    Key = 0;
    return false;
}

// Deferring the call lets the pending focus move finish first; an immediate `setFocus` would be
// overridden.
void TKavCfgMainForm::keepFocus(QLineEdit* field) {
    // The focus is still on its way to the next control while the exit runs.
    platform::runLater(field, [field] { field->setFocus(); });
}

// Enter cycles focus from `EdCH` to `edLcur4` to `Edlcur20` and back to `EdCH`.
void TKavCfgMainForm::EdCHKeyPress(char16_t& Key) {
    if (numericKey(Key, false, EdCH)) edLcur4->setFocus();
}

void TKavCfgMainForm::edLcur4KeyPress(char16_t& Key) {
    if (numericKey(Key, true, edLcur4)) Edlcur20->setFocus();
}

void TKavCfgMainForm::Edlcur20KeyPress(char16_t& Key) {
    if (numericKey(Key, true, Edlcur20)) EdCH->setFocus();
}

// Enter commits the range field at once and then moves focus on, unlike leaving the field.
void TKavCfgMainForm::edlminKeyPress(char16_t& Key) {
    if (numericKey(Key, false, edlmin)) rangeFieldCommit(edlmin, true);
}

void TKavCfgMainForm::edLmaxKeyPress(char16_t& Key) {
    if (numericKey(Key, false, edLmax)) rangeFieldCommit(edLmax, true);
}

void TKavCfgMainForm::EdNMaxKeyPress(char16_t& Key) {
    if (numericKey(Key, false, EdNMax)) rangeFieldCommit(EdNMax, true);
}

void TKavCfgMainForm::edkr4KeyPress(char16_t& Key) {
    if (numericKey(Key, false, edkr4)) edtimstab->setFocus();
}

void TKavCfgMainForm::edtimstabKeyPress(char16_t& Key) {
    if (numericKey(Key, false, edtimstab)) ednks2->setFocus();
}

void TKavCfgMainForm::ednks2KeyPress(char16_t& Key) {
    // Enter is dropped here; the value is taken only when the field is left.
    if (numericKey(Key, false, ednks2)) Key = 0;
}

void TKavCfgMainForm::edncdpKeyPress(char16_t& Key) {
    if (numericKey(Key, false, edncdp)) Key = 0;
}

void TKavCfgMainForm::EdmKeyPress(char16_t& Key) {
    // In the mask fields Enter applies the typed number; leaving the field throws it away, as
    // `maskExit` shows.
    if (numericKey(Key, false, Edm)) maskEnter(Edm, cf_userstatus, 0);
}

void TKavCfgMainForm::Ed3KeyPress(char16_t& Key) {
    if (numericKey(Key, false, Ed3)) maskEnter(Ed3, cf_set3, 16);
}

void TKavCfgMainForm::Ed21KeyPress(char16_t& Key) {
    if (numericKey(Key, false, Ed21)) maskEnter(Ed21, cf_set21, 32);
}

void TKavCfgMainForm::ed4KeyPress(char16_t& Key) {
    if (numericKey(Key, false, ed4)) maskEnter(ed4, cf_set4, 48);
}

// Text that is not a number, or is negative, is cleared without a message; only values above 65535
// show the range. A typed 9 checks boxes `first` and `first + 3`.
void TKavCfgMainForm::maskEnter(QLineEdit* field, std::uint16_t& value, int first) {
    const int a = fieldNumber(field);
    if (a < 0 || a > kLargestWord) {
        if (a > kLargestWord) rangeMessage(0, kLargestWord);
        field->clear();
        field->setFocus();
        return;
    }
    value = static_cast<std::uint16_t>(a);
    setMaskColumn(first, value);
}

// Rewrites the field from the stored mask, so a number typed but not confirmed with Enter is lost.
void TKavCfgMainForm::maskExit(QLineEdit* field, std::uint16_t value) {
    setNumber(field, value);
}

void TKavCfgMainForm::EdmExit() {
    maskExit(Edm, cf_userstatus);
}

void TKavCfgMainForm::Ed3Exit() {
    maskExit(Ed3, cf_set3);
}

void TKavCfgMainForm::Ed21Exit() {
    maskExit(Ed21, cf_set21);
}

void TKavCfgMainForm::ed4Exit() {
    maskExit(ed4, cf_set4);
}

void TKavCfgMainForm::EdCHExit() {
    if (!connected()) return;
    // Text that is not a number is read as 0. A code of 0 is refused only while `pc1` is enabled;
    // otherwise it is stored.
    const std::uint16_t code = putdist(fieldNumber(EdCH, 0));
    if (code == 0 && pc1->isEnabled()) {
        EdCH->clear();
        keepFocus(EdCH);
        return;
    }
    c_height = code;
    checkCHghtNMax(0);
}

// A refused value either clears the field or restores the stored value, and focus stays on the
// field. With `zeroBecomesOne`, a typed 0 is stored as 1. With `emptyOnRefusal`, the accepted text
// is not rewritten.
void TKavCfgMainForm::wordFieldExit(QLineEdit* field, std::uint16_t& value, bool zeroBecomesOne,
                                    bool emptyOnRefusal) {
    if (!connected()) return;
    const int a = fieldNumber(field);
    if (a < 0 || a > kLargestWord) {
        if (a > kLargestWord) rangeMessage(0, kLargestWord);
        if (emptyOnRefusal)
            field->clear();
        else
            setNumber(field, value);
        keepFocus(field);
        return;
    }
    value = static_cast<std::uint16_t>(a == 0 && zeroBecomesOne ? 1 : a);
    if (!emptyOnRefusal) setNumber(field, value);
}

void TKavCfgMainForm::edkr4Exit() {
    wordFieldExit(edkr4, cf_kr4, false, true);
}

void TKavCfgMainForm::edtimstabExit() {
    wordFieldExit(edtimstab, cf_t_stab, true, false);
}

void TKavCfgMainForm::ednks2Exit() {
    wordFieldExit(ednks2, cf_nks2, true, false);
}

void TKavCfgMainForm::edncdpExit() {
    wordFieldExit(edncdp, cf_num_codp, false, false);
}

void TKavCfgMainForm::edlminExit() {
    rangeFieldCommit(edlmin, false);
}

void TKavCfgMainForm::edLmaxExit() {
    if (connected()) rangeFieldCommit(edLmax, false);
}

void TKavCfgMainForm::EdNMaxExit() {
    if (connected()) rangeFieldCommit(EdNMax, false);
}

// Both the Enter path and the leave path end in the same N0 and NMax corrections. Only Enter
// redraws the pages and moves focus.
void TKavCfgMainForm::rangeFieldCommit(QLineEdit* field, bool enter) {
    const int a = fieldNumber(field);
    // N0 must stay below NMax; the same correction applies however the field is left.
    auto n0BelowNmax = [] {
        // An NMax of 0 sets no upper bound on N0.
        if (cf_nmax > 0 && cf_N0 >= cf_nmax) return false;
        return true;
    };
    if (field == edlmin) {
        if (a > kLargestWord) {
            rangeMessage(kSmallestLmin, kLargestWord);
            setNumber(edlmin, cf_lmin);
            keepFocus(edlmin);
            return;
        }
        // Anything below 250, including text that is not a number (-1), becomes 250. Leaving an
        // unchanged value returns before N0 is recomputed.
        const auto lm = static_cast<std::uint16_t>(std::max(a, kSmallestLmin));
        if (!enter && lm == cf_lmin) return;
        cf_lmin = lm;
        cf_N0 = getN0(cf_lmin);
        // N0 is pulled to NMax - 1 and the minimum distance is derived again from it. With NMax
        // 100 and a derived N0 of 120, N0 becomes 99.
        if (!n0BelowNmax()) {
            cf_N0 = static_cast<std::uint16_t>(cf_nmax - 1);
            cf_lmin = getlmin(cf_N0);
        }
        setNumber(edlmin, cf_lmin);
        if (enter) edLmax->setFocus();
        drawconfig();
        return;
    }
    std::int64_t n = 0;
    if (field == edLmax) {
        // The distance is floored at 250 mm before conversion. The refusal message shows, as its
        // upper bound, the distance that NMax 65535 stands for.
        n = configrange::nmaxForLmax(std::max(a, kSmallestLmax), cf_onekoef, cf_zl0, manRun.man_nmax1);
        if (n > kLargestWord) {
            rangeMessage(kSmallestLmax, configrange::shownLmax(kLargestWord, cf_onekoef, cf_zl0));
            setNumber(edLmax, configrange::shownLmax(cf_nmax, cf_onekoef, cf_zl0));
            keepFocus(edLmax);
            return;
        }
    } else {
        if (a > kLargestWord) {
            rangeMessage(0, kLargestWord);
            setNumber(EdNMax, cf_nmax);
            keepFocus(EdNMax);
            return;
        }
        // A value below N0, including text that is not a number, becomes N0 + 1, and a nonzero
        // `cf_nmax1` caps the result. With N0 50, empty text gives 51; with `cf_nmax1` 200, a
        // typed 300 gives 200.
        n = a < cf_N0 ? cf_N0 + 1 : a;
        if (cf_nmax1 != 0 && cf_nmax1 < n) n = cf_nmax1;
    }
    cf_nmax = static_cast<std::uint16_t>(n);
    // A range that comes out at no coefficient at all (no distance per coefficient known) is
    // N0 + 1 as well.
    if (field == edLmax && cf_N0 >= cf_nmax) cf_nmax = static_cast<std::uint16_t>(cf_N0 + 1);
    // Runs after every accepted range change, before the Enter-only redraw.
    checkCHghtNMax(2);
    if (!enter) return;
    drawconfig();
    edlmin->setFocus();
}

void TKavCfgMainForm::edLcur4Exit() {
    currentPointExit(false);
}

void TKavCfgMainForm::Edlcur20Exit() {
    currentPointExit(true);
}

// Reads both fields on each exit, so a check against the other point uses its current text even if
// that text has not been stored.
void TKavCfgMainForm::currentPointExit(bool point20) {
    if (!connected()) return;
    const double x4 = fieldDecimal(edLcur4);
    const double x20 = fieldDecimal(Edlcur20);
    if (point20)
        cblongdistfot->setChecked(std::max(x20, static_cast<double>(getdist(c_height))) > kLongDistanceMm);
    // An entry above 160000 is reset to that limit, and nothing is stored.
    if (x4 > kLargestCurrentPoint) {
        edLcur4->setText(QStringLiteral("160000"));
        return;
    }
    if (x20 > kLargestCurrentPoint) {
        Edlcur20->setText(QStringLiteral("160000"));
        return;
    }
    const bool volume = cf_leveldac == 3;
    // Volume (quantity 3) uses the scaled code. Distances are rounded half up before coding, so
    // 1234.6 mm becomes 1235.
    auto code = [volume](double x) {
        return volume ? putscaled(x) : putdist(static_cast<int>(platform::Trunc(x + 0.5)));
    };
    const std::uint16_t c4 = code(x4), c20 = code(x20);
    // While `pc1` is disabled, nothing is stored and nothing is refused.
    if (!pc1->isEnabled()) return;
    // Only the point just left is stored, and only while the 4 mA code stays below the 20 mA code.
    // Otherwise that field is cleared and keeps the focus.
    if (c4 < c20) {
        (point20 ? cf_lcur20 : cf_lcur4) = point20 ? c20 : c4;
        return;
    }
    QLineEdit* left = point20 ? Edlcur20 : edLcur4;
    left->clear();
    keepFocus(left);
    // Messages by output quantity: distance, level, average level, volume; 0 shows none.
    const int messages4[] = {47, 48, 48, 0};
    const int messages20[] = {49, 50, 50, 206};
    // Quantities above 3 are refused without a message.
    if (cf_leveldac > 3) return;
    const int n = (point20 ? messages20 : messages4)[cf_leveldac];
    if (n != 0) platform::showMessage(joinedMessage(n));
}

void TKavCfgMainForm::CheckBox1MouseUp() {
    setUserStatus();
    // Drawing rewrites the mask fields only above firmware 29, so this field is set here directly.
    setNumber(Edm, cf_userstatus);
    drawconfig();
}

void TKavCfgMainForm::CheckBox17MouseUp() {
    setCur3();
    drawconfig();
}

void TKavCfgMainForm::CheckBox33MouseUp() {
    setcur21();
    drawconfig();
}

void TKavCfgMainForm::CheckBox49MouseUp() {
    setcur4();
    drawconfig();
}

void TKavCfgMainForm::cbbottomClick() {
    cf_fl_bottom = cbbottom->isChecked() ? 1 : 0;
}

void TKavCfgMainForm::cbHiSpdClick() {
    savecfg();
}

void TKavCfgMainForm::cblevDacChange() {
    // Reads as firmware 0 while there is no link.
    const int fw = dev_link ? dev_link->VerBP : 0;
    const int item = cblevDac->currentIndex();
    // Firmware before 290 has no average level.
    if (fw < 290 && item == 2) {
        cblevDac->setCurrentIndex(cf_leveldac);
        return;
    }
    // Items map to quantities 0, 1, 1 and 3. For example, firmware 300 with item 2 stores 1, while
    // firmware 330 stores 2, because newer firmware takes the item as is.
    const int values[] = {0, 1, 1, 3};
    if (item >= 0 && item < 4) cf_leveldac = static_cast<std::uint16_t>(values[item]);
    if (fw > 324 || (fw > 315 && (cf_tip & 0xFF) == devmodel::k3d))
        cf_leveldac = static_cast<std::uint16_t>(item);
    drawconfig();
}

void TKavCfgMainForm::cbctrlmodeChange() {
    cf_remote_control = static_cast<std::uint16_t>(cbctrlmode->currentIndex());
}

void TKavCfgMainForm::cbDispRtipChange() {
    const int item = cbDispRtip->currentIndex();
    // An index of -1 keeps the stored choice but still hides `Label65`.
    if (item >= 0) cf_displ_choice = static_cast<std::uint16_t>(item);
    Label65->setVisible(item == 2);
}

void TKavCfgMainForm::TCConfChanging() {
    // The sub-page has already changed; a refused change goes back, an allowed one first offers
    // to apply what the left page changed.
    if (curcal_state > 0 || fl_curtest) {
        const QSignalBlocker quiet(tcconf);
        tcconf->setCurrentIndex(shownConfigSheet_);
        return;
    }
    if (bitbtn1->isEnabled()) bitbtn1->setFocus();
    // The check still takes the left sub-page for the open one: leaving the calibration page
    // must not forget an output current that is still to be ended.
    CheckConfig();
    shownConfigSheet_ = tcconf->currentIndex();
    TCConfChange();
}

void TKavCfgMainForm::TCConfChange() {
    // Ends any emulated output current first. It then either re-reads the configuration of the
    // open page or, on page 7, sets up the current calibration.
    stop_cur_emul();
    if (fl_rereadcfg)
        ReadConfig(static_cast<std::uint8_t>(openConfigPage()));
    else if (tcconf->currentIndex() == 7)
        curcalinit();
}

// Raw register fields (a group the form keeps hidden): read one register on Enter, or write one.
void TKavCfgMainForm::rawRegisterRead(QLineEdit* regField, QLineEdit* valField, char16_t& Key,
                                      bool focusValue) {
    // The value field is cleared on every key, so a shown value never outlives an edit of its
    // register number.
    valField->clear();
    if (Key == kEnter) {
        Key = 0;
        if (!connected()) {
            configlog::add(msg(msgno::kNotConnected));
            regField->clear();
            if (MaskEdit1->isEnabled()) MaskEdit1->setFocus();
            return;
        }
        const int reg = fieldNumber(regField);
        // An empty or out-of-range register number is ignored without a message.
        if (regField->text().isEmpty() || reg < 0 || reg > kLargestWord) return;
        std::uint16_t value = 0;
        if (!readRegister(reg, value, {.attempts = kRawAttempts})) {
            configlog::add(msg(msgno::kLinkError));
            return;
        }
        setNumber(valField, value);
        if (focusValue) valField->setFocus();
        return;
    }
    // These raw fields take digits and Backspace only, with no decimal separator.
    if (Key != kBackspace && !(Key >= u'0' && Key <= u'9')) Key = 0;
}

void TKavCfgMainForm::edRRegKeyPress(char16_t& Key) {
    rawRegisterRead(edRReg, edRVal, Key, false);
}

void TKavCfgMainForm::edWRegKeyPress(char16_t& Key) {
    // Reading the register before writing fills in its current value and moves focus to it.
    rawRegisterRead(edWReg, EdWVal, Key, true);
}

void TKavCfgMainForm::EdWValKeyPress(char16_t& Key) {
    if (Key != kEnter) {
        if (Key != kBackspace && !(Key >= u'0' && Key <= u'9')) Key = 0;
        return;
    }
    Key = 0;
    if (!connected()) {
        configlog::add(msg(msgno::kNotConnected));
        EdWVal->clear();
        if (MaskEdit1->isEnabled()) MaskEdit1->setFocus();
        return;
    }
    // Without `fl_ext`, `Form2` is shown modally, and the write goes on only if `fl_ext` is set
    // once it closes.
    if (!fl_ext && Form2.get()) Form2->ShowModal();
    if (!fl_ext || edWReg->text().isEmpty() || EdWVal->text().isEmpty()) return;
    const int reg = fieldNumber(edWReg);
    const int value = fieldNumber(EdWVal);
    if (reg < 0 || reg > kLargestWord) {
        edWReg->clear();
        edWReg->setFocus();
        return;
    }
    if (value < 0 || value > kLargestWord) {
        EdWVal->clear();
        EdWVal->setFocus();
        return;
    }
    if (!writeRegister(reg, static_cast<std::uint16_t>(value), {.attempts = kRawAttempts})) {
        configlog::add(msg(msgno::kLinkError));
        return;
    }
    // A successful write is logged as W followed by the register and the value, separated by a
    // comma.
    configlog::add("W" + std::to_string(reg) + "," + std::to_string(value));
    // When the read field holds the same register number, its shown value is updated to the value
    // just written.
    if (edRReg->text() == edWReg->text()) edRVal->setText(EdWVal->text());
    edWReg->setFocus();
}
