// The device settings of the configuration pages that act on the sensor at once, each by its own
// command: the Modbus and HART addresses, the Bluetooth PIN, the clock, the SD-card recording and
// the application; and the fields checked while they are typed (3D minimum levels and angles,
// display digits, the connection bar's address).
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <algorithm>
#include <array>
#include <string>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "mainwindow/busy_gate.h"
#include "mainwindow/config_fields.h"
#include "mainwindow/config_log.h"
#include "mainwindow/config_values.h"
#include "mainwindow/fm_btpas.h"
#include "mainwindow/main_form.h"
#include "monitor/form7.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/textfile.h"
#include "platform/ui/field_events.h"
#include "platform/ui/memo_lines.h"
#include "platform/ui/qt_platform.h"

namespace {

constexpr std::uint16_t kAttempts = 20;

// The sensor has carried out a command within this time.
constexpr int kCommandPauseMs = 500;
// ... the clock's setting takes longer.
constexpr int kClockSetPauseMs = 800;
// The restart's reply may never come, so few attempts.
constexpr int kRestartAttempts = 3;
// The sensor answers again this long after its restart.
constexpr int kRestartPauseMs = 1500;
// After an application change the sensor has recomputed its range within this time.
constexpr int kApplicationPauseMs = 1000;
// The reconnection after an address change searches that one address, ending the old connection.
constexpr int kReconnect = 1, kWhoDeviceSettings = 0;

constexpr int kFirstHartAddressVersion = 311;
constexpr int kFirstModbusAddressVersion = 312;
constexpr int kFirstPinVersion = 318;
constexpr int kFirstClockVersion = 337;
constexpr int kFirstApplicationMaskVersion = 308;

constexpr int kLargestModbusAddress = 253;
constexpr int kSmallestModbusAddress = 1;
// The address argument 0 asks for the factory number modulo this, 0 becoming this.
constexpr int kFactoryAddressModulus = 200;
constexpr int kLargestHartAddress = 63;
constexpr int kLargestPin = 9999;
// The sensor reports its PIN masked with this byte, and takes a new one as PIN + 1.
constexpr std::uint16_t kBtPinMask = 0x3C;
constexpr std::int64_t kLargestWord = 0xFFFF;

// SD-card start: polls of the card's status (k = 0 .. kSdLastPoll) this far apart. 7 is a card
// that records; 1 a card that is missing, believed only after the first kSdNoCardPolls polls.
constexpr int kSdPollMs = 100;
constexpr int kSdLastPoll = 200;
constexpr std::uint16_t kSdRecording = 7;
constexpr std::uint16_t kSdNoCard = 1;
constexpr int kSdNoCardPolls = 10;

// Angles in tenths of a degree, limited to +-90 degrees; negative ones as 65535 minus the
// magnitude.
constexpr double kLargestAngle = 90;
constexpr std::uint16_t kAngleTenthsModulus = 1000;
constexpr std::uint16_t kNegativeAngleBase = 0xFFFF;

// Display digits: integer 1..3, fraction 0..4, both together at most 5.
constexpr int kDefaultIntegerDigits = 2, kDefaultFractionDigits = 3;
constexpr int kMostIntegerDigits = 3, kMostFractionDigits = 4, kMostDigits = 5;

// Installation-height check: the height stays this many coefficients inside the range cap, the
// range reaches this many beyond the height, and a cap below this many coefficients is worth a
// notice.
constexpr int kHeightMargin = 2;
constexpr int kRangeBeyondHeight = 10;
constexpr int kNarrowRangeCap = 500;

constexpr std::uint32_t kDisallowedItemColour = 0xC0C0C0;
constexpr int kClockRegisters = 6;
constexpr int kClockYearBase = 2000;

const std::string kDashes(80, '-');

using platform::isDigit;

void log(const std::string& line) {
    configlog::add(line);
}

std::int32_t numberOr(const QLineEdit* field, std::int32_t def) {
    return platform::StrToIntDef(field->text().toStdString(), def);
}

// A read or write that logs the link error when it fails.
bool readOrReport(int reg, std::uint16_t& value) {
    if (readRegister(reg, value, {.attempts = kAttempts})) return true;
    log(msg(msgno::kLinkError));
    return false;
}

bool writeOrReport(int reg, std::uint16_t value) {
    if (writeRegister(reg, value, {.attempts = kAttempts})) return true;
    log(msg(msgno::kLinkError));
    return false;
}

// Gives a command (with its argument, when it has one) and reads the sensor's result after
// `pauseMs`; false (the link error logged) when the link failed.
bool runCommand(std::uint16_t command, std::optional<std::uint16_t> argument, int pauseMs,
                std::uint16_t& result, std::function<bool()> beforeCode = nullptr) {
    const CommandResult r =
        sensorCommand(command, argument, scaledPauseFor(pauseMs), {.beforeCode = std::move(beforeCode)});
    if (!r.ok()) {
        log(msg(msgno::kLinkError));
        return false;
    }
    result = r.value;
    return true;
}

// The restart's own reply may be lost in the restart: whether the sensor answers afterwards shows
// what happened.
void restartAndWait() {
    restartSensor(kRestartAttempts);
    platform::scaledPause(kRestartPauseMs);
}

// The system's long time format without the time zone, which the sensor's clock does not have.
QString longTimeFormat(const QLocale& locale) {
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*$|\\s*\\bt+\\b"));
    return locale.timeFormat(QLocale::LongFormat).remove(zone).trimmed();
}

// The sensor's clock registers (day, month, year - 2000, hour, minute, second) as the system
// shows a date and time; the raw numbers when they make no date and time.
std::string clockText(const std::array<std::uint16_t, kClockRegisters>& c) {
    const QDate date(kClockYearBase + c[2], c[1], c[0]);
    const QTime time(c[3], c[4], c[5]);
    if (!date.isValid() || !time.isValid())
        return platform::Format("%d.%d.%d %d:%d:%d", c[0], c[1], c[2], c[3], c[4], c[5]);
    const QLocale locale = QLocale::system();
    return (locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ') +
            locale.toString(time, longTimeFormat(locale)))
        .toStdString();
}

// Copies the sensor's clock into its clock registers and logs it: false on a link error.
bool logSensorClock() {
    if (!sensorCommand(sensorcmd::kReadClock, std::nullopt, scaledPauseFor(kCommandPauseMs), {.polls = 0})
             .ok()) {
        log(msg(msgno::kLinkError));
        return false;
    }
    std::array<std::uint16_t, kClockRegisters> clock{};
    if (!readRegisters(regmap::rtc, clock.data(), kClockRegisters, {.attempts = kAttempts})) {
        log(msg(msgno::kLinkError));
        return false;
    }
    log(kDashes);
    log(msg(185) + " " + clockText(clock));
    return true;
}

// Sets the sensor's clock to the computer's and logs the outcome.
void setSensorClock() {
    if (!dev_link || dev_link->VerBP < kFirstClockVersion) {
        log(msg(182));
        return;
    }
    // The time is taken once the result register is cleared, as close to the command as it can be.
    const auto writeClock = [] {
        const QDateTime now = QDateTime::currentDateTime();
        const std::array<std::uint16_t, kClockRegisters> clock{
            static_cast<std::uint16_t>(now.date().day()),
            static_cast<std::uint16_t>(now.date().month()),
            static_cast<std::uint16_t>(now.date().year() - kClockYearBase),
            static_cast<std::uint16_t>(now.time().hour()),
            static_cast<std::uint16_t>(now.time().minute()),
            static_cast<std::uint16_t>(now.time().second())};
        return writeRegisters(regmap::rtc, clock.data(), kClockRegisters, {.attempts = kAttempts});
    };
    std::uint16_t result = 0;
    if (!runCommand(sensorcmd::kSetClock, 0, kClockSetPauseMs, result, writeClock)) return;
    if (result != sensorcmd::kDone) {
        log(msg(183) + msg(184));
        return;
    }
    if (logSensorClock()) log(msg(183) + "OK");
}

// The parameter block to the sensor's flash through the monitor's service.
bool saveToFlash() {
    return Form7.get() && Form7->sbp() == 0;
}

// The application combo's items, drawn by the main window's handler.
class RegItemDelegate : public QStyledItemDelegate {
public:
    RegItemDelegate(TKavCfgMainForm& form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        form_.ComboBox1DrawItem(painter, index.row(), option.rect,
                                option.state.testFlag(QStyle::State_Selected));
    }

private:
    TKavCfgMainForm& form_;
};

}  // namespace

void TKavCfgMainForm::bindDeviceSettings() {
    using Click = void (TKavCfgMainForm::*)();
    const std::pair<QPushButton*, Click> buttons[] = {
        {btsetnd, &TKavCfgMainForm::btsetndClick},           {btSetbtpas, &TKavCfgMainForm::btSetbtpasClick},
        {btSetHartAdr, &TKavCfgMainForm::btSetHartAdrClick}, {btSetRTC, &TKavCfgMainForm::btSetRTCClick},
        {BTgETrtc, &TKavCfgMainForm::BTgETrtcClick},
    };
    for (const auto& [button, click] : buttons)
        connect(button, &QPushButton::clicked, this, [this, click = click] { (this->*click)(); });
    connect(swsd, &QCheckBox::clicked, this, [this] { swsdClick(); });
    FieldEvents::attach(edsnd, [this](char16_t& k) { edsndKeyPress(k); });
    FieldEvents::attach(MaskEdit1, [this](char16_t& k) { MaskEdit1KeyPress(k); });

    using Key = void (TKavCfgMainForm::*)(QLineEdit*, char16_t&);
    using Exit = void (TKavCfgMainForm::*)(QLineEdit*);
    auto shared = [this](QLineEdit* field, Key key, Exit exit) {
        FieldEvents::attach(
            field, [this, field, key](char16_t& k) { (this->*key)(field, k); },
            [this, field, exit] { (this->*exit)(field); });
    };
    for (QLineEdit* e : edhmin) shared(e, &TKavCfgMainForm::edhmin1KeyPress, &TKavCfgMainForm::edhmin1Exit);
    for (QLineEdit* e : {edangx, edangy})
        shared(e, &TKavCfgMainForm::edangxKeyPress, &TKavCfgMainForm::edangxExit);
    for (QLineEdit* e : {edrwln, edrfln})
        shared(e, &TKavCfgMainForm::edrwlnKeyPress, &TKavCfgMainForm::edrwlnExit);

    cbreg->setItemDelegate(new RegItemDelegate(*this, cbreg));
    connect(cbreg, &QComboBox::activated, this, [this] { cbregSelect(); });
}

void TKavCfgMainForm::btsetndClick() {
    if (edsnd->text().isEmpty() || !dev_link || TestFL() != 0) return;
    if (dev_link->VerBP < kFirstModbusAddressVersion) {
        platform::showMessage(msg(165));
        return;
    }
    // The key filter lets 254..999 through, and a pasted text that is no number would ask for the
    // factory-number address: neither is sent.
    std::int32_t typed = 0;
    if (!platform::TryStrToInt(edsnd->text().toStdString(), typed) || typed < 0 ||
        typed > kLargestModbusAddress) {
        rangeMessage(kSmallestModbusAddress, kLargestModbusAddress);
        return;
    }
    const BusyWord busyWord(busy.fl_writeconf);
    const auto a = static_cast<std::uint16_t>(typed);
    std::uint16_t factoryNumber = 0;
    if (a == 0 && !readOrReport(regmap::znum, factoryNumber)) return;
    std::uint16_t status = 0;
    if (!runCommand(sensorcmd::kSetModbusAddress, a, kCommandPauseMs, status)) return;
    if (status == sensorcmd::kRefused) {
        platform::showMessage(msg(165));
        return;
    }
    if (status != sensorcmd::kDone) {
        platform::showMessage(msg(167));
        return;
    }
    restartAndWait();
    int address = a;
    if (a == 0) {
        address = factoryNumber % kFactoryAddressModulus;
        if (address == 0) address = kFactoryAddressModulus;
    }
    if (!dev_link) return;
    dev_link->sconnect(dev_link->ncom0, address, tcol::SearchMode::Search, kReconnect, kWhoDeviceSettings);
    if (!dev_link || dev_link->t_connect < 2) {
        platform::showMessage(msg(166));
        return;
    }
    MaskEdit1->setText(QString::number(dev_link->nd0));
    std::string text = platform::Format(msg(164, 0), address);
    if (a == 0) text += "\r\n" + msg(164, 1);
    platform::showMessage(text);
}

void TKavCfgMainForm::edsndKeyPress(char16_t& Key) {
    // A number beyond the address range takes back the last digit, whatever key was pressed.
    if (!edsnd->text().isEmpty() && numberOr(edsnd, 256) > kLargestModbusAddress) {
        if (Key != kBackspace) {
            edsnd->backspace();
            Key = 0;
        }
        return;
    }
    if (Key != kEnter && Key != kBackspace && !isDigit(Key)) Key = 0;
}

void TKavCfgMainForm::btSetbtpasClick() {
    if (edbtpas->text().isEmpty() || !connected() || TestFL() != 0) return;
    if (dev_link->VerBP < kFirstPinVersion) {
        platform::showMessage(msg(169));
        return;
    }
    const std::uint16_t v = platform::Word(numberOr(edbtpas, 50000));
    if (v > kLargestPin) {
        edbtpas->clear();
        return;
    }
    const BusyWord busyWord(busy.fl_writeconf);
    if (!writeOrReport(regmap::fl_btpas, 1) ||
        !writeOrReport(regmap::btpas_new, static_cast<std::uint16_t>(v + 1)))
        return;
    platform::scaledPause(kCommandPauseMs);
    std::uint16_t reported = 0;
    if (!readOrReport(regmap::btpas_read, reported)) return;
    if ((reported ^ kBtPinMask) != v) {
        log(msg(172));
        writeOrReport(regmap::btpas_new, 1);
        return;
    }
    // The PIN the link sends from now on, and at the next start.
    if (dev_link) dev_link->password = v;
    btpas = v;
    std::string file;
    const bool saved = savebtpas(v, file);
    if (!saved) platform::showMessage(msg(msgno::kFileWriteError) + " " + file);
    log(msg(171));
    if (saved) log("SAVE > " + file);
}

void TKavCfgMainForm::btSetHartAdrClick() {
    if (edhadr->text().isEmpty() || !dev_link || TestFL() != 0) return;
    if (dev_link->VerBP < kFirstHartAddressVersion) {
        platform::showMessage(msg(168));
        return;
    }
    const std::uint16_t a = platform::Word(numberOr(edhadr, 1000));
    if (a > kLargestHartAddress) {
        edhadr->clear();
        return;
    }
    const BusyWord busyWord(busy.fl_writeconf);
    std::uint16_t status = 0;
    if (!runCommand(sensorcmd::kSetHartAddress, a, kCommandPauseMs, status)) return;
    if (status != sensorcmd::kDone) {
        platform::showMessage(platform::Format(msg(129), status));
        return;
    }
    bool taken = false;
    if (dev_link && dev_link->fl_fsk > 0) {
        // Behind the modem the sensor is reached by its polling address: found again there.
        restartAndWait();
        if (!dev_link) return;
        dev_link->sconnect(dev_link->ncom0, a, tcol::SearchMode::Search, kReconnect, kWhoDeviceSettings);
        taken = dev_link && dev_link->t_connect >= 2;
    } else {
        std::uint16_t reported = 0;
        if (!readOrReport(regmap::hart_adr, reported)) return;
        taken = reported == a;
    }
    if (!taken) {
        platform::showMessage(msg(166));
        return;
    }
    MaskEdit1->setText(QString::number(dev_link->nd0));
    platform::showMessage(platform::Format(msg(170), a));
}

void TKavCfgMainForm::btSetRTCClick() {
    if (TestFL() != 0) return;
    const BusyWord busyWord(busy.fl_writeconf);
    setSensorClock();
}

void TKavCfgMainForm::BTgETrtcClick() {
    if (TestFL() != 0) return;
    if (!dev_link || dev_link->VerBP < kFirstClockVersion) {
        log(msg(182));
        return;
    }
    const BusyWord busyWord(busy.fl_writeconf);
    logSensorClock();
}

void TKavCfgMainForm::swsdClick() {
    // The click has flipped the switch already; what the sensor does decides its state.
    if (TestFL() != 0) {
        setSdSwitchSilently(cf_sd_on != 0);
        return;
    }
    const BusyWord busyWord(busy.fl_sdswitch);
    if (cf_sd_on == 0) {
        if (!writeRegister(regmap::sd_on, 1, {.attempts = kAttempts})) {
            log("w SD_ON,1 : ERROR;");
            setSdSwitchSilently(false);
            return;
        }
        cf_sd_on = 1;
        setSdSwitchSilently(true);
        Memo1->Add("SD init ");
        std::string bar;
        for (int k = 0; k <= kSdLastPoll; ++k) {
            if (k % 2 == 0) {
                bar += "|";
                Memo1->Put(Memo1->GetCount() - 1, "SD init: " + bar);
            }
            platform::scaledPause(kSdPollMs);
            // A failed read counts as no status yet.
            cf_sd_status = 0;
            readRegister(regmap::SD_status, cf_sd_status, {.attempts = kAttempts});
            if (cf_sd_status == kSdRecording || (cf_sd_status == kSdNoCard && k > kSdNoCardPolls)) break;
        }
        if (cf_sd_status == kSdRecording) {
            if (saveToFlash()) {
                log(kDashes);
                log("w SD_ON,1 : OK; logging ON;");
                log("Save to flash: OK");
                setSensorClock();
                return;
            }
            log("ERROR : Save to flash fail");
        } else {
            log(platform::Format("SD init ERROR : sd_status=%d;", cf_sd_status));
        }
    }
    // Switching off, asked for or after a start that failed.
    if (!writeRegister(regmap::sd_on, 0, {.attempts = kAttempts})) {
        log(kDashes);
        log("w SD_ON,0 : ERROR;");
        setSdSwitchSilently(true);
        return;
    }
    if (!saveToFlash()) {
        log("ERROR: Save to flash fail");
        return;
    }
    cf_sd_on = 0;
    setSdSwitchSilently(false);
    log(kDashes);
    log("w SD_ON,0; logging OFF;");
    log("Save to flash: OK");
}

void TKavCfgMainForm::edhmin1Exit(QLineEdit* Sender) {
    const auto it = std::find(edhmin.begin(), edhmin.end(), Sender);
    if (it == edhmin.end()) return;
    std::uint16_t& value = cf_hmin3d[static_cast<std::size_t>(it - edhmin.begin())];
    std::int64_t typed = 0;
    if (!platform::TryStrToInt64(Sender->text().toStdString(), typed)) typed = 0;
    // A number the register cannot hold would be stored cut to 16 bits: refused instead.
    if (typed < 0 || typed > kLargestWord)
        rangeMessage(0, kLargestWord);
    else
        value = static_cast<std::uint16_t>(typed);
    Sender->setText(QString::number(value));
}

void TKavCfgMainForm::edhmin1KeyPress(QLineEdit* Sender, char16_t& Key) {
    if (Key == kEnter) {
        edhmin1Exit(Sender);
        return;
    }
    if (Key != kBackspace && !isDigit(Key)) Key = 0;
}

void TKavCfgMainForm::edangxExit(QLineEdit* Sender) {
    double v = 0;
    if (!strtofloatx(Sender->text().toStdString(), v)) return;
    std::uint16_t& value = Sender == edangy ? cf_y0 : cf_x0;
    // Beyond the limit the field shows the limit, and the limit is what is stored.
    if (v > kLargestAngle) {
        Sender->setText(QStringLiteral("90"));
        v = kLargestAngle;
    } else if (v < -kLargestAngle) {
        Sender->setText(QStringLiteral("-90"));
        v = -kLargestAngle;
    }
    const auto tenths = [](double magnitude) {
        return static_cast<std::uint16_t>(platform::Trunc(magnitude * 10 + 0.5) % kAngleTenthsModulus);
    };
    value = v >= 0 ? tenths(v) : static_cast<std::uint16_t>(kNegativeAngleBase - tenths(-v));
}

void TKavCfgMainForm::edangxKeyPress(QLineEdit* Sender, char16_t& Key) {
    if (Key == kBackspace || Key == u'-' || isDigit(Key)) return;
    if (platform::decimalKey(Key, Sender->text(), dec_sep)) return;
    Key = 0;
}

void TKavCfgMainForm::edrwlnExit(QLineEdit* Sender) {
    int a = numberOr(edrwln, kDefaultIntegerDigits);
    int b = numberOr(edrfln, kDefaultFractionDigits);
    a = std::clamp(a, 1, kMostIntegerDigits);
    // A pasted negative fraction would make a digit code of the next lower ten.
    b = std::clamp(b, 0, kMostFractionDigits);
    if (a + b > kMostDigits && b > kMostFractionDigits - 1) b = kMostFractionDigits - 1;
    // Still too many: the field being left gives way.
    if (a + b > kMostDigits) {
        if (Sender == edrwln)
            a = kMostDigits - b;
        else
            b = kMostDigits - a;
    }
    edrwln->setText(QString::number(a));
    edrfln->setText(QString::number(b));
    cf_displ_razr = static_cast<std::uint16_t>(a * 10 + b);
}

void TKavCfgMainForm::edrwlnKeyPress(QLineEdit* Sender, char16_t& Key) {
    if (Key == kEnter) {
        edrwlnExit(Sender);
        return;
    }
    if (Key != kBackspace && !isDigit(Key)) Key = 0;
}

void TKavCfgMainForm::ComboBox1DrawItem(QPainter* Canvas, int Index, const QRect& Rect, bool Selected) {
    const QPalette& palette = cbreg->palette();
    Canvas->fillRect(Rect, Selected ? palette.highlight() : palette.base());
    const bool allowed = Index >= 0 && Index < 16 && ((mode_conf >> Index) & 1) != 0;
    Canvas->setPen(allowed ? QColor(Qt::black) : platform::toQColor(kDisallowedItemColour));
    Canvas->drawText(Rect, Qt::AlignLeft | Qt::AlignTop, cbreg->itemText(Index));
}

void TKavCfgMainForm::cbregSelect() {
    if (!dev_link || TestFL() != 0) {
        cbreg->setCurrentIndex(cf_reg - 1);
        return;
    }
    const BusyWord busyWord(busy.fl_writeconf);
    const bool writeEnabled = sbWritConf->isEnabled();
    sbWritConf->setEnabled(false);
    const int item = cbreg->currentIndex();
    const bool allowed = dev_link->VerBP < kFirstApplicationMaskVersion ||
                         (item >= 0 && item < 16 && ((mode_conf >> item) & 1) != 0);
    if (allowed) {
        cf_reg = static_cast<std::uint16_t>(item + 1);
    } else {
        cbreg->setCurrentIndex(cf_reg - 1);
        platform::showMessage(msg(155));
    }
    if (writeOrReport(regmap::reg_w, cf_reg)) {
        platform::scaledPause(kApplicationPauseMs);
        if (readOrReport(regmap::nmax, cf_nmax) && readOrReport(regmap::nmax1, cf_nmax1) &&
            readOrReport(regmap::onekoef, cf_onekoef))
            checkCHghtNMax(1);
    }
    sbWritConf->setEnabled(writeEnabled);
}

void TKavCfgMainForm::checkCHghtNMax(std::uint8_t mode) {
    if (cf_nmax1 == 0) return;
    // The distance (mm) of spectral coefficient n.
    auto distance = [](int n) { return (n * static_cast<int>(cf_onekoef) - static_cast<int>(cf_zl0)) / 10; };
    const int h = getdist(c_height);
    const int n = getnmax(h);
    std::string text;
    auto append = [&text](const std::string& line) { text += (text.empty() ? "" : "\r\n") + line; };
    if (mode == 0) {
        if (n > cf_nmax1 - kHeightMargin) {
            c_height = putdist(distance(cf_nmax1 - kHeightMargin));
            text = msg(156);
        }
        const int m = cf_nmax1 > n + kRangeBeyondHeight ? n + kRangeBeyondHeight : cf_nmax1;
        if (cf_nmax < m) {
            cf_nmax = static_cast<std::uint16_t>(m);
            append(msg(157));
        }
    } else if (mode == 1) {
        if (cf_nmax1 < kNarrowRangeCap) text = platform::Format(msg(158), distance(cf_nmax1));
        if (n > cf_nmax) append(platform::Format(msg(159), h, distance(cf_nmax)));
    } else if (mode == 2) {
        if (cf_nmax > cf_nmax1) cf_nmax = cf_nmax1;
        if (n > cf_nmax) text = msg(160);
    }
    if (!text.empty()) platform::showMessage(text);
    drawconfig();
}

void TKavCfgMainForm::MaskEdit1KeyPress(char16_t& Key) {
    if (Key != kEnter) {
        if (Key != kBackspace && !isDigit(Key)) Key = 0;
        return;
    }
    // The connection is not changed under a running calibration or test current.
    if (curcal_state > 0 || fl_curtest || !dev_link) return;
    if (MaskEdit1->text().isEmpty()) return;
    if (MaskEdit1->text() == QStringLiteral("0"))
        MaskEdit1->setText(QString::number(sensorcmd::kBroadcastAddress));
    dev_link->nd_lust = numberOr(MaskEdit1, 0);
    if (dev_link->nd_lust > sensorcmd::kMaxAddress) dev_link->nd_lust = 0;
    if (bitbtn1->isEnabled()) bitbtn1->click();
}
