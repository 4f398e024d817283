// The connection controls of the main window: the address field, the OK and search buttons, the
// COM port menu, the HART end button, and how buttons and caption follow the link state.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <initializer_list>
#include <memory>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/busy_gate.h"
#include "mainwindow/fm_btpas.h"
#include "mainwindow/fm_search.h"
#include "mainwindow/main_form.h"
#include "monitor/form7.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "service/fm_diag.h"
#include "service/prog.h"

namespace {

// The caller codes the connection controls give the link.
constexpr int kWhoOkButton = 6;
// kWhoFirmwareBack is the caller code CloseFlesh passes when it reconnects after leaving the
// firmware window.
constexpr int kWhoFirmwareBack = 41;

using sensorcmd::kBroadcastAddress;
using sensorcmd::kMaxAddress;
// The input drain reads this much at a time and gives up after this much in total.
constexpr std::uint32_t kDrainChunk = 10;
// With 10-byte reads the limit is passed after 101 full reads (total 1010), so a port that keeps
// sending cannot hold the drain forever.
constexpr int kDrainLimit = 1000;
// The password dialog is offered this many times while the sensor refuses the password.
constexpr int kPasswordAttempts = 4;
// The value of bt_con_result that makes connectToSensor offer the password dialog once more.
constexpr std::uint16_t kPasswordRefused = 2000;
// Ending a HART connection: the sensor is restarted and asked for its identity this often,
// each time after the restart's pause.
constexpr int kHartEndTries = 3;
// Three tries at 2500 ms each give up to 7500 ms of pauses before scaling, on top of the identity
// requests.
constexpr int kRestartPauseMs = 2500;
using sensorcmd::kRestartRegister;
// Switching emulation off: attempts of each write, the pause the sensor takes to leave it, and
// the short pause after the capture flag.
constexpr int kEmulWriteAttempts = 10;
// Both writes in Emuloff use these settings; only the emulation-mode write decides Emuloff's
// result.
constexpr int kEmulWritePriority = 1;
constexpr int kEmulOffPauseMs = 2000;
constexpr int kZahvPauseMs = 100;

// The 7-bit spectrum is recorded only from sensors whose firmware is older than this.
constexpr int kLastSp8Version = 70;
// The SD-card switch shows from firmware 334 and the clock from firmware 337.
constexpr int kFirstSdVersion = 334, kFirstClockVersion = 337, kFirstOwnParamsVersion = 332;

// Stamps the operation log lines of the OK and search buttons, e.g. "05.03.2024 9:07:41", with no
// leading zero on the hour.
std::string nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss")).toStdString();
}

// Lines are dropped without notice while no operation log exists.
void logop(const std::string& line) {
    if (oplog) oplog->Add(line);
}

// A page control that is not built yet is simply not there.
QWidget* named(QObject* root, const char* name) {
    // findChild searches all descendants by object name and gives null when none matches, so every
    // caller checks the result.
    return root->findChild<QWidget*>(QString::fromLatin1(name));
}

// 0 stands for no link; the code treats 2 and above as connected.
int linkState() {
    return dev_link ? dev_link->t_connect : 0;
}

bool firmwareWindowShowing() {
    return Prog && Prog->Showing();
}

// An unbuilt monitor window is taken as not running, so it is never built just to ask.
bool monitorRunning() {
    return Form7.built() && (Form7->fl_MonitorOn || Form7->fl_RegMonitor);
}

}  // namespace

// Buttons not found by name are skipped, so pages that are not built yet do no harm.
void setFotPageButtonsEnabled(QObject* root, bool on) {
    for (const char* name : kFotPageButtons)
        if (QWidget* w = named(root, name)) w->setEnabled(on);
}

// Nonzero while any operation's busy word is set; connectRefused uses this to turn away new
// connects and the HART end.
std::uint16_t TKavCfgMainForm::TestFL() {
    return busy.sum();
}

// Write configuration is left as it is here, because connected() disables it for a sensor that has
// not been read yet.
void TKavCfgMainForm::unableButtons() {
    if (dev_link) MaskEdit1->setText(QString::number(dev_link->nd0));
    for (QPushButton* b : {sbReadconf, btsetnd, btSetHartAdr, btSetbtpas, sbSBP}) b->setEnabled(true);
    if (Prog) Prog->unablebuttons();
}

void TKavCfgMainForm::disableButtons() {
    // HART mode is left first, which restarts the sensor; btgotohartClick may refuse, and then
    // clearing goes on regardless.
    if (hartMode()) btgotohartClick();
    MaskEdit1->clear();
    for (QPushButton* b : {sbReadconf, sbWritConf, btsetnd, btSetHartAdr, btSetbtpas, sbSBP})
        b->setEnabled(false);
    if (Prog) Prog->disablebuttons();
}

void TKavCfgMainForm::disableconnect() {
    bitbtn1->setEnabled(false);
    Button4->setEnabled(false);
}

void TKavCfgMainForm::enablefotbuttons() {
    if (dev_link) MaskEdit1->setText(QString::number(dev_link->nd0));
    BTSled->setEnabled(true);
    setFotPageButtonsEnabled(this, true);
    // The 7-bit spectrum control follows the firmware: version 65 enables it, 70 or above disables
    // it.
    if (QWidget* sp8 = named(this, "RxSP8")) sp8->setEnabled(currentVerBP() < kLastSp8Version);
}

void TKavCfgMainForm::disablefotbuttons() {
    MaskEdit1->clear();
    BTSled->setEnabled(false);
    setFotPageButtonsEnabled(this, false);
}

// Modbus layout when not in FSK mode or when FSK runs without HART (noHart > 0); the HART layout
// only for FSK with noHart 0.
void TKavCfgMainForm::showlinkstate() {
    const bool fsk = hartMode();
    followHartMode();
    followBluetoothLink();
    const int noHart = currentNoHartFsk();
    const int version = currentVerBP();
    const int state = linkState();
    QString caption =
        QString::fromStdString(msg(msgno::kProgramTitle)) + QString::fromLatin1(kProgramVersion);
    if (!fsk || noHart > 0) {
        bitbtn1->setEnabled(true);
        Button4->setEnabled(!fsk);
        // Sensors without HART use their own parameters only from firmware 332: noHart 1 with
        // version 330 hides GroupBox1 and disables the clock buttons.
        const bool ownParams = noHart == 0 || version >= kFirstOwnParamsVersion;
        GroupBox1->setVisible(ownParams);
        if (btaprlz) btaprlz->setEnabled(ownParams);
        if (!ownParams) {
            btSetRTC->setEnabled(false);
            BTgETrtc->setEnabled(false);
        }
        gbFlags->show();
        lbalarmcur->hide();
        btgotohart->hide();
        lbhart->hide();
        caption += QStringLiteral(" : Modbus");
    } else {
        // In HART mode the OK button stays usable only until a link is up (state below 2).
        bitbtn1->setEnabled(!(fsk && state >= 2));
        GroupBox1->show();
        Button4->setEnabled(false);
        gbFlags->hide();
        lbalarmcur->show();
        btgotohart->show();
        lbhart->show();
        caption += QStringLiteral(" : HART");
    }
    setWindowTitle(caption);

    // Only the low byte of the device type picks the model, e.g. 0x0105 gives model 5.
    const int model = currentDevTip() & 0xFF;
    const bool sdModel = devmodel::among(devmodel::kSdSwitch, model);
    // The SD switch needs all three: a link, firmware 334 or later, and a model listed in
    // kSdSwitch.
    swsd->setEnabled(state >= 2 && version >= kFirstSdVersion && sdModel);
    // This overrides the clock settings above; for firmware below 332 the result is the same,
    // since 337 is needed anyway.
    const bool clock = state >= 2 && version >= kFirstClockVersion;
    btSetRTC->setEnabled(clock);
    BTgETrtc->setEnabled(clock);
    if (state < 2) {
        pncurcal->setText(QString::fromUtf8("Датчик не подключен"));
    } else if (version < kLastSp8Version) {
        pncurcal->setText(QString::fromUtf8("Этот датчик не поддерживает калибровку токового выхода"));
    }
    // The calibration panel covers the page when there is no link or the firmware is below 70, and
    // it is raised so nothing hides it; otherwise it is hidden and its text kept.
    pncurcal->setVisible(state < 2 || version < kLastSp8Version);
    if (pncurcal->isVisible()) pncurcal->raise();
}

// The OK button's step 1 and the HART end's: nothing while a calibration step runs or a test
// current is set, in a viewer copy, or while another operation runs.
static bool connectRefused(TKavCfgMainForm& f, bool viewerRefuses) {
    // The viewer copy check applies only when viewerRefuses is true; the HART end passes false and
    // runs in a viewer copy too.
    return f.curcal_state > 0 || f.fl_curtest || (viewerRefuses && fl_viewmode) || f.TestFL() != 0;
}

// Empties what waits unread in the port's input, so that no stale reply is taken as the answer
// to the connection's first request. Runs only once nothing is polled any more.
static void drainInput() {
    // Reads up to 10 bytes per round; it stops on an empty read, after more than 1000 bytes in
    // total, or when the link or its port handle is gone.
    int total = 0;
    while (dev_link && dev_link->ccom && dev_link->ccom->hCom()) {
        logop(msg(35));
        // The buffer holds 20 bytes more than one read asks for.
        std::uint8_t buf[kDrainChunk + 20];
        int got = 0;
        {
            // The queue lock keeps each read from interleaving with exchanges the link queues
            // itself.
            std::lock_guard q(dev_link->cs_queue);
            dev_link->ccom->rece(buf, kDrainChunk, got);
        }
        logop(msg(36) + std::to_string(got) + msg(36, 1));
        total += got;
        if (got == 0) break;
        if (total > kDrainLimit) {
            logop(msg(37));
            break;
        }
    }
}

// The address used is nd_lust, stored by MaskEdit1Exit, not the text in the field; the BusyWord
// ties this connect to busy.fl_connect, which TestFL sums.
void TKavCfgMainForm::BitBtn1Click() {
    if (connectRefused(*this, true) || !dev_link) return;
    BusyWord word(busy.fl_connect);
    int nd = dev_link->nd_lust;
    // The file menu is disabled only for the duration of the connect.
    file1->setEnabled(false);
    disablefotbuttons();
    logop(nowText() + " <OK>");
    connectToSensor(nd);
    file1->setEnabled(true);
}

void TKavCfgMainForm::connectToSensor(int nd) {
    // A running monitor blocks the connect with a message instead of being stopped.
    if (monitorRunning()) {
        platform::showMessage(msg(38));
        return;
    }
    // The diagnostics polling is stopped before the drain: its replies would otherwise be read
    // (and lost) by the drain, and the drain's reads would cut into its exchanges.
    if (fl_diag) StopDiag();
    drainInput();
    if (firmwareWindowShowing()) Prog->disablebuttons();
    disableconnect();
    // Emulation is switched off before the new connect, so the sensor is not found in emulation
    // mode.
    if (fl_emul) Emuloff();

    const bool bt = dev_link->fl_bt != 0;
    // Address 0 from the field means the broadcast address.
    if (nd == 0) nd = kBroadcastAddress;
    int prev = -1;
    int dialogs = 0;
    // Addresses outside 1..kMaxAddress make no attempt and go straight to the link-state check
    // below.
    if (nd >= 1 && nd <= kMaxAddress) {
        if (!hartMode()) logop(msg(39) + std::to_string(nd));
        // prev keeps the address of the sensor that was connected before, or -1 when none was, so
        // connected() can tell whether a new sensor answered.
        prev = dev_link->t_connect > 1 ? dev_link->nd0 : -1;
        if (bt) dev_link->password = btpas;
        // With fl_anycom set, port 0 is passed instead of the chosen ncom_sel.
        if (fl_anycom) {
            logop(msg(179));
            logop(msg(180));
            dev_link->sconnect(0, nd, tcol::SearchMode::Search, 1, kWhoOkButton);
        } else {
            dev_link->sconnect(ncom_sel, nd, tcol::SearchMode::Search, 1, kWhoOkButton);
        }
        // The condition is read again after each dialog, so the loop ends once the result is no
        // longer a refusal; at most 4 dialogs, each titled with its attempt number.
        for (int i = 1;
             i <= kPasswordAttempts && bt && dev_link && dev_link->bt_con_result == kPasswordRefused; ++i) {
            fmbtpas->setWindowTitle(QString::fromStdString(platform::Format(msg(173), i)));
            ++dialogs;
            fmbtpas->ShowModal();
        }
    }
    // The link can be gone after the connect or the modal dialogs, so it is checked again before
    // use.
    if (!dev_link) return;
    if (dev_link->t_connect < 2) {
        // The Bluetooth password message is added only after two or more dialogs were offered.
        if (bt && dialogs >= 2) platform::showMessage(msg(174));
        reportNoConnection();
        return;
    }
    connected(prev);
}

void TKavCfgMainForm::reportNoConnection() {
    disableButtons();
    bitbtn1->setEnabled(true);
    if (!hartMode()) Button4->setEnabled(true);
    std::string status = msg(msgno::kLinkError);
    // A port that did not open says why: permission, busy or absent.
    if (dev_link && dev_link->t_connect == 0 && !dev_link->openErrorText.empty())
        status += ": " + dev_link->openErrorText;
    logop(status);
    StatusBar1->showMessage(QString::fromStdString(status));
    // An open diagnostics window is told about the lost sensor and cleared.
    if (platform::shown(FmDiag)) {
        platform::showMessage(msg(msgno::kNotConnected));
        FmDiag->cleandiag();
    }
    showlinkstate();
}

void TKavCfgMainForm::connected(int prev) {
    // A different address from prev disables writing until the new sensor's configuration is read.
    if (dev_link->nd0 != prev) sbWritConf->setEnabled(false);  // a new sensor is read first
    enablefotbuttons();
    if (platform::shown(Form7)) Form7->EdNd->setText(MaskEdit1->text());
    logop("OK");
    StatusBar1->clearMessage();
    showlinkstate();
    unableButtons();
    if (firmwareWindowShowing()) Prog->unablebuttons();
    // A HART sensor is one in FSK mode with nohartfsk 0; for it the caption shows the HART address
    // and tag, and the address edits are locked.
    const bool hartSensor = dev_link->fl_fsk != 0 && dev_link->fl_nohartfsk == 0;
    if (hartSensor) {
        setWindowTitle(QString::fromStdString(
            msg(msgno::kProgramTitle) + kProgramVersion +
            platform::Format(" : HART %d; Tag: %s", dev_link->nd0, dev_link->hrt_tag_s)));
        MaskEdit1->setEnabled(false);
        bitbtn1->setEnabled(false);
        if (Form7.get()) Form7->EdNd->setEnabled(false);
    }
    MaskEdit1->setText(QString::number(dev_link->nd0));
    // The configuration is read again only when the configuration page is showing and fl_rereadcfg
    // is set.
    if (pc1->currentWidget() == config && fl_rereadcfg) rereadConfig();
    if (platform::shown(FmDiag)) StartDiag();
    // The firmware window is given the new address between disactiv and activ, and only for
    // HART-capable links.
    if (firmwareWindowShowing() && dev_link->fl_nohartfsk == 0) {
        Prog->BringToFront();
        Prog->disactiv();
        Prog->infa(static_cast<std::uint16_t>(dev_link->nd0));
        Prog->activ();
        unableButtons();
    }
    // For a connected HART sensor the OK button stays disabled; the HART end button re-enables it.
    bitbtn1->setEnabled(!(hartSensor && dev_link->t_connect >= 2));
}

void TKavCfgMainForm::Button4Click() {
    if (connectRefused(*this, true) || !dev_link) return;
    // On a Bluetooth link the search is replaced by an OK click.
    if (dev_link->fl_bt) {
        MaskEdit1->setText(QStringLiteral("0"));
        BitBtn1Click();
        return;
    }
    BusyWord word(busy.fl_search);
    disablefotbuttons();
    logop(nowText() + msg(40));
    stopMonitor();
    if (fl_emul) Emuloff();
    if (fl_diag) StopDiag();
    // prev works as in connectToSensor: the connected address, or -1 when no link was up.
    const int prev = dev_link->t_connect >= 2 ? dev_link->nd0 : -1;
    fmSearch->ShowModal();
    if (!dev_link) return;
    if (dev_link->nd0 != prev) sbWritConf->setEnabled(false);
    if (fl_rereadcfg) rereadConfig();
    if (platform::shown(FmDiag)) StartDiag();
    // The firmware window is refreshed only when the search left a link up.
    if (firmwareWindowShowing() && dev_link->t_connect > 1) {
        Prog->BringToFront();
        Prog->disactiv();
        Prog->infa(static_cast<std::uint16_t>(dev_link->nd0));
        Prog->activ();
    }
    // The button state follows the result of the search: disabled with no link, enabled once
    // connected.
    if (dev_link->t_connect < 2) {
        disableButtons();
    } else {
        enablefotbuttons();
        unableButtons();
    }
}

void TKavCfgMainForm::stopMonitor() {
    if (!Form7.built()) return;  // a monitor not made yet runs nothing
    // Clicking the monitor's own buttons stops it through their handlers, so the monitor window's
    // state stays in step.
    if (Form7->fl_MonitorOn) Form7->BTStart->click();
    if (Form7->fl_RegMonitor) Form7->SBRegMonitor->click();
}

void TKavCfgMainForm::COM_Click(QAction* item) {
    if (!item) return;
    item->setChecked(true);
    const QList<QAction*> items = ComPort1->actions();
    // The first menu item stands for port 0; any other item's number is cut out of its text, and
    // text that does not parse gives 0.
    if (!items.isEmpty() && item == items.first()) {
        ncom_sel = 0;
    } else {
        ncom_sel = platform::StrToIntDef(platform::Copy(item->text().toStdString(), 4, 4), 0);
    }
    if (!dev_link) return;
    // The port is closed so the next connect opens the newly chosen one, with the open-failure
    // message enabled.
    dev_link->fl_InitComFailMsg = true;
    dev_link->ncom0 = ncom_sel;
    dev_link->closecom();
    followBluetoothLink();
}

void TKavCfgMainForm::MaskEdit1Change() {
    const QString text = MaskEdit1->text();
    if (text.isEmpty()) return;
    // Text that does not parse counts as kMaxAddress and is left alone; a number above kMaxAddress
    // is replaced with kMaxAddress.
    if (platform::StrToIntDef(text.toStdString(), kMaxAddress) > kMaxAddress)
        MaskEdit1->setText(QString::number(kMaxAddress));
}

void TKavCfgMainForm::MaskEdit1Exit() {
    if (!dev_link) return;
    const QString text = MaskEdit1->text();
    if (!text.isEmpty()) {
        // An empty field keeps the previous nd_lust; a number out of range becomes 0, which
        // connectToSensor turns into the broadcast address.
        dev_link->nd_lust = platform::StrToIntDef(text.toStdString(), 0);
        if (dev_link->nd_lust > kMaxAddress) dev_link->nd_lust = 0;
    }
    // Without a link the field is cleared, so it shows an address only while connected.
    if (dev_link->t_connect < 2) MaskEdit1->clear();
}

void TKavCfgMainForm::MaskEdit1MouseDown() {
    // In Modbus mode a click brings back the last entered address and selects it for quick
    // retyping.
    if (dev_link && !hartMode() && dev_link->nd_lust > 0)
        MaskEdit1->setText(QString::number(dev_link->nd_lust));
    MaskEdit1->selectAll();
}

void TKavCfgMainForm::btgotohartClick() {
    if (connectRefused(*this, false)) return;
    BusyWord word(busy.fl_gotohart);
    setWindowTitle(QString::fromStdString(msg(msgno::kProgramTitle) + kProgramVersion + " : HART"));
    MaskEdit1->setEnabled(true);
    bitbtn1->setEnabled(true);
    if (Form7.get()) Form7->EdNd->setEnabled(true);
    // The caption and address edits are reset even when no link is up; only the restart is
    // skipped.
    if (!dev_link || dev_link->t_connect < 2) {
        logop(msg(msgno::kNotConnected));
        return;
    }
    bool answered = true;
    // Outside HART mode nothing is restarted and the end is logged as answered.
    if (hartMode()) {
        answered = false;
        for (int i = 0; i < kHartEndTries && !answered && dev_link; ++i) {
            const std::uint16_t restart = 1;
            WriteRegs(kRestartRegister, &restart, 1, false, 1, true);
            platform::scaledPause(kRestartPauseMs);
            if (!dev_link) break;
            // A try counts as answered only when the identity request at the connected address
            // returns kOk; the sensor is written to again on each failed try.
            answered = hartIdentity(dev_link->nd0) == rezstatus::kOk;
        }
    }
    if (!dev_link) return;
    logop(answered ? msg(162) : platform::Format(msg(163), dev_link->nd0));
    // The link drops to state 1 whether or not the sensor answered.
    dev_link->t_connect = 1;
}

std::uint16_t TKavCfgMainForm::Emuloff() {
    if (FmDiag.get()) {
        FmDiag->sbEmul->setEnabled(false);
        FmDiag->edl->hide();
        FmDiag->edH->hide();
        FmDiag->lbl->show();
        FmDiag->LBH->show();
    }
    // fl_emul is cleared before the write and set back if the write fails; then the function
    // returns 1 with the emulation box checked again.
    fl_emul = false;
    auto writeZero = [](int reg) {
        return writeRegister(reg, 0, {.attempts = kEmulWriteAttempts, .priority = kEmulWritePriority});
    };
    if (!writeZero(regmap::emul_mode)) {
        fl_emul = true;
        if (FmDiag.get()) FmDiag->sbEmul->setChecked(true);
        return 1;
    }
    // The sensor is given 2000 ms to leave emulation before the box is enabled again.
    platform::scaledPause(kEmulOffPauseMs);
    if (FmDiag.get()) {
        FmDiag->sbEmul->setChecked(false);
        FmDiag->sbEmul->setEnabled(true);
    }
    // A failed capture-flag write skips only the short pause and does not change the result 0.
    if (writeZero(regmap::fl_zahv)) platform::pauseWithMessages(kZahvPauseMs);
    return 0;
}

int TKavCfgMainForm::StartDiag() {
    // -1 means the diagnostics window is not shown and nothing started.
    return platform::shown(FmDiag) ? FmDiag->StartDiag() : -1;
}

int TKavCfgMainForm::StopDiag() {
    // An unbuilt diagnostics window counts as stopped, with result 0.
    return FmDiag.get() ? FmDiag->StopDiag() : 0;
}

void TKavCfgMainForm::closediag() {
    StopDiag();
    if (fl_emul) Emuloff();
}

// Only a link above state 2 is disconnected and connected again at the same address and port, with
// the firmware-return caller code.
void TKavCfgMainForm::CloseFlesh() {
    if (!dev_link) return;
    const int nd = dev_link->nd0 == 0 ? kBroadcastAddress : dev_link->nd0;
    if (dev_link->t_connect > 2) {
        dev_link->discon(nd);
        if (dev_link) dev_link->sconnect(dev_link->ncom0, nd, tcol::SearchMode::Search, 1, kWhoFirmwareBack);
    }
    // The buttons are set from the link state after the reconnect, which may have failed or
    // removed the link.
    MainMenu1Tag = 0;
    if (!dev_link || dev_link->t_connect < 2) {
        disableButtons();
    } else {
        unableButtons();
    }
}
