// The monitor window's save-to-flash service: the one road by which the monitor, the factory
// windows, the calibration routines and the minimum-amplitude-line tools commit the sensor's
// parameter block to its flash.
#include <QPushButton>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "mainwindow/program_state.h"
#include "monitor/busy_count.h"
#include "monitor/form7.h"
#include "platform/clock.h"
#include "platform/delphi.h"
#include "platform/timescale.h"
#include "production/fm_manufacture.h"
#include "testwindows/fm_man_ch.h"

namespace {

constexpr int kSaved = 0, kFailed = 1;
// A refused save is reported as this plus the sensor's status.
constexpr int kRefusedBase = 1000;
constexpr std::uint16_t kSaveArgument = 100;
constexpr int kWriteAttempts = 50;
constexpr std::uint16_t kReadAttempts = 20;
// The sensor's time to copy its block into flash before it can report. A plain sleep: no
// handler may start another exchange while the flash is being written.
constexpr int kFlashWriteMs = 500;
// sconnect: search the address and open a device connection, ending an open one first.
constexpr int kReconnect = 1, kWhoSave = 25;
using sensorcmd::kBroadcastAddress;

using platform::colors::clLime;
using platform::colors::clRed;

bool productionWindowShows() {
    return platform::shown(fmManufacture) || platform::shown(fmManCh);
}

}  // namespace

void TForm7::restartMonitors(bool monitor, bool regMonitor) {
    if (monitor) BTStart->click();
    if (regMonitor) SBRegMonitor->click();
}

int TForm7::sbp() {
    if (!dev_link || dev_link->t_connect < 2) return kFailed;
    BusyCount busy(fl_mu);
    const bool session = !fwver::isCurrentGeneration(dev_link->VerBP);
    const bool monitorRan = fl_MonitorOn;
    const bool regMonitorRan = fl_RegMonitor;
    if (session) {
        // The device connection would share the line with the monitors' cyclic requests.
        if (fl_MonitorOn) StopMonitor();
        if (fl_RegMonitor) StopRegMonitor();
        const int nd = dev_link->nd0 == 0 ? kBroadcastAddress : dev_link->nd0;
        dev_link->sconnect(fl_anycom ? 0 : ncom_sel, nd, tcol::SearchMode::DeviceConnection, kReconnect,
                           kWhoSave);
        if (!dev_link || dev_link->t_connect != 3) {
            ShowStatus(msg(msgno::kNotConnected), 0, clRed);
            // Nothing was saved, but what ran before goes on running.
            setEnabled(true);
            restartMonitors(monitorRan, regMonitorRan);
            return kFailed;
        }
    }

    int result = kFailed;
    // Within a device connection the sensor does not report the save.
    const CommandResult saved =
        sensorCommand(sensorcmd::kSaveToFlash, kSaveArgument,
                      [] { platform::preciseWaitMs(platform::scaledMs(kFlashWriteMs)); },
                      {.argumentAttempts = kWriteAttempts,
                       .codeAttempts = kWriteAttempts,
                       .readAttempts = kReadAttempts,
                       .alternateRegisters = true,
                       .polls = session ? 0 : 1});
    if (saved.failed == CommandResult::Failed::Argument || saved.failed == CommandResult::Failed::Code) {
        ShowStatus(msg(msgno::kNotConnected), 0, clRed);
    } else {
        const std::uint16_t status = saved.value;
        if (session) {
            ShowStatus(msg(msgno::kBlockSaved), 0, clLime);
            result = kSaved;
        } else if (!saved.ok()) {
            ShowStatus(msg(msgno::kNotConnected), 0, clRed);
        } else if (status == sensorcmd::kDone) {
            ShowStatus(msg(msgno::kBlockSaved), 0, clLime);
            result = kSaved;
        } else {
            ShowStatus(msg(msgno::kWriteError), 0, clRed);
            result = kRefusedBase + status;
        }
    }

    if (session) {
        if (dev_link) dev_link->discon(dev_link->nd0);
        // A production window keeps the monitor disabled while it works. The window is enabled
        // first: a disabled window's buttons take no clicks.
        if (!productionWindowShows()) setEnabled(true);
        restartMonitors(monitorRan, regMonitorRan);
    }
    return result;
}
