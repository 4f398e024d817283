// The amplitude calibration from the sensor's own readings, the amplitude file and its error
// summary, the zero level at the working point, the live zero-level readout's line and the flange
// offset.
#include "factory/ampl.h"

#include <algorithm>
#include <filesystem>

#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/log_view.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace factory {

namespace {

using platform::Format;

// Readings of one point: a window of 21 agreeing ones is looked for among this many.
constexpr int kReadings = 300;
// Pause after every reading, so one point takes at least 15 s when no window is ever accepted.
constexpr int kReadingPauseMs = 50;
constexpr int kAfterRegMs = 500;
constexpr int kAfterGainMs = 500;
// The working REG's gain step settles longer before its zero level is measured.
constexpr int kWorkingSettleMs = 2500;
constexpr int kAfterWorkingRegMs = 300;
// Above this tracking word the sensor has lost its echo.
constexpr int kSledLimit = 10;
// GetAmpL0 refuses any reference distance below this (mm).
constexpr int kMinDistanceMm = 500;
// ZL0 values from this one on are not written: the register's range of offsets ends below.
constexpr int kZl0Limit = 10000;
// The flange offsets the field accepts, mm.
constexpr double kMaxFlangeMm = 300;

// Logs the line and turns Failed into an Ending, so that a phase can end its step in one return.
Ending failed(Station& st, const std::string& line) {
    st.log(line);
    return StepResult::Failed;
}

// man_ur is indexed by gain step u (0..3) and REG r counted from 1.
bool ticked(const RunState& run, int u, int r) {
    return run.man_ur[static_cast<std::size_t>(u)][static_cast<std::size_t>(r)];
}

bool anyTicked(const RunState& run, int r) {
    for (int u = 0; u < 4; ++u)
        if (ticked(run, u, r)) return true;
    return false;
}

// Steps 3 to 7 of the calibration: the range by the distance, the channel, the model's default
// zero level and the working tables cleared, the SSE word.
Ending prepareCalibration(Station& st, int model) {
    RunState& run = st.run;
    // Any nonzero code from the range setting ends the calibration before a register is written.
    if (const int rc = SetRangeByDistance(run.man_dist); rc != 0)
        return failed(st, "SetRange ERR = " + std::to_string(rc));
    st.log("Range setting ok.");
    if (!writeRegister(regmap::nks2_w_alt, 5, manio::kMapped)) return failed(st, "W nks2 ERR");
    st.log("W nks2,5");
    // The model's default zero-distance offset is written to the sensor and kept as every REG's
    // default, to be used later by zl0AtWorkingPoint.
    const std::uint16_t z = zl0def(model);
    if (!writeRegister(regmap::zl0, z, manio::kMapped)) return failed(st, "W zl0def ERR");
    st.log(Format("W zl0def,%d", z));
    // REG slots 1..4 are used and slot 0 is left untouched.
    for (int r = 1; r <= 4; ++r) {
        run.man_f0reg[r] = 0;
        run.man_devreg[r] = 0;
        run.man_zldefreg[r] = z;
        run.man_zl0reg[r] = 0;
    }
    // Every cell starts at -1, meaning unmeasured. zl0AtWorkingPoint reads a nonpositive distance
    // as "no reading at the working point".
    for (auto& u : run.man_ampltab)
        for (auto& cell : u) cell.fill(-1);
    // Only firmware older than the averaging version gets num_sl0 set to 1.
    if (dev_link->VerBP < kFirstAveragingFirmware) {
        if (!writeRegister(regmap::num_sl0, 1, manio::kMapped)) return failed(st, "W num_sl0 ERR");
        st.log("W num_sl0,1");
    }
    if (!readRegister(regmap::sse, run.man_sse, manio::kMapped)) return failed(st, "R SSE ERR");
    st.log("R SSE =" + std::to_string(run.man_sse));
    return std::nullopt;
}

// The readings of point (u, r) until 21 of them agree: the table's cell, or -1 when they never
// do or the tracking fails. The REG's tracking word is the last one read.
Ending measurePoint(Station& st, const AmplOptions& o, int model, int u, int r, std::int32_t& sled) {
    RunState& run = st.run;
    const TWorkUR work = man_workur[static_cast<std::size_t>(model)];
    if (!writeRegister(regmap::usil, static_cast<std::uint16_t>(u), manio::kMapped))
        return failed(st, "W usil ERR");
    st.log("W usil," + std::to_string(u));
    st.pause(kAfterGainMs);
    // With L0, every gain step of the working REG waits the extra settle, not only the working
    // gain step.
    if (o.l0 && r == work.reg) {
        st.log("sleep 3sec...");
        st.pause(kWorkingSettleMs);
    }
    st.log("Get readings...");
    // One spare slot past the readings. judgeReadings refuses any k outside these vectors.
    std::vector<std::uint32_t> dist(kReadings + 1, 0);
    std::vector<std::uint16_t> amp(kReadings + 1, 0);
    sled = 0;
    // The tight tolerance applies only when both the gain step and the REG are the model's working
    // ones; every other point allows 20.
    const int tol = readingsTolerance(model, u == work.usil && r == work.reg);
    for (int k = 0; k < kReadings; ++k) {
        // The stop flag is checked before each reading, so a stop takes effect within one reading
        // and its pause.
        if (run.man_stop) return abortedByUser(st);
        std::array<std::uint16_t, 4> w{};
        if (!readRegisters(regmap::l_dist, w.data(), 4)) return failed(st, "R 0..3 ERR");
        st.pause(kReadingPauseMs);
        // The distance is two words, high word first, in 0.1 mm. For example, 1 and 500 give
        // 66036, which is 6603.6 mm.
        dist[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(w[0]) * 65536 + w[1];
        amp[static_cast<std::size_t>(k)] = w[2];
        sled = w[3];
        // The tracking word is checked before the window is judged. A lost echo ends the point
        // with its cell left at -1, and sled keeps the offending word.
        if (w[3] > kSledLimit) {
            raiseAmpErr(run, kAmpErrSled);
            st.log("ERROR: SLED = " + std::to_string(w[3]));
            break;
        }
        const ReadingsWindow win = judgeReadings(dist, amp, k, tol);
        if (win.accepted) {
            // The cell holds mean amplitude, mean distance in mm, distance spread in 0.1 mm, and
            // amplitude spread.
            run.man_ampltab[static_cast<std::size_t>(u)][static_cast<std::size_t>(r - 1)] = {
                win.meanAmp, win.meanDist / 10, win.spreadDist, win.spreadAmp};
            break;
        }
        // Only the last reading reports instability. The cell stays -1 and the step still goes on
        // to the next point.
        if (k == kReadings - 1) {
            st.log("ERROR: Readings are not stable");
            st.log(Format("!!!!! Разброс dL = %3.1fmm.", win.spreadDist / 10));
            raiseAmpErr(run, kAmpErrUnstable);
        }
    }
    return std::nullopt;
}

// REG r: selected at the working gain step, its F0 and DEV read, N0 set for the distance, the
// first echo captured, then every ticked point measured.
Ending measureReg(Station& st, const AmplOptions& o, int model, int r, std::int32_t& sled) {
    RunState& run = st.run;
    const TWorkUR work = man_workur[static_cast<std::size_t>(model)];
    if (!writeRegister(regmap::reg_w, static_cast<std::uint16_t>(r), manio::kMapped))
        return failed(st, "W reg ERR");
    st.log("W reg," + std::to_string(r));
    st.pause(kAfterRegMs);
    // The REG is selected at the working gain step before F0 and DEV are read, whatever gain steps
    // are ticked.
    if (!writeRegister(regmap::usil, work.usil, manio::kMapped)) return failed(st, "W usil ERR");
    st.log(Format("W usil,%d", work.usil));
    std::array<std::uint16_t, 3> f0{};
    // A zero f0 address in the map counts as a failed read, and nothing is sent.
    if (regmap::f0 == 0 || !readRegisters(regmap::f0, f0.data(), 3)) return failed(st, "R F0,DEV ERR");
    st.log("R F0,DEV OK");
    decodeF0Dev(f0[0], f0[1], f0[2], run.man_f0reg[r], run.man_devreg[r]);
    const std::int64_t n0 = amplN0(run.man_dist, man_onekoef);
    if (!writeRegister(regmap::N0_w, static_cast<std::uint16_t>(n0), manio::kMapped))
        return failed(st, "W N0 ERR");
    st.log("W N0," + std::to_string(n0));
    if (const int rc = CaptureFirstEcho(); rc != 0) return failed(st, "Capture ERR = " + std::to_string(rc));
    st.log("Capture done.");
    // Only ticked gain steps are measured. Each point overwrites sled, so the REG keeps the
    // tracking word of its last measured point.
    for (int u = 0; u < 4; ++u) {
        if (!ticked(run, u, r)) continue;
        if (Ending end = measurePoint(st, o, model, u, r, sled)) return end;
    }
    return std::nullopt;
}

// Steps 10 to 12: the zero level at the working point into the record (and, with L0, into the
// sensor), then every measured REG's entry.
Ending recordCalibration(Station& st, const AmplOptions& o, int model,
                         const std::array<std::int32_t, 5>& sled, StepResult& result) {
    RunState& run = st.run;
    TAmplRecord& rec = run.AmplRecord;
    const TWorkUR work = man_workur[static_cast<std::size_t>(model)];
    const int u0 = work.usil, r0 = work.reg;
    // The working point's cell. It is still -1 when that point was not ticked or never settled.
    const auto& cell = run.man_ampltab[static_cast<std::size_t>(u0)][static_cast<std::size_t>(r0 - 1)];
    const std::int32_t zl =
        zl0AtWorkingPoint(ticked(run, u0, r0), run.man_zldefreg[r0], run.man_dist, cell[1]);
    // dl takes the working point's distance spread (0.1 mm). The amplitude file prints it divided
    // by 10.
    rec.Zl0 = {zl, cell[2], static_cast<std::uint16_t>(r0), static_cast<std::uint16_t>(u0)};
    rec.VNum = run.man_vnum;
    rec.Leica = run.man_dist;
    rec.SSE = run.man_sse;
    rec.KU = st.tables.ku;
    if (o.l0) {
        // A code of -20 or -10, or a zero result, is only logged. The sensor's ZL0 is not touched
        // and no readout is started.
        if (zl <= 0) {
            st.log("ERROR: ZL0 не установлен");
        } else {
            // Nothing was captured here: the sensor is set back to the working point whatever the
            // snapshot object last held.
            if (Ending end = setWorkingZeroLevel(st, zl, work, true, true, o.startReadout, result))
                return end;
        }
    }
    // Each REG with any ticked gain step gets an entry, even when measureReg was skipped for it
    // (model 4 at oslo). Its F0 then stays 0, and amplFileLines leaves it out.
    for (int r = 1; r <= 4; ++r) {
        if (!anyTicked(run, r)) continue;
        // Every measured REG takes the one working-point zero level.
        run.man_zl0reg[r] = zl;
        TAmplReg& e = rec.REG[static_cast<std::size_t>(r - 1)];
        e.F0 = run.man_f0reg[r];
        e.Dev = run.man_devreg[r];
        e.SLED = sled[static_cast<std::size_t>(r)];
        e.zl00 = run.man_zldefreg[r];
        // A REG whose tracking failed keeps F0, Dev, SLED and zl00 but gets no gain entries.
        if (e.SLED > kSledLimit) {
            raiseAmpErr(run, kAmpErrSled);
            continue;
        }
        for (int u = 0; u < 4; ++u) {
            if (!ticked(run, u, r)) continue;
            const auto& c = run.man_ampltab[static_cast<std::size_t>(u)][static_cast<std::size_t>(r - 1)];
            // The cell's columns go in the order 0, 3, 1, 2: amplitude, amplitude spread,
            // distance, and distance spread.
            e.U[static_cast<std::size_t>(u)] = {c[0], c[3], c[1], c[2]};
        }
    }
    return std::nullopt;
}

// Step 14: F0 and DEV alike over the measured REGs, and (with L0) the zero levels close.
void checkConsistency(RunState& run, bool l0) {
    // Every pair of REGs is compared once. A zero F0 or DEV marks a REG never read, and that pair
    // is skipped.
    for (int a = 1; a <= 4; ++a)
        for (int b = a + 1; b <= 4; ++b) {
            if (run.man_f0reg[a] == 0 || run.man_f0reg[b] == 0 || run.man_devreg[a] == 0 ||
                run.man_devreg[b] == 0)
                continue;
            if (run.man_f0reg[a] != run.man_f0reg[b]) raiseAmpErr(run, kAmpErrF0);
            if (run.man_devreg[a] != run.man_devreg[b]) raiseAmpErr(run, kAmpErrDev);
        }
    if (!l0) return;
    // The range, max minus min, of the nonzero zero levels from REG `from` to 4. It is 0 when
    // fewer than two are set.
    const auto spread = [&run](int from) {
        std::int32_t lo = 0, hi = 0;
        bool any = false;
        for (int r = from; r <= 4; ++r) {
            if (run.man_zl0reg[r] == 0) continue;
            lo = any ? std::min(lo, run.man_zl0reg[r]) : run.man_zl0reg[r];
            hi = any ? std::max(hi, run.man_zl0reg[r]) : run.man_zl0reg[r];
            any = true;
        }
        return hi - lo;
    };
    // REGs 2..4 may differ by up to 20 and REGs 1..4 by up to 60. For example, 1180, 1200 and 1225
    // in REGs 1 to 3 fail the first limit with 25.
    if (spread(2) > 20 || spread(1) > 60) raiseAmpErr(run, kAmpErrZl0Spread);
}

}  // namespace

StepResult abortedByUser(Station& st) {
    st.log("Aborted by user.");
    st.progress(0);
    return StepResult::Stopped;
}

void memoLast(Station& st, const std::string& line) {
    LogView* memo = st.memoView();
    if (!memo) return;
    // On an empty memo, last is -1 and the line is added instead.
    const int last = memo->GetCount() - 1;
    if (last >= 0) {
        memo->Put(last, line);
    } else {
        memo->Add(line);
    }
}

void AmplRecordClean(Station& st) {
    st.run.AmplRecord = TAmplRecord{};
}

bool WriteAmplFile(Station& st, const std::string& AmplFileDir, const std::string& AmplFileName,
                   const TAmplRecord& record) {
    std::error_code ec;
    // The error_code overloads keep a missing or unreachable folder from throwing here. Only the
    // final check decides, and a folder still missing then throws.
    if (!fs::is_directory(AmplFileDir, ec)) {
        fs::create_directories(AmplFileDir, ec);
        if (!fs::is_directory(AmplFileDir)) throw std::runtime_error("Coud not create " + AmplFileDir);
    }
    const std::string path = (fs::path(AmplFileDir) / AmplFileName).string();
    st.log("Write AmplFile \"" + path + "\"");
    bool sled = false;
    // The record is written with '.' as the decimal mark, stamped with nowText().
    const std::vector<std::string> lines = amplFileLines(record, nowText(), '.', &sled);
    if (!platform::writeTextLines(path, lines)) {
        st.log("Write File ERR");
        return false;
    }
    // The tracking bit is raised only after the file has been written.
    if (sled) raiseAmpErr(st.run, kAmpErrSled);
    return true;
}

StepResult AmplWriteErrors(Station& st, bool l0) {
    RunState& run = st.run;
    const std::vector<std::string> lines = amplErrorLines(run, l0);
    // With no bits raised, nothing is shown or appended.
    if (lines.empty()) return StepResult::Done;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    // Tracking and unstable readings fail the step. The other bits only warn and leave it Done.
    const bool errors = ampErrRaised(run, kAmpErrSled) || ampErrRaised(run, kAmpErrUnstable);
    platform::showCancelMessage(text, errors ? platform::DialogKind::Error : platform::DialogKind::Warning);
    const StepResult result = errors ? StepResult::Failed : StepResult::Done;
    // man_repfile is the file that writeUnitAmplFile last chose. When it is empty, the summary is
    // only shown.
    if (!run.man_repfile.empty()) {
        // The summary joins the file by a whole rewrite, so a failure leaves the file as it was.
        std::vector<std::string> file;
        if (!platform::readTextLines(run.man_repfile, file)) {
            st.log("Ошибка открытия: " + run.man_repfile);
            return StepResult::Failed;
        }
        // A line of 50 '=' separates the record from the summary.
        file.push_back(std::string(50, '='));
        file.insert(file.end(), lines.begin(), lines.end());
        if (!platform::writeTextLines(run.man_repfile, file)) {
            st.log("Ошибка открытия: " + run.man_repfile);
            return StepResult::Failed;
        }
    }
    return result;
}

Ending writeUnitAmplFile(Station& st, const AmplFileQuestion& question, StepResult& result) {
    RunState& run = st.run;
    // Model type 4 at oslo writes into the "ko" folder under the name ampl_osl. Every other case
    // writes ampl in the position's folder.
    const bool osloFile = run.man_tip == 4 && run.man_pos == "oslo";
    const std::string dir =
        st.Get_Dir(run.man_dir, osloFile ? "ko" : run.man_pos, run.man_vnum, 10, 1, run.man_tip, 0, 0);
    std::string name = osloFile ? "ampl_osl" : "ampl";
    std::error_code ec;
    const std::string first = (fs::path(dir) / (name + ".txt")).string();
    // A path that cannot be checked counts as absent and is written without asking.
    if (fs::exists(first, ec)) {
        const std::string shown = question.quoted ? "Файл \"" + first + "\"" : "Файл: " + first;
        const platform::DialogAnswer a =
            platform::askYesNoCancel(shown + " существует.\nПереписать - Yes;\nСоздать новый - No");
        if (a == platform::DialogAnswer::Cancel) {
            // With cancelStops the stop flag is also set, so every later check of man_stop ends as
            // stopped.
            if (question.cancelStops) run.man_stop = true;
            return StepResult::Stopped;
        }
        // No picks the first free name1..name1000 beside the file.
        if (a == platform::DialogAnswer::No) name = freeAmplName(dir, name);
    }
    // Set before the write, to the name actually used, so AmplWriteErrors appends to that file.
    run.man_repfile = (fs::path(dir) / (name + ".txt")).string();
    if (!WriteAmplFile(st, dir, name + ".txt", run.AmplRecord)) result = StepResult::Failed;
    // A failed write does not end the calling step. It only marks the result as Failed.
    return std::nullopt;
}

Ending setWorkingZeroLevel(Station& st, std::int32_t zl, const TWorkUR& work, bool writeReg, bool writeUsil,
                           const std::function<void()>& startReadout, StepResult& result) {
    if (writeReg) {
        if (!writeRegister(regmap::reg_w, work.reg, manio::kMapped)) return failed(st, "w reg err");
        // The pause lets the REG change settle before the gain step is written.
        st.pause(kAfterWorkingRegMs);
    }
    if (writeUsil && !writeRegister(regmap::usil, work.usil, manio::kMapped)) return failed(st, "w usil err");
    // The -20 and -10 codes, zero, and offsets from 10000 up skip both the write and the save. The
    // readout still starts.
    if (zl > 0 && zl < kZl0Limit) {
        if (!writeRegister(regmap::zl0, static_cast<std::uint16_t>(zl), manio::kMapped))
            return failed(st, "w zl0 err");
        st.log(Format("w ZL0,%d ok", zl));
        // sbp() returning 0 counts as saved. A failed save marks the result but the step goes on.
        const bool saved = st.sbp() == 0;
        st.log(saved ? "SBP ok" : "SBP: err");
        if (!saved) result = StepResult::Failed;
    }
    if (startReadout) startReadout();
    return std::nullopt;
}

StepResult GetAmpL0(Station& st, const AmplOptions& o) {
    RunState& run = st.run;
    if (run.man_stop) return abortedByUser(st);
    // The negated comparison also refuses a distance that is NaN.
    if (!(run.man_dist >= kMinDistanceMm)) {
        platform::showMessage("Укажи дальность");
        return StepResult::Failed;
    }
    const int model = o.chosenModel;
    // An unknown model code or a missing device link fails before anything is written or cleared.
    if (!validModelCode(model) || !dev_link) {
        st.log("GetAmpL0: unknown model");
        return StepResult::Failed;
    }
    // Cleared before the preparation, so a step that ends early leaves an empty record rather than
    // the previous unit's.
    AmplRecordClean(st);
    if (o.raiseDev && !o.raiseDev()) return StepResult::Stopped;
    if (Ending end = prepareCalibration(st, model)) return *end;

    // Model 4 with oslo chosen measures only REG 4.
    const bool osloOnlyReg4 = model == 4 && o.osloChosen;
    std::array<std::int32_t, 5> sled{};
    for (int r = 1; r <= 4; ++r) {
        if (!anyTicked(run, r) || (osloOnlyReg4 && r < 4)) continue;
        if (Ending end = measureReg(st, o, model, r, sled[static_cast<std::size_t>(r)])) return *end;
    }
    StepResult result = StepResult::Done;
    // The settings are put back even after a point failed to settle. Their failure only marks the
    // result.
    if (o.afterFot && !o.afterFot()) result = StepResult::Failed;
    if (Ending end = recordCalibration(st, o, model, sled, result)) return *end;
    // Here Cancel stops only this step, not the run.
    if (Ending end = writeUnitAmplFile(st, {.quoted = false, .cancelStops = false}, result)) return *end;
    // Runs after the file is written, so its bits reach only AmplWriteErrors' summary.
    checkConsistency(run, o.l0);
    st.log("Done");
    return result;
}

std::optional<std::string> zeroLevelReadout(Station& st) {
    RunState& run = st.run;
    std::array<std::uint16_t, 2> w{};
    if (!readRegisters(regmap::l_dist, w.data(), 2)) return std::nullopt;
    // The distance is in 0.1 mm. For example, words 0 and 50012 give 5001.2 mm.
    const double l = (static_cast<double>(w[0]) * 65536 + w[1]) / 10;
    static const char* const kSpin[] = {" --", " \\", " |", " /"};
    // The spinner index is wrapped before use, so it cycles 0..3 even if the counter was left
    // beyond 3.
    if (run.man_tlspin > 3) run.man_tlspin = 0;
    // dl is the measured distance minus the reference distance, in mm.
    const std::string line = Format("> dl=%4.1f; ZL0=%4d; L=%6.1f; Lref=%6.1f;", l - run.man_dist,
                                    run.AmplRecord.Zl0.ZL0, l, static_cast<double>(run.man_dist)) +
                             kSpin[run.man_tlspin];
    ++run.man_tlspin;
    return line;
}

bool setFlange(Station& st, const std::string& text) {
    double v = -1;
    // Text that does not parse becomes -1 and is refused.
    if (!strtofloatx(text, v)) v = -1;
    if (!(v >= 0 && v <= kMaxFlangeMm)) return false;
    const int row = getdevindexbycode(st.run.man_tip);
    // flangeW is indexed one past the model's row.
    st.tables.flangeW[static_cast<std::size_t>(row + 1)] = v;
    return true;
}

}  // namespace factory
