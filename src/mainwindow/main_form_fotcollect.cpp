// The debug-file collection: spectrum snapshots of one sensor or of every sensor on the bus,
// recorded over the sensor's measuring modes into photo folder/fot/<factory number>_<address>
// and, on request, packed into a zip archive of the whole fot folder.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/main_form.h"
#include "monitor/feature_flags.h"
#include "monitor/fm_comment.h"
#include "monitor/form5.h"
#include "monitor/form7.h"
#include "monitor/fot_collect.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/textfile.h"
#include "testwindows/read_buffer_fot.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLastAddress = 253;
// The series button reads the type register only from the firmware that has it.
constexpr int kTipFrom = 95;
// A silent address is given up quickly; the sensor being collected gets the patient count.
constexpr int kProbeAttempts = 3;
constexpr int kReadAttempts = 20;
constexpr int kWriteAttempts = 3;
constexpr int kPutBackTries = 3;
// The sensor settles into a new mode, or a new channel of model 33, before the recording.
constexpr int kSettleMs = 500;
constexpr int kSettle33Ms = 2000;
// Model 33 re-reads its beam geometry when its view mode is cycled before channel 32.
constexpr int kViewModeCycleMs = 2000;
// The spectrum buffer's start for tanks beyond 25 m, and the pause before the second recording.
constexpr std::uint16_t kLongDistanceN0 = 185;
constexpr int kLongDistancePauseMs = 100;
constexpr int kSummaryRuleLength = 67;
constexpr int kFirstCount = 10;
constexpr int kBaudLow = 9600, kBaudHigh = 115200, kBaudProduction = 460800;

void logLine(const std::string& line) {
    if (oplog) oplog->Add(line);
}

// Register 0 stands for one the firmware lacks (see present below): never read or written here.
constexpr RegOptions kRead{.attempts = kReadAttempts, .mappedOnly = true};
constexpr RegOptions kWrite{.attempts = kWriteAttempts, .mappedOnly = true};

// A register the sensor's firmware does not have is 0 in the map, and register 0 is the
// distance: such a register is never read or written, and the log says why its step is left out.
bool present(int reg, const char* name, int firmware) {
    if (reg > 0) return true;
    logLine(platform::Format("%s: no such register in firmware %d, skipped", name, firmware));
    return false;
}

// Writes n0_mbuf for the long-distance recordings and logs the outcome as the operator knows it.
void writeN0(std::uint16_t value) {
    const std::string what = "w n0_mbuf," + platform::IntToStr(value);
    logLine(writeRegister(regmap::n0_mbuf, value, kWrite) ? what + " ok" : "Error " + what);
}

}  // namespace

void TKavCfgMainForm::btgetfotClick() {
    if (!dev_link) return;
    if (!cballsensorsfot->isChecked() && dev_link->t_connect < 2) {
        logLine(msg(5));
        return;
    }
    if (busy.fl_getfot) {
        // The click is the cancel: the collection sees the flag at its next turn.
        fl_fotstop = true;
        logLine("Stop");
    }
    if (TestFL() != 0) return;
    busy.fl_getfot = 1;
    fl_fotstop = false;
    btgetfot->setText(QString::fromStdString(msg(176)));
    RxKolFot->setValue(kFirstCount);
    // With every sensor on the bus each one's model comes from its own connection: tip stays 0.
    // So it does for a firmware without the type register, as on the series button.
    std::uint16_t tip = 0;
    if (cballsensorsfot->isChecked() || regmap::tip <= 0 || readRegister(regmap::tip, tip, kRead)) {
        Get5regfot(tip & 0xFF);
        fl_fotstop = false;
    } else {
        logLine(msg(msgno::kNotConnected));
    }
    busy.fl_getfot = 0;
    btgetfot->setText(QString::fromStdString(msg(175)));
}

void TKavCfgMainForm::RxSpeedButton5Click() {
    if (!dev_link || dev_link->t_connect < 2) {
        logLine(msg(msgno::kNotConnected));
        return;
    }
    int model = 0;
    if (dev_link->VerBP >= kTipFrom) {
        std::uint16_t tip = 0;
        if (!readRegister(regmap::tip, tip, kRead)) {
            logLine(msg(msgno::kNotConnected));
            return;
        }
        model = tip & 0xFF;
    }
    Get5regfot(model);
    if (CBShowSp->isChecked()) showRecordedSnapshots();
}

namespace {

// What one sensor's recordings need from the window and give back.
struct SensorRun {
    int model = 0;
    int firmware = 0;
    bool longDistance = false;
    QSpinBox* count = nullptr;
    int recorded = 0;           // snapshots written for this sensor
    bool numSl0Failed = false;  // the sensor's num_sl0 could not be put back: the collection ends
};

// One recording: the extended-spectrum window shown once, or twice for a tank beyond 25 m.
void record(SensorRun& run) {
    if (run.longDistance) writeN0(0);
    platform::scaledPause(run.model == devmodel::k64Beam ? kSettle33Ms : kSettleMs);
    if (!Form5.get()) return;
    Form5->ShowModal();
    run.recorded += Form5->recorded;
    if (!run.longDistance) return;
    writeN0(kLongDistanceN0);
    platform::scaledPause(kLongDistancePauseMs);
    Form5->ShowModal();
    run.recorded += Form5->recorded;
}

// The comment the recordings of a pass carry: "USE!" on the first pass of the common models.
void setPassComment(bool use) {
    if (!fmComment.get()) return;
    fmComment->CBComment->setChecked(use);
    fmComment->edComment->setText(use ? QStringLiteral("USE!") : QString());
    if (use && fot_file) fot_file->comment = "USE!";
}

// The mode passes of one sensor and its restoration. False when the sensor was left before any
// pass (its first read or write failed): it is not counted.
bool collectSensor(SensorRun& run) {
    const bool special = run.model == devmodel::k3d || run.model == devmodel::k64Beam;
    const int sweepReg = fotcollect::sweepsChannels(run.model, run.firmware) ? regmap::nch : regmap::reg_w;
    std::uint16_t initialReg = 0;
    const bool hasViewMode = special && present(regmap::d3_modeview, "d3_modeview", run.firmware);
    if (hasViewMode) {
        if (!writeRegister(regmap::d3_modeview, 1, kWrite)) {
            logLine(msg(msgno::kLinkError));
            return false;
        }
        platform::scaledPause(kSettleMs);
    } else if (!readRegister(regmap::reg, initialReg, kRead)) {
        logLine(msg(msgno::kLinkError));
        return false;
    }
    // The modes this sensor allows, from the sensor itself: on a bus each sensor has its own.
    std::uint16_t modeConf = 0;
    if (!special && regmap::mode_conf_reg > 0 && !readRegister(regmap::mode_conf_reg, modeConf, kRead))
        modeConf = 0;

    std::uint16_t numSl0 = 0;
    bool numSl0Read = false;
    const std::vector<fotcollect::Recording> plan =
        fotcollect::planPasses(run.model, run.firmware, initialReg, modeConf);
    const bool sweeps = std::any_of(plan.begin(), plan.end(), [](const auto& r) { return r.value >= 0; });
    const bool canSweep =
        !sweeps || present(sweepReg, sweepReg == regmap::nch ? "nch" : "reg_w", run.firmware);
    for (const fotcollect::Recording& r : plan) {
        if (fl_fotstop) break;
        // A pass that needs a register the firmware lacks records nothing.
        if (r.value >= 0 && !canSweep) continue;
        if (r.cycleViewMode && !hasViewMode) continue;
        fl_fotpar = true;
        run.count->setValue(r.count);
        setPassComment(r.useComment);
        if (r.pass == 1 && present(regmap::num_sl0, "num_sl0", run.firmware)) {
            if (readRegister(regmap::num_sl0, numSl0, kRead)) {
                numSl0Read = true;
                if (!writeRegister(regmap::num_sl0, 1, kWrite)) logLine(msg(msgno::kLinkError));
            } else {
                logLine(msg(msgno::kLinkError));
            }
        }
        if (r.value < 0) {
            record(run);
            continue;
        }
        if (r.cycleViewMode) {
            bool cycled = writeRegister(regmap::d3_modeview, 2, kWrite);
            if (cycled) {
                platform::scaledPause(kViewModeCycleMs);
                cycled = writeRegister(regmap::d3_modeview, 1, kWrite);
            }
            if (!cycled) {
                logLine(msg(msgno::kLinkError));
                continue;
            }
            platform::scaledPause(kViewModeCycleMs);
        }
        if (!writeRegister(sweepReg, platform::Word(r.value), kWrite)) {
            logLine(msg(msgno::kLinkError));
            // Put the sensor back in the mode it works in and give up its sweep.
            for (int i = 0; i < kPutBackTries && (!special || hasViewMode); ++i)
                if (special ? writeRegister(regmap::d3_modeview, 0, kWrite)
                            : writeRegister(regmap::reg_w, initialReg, kWrite))
                    break;
            break;
        }
        logLine(platform::Format("W %d,%d : ok;", sweepReg, r.value));
        record(run);
    }

    if (numSl0Read && !writeRegister(regmap::num_sl0, numSl0, kWrite)) {
        logLine(msg(msgno::kLinkError));
        run.numSl0Failed = true;
        return true;
    }
    if (run.longDistance) writeN0(0);
    if (special) {
        if (hasViewMode && !writeRegister(regmap::d3_modeview, 0, kWrite)) logLine(msg(msgno::kLinkError));
        return true;
    }
    std::uint16_t reg = 0;
    if (!readRegister(regmap::reg, reg, kRead)) {
        logLine(msg(msgno::kLinkError));
    } else if (reg != initialReg) {
        if (writeRegister(regmap::reg_w, initialReg, kWrite))
            logLine(platform::Format("w Reg = %d ok", initialReg));
        else
            logLine(msg(msgno::kLinkError));
    }
    return true;
}

}  // namespace

void TKavCfgMainForm::Get5regfot(int model) {
    if (!dev_link || !fot_file) return;
    if (dev_link->t_connect == 0) dev_link->sconnect(dev_link->ncom0, 1, tcol::SearchMode::Search, 1, 0);
    if (const TForm7* monitor = Form7.built(); monitor && (monitor->fl_MonitorOn || monitor->fl_RegMonitor)) {
        platform::showMessage(msg(38));
        return;
    }
    if (fl_viewmode) {
        platform::showMessage(msg(42));
        return;
    }
    const std::string photo = DirEd->text().toStdString();
    std::string archive;
    if (cbarcfot->isChecked()) {
        const fotcollect::ArchiveName name = fotcollect::archiveName(photo);
        if (name.warnOldArchives) platform::showMessage(platform::Format(msg(178), photo));
        archive = name.path;
        if (archive.empty()) {
            // Every name is taken and none is overwritten: this collection makes no archive.
            cbarcfot->setChecked(false);
        } else {
            // The empty file takes the name until the archive replaces it.
            platform::appendTextLines(archive, {});
        }
    }
    auto dropReservedArchive = [&] {
        std::error_code ec;
        if (!archive.empty() && fs::exists(archive, ec) && fs::file_size(archive, ec) == 0)
            fs::remove(archive, ec);
    };

    int collected = 0;
    for (int k = 1; k <= kLastAddress; ++k) {
        if (fl_fotstop) break;
        std::uint16_t sn = 0;
        if (cballsensorsfot->isChecked()) {
            if (dev_link->ncom0 == 0) dev_link->sconnect(ncom_sel, k, tcol::SearchMode::Search, 1, 0);
            if (!readRegister(regmap::znum, sn,
                              {.attempts = kProbeAttempts, .address = k, .mappedOnly = true})) {
                logLine(platform::Format("ModBus %d > No answer", k));
                continue;
            }
            dev_link->sconnect(dev_link->ncom0, k, tcol::SearchMode::Search, 1, 0);
            if (dev_link->t_connect < 2) {
                logLine(platform::Format("ModBus %d > No answer", k));
                continue;
            }
            model = dev_link->dTip & 0xFF;
            // The HART modem reaches one sensor only.
            if (dev_link->fl_fsk > 0) cballsensorsfot->setChecked(false);
        } else {
            if (k > 1) break;
            if (!readRegister(regmap::znum, sn, kRead)) {
                logLine(msg(msgno::kLinkError));
                break;
            }
        }
        const std::string folder =
            photo + "/fot/" + platform::IntToStr(sn) + "_" + platform::IntToStr(dev_link->nd0);
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder, ec)) {
            dropReservedArchive();
            platform::showMessage("Could not create " + folder);
            return;
        }
        fot_file->SetPath(folder);

        if (devmodel::hasBeamBuffer(model, dev_link->VerBP)) {
            logLine(platform::Format("s/n%6d > Read buffer...", sn));
            int baud = kBaudLow;
            if (cbHiSpd->isChecked()) baud = (fl_xxx & xxxflag::manufacture) ? kBaudProduction : kBaudHigh;
            if (ReadBufferFot(fot_file->path, baud) == 0)
                ++collected;
            else
                logLine(platform::Format("s/n%6d > Get fot ERROR", sn));
            continue;
        }
        SensorRun run;
        run.model = model;
        run.firmware = dev_link->VerBP;
        run.longDistance = cblongdistfot->isChecked();
        run.count = RxKolFot;
        const bool passesRan = collectSensor(run);
        // A sensor that could not be put back ends the collection uncounted.
        if (run.numSl0Failed) break;
        // A sensor counts only when some snapshot of it was written.
        if (passesRan && run.recorded > 0) ++collected;
    }

    RxKolFot->setValue(kFirstCount);
    if (cbarcfot->isChecked() && !archive.empty()) {
        if (!fotcollect::packFolder(photo + "/fot", archive).empty()) {
            logLine("zip error");
            cbarcfot->setChecked(false);
            cbarcfot->setEnabled(false);
        } else {
            logLine("..> " + archive);
        }
    }
    if (cballsensorsfot->isChecked()) {
        logLine(std::string(kSummaryRuleLength, '='));
        logLine(collected > 0 ? platform::Format(msg(177), collected) : std::string("NO SENSORS FOUND"));
    }
}
