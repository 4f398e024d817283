#include "factory/man_ch_sigtest.h"

#include <utility>
#include <vector>

#include "factory/man_io.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/messages.h"

namespace factory {

namespace {

using platform::Format;

constexpr std::uint16_t kLineMode = 3, kNumFot = 25, kN0mbufFar = 90;
// The sensor takes a new measuring mode within this.
constexpr int kRegSwitchMs = 500;
// The zero level is taken from this mode of the near range.
constexpr std::uint16_t kDistanceMode = 3;

struct CommFailed {};

void put(Station& st, int reg, std::uint16_t v, const std::string& line = {}) {
    if (!writeRegister(reg, v, manio::kMapped)) {
        st.log("communication error");
        throw CommFailed{};
    }
    if (!line.empty()) st.log(line);
}

bool stopped(const Station& st, const SignalRun& run) {
    return run.fl_abort || st.stopped();
}

// The settings the test changes, as the sensor had them before it.
struct OwnSettings {
    std::vector<std::pair<int, std::uint16_t>> values;

    void read(Station& st) {
        for (const int reg : {regmap::fl_line_mode, regmap::l_approx, regmap::knorm, regmap::num_fot,
                              regmap::n0_mbuf, regmap::fl_control_status, regmap::zl0}) {
            std::uint16_t v = 0;
            if (!readRegister(reg, v, manio::kMapped)) {
                st.log("communication error");
                throw CommFailed{};
            }
            values.emplace_back(reg, v);
        }
    }
    // Every one is written back, even after one that failed.
    void putBack(Station& st) const {
        for (const auto& [reg, v] : values)
            if (!writeRegister(reg, v, manio::kMapped)) st.log("communication error");
    }
};

// The mode set and the sensor given its time to take it.
void setMode(Station& st, SignalRun& run, int range) {
    put(st, regmap::reg_w, run.cur_reg);
    st.step(Format("R%d, range %d", run.cur_reg, range));
    platform::processMessages();
    st.pause(kRegSwitchMs);
}

int passes(Station& st, SignalRun& run, const SignalKit& kit, bool& saved) {
    put(st, regmap::fl_line_mode, kLineMode, "Set line mode ok;");
    put(st, regmap::l_approx, static_cast<std::uint16_t>(run.dist_l),
        Format("L = %d;", static_cast<int>(run.dist_l)));
    put(st, regmap::knorm, static_cast<std::uint16_t>(platform::Round(run.kn * 10)),
        Format("KNorm = %3.1f;", run.kn));
    put(st, regmap::num_fot, kNumFot, "NumFot = 25 ok");
    for (int range = 0; range <= 1; ++range) {
        // A stop that came during the last mode's snapshot sets no further range.
        if (stopped(st, run)) return sigTimeOut;
        put(st, regmap::n0_mbuf, range == 0 ? 0 : kN0mbufFar, Format("Set range %d ok", range));
        const std::uint16_t status = range == 0 ? 1 : 0;
        put(st, regmap::fl_control_status, status, Format("Set control status %d ok", status));
        st.log("...");
        for (run.cur_reg = 1; run.cur_reg <= 5; ++run.cur_reg) {
            if (stopped(st, run)) return sigTimeOut;
            run.stln_text = Format("R%d ", run.cur_reg);
            setMode(st, run, range);
            if (stopped(st, run)) return sigTimeOut;
            if (const int r = measmode(st, run, kit, 0); r > 0) return r;
            if (range == 0 && run.cur_reg == kDistanceMode)
                if (const TFotFile* f = st.monitor().snapshot())
                    run.snapdist = static_cast<std::uint16_t>(platform::Trunc(f->dalnost * 10));
            st.log(run.stln_text);
        }
    }
    if (stopped(st, run)) return sigTimeOut;
    st.log("...");
    if (!takeModeTests(run)) {
        st.log("communication error");
        return sigCommError;
    }
    // Its outcome reaches the report through l0 and dl0.
    setl0(st, run, kit);
    // The second series: its PLL line is logged, its result taken by nobody.
    for (run.cur_reg = 1; run.cur_reg <= 5; ++run.cur_reg) {
        if (stopped(st, run)) return sigTimeOut;
        setMode(st, run, 0);
        getfot(st, run, kit, 0);
    }
    if (stopped(st, run)) return sigTimeOut;
    saved = true;
    st.sbp();
    return sigPassed;
}

}  // namespace

SigtestOutcome sigtest(Station& st, SignalRun& run, const SignalKit& kit) {
    run.snapdist = 0;
    run.clearModes();
    readzldef(st, run, kit);
    st.log("============ TEST ============");
    SigtestOutcome out{sigCommError, false};
    OwnSettings own;
    try {
        own.read(st);
        out.result = passes(st, run, kit, out.saved);
    } catch (const CommFailed&) {
        out.result = sigCommError;
    }
    // Stopped before its save, the test leaves the flash as it found it; its settings left in the
    // working registers would go to flash with the next save of anything else.
    if (st.stopped() && !out.saved) own.putBack(st);
    st.step({});
    return out;
}

}  // namespace factory
