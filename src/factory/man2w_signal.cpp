#include "factory/man2w_signal.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/timescale.h"

namespace factory {

const AbsorberRow kAbsorberMan2w{.steadyPut = 0.2, .steadyRemoved = 0.8, .ampRegister = &regmap::amp_a};

namespace {

using platform::Format;

constexpr std::uint16_t kAveragedStability = 64;
constexpr std::uint16_t kAveragingEnded = 1, kStable = 1;
constexpr int kStabilityTimeoutMs = 60000;
constexpr std::uint16_t kMinPauseMs = 500;
constexpr std::uint16_t kN0Ceiling = 2, kLineModeCeiling = 3, kNumFot = 25, kN0mbufFar = 90;
constexpr std::uint16_t kN0Corridor = 80, kNmaxCorridor = 150, kLineModeCorridor = 4, kKnormCorridor = 40;
// Model 21 is measured in range 0 only, without the absorber.
constexpr int kNearRangeOnlyModel = devmodel::kRadar2w;
constexpr int kCorridorRetries = 3;
// The summary's additions: slot 3 not steady, no L0 set.
constexpr int kSlotFailedCode = 48, kL0RejectedCode = 8;

bool stopped(const Station& st, SignalRun& run) {
    if (st.stopped()) run.fl_abort = run.fl_break = true;
    return run.fl_abort;
}

// The operator's stop (STOP, the close box, Escape) as against the time-out, which sets fl_abort
// alone: the stop ends the step where it stands.
bool halted(const Station& st, SignalRun& run) {
    stopped(st, run);
    return run.fl_break;
}

ModeResult& slot(SignalRun& run) {
    return run.modrez[std::min<std::size_t>(run.cur_reg, run.modrez.size() - 1)];
}

bool slotSteady(const SignalRun& run) {
    const ModeResult& m = run.modrez[kSlot2w];
    return m.stln == 0 && m.rez == kStable;
}

// The wait for the averaging's end: true when it ended, on STOP or at the time-out (fl_abort
// set); false when a read failed.
bool waitEnded(Station& st, SignalRun& run, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (halted(st, run)) return true;
        std::uint16_t v = 0;
        if (!readRegister(regmap::fl_stop, v, manio::kMapped)) {
            st.log("r fl_stop communication error");
            run.fl_abort = false;
            return false;
        }
        st.log(Format("r %d = %d", regmap::fl_stop, v));
        platform::processMessages();
        if (v == kAveragingEnded || halted(st, run)) return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            run.fl_abort = true;
            return true;
        }
    }
}

// The averaging's end flag read, the restart count logged and the flag armed again: result, or 1
// when a request failed.
int rearm(Station& st, int result) {
    std::uint16_t v = 0;
    if (!readRegister(regmap::fl_stop, v, manio::kMapped)) {
        st.log("r fl_stop; communication error");
        return sigCommError;
    }
    st.log(Format("r fl_stop: %d = %d", regmap::fl_stop, v));
    if (!readRegister(regmap::reset_count2, v, manio::kMapped)) {
        st.log("r reset_count; communication error");
        return sigCommError;
    }
    st.log(Format("r %d = %d", regmap::reset_count2, v));
    if (!writeRegister(regmap::fl_stop, 0, manio::kMapped)) {
        st.log("w fl_stop = 0; communication error");
        return sigCommError;
    }
    st.log(Format("w fl_stop = %d", 0));
    return std::max(result, 0);
}

}  // namespace

int measmode2w(Station& st, SignalRun& run, const SignalKit& kit, int nfot) {
    // The result register is read over and over until it reports, the operator stops or the time
    // is up; the time runs from the code's going out, which is logged before the first read.
    std::chrono::steady_clock::time_point deadline;
    const CommandResult measured =
        sensorCommand(kAveragedStability, std::nullopt,
                      [&] {
                          st.log(Format("w fl_my,%d", kAveragedStability));
                          run.fl_abort = false;
                          deadline = std::chrono::steady_clock::now() +
                                     std::chrono::milliseconds(platform::scaledMs(kStabilityTimeoutMs));
                      },
                      {.readAttempts = manio::kAttempts,
                       .polls = std::numeric_limits<int>::max(),
                       // The reads follow each other: the test below delivers the window messages.
                       .betweenPolls = [] {},
                       .finished =
                           [&](std::uint16_t v) {
                               st.log(Format("r fl_rez = %d", v));
                               platform::processMessages();
                               if (v != 0 || stopped(st, run) || run.fl_break) return true;
                               if (std::chrono::steady_clock::now() < deadline) return false;
                               run.fl_abort = true;
                               return true;
                           },
                       .stopped = [&] { return halted(st, run); }});
    if (measured.failed == CommandResult::Failed::Code) {
        st.log("w fl_my=get_avg_fot communication error");
        rearm(st, sigCommError);
        return sigCommError;
    }
    // Stopped: no more reads, no capture, no re-arm; the STOP line says why the step ended.
    if (measured.ok() && halted(st, run)) return sigTimeOut;
    if (!measured.ok()) {
        st.log("r fl_rez communication error");
        run.fl_abort = false;
        rearm(st, sigCommError);
        return sigCommError;
    }
    const std::uint16_t rez = measured.value;
    slot(run).rez = rez;
    // A failed read of the end flag ends the measurement: nothing after it can be judged.
    if (!waitEnded(st, run, deadline)) {
        rearm(st, sigCommError);
        return sigCommError;
    }
    if (halted(st, run)) return sigTimeOut;
    int result = sigPassed;
    if (run.fl_abort) {
        st.log("60sec TimeOUT;");
        result = sigTimeOut;
    } else if (rez != kStable) {
        st.log("Signal unstable;");
        result = sigUnstable;
    } else {
        std::uint16_t stln = 0;
        if (!readRegister(regmap::fl_statusline, stln, manio::kMapped)) {
            st.log("r fl_statusline; communication error");
            return sigCommError;
        }
        st.log(Format("r fl_statusline = %d", stln));
        slot(run).stln = stln;
        run.stln_text = Format("    StLn = %d; rez = %d;", stln, rez);
        result = getfot(st, run, kit, nfot);
        // A capture the stop came into filed nothing (its line says so), and nothing follows it.
        if (result == sigTimeOut || halted(st, run)) return sigTimeOut;
        st.log("get FOT");
    }
    // A failed re-arm makes the measurement's result a communication error.
    return rearm(st, result);
}

int setl0_2w(Station& st, SignalRun& run, const std::function<void(bool block, bool zl0line)>& cnf) {
    run.l0 = kL0Rejected;
    TFotFile* f = st.monitor().snapshot();
    const double dalnost = f ? f->dalnost : 0;
    const auto offset = static_cast<int>(platform::Trunc((dalnost - run.dist_l) * 10 + 0.5));
    run.l0raw = (f ? f->parWord(regmap::zl0) : 0) + offset;
    run.dl0 = zldefOf(run) - run.l0raw;
    if (std::abs(run.dl0) > kL0Limit2w) {
        const std::string stars(39, '*');
        st.log(stars);
        st.log(Format("ERROR: ZL=%d; out of range", run.l0raw));
        st.log(stars);
        run.l0 = kL0Rejected;
        return sigL0OutOfLimit;
    }
    run.l0 = static_cast<std::uint16_t>(std::max(run.l0raw, 0));
    if (f) {
        f->setParWord(regmap::zl0, run.l0);
        f->WriteToFile(f->FIndex);
    }
    if (cnf) cnf(false, true);
    if (!writeRegister(regmap::zl0, run.l0, manio::kMapped)) return commError(st);
    st.log(Format("<<<  ZL0=%d;  >>>", run.l0));
    return sigPassed;
}

int ceilingtest(Station& st, SignalRun& run, const SignalKit& kit, const TwoWireSignalInput& in) {
    const std::uint16_t tpause = std::max(in.test.tpause, kMinPauseMs);
    run.cur_reg = kSlot2w;
    run.sv_n0noise = run.sv_nmns = run.sv_fdpf0 = 0;
    run.clearModes();
    st.log("============ TEST ============");
    if (!readRegister(regmap::nks2, run.sv_nks2, manio::kMapped) ||
        !readRegister(regmap::fl_first_ech, run.sv_ffe, manio::kMapped))
        return commError(st);
    // The opening's writes go out while the run goes on only: a STOP between two of them sets
    // nothing more, and what was set is put back. Stopped before the first, nothing is changed.
    if (halted(st, run)) return sigTimeOut;
    if (run.sv_ffe != 0) {
        if (!writeRegister(regmap::fl_first_ech, 0, manio::kMapped)) return commError(st);
        st.log("first echo off");
    }
    const std::uint16_t zl0 = zldefOf(run);
    const bool set =
        putRunning(st, regmap::zl0, zl0, Format("w zl0,%d", zl0)) &&
        putRunning(st, regmap::N0_w, kN0Ceiling, "w n0,2") &&
        putRunning(st, regmap::fl_line_mode, kLineModeCeiling, "Set line mode ok;") &&
        putRunning(st, regmap::l_approx, static_cast<std::uint16_t>(platform::Trunc(run.dist_l + 0.5)),
                   Format("L = %4.1f;", run.dist_l)) &&
        putRunning(st, regmap::knorm, static_cast<std::uint16_t>(platform::Round(run.kn * 10)),
                   Format("KNorm = %3.1f;", run.kn)) &&
        putRunning(st, regmap::num_fot, kNumFot, "NumFot = 25 ok");
    if (!set) return restored(st, run, kit, halted(st, run) ? sigTimeOut : sigCommError);

    std::uint16_t akr = in.test.akr ? *in.test.akr : 0;
    const int lastRange = run.sens_tip == kNearRangeOnlyModel ? 0 : 1;
    // Each step of a range begins while the run goes on only: a STOP during one (the last snapshot,
    // a setting, the first echo's capture) begins no further one, and what was set is put back.
    const auto halt = [&] { return restored(st, run, kit, sigTimeOut); };
    for (int range = 0; range <= lastRange; ++range) {
        if (stopped(st, run)) return halt();
        const std::uint16_t status = range == 0 ? 1 : 0;
        if (!putRunning(st, regmap::n0_mbuf, range == 0 ? 0 : kN0mbufFar, Format("Set range %d ok", range)) ||
            !putRunning(st, regmap::fl_control_status, status, Format("Set control status %d ok", status)))
            return restored(st, run, kit, stopped(st, run) ? sigTimeOut : sigCommError);
        st.log("...");
        st.step(Format("R%d, range %d", run.cur_reg, range));
        if (stopped(st, run)) return halt();
        if (range == 0) {
            // The capture looks at the stop before each of its requests: stopped, it sends nothing
            // more and the put-back turns the first echo on again.
            const int rc = CaptureFirstEcho([&] { return stopped(st, run); });
            if (rc == kCaptureStopped) return halt();
            if (rc != 0) {
                restorepar(st, run, kit);
                st.log("Communication ERROR");
                return sigCommError;
            }
            if (stopped(st, run)) return halt();
            if (const int r = takeAkr(st, run, kit, in.test, akr); r != sigPassed) return r;
        } else if (in.test.absorber) {
            in.test.absorber(false, akr);
        }
        st.pause(tpause);
        if (stopped(st, run)) return restored(st, run, kit, sigTimeOut);
        setComment(st, range == 1 ? "smooth" : "");
        if (const int r = measmode2w(st, run, kit, range + 1); r > 0) return restored(st, run, kit, r);
        st.log(run.stln_text);
    }

    if (stopped(st, run)) return halt();
    setComment(st, "");
    st.log("...");
    // The default line's two commands, like the ranges' steps, go out while the run goes on only.
    const auto command = [&](std::uint16_t code) {
        return !stopped(st, run) &&
               sensorCommand(code, std::nullopt, nullptr, CommandOptions::sendAndGo()).ok();
    };
    if (!putRunning(st, regmap::n0_mbuf, 0, "") || !command(sensorcmd::kLineFromSeries) ||
        !command(sensorcmd::kDefaultLine))
        return restored(st, run, kit, stopped(st, run) ? sigTimeOut : commError(st));
    st.log("setDefLine ok");
    if (in.changed) in.changed();
    if (stopped(st, run)) return halt();
    if (run.sens_tip != kNearRangeOnlyModel && in.test.absorber) in.test.absorber(true, akr);
    if (stopped(st, run)) return halt();
    if (const int r = getfot(st, run, kit, kCeilingLastShot2w); r > 0) return restored(st, run, kit, r);
    if (in.cnf) in.cnf(true, false);
    return restored(st, run, kit, stopped(st, run) ? sigTimeOut : sigPassed);
}

int corridortest(Station& st, SignalRun& run, const SignalKit& kit, const TwoWireSignalInput& in) {
    // No zero level of an earlier test may stand in the report of this one.
    run.l0 = 0;
    run.dl0 = 0;
    run.sv_n0noise = run.sv_nmns = run.sv_fdpf0 = 0;
    run.clearModes();
    st.log("============ TEST ============");
    if (!readRegister(regmap::fl_first_ech, run.sv_ffe, manio::kMapped) ||
        !readRegister(regmap::nks2, run.sv_nks2, manio::kMapped))
        return commError(st);
    // As in the ceiling test's opening: a STOP between two settings sets nothing more (no first
    // echo captured either), and what was set is put back.
    if (halted(st, run)) return sigTimeOut;
    const auto notSet = [&] { return restored(st, run, kit, halted(st, run) ? sigTimeOut : sigCommError); };
    if (run.sv_ffe != 0 && !putRunning(st, regmap::fl_first_ech, 0, "")) return notSet();
    const bool set = putRunning(st, regmap::N0_w, kN0Corridor, "W N0,80 ok") &&
                     putRunning(st, regmap::nmax_w, kNmaxCorridor, "W NMax,150 ok") && !halted(st, run) &&
                     CaptureFirstEcho([&] { return halted(st, run); }) == 0;
    if (!set || halted(st, run)) return notSet();
    std::uint16_t d[2] = {};
    if (!readRegisters(regmap::l_dist, d, 2)) return notSet();
    std::uint16_t l = 0;
    if (!corridorDistanceAccepted(d[0], d[1], l, kCorridorNear2wMm, kCorridorFar2wMm)) {
        st.log("Error: distance must be in range 15-22m.");
        return restored(st, run, kit, sigCommError);
    }
    const bool ready =
        putRunning(st, regmap::l_approx, l, Format("L = %d mm.", l)) &&
        putRunning(st, regmap::fl_line_mode, kLineModeCorridor,
                   Format("w fl_line_mode,%d ok;", kLineModeCorridor)) &&
        putRunning(st, regmap::knorm, kKnormCorridor, Format("KNorm = %3.1f;", kKnormCorridor / 10.0)) &&
        putRunning(st, regmap::num_fot, kNumFot, "NumFot = 25 ok");
    if (!ready) return notSet();
    st.log("...");
    int ntry = 0;
    run.cur_reg = kSlot2w;
    for (;;) {
        st.step(Format("R%d, try %d", run.cur_reg, ntry + 1));
        if (st.stopped()) run.fl_abort = run.fl_break = true;
        if (run.fl_break) return restored(st, run, kit, sigTimeOut);
        if (!writeRegister(regmap::fl_control_status, 1, manio::kMapped)) {
            st.log(Format("Set control status %d, con eror", 1));
            return restored(st, run, kit, sigCommError);
        }
        const int r = measmode2w(st, run, kit, kCorridorShot2w);
        if (r > 0 && r != sigTimeOut && r != sigUnstable) return restored(st, run, kit, r);
        if (r == sigPassed && slotSteady(run)) break;
        if (ntry == kCorridorRetries) return restored(st, run, kit, sigWrongReg);
        ++ntry;
        run.fl_abort = false;
        const ModeResult& m = run.modrez[kSlot2w];
        st.log(Format("    NTry = %d; R%d > ST_ln = %d; fl_rez = %d", ntry, kSlot2w, m.stln, m.rez));
    }
    st.log(run.stln_text);
    // A stop during the last snapshot sets no zero level.
    if (stopped(st, run)) return restored(st, run, kit, sigTimeOut);
    setl0_2w(st, run, in.cnf);
    return restored(st, run, kit, sigPassed);
}

void repfinish2w(Station& st, SignalRun& run, int code, bool withl0) {
    run.rez_code = code;
    SummaryBlock block(st);
    const auto add = [&block](const std::string& line) { block.add(line); };
    if (code == sigPassed) {
        const ModeResult& m = run.modrez[kSlot2w];
        if (slotSteady(run)) {
            add("signal test SUCCESSFULL");
        } else {
            add("Signal test FAILED");
            add(Format("Reg%d; fl_rez= %d; status_line = #%d; ", kSlot2w, m.rez, m.stln));
            run.rez_code += kSlotFailedCode;
        }
    }
    std::string line;
    switch (code) {
        case sigPassed:
            line = "GET FOT ok";
            break;
        case sigCommError:
            line = "signal test FAIL: COMMUNICATION ERROR;";
            break;
        case sigPllError:
            line = "signal test FAIL: ERROR of measuring unit;";
            break;
        case sigTimeOut:
            line = "signal test FAIL: TIMEOUT OR BREAK;";
            break;
        case sigUnstable:
            line = "signal test FAIL: UNSTABLE SIGNAL;";
            break;
        default:
            line = Format("signal test FAIL: error #%d;", code);
    }
    if (withl0) {
        if (run.l0 == kL0Rejected) {
            run.rez_code += kL0RejectedCode;
            if (std::abs(run.dl0) > kL0Limit2w)
                line += Format(run.dl0 > 0 ? " Set L0: ERROR; dL0 = |%d| > %d! Check and DECREASE distance."
                                           : " Set L0: ERROR; dL0 = |%d| > %d! Check and INCREASE distance.",
                               run.dl0, kL0Limit2w);
        } else {
            line += Format(" L0 = %d;", run.l0);
        }
    }
    add(line);
    // The rest goes to the file only.
    std::vector<std::string>& lines = block.lines;
    // The ceiling bench does not set the zero level: no L0 line, let alone an error.
    if (withl0)
        lines.push_back(run.l0 != 0 && run.l0 != kL0Rejected ? Format("L0 = %d;", run.l0)
                                                             : std::string("Set L0: ERROR. Check distance."));
    lines.push_back(Format("KNorm = %3.1f;", run.kn));
    lines.push_back(std::string(37, '='));
    try {
        st.rep_add(run.cmpdir, lines, 0, "report_man");
    } catch (const std::exception&) {
        platform::showMessage("Write error: " + run.cmpdir + "/report_man.txt");
    }
}

}  // namespace factory
