// The production window's sensor: the one alone on the line at address 255, the numbering of a
// bus, the identity commands, and the raised-DEV mode the measuring steps use.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "factory/identify.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "platform/delphi.h"
#include "platform/messages.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"

factory::ConBroadcastOptions TfmManufacture::conOptions() {
    factory::ConBroadcastOptions o;
    // After the search, the log scrolls to its last line so the result is visible.
    o.searched = [this] { mlog->verticalScrollBar()->setValue(mlog->verticalScrollBar()->maximum()); };
    // A new board's firmware is checked on the start-up page only.
    o.crcCheck = [this] {
        // Only runs while the start-up page (tsvl) is the current tab; on other pages the firmware
        // check is skipped.
        if (PgCtrlOperations->currentWidget() == tsvl) CRCCheck();
    };
    // The found sensor's number always goes into the VNum box. A negative row means no model row
    // matched, and the model box keeps its choice.
    o.identified = [this](int row) {
        cbVnum->setEditText(QString::number(run.man_vnum));
        if (row < 0) return;
        {
            // The blocker keeps the model box's own change handler from firing. SetControls then
            // runs exactly once, with cbDevType as the sender.
            const QSignalBlocker quiet(cbDevType);
            cbDevType->setCurrentIndex(row);
        }
        SetControls(cbDevType);
    };
    return o;
}

bool TfmManufacture::ConBroadcast() {
    return factory::ConBroadcast(station, conOptions());
}

void TfmManufacture::lim_dist_off() {
    factory::lim_dist_off(station);
}

void TfmManufacture::btconClick() {
    // Stops the live readout first. A connect is then refused while the FSK test timer runs or a
    // run is busy, and a raised DEV is written back to defaults.
    tl->stop();
    if (tfsk->isActive() || run.man_busy) return;
    if (run.man_devraised) restoreDevDefaults();
    // The run button stays disabled while connecting, and processMessages lets that state repaint
    // before the blocking search.
    btDO->setEnabled(false);
    platform::processMessages();
    if (cbautodir->isChecked()) {
        const QString p = cbDir->currentText();
        // With auto-direction on, the models of kConnectAutoDir with "okno", or model 11 with
        // "oslo", tick L0 and the snapshot box.
        if ((devmodel::among(devmodel::kConnectAutoDir, run.man_tip) && p == QLatin1String("okno")) ||
            (run.man_tip == 11 && p == QLatin1String("oslo"))) {
            cbl0->setChecked(true);
            CBFot->setChecked(true);
        }
    }
    // Only a successful connection clears the rerun flag.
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
        // The error code absorbs a missing folder, which leaves the list empty. Only names parsing
        // to positive integers are listed, sorted numerically: folders "12", "3" and "x" give 3,
        // 12.
        for (const auto& e : std::filesystem::directory_iterator(run.man_dir + "/" + type, ec)) {
            std::int32_t n = 0;
            if (platform::TryStrToInt(e.path().filename().string(), n) && n > 0) numbers.push_back(n);
        }
        std::sort(numbers.begin(), numbers.end());
        for (int n : numbers) cbVnum->addItem(QString::number(n));
    }
    // A known sensor number is shown even when no folder holds it; otherwise the first listed
    // number is chosen.
    if (run.man_vnum != 0) {
        cbVnum->setEditText(QString::number(run.man_vnum));
    } else if (cbVnum->count() > 0) {
        cbVnum->setCurrentIndex(0);
    }
}

StepResult TfmManufacture::SetVnum() {
    return factory::SetVnum(station, {.prefix = edvn->text().toStdString(), .vn500 = cbvn500->isChecked()});
}

StepResult TfmManufacture::SetZNum() {
    // The callback empties the typed number and unticks its box without running their handlers.
    return factory::SetZNum(
        station, {.typed = edzn->text().toStdString(), .connect = conOptions(), .clearField = [this] {
                      {
                          const QSignalBlocker quiet(edzn);
                          edzn->clear();
                      }
                      SetCheckedSilent(cbzn, false);
                  }});
}

int TfmManufacture::SetBTName(bool classic) {
    factory::BTNameOptions o;
    o.classic = classic;
    o.connect = conOptions();
    return factory::SetBTName(station, o);
}

int TfmManufacture::SetSoftConfReg(std::uint16_t sc, std::uint16_t reg) {
    return factory::SetSoftConfReg(station, sc, reg);
}

// Raised DEV

int TfmManufacture::setsclk(std::uint16_t sclk) {
    return factory::setsclk(station, sclk);
}

int TfmManufacture::setdev(const std::vector<std::uint16_t>& values) {
    return factory::setdev(station, values);
}

void TfmManufacture::restoreDevDefaults() {
    factory::restoreDevDefaults(station);
}

bool TfmManufacture::raiseDev() {
    // The "+Ghz" box decides how DEV is raised.
    return factory::raiseDev(station, cb3gf->isChecked());
}

bool TfmManufacture::AfterFot() {
    return factory::AfterFot(station);
}

bool TfmManufacture::restoreDev() {
    return factory::restoreDev(station);
}
