// The current-output calibration sub-page: the sensor's 4-20 mA output is calibrated against an
// ammeter the engineer connects to it (the readings at 4 mA and 18 mA become the calibration
// registers cur4 and cur18, then the block is saved to flash), and a test mode drives the output
// to a typed current. The output never stays forced and the old calibration never stays
// overwritten without the page saying so: what is left to undo is kept marked (fl_curout,
// fl_curcalchg) and tried again when the calibration ends, the sub-page changes or the program
// closes.
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <algorithm>
#include <iterator>

#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "mainwindow/config_fields.h"
#include "mainwindow/main_form.h"
#include "monitor/form7.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/ui/qt_platform.h"

namespace {

using configui::named;
using configui::u8;

constexpr int kCalibrationSheet = 7;
constexpr std::uint16_t kAttempts = 20;
// Calibration states.
constexpr int kIdle = 0, kAt4mA = 1, kAt18mA = 2, kLinkError = 3;
// The nominal currents the output is told during a calibration, in µA.
constexpr std::uint16_t kNominal4 = 4000;
constexpr std::uint16_t kNominal18 = 18000;
// set_current 0 lets the output follow the measurement again.
constexpr std::uint16_t kFollowMeasurement = 0;
// The test currents the output can be driven to, in µA.
constexpr int kTestMin = 3000, kTestMax = 21000;

// Acceptance limits of the ammeter readings, inclusive, in µA. The two-wire models deliver more
// than they are told at 4 mA, the others about what they are told.
struct ReadingLimits {
    int lo4, hi4, lo18, hi18;
};
constexpr ReadingLimits kTwoWireLimits{4000, 4300, 18000, 19000};
constexpr ReadingLimits kOtherLimits{3950, 4050, 17900, 18100};

const char* const kIdleText = "Подключите амперметр к токовому выходу 4-20мА";
const char* const kPrompt1 =
    "Калибровка.\r\nПодключите амперметр к токовому выходу.\r\n"
    "1. Введите показания амперметра в мкА и нажмите \"Далее\"";
const char* const kPrompt2 =
    "Калибровка.\r\nПодключите амперметр к токовому выходу.\r\n"
    "1. Введите показания амперметра в мкА и нажмите \"Далее\"\r\n"
    "2. Введите показания амперметра в мкА и нажмите \"Далее\"";
const char* const kLinkErrorText = "Ошибка связи. Проверьте подключение к датчику.\r\nНажмите \"Завершить\"";
const char* const kOutOfRangeText =
    "Измеренный ток за пределами допустимого диапазона.\r\n"
    "Проверьте правильность подключения и измерения.\r\nВозможно токовый выход неисправен.";
const char* const kFinishSuffix = "\r\nНажмите \"Завершить\"";
const char* const kTestPrompt =
    "Проверка токового выхода.\r\nПодключите амперметр к выходу 4-20мА\r\n"
    "1. Введите ток 3000..21000 мкА и нажмите \"Enter\"\r\n"
    "2. Проверьте что показания амперметра равны введённому значению.";
const char* const kSavedText = "Калибровка выполнена. Результаты сохранены во флешь.";
const char* const kNotSavedText = "Ошибка сохранения во флешь.";
const char* const kCurrentLeftOnText =
    "Ошибка связи.\r\nТоковый выход мог остаться в тестовом режиме.\r\n"
    "Проверьте подключение или перезагрузите датчик вручную.\r\n";
const char* const kNotWrittenStatus = "Ошибка связи : значение не записано";

void setTextColour(QLabel* label, std::uint32_t colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, platform::toQColor(colour));
    label->setPalette(p);
}

// The number in the field; 0 when it holds none.
int typedNumber(const QLineEdit* field) {
    return platform::StrToIntDef(field->text().toStdString(), 0);
}

int connectedModel() {
    return dev_link ? dev_link->dTip & 0xFF : 0;
}

void showInput(TKavCfgMainForm& f, bool shown) {
    for (QWidget* w :
         {static_cast<QWidget*>(f.edcur), static_cast<QWidget*>(f.label2_), static_cast<QWidget*>(f.Label66)})
        w->setVisible(shown);
}

// The page as it stands between calibrations.
void idleLook(TKavCfgMainForm& f) {
    f.Label66->setText(u8("мкА"));
    f.label2_->setText(u8("Ток"));
    f.btcurbreak->setText(u8("Завершить"));
    f.label1_->setText(u8(kIdleText));
    f.btcalibrate->setText(u8("Калибровка"));
    f.bttestcur->setText(u8("Проверка"));
    f.edcur->clear();
    showInput(f, false);
    f.btcurbreak->hide();
}

void enterLinkError(TKavCfgMainForm& f) {
    f.curcal_state = kLinkError;
    f.label1_->setText(u8(kLinkErrorText));
    f.btcurbreak->setFocus();
}

void askForReading(TKavCfgMainForm& f, const char* prompt, int state) {
    f.label1_->setText(u8(prompt));
    f.edcur->setFocus();
    f.edcur->clear();
    f.curcal_state = state;
}

// State 0: the old calibration is kept for a restore and the output is told 4 mA with the
// calibration points at their nominal values, so that the ammeter shows the uncorrected current.
void startCalibration(TKavCfgMainForm& f) {
    setTextColour(f.label1_, platform::colors::clBlack);
    f.label2_->setText(u8("Измеренный ток"));
    f.fl_curout = true;
    bool ok = true;
    // Values still waiting for their restore are the sensor's real calibration: the registers
    // hold calibration values now, which must not be taken for the old ones.
    if (!f.fl_curcalchg) {
        ok = readRegister(regmap::cur4, f.cur4_old, {.attempts = kAttempts}) &&
             readRegister(regmap::cur18, f.cur18_old, {.attempts = kAttempts});
        if (ok) f.fl_curcalchg = true;
    }
    ok = ok && writeRegister(regmap::cur4, kNominal4, {.attempts = kAttempts}) &&
         writeRegister(regmap::cur18, kNominal18, {.attempts = kAttempts}) &&
         writeRegister(regmap::set_current, kNominal4, {.attempts = kAttempts});
    if (!ok) {
        enterLinkError(f);
        return;
    }
    askForReading(f, kPrompt1, kAt4mA);
    f.btcalibrate->setText(u8("Далее"));
}

void takeReadingAt4(TKavCfgMainForm& f) {
    const int reading = typedNumber(f.edcur);
    if (!TKavCfgMainForm::curReadingAccepted(kAt4mA, connectedModel(), reading)) {
        f.label1_->setText(u8(kOutOfRangeText));
        f.edcur->setFocus();
        return;
    }
    f.cur4_meas = static_cast<std::uint16_t>(reading);
    if (!writeRegister(regmap::cur4, f.cur4_meas, {.attempts = kAttempts}) ||
        !writeRegister(regmap::set_current, kNominal18, {.attempts = kAttempts})) {
        enterLinkError(f);
        return;
    }
    askForReading(f, kPrompt2, kAt18mA);
}

void takeReadingAt18(TKavCfgMainForm& f) {
    const int reading = typedNumber(f.edcur);
    f.btcalibrate->setFocus();
    if (!TKavCfgMainForm::curReadingAccepted(kAt18mA, connectedModel(), reading)) {
        f.label1_->setText(u8(kOutOfRangeText));
        f.edcur->setFocus();
        return;
    }
    f.cur18_meas = static_cast<std::uint16_t>(reading);
    // A failed write leaves the step to be repeated with the next click.
    if (!writeRegister(regmap::cur18, f.cur18_meas, {.attempts = kAttempts}) ||
        !writeRegister(regmap::set_current, kFollowMeasurement, {.attempts = kAttempts})) {
        f.label1_->setText(u8(kLinkErrorText));
        return;
    }
    f.fl_curout = false;
    const bool saved = Form7.get() && Form7->sbp() == 0;
    QString text;
    if (saved) {
        f.btcalibrate->setEnabled(false);
        f.btcurbreak->setFocus();
        f.fl_curcalchg = false;
        text = u8(kSavedText);
        showInput(f, false);
    } else {
        // The values stay marked as unsaved: "Завершить" puts the old ones back.
        text = u8(kNotSavedText);
    }
    f.label1_->setText(text + u8(kFinishSuffix));
}

// Test mode, Enter: the typed current, held to what the output can deliver, is set.
void setTestCurrent(TKavCfgMainForm& f) {
    const int current = std::clamp(typedNumber(f.edcur), kTestMin, kTestMax);
    f.edcur->setText(QString::number(current));
    // Set before the write: a write that went unanswered may still have reached the sensor.
    f.fl_curout = true;
    if (writeRegister(regmap::set_current, static_cast<std::uint16_t>(current), {.attempts = kAttempts})) {
        f.fl_curtest = true;
        f.btcalibrate->setEnabled(false);
        f.StatusBar1->showMessage(QString::fromStdString(platform::Format("Ток: %5d мкA", current)));
    } else {
        f.StatusBar1->showMessage(u8(kNotWrittenStatus));
    }
}

// The end of a calibration or test by "Завершить" or after a link error: the old calibration
// back, the output following the measurement again, the page idle.
void endCalibration(TKavCfgMainForm& f) {
    f.reset_cur_cal();
    if (f.fl_curout)
        f.stop_cur_emul();
    else
        f.curcalinit();
}

// Keeps the handler's run to itself: the register accesses deliver window messages while they
// wait, and a second click must not enter the steps meanwhile.
class CalibrationBusy {
public:
    explicit CalibrationBusy(bool& flag) : flag_(flag) { flag_ = true; }
    ~CalibrationBusy() { flag_ = false; }
    CalibrationBusy(const CalibrationBusy&) = delete;
    CalibrationBusy& operator=(const CalibrationBusy&) = delete;

private:
    bool& flag_;
};

}  // namespace

bool TKavCfgMainForm::curReadingAccepted(int state, int model, int reading) {
    const bool twoWire = devmodel::isTwoWire(model & 0xFF);
    const ReadingLimits& l = twoWire ? kTwoWireLimits : kOtherLimits;
    if (state == kAt4mA) return reading >= l.lo4 && reading <= l.hi4;
    if (state == kAt18mA) return reading >= l.lo18 && reading <= l.hi18;
    return false;
}

void TKavCfgMainForm::setupCalibrationSheet() {
    auto* sheet = new QGridLayout(tscurcal);
    auto* group = named(new QGroupBox(u8("Калибровка выхода 4-20мА"), tscurcal), "gbcurcal");
    auto* g = new QGridLayout(group);
    label1_ = named(new QLabel(group), "label1_");
    label1_->setWordWrap(true);
    label1_->setMinimumSize(420, 110);
    label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label2_ = named(new QLabel(group), "label2_");
    edcur = named(new QLineEdit(group), "edcur");
    edcur->setFixedWidth(80);
    Label66 = named(new QLabel(group), "Label66");
    btcalibrate = named(new QPushButton(group), "btcalibrate");
    bttestcur = named(new QPushButton(group), "bttestcur");
    btcurbreak = named(new QPushButton(group), "btcurbreak");
    g->addWidget(label1_, 0, 0, 1, 4);
    g->addWidget(label2_, 1, 0);
    g->addWidget(edcur, 1, 1);
    g->addWidget(Label66, 1, 2);
    g->addWidget(btcalibrate, 2, 0);
    g->addWidget(bttestcur, 2, 1);
    g->addWidget(btcurbreak, 2, 2);
    g->setColumnStretch(3, 1);
    sheet->addWidget(group, 0, 0);
    sheet->setRowStretch(1, 1);
    sheet->setColumnStretch(1, 1);

    // Covers the page while no sensor is connected or the sensor has no calibration.
    pncurcal = named(new QLabel(u8("Датчик не подключен"), tscurcal), "pncurcal");
    pncurcal->setAlignment(Qt::AlignCenter);
    pncurcal->setAutoFillBackground(true);
    pncurcal->setFrameShape(QFrame::Panel);
    sheet->addWidget(pncurcal, 0, 0, 2, 2);
    idleLook(*this);

    connect(btcalibrate, &QPushButton::clicked, this, [this] { btcalibrateClick(); });
    connect(bttestcur, &QPushButton::clicked, this, [this] { bttestcurClick(); });
    connect(btcurbreak, &QPushButton::clicked, this, [this] { btcurbreakClick(); });
    FieldEvents::attach(edcur, [this](char16_t& k) { edcurKeyPress(k); });
}

void TKavCfgMainForm::curcalinit() {
    showlinkstate();
    curcal_state = kIdle;
    setTextColour(label1_, platform::colors::clBlack);
    for (QWidget* w :
         {static_cast<QWidget*>(edcur), static_cast<QWidget*>(btcalibrate), static_cast<QWidget*>(bttestcur)})
        w->setEnabled(true);
    platform::processMessages();
    StatusBar1->clearMessage();
    idleLook(*this);
    cur4_meas = kNominal4;
    cur18_meas = kNominal18;
    // Something the page could not undo stays in view, with "Завершить" to try again: the old
    // calibration not yet back in the sensor, or the output possibly still forced.
    if (fl_curcalchg || fl_curout) {
        setTextColour(label1_, platform::colors::clRed);
        label1_->setText(u8(fl_curout ? kCurrentLeftOnText : kLinkErrorText));
        btcurbreak->show();
    }
}

void TKavCfgMainForm::btcalibrateClick() {
    if (fl_calbusy) return;
    CalibrationBusy busyRun(fl_calbusy);
    btcurbreak->show();
    showInput(*this, true);
    StatusBar1->showMessage(u8("Калибровка..."));
    bttestcur->setEnabled(false);
    switch (curcal_state) {
        case kIdle:
            startCalibration(*this);
            break;
        case kAt4mA:
            takeReadingAt4(*this);
            break;
        case kAt18mA:
            takeReadingAt18(*this);
            break;
        case kLinkError:
            endCalibration(*this);
            break;
        default:
            break;
    }
}

void TKavCfgMainForm::edcurKeyPress(char16_t& Key) {
    if (curcal_state == kIdle) StatusBar1->clearMessage();
    if (Key == kBackspace || (Key >= u'0' && Key <= u'9')) return;
    if (Key != kEnter) {
        Key = 0;
        return;
    }
    if (fl_curtest) {
        setTestCurrent(*this);
    } else if (curcal_state == kAt4mA || curcal_state == kAt18mA) {
        if (!curReadingAccepted(curcal_state, connectedModel(), typedNumber(edcur))) {
            label1_->setText(u8(kOutOfRangeText));
            edcur->selectAll();
            return;
        }
        btcalibrateClick();
    } else if (curcal_state == kLinkError) {
        btcalibrateClick();
    }
}

void TKavCfgMainForm::bttestcurClick() {
    fl_curtest = true;
    btcurbreak->show();
    showInput(*this, true);
    btcalibrate->setEnabled(false);
    bttestcur->setEnabled(false);
    edcur->setFocus();
    StatusBar1->showMessage(u8("Введите ток 3000..21000 мкА"));
    label1_->setText(u8(kTestPrompt));
    label2_->setText(u8("Выходной ток"));
}

void TKavCfgMainForm::btcurbreakClick() {
    if (fl_curtest) {
        fl_curtest = false;
        bttestcur->setEnabled(true);
        btcalibrate->setEnabled(true);
        edcur->clear();
        if (writeRegister(regmap::set_current, kFollowMeasurement, {.attempts = kAttempts})) {
            fl_curout = false;
            StatusBar1->showMessage(u8("На выход 4-20мА выводятся показания"));
        } else {
            fl_curout = true;
            StatusBar1->showMessage(u8(kNotWrittenStatus));
        }
    }
    endCalibration(*this);
}

void TKavCfgMainForm::reset_cur_cal() {
    if (!fl_curcalchg) return;
    platform::showMessage("Калибровка не завершена будут восстановлены прежние значения");
    if (!writeRegister(regmap::cur4, cur4_old, {.attempts = kAttempts}) ||
        !writeRegister(regmap::cur18, cur18_old, {.attempts = kAttempts})) {
        // Still marked: the next "Завершить" and the program's end try again.
        label1_->setText(u8(kLinkErrorText));
        return;
    }
    fl_curcalchg = false;
}

void TKavCfgMainForm::stop_cur_emul() {
    if (!fl_curout) return;
    if (writeRegister(regmap::set_current, kFollowMeasurement, {.attempts = kAttempts})) {
        fl_curout = false;
    } else {
        // Still marked: the next sub-page change and the program's end try again. The warning
        // is on the calibration page, where "Завершить" tries at once.
        const QSignalBlocker quiet(tcconf);
        tcconf->setCurrentIndex(kCalibrationSheet);
        shownConfigSheet_ = kCalibrationSheet;
    }
    curcalinit();
}
