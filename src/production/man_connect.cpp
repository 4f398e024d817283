// The production window's sensor: the one alone on the line at address 255, the numbering of a
// bus, the identity commands, and the raised-DEV mode the measuring steps use.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/form7.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "factory/man_io.h"

namespace {

using sensorcmd::kDone;
// The sensor has its answer to the identity commands ready within this.
constexpr int kCommandWaitMs = 500;
constexpr int kSoftConfWaitMs = 1000;

// Gives a command and reads its result after the wait; false when any access failed.
bool command(std::uint16_t code, std::uint16_t arg, std::uint16_t& result) {
    const CommandResult r = sensorCommand(code, arg, manio::manWait(kCommandWaitMs));
    result = r.value;
    return r.ok();
}

}  // namespace

bool TfmManufacture::ConBroadcast() {
    if (Form7 && Form7->fl_FotView) return false;
    if (!dev_link) {
        log("Nobody online.");
        return false;
    }
    const int previous = dev_link->t_connect >= 2 ? dev_link->nd0 : 0;
    const auto reconnectPrevious = [&] {
        if (previous != 0) manio::search(dev_link->ncom0, previous, manio::kWhoProduction);
    };
    manio::search(ncom_sel, 255, manio::kWhoProduction);
    mlog->verticalScrollBar()->setValue(mlog->verticalScrollBar()->maximum());
    if (dev_link->t_connect < 2) {
        log("Nobody online.");
        reconnectPrevious();
        return false;
    }
    if (PgCtrlOperations->currentWidget() == tsvl && dev_link->fl_nohartfsk == 0) CRCCheck();
    std::uint16_t vn = 0, tip = 0;
    if (!manio::read(regmap::vnum, vn) || !manio::read(regmap::tip, tip)) {
        log("R Vnum,tip: ERROR");
        reconnectPrevious();
        return false;
    }
    run.man_vnum = vn;
    run.man_tipword = tip;
    run.man_tip = tip & 0xFF;
    for (auto* set : {&adev, &adev2, &adev_def}) {
        if (devmodel::among(devmodel::kWideNsp, run.man_tip)) {
            (*set)[1] = 4000;
        } else if (run.man_tip == devmodel::k3d) {
            set->fill(960);
        } else {
            (*set)[1] = 2000;
        }
    }
    cbVnum->setEditText(QString::number(run.man_vnum));
    // A type the device-model table does not hold selects nothing.
    const int row = getdevindexbycode(run.man_tip);
    if (row >= 0 && row < cbDevType->count()) {
        {
            const QSignalBlocker quiet(cbDevType);
            cbDevType->setCurrentIndex(row);
        }
        SetControls(cbDevType);
        run.man_tip = tip & 0xFF;
    }
    lim_dist_off();
    std::uint16_t swc = 0;
    if (!manio::read(regmap::fl_swc, swc)) {
        log("R fl_swc: ERROR");
    } else {
        log(platform::Format("ND=%d; Vnum=%d; Tip=%s; SWC=%d;", dev_link->nd0, run.man_vnum,
                             row >= 0 ? cbDevType->itemText(row).toStdString() : std::string(), swc));
    }
    return true;
}

void TfmManufacture::lim_dist_off() {
    if (!dev_link || dev_link->VerBP < 335 || run.man_tip == devmodel::k3d) return;
    std::uint16_t v = 0;
    if (!manio::read(regmap::fl_lim_dist, v)) {
        log("Communication error");
        return;
    }
    if (v == 0) return;
    if (!manio::write(regmap::fl_lim_dist, 0)) {
        log("Communication error");
        return;
    }
    if (Form7 && Form7->sbp() == 0) {
        log(nowText() + "> W fl_lim_dist,0 ok");
    } else {
        log("W fl_lim_dist,0: save failed");
    }
}

void TfmManufacture::btconClick() {
    tl->stop();
    if (tfsk->isActive() || run.man_busy) return;
    if (run.man_devraised) restoreDevDefaults();
    btDO->setEnabled(false);
    platform::processMessages();
    if (cbautodir->isChecked()) {
        const QString p = cbDir->currentText();
        if ((devmodel::among(devmodel::kConnectAutoDir, run.man_tip) && p == QLatin1String("okno")) ||
            (run.man_tip == 11 && p == QLatin1String("oslo"))) {
            cbl0->setChecked(true);
            CBFot->setChecked(true);
        }
    }
    if (ConBroadcast()) run.man_rerun = false;
    btDO->setEnabled(true);
}

void TfmManufacture::Fill_cbVnum() {
    const QSignalBlocker quiet(cbVnum);
    cbVnum->clear();
    const std::string type = cbDevType->currentText().toStdString();
    if (!run.man_dir.empty() && !type.empty()) {
        std::error_code ec;
        std::vector<int> numbers;
        for (const auto& e : std::filesystem::directory_iterator(run.man_dir + "/" + type, ec)) {
            std::int32_t n = 0;
            if (platform::TryStrToInt(e.path().filename().string(), n) && n > 0) numbers.push_back(n);
        }
        std::sort(numbers.begin(), numbers.end());
        for (int n : numbers) cbVnum->addItem(QString::number(n));
    }
    if (run.man_vnum != 0) {
        cbVnum->setEditText(QString::number(run.man_vnum));
    } else if (cbVnum->count() > 0) {
        cbVnum->setCurrentIndex(0);
    }
}

StepResult TfmManufacture::SetVnum() {
    std::int32_t prefix = platform::StrToIntDef(edvn->text().toStdString(), 0);
    // The prefix and a three-digit address must fit one register.
    if (prefix < 0 || prefix > 65) {
        log("Vnum prefix must be in 0..65");
        return StepResult::Failed;
    }
    run.man_vnpref = static_cast<std::uint16_t>(prefix);
    log("Searching...");
    dev_link->MaxNum = 245;
    dev_link->fl_loop = false;
    manio::search(ncom_sel, 0, manio::kWhoProduction);
    std::vector<int> found;
    for (int i = 0; i < dev_link->kol && i < kDevListSize; ++i)
        if (dev_link->devlist[i].nd <= 255) found.push_back(dev_link->devlist[i].nd);
    if (found.empty()) return StepResult::Failed;
    std::vector<int> answering;
    for (int nd : found) {
        manio::search(dev_link->ncom0, nd, manio::kWhoProduction);
        if (dev_link->t_connect >= 2) answering.push_back(nd);
    }
    bool allDone = true;
    StepResult result = StepResult::Done;
    for (std::size_t i = 0; i < answering.size(); ++i) {
        pb1->setValue(static_cast<int>(platform::Round(static_cast<double>(i) * 1000 / answering.size())));
        if (run.man_stop) {
            log("Aborted by user.");
            pb1->setValue(0);
            return StepResult::Stopped;
        }
        const int nd = answering[i];
        manio::search(dev_link->ncom0, nd, manio::kWhoProduction);
        if (dev_link->t_connect < 2) {
            allDone = false;
            continue;
        }
        std::uint16_t vn = 0;
        if (!manio::read(regmap::vnum, vn)) {
            log("read Vn err");
            allDone = false;
            continue;
        }
        log(platform::Format("nd=%d; Vn=%d", nd, vn));
        const auto wanted = static_cast<std::uint16_t>(vnumFor(run.man_vnpref, nd));
        if (wanted == vn || (cbvn500->isChecked() && vn != 500)) continue;
        restartSensor(manio::kAttempts);
        manPause(1000);
        manio::search(dev_link->ncom0, nd, manio::kWhoProduction);
        if (dev_link->t_connect < 2 || !manio::write(regmap::vnum, wanted)) {
            log("write Vn err");
            allDone = false;
            continue;
        }
        log(platform::Format("nd=%d; write Vn =%d", nd, wanted));
        if (Form7 && Form7->sbp() != 0) {
            log(platform::Format("nd=%d; save failed", nd));
            allDone = false;
        }
    }
    dev_link->ncon = 10;
    pb1->setValue(0);
    if (!allDone) result = StepResult::Failed;
    return result;
}

StepResult TfmManufacture::SetZNum() {
    const std::string typed = edzn->text().toStdString();
    std::int32_t n = -1;
    const auto clear = [this] {
        {
            const QSignalBlocker quiet(edzn);
            edzn->clear();
        }
        SetCheckedSilent(cbzn, false);
    };
    // One register holds the number.
    if (!platform::TryStrToInt(typed, n) || n < 0 || n > 65535) {
        memo("Недопустимый заводской номер");
        clear();
        return StepResult::Failed;
    }
    if (!ConBroadcast()) {
        memo("");
        return StepResult::Failed;
    }
    std::uint16_t r = 0;
    StepResult result = StepResult::Failed;
    if (command(sensorcmd::kSetFactoryNumber, static_cast<std::uint16_t>(n), r) && r == kDone) {
        memo(typed == "0" ? "ZNUM удалён" : "Установлен ZNUM = " + typed);
        restartSensor(manio::kAttempts);
        result = StepResult::Done;
    } else {
        memo("Не удалось установить ZNUM");
    }
    clear();
    memo("");
    return result;
}

int TfmManufacture::SetBTName(bool classic) {
    if (devmodel::among(devmodel::kWithoutBluetooth, run.man_tip)) return 0;
    // No sensor to name is no success.
    if (!dev_link || (dev_link->t_connect < 2 && !ConBroadcast())) return 1;
    int result = 0;
    std::uint16_t r = 0;
    if (command(sensorcmd::kSetBluetoothName, 0, r) && r == kDone) {
        memo("set Bluetooth module name OK");
    } else {
        memo("ERROR Bluetooth module name");
        result = 1;
    }
    if (classic) {
        const int ver = dev_link->VerBP;
        if (ver < 329 && !(run.man_tip == devmodel::k3d && ver >= 325)) {
            memo(platform::Format("%d firmware may not set BT Classic mode", ver));
            memo("Use vbp.329.4 or higher");
        } else if (command(sensorcmd::kBluetoothClassic, 0, r) && r == kDone) {
            memo("set Bluetooth Classic OK");
        } else {
            memo("ERROR seting Bluetooth Classic mode");
            memo("Check UART RX-TX lines");
            result += 2;
        }
    }
    return result;
}

int TfmManufacture::SetSoftConfReg(std::uint16_t sc, std::uint16_t reg) {
    if (!sensorCommand(sensorcmd::kSoftConf, sc, manio::manWait(kSoftConfWaitMs), {.polls = 0}).ok()) {
        log("Communication error;");
        return 1;
    }
    if (reg != 0) {
        if (!manio::write(regmap::reg_w, reg)) {
            log("Communication error;");
            return 1;
        }
        manPause(500);
    }
    return 0;
}

// Raised DEV

int TfmManufacture::setsclk(std::uint16_t sclk) {
    if (!manio::write(regmap::reg_w, 3)) {
        memo(platform::Format("ERR setsclk w reg ,%d", 3));
        return 1;
    }
    manPause(300);
    if (!manio::write(regmap::sclk, sclk)) {
        memo(platform::Format("ERR w sclk,%d", sclk));
        return 1;
    }
    if (!Form7 || Form7->sbp() != 0) {
        memo(platform::Format("ERR sbp > sclk,%d", sclk));
        return 1;
    }
    memo(platform::Format("W sclk,%d : OK", sclk));
    return 0;
}

int TfmManufacture::setdev(const std::vector<std::uint16_t>& values) {
    if (values.size() < 4) return 1;
    bool written = false;
    if (values[0] != 0) {
        if (!manio::write(regmap::reg_w, 1)) {
            memo(platform::Format("ERR setdev w reg,%d", 1));
            return 1;
        }
        manPause(300);
        if (!manio::write(regmap::dev_alt, values[0])) {
            memo(platform::Format("ERR setdev R1 w Dev,%d", values[0]));
            return 1;
        }
        written = true;
    }
    for (int r = 2; r <= 4; ++r) {
        if (values[r - 1] == 0) continue;
        const int reg = regmap::regtab != 0 ? regmap::regtab + (r - 1) * 31 + 3 : 0;
        if (!manio::write(reg, values[r - 1])) {
            memo(platform::Format("ERR setdev r%d w %d,%d", r, reg, values[r - 1]));
            return 1;
        }
        written = true;
    }
    if (written && (!Form7 || Form7->sbp() != 0)) {
        memo("ERR setdev sbp fail");
        return 1;
    }
    run.man_devraised = false;
    for (int i = 0; i < 4; ++i)
        if (values[i] != adev_def[i]) run.man_devraised = true;
    memo(platform::Format("ND%d DEV %d %d %d %d > ok", dev_link ? dev_link->nd0 : 0, values[0], values[1],
                          values[2], values[3]));
    return 0;
}

void TfmManufacture::restoreDevDefaults() {
    if (devmodel::among(devmodel::kSecondRaisedSet, run.man_tip)) setsclk(3);
    if (setdev({adev_def[0], adev_def[1], adev_def[2], adev_def[3]}) != 0)
        log("DEV restore failed: the sensor may keep a raised DEV");
}

bool TfmManufacture::raiseDev() {
    if (!cb3gf->isChecked()) return true;
    int rc = 0;
    if (devmodel::among(devmodel::kSecondRaisedSet, run.man_tip)) {
        setsclk(2);
        rc = setdev({adev2[0], adev2[1], adev2[2], adev2[3]});
    } else if (run.man_tip == devmodel::k3d) {
        return true;
    } else {
        rc = setdev({adev[0], adev[1], adev[2], adev[3]});
    }
    if (rc > 0)
        return platform::askYesNo("Warning! Ошибка при установке повышенной Dev, продолжить с Dev = 960 ?");
    return true;
}

bool TfmManufacture::AfterFot() {
    const std::pair<int, std::uint16_t> writes[] = {
        {regmap::NSP,
         static_cast<std::uint16_t>(devmodel::among(devmodel::kWideNsp, run.man_tip) ? 1000 : 500)},
        {regmap::n0_mbuf, 0},
        {regmap::nmax_w, 500},
        {regmap::N0_w, 3}};
    for (const auto& [reg, value] : writes) {
        if (!manio::write(reg, value)) {
            log(platform::Format("AfterFot: w %d,%d error", reg, value));
            return false;
        }
    }
    if (run.man_pos != "ko30") return true;
    const bool written = manio::queuedWrite(regmap::mash_mbuf, 1);
    log(written ? "MashMBuf = 1;" : "Communication ERROR");
    return written;
}
