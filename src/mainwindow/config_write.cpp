// Checking, writing and saving the configuration: only values that differ from their as-read
// copies go to the sensor, each write is logged, and the parameter block is then saved to the
// sensor's flash after a question.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "mainwindow/config_log.h"
#include "mainwindow/config_plan.h"
#include "mainwindow/config_values.h"
#include "mainwindow/main_form.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"

namespace {

constexpr int kWriteAttempts = 10;
constexpr std::uint16_t kApplicationAttempts = 20;
// The write reconnects by searching that address, without ending an open connection.
constexpr int kWhoWrite = 0, kWhoSave = 3;
// A typed minimum distance this small is taken for an unfinished entry.
constexpr int kSmallestTypedLmin = 99;
// The sensor takes this long after an application change before its block can be read again.
constexpr int kApplicationSettleMs = 500;
// Save to flash: the argument, the command, and the sensor's time to write its flash.
constexpr std::uint16_t kSaveArgument = 1;
constexpr int kSaveArgumentRepeats = 30;
constexpr int kFlashWriteMs = 1000;
constexpr int kSaveReadAttempts = 20;
constexpr int kCalibrationSheet = 7;

// Results of WriteConfig and SBP.
constexpr int kWriteOk = 0, kNotConnected = 1, kLinkError = 2, kNoDeviceConnection = 3;
// The operator answered "No" to the save question: nothing was saved.
constexpr int kSaveDeclined = 4;

int broadcastAsDevice(int nd) {
    return nd == 0 ? sensorcmd::kBroadcastAddress : nd;
}

}  // namespace

void TKavCfgMainForm::CheckConfig() {
    cf_changed = 0;
    if (shownConfigSheet_ != kCalibrationSheet) fl_curout = false;
    if (!configDiffers()) return;
    cf_changed = 1;
    if (platform::askYesNo(msg(16))) {
        fl_writeconf = 1;
        if (WriteConfig() == kWriteOk && SBP() != kWriteOk) {
            configlog::add(msg(msgno::kBlockNotSaved));
            platform::beep();
        }
        fl_writeconf = 0;
        return;
    }
    restoreConfigFromCopies();
    drawconfig();
}

int TKavCfgMainForm::WriteConfig() {
    // A minimum distance typed without leaving the field is taken over; a number beyond 16 bits
    // is no distance at all and is left out.
    std::int32_t typed = 0;
    if (!platform::TryStrToInt(edlmin->text().toStdString(), typed)) typed = 0;
    if (typed >= 0 && typed <= 0xFFFF && typed != cf_lmin && typed > kSmallestTypedLmin)
        cf_lmin = static_cast<std::uint16_t>(typed);
    if (cf_lmin != 0 && cf_lmin != cf_lmin_rd) cf_N0 = getN0(cf_lmin);

    if (dev_link)
        dev_link->sconnect(dev_link->ncom0, broadcastAsDevice(dev_link->nd0), tcol::SearchMode::Search, 0,
                           kWhoWrite);
    if (!connected()) {
        configlog::add(msg(msgno::kNotConnected));
        return kNotConnected;
    }
    const int fw = dev_link->VerBP;
    int result = kWriteOk;
    for (const ConfigWrite& w : configWritePlan(fw, cf_tip & 0xFF)) {
        if (!writeRegisters(static_cast<std::uint16_t>(w.reg), w.values.data(),
                            static_cast<std::uint16_t>(w.values.size()), {.attempts = kWriteAttempts})) {
            result = kLinkError;
            break;
        }
        configlog::add(w.logLine);
        // What reached the sensor is now its reading; rows after a failure keep their copies,
        // so that they stay pending for the next write.
        std::copy(w.values.begin(), w.values.end(), w.copy);
    }
    if (result == kWriteOk && fw >= 285) result = writeApplication(fw);
    configlog::add(msg(result == kWriteOk ? msgno::kConfigWritten : msgno::kLinkError));
    if (result == kWriteOk) takeConfigCopies();
    cf_changed = 0;
    return result;
}

int TKavCfgMainForm::writeApplication(int fw) {
    std::uint16_t sensorReg = 0;
    if (!readRegister(regmap::reg, sensorReg, {.attempts = kApplicationAttempts})) {
        configlog::add(msg(msgno::kLinkError));
        return kLinkError;
    }
    const int model = cf_tip & 0xFF;
    std::uint16_t value = cf_reg;
    // These firmwares number the two applications of the bulk-solid models 3 and 5.
    if ((model == devmodel::kBulk1 || model == devmodel::kBulk2) && fw >= 293 && fw <= 307)
        value = cf_reg == 1 ? 3 : 5;
    if (sensorReg == value || value == 0) {
        cf_reg_rd = cf_reg;
        return kWriteOk;
    }
    if (!writeRegister(regmap::reg_w, value, {.attempts = kApplicationAttempts})) {
        configlog::add(msg(msgno::kLinkError));
        return kLinkError;
    }
    configlog::add("W" + std::to_string(regmap::reg_w) + "=" + std::to_string(value) + " //REG");
    cf_reg_rd = cf_reg;
    platform::scaledPause(kApplicationSettleMs);
    ReadConfig(static_cast<std::uint8_t>(openConfigPage()));
    return kWriteOk;
}

int TKavCfgMainForm::SBP() {
    if (!connected()) {
        configlog::add(msg(msgno::kNotConnected));
        return kNotConnected;
    }
    if (!platform::askYesNo(msg(63))) return kSaveDeclined;
    setEnabled(false);
    const int fw = dev_link->VerBP;
    const int nd = broadcastAsDevice(dev_link->nd0);
    const bool session = !fwver::isCurrentGeneration(fw);
    if (session && dev_link->t_connect < 3) {
        dev_link->sconnect(dev_link->ncom0, nd, tcol::SearchMode::DeviceConnection, 1, kWhoSave);
        if (!dev_link || dev_link->t_connect < 3) {
            setEnabled(true);
            configlog::add(msg(msgno::kNotConnected));
            return kNoDeviceConnection;
        }
    }
    int result = kWriteOk;
    auto fail = [&result](int message) {
        platform::beep();
        configlog::add(msg(message));
        result = kLinkError;
    };
    // Without a device connection the sensor reports its save; a command that never arrived has
    // nothing to report.
    const CommandResult saved =
        sensorCommand(sensorcmd::kSaveToFlash, kSaveArgument, scaledPauseFor(kFlashWriteMs),
                      {.argumentAttempts = kSaveArgumentRepeats,
                       .codeAttempts = rw_tries,
                       .readAttempts = kSaveReadAttempts,
                       .alternateRegisters = true,
                       .polls = session ? 0 : 1});
    if (!saved.ok()) {
        fail(msgno::kWriteError);
        // A code whose reply was lost may still have been taken: the save gets its time.
        if (saved.failed == CommandResult::Failed::Code) platform::scaledPause(kFlashWriteMs);
    } else if (!session && !saved.done()) {
        fail(195);
    }
    if (session && dev_link) dev_link->discon(dev_link->nd0);
    setEnabled(true);
    return result;
}

void TKavCfgMainForm::sbReadconfClick() {
    if (curcal_state > 0 || fl_curtest || otherOperationRuns()) return;
    if (MaskEdit1->isEnabled()) MaskEdit1->setFocus();
    platform::processMessages();
    ReadConfig(static_cast<std::uint8_t>(openConfigPage()));
    fl_readconf = 0;
}

void TKavCfgMainForm::sbWritConfClick() {
    if (curcal_state > 0 || fl_curtest || otherOperationRuns() || !fl_ext) return;
    fl_writeconf = 1;
    if (MaskEdit1->isEnabled()) MaskEdit1->setFocus();
    configlog::add(msg(51) + configlog::stamp());
    if (WriteConfig() != kWriteOk) {
        configlog::add(msg(53));
        platform::beep();
    } else {
        configlog::add(msg(msgno::kSavingBlock) + ": " + configlog::stamp());
        if (SBP() != kWriteOk) {
            configlog::add(msg(msgno::kBlockNotSaved));
            platform::beep();
        } else {
            configlog::add(msg(msgno::kBlockSaved));
        }
    }
    fl_writeconf = 0;
}

void TKavCfgMainForm::sbSBPClick() {
    if (otherOperationRuns()) return;
    fl_sbpconf = 1;
    configlog::add(msg(msgno::kSavingBlock) + ": " + configlog::stamp());
    if (SBP() != kWriteOk) {
        configlog::add(msg(msgno::kBlockNotSaved));
        platform::beep();
    }
    fl_sbpconf = 0;
}
