/*
 * Dialog for the program's own serial-port settings: baud rate, parity, stop bits, the DTR/xOn/RTS
 * flow bits, the extra reply delay, read/write tries and two search options. On showing, it copies
 * the current globals into the controls. The combo boxes and check boxes write into com_par or the
 * flags as soon as the user acts on them. The delay and tries fields take effect on Enter or OK.
 * OK checks the delay first, then applies parity and stop bits, has the main form replace the link
 * if needed, and logs the port settings before closing.
 */
#include "mainwindow/fm_com.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <optional>

#include "link/globals.h"
#include "link/msgtab.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/main_form.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/field_events.h"

platform::LazyWindow<TfmCom> fmCom;

namespace {

using platform::ui::named;

}  // namespace

TfmCom::TfmCom(QWidget* parent) : platform::Form("fmCom", QString::fromUtf8("Настройки COM-порта"), parent) {
    auto* form = new QFormLayout(this);
    cbBaud = named(new QComboBox(this), "cbBaud");
    // Every listed rate is a multiple of 1200, which cbBaudChange relies on when it stores
    // rate/1200.
    cbBaud->addItems({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
    cbParity = named(new QComboBox(this), "cbParity");
    cbParity->addItems({"No", "Odd", "Even"});
    // These are the defaults shown before FormActivate runs: Even parity and, on the next line, 2
    // stop bits.
    cbParity->setCurrentIndex(2);
    cbStopbit = named(new QComboBox(this), "cbStopbit");
    cbStopbit->addItems({"1", "2"});
    cbStopbit->setCurrentIndex(1);
    form->addRow(QString::fromUtf8("Скорость (бит/с):"), cbBaud);
    form->addRow(QString::fromUtf8("Чётность:"), cbParity);
    form->addRow(QString::fromUtf8("Стоп-биты:"), cbStopbit);
    cbdtr = named(new QCheckBox(QStringLiteral("DTR"), this), "cbdtr");
    cbdtr->setToolTip(QStringLiteral("Data-Terminal-Ready flow control"));
    cbxon = named(new QCheckBox(QStringLiteral("xOn/xOff"), this), "cbxon");
    cbrts = named(new QCheckBox(QStringLiteral("RTS"), this), "cbrts");
    cbrts->setToolTip(QStringLiteral("Request-To-Send flow control"));
    form->addRow(cbdtr);
    form->addRow(cbxon);
    form->addRow(cbrts);
    edDelayCom = named(new QLineEdit(this), "edDelayCom");
    edWT = named(new QLineEdit(QStringLiteral("10"), this), "edWT");
    form->addRow(QString::fromUtf8("Доп. задержка мс."), edDelayCom);
    form->addRow(QString::fromUtf8("Попыток чтения/записи:"), edWT);
    cbanycom = named(new QCheckBox(QString::fromUtf8("Все порты по ОК"), this), "cbanycom");
    cbanycom->setToolTip(QString::fromUtf8("Перебор всех портов при подключении к конкретному датчику"));
    cbrereadcfg = named(new QCheckBox(QString::fromUtf8("Перечитывание конфигурации"), this), "cbrereadcfg");
    form->addRow(cbanycom);
    form->addRow(cbrereadcfg);
    btfromfile = named(new QPushButton(QString::fromUtf8("Из файла"), this), "btfromfile");
    btfromfile->setVisible(false);
    Button1 = named(new QPushButton(QStringLiteral("OK"), this), "Button1");
    form->addRow(btfromfile);
    form->addRow(Button1);
    Label6 = named(new QLabel(QString::fromUtf8("Настройки отвечают за работу конфигуратора и должны\n"
                                                "соответствовать протоколу установленному в датчике.\n"
                                                "Настройки протокола датчика здесь не меняются."),
                              this),
                   "Label6");
    form->addRow(Label6);

    // Both fields accept digits only, so a sign cannot be typed and a negative value cannot be
    // entered.
    for (QLineEdit* e : {edDelayCom, edWT}) {
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
    }
    platform::bindFields(
        this, {{edDelayCom, &TfmCom::edDelayComKeyPress, nullptr}, {edWT, &TfmCom::edWTKeyPress, nullptr}});
    // The combo boxes act on the user's choice, the boxes on the user's click: setting them from
    // the settings changes nothing.
    connect(cbBaud, &QComboBox::activated, this, &TfmCom::cbBaudChange);
    connect(cbParity, &QComboBox::activated, this, &TfmCom::cbParityChange);
    connect(cbStopbit, &QComboBox::activated, this, &TfmCom::cbStopbitChange);
    connect(cbdtr, &QCheckBox::clicked, this, &TfmCom::cbdtrClick);
    connect(cbxon, &QCheckBox::clicked, this, &TfmCom::cbxonClick);
    connect(cbrts, &QCheckBox::clicked, this, &TfmCom::cbrtsClick);
    connect(cbanycom, &QCheckBox::clicked, this, &TfmCom::cbanycomClick);
    connect(cbrereadcfg, &QCheckBox::clicked, this, &TfmCom::cbrereadcfgClick);
    connect(btfromfile, &QPushButton::clicked, this, &TfmCom::btfromfileClick);
    connect(Button1, &QPushButton::clicked, this, &TfmCom::Button1Click);
}

namespace {

// RTS spans two bits, 0x1000 and 0x2000, which the RTS box sets and clears together. DTR and xOn
// are one bit each.
constexpr std::uint16_t kDtrBit = 0x10, kXonBit = 0x80, kRtsBits = 0x3000;
// fl_spd holds the rate in units of 1200: 9600 gives 8 and 115200 gives 96.
constexpr int kBaudUnit = 1200, kDefaultBaud = 9600;
constexpr int kDefaultTries = 10;

// The typed reply delay: 0 for a field that holds no number, as it always was; none for a number
// the link does not take (digits too many for a number included).
std::optional<int> typedDelay(const QLineEdit* edit) {
    const std::string text = edit->text().toStdString();
    std::int32_t value = 0;
    if (platform::TryStrToInt(text, value)) {
        if (!validDelayCom(value)) return std::nullopt;
        return value;
    }
    // Text that fails to parse yet is all digits is a number too long for an int, such as
    // "99999999999". Such text is refused rather than taken as 0.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    return digits ? std::nullopt : std::optional<int>(0);
}

void refuseDelay() {
    // The warning is built from two message-table parts around the accepted range 0..kMaxDelayCom.
    platform::showMessage(msg(86, 0) + "0" + msg(86, 1) + std::to_string(kMaxDelayCom), {},
                          platform::DialogKind::Warning);
}

void logop(const std::string& line) {
    if (oplog) oplog->Add(line);
}

}  // namespace

void TfmCom::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    FormActivate();
}

void TfmCom::FormActivate() {
    edDelayCom->setText(QString::number(delay_com));
    edWT->setText(QString::number(rw_tries));
    // A parity index beyond the box's entries leaves the box showing its previous choice.
    if (com_par.parity < cbParity->count()) cbParity->setCurrentIndex(com_par.parity);
    // Any non-zero stop-bit code shows as "2". The handlers below only ever store 0 or 2.
    cbStopbit->setCurrentIndex(com_par.stopbit != 0 ? 1 : 0);
    // Every box shows its own bit, a clear one included.
    const QSignalBlocker a(cbdtr), b(cbxon), c(cbrts);
    cbdtr->setChecked(com_par.flags & kDtrBit);
    cbxon->setChecked(com_par.flags & kXonBit);
    // The box is checked if either of the two RTS bits is set.
    cbrts->setChecked(com_par.flags & kRtsBits);
}

void TfmCom::cbBaudChange() {
    // Text that is not a number falls back to 9600, which is stored as 8.
    com_par.fl_spd = static_cast<std::uint16_t>(
        platform::StrToIntDef(cbBaud->currentText().toStdString(), kDefaultBaud) / kBaudUnit);
}

void TfmCom::cbParityChange() {
    com_par.parity = static_cast<std::uint8_t>(cbParity->currentIndex());
}

void TfmCom::cbStopbitChange() {
    // One stop bit is stored as 0 and two as 2. Button1Click repeats this same mapping.
    com_par.stopbit = cbStopbit->currentText() == QLatin1String("1") ? 0 : 2;
}

void TfmCom::cbdtrClick() {
    // Rebuilds the flags with the DTR bit 0x10 taken from the box. The xOn and RTS handlers do the
    // same for their own bits.
    com_par.flags = static_cast<std::uint16_t>((com_par.flags & 0x3FEF) | (cbdtr->isChecked() ? kDtrBit : 0));
}

void TfmCom::cbxonClick() {
    com_par.flags = static_cast<std::uint16_t>((com_par.flags & 0xFF7F) | (cbxon->isChecked() ? kXonBit : 0));
}

void TfmCom::cbrtsClick() {
    // 0xCFFF clears both RTS bits, and 0x3000 sets them again when the box is checked.
    com_par.flags =
        static_cast<std::uint16_t>((com_par.flags & 0xCFFF) | (cbrts->isChecked() ? kRtsBits : 0));
}

void TfmCom::cbanycomClick() {
    fl_anycom = cbanycom->isChecked();
}

void TfmCom::cbrereadcfgClick() {
    fl_rereadcfg = cbrereadcfg->isChecked();
}

void TfmCom::btfromfileClick() {
    if (!KavCfgMainForm) return;
    // A negative result leaves com_par.flags unchanged. Otherwise only the low 16 bits are taken.
    uart_flags = KavCfgMainForm->readuartflags();
    if (uart_flags >= 0) com_par.flags = static_cast<std::uint16_t>(uart_flags & 0xFFFF);
}

void TfmCom::edDelayComKeyPress(platform::KeyChar& key) {
    if (key == platform::kEnter) {
        const std::optional<int> delay = typedDelay(edDelayCom);
        // A delay that cannot be taken shows the warning and leaves both delay_com and the window
        // unchanged.
        if (!delay) return refuseDelay();
        delay_com = *delay;
        logop("DelayCom = " + std::to_string(delay_com));
        close();
    } else if (key == platform::kEscape) {
        close();
        key = 0;
    }
}

void TfmCom::edWTKeyPress(platform::KeyChar& key) {
    if (key == platform::kEscape) key = 0;  // Esc leaves the window open
    // Enter stores the tries at once but does not close the window. A field that is not a number
    // gives 10.
    if (key == platform::kEnter)
        rw_tries =
            static_cast<std::uint16_t>(platform::StrToIntDef(edWT->text().toStdString(), kDefaultTries));
}

void TfmCom::Button1Click() {
    // Nothing is changed while the delay is one the link does not take; the dialog stays open.
    const std::optional<int> delay = typedDelay(edDelayCom);
    if (!delay) return refuseDelay();
    // Parity and stop bits are read from the boxes again, so OK applies what is shown even if no
    // change event fired.
    com_par.parity = static_cast<std::uint8_t>(cbParity->currentIndex());
    com_par.stopbit = cbStopbit->currentText() == QLatin1String("1") ? 0 : 2;
    TKavCfgMainForm* main = KavCfgMainForm;
    // fl_fsk is set from the mmhart menu check only when replaceLinkIfChanged returns true and a
    // link exists afterwards.
    if (main && main->replaceLinkIfChanged() && dev_link)
        dev_link->fl_fsk = main->mmhart->isChecked() ? 1 : 0;
    // The controls follow the current link's fl_fsk whether or not the link was just replaced.
    // With no link they are shown as for a non-FSK link.
    if (main) main->showInterfaceControls(dev_link && dev_link->fl_fsk != 0);
    // Tries and delay are stored only after the link step. A tries field that is not a number
    // becomes 10.
    rw_tries = static_cast<std::uint16_t>(platform::StrToIntDef(edWT->text().toStdString(), kDefaultTries));
    delay_com = *delay;
    if (main) main->logPortSettings();
    close();
}
