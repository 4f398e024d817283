// The zero level corrected at the report distance: the finished sensor measures a target at a
// known distance until the reading is stable, and its ZL0 is moved so that it reports that
// distance.
#include <QComboBox>
#include <algorithm>

#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/form7.h"
#include "platform/delphi.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "factory/man_io.h"

namespace {

using platform::Format;

constexpr float kMinReportMm = 5000, kMaxReportMm = 8000;
constexpr int kFirstMetrologyFirmware = 344;
constexpr int kFirstOneModeFirmware = 323;
constexpr int kSoftConfModel = devmodel::k57K2Lc;
// The sensor restarts within this time.
constexpr int kRestartMs = 2000;
constexpr int kAfterRegMs = 500;
// The first echo is found and the measurement settles within this time.
constexpr int kAfterCaptureMs = 5000;
constexpr int kSampleMs = 50;
constexpr int kMaxSamples = 300;
constexpr int kStableSpan = 20;  // samples whose spread is judged
constexpr int kAveraged = 6;     // last samples averaged once stable
constexpr std::uint16_t kFirstEchoChannel = 3;

}  // namespace

StepResult TfmManufacture::remakezl0() {
    if (!(run.man_lrep >= kMinReportMm && run.man_lrep <= kMaxReportMm)) {
        log("ERR: Lrep должно быть 5..8м");
        return StepResult::Failed;
    }
    if (!dev_link) {
        log("Communication ERROR");
        return StepResult::Failed;
    }
    const int ver = dev_link->VerBP;
    const int model = run.man_tip;
    bool success = false;
    std::string error;
    bool haveNks = false, haveReg = false, haveOneMode = false;
    std::uint16_t nks = 0, reg = 0, zl0 = 0, oneMode = 0;
    const auto restart = [] { restartSensor(manio::kAttempts); };
    const auto setLast = [this](const std::string& line) {
        const int last = mlog->GetCount() - 1;
        if (last >= 0) {
            mlog->Put(last, line);
        } else {
            mlog->Add(line);
        }
    };
    // Steps that end early go on at the restore of what was read; a lambda returning false.
    const auto measure = [&]() -> bool {
        if (!devmodel::isMultiBeam(model) && ver >= kFirstMetrologyFirmware) {
            std::uint16_t v = 0;
            if (!manio::read(regmap::set_metrolog, v)) return error = "ERROR: read set_metrolog", false;
            if (v != 0) {
                memo("Reset...");
                restart();
                manPause(kRestartMs, false);
                if (!manio::write(regmap::set_metrolog, 0)) return error = "ERROR: w set_metrolog", false;
                if (!Form7 || Form7->sbp() != 0) return memo("ERROR: set_metrolog SBP fail"), false;
                memo("w set_metrolog = 0 ok;");
                restart();
                manPause(kRestartMs, false);
            }
        }
        if (model == kSoftConfModel) {
            // The sensor keeps soft configuration 3 only once it is saved; a failed command is
            // no configuration at all.
            if (SetSoftConfReg(3, 1) != 0) return error = "ERROR: Soft_conf = 3", false;
            if (!Form7 || Form7->sbp() != 0) return memo("ERROR: set_metrolog SBP fail"), false;
            log("Soft_conf = 3 ok");
        }
        if (!manio::read(regmap::nks2_w, nks)) return error = "Ошибка чтения nks", false;
        haveNks = true;
        if (!manio::read(regmap::reg, reg)) return error = "Ошибка чтения reg", false;
        haveReg = true;
        if (!manio::read(regmap::zl0, zl0)) return error = "Ошибка чтения zl0", false;
        if (ver >= kFirstOneModeFirmware) {
            if (!manio::read(regmap::fl_onemode, oneMode)) return error = "ERROR: read fl_OneMode", false;
            haveOneMode = true;
            if (oneMode != 0) {
                log(Format("fl_onemode = %d;", oneMode));
                if (!manio::write(regmap::fl_onemode, 0)) return error = "Ошибка записи fl_onemode", false;
                log("w fl_onemode,0; ok");
            }
        }
        if (model != kSoftConfModel) {
            const int chosen = getdevcode(cbDevType->currentText().toStdString());
            const int workReg = validModelCode(chosen) ? man_workur[static_cast<std::size_t>(chosen)].reg : 1;
            if (!manio::write(regmap::reg_w, static_cast<std::uint16_t>(workReg)))
                return error = "Ошибка записи REG", false;
            manPause(kAfterRegMs, false);
        }
        if (!manio::write(regmap::nks2_w, kFirstEchoChannel)) return error = "Ошибка записи nks2", false;
        if (!manio::write(regmap::usil, 0)) return error = "Ошибка записи usil", false;
        CaptureFirstEcho();
        manPause(kAfterCaptureMs, false);
        log("Получение дальности...");
        log("");
        std::vector<std::uint32_t> samples;
        double average = 0;
        const int window = remakeWindow(model);
        for (int i = 0;; ++i) {
            if (i == kMaxSamples) {
                log("ERR: timeout");
                return false;
            }
            manPause(kSampleMs, false);
            std::array<std::uint16_t, 2> w{};
            if (!manio::readN(regmap::l_dist, w.data(), 2)) {
                setLast("Ошибка чтения L");
                return false;
            }
            samples.push_back(static_cast<std::uint32_t>(w[0]) * 65536 + w[1]);
            setLast(Format("L[%d] = %5.1f;", i, samples.back() / 10.0));
            average = 0;
            if (i >= kStableSpan) {
                const auto first = samples.end() - kStableSpan;
                const auto [lo, hi] = std::minmax_element(first, samples.end());
                if (static_cast<int>(*hi - *lo) < window) {
                    double sum = 0;
                    for (auto it = samples.end() - kAveraged; it != samples.end(); ++it) sum += *it;
                    average = sum / kAveraged;
                }
            }
            if (average > 1) break;
        }
        const int row = getdevindexbycode(model);
        const double lref = flangeW[static_cast<std::size_t>(row + 1)] + run.man_lrep;
        std::int32_t corrected = 0;
        if (!zl0Corrected(zl0, average, lref, corrected)) {
            log(Format("ERR: ZL0=%d; L=%5.1f; Lref=%5.1f;", corrected, average, lref));
            return false;
        }
        if (!manio::write(regmap::zl0, static_cast<std::uint16_t>(corrected)))
            return error = "ERROR: W ZL0", false;
        log(Format("ZL0 = %d;", corrected));
        return true;
    };
    success = measure();
    if (ver >= kFirstOneModeFirmware && haveOneMode && oneMode != 0 &&
        !manio::write(regmap::fl_onemode, oneMode)) {
        log("ERROR: write fl_onemode");
        return StepResult::Failed;
    }
    if (haveReg && !manio::write(regmap::reg_w, reg)) {
        log("Ошибка записи reg");
        return StepResult::Failed;
    }
    if (haveNks && !manio::write(regmap::nks2_w, nks)) {
        log("Ошибка записи nks2");
        return StepResult::Failed;
    }
    if (!success) {
        if (!error.empty()) log(error);
        return StepResult::Failed;
    }
    if (Form7 && Form7->sbp() == 0) {
        log("SBP OK");
        log("OK: ZL0 succsessfully reset");
        return StepResult::Done;
    }
    log("SBP ERROR");
    return StepResult::Failed;
}
