// Creation, activation, the start-up sequence and the shut-down of the main window.
#include "mainwindow/main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/cnf_interpreter.h"
#include "mainwindow/fm_com.h"
#include "mainwindow/fm_search.h"
#include "mainwindow/kb_hook.h"
#include "mainwindow/link_bridge.h"
#include "mainwindow/link_owner.h"
#include "monitor/feature_flags.h"
#include "monitor/form7.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/instance_lock.h"
#include "platform/messages.h"
#include "platform/port_list.h"
#include "platform/temporaries.h"
#include "platform/ui/form.h"
#include "platform/ui/memo_lines.h"
#include "platform/ui/power_notices.h"
#include "platform/ui/run_later.h"
#include "production/fm_manufacture.h"
#include "service/fm_diag.h"
#include "service/prog.h"

TKavCfgMainForm* KavCfgMainForm = nullptr;

std::function<void(int)> TKavCfgMainForm::endMessageLoop = [](int code) { platform::quitMessageLoop(code); };

namespace {

// Slots "kavcfg0".."kavcfg9"; a copy that finds only the last one free ends, so at most nine run.
constexpr int kInstanceSlots = 10;
constexpr int kLastSlot = kInstanceSlots - 1;
// Link made at creation: RS-485 at 9600 Bd, even parity, two stop bits, the default DCB flags.
constexpr std::uint16_t kStartBaudCode = 8;
constexpr std::uint8_t kStartParity = 2, kStartStopBits = 2;
constexpr std::uint16_t kStartDcbFlags = 131;
// Register numbers of the HART handshake, needed before any register map is loaded.
constexpr int kSetInterfaceReg = 93, kFskUnlockReg = 1818;
// The shut-down waits at most this long (the ttout interval) for the link's queue to empty.
constexpr int kCloseWaitPauseMs = 1;
// A close asked for during a firmware load looks this often whether the load has ended.
constexpr int kLoadEndCheckMs = 50;

std::string startStamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss")).toStdString();
}

}  // namespace

TKavCfgMainForm::TKavCfgMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("KavCfgMainForm"));
    KavCfgMainForm = this;
    handle_ = platform::registerWindow(this);
    new platform::PowerNotices(handle_, this);
    setupUi();
    setupTimers();
    setupConnectUi();
    FormCreate();
    setupCommandLineAndScripts();
    startRemoteControl();
    // Every connection attempt, from whichever window, may begin or end a Bluetooth link.
    connectionSettled = [this] { followBluetoothLink(); };
}

TKavCfgMainForm::~TKavCfgMainForm() {
    platform::disconnectHandlers(this);
    connectionSettled = nullptr;
    FormDestroy();
    platform::unregisterWindow(handle_);
    if (KavCfgMainForm == this) KavCfgMainForm = nullptr;
}

void TKavCfgMainForm::FormCreate() {
    fl_xxx = GetXxxFlags();
    btmakesourcedir->setVisible(fl_xxx & xxxflag::manufacture);
    BTSled->setEnabled(fl_xxx & xxxflag::manufacture);
    setpcbtestview();
    regmap::set_interface = kSetInterfaceReg;
    regmap::fsk_unlock = kFskUnlockReg;
    Panel13->setText(QStringLiteral("..."));
    initdevtypes();
    initmsgs();
    buildComPortMenu();

    fl_closing = false;
    fl_ext = true;
    oplog = nullptr;
    createSnapshotObject();
    setWindowTitle(windowTitle() + QString::fromLatin1(kProgramVersion));
    takeInstanceSlot();

    regbuf = new std::uint8_t[kRegbufSize]{};
    pc_freq = 1000000.0;  // the counter counts microseconds
    com_par = TComPar{};
    createLink();

    const std::string configs = exesubdir("configs");
    // A copy killed in the middle of a save leaves its temporary file beside the settings (the file
    // itself stays whole); nothing else would ever remove it. A running copy's may be in use.
    platform::removeOrphanedTemporaries(configs);
    oplog = new tlog(configs + "/log.txt", Memo1, nullptr);
    oplog2 = new tlog(configs + "/log2.txt", Memo1, nullptr);
    dev_link->setlog(Memo1);

    // The form opens at the centre of the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    if (MaskEdit1->isEnabled()) MaskEdit1->setFocus();
    oplog->Add("");
    oplog->Add(startStamp() + " VER." + kProgramVersion);
    oplog->Add("");
    hkbhook = new KbHook(qApp);
    base_height = 0;
}

void TKavCfgMainForm::buildComPortMenu() {
    // Port names come from the system's port list (in place of the registry's serialcomm key).
    std::vector<QString> captions{QStringLiteral("Auto")};
    Memo1->Add(msg(117));
    for (const auto& port : platform::listPorts()) {
        captions.push_back(QString::fromStdString(port.comName));
        Memo1->Add("   " + port.comName);
    }
    // Caption order without regard to case, as the menu always sorted them: COM10 before COM2.
    std::stable_sort(captions.begin(), captions.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    for (const QString& caption : captions) {
        QAction* item = ComPort1->addAction(caption);
        item->setCheckable(true);
        item->setActionGroup(comGroup);
        item->setChecked(caption == QLatin1String("Auto"));
        connect(item, &QAction::triggered, this, [this, item] { COM_Click(item); });
    }
}

void TKavCfgMainForm::setpcbtestview() {
    const bool boardTests = fl_xxx & xxxflag::pcbtest;
    for (QWidget* w :
         std::initializer_list<QWidget*>{btcnf, btgetfot, btaprlz, cblongdistfot, cballsensorsfot, cbarcfot})
        w->setVisible(!boardTests);
    btmandist->setVisible(boardTests);
}

void TKavCfgMainForm::takeInstanceSlot() {
    hmutex = std::make_unique<platform::NamedMutex>();
    instance_slot = -1;
    for (int i = 0; i < kInstanceSlots; ++i) {
        if (hmutex->create("kavcfg" + std::to_string(i))) {
            instance_slot = i;
            break;
        }
    }
    if (instance_slot == 0) {
        ncom_sel = 0;
        setWindowTitle(QString::fromStdString(msg(msgno::kProgramTitle)) +
                       QString::fromLatin1(kProgramVersion));
        return;
    }
    // Every other copy only views snapshot files (also when no name at all could be taken).
    fl_viewmode = true;
    std::string problem;
    if (instance_slot < 0 && platform::instanceLockFolder(problem).empty()) {
        // Without a folder of the user's own, copies cannot tell each other apart safely: the
        // program says why and ends.
        std::fprintf(stderr, "kavcfg: %s\n", problem.c_str());
        QMetaObject::invokeMethod(
            qApp,
            [problem] {
                platform::showMessage(problem, {}, platform::DialogKind::Error);
                endMessageLoop(1);
            },
            Qt::QueuedConnection);
        return;
    }
    if (instance_slot == kLastSlot) {
        hmutex->release();
        // Creation completes; the program ends as soon as its message loop runs.
        platform::runLater(qApp, [] { endMessageLoop(0); });
    }
}

void TKavCfgMainForm::createLink() {
    dev_link = new tcol(handle_, kStartBaudCode, kStartParity, kStartStopBits, 0, kStartDcbFlags);
    setLinkPeriods(*dev_link, kLinkPeriodMinMs, kLinkPeriodMaxMs);
}

void TKavCfgMainForm::FormActivate() {
    bool ok = false;
    const double tenth = QLocale::system().toDouble(QStringLiteral("0.1"), &ok);
    dec_sep = ok && tenth <= 1 ? '.' : ',';
    ODOpenFot.Filter = QString::fromStdString(msg(41));
    // A monitor not made yet is neither minimised nor showing; asking would make it.
    if (TForm7* const monitor = Form7.built()) {
        // A minimised monitor leaves this window as it is: under a window manager this window is
        // activated as soon as the monitor goes to the task bar, and following it down would
        // leave the user no window.
        if (monitor->isMinimized()) return;
        if (monitor->Showing()) {
            monitor->activateWindow();
            if (platform::shown(fmManufacture)) fmManufacture->BringToFront();
            return;
        }
    }
    platform::processMessages();
    if (TestFL() == 0) tactivate->start();
}

void TKavCfgMainForm::TStartTimer() {
    TStart->stop();
    readbtpas();
    readKavCfg();
    captureCommandLine();
    if (fmCom.get()) {
        fmCom->cbanycom->setChecked(fl_anycom);
        fmCom->cbrereadcfg->setChecked(fl_rereadcfg);
    }
    fl_ext = true;
    N3->setChecked(false);
    N4->setChecked(true);
    showlinkstate();
    tcmdln->start();
}

void TKavCfgMainForm::captureCommandLine() {
    const QStringList args = QCoreApplication::arguments();
    std::string text;
    for (int i = 0; i < static_cast<int>(cmdln_args.size()); ++i) {
        // Arguments keep their case: file names on Linux depend on it. Option words are compared
        // without regard to case where they are used.
        cmdln_args[i] = i < args.size() ? args[i].toStdString() : std::string();
        text += " " + cmdln_args[i];
    }
    if (oplog) oplog->Add(msg(46) + text);
}

void TKavCfgMainForm::WMClose() {
    if (dev_link) dev_link->fl_exit = 1;
}

bool TKavCfgMainForm::deferCloseDuringLoad(std::function<void()> close) {
    if (!Prog || !Prog->loading()) return false;
    const bool first = !closeAfterLoad_;
    closeAfterLoad_ = std::move(close);
    if (!first) return true;
    if (oplog) oplog->Add(startStamp() + " Close requested: it waits for the firmware load to end");
    if (!loadEndWatch_) {
        loadEndWatch_ = new QTimer(this);
        loadEndWatch_->setInterval(kLoadEndCheckMs);
        connect(loadEndWatch_, &QTimer::timeout, this, [this] {
            if (Prog && Prog->loading()) return;
            loadEndWatch_->stop();
            std::function<void()> close = std::move(closeAfterLoad_);
            closeAfterLoad_ = nullptr;
            if (close) close();
        });
    }
    loadEndWatch_->start();
    return true;
}

void TKavCfgMainForm::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // A firmware load runs on this thread below the event: closing now would cut it between two
    // blocks, leaving a slot half written and the link at the load's speed.
    if (deferCloseDuringLoad([this] { close(); })) {
        event->ignore();
        return;
    }
    WMClose();
    stopScriptForClose();
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    closing_ = true;
    event->accept();
    // Closing the main window ends the program, whatever other window is still open.
    endMessageLoop(0);
}

bool TKavCfgMainForm::FormCloseQuery() {
    reset_cur_cal();
    stop_cur_emul();
    if (platform::shown(Form7)) Form7->Close();
    if (FmDiag.built()) FmDiag->releaseCurrentBeforeExit();
    if (fl_emul) Emuloff();
    if (platform::shown(FmDiag)) {
        closediag();
        FmDiag->Close();
    }
    // Results the polling thread posts are still handled while the queue drains, but never for
    // longer than ttout.
    fl_closetimeout = false;
    ttout->start();
    // The same bound by the clock: ttout's tick comes only while timers are served.
    const auto deadline = platform::Clock::now() + std::chrono::milliseconds(ttout->interval());
    do {
        platform::pauseWithMessages(kCloseWaitPauseMs);
        if (fl_closetimeout || platform::Clock::now() >= deadline) break;
    } while (dev_link && linkQueueCount(*dev_link) > 0);
    ttout->stop();
    if (dev_link && linkQueueCount(*dev_link) > 0) dev_link->DelAll();
    return true;
}

void TKavCfgMainForm::ttoutTimer() {
    fl_closetimeout = true;
    ttout->stop();
}

void TKavCfgMainForm::FormClose() {
    fl_closing = true;
    if (hmutex) hmutex->release();
    hmutex.reset();
}

void TKavCfgMainForm::endProgram(int exitStatus) {
    if (deferCloseDuringLoad([this, exitStatus] { endProgram(exitStatus); })) return;
    // A script in a pause below this on the stack must not go on once the program ends.
    stopScriptForClose();
    // The close query does not run, but the sensor must not be left calibrating, driving a test
    // current or emulating a level.
    reset_cur_cal();
    stop_cur_emul();
    if (FmDiag.built()) FmDiag->releaseCurrentBeforeExit(TFmDiag::ProgramEnd::Unattended);
    if (fl_emul) Emuloff();
    endMessageLoop(exitStatus);
}

void TKavCfgMainForm::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    delete[] regbuf;
    regbuf = nullptr;
    freeSnapshotObject();
    delete dev_link;
    dev_link = nullptr;
    // Links replaced while something still ran on them go with the program's own, while the
    // application they post to is still there.
    releaseRetiredLinks(true);
    delete oplog;
    oplog = nullptr;
    delete oplog2;
    oplog2 = nullptr;
    delete hkbhook;
    hkbhook = nullptr;
    // What the system does for a process that ends: a slot still held is given up.
    hmutex.reset();
}

int TKavCfgMainForm::WMPowerBroadcast(platform::WParam wParam) {
    if (wParam == PBT_APMSUSPEND) fl_suspend = true;
    if (wParam == PBT_APMRESUMEAUTOMATIC) fl_suspend = false;
    return 0;
}

void TKavCfgMainForm::handleMessage(std::uint32_t msg, platform::WParam wParam, platform::LParam) {
    if (msg == platform::WM_POWERBROADCAST) WMPowerBroadcast(wParam);
}

void TKavCfgMainForm::AppRestore() {
    if (Form7.built() && Form7->isMinimized()) Form7->setWindowState(Form7->lastWinState);
}

void TKavCfgMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if ((change->oldState() & Qt::WindowMinimized) && !isMinimized()) AppRestore();
    }
}

QLineEdit* TKavCfgMainForm::addressField() {
    return MaskEdit1;
}

int TKavCfgMainForm::snapshotsPerRecording() const {
    return RxKolFot ? RxKolFot->value() : 1;
}

void TKavCfgMainForm::setMonitorEnabled(bool on) {
    monitor->setEnabled(on);
}

MainWindowFace::OperationButtons TKavCfgMainForm::operationButtons() {
    return {sbReadconf, sbWritConf, sbSBP, bitbtn1, Button4};
}

QMainWindow* TKavCfgMainForm::mainWidget() {
    return this;
}

QWidget* TKavCfgMainForm::diagnosticsPage() {
    return diag;
}

QWidget* TKavCfgMainForm::firmwarePage() {
    return flash;
}

int TKavCfgMainForm::signalScale() const {
    return RxSEMasSig ? RxSEMasSig->value() : 3;
}

int TKavCfgMainForm::spectrum7Scale() const {
    return SEMassp ? SEMassp->value() : 7;
}

QDialog* TKavCfgMainForm::searchWindow() {
    return fmSearch;
}
