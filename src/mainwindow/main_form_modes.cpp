// The link modes of the main window: the interface menu with its port settings, the operating
// modes, the monitor commands, the Bluetooth keep-alive and the HART status spinner.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "lmaline/fmaprlz.h"
#include "mainwindow/busy_gate.h"
#include "mainwindow/fm_com.h"
#include "mainwindow/form2.h"
#include "mainwindow/form4.h"
#include "mainwindow/link_bridge.h"
#include "mainwindow/link_owner.h"
#include "mainwindow/main_form.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/ui/memo_lines.h"
#include "service/fm_diag.h"
#include "service/prog.h"
#include "testwindows/fm_mandist.h"

namespace {

// One row of the interface menu: the link kind and the port settings it brings.
struct InterfaceRow {
    std::uint8_t contype;
    std::uint16_t fl_spd;
    std::uint8_t stopbit;
    std::uint8_t parity;
    const char* suffix;
};
constexpr InterfaceRow kRs485{0, 8, 2, 2, " : Modbus"};       // 9600 Bd, two stop bits, even
constexpr InterfaceRow kHart{1, 1, 0, 1, " : HART"};          // 1200 Bd, one stop bit, odd
constexpr InterfaceRow kBluetooth{2, 96, 0, 2, " : Modbus"};  // 115200 Bd, one stop bit, even
constexpr const InterfaceRow* kInterfaces[] = {&kRs485, &kHart, &kBluetooth};

constexpr int kBaudUnit = 1200;
// The Bluetooth keep-alive reads the firmware version with this many attempts.
constexpr std::uint16_t kVersionRegister = 5;
constexpr std::uint16_t kKeepAliveAttempts = 20;
// The status spinner is cleared once its text grows beyond this.
constexpr int kSpinnerLimit = 110;

void logop(const std::string& line) {
    if (oplog) oplog->Add(line);
}

QString caption(const char* suffix) {
    return QString::fromStdString(msg(msgno::kProgramTitle)) + QString::fromLatin1(kProgramVersion) +
           QString::fromLatin1(suffix);
}

}  // namespace

bool TKavCfgMainForm::replaceLinkIfChanged() {
    if (dev_link) {
        const DCB& d = dev_link->dcb;
        if (d.Parity == com_par.parity && d.StopBits == com_par.stopbit &&
            d.BaudRate == static_cast<std::uint32_t>(com_par.fl_spd) * kBaudUnit && d.Flags == com_par.flags)
            return false;
    }
    renewLink();
    return true;
}

void TKavCfgMainForm::renewLink() {
    // The search settings and the chosen port belong to the program, not to one link object.
    const int maxNum = dev_link ? dev_link->MaxNum : sensorcmd::kMaxAddress;
    const int timeSearch = dev_link ? dev_link->TimeSearch : 1;
    const int ncom0 = dev_link ? dev_link->ncom0 : ncom_sel;
    auto* fresh =
        new tcol(handle(), com_par.fl_spd, com_par.parity, com_par.stopbit, com_contype, com_par.flags);
    setLinkPeriods(*fresh, kLinkPeriodMinMs, kLinkPeriodMaxMs);
    fresh->MaxNum = static_cast<std::uint8_t>(maxNum);
    fresh->TimeSearch = static_cast<std::uint8_t>(timeSearch);
    fresh->ncom0 = ncom0;
    replaceLink(fresh);
    if (oplog) dev_link->setlog(Memo1);
    followBluetoothLink();
}

void TKavCfgMainForm::logPortSettings() {
    logop("Baudrate =" + std::to_string(static_cast<int>(com_par.fl_spd) * kBaudUnit));
    const QString parity =
        fmCom.get() ? fmCom->cbParity->itemText(com_par.parity) : QString::number(com_par.parity);
    logop("Parity = " + parity.toStdString());
    logop(com_par.stopbit == 0 ? "StopBit = 1" : "StopBit = 2");
    logop(platform::Format("flags = %d", com_par.flags));
}

bool TKavCfgMainForm::recreateLinkIfChanged(bool logPort) {
    if (!replaceLinkIfChanged()) return false;
    if (logPort) logop(platform::Format("COM%d", dev_link->ncom0));
    logPortSettings();
    return true;
}

void TKavCfgMainForm::showInterfaceControls(bool fsk) {
    followHartMode();
    Button4->setEnabled(!fsk);
    gbFlags->setVisible(!fsk);
    lbalarmcur->setVisible(fsk);
    btgotohart->setVisible(fsk);
    lbhart->setVisible(fsk);
    setWindowTitle(caption(fsk ? " : HART" : ""));
}

void TKavCfgMainForm::chooseInterface(int contype) {
    const InterfaceRow& row = *kInterfaces[contype];
    mm485->setChecked(contype == 0);
    mmhart->setChecked(contype == 1);
    mmbt->setChecked(contype == 2);
    com_contype = row.contype;
    com_par.fl_spd = row.fl_spd;
    com_par.stopbit = row.stopbit;
    com_par.parity = row.parity;
    if (fmCom.get()) fmCom->cbBaud->setEnabled(contype != 1);
    syncbaudcombo();
    recreateLinkIfChanged();
    if (dev_link) {
        dev_link->fl_fsk = contype == 1 ? 1 : 0;
        dev_link->fl_bt = contype == 2 ? 1 : 0;
    }
    followHartMode();
    followBluetoothLink();
    const bool hart = contype == 1;
    if (!hart) {
        MaskEdit1->setEnabled(true);
        bitbtn1->setEnabled(true);
        if (Form7.get()) Form7->EdNd->setEnabled(true);
        Button4->setEnabled(true);
        btgotohart->hide();
        lbhart->hide();
    } else {
        Button4->setEnabled(false);
    }
    gbFlags->setVisible(!hart);
    GroupBox1->setVisible(!hart);
    lbalarmcur->setVisible(hart);
    setWindowTitle(caption(row.suffix));
}

void TKavCfgMainForm::mm485Click() {
    chooseInterface(0);
}

void TKavCfgMainForm::mmhartClick() {
    if (Prog && Prog->Showing()) Prog->disablebuttons();
    chooseInterface(1);
}

void TKavCfgMainForm::mmbtClick() {
    chooseInterface(2);
}

void TKavCfgMainForm::mmDelayComClick() {
    if (fmCom.get()) fmCom->ShowModal();
}

void TKavCfgMainForm::N3Click() {
    N3->setChecked(true);
    N4->setChecked(false);
    debugCom->setChecked(false);
    fl_debug = 0;
    fl_ext = false;
}

void TKavCfgMainForm::N4Click() {
    // Extended mode cannot be turned on again once it was left.
    if (!fl_ext) {
        N4->setChecked(false);
        N3->setChecked(!debugCom->isChecked());
        return;
    }
    N4->setChecked(true);
    debugCom->setChecked(false);
    N3->setChecked(false);
}

void TKavCfgMainForm::debugComClick() {
    if (fl_debug == 1) {
        debugCom->setChecked(true);
        return;
    }
    N3->setChecked(false);
    N4->setChecked(false);
    debugCom->setChecked(true);
    fl_debug = 1;
}

void TKavCfgMainForm::N8Click() {
    if (Form4.get()) Form4->ShowModal();
}

void TKavCfgMainForm::btaprlzClick() {
    if (dev_link && dev_link->t_connect > 1) {
        if (fmaprlz.get()) fmaprlz->ShowModal();
    } else {
        platform::showMessage(msg(43));
    }
}

void TKavCfgMainForm::rxsbShowfotClick() {
    // The photo menu's viewer item does the work; the button is its shortcut on the page.
    if (auto* viewer = findChild<QAction*>(QStringLiteral("N13"))) viewer->trigger();
}

void TKavCfgMainForm::btmandistClick() {
    logop("Проверка оборудования ...");
    if (fmmandist.get()) fmmandist->Show();
}

void TKavCfgMainForm::manufacClick() {
    if (fmmandist.get()) fmmandist->ShowModal();
}

void TKavCfgMainForm::DirEdChange() {
    if (QDir(DirEd->text()).exists() && !DirEd->text().isEmpty()) return;
    const QString logs = QString::fromStdString(exesubdir("logs"));
    DirEd->InitialDir = logs;
    if (DirEd->text() != logs) DirEd->setText(logs);
}

void TKavCfgMainForm::TMonitorTimer() {
    TMonitor->stop();
}

void TKavCfgMainForm::monitorClick() {
    if (curcal_state > 0 || fl_curtest) return;
    if (fl_viewmode) {
        platform::showMessage(msg(42));
        return;
    }
    if (!Form7.get() || Form7->TClose->isActive() || TestFL() != 0 || TMonitor->isActive() || !isEnabled() ||
        !Form7->isEnabled())
        return;
    TMonitor->start();
    if (!hartMode() && !bitbtn1->isEnabled()) return;
    fl_viewmode = false;
    Form7->fl_FotView = false;
    if (Form7->fl_MonitorOn) {
        Form7->Show();
        return;
    }
    if (Prog && Prog->Showing()) {
        CloseFlesh();
        Prog->Close();
    }
    if (fl_diag && FmDiag.built()) FmDiag->StopDiag();
    showMonitorWindow(false);
}

void TKavCfgMainForm::mmmonitorClick() {
    if (fl_viewmode) {
        platform::showMessage(msg(42));
        return;
    }
    if (!Form7.get() || Form7->TClose->isActive() || TestFL() != 0 || TMonitor->isActive() || !isEnabled() ||
        !Form7->isEnabled() || cnfScriptRunning())
        return;
    TMonitor->start();
    if (!hartMode() && !bitbtn1->isEnabled()) return;
    fl_viewmode = false;
    Form7->fl_FotView = false;
    if (fl_diag && FmDiag.built()) FmDiag->StopDiag();
    showMonitorWindow(true);
}

void TKavCfgMainForm::showMonitorWindow(bool closeFirmware) {
    if (Form7->Showing()) {
        if (Form7->BTStart->isHidden()) {
            Form7->Close();
            Form7->Show();
        }
        if (dev_link && dev_link->t_connect > 1) {
            if (!Form7->fl_MonitorOn) Form7->BTStart->click();
        } else {
            Form7->EdNd->setFocus();
        }
        if (Form7->isMinimized()) Form7->showNormal();
        Form7->BringToFront();
        return;
    }
    if (closeFirmware && Prog && Prog->Showing()) {
        CloseFlesh();
        Prog->Close();
    }
    if (fot_file) {
        fot_file->SetPath(DirEd->text().toStdString());
        fot_file->SearchFot();
        Form7->index = fot_file->LastIndex;
        fot_file->ZeroData();
    }
    Form7->showMaximized();
    platform::processMessages();
    Form7->Show();
    Form7->BTStart->click();
}

bool TKavCfgMainForm::hartMode() const {
    return dev_link && dev_link->fl_fsk > 0;
}

namespace {

// A timer runs while it has work: started once when the work comes (a running timer keeps its
// phase), stopped when it goes.
void runWhile(QTimer* timer, bool work) {
    if (timer == nullptr) return;
    if (!work)
        timer->stop();
    else if (!timer->isActive())
        timer->start();
}

}  // namespace

bool TKavCfgMainForm::bluetoothLinkUp() const {
    return dev_link && dev_link->fl_bt != 0 && dev_link->t_connect >= 2;
}

void TKavCfgMainForm::followBluetoothLink() {
    // The keep-alive has work only while a sensor is connected over Bluetooth; at any other time
    // its timer would wake an idle program for nothing.
    runWhile(tbtrefresh, bluetoothLinkUp());
}

void TKavCfgMainForm::tbtrefreshTimer() {
    if (!bluetoothLinkUp()) {
        // The link ended without a connection attempt (a port closed under it): nothing to keep.
        followBluetoothLink();
        return;
    }
    // A Bluetooth module drops a link that stays silent; a read now and then keeps it.
    if (dev_link->fl_obmen == 0) {
        std::uint16_t version = 0;
        if (ReadRegs(kVersionRegister, 1, &version, kKeepAliveAttempts, -1) == 0 && dev_link)
            dev_link->VerBP = version;
    }
    if (dev_link) dev_link->fl_obmen = 0;
}

void TKavCfgMainForm::followHartMode() {
    // The spinner has work only on the HART link; elsewhere its timer would wake an idle program
    // ten times a second for nothing.
    runWhile(tsbwait, hartMode());
}

void TKavCfgMainForm::tsbwaitTimer() {
    if (!hartMode()) {
        followHartMode();
        return;
    }
    QString text = StatusBar1->currentMessage();
    if (TestFL() == 0 || text.size() > kSpinnerLimit) {
        StatusBar1->clearMessage();
        return;
    }
    if (text.isEmpty()) {
        text = QStringLiteral("Waiting |");
    } else {
        // Each full turn leaves its "|" behind and starts the next.
        const QChar last = text.back();
        if (last == '-') {
            text.back() = '\\';
        } else if (last == '/') {
            text.back() = '-';
        } else if (last == '\\') {
            text.back() = '|';
        } else if (last == '|') {
            text += '/';
        }
    }
    StatusBar1->showMessage(text);
}
