// Reflected-signal emulation and the forced output current of the diagnostics window.
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <array>
#include <chrono>
#include <cmath>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/busy_gate.h"
#include "mainwindow/program_state.h"
#include "platform/clock.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/timescale.h"
#include "service/fm_diag.h"
#include "service/fm_diag_ui.h"

namespace {

using diagui::u8;

// Emulation writes go at weight 1; the switch and its companions get 100 attempts, the distance
// 50; the current goes through the shared write with 20.
constexpr int kEmulPrior = 1;
constexpr int kSwitchAttempts = 100, kDistanceAttempts = 50, kCurrentAttempts = 20;
constexpr int kReadBackAttempts = 10;
// The sensor takes this long to settle after the switch and after leaving emulation. The window
// keeps answering meanwhile (a connect with the page open would otherwise freeze it for the whole
// settle); nothing else reaches the sensor in between, as the firmware expects: sbEmul stays
// disabled, and every other handler that talks to the sensor waits behind the busy gate of the
// operation the pause belongs to.
constexpr int kSwitchPauseMs = 100, kSettlePauseMs = 2000;
constexpr std::uint16_t kEmulParameter = 505;
constexpr int kTestCurrent = 4000;
constexpr int kTwoWireCurrents[3] = {0, 4000, 20000};
// The read-back may differ from the emulated distance by this many tenths of a millimetre
// before the spectral step is recalculated.
constexpr double kReadBackTolerance = 10;
// The self-calibration's distance: this far short of Lmax, or 9/10 of the height.
constexpr double kCalibrationMargin = 100;
constexpr double kStepScale = 4883.0;
// A pending release tries this often at each turn (a short hold of the window when the line is
// still down), and on the program's way out for this long before it is reported as failed.
constexpr int kReleaseRetryAttempts = 3;
constexpr int kExitReleaseMs = 3000;

void pause(int ms) {
    platform::scaledPause(ms);
}

// Holds the busy gate's word of the emulation switch for a scope; a switch inside another (the
// switch-on taken back) leaves it as the outer one holds it.
class SwitchBusy {
public:
    SwitchBusy() : before_(busy.fl_emulswitch) { busy.fl_emulswitch = 1; }
    ~SwitchBusy() { busy.fl_emulswitch = before_; }
    SwitchBusy(const SwitchBusy&) = delete;
    SwitchBusy& operator=(const SwitchBusy&) = delete;

private:
    std::uint16_t before_;
};

void linkError() {
    platform::showMessage(msg(msgno::kLinkError));
}

void log(const std::string& line) {
    if (oplog) oplog->Add(line);
}

// The typed text as an integer, -1 when it is not one.
std::int64_t typed(const QLineEdit* e) {
    std::int32_t v = 0;
    return platform::TryStrToInt(e->text().toStdString(), v) ? v : -1;
}

}  // namespace

bool TFmDiag::writeCurrent(int microamps) {
    // Firmware without the register has no current to force; nothing is written to register 0.
    if (regmap::set_current <= 0) return true;
    const auto v = static_cast<std::uint16_t>(microamps);
    // A current on its way may be taken though its reply never comes: from here it counts as
    // forced, so that the window's close and the program's end release it.
    if (microamps != 0) currentForced_ = true;
    const auto closedMeanwhile = closeWatch();
    // The pending release's turns wait while this write is out (its wait delivers timer events).
    const bool outBefore = currentWriteOut_;
    currentWriteOut_ = true;
    const bool ok = dev_link && WriteRegs(static_cast<std::uint16_t>(regmap::set_current), &v, 1, false,
                                          kCurrentAttempts, false) == 0;
    currentWriteOut_ = outBefore;
    // The window closed during the write: the close released the current after it went out, or
    // keeps that release pending; what this write was answered no longer says what the sensor drives.
    if (closedMeanwhile()) return ok;
    if (ok) {
        // The sensor took a current of the window's choosing: an older release is moot.
        if (pendingRelease_) {
            pendingRelease_.reset();
            tRelease->stop();
        }
        if (microamps != 0) forcedUa_ = microamps;
    } else if (microamps == 0 && (currentForced_ || rg2wemulIndex() > 0)) {
        releaseFailed();
    }
    return ok;
}

void TFmDiag::releaseFailed() {
    if (!dev_link || pendingRelease_) return;
    pendingRelease_ = PendingRelease{dev_link->ncom0, dev_link->nd0, regmap::set_current, forcedUa_};
    log("Принудительный ток выхода датчика " + std::to_string(dev_link->nd0) +
        " не снят: нет связи. Повтор при восстановлении связи.");
    tRelease->start();
}

bool TFmDiag::reachReleasePort(const PendingRelease& p, bool takePort) {
    if (!dev_link) return false;
    if (dev_link->t_connect >= 1) {
        if (dev_link->ncom0 == p.port) return true;
        // Another port chosen meanwhile is left alone, but on the program's way out.
        if (!takePort) return false;
        dev_link->closecom();
    } else if (!takePort && dev_link->ncom0 != p.port && dev_link->ncom0 != 0) {
        return false;
    }
    // A line drop leaves the link closed (the search that found no port closed it), and nothing
    // else opens it again: the sensor still drives the current, so the release opens it.
    if (!dev_link->opencom(p.port)) return false;
    dev_link->ncom0 = p.port;
    return true;
}

bool TFmDiag::tryPendingRelease(int attempts, bool takePort) {
    if (!pendingRelease_) return true;
    const PendingRelease p = *pendingRelease_;
    if (!reachReleasePort(p, takePort)) return false;
    const std::uint16_t zero = 0;
    const bool outBefore = currentWriteOut_;
    currentWriteOut_ = true;
    const bool ok = writeRegisters(p.reg, &zero, 1, {.attempts = attempts, .address = p.address});
    currentWriteOut_ = outBefore;
    if (!ok || !pendingRelease_) return ok;
    pendingRelease_.reset();
    tRelease->stop();
    log("Принудительный ток выхода датчика " + std::to_string(p.address) + " снят.");
    if (dev_link->nd0 == p.address) released();
    return true;
}

void TFmDiag::released() {
    currentForced_ = false;
    setRg2wemulIndex(0);
    ediout->hide();
    lbIOut->show();
    // The 3D model's emulation is the forced current alone: it is over as well.
    if (fl_emul && (ds.devtip & 0xFF) == devmodel::k3d) {
        fl_emul = false;
        sbEmul->setChecked(false);
        sbEmul->setEnabled(true);
    }
}

void TFmDiag::tReleaseTimer() {
    if (!pendingRelease_) {
        tRelease->stop();
        return;
    }
    // Never inside another operation's wait (its writes keep their order), nor inside a search,
    // which closes and opens the port itself.
    if (currentWriteOut_ || busy.sum() != 0 || (dev_link && dev_link->fl_con != 0)) return;
    tryPendingRelease(kReleaseRetryAttempts);
}

void TFmDiag::releaseCurrentBeforeExit(ProgramEnd end) {
    if (mayEmulate_ || currentWriteOut_) {
        // The end came during a switch, or after a switch-on whose reply never came: a switch
        // still going stops there (as at the window's close), its request is dropped so that no
        // repeat of it follows, and what it may have switched on is switched off.
        ++closings_;
        StopDiag();
        if (mayEmulate_ && !fl_emul) emulOffAtClose();
    }
    releaseCurrent();
    if (!pendingRelease_) return;
    tRelease->stop();
    const PendingRelease p = *pendingRelease_;
    const auto until = platform::Clock::now() + std::chrono::milliseconds(platform::scaledMs(kExitReleaseMs));
    // Each try waits on the line; without a port to the sensor there is nothing to wait on.
    while (reachReleasePort(p, true) && !tryPendingRelease(kReleaseRetryAttempts, true) &&
           platform::Clock::now() < until) {
    }
    if (!pendingRelease_) return;
    const std::string line = "Принудительный ток выхода датчика " + std::to_string(p.address) + " (" +
                             std::to_string(p.microamps) + " мкА) не снят: нет связи.";
    log(line);
    // Nobody is there to answer a box at an unattended end: it would hold the program open.
    if (end == ProgramEnd::ByUser) platform::showMessage(line);
}

bool TFmDiag::writeEmulDistance(std::int64_t distance, int attempts) {
    const std::optional<std::int64_t> code = diagEmulCode(ds.zl0, static_cast<double>(distance), ds.onekoef);
    // Without a spectral step there is no code to write.
    if (!code) return false;
    const std::uint16_t words[] = {static_cast<std::uint16_t>(*code % 65536),
                                   static_cast<std::uint16_t>(*code / 65536)};
    return writeRegisters(regmap::emul_dist, words, 2, {.attempts = attempts, .priority = kEmulPrior});
}

void TFmDiag::emulButtonDown() {
    sbEmul->setChecked(true);
    sbEmul->setEnabled(true);
}

void TFmDiag::EmulOn() {
    const SwitchBusy switching;
    // The window's close (or the program's end) may come in any wait or pause below. It takes the
    // sensor out of what the switch may have put it in (FormClose), so the switch goes no further
    // and leaves the window's state to it.
    const auto closedMeanwhile = closeWatch();
    sbEmul->setEnabled(false);
    if ((ds.devtip & 0xFF) == devmodel::k3d) {
        const bool forced = writeCurrent(kTestCurrent);
        if (closedMeanwhile()) return;
        if (!forced) {
            // The button stays up: no emulation began. The current may have been taken all the
            // same; it counts as forced, and the window's close releases it.
            sbEmul->setChecked(false);
            sbEmul->setEnabled(true);
            linkError();
            return;
        }
        currentForced_ = true;
        fl_emul = true;
        if (MainWindowFace* f = mainWindow(); f && !f->mainWidget()->isEnabled())
            f->mainWidget()->setEnabled(true);
        emulButtonDown();
        for (QWidget* w : {static_cast<QWidget*>(lbl), static_cast<QWidget*>(LBH), static_cast<QWidget*>(edl),
                           static_cast<QWidget*>(edH), static_cast<QWidget*>(lbIOut)})
            w->hide();
        ediout->setText(QString::number(kTestCurrent));
        ediout->show();
        ediout->setFocus();
        return;
    }
    // From the moment the write goes out the sensor may be emulating, whatever becomes of its
    // reply: until fl_emul says so or a switch-off follows, the close switches the sensor off.
    mayEmulate_ = true;
    const bool on =
        writeRegister(regmap::emul_mode, 1, {.attempts = kSwitchAttempts, .priority = kEmulPrior});
    if (closedMeanwhile()) return;
    if (!on) {
        // No reply came: the sensor may have taken the write all the same, and stays one to switch
        // off at the close.
        sbEmul->setEnabled(true);
        return;
    }
    pause(kSwitchPauseMs);
    if (closedMeanwhile()) return;
    const bool capture =
        writeRegister(regmap::fl_zahv, 1, {.attempts = kSwitchAttempts, .priority = kEmulPrior});
    if (closedMeanwhile()) return;
    const bool parameter =
        capture && writeRegisters(regmap::emul_par, std::array<std::uint16_t, 2>{kEmulParameter, 0}.data(), 2,
                                  {.attempts = kSwitchAttempts, .priority = kEmulPrior});
    if (closedMeanwhile()) return;
    if (!parameter) {
        fl_emul = true;
        mayEmulate_ = false;
        emulButtonDown();
        return;
    }
    const int ver = dev_link ? dev_link->VerBP : 0;
    if (ver < 30) {
        // Firmware without a step register: calibrate the step against a distance it reads back.
        int d = platform::Word(platform::Round(ds.lmax - kCalibrationMargin));
        if (d > ds.h0) d = ds.h0 * 9 / 10;
        const std::optional<std::int64_t> code = diagEmulCode(ds.zl0, d, ds.onekoef);
        const bool written = code && writeEmulDistance(d, kSwitchAttempts);
        if (closedMeanwhile()) return;
        if (!written) {
            linkError();
        } else {
            pause(kSettlePauseMs);
            if (closedMeanwhile()) return;
            std::uint16_t back[2] = {};
            const bool read = readRegisters(regmap::l_dist, back, 2, {.attempts = kReadBackAttempts});
            if (closedMeanwhile()) return;
            if (!read) {
                linkError();
            } else {
                const double b = static_cast<double>(back[0]) * 65536.0 + back[1];
                if (std::fabs(b - 10.0 * d) > kReadBackTolerance && *code != 0)
                    ds.onekoef = static_cast<double>(static_cast<std::int64_t>(ds.zl0 + b) * kStepScale) /
                                 static_cast<double>(*code);
            }
        }
    }
    fl_emul = true;
    mayEmulate_ = false;
    if (MainWindowFace* f = mainWindow(); f && !f->mainWidget()->isEnabled())
        f->mainWidget()->setEnabled(true);
    if (ds.leveldac == 1) {
        LBH->hide();
        edH->setText(ds.L >= ds.h0 ? QStringLiteral("0")
                                   : QString::number(platform::Trunc(ds.h0 - ds.L + 0.5)));
        edH->show();
        edH->setFocus();
    } else {
        lbl->hide();
        edl->setText(QString::number(platform::Trunc(ds.L + 0.5)));
        edl->show();
        edl->setFocus();
    }
    emulButtonDown();
}

void TFmDiag::emulOffAtClose() {
    EmulOff();
    if (!fl_emul || !dev_link) return;
    log("Режим эмуляции датчика " + std::to_string(dev_link->nd0) +
        " не выключен: нет связи. Выключите его кнопкой \"ЭМУЛ.\" на странице диагностики.");
}

void TFmDiag::EmulOff() {
    const SwitchBusy switching;
    // What a switch-on may have switched on is switched off here; where this fails, fl_emul says
    // the sensor may still emulate.
    mayEmulate_ = false;
    ediout->hide();
    sbEmul->setEnabled(false);
    edl->hide();
    edH->hide();
    lbIOut->show();
    lbl->show();
    LBH->show();
    fl_emul = false;
    if (!writeCurrent(0)) {
        fl_emul = true;
        emulButtonDown();
        return;
    }
    currentForced_ = false;
    if ((ds.devtip & 0xFF) != devmodel::k3d) {
        if (!writeRegister(regmap::emul_mode, 0, {.attempts = kSwitchAttempts, .priority = kEmulPrior})) {
            fl_emul = true;
            emulButtonDown();
            return;
        }
        pause(kSettlePauseMs);
        if (!writeRegister(regmap::fl_zahv, 0, {.attempts = kSwitchAttempts, .priority = kEmulPrior})) {
            sbEmul->setChecked(false);
            sbEmul->setEnabled(true);
            return;
        }
    }
    pause(kSwitchPauseMs);
    sbEmul->setChecked(false);
    sbEmul->setEnabled(true);
}

void TFmDiag::releaseCurrent() {
    if (!currentForced_ && rg2wemulIndex() <= 0) return;
    if (!dev_link || dev_link->t_connect < 2) {
        releaseFailed();
        return;
    }
    if (!writeCurrent(0)) return;
    currentForced_ = false;
    setRg2wemulIndex(0);
    ediout->hide();
    lbIOut->show();
}

void TFmDiag::sbEmulClick() {
    if (!dev_link || dev_link->t_connect < 2) return;
    if (sbEmul->isChecked())
        EmulOn();
    else
        EmulOff();
}

void TFmDiag::rg2wemulClick(int index) {
    if (index < 0 || index > 2) return;
    const int value = kTwoWireCurrents[index];
    const auto closedMeanwhile = closeWatch();
    const bool ok = writeCurrent(value);
    // Closed during the write: the close has released the current, and nobody is there to tell.
    if (closedMeanwhile()) return;
    if (!ok) {
        linkError();
        return;
    }
    currentForced_ = value != 0;
}

void TFmDiag::LBHClick() {
    if (!fl_emul) return;
    LBH->hide();
    edH->show();
    lbl->show();
    edl->hide();
    lbIOut->show();
    ediout->hide();
    const int ver = dev_link ? dev_link->VerBP : 0;
    const bool cm = diagCmMode(ds, ver);
    const double h = cm ? ds.h0 * 10.0 : ds.h0;
    if (h > ds.L) {
        const double diff = cm ? (h - ds.L) / 10 : h - ds.L;
        edH->setText(QString::number(platform::Round(diff)));
    } else {
        edH->setText(QStringLiteral("0"));
    }
    edH->setFocus();
}

void TFmDiag::lblClick() {
    if (!fl_emul) return;
    lbl->hide();
    edl->show();
    LBH->show();
    edH->hide();
    lbIOut->show();
    ediout->hide();
    const int ver = dev_link ? dev_link->VerBP : 0;
    edl->setText(QString::number(platform::Round(diagCmMode(ds, ver) ? ds.L / 10 : ds.L)));
    edl->setFocus();
}

void TFmDiag::lbIOutClick() {
    if (!fl_emul) return;
    lbl->show();
    edl->hide();
    LBH->show();
    edH->hide();
    lbIOut->hide();
    // Opened by hand it offers the current the output shows now.
    ediout->setText(QString::number(diagCurrentFromText(std::to_string(platform::Round(ds.iout * 1000)))));
    ediout->show();
    ediout->setFocus();
}

void TFmDiag::edHEnter() {
    const std::int64_t level = typed(edH);
    if (setemullevel(level)) {
        ds.L = std::max(0.0, ds.h0 - static_cast<double>(level));
        LBH->setText(edH->text());
        lbl->setText(u8(platform::FloatToStr(ds.L)));
        edH->hide();
        LBH->show();
    } else {
        edH->setText(QString::number(ds.h0));
        edH->selectAll();
        edH->setFocus();
    }
}

void TFmDiag::edlEnter() {
    const std::int64_t distance = typed(edl);
    if (setemuldist(distance)) {
        ds.L = static_cast<double>(distance);
        LBH->setText(ds.L >= ds.h0 ? QStringLiteral("0") : u8(platform::FloatToStr(ds.h0 - ds.L)));
        lbl->setText(edl->text());
        edl->hide();
        lbl->show();
    } else {
        edl->selectAll();
        edl->setFocus();
    }
}

void TFmDiag::edioutEnter() {
    const int v = diagCurrentFromText(ediout->text().toStdString());
    ediout->setText(QString::number(v));
    const auto closedMeanwhile = closeWatch();
    const bool ok = writeCurrent(v);
    // Closed during the write: the close has released the current.
    if (closedMeanwhile()) return;
    if (!ok) {
        linkError();
        return;
    }
    currentForced_ = true;
}

void TFmDiag::edHExit() {
    edH->hide();
    LBH->show();
}

void TFmDiag::edlExit() {
    edl->hide();
    lbl->show();
}

void TFmDiag::edioutExit() {
    if (writeCurrent(0)) currentForced_ = false;
    ediout->hide();
    lbIOut->show();
}

bool TFmDiag::setemullevel(std::int64_t level) {
    const int ver = dev_link ? dev_link->VerBP : 0;
    const DiagEmulTarget t = diagLevelTarget(level, ds.h0, ds.lmax, diagCmMode(ds, ver));
    if (!t.ok) {
        platform::showMessage(msg(t.message));
        return false;
    }
    if (t.message) platform::showMessage(msg(t.message));
    if (!t.distance) return true;
    if (!writeEmulDistance(*t.distance, kDistanceAttempts)) {
        linkError();
        return false;
    }
    return true;
}

bool TFmDiag::setemuldist(std::int64_t distance) {
    const int ver = dev_link ? dev_link->VerBP : 0;
    const DiagEmulTarget t = diagDistTarget(distance, ds.lmax, diagCmMode(ds, ver));
    if (t.message) platform::showMessage(msg(t.message));
    if (!writeEmulDistance(*t.distance, kDistanceAttempts)) {
        linkError();
        return false;
    }
    return true;
}
