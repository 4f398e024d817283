#include "service/prog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/busy_gate.h"
#include "mainwindow/program_state.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/timescale.h"
#include "platform/ui/memo_lines.h"
#include "service/prog_flash.h"

TProg* Prog = nullptr;

namespace {

// The lock covers the main window's menu bar up to this many items.
constexpr int kLockedMenuItems = 9;
// sconnect's mode that searches the address and opens the device connection.
// Caller codes of the buttons' connections, as the link's log names them.
constexpr int kWhoWrit = 35, kWhoSbp = 38, kWhoSlp = 39, kWhoReset = 40, kWhoShow = 103;
// The image buffer holds the largest image and its trailer.
constexpr std::size_t kProgBufBytes = 393217;
constexpr int kBlockStatusTimeoutMs = 5000;
constexpr int kRepaintMs = 500;
// The protocol shows at least this many lines (a load's report is about as long); margins and
// spacing of the controls, in pixels.
constexpr int kProtocolLines = 10;
constexpr int kOuterMargin = 4, kGroupMargin = 6, kSpacing = 4;
// Where the window lies inside the main window.
// Every sensor answers this address: the one sensor on the line.
constexpr std::uint16_t kReadAttempts = 20;
// The sensor reports whether it allows its factory settings from this firmware on.
constexpr int kFirstSbp0LockVersion = 296;
// The sensor takes the released parameter set before it is restarted.
constexpr int kBeforeRestartMs = 500;
constexpr int kSlotCodes[] = {1, 2, 4};         // program 1, program 2, the next free slot
constexpr std::uint8_t kSectors[] = {0, 2, 4};  // reserve program, program 1, program 2

QPushButton* button(const char* name, const char* caption, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QCheckBox* checkBox(const char* name, const char* caption, bool checked, QWidget* parent) {
    auto* b = new QCheckBox(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setChecked(checked);
    return b;
}

QComboBox* comboList(const char* name, std::initializer_list<const char*> items, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    for (const char* item : items) c->addItem(QString::fromUtf8(item));
    c->setCurrentIndex(-1);  // nothing chosen until the operator or the information report chooses
    return c;
}

QGroupBox* group(const char* name, const char* caption, QWidget* parent) {
    auto* g = new QGroupBox(QString::fromUtf8(caption), parent);
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

template <std::size_t N>
int itemIndex(QRadioButton* const (&items)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (items[i]->isChecked()) return static_cast<int>(i);
    return -1;
}

void logLine(const std::string& line) {
    if (oplog) oplog->Add(line);
}

bool hartLink() {
    return dev_link && dev_link->fl_fsk > 0;
}

bool bluetoothLink() {
    return dev_link && dev_link->fl_bt != 0;
}

bool twoWireModel() {
    return dev_link && dev_link->fl_nohartfsk > 0;
}

int linkState() {
    return dev_link ? dev_link->t_connect : 0;
}

int currentAddress() {
    return dev_link ? dev_link->nd0 : 0;
}

// The sensor found on the link, -1 when none.
int foundSensor() {
    return linkState() >= 2 ? currentAddress() : -1;
}

// The address typed in the main window; 0 when it is no number.
int typedAddress() {
    MainWindowFace* f = mainWindow();
    return f ? platform::StrToIntDef(f->addressField()->text().toStdString(), 0) : 0;
}

bool gateBusy() {
    MainWindowFace* f = mainWindow();
    return (f ? f->TestFL() : busy.sum()) != 0;
}

void setMainMenu(QMainWindow& f, bool on) {
    const QList<QAction*> items = f.menuBar()->actions();
    for (int i = 0; i < items.size() && i < kLockedMenuItems; ++i) items[i]->setEnabled(on);
}

// The button's own state, whatever its window's: the lock disables the main window as a whole.
bool ownEnabled(const QWidget* w) {
    return !w->testAttribute(Qt::WA_ForceDisabled);
}

// Runs an operation between the lock and its release.
template <typename Op>
void locked(TProg& prog, Op op) {
    prog.disactiv();
    op();
    prog.activ();
}

}  // namespace

TProg::TProg(QWidget* parent)
    : platform::Form("Prog", QString::fromUtf8("Прошивка и установка программы в датчик"), parent) {
    auto* layout = new QVBoxLayout(this);

    gbprog = group("gbprog", "Перешивка программы датчика:", this);
    auto* prog = new QGridLayout(gbprog);
    Edit1 = new QLineEdit(gbprog);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setToolTip(QString::fromUtf8("Путь к файлу закачеваемой программы"));
    Button1 = button("Button1", "Обзор", gbprog);
    OpenDialog1.Filter = QString::fromUtf8("Программа для датчика(*.bin)|*.bin");
    prog->addWidget(Edit1, 0, 0, 1, 2);
    prog->addWidget(Button1, 0, 2);
    RadioGroup1 = group("RadioGroup1", "Номер программы:", gbprog);
    auto* slotList = new QVBoxLayout(RadioGroup1);
    const char* slotItems[] = {"Программа №1", "Программа №2", "Следующая ..."};
    for (int i = 0; i < 3; ++i) {
        RadioGroup1Items[i] = new QRadioButton(QString::fromUtf8(slotItems[i]), RadioGroup1);
        slotList->addWidget(RadioGroup1Items[i]);
    }
    RadioGroup1Items[2]->setChecked(true);
    RadioGroup2 = group("RadioGroup2", "Скорость:", gbprog);
    auto* speeds = new QVBoxLayout(RadioGroup2);
    for (auto*& item : RadioGroup2Items) {
        item = new QRadioButton(RadioGroup2);
        speeds->addWidget(item);
    }
    RadioGroup2Items[0]->setChecked(true);
    setSpeedItems();
    prog->addWidget(RadioGroup1, 1, 0);
    prog->addWidget(RadioGroup2, 1, 1);
    cbtout = checkBox("cbtout", "Таймаут 60c", false, gbprog);
    cbtout->setToolTip(QString::fromUtf8("При задержках в линии связи (модем)"));
    CBTryReset = checkBox("CBTryReset", "Пробная перезагрузка и установка", true, gbprog);
    // The two options stand beside the choices, under "Обзор": the rows they took go to the
    // protocol.
    auto* options = new QVBoxLayout;
    options->addWidget(cbtout);
    options->addWidget(CBTryReset);
    prog->addLayout(options, 1, 2);
    BTWrit = button("BTWrit", "З А К А Ч А Т Ь", gbprog);
    prog->addWidget(BTWrit, 3, 0, 1, 3);
    pbLoad = new QProgressBar(gbprog);
    pbLoad->setObjectName(QStringLiteral("pbLoad"));
    pbLoad->setRange(0, 1000);
    pbLoad->setTextVisible(false);
    pbLoad->setVisible(false);
    // Its row is kept while it is hidden: a load that shows it neither pushes the loader past its
    // page nor moves the protocol.
    QSizePolicy keepRoom = pbLoad->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    pbLoad->setSizePolicy(keepRoom);
    prog->addWidget(pbLoad, 4, 0, 1, 3);
    layout->addWidget(gbprog);

    auto* boot = group("gbslp", "Загружаемая программа:", this);
    auto* bootRow = new QHBoxLayout(boot);
    CBSlpSec = comboList("CBSlpSec", {"Резервная №0", "Программа №1", "Программа №2"}, boot);
    CBslpLrc = checkBox("CBslpLrc", "Проверка контрольной суммы", true, boot);
    btSlp = button("btSlp", "Установить", boot);
    for (QWidget* w :
         {static_cast<QWidget*>(CBSlpSec), static_cast<QWidget*>(CBslpLrc), static_cast<QWidget*>(btSlp)})
        bootRow->addWidget(w);
    layout->addWidget(boot);

    auto* sets = group("gbsbp", "Установка блока параметров:", this);
    auto* setRow = new QHBoxLayout(sets);
    CBSec = comboList("CBSec", {"Резервная №0", "Программа №1", "Программа №2"}, sets);
    CBBP = comboList("CBBP", {"Отключен", "от резервной  №0", "от программы №1", "от программы №2"}, sets);
    CBTipBP = checkBox("CBTipBP", "Проверка типа", true, sets);
    BTSBP = button("BTSBP", "Установить", sets);
    for (QWidget* w : {static_cast<QWidget*>(CBSec), static_cast<QWidget*>(CBBP),
                       static_cast<QWidget*>(CBTipBP), static_cast<QWidget*>(BTSBP)})
        setRow->addWidget(w);
    layout->addWidget(sets);

    auto* buttons = new QHBoxLayout;
    BTInf = button("BTInf", "Информация", this);
    BTReset = button("BTReset", "Перезагрузка", this);
    BTReset->setToolTip(QString::fromUtf8("Перезагрузить датчик"));
    btsbp0 = button("btsbp0", "Заводские настройки", this);
    for (QWidget* w : {BTInf, BTReset, btsbp0}) buttons->addWidget(w);
    layout->addLayout(buttons);

    auto* protocol = group("gbMemo", "Протокол выполнения (результаты):", this);
    auto* protocolBox = new QVBoxLayout(protocol);
    Memo1 = new TMemo(protocol);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    protocolBox->addWidget(Memo1);
    layout->addWidget(protocol, 1);
    // The page is made as large as the loader needs: the protocol asks for its lines too, and
    // whatever the page has beyond that is the protocol's. The controls keep close together.
    Memo1->setMinimumHeight(kProtocolLines * Memo1->fontMetrics().lineSpacing() + 2 * Memo1->frameWidth() +
                            Memo1->horizontalScrollBar()->sizeHint().height());
    layout->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
    layout->setSpacing(kSpacing);
    for (QGroupBox* g : findChildren<QGroupBox*>()) {
        g->layout()->setContentsMargins(kGroupMargin, kSpacing, kGroupMargin, kSpacing);
        g->layout()->setSpacing(kSpacing);
    }

    Timer1 = new QTimer(this);
    // The give-up time for a chunk the sensor keeps busy: a fixed wait, at the program's scale.
    Timer1->setInterval(platform::scaledMs(kBlockStatusTimeoutMs));
    connect(Timer1, &QTimer::timeout, this, &TProg::Timer1Timer);
    tbtf = new QTimer(this);
    tbtf->setInterval(kRepaintMs);
    connect(tbtf, &QTimer::timeout, this, [this] {
        if (isVisible()) FormPaint();
    });
    // Started while the window shows: a hidden window's timer would only wake the program.
    // FormCreate: no first-generation report has run yet. The window has no frame of its own and
    // lies over the main window's firmware page, below its tabs: the address row, the tabs and
    // the log stay within reach, and it has the page's size at every showing. The page asks the
    // main window for the room the whole loader needs.
    reserve_ps_type = 0;
    if (MainWindowFace* f = mainWindow()) {
        setParent(f->mainWidget(), Qt::Tool | Qt::FramelessWindowHint);
        setWindowTitle(QString::fromUtf8("Прошивка и установка программы в датчик"));
        f->firmwarePage()->setMinimumSize(minimumSizeHint());
    }

    struct Handler {
        QPushButton* button;
        void (TProg::*click)();
    };
    const Handler handlers[] = {
        {BTWrit, &TProg::BTWritClick},   {BTInf, &TProg::BTInfClick}, {BTReset, &TProg::BTResetClick},
        {btSlp, &TProg::btSlpClick},     {BTSBP, &TProg::BTSBPClick}, {btsbp0, &TProg::btsbp0Click},
        {Button1, &TProg::Button1Click},
    };
    for (const Handler& h : handlers) connect(h.button, &QPushButton::clicked, this, h.click);
    // Enter in the file field is no click of a button ("Обзор" would be the dialog's default).
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
}

void TProg::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    tbtf->start();
    // A window brought back by the window system is no new showing.
    if (!event->spontaneous()) FormShow();
}

void TProg::FormShow() {
    FormPaint();
    prog_buf.assign(kProgBufBytes, 0);
    setSpeedItems();  // the high speed may have changed in the settings since
    if (oplog) oplog->setlines2(Memo1);
    if (dev_link && dev_link->t_connect > 1)
        dev_link->sconnect(dev_link->ncom0, dev_link->nd0 != 0 ? dev_link->nd0 : sensorcmd::kBroadcastAddress,
                           tcol::SearchMode::Search, 1, kWhoShow);
    if (linkState() > 1) {
        if (!twoWireModel() && reportOnShow) {
            disactiv();
            infa(static_cast<std::uint16_t>(currentAddress()));
            activ();
        }
        unablebuttons();
    } else {
        disablebuttons();
    }
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TProg::hideEvent(QHideEvent* event) {
    tbtf->stop();
    platform::Form::hideEvent(event);
}

void TProg::closeEvent(QCloseEvent* event) {
    prog_buf.clear();
    prog_buf.shrink_to_fit();
    if (oplog && oplog->str2 == Memo1) oplog->freelines2();
    platform::Form::closeEvent(event);
}

void TProg::FormPaint() {
    if (MainWindowFace* f = mainWindow()) {
        const QWidget* page = f->firmwarePage();
        const QRect over(page->mapToGlobal(QPoint(0, 0)), page->size());
        if (geometry() != over) setGeometry(over);
    }
    update();
}

void TProg::Timer1Timer() {
    Timer1->stop();
    fl_tout = true;
}

void TProg::setSpeedItems() {
    const QString unit = QString::fromStdString(msg(124));
    RadioGroup2Items[0]->setText(QStringLiteral("9600 ") + unit);
    RadioGroup2Items[1]->setText(QString::number(spd_prog) + QStringLiteral(" ") + unit);
}

void TProg::disablebuttons() {
    boot_sec = -1;  // no sensor: the next one reports its own
    if (MainWindowFace* f = mainWindow()) f->addressField()->clear();
    for (QWidget* w : {btsbp0, BTWrit, BTInf, BTReset, btSlp, BTSBP}) w->setEnabled(false);
    if (hartLink())
        for (QWidget* w :
             {static_cast<QWidget*>(gbprog), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Button1)})
            w->setEnabled(false);
    RadioGroup2->setEnabled(!bluetoothLink());
}

void TProg::unablebuttons() {
    // A two-wire model takes nothing but its factory settings from here.
    if (twoWireModel()) {
        btsbp0->setEnabled(true);
        return;
    }
    if (MainWindowFace* f = mainWindow()) f->addressField()->setText(QString::number(currentAddress()));
    for (QWidget* w : {BTInf, BTReset, btSlp, BTSBP}) w->setEnabled(true);
    // No image and no factory settings go over the HART modem.
    const bool images = !hartLink();
    for (QWidget* w :
         {static_cast<QWidget*>(btsbp0), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Button1),
          static_cast<QWidget*>(BTWrit), static_cast<QWidget*>(gbprog)})
        w->setEnabled(images);
    RadioGroup2->setEnabled(!bluetoothLink());
}

void TProg::disactiv() {
    if (lockDepth_++ == 0 && mainWindow()) {
        writeWasEnabled_ = ownEnabled(mainWindow()->operationButtons().sbWritConf);
        lockedSensor_ = foundSensor();
    }
    if (MainWindowFace* f = mainWindow()) {
        const MainWindowFace::OperationButtons b = f->operationButtons();
        for (QWidget* w : {b.sbReadconf, b.sbWritConf, b.sbSBP, b.bitbtn1, b.Button4}) w->setEnabled(false);
        setMainMenu(*f->mainWidget(), false);
        f->mainWidget()->setEnabled(false);
    }
    for (QWidget* w : {btsbp0, BTWrit, BTInf, BTReset, btSlp, BTSBP}) w->setEnabled(false);
}

void TProg::activ() {
    // An inner pair leaves the window locked: the outer operation still runs. An activ without
    // a lock (an operation that ended before it locked) unlocks as well.
    const bool wasLocked = lockDepth_ > 0;
    if (wasLocked && --lockDepth_ > 0) return;
    const bool hart = hartLink();
    const bool hartTwoWire = hart && twoWireModel();
    if (MainWindowFace* f = mainWindow()) {
        const MainWindowFace::OperationButtons b = f->operationButtons();
        b.sbReadconf->setEnabled(true);
        b.sbSBP->setEnabled(true);
        // A write is offered only for the sensor whose configuration was read: not after the
        // operation found another one, nor where it was not offered before.
        if (wasLocked) b.sbWritConf->setEnabled(writeWasEnabled_ && foundSensor() == lockedSensor_);
        // A HART sensor keeps its connection until the operator ends it.
        b.bitbtn1->setEnabled(!hart || linkState() < 2);
        b.Button4->setEnabled(!hart);
        setMainMenu(*f->mainWidget(), true);
        f->mainWidget()->setEnabled(true);
    }
    for (QWidget* w : {BTInf, btSlp, BTSBP, Button1, BTWrit}) w->setEnabled(!hartTwoWire);
    BTReset->setEnabled(true);
    gbprog->setEnabled(!hart);
    Edit1->setEnabled(!hart);
    btsbp0->setEnabled(!hart || hartTwoWire);
}

bool TProg::addressGiven(const char* message) {
    MainWindowFace* f = mainWindow();
    if (!f) return false;
    if (!f->addressField()->text().isEmpty()) return true;
    platform::showMessage(message);
    f->addressField()->setFocus();
    return false;
}

bool TProg::openDeviceConnection(int nd, int caller, const char* failure, bool showBox) {
    if (dev_link) dev_link->sconnect(dev_link->ncom0, nd, tcol::SearchMode::DeviceConnection, 1, caller);
    if (linkState() >= 3) return true;
    logLine(failure);
    if (showBox) platform::showMessage("Check sensor connection");
    return false;
}

void TProg::BTWritClick() {
    if (gateBusy()) return;
    BusyWord word(busy.fl_progwrit);
    if (!addressGiven("Enter the modbus address.")) return;
    // Checked before the connection: an input error sends nothing.
    if (Edit1->text().isEmpty()) {
        platform::showMessage("Enter path and name of the bin file");
        return;
    }
    // The connection and the image take seconds before the load's first line: the user is told
    // at once, on a line of its own after whatever the previous load said.
    logLine("");
    logLine("Reading the image " + Edit1->text().toStdString() + " ...");
    if (!openDeviceConnection(typedAddress(), kWhoWrit, "Communication error", false)) return;
    const int slot = kSlotCodes[std::max(0, itemIndex(RadioGroup1Items))];
    const int speed = std::max(0, itemIndex(RadioGroup2Items));
    spd_sel = speed;
    const int trial = CBTryReset->isChecked() ? 1 : 0;
    if (trial) {
        std::uint16_t reserveSwitch = 0;
        if (ReadRegs(platform::Word(regmap::fl_swc), 1, &reserveSwitch, kReadAttempts, -1) == 0 &&
            reserveSwitch > 0)
            platform::showMessage("RESERVE PROGRAM Switch is ON\nTrial reset will not execute!");
    }
    std::string file = Edit1->text().toStdString();
    prog_fname = file;
    locked(*this, [&] { writ(file, slot, trial, speed); });
    MainWindowFace* f = mainWindow();
    if (!f) return;
    if (linkState() > 1 && !twoWireModel())
        f->unableButtons();
    else
        f->disableButtons();
}

void TProg::BTInfClick() {
    if (gateBusy()) return;
    BusyWord word(busy.fl_proginf);
    if (!addressGiven("Enter the modbus address")) return;
    // The sensor on the link, whatever the field shows.
    locked(*this, [&] { infa(static_cast<std::uint16_t>(currentAddress())); });
}

void TProg::BTResetClick() {
    if (gateBusy()) return;
    BusyWord word(busy.fl_progreset);
    if (!addressGiven("Enter modbus address")) return;
    int nd = typedAddress();
    if (nd <= 0) nd = currentAddress();
    if (!openDeviceConnection(nd, kWhoReset, "Communication error", true)) return;
    locked(*this, [&] {
        resetDev(static_cast<std::uint8_t>(nd));
        infa(static_cast<std::uint16_t>(nd));
    });
}

void TProg::btSlpClick() {
    // The choices are checked before the gate: a missing one is said even while another
    // operation runs.
    if (CBSlpSec->currentIndex() < 0) {
        platform::showMessage("Select sector");
        return;
    }
    if (!addressGiven("Enter the modbus address")) return;
    if (gateBusy()) return;
    BusyWord word(busy.fl_progslp);
    // Sent to address 0, the boot program would go to every sensor on the line, none answering.
    // 0 means the one sensor on the line, as for the OK button.
    auto nd = static_cast<std::uint8_t>(typedAddress() & 0xFF);
    if (nd == 0) nd = sensorcmd::kBroadcastAddress;
    if (!openDeviceConnection(nd, kWhoSlp, "Communication error", true)) return;
    const std::uint8_t sec = kSectors[CBSlpSec->currentIndex()];
    const std::uint8_t lrc = CBslpLrc->isChecked() ? 1 : 0;
    locked(*this, [&] { SLP(nd, sec, lrc); });
}

void TProg::BTSBPClick() {
    if (CBSec->currentIndex() < 0) {
        platform::showMessage("Select program");
        return;
    }
    if (CBBP->currentIndex() < 0) {
        platform::showMessage("Select set of parameters");
        return;
    }
    if (!addressGiven("Enter the modbus address")) return;
    if (gateBusy()) return;
    BusyWord word(busy.fl_progsbp);
    int nd = typedAddress();
    if (nd == 0) nd = sensorcmd::kBroadcastAddress;
    if (!openDeviceConnection(nd, kWhoSbp, "Error swiching to the flash mode", true)) return;
    const int entry = CBSec->currentIndex();
    const int program = !fwver::isCurrentGeneration(dev_link->VerBP) ? kSectors[entry] : entry;
    const std::uint16_t tip = CBTipBP->isChecked() ? 0 : 1;
    locked(*this, [&] {
        SBP(static_cast<std::uint16_t>(nd), static_cast<std::uint16_t>(program),
            static_cast<std::uint16_t>(CBBP->currentIndex()), tip);
    });
}

void TProg::btsbp0Click() {
    if (gateBusy()) return;
    BusyWord word(busy.fl_progsbp);
    // Every way out unlocks, also the early ones that never locked.
    struct Finish {
        TProg& prog;
        ~Finish() { prog.activ(); }
    } finish{*this};
    if (linkState() < 2) {
        logLine("Sensor does not connected");
        return;
    }
    if (dev_link->VerBP >= kFirstSbp0LockVersion) {
        std::uint16_t lock = 0;
        if (ReadRegs(platform::Word(regmap::sbp0_lock), 1, &lock, kReadAttempts, -1) != 0) {
            logLine("Communication error");
            return;
        }
        if (lock == 1) {
            logLine("Command not supported;");
            return;
        }
    }
    disactiv();
    if (twoWireModel()) {
        sbp2wire();
        return;
    }
    const auto nd = static_cast<std::uint16_t>(currentAddress());
    if (bootSecOfThisSensor() < 0) infa(nd);
    if (bootSecOfThisSensor() < 0) {
        logLine("Boot sec err");
        return;
    }
    // The boot program then runs without a bound parameter set: the factory one.
    SBP(nd, static_cast<std::uint16_t>(boot_sec), 0, 0);
    platform::scaledPause(kBeforeRestartMs);
    resetDev(static_cast<std::uint8_t>(currentAddress()));
    infa(static_cast<std::uint16_t>(currentAddress()));
}

void TProg::Button1Click() {
    const std::string file = platform::chooseOpenFile(
        {OpenDialog1.InitialDir.toStdString(), OpenDialog1.Filter.toStdString(), std::string()});
    if (file.empty()) return;
    OpenDialog1.FileName = QString::fromStdString(file);
    Edit1->setText(OpenDialog1.FileName);
}
