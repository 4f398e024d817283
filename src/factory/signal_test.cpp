/*
 * The ceiling and corridor signal tests of the factory windows, with their helpers: the echo
 * threshold Akr, the bench judged from the inclinometer tilts, the absorber wait that looks for a
 * steady echo, and the corridor distance check. testceil saves settings, sets the test mode
 * through chains of putRunning, measures modes 1..5 in two ranges through measmode, takes the
 * modes' test words and L0, then takes a line snapshot of each mode through getfot. testcorr saves
 * five settings, sets the corridor mode and measures from the plan's first mode, retrying a failed
 * mode. Once a setting has been written, each exit runs restorepar, mostly through restored, and a
 * STOP between steps ends as sigTimeOut.
 */
#include "factory/signal_test.h"

#include <algorithm>
#include <cstdlib>

#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/messages.h"

namespace factory {

namespace {

using platform::Format;

// The fl_status bit that getinclpos reports as an inclinometer fault.
constexpr std::uint16_t kInclinometerFault = 0x100;
// Floor for the ceiling test's pause after each mode switch; testcorr pauses for in.tpause as
// given.
constexpr std::uint16_t kMinPauseMs = 500;
constexpr std::uint16_t kFdpf0Test = 4;
constexpr std::uint16_t kN0Ceiling = 3, kLineModeCeiling = 3, kNumFot = 25;
// n0_mbuf for the ceiling test's second range and for the whole corridor series.
constexpr std::uint16_t kN0mbufSecondPass = 90;
constexpr int kRegSwitchMs = 500;
// Attempts for each of the ceiling test's closing writes of sse, fl_changeusil and fdpf0.
constexpr int kSseAttempts = 30;
constexpr std::uint16_t kSseDefault = 2;
constexpr std::uint16_t kN0Corridor = 230, kNmaxCorridor = 280, kLineModeCorridor = 4, kKnormCorridor = 40;
constexpr std::uint16_t kN0noiseCorridor = 231, kNmnsCorridor = 279;
constexpr int kCorridorTries = 2;  // retries after the first measurement of a mode
// Added to the mode number to give snapshot numbers: the ceiling line series files 11..15 and the
// corridor 30..34, apart from the 1..10 of the ceiling measurements.
constexpr int kFirstLineShot = 10, kFirstCorridorShot = 29;
// The top four bits of the type word from this value on: the gain changes by itself.
constexpr int kGainSwitchingBoard = 2;

}  // namespace

// Puts the test settings back and passes the code on, so one return can both restore and report.
int restored(Station& st, SignalRun& run, const SignalKit& kit, int code) {
    restorepar(st, run, kit);
    return code;
}

// Sets the comment of the monitor's current snapshot; does nothing when there is none.
void setComment(Station& st, const std::string& text) {
    if (TFotFile* f = st.monitor().snapshot()) f->comment = text;
}

// Akr is the averaged amplitude divided by kit.akrDivisor. With a divisor of 2 and an amplitude of
// 5, the share is 2.5: half up gives 3, otherwise Round gives 2.
int takeAkr(Station& st, SignalRun& run, const SignalKit& kit, const SignalTestInput& in,
            std::uint16_t& akr) {
    if (!getamp5(st, kit, akr)) {
        // A stop during the reads counts as a time-out, like STOP everywhere else; the settings
        // are put back either way.
        if (st.stopped()) return restored(st, run, kit, sigTimeOut);
        restorepar(st, run, kit);
        st.log("Communication ERROR");
        return sigCommError;
    }
    const double share = static_cast<double>(akr) / kit.akrDivisor;
    akr = static_cast<std::uint16_t>(kit.akrHalfUp ? platform::Trunc(share + 0.5) : platform::Round(share));
    // Also written back to the caller's in.akr, where testceil takes its starting Akr from.
    if (in.akr) *in.akr = akr;
    st.log("Akr = " + std::to_string(akr));
    return sigPassed;
}

const AbsorberRow kAbsorberMan3d{};
// The model-34 row: a ratio of 0.8 for both absorber directions, and no sound.
const AbsorberRow kAbsorberMan83fch{.steadyPut = 0.8, .steadyRemoved = 0.8, .sound = false};

const BenchRow kBench3d{};

// Tilts are in tenths and both must be strictly under the level. With levelTenths 30, tilts x =
// -25 and y = 10 give the ceiling, while x = 30 gives the corridor.
int benchByTilts(std::int16_t x, std::int16_t y, int levelTenths) {
    return std::abs(x) < levelTenths && std::abs(y) < levelTenths ? benchCeiling : benchCorridor;
}

int getinclpos(Station& st, const BenchRow& row) {
    std::uint16_t status = 0;
    if (!readRegister(regmap::fl_status, status, manio::kMapped)) return benchCommError;
    if (status & kInclinometerFault) return benchInclinometerFault;
    std::uint16_t a[2] = {};
    if (!readRegisters(regmap::ang_x, a, 2, manio::kMapped)) return benchCommError;
    // The words are read as signed, so 0xFFF6 is -10, shown as -1.0.
    const auto x = static_cast<std::int16_t>(a[0]), y = static_cast<std::int16_t>(a[1]);
    // With logSizes the log shows magnitudes only; the bench is judged from the signed values
    // either way.
    const auto shown = [&row](std::int16_t t) { return (row.logSizes ? std::abs(t) : t) / 10.0; };
    st.log(Format("X=%3.1f; Y=%3.1f;", shown(x), shown(y)));
    const int bench = benchByTilts(x, y, row.levelTenths);
    st.log(bench == benchCeiling ? "Ceiling" : "Corridor");
    return bench;
}

// The steadiness ratio depends on whether the absorber is being removed or put.
AbsorberJudge::AbsorberJudge(const AbsorberRow& row, bool remove, std::uint16_t akr)
    : steady_(remove ? row.steadyRemoved : row.steadyPut), remove_(remove), akr_(akr) {
    samples_.reserve(kCapacity);
}

AbsorberJudge::Verdict AbsorberJudge::take(std::uint16_t amp, int tick) {
    // Once kCapacity samples are held, every call returns Full without looking at the amplitude.
    if (samples_.size() >= static_cast<std::size_t>(kCapacity)) return Full;
    // With the absorber put the echo must stay below Akr; removed, above it.
    if (remove_ ? amp < akr_ : amp > akr_) {
        // A sample on the wrong side of Akr drops the whole window, and the wait starts over.
        samples_.clear();
        return Waiting;
    }
    samples_.push_back({amp, tick});
    // No verdict until the newest sample is at least kSpanTicks after the oldest.
    if (samples_.back().tick - samples_.front().tick < kSpanTicks) return Waiting;
    const auto [lo, hi] = std::minmax_element(samples_.begin(), samples_.end(),
                                              [](const Sample& a, const Sample& b) { return a.amp < b.amp; });
    // Steady when the smallest amplitude exceeds the ratio times the largest. With 0.8, amplitudes
    // 90..100 give 90 > 80, steady; 70..100 drop the oldest sample and keep waiting.
    if (lo->amp > steady_ * hi->amp) return Steady;
    samples_.erase(samples_.begin());
    return Waiting;
}

// Shows the prompt and reads the amplitude until the judge sees a steady echo (0), its buffer
// fills (-1), STOP comes or the operator continues (both 0).
int absorber(Station& st, const AbsorberRow& row, const AbsorberPrompt& prompt, bool remove,
             std::uint16_t akr) {
    const std::string caption = remove ? "Remove absorber" : "Put absorber";
    st.log(caption);
    if (prompt.show) prompt.show(caption);
    if (row.sound && prompt.startSound) prompt.startSound();
    // Every return goes through done, so the sound stops and the prompt hides on each way out.
    const auto done = [&](int result) {
        if (prompt.stopSound) prompt.stopSound();
        if (prompt.hide) prompt.hide();
        return result;
    };
    AbsorberJudge judge(row, remove, akr);
    const int reg = row.ampRegister ? *row.ampRegister : regmap::amp_sig;
    while (!st.stopped() && !(prompt.continued && prompt.continued())) {
        platform::processMessages();
        std::uint16_t amp = 0;
        // A failed read is no sample.
        if (!readRegister(reg, amp, manio::kMapped)) continue;
        // Without a ticks function every tick is 0, so the span is never reached and the buffer
        // only ends by filling up, which gives Full.
        switch (judge.take(amp, prompt.ticks ? prompt.ticks() : 0)) {
            case AbsorberJudge::Steady:
                st.log("Continue...");
                return done(0);
            case AbsorberJudge::Full:
                st.memo("Continue...");
                return done(-1);
            case AbsorberJudge::Waiting:
                break;
        }
    }
    st.memo("Continue...");
    return done(0);
}

const CorridorPlan kCorridor3d{};
// The model-34 corridor plan: fdpf0 1, no mode view, starts at mode 4 and accepts from 36 m.
const CorridorPlan kCorridor83fch{.fdpf0 = 1,
                                  .modeView = false,
                                  .firstMode = 4,
                                  .nearMm = 36000,
                                  .distanceError = "Error: distance = %d; must be in 36..42m."};

bool corridorDistanceAccepted(std::uint16_t high, std::uint16_t low, std::uint16_t& mm, std::uint32_t nearMm,
                              std::uint32_t farMm) {
    // Checked before it is cut to the 16 bits of l_approx: 105.5 m is no 39.96 m.
    const std::uint32_t l = ((static_cast<std::uint32_t>(high) << 16) | low) / 10;
    mm = static_cast<std::uint16_t>(l);
    return l >= nearMm && l <= farMm;
}

int testceil(Station& st, SignalRun& run, const SignalKit& kit, const SignalTestInput& in) {
    const std::uint16_t tpause = std::max(in.tpause, kMinPauseMs);
    // The mode whose range-0 snapshot gives setl0 its distance: mode 1 for the 3D model, mode 3
    // otherwise.
    const int distReg = run.sens_tip == devmodel::k3d ? 1 : 3;
    run.snapdist = 0;
    // n0_noise and nm_ns stay 0, which marks them as not saved, since the ceiling test does not
    // write them.
    run.sv_n0noise = run.sv_nmns = run.sv_nks2 = run.sv_fdpf0 = 0;
    run.clearModes();
    st.log("============ TEST ============");
    // The first-echo flag is saved as well, so that the put-back can turn the echo on again.
    if (!readRegister(regmap::nks2, run.sv_nks2, manio::kMapped) ||
        !readRegister(regmap::fdpf0, run.sv_fdpf0, manio::kMapped) ||
        !readRegister(regmap::fl_first_ech, run.sv_ffe, manio::kMapped))
        return commError(st);
    // The opening's writes go out while the run goes on only: a STOP between two of them sets
    // nothing more, and what was set is put back. Stopped before the first, nothing is changed.
    if (st.stopped()) return sigTimeOut;
    // A stop turns the failure into a time-out; logged adds the communication-error line for the
    // single writes.
    const auto notSet = [&](bool logged) {
        if (st.stopped()) return restored(st, run, kit, sigTimeOut);
        if (logged) commError(st);
        return restored(st, run, kit, sigCommError);
    };
    if (run.sv_ffe != 0) {
        // Nothing changed yet: nothing to put back.
        if (!writeRegister(regmap::fl_first_ech, 0, manio::kMapped)) return commError(st);
        st.log("first echo off");
    }
    if (!putRunning(st, regmap::fdpf0, kFdpf0Test, "")) return notSet(true);
    const std::uint16_t zl0 = zldefOf(run);
    if (!putRunning(st, regmap::zl0, zl0, Format("w zl0,%d", zl0))) return notSet(true);
    // fl_changeusil is written only when the top four bits of sens_tipw are at least 2: 0x2xxx
    // writes it, 0x1xxx skips it. The comma expression keeps the pause between REG 2 and REG 1
    // inside the chain.
    const bool ok = putRunning(st, regmap::d3_modeview, 2, "w d3_modeview,2 ok") &&
                    ((in.sens_tipw >> 12) < kGainSwitchingBoard ||
                     putRunning(st, regmap::fl_changeusil, 1, "w fl_changeusil,1 ok")) &&
                    putRunning(st, regmap::reg_w, 2, "w REG,2 ok") && (st.pause(kRegSwitchMs), true) &&
                    putRunning(st, regmap::reg_w, 1, "w REG,1 ok") &&
                    putRunning(st, regmap::N0_w, kN0Ceiling, "w n0,3") &&
                    putRunning(st, regmap::fl_line_mode, kLineModeCeiling, "Set line mode ok;") &&
                    putRunning(st, regmap::l_approx, static_cast<std::uint16_t>(run.dist_l),
                               Format("L = %d;", static_cast<int>(run.dist_l))) &&
                    putRunning(st, regmap::knorm, static_cast<std::uint16_t>(platform::Round(run.kn * 10)),
                               Format("KNorm = %3.1f;", run.kn)) &&
                    putRunning(st, regmap::num_fot, kNumFot, "NumFot = 25 ok");
    if (!ok) return notSet(false);

    std::uint16_t akr = in.akr ? *in.akr : 0;
    // Range 0 uses n0_mbuf 0 with control status 1; range 1 uses n0_mbuf 90 with control status 0.
    for (int pass = 0; pass <= 1; ++pass) {
        // A stop during the last mode's snapshot sets no further range.
        if (st.stopped()) return restored(st, run, kit, sigTimeOut);
        // A STOP between the range's two settings sets the second no more.
        if (!putRunning(st, regmap::n0_mbuf, pass == 0 ? 0 : kN0mbufSecondPass,
                        Format("Set range %d ok", pass)) ||
            !putRunning(st, regmap::fl_control_status, pass == 0 ? 1 : 0,
                        Format("Set control status %d ok", pass == 0)))
            return restored(st, run, kit, st.stopped() ? sigTimeOut : sigCommError);
        st.log("...");
        for (run.cur_reg = 1; run.cur_reg <= 5; ++run.cur_reg) {
            if (st.stopped()) return restored(st, run, kit, sigTimeOut);
            if (!writeRegister(regmap::reg_w, run.cur_reg, manio::kMapped))
                return restored(st, run, kit, sigCommError);
            run.stln_text = Format("R%d ", run.cur_reg);
            st.step(Format("R%d, range %d", run.cur_reg, pass));
            platform::processMessages();
            // Akr is measured once, at mode 1 of range 0, before the first-echo capture.
            if (run.cur_reg == 1 && pass == 0)
                if (const int r = takeAkr(st, run, kit, in, akr); r != sigPassed) return r;
            // At mode 1 of range 1 the operator is asked to put the absorber, judged against Akr.
            if (run.cur_reg == 1 && pass == 1 && in.absorber) in.absorber(false, akr);
            st.pause(tpause);
            if (st.stopped()) return restored(st, run, kit, sigTimeOut);
            // The capture stopped sends nothing more: the put-back turns the first echo on again.
            const int rc =
                run.cur_reg == 1 && pass == 0 ? CaptureFirstEcho([&st] { return st.stopped(); }) : 0;
            if (rc == kCaptureStopped) return restored(st, run, kit, sigTimeOut);
            if (rc != 0) {
                restorepar(st, run, kit);
                st.log("Communication ERROR");
                return sigCommError;
            }
            setComment(st, pass == 1 ? "smooth" : "");
            // Snapshot numbers are 1..5 for range 0 and 6..10 for range 1; only a positive code
            // ends the test.
            if (const int r = measmode(st, run, kit, pass * 5 + run.cur_reg); r > 0)
                return restored(st, run, kit, r);
            if (pass == 0 && run.cur_reg == distReg)
                if (const TFotFile* f = st.monitor().snapshot())
                    run.snapdist = static_cast<std::uint16_t>(platform::Trunc(f->dalnost * 10));
            st.log(run.stln_text);
        }
    }

    if (st.stopped()) return restored(st, run, kit, sigTimeOut);
    setComment(st, "");
    st.log("...");
    if (!takeModeTests(run)) return restored(st, run, kit, sigCommError);
    // Its outcome reaches the report through l0 and dl0.
    setl0(st, run, kit);
    if (!writeRegister(regmap::sse, kSseDefault, {.attempts = kSseAttempts, .mappedOnly = true}) ||
        !writeRegister(regmap::fl_changeusil, 0, {.attempts = kSseAttempts, .mappedOnly = true}) ||
        !writeRegister(regmap::fdpf0, run.sv_fdpf0, {.attempts = kSseAttempts, .mappedOnly = true}))
        return restored(st, run, kit, sigCommError);
    // The line series has no stability measurement: after its pause, each mode gets a getfot
    // snapshot numbered 11..15, and at mode 1 the operator is asked to remove the absorber.
    for (run.cur_reg = 1; run.cur_reg <= 5; ++run.cur_reg) {
        if (st.stopped()) return restored(st, run, kit, sigTimeOut);
        if (!writeRegister(regmap::reg_w, run.cur_reg, manio::kMapped))
            return restored(st, run, kit, sigCommError);
        st.step(Format("R%d, range 0", run.cur_reg));
        platform::processMessages();
        st.pause(tpause);
        if (run.cur_reg == 1 && in.absorber) in.absorber(true, akr);
        if (st.stopped()) return restored(st, run, kit, sigTimeOut);
        if (const int r = getfot(st, run, kit, run.cur_reg + kFirstLineShot); r > 0)
            return restored(st, run, kit, r);
    }
    // A stop during the last snapshot is no passed test.
    return restored(st, run, kit, st.stopped() ? sigTimeOut : sigPassed);
}

int testcorr(Station& st, SignalRun& run, const SignalKit& kit, const SignalTestInput& in,
             const CorridorPlan& plan) {
    // All five saved settings are read fresh below, so a nonzero value of any of them is put back.
    run.sv_n0noise = run.sv_nmns = run.sv_nks2 = run.sv_fdpf0 = 0;
    run.clearModes();
    st.log("============ TEST ============");
    std::uint16_t ffe = 0, n0noise = 0, nmns = 0, nks2 = 0, fdpf0 = 0;
    if (!readRegister(regmap::fl_first_ech, ffe, manio::kMapped) ||
        !readRegister(regmap::n0_noise, n0noise, manio::kMapped) ||
        !readRegister(regmap::nm_ns, nmns, manio::kMapped) ||
        !readRegister(regmap::nks2, nks2, manio::kMapped) ||
        !readRegister(regmap::fdpf0, fdpf0, manio::kMapped))
        return commError(st);
    run.sv_ffe = ffe;
    run.sv_n0noise = n0noise;
    run.sv_nmns = nmns;
    run.sv_nks2 = nks2;
    run.sv_fdpf0 = fdpf0;
    // As in the ceiling test's opening: a STOP between two settings sets nothing more (no first
    // echo captured either), and what was set is put back.
    if (st.stopped()) return sigTimeOut;
    const auto notSet = [&] { return restored(st, run, kit, st.stopped() ? sigTimeOut : sigCommError); };
    // fdpf0 is set from the plan, the first echo turned off only if it was on, the mode view set
    // only when the plan asks, then the first mode, N0 230 and NMax 280; the first echo is
    // captured only while the run goes on.
    const bool set = putRunning(st, regmap::fdpf0, plan.fdpf0, "") &&
                     (ffe == 0 || putRunning(st, regmap::fl_first_ech, 0, "")) &&
                     (plan.modeView ? putRunning(st, regmap::d3_modeview, 2, "w d3_modeview,2 ok") &&
                                          putRunning(st, regmap::reg_w, plan.firstMode, "w reg,1 ok")
                                    : putRunning(st, regmap::reg_w, plan.firstMode, "")) &&
                     putRunning(st, regmap::N0_w, kN0Corridor, "W N0,230 ok") &&
                     putRunning(st, regmap::nmax_w, kNmaxCorridor, "W NMax,280 ok") && !st.stopped() &&
                     CaptureFirstEcho([&st] { return st.stopped(); }) == 0;
    if (!set || st.stopped()) return notSet();
    std::uint16_t d[2] = {};
    if (!readRegisters(regmap::l_dist, d, 2)) return notSet();
    std::uint16_t l = 0;
    // A distance outside the plan's bounds ends with the communication-error code; the log shows
    // the full 32-bit distance, not the truncated one.
    if (!corridorDistanceAccepted(d[0], d[1], l, plan.nearMm)) {
        st.log(Format(plan.distanceError,
                      static_cast<int>(((static_cast<std::uint32_t>(d[0]) << 16) | d[1]) / 10)));
        return restored(st, run, kit, sigCommError);
    }
    const bool ready =
        putRunning(st, regmap::l_approx, l, Format("L = %d mm.", l)) &&
        putRunning(st, regmap::fl_line_mode, kLineModeCorridor, "w fl_line_mode,4 ok;") &&
        putRunning(st, regmap::knorm, kKnormCorridor, Format("KNorm = %3.1f;", kKnormCorridor / 10.0)) &&
        putRunning(st, regmap::num_fot, kNumFot, "NumFot = 25 ok") &&
        putRunning(st, regmap::n0_mbuf, kN0mbufSecondPass, Format("W N0_mbuf,%d ok", kN0mbufSecondPass)) &&
        (st.log("..."), true) && putRunning(st, regmap::n0_noise, kN0noiseCorridor, "") &&
        putRunning(st, regmap::nm_ns, kNmnsCorridor, "");
    if (!ready) return notSet();
    // Failed tries of the current mode; it is reset once a mode passes.
    int ntry = 0;
    run.cur_reg = plan.firstMode;
    while (run.cur_reg <= 5) {
        // fl_break keeps a STOP seen once as the end, even if stopped() reads false later.
        if (st.stopped()) run.fl_break = true;
        if (run.fl_break) return restored(st, run, kit, sigTimeOut);
        if (!writeRegister(regmap::reg_w, run.cur_reg, manio::kMapped))
            return restored(st, run, kit, sigCommError);
        st.step(Format("R%d, range 1", run.cur_reg));
        platform::processMessages();
        st.pause(in.tpause);
        if (st.stopped()) run.fl_break = true;
        if (run.fl_break) return restored(st, run, kit, sigTimeOut);
        if (!writeRegister(regmap::nmax_w, kNmaxCorridor, manio::kMapped))
            return restored(st, run, kit, sigCommError);
        st.log(Format("R%d > *****", run.cur_reg));
        if (!writeRegister(regmap::fl_control_status, 1, manio::kMapped)) {
            st.log(Format("Set control status %d, con eror", 1));
            return restored(st, run, kit, sigCommError);
        }
        const int r = measmode(st, run, kit, run.cur_reg + kFirstCorridorShot);
        // A time-out or an unstable mode is retried like a bad status; any other code ends the
        // test.
        if (r > 0 && r != sigTimeOut && r != sigUnstable) return restored(st, run, kit, r);
        const ModeResult& m = run.modrez[run.cur_reg];
        if (r == sigTimeOut || r == sigUnstable || m.stln != 0 || m.rez != 1) {
            // ntry is checked before it is raised. Failures at ntry 0, 1 and 2 retry, and the
            // fourth failure at ntry 3 returns sigWrongReg, so a mode gets at most four
            // measurements.
            if (ntry > kCorridorTries) return restored(st, run, kit, sigWrongReg);
            ++ntry;
            // The time-out's fl_abort is cleared before the same mode is measured again.
            run.fl_abort = false;
            st.log(Format("    NTry = %d; R%d > ST_ln = %d; fl_rez = %d", ntry, run.cur_reg, m.stln, m.rez));
            // cur_reg is unchanged, so the same mode is switched to and measured again.
            continue;
        }
        ntry = 0;
        st.log(run.stln_text);
        ++run.cur_reg;
    }
    // A stop during the last snapshot is no passed test.
    return restored(st, run, kit, st.stopped() ? sigTimeOut : sigPassed);
}

}  // namespace factory
