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

constexpr std::uint16_t kFdpf0Test = 1, kN0 = 3, kLineMode = 5, kNumFot = 25, kN0mbufFar = 90;
constexpr int kFirstLineShot = 10;

bool stopped(const Station& st, const SignalRun& run) {
    return run.fl_abort || run.fl_break || st.stopped();
}

}  // namespace

std::vector<int> ceilingModes34(int range) {
    return range == 0 ? std::vector<int>{1, 2, 5} : std::vector<int>{1, 4, 5};
}

int testceil34(Station& st, SignalRun& run, const SignalKit& kit, const SignalTestInput& in) {
    const std::uint16_t tpause = std::max(in.tpause, kMinCeilingPause34);
    run.snapdist = 0;
    run.sv_n0noise = run.sv_nmns = run.sv_nks2 = run.sv_fdpf0 = 0;
    run.clearModes();
    st.log("============ TEST ============");
    const auto fail = [&](int code) {
        restorepar(st, run, kit);
        return code;
    };
    const auto commError = [&] {
        st.log("communication error");
        return sigCommError;
    };
    if (!manio::read(regmap::nks2_w_alt, run.sv_nks2) || !manio::read(regmap::fdpf0, run.sv_fdpf0) ||
        !manio::read(regmap::fl_first_ech, run.sv_ffe))
        return commError();
    const auto put = [&](int reg, std::uint16_t v, const std::string& line) {
        if (!manio::write(reg, v)) return false;
        if (!line.empty()) st.log(line);
        return true;
    };
    if (run.sv_ffe != 0 && !put(regmap::fl_first_ech, 0, "first echo off")) return fail(sigCommError);
    if (!put(regmap::fdpf0, kFdpf0Test, "")) return commError(), fail(sigCommError);
    const std::uint16_t zl0 = run.sens_tip < run.zldef.size() ? run.zldef[run.sens_tip] : 0;
    if (!put(regmap::zl0, zl0, Format("w zl0,%d", zl0))) return commError(), fail(sigCommError);
    const bool ok = put(regmap::reg_w, 1, "w REG,1 ok") && put(regmap::N0_w, kN0, "w n0,3") &&
                    put(regmap::fl_line_mode, kLineMode, "Set line mode ok;") &&
                    put(regmap::l_approx, static_cast<std::uint16_t>(platform::Round(run.dist_l)),
                        Format("L = %5.1f;", run.dist_l)) &&
                    put(regmap::knorm, static_cast<std::uint16_t>(platform::Round(run.kn * 10)),
                        Format("KNorm = %3.1f;", run.kn)) &&
                    put(regmap::num_fot, kNumFot, "NumFot = 25 ok");
    if (!ok) return fail(sigCommError);

    std::uint16_t akr = in.akr ? *in.akr : 0;
    for (int range = 0; range <= 1; ++range) {
        const std::uint16_t status = range == 0 ? 1 : 0;
        if (!put(regmap::n0_mbuf, range == 0 ? 0 : kN0mbufFar, Format("Set range %d ok", range)) ||
            !put(regmap::fl_control_status, status, Format("Set control status %d ok", status)))
            return fail(sigCommError);
        st.log("...");
        for (run.cur_reg = 1; run.cur_reg <= 5; ++run.cur_reg) {
            if (stopped(st, run)) return fail(sigTimeOut);
            const std::vector<int> modes = ceilingModes34(range);
            if (std::find(modes.begin(), modes.end(), run.cur_reg) == modes.end()) continue;
            if (!manio::write(regmap::reg_w, run.cur_reg)) return fail(sigCommError);
            run.stln_text = Format("R%d ", run.cur_reg);
            st.step(Format("R%d, range %d", run.cur_reg, range));
            platform::processMessages();
            const bool first = run.cur_reg == 1;
            if (first && range == 0 && !takeAkr(st, run, kit, in, akr)) return sigCommError;
            if (first && range == 1 && in.absorber) in.absorber(false, akr);
            st.pause(tpause);
            if (first && range == 0 && CaptureFirstEcho() != 0) {
                restorepar(st, run, kit);
                st.log("Communication ERROR");
                return sigCommError;
            }
            setComment(st, range == 1 ? "smooth" : "");
            if (const int r = measmode(st, run, kit, ceilingShot34(range, run.cur_reg)); r > 0)
                return fail(r);
            if (range == 0 && run.cur_reg == kDistanceMode34)
                if (const TFotFile* f = st.monitor().snapshot())
                    run.snapdist = static_cast<std::uint16_t>(platform::Round(f->dalnost * 10));
            st.log(run.stln_text);
        }
    }

    setComment(st, "");
    st.log("...");
    if (!takeModeTests(run)) return fail(sigCommError);
    // Its outcome reaches the report through l0 and dl0.
    setl0(st, run, kit);
    for (run.cur_reg = 1; run.cur_reg <= 5; ++run.cur_reg) {
        if (stopped(st, run)) return fail(sigTimeOut);
        if (!manio::write(regmap::reg_w, run.cur_reg)) return fail(sigCommError);
        st.step(Format("R%d, second series", run.cur_reg));
        platform::processMessages();
        st.pause(tpause);
        if (run.cur_reg == 1 && in.absorber) in.absorber(true, akr);
        if (const int r = getfot(st, run, kit, run.cur_reg + kFirstLineShot); r > 0) return fail(r);
    }
    st.step({});
    return fail(sigPassed);
}

}  // namespace factory
