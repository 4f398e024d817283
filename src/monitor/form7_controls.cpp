// The monitor's live-face controls: start and stop, graph type, address, save, the register
// fields and switch keys, the modal launcher, the close path, and the hidden menu's keys.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <utility>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "mainwindow/busy_gate.h"
#include "mainwindow/program_state.h"
#include "monitor/busy_count.h"
#include "monitor/feature_flags.h"
#include "monitor/fm_comment.h"
#include "monitor/fm_set_param.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/qt_platform.h"
#include "service/fm_diag.h"
#include "service/prog.h"
#include "testwindows/fm3dch.h"

namespace {

using platform::colors::clLime;
using platform::colors::clRed;
using platform::colors::clYellow;

// The highest parameter-block version (VerBP) that still has the 7-bit spectrum graph.
// CBTypeChange turns a Spectrum choice into Extended above it, and graphKey ignores the key: with
// VerBP 70, choosing item 2 ends on item 0.
constexpr int kLastSpectrum7Version = 66;
// Snapshot kinds as fot_file->reg holds them. A tracking snapshot (4) is relabelled extended (9)
// when the no-graph type is chosen.
constexpr int kKindTracking = 4, kKindExtended = 9;
// Bits of fl_xxx: either one lets the tracking graph be chosen. With neither bit set, CBTypeChange
// puts the combo back on the running type.
constexpr int kFeatureProduction = 1, kFeatureTracking = 128;
// Milliseconds mmSearchClick waits, delivering messages, between stopping tcon and clicking the
// search button.
constexpr int kSearchPauseMs = 200;
// Attempts for the switch keys' one-register write.
constexpr int kSwitchAttempts = 10;
// Attempts for each write of the REG/USIL sweep.
constexpr int kSweepAttempts = 20;
// Sweep bounds: truTimer writes REG 1..5, then USIL 0..3, one value per tick. That makes nine
// writing ticks and then one tick that resets the counters and stops tru.
constexpr int kSweepLastReg = 5, kSweepLastUsil = 3;
// sconnect: one address searched, ending an open connection first.
constexpr int kReconnect = 1, kWhoAddress = 16, kWhoRegMonitor = 1001;
// Message number passed to msg() when the register typed for a write is outside 0..65535.
constexpr int kMsgBadRegister = 100;

const char* const kLeaveFirmware = "Выйдите из режима работы с программой";
const char* const kBadValue = "Недопустимое значение регистра";
const char* const kNoSensor = "Датчик не подключен";

// True only when the main window exists and its TestFL is nonzero; no main window counts as not
// busy.
bool mainBusy() {
    return mainWindow() != nullptr && mainWindow()->TestFL() != 0;
}

// True when the link exists with fl_fsk set. BtStartClick then starts without an address, and
// BTSearchClick does nothing.
bool hfsk() {
    return dev_link != nullptr && dev_link->fl_fsk != 0;
}

// Port argument for sconnect: 0 when fl_anycom is set, otherwise the selected port.
int anyPort() {
    return fl_anycom ? 0 : ncom_sel;
}

// One hidden white-text label of the info box, 16 px high and 110 wide unless w is given. It is
// shown later when live values arrive.
QLabel* liveLabel(QWidget* parent, const char* name, int x, int y, int w = 110) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, w, 16);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    l->hide();
    return l;
}

// One switch key: the regmap register (through a pointer, so it is read at the key press) and the
// value to write; the who tag for sconnect; the status texts and colour of success and failure;
// and the message shown when the reconnect finds no sensor.
struct SwitchRow {
    int* reg;
    std::uint16_t value;
    int who;
    const char* done;
    const char* failed;
    std::uint32_t failedColour;
    const char* noSensor;
};

// Indexed by switchKey's row. mmOkno_1, mm_okno_0, mmTrig_1, mmtrig_0, mmZahv_1 and mmzahv_0 pass
// 0..5, so the rows must keep this order.
const SwitchRow kSwitchRows[] = {
    {&regmap::fl_okno, 1, 19, "Window has been set", "Ошибка связи", clRed, kNoSensor},
    {&regmap::fl_okno, 0, 20, "Window has been reset", kNoSensor, clYellow, kNoSensor},
    {&regmap::fl_trig, 1, 21, "Power trigger ON", "Ошибка связи", clRed, kNoSensor},
    {&regmap::fl_trig, 0, 22, "Power trigger OFF", "Ошибка связи", clRed, kNoSensor},
    {&regmap::fl_zahv_alt, 1, 23, "Capture mode ON", kNoSensor, clRed, kNoSensor},
    {&regmap::fl_zahv_alt, 0, 24, "Capture mode OFF", kNoSensor, clRed, "Ошибка связи"},
};

// Builds one view style. Fields that differ between the schemes pick by light, the rest are
// shared, and widths and font height are left at 0.
ImageStyle palette(bool light) {
    ImageStyle s;
    s.BackGndColor = light ? 0xFFFFFF : 0x000000;
    s.SetkaColor = 0x008000;
    s.SignalColor = light ? 0x000000 : 0xFFFFFF;
    s.AxisColor = 0x0000FF;
    s.FontColor = light ? 0x000000 : 0xFFFFFF;
    s.AutoSizeLnColor = light ? 0xFF0000 : 0x00FFFF;
    s.N0NmaxColor = light ? 0xC0C0C0 : 0x808000;
    s.prolazColor = 0xFF00FF;
    s.pomehaColor = 0x0000FF;
    s.AmpLnColor = 0x00FFFF;
    s.CurLnColor = light ? 0x0000FF : 0xFF0000;
    s.PomZoneColor = 0x008080;
    s.AxisWidth = 0;
    s.SetkaWidth = 0;
    s.SignalWidth = 0;
    s.FontHeight = 0;
    return s;
}

}  // namespace

// The two colour schemes of the view; "Смена цветов" in the view options picks the light one.
const ImageStyle grstyle_dark = palette(false);
const ImageStyle grstyle_light = palette(true);

// ---- controls ----

void TForm7::createLiveControls() {
    // BTStart, SBRegMonitor, EdNd, BTAmpSigNorm, TClose, Panel1 and GB1 are dereferenced here, so
    // they must exist before this runs. This method only configures them and adds the rest.
    BTStart->setCheckable(true);
    SBRegMonitor->setCheckable(true);
    SBRegMonitor->setText(QString::fromUtf8("Непрерывное чтение регистра"));
    SBRegMonitor->setGeometry(620, 4, 200, 26);
    CBType = new QComboBox(Panel1);
    CBType->setObjectName(QStringLiteral("CBType"));
    for (const char* t : {"Расш. спектр", "Сигнал", "Спектр", "Слежение", "Без графики"})
        CBType->addItem(QString::fromUtf8(t));
    CBType->setGeometry(242, 4, 120, 26);
    BTSave = new QPushButton(QString::fromUtf8("(Z/Shift+Z)Запись фотографии"), Panel1);
    BTSave->setObjectName(QStringLiteral("BTSave"));
    BTSave->setGeometry(368, 4, 200, 26);
    BTSave->setEnabled(false);
    BTSearch = new QPushButton(QString::fromUtf8("(Q)Поиск датчиков"), Panel1);
    BTSearch->setObjectName(QStringLiteral("BTSearch"));
    BTSearch->setGeometry(830, 4, 140, 26);
    sb3dman = new QPushButton(QStringLiteral("3D"), Panel1);
    sb3dman->setObjectName(QStringLiteral("sb3dman"));
    sb3dman->setCheckable(true);
    sb3dman->setGeometry(976, 4, 40, 26);
    sb3dman->hide();
    // Buttons of the second row of Panel1: y 34, height 24, with the caller's x and width.
    auto button = [this](const char* name, const char* caption, int x, int w) {
        auto* b = new QPushButton(QString::fromUtf8(caption), Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 34, w, 24);
        return b;
    };
    BTZoomIn = button("BTZoomIn", "(-)Уменьшить", 420, 100);
    BTZoomOut = button("BTZoomOut", "(+)Увеличить", 524, 100);
    BTAutoSize = button("BTAutoSize", "Авто", 628, 60);
    btap = button("btap", "AP", 692, 40);
    btap->hide();
    cbAmpNorm = new QCheckBox(QString::fromUtf8("Нормировка"), Panel1);
    cbAmpNorm->setObjectName(QStringLiteral("cbAmpNorm"));
    cbAmpNorm->setGeometry(740, 34, 110, 24);
    cbAmpNorm->hide();
    connect(BTZoomIn, &QPushButton::clicked, this, [this] { zoomIn1(); });
    connect(BTZoomOut, &QPushButton::clicked, this, [this] { zoomOut1(); });
    connect(BTAutoSize, &QPushButton::clicked, this, [this] { BTAutoSizeClick(); });
    connect(BTAmpSigNorm, &QPushButton::clicked, this, [this] { BTAutoSizeClick(); });
    BTOptions = button("BTOptions", "Настройки", 856, 90);
    connect(BTOptions, &QPushButton::clicked, this, [this] { BToptionsClick(); });
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Timer1 ticks every 200 ms once started; it is not started here, and closeQuery stops it.
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    TStart = new QTimer(this);
    TStart->setObjectName(QStringLiteral("TStart"));
    // Single shot: TStartTimer runs once, 200 ms after TStart is started.
    TStart->setSingleShot(true);
    TStart->setInterval(200);
    connect(TStart, &QTimer::timeout, this, [this] { TStartTimer(); });
    // Each register field gets the window as event filter, so its keys reach eventFilter first.
    // maxLen 5 fits 65535, and 0 keeps the default length.
    auto edit = [this](const char* name, int x, int w, int maxLen) {
        auto* e = new QLineEdit(Panel1);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, 34, w, 24);
        if (maxLen > 0) e->setMaxLength(maxLen);
        e->installEventFilter(this);
        return e;
    };
    EdNd->installEventFilter(this);
    EdReadReg = edit("EdReadReg", 4, 60, 5);
    edReadVal = edit("edReadVal", 68, 60, 0);
    EdWritReg = edit("EdWritReg", 180, 60, 5);
    EdWritVal = edit("EdWritVal", 244, 60, 5);
    lbDelta = new QLabel(Panel1);
    lbDelta->setObjectName(QStringLiteral("lbDelta"));
    lbDelta->setGeometry(132, 30, 46, 16);
    lbDeltaMax = new QLabel(Panel1);
    lbDeltaMax->setObjectName(QStringLiteral("lbDeltaMax"));
    lbDeltaMax->setGeometry(132, 46, 46, 16);
    lbHint = new QLabel(QString::fromUtf8("Для запуска монитора подключите датчик"), GB1);
    lbHint->setObjectName(QStringLiteral("lbHint"));
    // White of its own: the box's caption around it turns grey while nothing is live.
    QPalette hintPalette = lbHint->palette();
    hintPalette.setColor(QPalette::WindowText, Qt::white);
    lbHint->setPalette(hintPalette);
    lbHint->setGeometry(300, 20, 400, 16);
    lbnd = liveLabel(GB1, "lbnd", 8, 16, 70);
    lbL = liveLabel(GB1, "lbL", 80, 16);
    lbdl = liveLabel(GB1, "lbdl", 190, 16);
    lbdlm = liveLabel(GB1, "lbdlm", 300, 16);
    lbAmp = liveLabel(GB1, "lbAmp", 410, 16, 90);
    lbASig = liveLabel(GB1, "lbASig", 500, 16, 90);
    lbSled = liveLabel(GB1, "lbSled", 590, 16, 80);
    lbSin = liveLabel(GB1, "lbSin", 8, 32, 80);
    lbdev = liveLabel(GB1, "lbdev", 90, 32, 80);
    lbf0 = liveLabel(GB1, "lbf0", 172, 32, 100);
    lbT = liveLabel(GB1, "lbT", 280, 32, 80);
    lbX = liveLabel(GB1, "lbX", 362, 32, 80);
    lbY = liveLabel(GB1, "lbY", 444, 32, 80);
    lbspeed = liveLabel(GB1, "lbspeed", 530, 32, 140);
    lbStatD = liveLabel(GB1, "lbStatD", 8, 48, 110);
    // b = 0 lands at x 120 + 15 * 12 = 300 and b = 15 at x 120, so the bit labels run from bit 15
    // at the left to bit 0 at the right.
    for (int b = 0; b < 16; ++b) {
        const std::string name = "lbst" + std::to_string(b);
        // Bit 15 first, as the status word is written.
        lbst[static_cast<std::size_t>(b)] = liveLabel(GB1, name.c_str(), 120 + (15 - b) * 12, 48, 12);
    }
    // Repeating timers, not started here, whose timeouts call the given member function through
    // its pointer.
    auto timer = [this](const char* name, int ms, void (TForm7::*fn)()) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(ms);
        connect(t, &QTimer::timeout, this, [this, fn] { (this->*fn)(); });
        return t;
    };
    // tcon polls every 50 ms while BtStartClick or SBRegMonitorClick wait for a sensor.
    tcon = timer("tcon", 50, &TForm7::tconTimer);
    Tfot = timer("Tfot", 10000, &TForm7::TfotTimer);
    TND = new QTimer(this);
    TND->setObjectName(QStringLiteral("TND"));
    TND->setInterval(800);
    // TND has no handler: while its 800 ms run, address Enter, the search key, a launch and a
    // close are refused.
    TND->setSingleShot(true);
    TSearchAbleBreak = new QTimer(this);
    TSearchAbleBreak->setSingleShot(true);
    TSearchAbleBreak->setInterval(300);
    // After a start disables the search button, this brings it back 300 ms later.
    connect(TSearchAbleBreak, &QTimer::timeout, this, [this] { BTSearch->setEnabled(true); });
    TSB1 = timer("TSB1", 1000, &TForm7::TSB1Timer);
    TWaitcon = timer("TWaitcon", 50, &TForm7::TWaitconTimer);
    tru = timer("tru", 2000, &TForm7::truTimer);
    // TClose retries the close every second after closeQuery refused one with the monitor on;
    // TCloseTimer stops it once fl_mu is 0.
    TClose->setInterval(1000);
    connect(TClose, &QTimer::timeout, this, [this] { TCloseTimer(); });

    connect(BTStart, &QPushButton::clicked, this, [this] { BtStartClick(); });
    connect(BTSave, &QPushButton::clicked, this, [this] { BtSaveClick(); });
    connect(BTSearch, &QPushButton::clicked, this, [this] { BTSearchClick(); });
    connect(SBRegMonitor, &QPushButton::clicked, this, [this] { SBRegMonitorClick(); });
    // activated fires only on the operator's choice, not on setCurrentIndex. graphKey therefore
    // calls CBTypeChange itself.
    connect(CBType, qOverload<int>(&QComboBox::activated), this, [this] { CBTypeChange(); });
    // A click on any parameter label fills the write fields from its hint.
    for (int n = kFirstLabel; n <= kLastLabel; ++n)
        if (TParamLabel* l = paramLabel(n)) l->OnClick = [this](TParamLabel* lb) { SetWritAddress(lb); };
    // The window's keys act before the focused field, as menu shortcuts do.
    qApp->installEventFilter(this);
}

void TForm7::BtStartClick() {
    // A stop is in progress only while monitorStopping_ is positive.
    if (monitorStopping_ > 0) {
        // The stop is still deleting the run's requests: a start now would have its own taken
        // back by the rest of the stop. The button, down, asks for one once the stop is over; up
        // again, it no longer does.
        startAfterStop_ = BTStart->isChecked();
        return;
    }
    // fl_mu stays raised for the whole handler, so closeQuery and TCloseTimer wait while a start
    // or stop runs.
    BusyCount busyCount(fl_mu);
    if (fl_MonitorOn) {
        if (!SBRegMonitor->isChecked()) tcon->stop();
        StopMonitor();
        // After the stop, the view draws the snapshot fot_file holds instead of the last live
        // frame.
        if (fotwiev.built() != nullptr && fot_file != nullptr) {
            fotwiev->LoadData(fot_file);
            fotwiev->CalcWin();
            fotwiev->Paint();
        }
        ShowFotInfo();
        BTStart->setChecked(false);
        fl_MonitorOn = false;
        if (fotwiev.built() != nullptr) fotwiev->fl_monitor = false;
        // A start asked for during the stop falls through into the start path below. Otherwise the
        // click only ended the monitor.
        if (!std::exchange(startAfterStop_, false)) return;
    }
    if (dev_link == nullptr) {
        BTStart->setChecked(false);
        return;
    }
    // numberIn gives 0 for an empty or non-numeric address field.
    dev_link->nd0 = numberIn(EdNd, 0);
    // A start needs an fsk link, or an idle main window and a nonzero address: address 0 without
    // fsk just unchecks the button.
    if (!(hfsk() || (!mainBusy() && dev_link->nd0 != 0))) {
        BTStart->setChecked(false);
        return;
    }
    // fl_monstarting stays marked for the rest of the start; TWaitconTimer does not launch a
    // window meanwhile.
    BusyWord starting(busy.fl_monstarting);
    // The firmware window must close first. If it is still showing after Close, the start is
    // abandoned with a message.
    if (Prog != nullptr && Prog->Showing()) {
        if (mainWindow() != nullptr) mainWindow()->CloseFlesh();
        Prog->Close();
        if (Prog->Showing()) {
            platform::showMessage(kLeaveFirmware);
            BTStart->setChecked(false);
            return;
        }
    }
    if (fl_diag && mainWindow() != nullptr) mainWindow()->StopDiag();
    // A running monitor, or tcon already waiting, means a start has been made; the button only
    // mirrors fl_MonitorOn.
    if (fl_MonitorOn || tcon->isActive()) {
        BTStart->setChecked(fl_MonitorOn);
        return;
    }
    BTStart->setChecked(true);
    // A frame on show that was not saved stays so if the start fails.
    const bool unsaved = BTSave->isEnabled();
    fl_MonitorOn = true;
    if (fotwiev.built() != nullptr) fotwiev->fl_monitor = true;
    // Nothing of this run is on show until its first frame comes, and nothing can be saved.
    saveAsked = false;
    runFrameShown = false;
    setFrameLive(false);
    if (fotwiev.built() != nullptr) fotwiev->CleanCanvas();
    // With t_connect above 1 the monitor starts now. Otherwise tcon is started to wait for the
    // connection, and lbHint shows.
    if (dev_link->t_connect > 1) {
        if (fotwiev.built() != nullptr) fotwiev->ShowN0_NMax = false;
        BTSearch->setEnabled(false);
        TSearchAbleBreak->start();
        // TND's 800 ms guard refuses an address Enter, a search key or a close right after the
        // start.
        TND->start();
        const int rc = StartMonitor(CBType->currentIndex());
        if (rc != 0) {
            // Nothing registered: the monitor is not running, whatever the reason.
            fl_MonitorOn = false;
            if (fotwiev.built() != nullptr) fotwiev->fl_monitor = false;
            BTStart->setChecked(false);
            BTSave->setEnabled(unsaved);
            showLiveMark();
            return;
        }
        // Only after StartMonitor succeeded is fot_file cleared and stamped with the sensor's
        // model, address and block version (low 16 bits), so a frame saved later carries this
        // sensor's data.
        fot_file->ZeroData();
        fot_file->SetModel(dev_link->dTip);
        fot_file->nd = static_cast<std::uint16_t>(dev_link->nd0);
        fot_file->VerBP = static_cast<std::uint16_t>(dev_link->VerBP);
        ShowLiveValues();
        for (QLabel* l : {lbSin, lbdev, lbf0}) l->hide();
        fot_file->FIndex = fot_file->LastIndex;
        CBType->setEnabled(true);
        // Kept so that CBTypeChange can put back the running graph when it refuses a choice.
        runningType_ = CBType->currentIndex();
    } else {
        // Waiting for a sensor: the lines of the snapshot no longer drawn give way to the hint.
        for (QLabel* l : {lbf1, lbf2, lbf3}) l->hide();
        lbHint->show();
        tcon->start();
    }
}

void TForm7::CBTypeChange() {
    // CBTypeChange checks the chosen item, then restarts a running monitor through the start
    // button so that it runs the new type.
    const int item = CBType->currentIndex();
    if (item == graphtype::kTracking && !(fl_xxx & kFeatureProduction) && !(fl_xxx & kFeatureTracking)) {
        // Refused: the running graph stays, and so does its item, so that a later restart does
        // not start tracking without the feature.
        CBType->setCurrentIndex(runningType_);
        return;
    }
    if (item == graphtype::kSpectrum7 && dev_link != nullptr && dev_link->VerBP > kLastSpectrum7Version)
        CBType->setCurrentIndex(graphtype::kExtended);
    if (CBType->currentIndex() == graphtype::kNoGraph && fot_file != nullptr &&
        fot_file->reg == kKindTracking)
        fot_file->reg = kKindExtended;
    runningType_ = CBType->currentIndex();
    if (fl_MonitorOn) {
        // BTStart is re-enabled before click(), because click() on a disabled button does nothing.
        BTStart->setEnabled(false);
        fl_FreshFot = false;
        CBType->setEnabled(false);
        StopMonitor();
        BTStart->setEnabled(true);
        BTStart->click();
    }
}

void TForm7::graphKey(int type) {
    // Ignored in the viewer and while CBType is disabled, which it is during CBTypeChange's
    // restart. A too-new block ignores the Spectrum key rather than redirecting it.
    if (fl_FotView || !CBType->isEnabled()) return;
    if (type == graphtype::kSpectrum7 && dev_link != nullptr && dev_link->VerBP > kLastSpectrum7Version)
        return;
    // fl_changing is true only while a key drives the combo and CBTypeChange.
    fl_changing = true;
    CBType->setCurrentIndex(type);
    CBTypeChange();
    fl_changing = false;
}

void TForm7::EdNdKeyPress(platform::KeyChar& Key) {
    // Digits and Backspace go on to the field. Any other key but Enter is swallowed by zeroing
    // Key.
    if (Key == platform::kBackspace || (Key >= '0' && Key <= '9')) return;
    if (Key != platform::kEnter) {
        Key = 0;
        return;
    }
    BusyCount busyCount(fl_mu);
    int n = numberIn(EdNd, 0);
    // Empty, 0 or above 255 becomes 255: typing 300 connects to 255. The field shows 0 on an fsk
    // link even though n is 255.
    if (n == 0 || n > 255) {
        n = 255;
        EdNd->setText(hfsk() ? QStringLiteral("0") : QStringLiteral("255"));
    }
    // While tcon waits for a sensor, Enter is neither consumed nor acted on.
    if (tcon->isActive()) return;
    Key = 0;
    if (TND->isActive()) return;
    TND->start();
    // Kept before the stop so that the register monitor comes back on the register in EdReadReg
    // after the reconnect.
    const bool regRan = fl_RegMonitor;
    if (fl_MonitorOn) StopMonitor();
    if (fl_RegMonitor) StopRegMonitor();
    if (mainWindow() != nullptr) {
        if (fl_diag) mainWindow()->StopDiag();
        if (fl_emul) mainWindow()->Emuloff();
    }
    edReadVal->clear();
    if (n >= 0 && dev_link != nullptr)
        dev_link->sconnect(anyPort(), n, tcol::SearchMode::Search, kReconnect, kWhoAddress);
    BTStart->click();
    const int reg = numberIn(EdReadReg, -1);
    if (regRan && reg >= 0) {
        fl_RegMonitor = true;
        StartRegMonitor(reg);
    }
}

void TForm7::EdNdExit() {
    // On leaving the field, an address not confirmed with Enter gives way to the link's current
    // one.
    if (dev_link != nullptr && EdNd->text() != QString::number(dev_link->nd0))
        EdNd->setText(QString::number(dev_link->nd0));
}

void TForm7::BtSaveClick() {
    // With the monitor on, only saveAsked is armed. Otherwise fot_file is written to the next free
    // zap file.
    BTSave->setEnabled(false);
    if (fl_MonitorOn) {
        // The next good frame is written; without a live frame there is nothing to save.
        if (frameLive) saveAsked = true;
        return;
    }
    fl_FreshFot = false;
    ShowFotCaption();
    // The write starts at 1 when SearchFot returns 1, else after the last index: with LastIndex 41
    // it starts at 42.
    int n = fot_file->SearchFot() == 1 ? 1 : fot_file->LastIndex + 1;
    if (const int rc = fot_file->WriteToNextFree(n); rc != 0) {
        // The frame stays unsaved, so that the next Z writes it once the folder is back.
        BTSave->setEnabled(true);
        ShowStatus(platform::Format("Error writing zap%d.fot (%d)", n, rc), 0, clRed);
        return;
    }
    // The written file becomes the snapshot shown.
    fot_file->FIndex = n;
    ShowFotInfo();
}

void TForm7::mmDoFotClick() {
    if (fl_FotView) return;
    // The comment is taken only when the comment box is checked, else cleared. BTSave->click()
    // does nothing while BTSave is disabled.
    const bool withComment = fmComment.built() != nullptr && fmComment->CBComment->isChecked();
    fot_file->comment = withComment ? fmComment->edComment->text().toStdString() : std::string();
    BTSave->click();
}

void TForm7::mmFotCommentClick() {
    if (fl_FotView) return;
    // The dialog's text is taken however it was closed.
    if (fmComment.get() != nullptr) {
        fmComment->ShowModal();
        fot_file->comment = fmComment->edComment->text().toStdString();
    }
    BTSave->click();
}

void TForm7::BTSearchClick() {
    if (hfsk()) return;
    // The search window goes through launch, so TWaitconTimer stops the monitors before showing
    // it.
    launch(mainWindow() != nullptr ? mainWindow()->searchWindow() : nullptr);
}

void TForm7::mmSearchClick() {
    if (fl_close || fl_FotView || TND->isActive()) return;
    // tcon stops and the 200 ms pause delivers pending messages before the search. Clicking only
    // an enabled button keeps TSearchAbleBreak's block.
    tcon->stop();
    platform::pauseWithMessages(kSearchPauseMs);
    if (BTSearch->isEnabled()) BTSearch->click();
}

// ---- register fields ----

void TForm7::EdReadRegKeyPress(platform::KeyChar& Key) {
    // Any key clears the shown value, which no longer belongs to the register being typed.
    edReadVal->clear();
    if (Key != platform::kEnter) return;
    Key = 0;
    // A running register monitor goes on, on the register now typed.
    const bool ran = fl_RegMonitor;
    if (ran) StopRegMonitor();
    // The flag is restored after the stop, so a running monitor continues on the new register and
    // its button is checked again.
    fl_RegMonitor = ran;
    if (StartRegMonitor(numberIn(EdReadReg, -1)) == 0 && fl_RegMonitor) SBRegMonitor->setChecked(true);
}

void TForm7::edReadValKeyPress(platform::KeyChar& Key) {
    // The value field takes only digits and Backspace.
    if (Key == platform::kBackspace || (Key >= '0' && Key <= '9')) return;
    Key = 0;
}

void TForm7::EdWritRegKeyPress(platform::KeyChar& Key) {
    if (Key == platform::kBackspace || (Key >= '0' && Key <= '9')) return;
    if (Key == platform::kEnter) {
        const int n = numberIn(EdWritReg, -1);
        // Enter with register 1..65535 moves on to the value field. Enter and every other
        // non-digit key are consumed.
        if (n >= 1 && n <= 65535) {
            EdWritVal->setFocus();
            EdWritVal->selectAll();
        }
    }
    Key = 0;
}

void TForm7::EdWritValKeyPress(platform::KeyChar& Key) {
    if (Key == platform::kBackspace || (Key >= '0' && Key <= '9')) return;
    // Writing needs fl_ext: without it Enter is swallowed and nothing is written.
    if (Key != platform::kEnter || !fl_ext) {
        Key = 0;
        return;
    }
    Key = 0;
    const int reg = numberIn(EdWritReg, -1);
    if (reg < 0 || reg > 65535) {
        platform::showMessage(msg(kMsgBadRegister));
        EdWritReg->selectAll();
        QPalette p = EdWritReg->palette();
        p.setColor(QPalette::Base, platform::toQColor(platform::colors::clFuchsia));
        EdWritReg->setPalette(p);
        EdWritReg->setFocus();
        return;
    }
    const int value = numberIn(EdWritVal, -1);
    if (value < 0 || value > 65535) {
        platform::showMessage(kBadValue);
        EdWritVal->selectAll();
        EdWritVal->setFocus();
        return;
    }
    if (WriteOneReg(reg, value) != 0) {
        ShowStatus("Writing register Error", 0, clRed);
        return;
    }
    if (FMVOptions != nullptr && FMVOptions->cbsound->isChecked()) platform::beep();
    // The read field is refreshed when it shows the register just written.
    if (numberIn(EdReadReg, -1) == reg) edReadVal->setText(QString::number(value));
    ShowStatus(platform::Format("W:%d:%d = OK", reg, value), 0, clLime);
    EdWritReg->selectAll();
    EdWritReg->setFocus();
}

void TForm7::SetWritAddress(TParamLabel* label) {
    // SetWritAddress parses the label's hint. The digits after 'W', or after the first 'R' when
    // there is no 'W', go into the write register. With "R1234 W1300", EdWritReg gets 1300 and
    // EdWritVal the block word of register 1234, if that lies inside the block.
    if (fl_FotView || label == nullptr) return;
    const std::string hint = label->Hint().toStdString();
    const auto r = hint.find('R');
    if (r == std::string::npos) return;
    // Collects consecutive digits from at; an empty string when no digit follows, which leaves the
    // field empty and the value untouched.
    auto digitsFrom = [&hint](std::size_t at) {
        std::string d;
        while (at < hint.size() && hint[at] != ' ' && std::isdigit(static_cast<unsigned char>(hint[at])))
            d += hint[at++];
        return d;
    };
    const auto w = hint.find('W');
    EdWritReg->setText(QString::fromStdString(digitsFrom((w != std::string::npos ? w : r) + 1)));
    // The whole number after 'R': registers run past 999.
    const std::string rd = digitsFrom(r + 1);
    const int reg = rd.empty() ? -1 : std::stoi(rd);
    if (fot_file != nullptr && reg > regmap::znum && reg - regmap::znum < fot_file->perNum)
        EdWritVal->setText(QString::number(fot_file->parWord(reg)));
    EdWritVal->setFocus();
    EdWritVal->selectAll();
}

void TForm7::SBRegMonitorClick() {
    // While the main window is busy, the button is put back to fl_RegMonitor.
    if (mainBusy()) {
        SBRegMonitor->setChecked(fl_RegMonitor);
        return;
    }
    BusyWord starting(busy.fl_regmonstart);
    if (fl_RegMonitor) {
        StopRegMonitor();
        fl_RegMonitor = false;
        SBRegMonitor->setChecked(false);
        if (!BTStart->isChecked()) tcon->stop();
        return;
    }
    if (Prog != nullptr && Prog->Showing()) {
        platform::showMessage(kLeaveFirmware);
        SBRegMonitor->setChecked(false);
        return;
    }
    if (fl_diag && mainWindow() != nullptr) mainWindow()->StopDiag();
    // Without a register number, focus goes to the field and the button is unchecked.
    if (numberIn(EdReadReg, -1) < 0) {
        EdReadReg->selectAll();
        EdReadReg->setFocus();
        SBRegMonitor->setChecked(false);
        return;
    }
    if (SBRegMonitor->isChecked()) {
        fl_RegMonitor = true;
        if (tcon->isActive() || dev_link == nullptr) return;
        // State 1 reconnects to nd0, or 255 when nd0 is 0. With state 2 after that, the register
        // monitor starts at once; otherwise tcon waits.
        if (dev_link->t_connect == 1)
            dev_link->sconnect(anyPort(), dev_link->nd0 == 0 ? 255 : dev_link->nd0, tcol::SearchMode::Search,
                               kReconnect, kWhoRegMonitor);
        if (dev_link != nullptr && dev_link->t_connect == 2)
            StartRegMonitor(numberIn(EdReadReg, -1));
        else
            tcon->start();
    } else {
        fl_RegMonitor = false;
        StopRegMonitor();
    }
}

void TForm7::switchKey(int row) {
    if (fl_FotView || dev_link == nullptr) return;
    const SwitchRow& s = kSwitchRows[row];
    // Below state 2, one reconnect is tried first; still not connected, the row's no-sensor
    // message shows and nothing is written.
    if (dev_link->t_connect < 2) {
        dev_link->sconnect(anyPort(), dev_link->nd0 == 0 ? 255 : dev_link->nd0, tcol::SearchMode::Search,
                           kReconnect, s.who);
        if (dev_link == nullptr || dev_link->t_connect < 2) {
            platform::showMessage(s.noSensor);
            return;
        }
    }
    // A local copy, so that its address serves as the one-word buffer of the write.
    const std::uint16_t v = s.value;
    if (writeRegisters(*s.reg, &v, 1, {.attempts = kSwitchAttempts}))
        ShowStatus(s.done, 0, clLime);
    else
        ShowStatus(s.failed, 0, s.failedColour);
}

void TForm7::mmRClick() {
    if (fl_FotView) return;
    EdReadReg->setFocus();
    EdReadReg->selectAll();
}

void TForm7::mmWClick() {
    if (fl_FotView) return;
    EdWritReg->setFocus();
    EdWritReg->selectAll();
}

void TForm7::mmndClick() {
    EdNd->setFocus();
    EdNd->selectAll();
}

void TForm7::mmProbelClick() {
    // Zeroes the register monitor's and the distances' bases and deltas.
    regmon_base = regmon_dl = regmon_dlm = 0;
    dist_base = dist_dl = dist_dlm = 0;
}

// ---- modal launcher ----

void TForm7::oneValue(int type) {
    if (fl_FotView) return;
    // Set before the dialog shows: mmf0, mmDev and mmSin pass 1, 2 and 3.
    WriteParamType = type;
    if (fmSetParam.get() != nullptr) fmSetParam->ShowModal();
}

void TForm7::mmdevreg() {
    if (fl_FotView) return;
    WriteParamType = 15;
    // Type 15; an accepted dialog is followed by the save-to-flash request.
    if (fmSetParam.get() != nullptr && fmSetParam->ShowModal() == QDialog::Accepted) sbp();
}

void TForm7::check3dch() {
    // Nothing happens unless configs/3dset.txt opens. A first line containing "full" sets fl_full,
    // and the window goes through TWaitcon.
    std::ifstream in(exesubdir("configs") + "/3dset.txt");
    if (!in || fm3dch.get() == nullptr) return;
    std::string first;
    std::getline(in, first);
    fm3dch->fl_full = first.find("full") != std::string::npos;
    launch(fm3dch);
}

void TForm7::launch(QDialog* window) {
    // fmsm is replaced even by nullptr, which drops a pending ask. launchAsks_ lets TWaitconTimer
    // see an ask made during exec.
    fmsm = window;
    if (window == nullptr) return;
    ++launchAsks_;
    TWaitcon->start();
}

void TForm7::TWaitconTimer() {
    // A stop under way delivers messages while it deletes the monitor's requests: the launch,
    // which stops and restarts the monitors, waits for its end.
    if (fmsm == nullptr || busy.fl_monstarting != 0 || monitorStopping_ > 0) return;
    // While tcon or TND runs, tcon is stopped and the next 50 ms tick tries again; TND ends itself
    // after 800 ms.
    if (tcon->isActive() || TND->isActive()) {
        tcon->stop();
        return;
    }
    // Closing, another modal showing or a busy connection: the next tick tries again.
    if (fl_close || fl_modalshow_ || fl_conbusy) return;
    BusyCount busyCount(fl_mu);
    fl_modalshow_ = true;
    if (mainWindow() != nullptr) {
        if (fl_diag) mainWindow()->StopDiag();
        if (fl_emul) mainWindow()->Emuloff();
    }
    const bool monitorRan = fl_MonitorOn, regRan = fl_RegMonitor;
    if (fl_MonitorOn) StopMonitor();
    if (fl_RegMonitor) StopRegMonitor();
    // The timer stops before exec. A launch during exec starts it again and raises launchAsks_:
    // with asks 3 and a key during exec making it 4, fmsm keeps that window for the next tick.
    TWaitcon->stop();
    QDialog* w = fmsm;
    const int asks = launchAsks_;
    w->exec();
    // A key that asked for a window while this one was going (its close still putting the link
    // back) is kept: the timer, still running, shows that window next.
    if (launchAsks_ == asks) fmsm = nullptr;
    fl_modalshow_ = false;
    if (dev_link == nullptr) return;
    // An address left at 0 is taken from EdNd; still 0, no monitor is restarted.
    if (dev_link->nd0 == 0) dev_link->nd0 = numberIn(EdNd, 0);
    if (dev_link->nd0 == 0) return;
    // The field follows the address the window left on the link.
    if (dev_link->t_connect > 0 && EdNd->text() != QString::number(dev_link->nd0))
        EdNd->setText(QString::number(dev_link->nd0));
    if (monitorRan) BTStart->click();
    if (regRan) {
        fl_RegMonitor = true;
        StartRegMonitor(numberIn(EdReadReg, -1));
    }
}

// ---- close ----

bool TForm7::closeQuery() {
    // closeQuery returns false to refuse the close. The refusal with the monitor on arms TClose,
    // which calls close() again once fl_mu is 0.
    if (fl_MonitorOn) {
        // Every request of the link stops as the close begins, the register monitor's with the live
        // monitor's, so that none of the window's goes out once its close began; the live
        // monitor's stop keeps its pauses after, the window answering.
        if (dev_link != nullptr) dev_link->DelAll();
        StopMonitor();
        TClose->start();
    }
    tcon->stop();
    // Refused while a start or search button is disabled, the search block or TND runs, or a
    // handler still counts in fl_mu.
    if (!BTStart->isEnabled() || !BTSearch->isEnabled() || TSearchAbleBreak->isActive() || TND->isActive() ||
        fl_mu > 0)
        return false;
    // TND refuses a second close within 800 ms.
    TND->start();
    // Done once: fl_close also stops TWaitconTimer's launches and mmSearchClick.
    if (!fl_close) {
        fl_close = true;
        Timer1->stop();
        if (fl_MonitorOn) StopMonitor();
        if (fl_RegMonitor) StopRegMonitor();
        fl_RegMonitor = false;
    }
    return fl_mu <= 0;
}

void TForm7::TCloseTimer() {
    if (fl_mu != 0) return;
    TClose->stop();
    close();
}

void TForm7::closeEvent(QCloseEvent* event) {
    // On acceptance the register button is unchecked and the viewer's filter reset before the base
    // close.
    if (!closeQuery()) {
        event->ignore();
        return;
    }
    SBRegMonitor->setChecked(false);
    resetViewerFilter();
    event->accept();
    platform::Form::closeEvent(event);
    // The sensor the main window shows is still connected: its device buttons are usable again.
    if (mainWindow() != nullptr && dev_link != nullptr && dev_link->t_connect == 2 && !fl_closing &&
        mainWindow()->addressField()->text() == QString::number(dev_link->nd0))
        mainWindow()->unableButtons();
    setEnabled(true);
}

// ---- REG/USIL sweep ----

void TForm7::truTimer() {
    // A tick that comes while the previous one still runs returns at once. Each tick of tru (2 s)
    // writes one value: ticks 1..5 write REG 1..5, ticks 6..9 USIL 0..3, and tick 10 resets the
    // counters and stops, so the next sweep starts over.
    if (fl_rubusy) return;
    fl_rubusy = true;
    if (ru_reg <= kSweepLastReg) {
        const std::uint16_t v = static_cast<std::uint16_t>(ru_reg);
        WriteRegs(static_cast<std::uint16_t>(regmap::reg_w), &v, 1, false, kSweepAttempts, false);
        ShowStatus(platform::Format("REG = %d;", ru_reg), 0, clLime);
        ++ru_reg;
    } else if (ru_usil <= kSweepLastUsil) {
        const std::uint16_t v = static_cast<std::uint16_t>(ru_usil);
        WriteRegs(static_cast<std::uint16_t>(regmap::usil), &v, 1, false, kSweepAttempts, false);
        ShowStatus(platform::Format("USIL = %d;", ru_usil), 0, clLime);
        ++ru_usil;
    } else {
        ru_reg = 1;
        ru_usil = 0;
        tru->stop();
        ShowStatus("REG-USIL check done", 1, clYellow);
    }
    fl_rubusy = false;
}

void TForm7::applyPalette() {
    // Nothing to do until the view exists. A checked CBColor picks the light style, otherwise the
    // dark.
    if (fotwiev.built() == nullptr) return;
    fotwiev->GrStyle =
        FMVOptions != nullptr && FMVOptions->CBColor->isChecked() ? grstyle_light : grstyle_dark;
}
