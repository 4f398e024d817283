/*
 * Runs the model-34 ceiling test. It reads nks2, fdpf0 and the first-echo flag, writes the test
 * settings, then walks two ranges. Each range measures only the modes ceilingModes34 lists, each
 * with a snapshot numbered by ceilingShot34. The mode tests and the zero level follow, then a
 * second series over all five modes. Most exits after the first write go through restored with
 * their result code.
 */
#include "factory/man83_signal.h"

#include <algorithm>

#include "factory/man_io.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/messages.h"

namespace factory {

namespace {

using platform::Format;

// Values for fdpf0, n0, the line mode, the snapshot count and the far range's n0_mbuf; the near
// range writes n0_mbuf 0.
constexpr std::uint16_t kFdpf0Test = 1, kN0 = 3, kLineMode = 5, kNumFot = 25, kN0mbufFar = 90;
// The second series files mode m as snapshot m plus this, so 11 to 15, clear of the first series'
// 1 to 10.
constexpr int kFirstLineShot = 10;

bool stopped(const Station& st, const SignalRun& run) {
    return run.fl_abort || run.fl_break || st.stopped();
}

}  // namespace

std::vector<int> ceilingModes34(int range) {
    return range == 0 ? std::vector<int>{1, 2, 5} : std::vector<int>{1, 4, 5};
}

int testceil34(Station& st, SignalRun& run, const SignalKit& kit, const SignalTestInput& in) {
    // An input pause of 150 ms becomes 200 ms.
    const std::uint16_t tpause = std::max(in.tpause, kMinCeilingPause34);
    run.snapdist = 0;
    run.sv_n0noise = run.sv_nmns = run.sv_nks2 = run.sv_fdpf0 = 0;
    run.clearModes();
    st.log("============ TEST ============");
    // All three reads come before any write, so a failed read ends the test with nothing changed.
    if (!readRegister(regmap::nks2, run.sv_nks2, manio::kMapped) ||
        !readRegister(regmap::fdpf0, run.sv_fdpf0, manio::kMapped) ||
        !readRegister(regmap::fl_first_ech, run.sv_ffe, manio::kMapped))
        return commError(st);
    // The opening's writes go out while the run goes on only: a STOP between two of them sets
    // nothing more, and what was set is put back. Stopped before the first, nothing is changed.
    if (st.stopped()) return sigTimeOut;
    // logged chooses whether commError runs first; the code is a time-out instead when the station
    // stopped meanwhile.
    const auto notSet = [&](bool logged) {
        if (st.stopped()) return restored(st, run, kit, sigTimeOut);
        if (logged) commError(st);
        return restored(st, run, kit, sigCommError);
    };
    if (run.sv_ffe != 0 && !putRunning(st, regmap::fl_first_ech, 0, "first echo off")) return notSet(false);
    if (!putRunning(st, regmap::fdpf0, kFdpf0Test, "")) return notSet(true);
    const std::uint16_t zl0 = zldefOf(run);
    if (!putRunning(st, regmap::zl0, zl0, Format("w zl0,%d", zl0))) return notSet(true);
    const bool ok = putRunning(st, regmap::reg_w, 1, "w REG,1 ok") &&
                    putRunning(st, regmap::N0_w, kN0, "w n0,3") &&
                    putRunning(st, regmap::fl_line_mode, kLineMode, "Set line mode ok;") &&
                    putRunning(st, regmap::l_approx, static_cast<std::uint16_t>(platform::Round(run.dist_l)),
                               Format("L = %5.1f;", run.dist_l)) &&
                    putRunning(st, regmap::knorm, static_cast<std::uint16_t>(platform::Round(run.kn * 10)),
                               Format("KNorm = %3.1f;", run.kn)) &&
                    putRunning(st, regmap::num_fot, kNumFot, "NumFot = 25 ok");
    if (!ok) return notSet(false);

    std::uint16_t akr = in.akr ? *in.akr : 0;
    for (int range = 0; range <= 1; ++range) {
        // A stop during the last mode's snapshot sets no further range.
        if (stopped(st, run)) return restored(st, run, kit, sigTimeOut);
        // The near range runs with status 1 and n0_mbuf 0, the far one with status 0 and n0_mbuf
        // 90.
        const std::uint16_t status = range == 0 ? 1 : 0;
        // A STOP between the range's two settings sets the second no more.
        if (!putRunning(st, regmap::n0_mbuf, range == 0 ? 0 : kN0mbufFar, Format("Set range %d ok", range)) ||
            !putRunning(st, regmap::fl_control_status, status, Format("Set control status %d ok", status)))
            return restored(st, run, kit, stopped(st, run) ? sigTimeOut : sigCommError);
        st.log("...");
        // cur_reg walks 1..5 but skips the modes the range does not list, so the first series
        // measures six modes.
        for (run.cur_reg = 1; run.cur_reg <= 5; ++run.cur_reg) {
            if (stopped(st, run)) return restored(st, run, kit, sigTimeOut);
            const std::vector<int> modes = ceilingModes34(range);
            if (std::find(modes.begin(), modes.end(), run.cur_reg) == modes.end()) continue;
            if (!writeRegister(regmap::reg_w, run.cur_reg, manio::kMapped))
                return restored(st, run, kit, sigCommError);
            run.stln_text = Format("R%d ", run.cur_reg);
            st.step(Format("R%d, range %d", run.cur_reg, range));
            platform::processMessages();
            const bool first = run.cur_reg == 1;
            // Only the near range's mode 1 takes the absorber amplitude; a code from takeAkr other
            // than passed is returned as it is.
            if (first && range == 0)
                if (const int r = takeAkr(st, run, kit, in, akr); r != sigPassed) return r;
            // The absorber prompt gets false before the far range's first mode and true in the
            // second series.
            if (first && range == 1 && in.absorber) in.absorber(false, akr);
            st.pause(tpause);
            // Stopped at the prompt or during the pause: the mode is not measured.
            if (stopped(st, run)) return restored(st, run, kit, sigTimeOut);
            // The capture stopped sends nothing more: the put-back turns the first echo on again.
            const int rc = first && range == 0 ? CaptureFirstEcho([&] { return stopped(st, run); }) : 0;
            if (rc == kCaptureStopped) return restored(st, run, kit, sigTimeOut);
            // Any other non-zero capture code puts the parameters back with restorepar and ends as
            // a communication error.
            if (rc != 0) {
                restorepar(st, run, kit);
                st.log("Communication ERROR");
                return sigCommError;
            }
            setComment(st, range == 1 ? "smooth" : "");
            // Range 1, mode 4 files snapshot 9; a positive code ends the test.
            if (const int r = measmode(st, run, kit, ceilingShot34(range, run.cur_reg)); r > 0)
                return restored(st, run, kit, r);
            // The REG 2 near snapshot's dalnost is kept in tenths, rounded: 3.47 gives 35; without
            // a snapshot snapdist stays 0.
            if (range == 0 && run.cur_reg == kDistanceMode34)
                if (const TFotFile* f = st.monitor().snapshot())
                    run.snapdist = static_cast<std::uint16_t>(platform::Round(f->dalnost * 10));
            st.log(run.stln_text);
        }
    }

    if (stopped(st, run)) return restored(st, run, kit, sigTimeOut);
    setComment(st, "");
    st.log("...");
    if (!takeModeTests(run)) return restored(st, run, kit, sigCommError);
    // Its outcome reaches the report through l0 and dl0.
    setl0(st, run, kit);
    // No range is written again, so the second series runs with the far range's n0_mbuf 90 and
    // status 0, and its pause comes before the absorber prompt.
    for (run.cur_reg = 1; run.cur_reg <= 5; ++run.cur_reg) {
        if (stopped(st, run)) return restored(st, run, kit, sigTimeOut);
        if (!writeRegister(regmap::reg_w, run.cur_reg, manio::kMapped))
            return restored(st, run, kit, sigCommError);
        st.step(Format("R%d, second series", run.cur_reg));
        platform::processMessages();
        st.pause(tpause);
        if (run.cur_reg == 1 && in.absorber) in.absorber(true, akr);
        if (stopped(st, run)) return restored(st, run, kit, sigTimeOut);
        if (const int r = getfot(st, run, kit, run.cur_reg + kFirstLineShot); r > 0)
            return restored(st, run, kit, r);
    }
    st.step({});
    // A stop during the last snapshot is no passed test.
    return restored(st, run, kit, stopped(st, run) ? sigTimeOut : sigPassed);
}

}  // namespace factory
