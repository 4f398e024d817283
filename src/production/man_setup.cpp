// Showing and closing the production window, its configuration files, service buttons and the
// small services its steps share.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "factory/man_io.h"
#include "factory/reference_distances.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/program_state.h"
#include "platform/clock.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"

namespace fs = std::filesystem;

void TfmManufacture::startClimateTimeout() {
    run.man_climattimeout = false;
    // Ten minutes are scaled by man_timescale, with a floor of 1 ms. A scale of 0.1 gives 60000
    // ms, and a scale of 0 gives 1 ms.
    tclimattimeout->setInterval(std::max(1, static_cast<int>(600000 * man_timescale)));
    tclimattimeout->start();
}

namespace {

std::string configsDir() {
    return exesubdir("configs");
}
std::string exeDir() {
    return platform::executableDir().string();
}

}  // namespace

// Line i of the file fills row i, and lines beyond the table are ignored.
void parseF0Dev(const std::vector<std::string>& lines,
                std::array<std::array<std::uint16_t, 4>, kModelCodes>& f0dev) {
    // Only words 0 and 1 are reset in every row. Words 2 and 3 keep earlier values when a line
    // lacks f2= or f3=.
    for (auto& e : f0dev) e[0] = e[1] = 0;
    // Stored f0, f1, f3, f2: the downward sweep runs from the third word to the fourth.
    static const std::pair<const char*, int> kKeys[] = {{"f0=", 0}, {"f1=", 1}, {"f2=", 3}, {"f3=", 2}};
    for (std::size_t i = 0; i < lines.size() && i < f0dev.size(); ++i) {
        for (const auto& [key, word] : kKeys) {
            const auto at = lines[i].find(key);
            if (at == std::string::npos) continue;
            // The value is the three characters after the key, trimmed. "f2=120" puts 120 into
            // word 3, while "f1=7," leaves "7," and gives 0.
            const std::string v = lines[i].substr(at + 3, 3);
            f0dev[i][word] = static_cast<std::uint16_t>(platform::StrToIntDef(platform::Trim(v), 0));
        }
    }
}

void TfmManufacture::log(const std::string& line) {
    station.log(line);
}

void TfmManufacture::memo(const std::string& line) {
    station.memo(line);
}

void TfmManufacture::MakeDevList() {
    // Blocking signals keeps the refill from firing the model handlers.
    const QSignalBlocker quiet(cbDevType);
    // The model chosen stays chosen across the refill at every show.
    const QString chosen = cbDevType->currentText();
    cbDevType->clear();
    for (const tDevType& t : devtypes)
        if (!t.dir_name.empty()) cbDevType->addItem(QString::fromStdString(t.dir_name));
    // If the earlier choice is gone, the first model added stays selected.
    if (const int i = cbDevType->findText(chosen); i >= 0) cbDevType->setCurrentIndex(i);
    station.modelFolders.clear();
    // modelFolders mirrors the combo's entries in the same order.
    for (int i = 0; i < cbDevType->count(); ++i)
        station.modelFolders.push_back(cbDevType->itemText(i).toStdString());
}

void TfmManufacture::mandev_init() {
    std::vector<std::string> shown;
    // The file's lines are shown in the memo only when readManDev succeeds.
    if (factory::readManDev(adev, adev2, adev_def, &shown)) {
        memo("********* DEV ***********");
        for (const std::string& s : shown) memo(s);
    }
    // A zero among the defaults would leave that REG raised after every restore.
    if (factory::manDevComplete(adev, adev_def)) {
        memo("*************************");
    } else {
        memo("man_dev.txt не найден. Климат и L0 будут сделаны некорректно!");
        platform::showMessage(factory::kManDevWarning);
    }
}

void TfmManufacture::lptlk_init() {
    factory::lptlk_init(lptlk);
}

void TfmManufacture::flangeW_init() {
    // Every width defaults to 10. The file fills entries from index 1, which matches GetPar's row
    // + 1 lookup.
    flangeW.fill(10.0);
    std::vector<std::string> lines;
    // A missing file keeps the defaults and shows no message.
    if (!platform::readTextLines(configsDir() + "/flangew.txt", lines)) return;
    parseDistanceTable(lines, flangeW.data() + 1, kDevTypeCount, dec_sep);
    // A file with fewer than 37 lines is still used; only a warning is shown.
    if (lines.size() < 37) platform::showMessage("Check flangew.txt sensor list!");
}

void TfmManufacture::f0dev_init() {
    std::vector<std::string> lines;
    if (!platform::readTextLines(configsDir() + "/f0_dev.txt", lines)) {
        // With the file missing, f0dev keeps whatever it held before.
        platform::showMessage("Отсутствует файл f0_dev.txt");
        return;
    }
    parseF0Dev(lines, f0dev);
}

void TfmManufacture::LoadPar() {
    std::vector<std::string> lines;
    // Falls back to the executable's folder when the file is missing, empty or starts with an
    // empty line.
    if (platform::readTextLines(configsDir() + "/mandir.txt", lines) && !lines.empty() && !lines[0].empty()) {
        odfz.InitialDir = QString::fromStdString(lines[0]);
    } else {
        odfz.InitialDir = QString::fromStdString(exeDir());
    }
}

void TfmManufacture::savepar() {
    std::string error;
    // A failed save is only logged, and the run continues.
    if (!platform::writeTextLines(configsDir() + "/mandir.txt", {odfz.InitialDir.toStdString()}, &error))
        log(error);
}

// Resets run state and rereads every configuration file on each show, so edits to those files take
// effect on the next show.
void TfmManufacture::FormShow() {
    run.man_devraised = false;
    prevPage_ = PgCtrlOperations->currentIndex();
    // The model list must be rebuilt before run.man_tip is taken from it at the end.
    MakeDevList();
    LoadPar();
    tl->stop();
    run.man_tlbusy = false;
    edflange->clear();
    // The factory-number controls belong to the "znum to flash" feature, which is off here.
    const bool znm = false;
    edzn->setVisible(znm);
    Label9->setVisible(znm);
    cbzn->setVisible(znm);
    if (oplog) oplog->setlines2(mlog);
    log("============== " + nowText() + " ============");
    run.man_vnumdrop = false;
    lptlk_init();
    mandev_init();
    flangeW_init();
    f0dev_init();
    // The shortest form keeps 6.52 whole; one decimal would round the KU of the run.
    if (ku > 0) EdKU->setText(QString::fromStdString(platform::FloatToStr(ku, dec_sep)));
    run.man_busy = false;
    // The result is not checked here; the buttons and the run check the connection again
    // themselves.
    ConBroadcast();
    // An empty folder field starts at the executable's folder, set without firing dirEd1Change.
    if (dirEd1->text().isEmpty()) {
        dirEd1->InitialDir = QString::fromStdString(exeDir());
        const QSignalBlocker quiet(dirEd1);
        dirEd1->setText(dirEd1->InitialDir);
    }
    if (dirEd1->InitialDir.isEmpty()) dirEd1->InitialDir = dirEd1->text();
    run.man_dir = dirEd1->InitialDir.toStdString();
    run.man_pos = cbDir->currentText().toStdString();
    run.man_vnum = static_cast<std::uint16_t>(platform::StrToIntDef(cbVnum->currentText().toStdString(), 0));
    run.man_ops.reset();
    run.man_tip = getdevcode(cbDevType->currentText().toStdString());
    lpr();
}

bool TfmManufacture::FormCloseQuery() {
    if (run.man_busy) return false;  // the run's end needs the window
    // Closing restores raised settings and stops tl, but a running FSK test still blocks the
    // close.
    if (run.man_devraised) restoreDevDefaults();
    tl->stop();
    return !tfsk->isActive();
}

void TfmManufacture::FormClose() {
    trel->stop();
    if (oplog) oplog->freelines2();
}

void TfmManufacture::dirEd1Change() {
    // A folder that is gone falls back to the executable's while the operator works in the window;
    // the settings reader's folder (perhaps on a share not mounted yet) is kept as it was saved.
    if (Showing() && !dirEd1->text().isEmpty() && !fs::is_directory(dirEd1->text().toStdString())) {
        dirEd1->InitialDir = QString::fromStdString(exeDir());
        const QSignalBlocker quiet(dirEd1);
        dirEd1->setText(dirEd1->InitialDir);
    }
    run.man_dir = dirEd1->text().toStdString();
    // Only the operator's choice of folder is kept; the settings reader fills the field unseen.
    if (MainWindowFace* f = mainWindow(); Showing() && f) f->savecfg();
    // The VNum list is refilled for the new folder after every change, including ones made by the
    // settings reader.
    Fill_cbVnum();
}

// Saves the configuration, then unticks the finishing and FZAG boxes without firing their
// handlers, so none of them carries over to another page.
void TfmManufacture::PgCtrlOperationsChange() {
    if (MainWindowFace* f = mainWindow()) f->savecfg();
    for (QCheckBox* b : {cbrepL0, cbrep, cbfsk2, cbsethart, cbgetglp, cbBTName, cbzn, cbWFZ, cbRFZ, cbDFZ})
        SetCheckedSilent(b, false);
    SetCheckBoxes();
}

void TfmManufacture::rep_add(const std::string& path, const std::string& s, int nr) {
    station.rep_add(path, s, nr);
}

void TfmManufacture::logwait(bool on) {
    station.logwait(on);
}

// Service buttons. While a run, the start-up sequence or the FSK test holds the sensor, the
// buttons that talk to it do nothing.

void TfmManufacture::btresetClick() {
    if (run.man_busy || tfsk->isActive()) return;
    restartSensor(manio::kAttempts);
    // Waits two seconds after the restart before reconnecting.
    manPause(2000);
    ConBroadcast();
}

void TfmManufacture::bthrstClick() {
    if (run.man_busy) return;
    // The reset needs the alternate register map. With fl_my_alt at 0 nothing is sent, and the
    // communication error is logged.
    if (regmap::fl_my_alt != 0 && sensorCommand(sensorcmd::kPowerReset, std::nullopt, nullptr,
                                                {.codeAttempts = 3, .alternateRegisters = true, .polls = 0})
                                      .ok()) {
        log("Power reset done");
    } else {
        log("Communication error");
    }
}

void TfmManufacture::btrfbfClick() {
    if (run.man_busy) return;
    if (run.man_tip == 22) log("Переключатель 9600/115200");
    std::uint16_t v = 0;
    // A register number of 0 means the map lacks it; that case and a failed read are both logged
    // as an error.
    if (regmap::fb_switch != 0 &&
        ReadRegs(static_cast<std::uint16_t>(regmap::fb_switch), 1, &v, 20, -1) == 0) {
        log(platform::Format("FB Switch = %d", v));
    } else {
        log("Ошибка связи");
    }
}

void TfmManufacture::btsdClick() {
    if (run.man_busy) return;
    if (ConBroadcast() && dev_link && dev_link->VerBP > 334) SDTest();
}

void TfmManufacture::btrelClick() {
    if (run.man_busy) return;
    // Each start resets the counter, so the first tick writes 0 to both relays.
    relayCount_ = 0;
    if (trel->isActive()) {
        trel->stop();
        btrel->setText(QStringLiteral("Rele"));
    } else {
        relayBusy_ = false;
        trel->start();
        btrel->setText(QStringLiteral("STOP"));
    }
}

void TfmManufacture::trelTimer() {
    // relayBusy_ skips a tick that arrives while the previous tick's writes are still in progress.
    if (relayBusy_) return;
    relayBusy_ = true;
    // The bit alternates 0, 1, 0 across ticks, and the same bit goes to both relays.
    const std::uint16_t bit = static_cast<std::uint16_t>(relayCount_ & 1);
    if (regmap::rele0 == 0 ||
        WriteRegs(static_cast<std::uint16_t>(regmap::rele0), &bit, 1, false, 20, true) != 0)
        log("w rele0 err");
    if (regmap::rele1 == 0 ||
        WriteRegs(static_cast<std::uint16_t>(regmap::rele1), &bit, 1, false, 20, true) != 0)
        log("w rele1 err");
    ++relayCount_;
    relayBusy_ = false;
}

void TfmManufacture::BtWVnumClick() {
    if (run.man_busy) return;
    std::int32_t v = 0;
    // The range is checked before narrowing, so 70000 is refused rather than wrapped.
    if (!platform::TryStrToInt(cbVnum->currentText().toStdString(), v) || v < 0 || v > 65535) {
        log("VNum is not a number");
        return;
    }
    run.man_vnum = static_cast<std::uint16_t>(v);
    // The value is kept in run even without a link; writing it needs t_connect above 1.
    if (!dev_link || dev_link->t_connect <= 1) return;
    if (regmap::vnum != 0 &&
        writeRegisters(regmap::vnum, &run.man_vnum, 1, {.attempts = 20, .priority = 1})) {
        log("VNum = " + std::to_string(run.man_vnum));
    } else {
        log("Communication error");
    }
    station.sbp();
}
