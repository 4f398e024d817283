/*
 * Moves the sensor's zero level ZL0 so that a target at the report distance reads at that
 * distance. remakezl0 first checks the report distance and the link. A Recalculation then clears
 * set_metrolog and sets soft configuration 3 where the model and firmware call for it, and saves
 * nks2, reg and fl_onemode. It sets up the first-echo capture, waits for a stable distance and
 * writes the corrected ZL0. restore runs after measure whatever its outcome, and the final sbp()
 * result decides Done or Failed.
 */
#include "factory/zero_level.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "factory/ampl.h"
#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"

namespace factory {

namespace {

using platform::Format;

constexpr float kMinReportMm = 5000, kMaxReportMm = 8000;
// From firmware 344 set_metrolog is cleared first, except on the multi-beam models.
constexpr int kFirstMetrologyFirmware = 344;
// From firmware 323 fl_onemode is read, cleared for the measurement and put back afterwards.
constexpr int kFirstOneModeFirmware = 323;
// The model that gets soft configuration 3 instead of a written REG.
constexpr int kSoftConfModel = devmodel::k57K2Lc;
// The sensor restarts within this time.
constexpr int kRestartMs = 2000;
constexpr int kAfterRegMs = 500;
// The first echo is found and the measurement settles within this time.
constexpr int kAfterCaptureMs = 5000;
constexpr int kSampleMs = 50;
// 300 samples of 50 ms each give at least 15 s before the timeout.
constexpr int kMaxSamples = 300;
constexpr int kStableSpan = 20;  // samples whose spread is judged
constexpr int kAveraged = 6;     // last samples averaged once stable
constexpr std::uint16_t kFirstEchoChannel = 3;

// One recalculation: what it read before changing the sensor, to be put back whatever happens,
// and the last failure's text.
class Recalculation {
public:
    Recalculation(Station& st, const ZeroLevelOptions& o) : st_(st), o_(o), ver_(dev_link->VerBP) {}

    // Steps 2 to 9: true when ZL0 was corrected.
    bool measure();
    // Step 10: false (the step failed) when a value could not be put back.
    bool restore();
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& text) {
        error_ = text;
        return false;
    }
    bool resetMetrology();
    bool saveAndRead();
    bool prepareSensor();
    // The stable distance (0.1 mm): 0 when none came.
    bool stableDistance(double& average);
    void restart() {
        restartSensor(manio::kAttempts);
        st_.pause(kRestartMs, false);
    }

    Station& st_;
    const ZeroLevelOptions& o_;
    const int ver_;
    std::string error_;
    // The have flags record which values were actually read, so restore writes back only those.
    // zl0_ is never restored because measure replaces it.
    bool haveNks_ = false, haveReg_ = false, haveOneMode_ = false;
    std::uint16_t nks_ = 0, reg_ = 0, zl0_ = 0, oneMode_ = 0;
};

bool Recalculation::resetMetrology() {
    std::uint16_t v = 0;
    // When set_metrolog is already 0, no restart happens.
    if (!readRegister(regmap::set_metrolog, v, manio::kMapped)) return fail("ERROR: read set_metrolog");
    if (v == 0) return true;
    st_.memo("Reset...");
    restart();
    if (!writeRegister(regmap::set_metrolog, 0, manio::kMapped)) return fail("ERROR: w set_metrolog");
    if (st_.sbp() != 0) return st_.memo("ERROR: set_metrolog SBP fail"), false;
    st_.memo("w set_metrolog = 0 ok;");
    restart();
    return true;
}

bool Recalculation::saveAndRead() {
    if (st_.run.man_tip == kSoftConfModel) {
        // The sensor keeps soft configuration 3 only once it is saved; a failed command is no
        // configuration at all.
        if (!o_.setSoftConf || o_.setSoftConf(3, 1) != 0) return fail("ERROR: Soft_conf = 3");
        if (st_.sbp() != 0) return st_.memo("ERROR: set_metrolog SBP fail"), false;
        st_.log("Soft_conf = 3 ok");
    }
    // Each have flag is set right after its read succeeds, so a later failure still restores what
    // was saved.
    if (!readRegister(regmap::nks2_w, nks_, manio::kMapped)) return fail("Ошибка чтения nks");
    haveNks_ = true;
    if (!readRegister(regmap::reg, reg_, manio::kMapped)) return fail("Ошибка чтения reg");
    haveReg_ = true;
    // The ZL0 read here is the base the correction starts from.
    if (!readRegister(regmap::zl0, zl0_, manio::kMapped)) return fail("Ошибка чтения zl0");
    // Older firmware has no fl_onemode, so haveOneMode_ stays false and restore skips it.
    if (ver_ < kFirstOneModeFirmware) return true;
    if (!readRegister(regmap::fl_onemode, oneMode_, manio::kMapped)) return fail("ERROR: read fl_OneMode");
    haveOneMode_ = true;
    if (oneMode_ != 0) {
        st_.log(Format("fl_onemode = %d;", oneMode_));
        if (!writeRegister(regmap::fl_onemode, 0, manio::kMapped)) return fail("Ошибка записи fl_onemode");
        st_.log("w fl_onemode,0; ok");
    }
    return true;
}

bool Recalculation::prepareSensor() {
    if (st_.run.man_tip != kSoftConfModel) {
        // The working REG comes from man_workur's row for the chosen model; a code that
        // validModelCode rejects gives 1.
        const int workReg =
            validModelCode(o_.chosenModel) ? man_workur[static_cast<std::size_t>(o_.chosenModel)].reg : 1;
        if (!writeRegister(regmap::reg_w, static_cast<std::uint16_t>(workReg), manio::kMapped))
            return fail("Ошибка записи REG");
        // REG is written only for models other than kSoftConfModel, and the pause follows it.
        st_.pause(kAfterRegMs, false);
    }
    if (!writeRegister(regmap::nks2_w, kFirstEchoChannel, manio::kMapped)) return fail("Ошибка записи nks2");
    if (!writeRegister(regmap::usil, 0, manio::kMapped)) return fail("Ошибка записи usil");
    CaptureFirstEcho();
    st_.pause(kAfterCaptureMs, false);
    return true;
}

bool Recalculation::stableDistance(double& average) {
    st_.log("Получение дальности...");
    st_.log("");
    std::vector<std::uint32_t> samples;
    const int window = remakeWindow(st_.run.man_tip);
    for (int i = 0;; ++i) {
        if (i == kMaxSamples) {
            st_.log("ERR: timeout");
            return false;
        }
        st_.pause(kSampleMs, false);
        std::array<std::uint16_t, 2> w{};
        if (!readRegisters(regmap::l_dist, w.data(), 2)) {
            memoLast(st_, "Ошибка чтения L");
            return false;
        }
        // The distance is two words, high word first, in 0.1 mm: {1, 2000} gives 67536, printed as
        // 6753.6.
        samples.push_back(static_cast<std::uint32_t>(w[0]) * 65536 + w[1]);
        memoLast(st_, Format("L[%d] = %5.1f;", i, samples.back() / 10.0));
        // average is reset on every sample, so a true return always carries the current window's
        // mean.
        average = 0;
        // Stability is judged from the 21st sample on, when the last 20 samples span less than
        // window. For example, with window 10, samples in 60000..60008 span 8, so the mean of the
        // last 6 is taken.
        if (i >= kStableSpan) {
            const auto first = samples.end() - kStableSpan;
            const auto [lo, hi] = std::minmax_element(first, samples.end());
            if (static_cast<int>(*hi - *lo) < window) {
                double sum = 0;
                for (auto it = samples.end() - kAveraged; it != samples.end(); ++it) sum += *it;
                average = sum / kAveraged;
            }
        }
        // An average of 1 or less counts as no distance, so sampling goes on.
        if (average > 1) return true;
    }
}

bool Recalculation::measure() {
    const int model = st_.run.man_tip;
    // The metrology reset runs before saveAndRead.
    if (!devmodel::isMultiBeam(model) && ver_ >= kFirstMetrologyFirmware && !resetMetrology()) return false;
    if (!saveAndRead() || !prepareSensor()) return false;
    double average = 0;
    if (!stableDistance(average)) return false;
    const int row = getdevindexbycode(model);
    // The reference distance is the flangeW entry at row + 1 (index 0 when the model has no row)
    // plus man_lrep.
    const double lref = st_.tables.flangeW[static_cast<std::size_t>(row + 1)] + st_.run.man_lrep;
    std::int32_t corrected = 0;
    // When zl0Corrected refuses, the candidate ZL0 is logged with both distances, and error()
    // stays empty.
    if (!zl0Corrected(zl0_, average, lref, corrected)) {
        st_.log(Format("ERR: ZL0=%d; L=%5.1f; Lref=%5.1f;", corrected, average, lref));
        return false;
    }
    if (!writeRegister(regmap::zl0, static_cast<std::uint16_t>(corrected), manio::kMapped))
        return fail("ERROR: W ZL0");
    st_.log(Format("ZL0 = %d;", corrected));
    return true;
}

bool Recalculation::restore() {
    if (ver_ >= kFirstOneModeFirmware && haveOneMode_ && oneMode_ != 0 &&
        !writeRegister(regmap::fl_onemode, oneMode_, manio::kMapped)) {
        st_.log("ERROR: write fl_onemode");
        return false;
    }
    if (haveReg_ && !writeRegister(regmap::reg_w, reg_, manio::kMapped)) {
        st_.log("Ошибка записи reg");
        return false;
    }
    if (haveNks_ && !writeRegister(regmap::nks2_w, nks_, manio::kMapped)) {
        st_.log("Ошибка записи nks2");
        return false;
    }
    return true;
}

}  // namespace

StepResult remakezl0(Station& st, const ZeroLevelOptions& o) {
    // A NaN report distance fails this range check too, because the test is written as a negation.
    if (!(st.run.man_lrep >= kMinReportMm && st.run.man_lrep <= kMaxReportMm)) {
        st.log("ERR: Lrep должно быть 5..8м");
        return StepResult::Failed;
    }
    if (!dev_link) {
        st.log("Communication ERROR");
        return StepResult::Failed;
    }
    Recalculation calc(st, o);
    const bool success = calc.measure();
    // Saved values go back before the outcome is examined. If restore fails, the step fails before
    // measure's error is logged.
    if (!calc.restore()) return StepResult::Failed;
    if (!success) {
        // Some failures log their text directly instead of setting error(), so an empty error() is
        // skipped here.
        if (!calc.error().empty()) st.log(calc.error());
        return StepResult::Failed;
    }
    // Even after a successful correction, a nonzero sbp() fails the step.
    if (st.sbp() == 0) {
        st.log("SBP OK");
        st.log("OK: ZL0 succsessfully reset");
        return StepResult::Done;
    }
    st.log("SBP ERROR");
    return StepResult::Failed;
}

}  // namespace factory
