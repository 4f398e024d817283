// The climate test of a bus in a climate chamber: every sensor runs its climatic self-test, the
// station starts and polls them and records one line per sensor in climat+.txt or climat-.txt
// and in the model's report1.txt.
#include <stdexcept>

#include "factory/bus.h"
#include "factory/bus_steps.h"
#include "factory/climate_lists.h"
#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"

namespace factory {

namespace {

constexpr int kLastVersionWithoutClimatFlag = 290;
constexpr std::uint16_t kStartClimatic = 100;
constexpr std::uint16_t kColdReading = 1000;  // readings from here up are below 0 deg C
// A cold 3D sensor starts its test once its heating has run: about five minutes.
constexpr int kDeferredStartSteps = 1001;
constexpr int kDeferredStepMs = 300;

constexpr int kDevRaised[] = {12, 17};

// One run of the test: the lists, and what each address was found to be.
struct ClimateRun {
    Station& st;
    const ClimatOptions& o;
    ClimateLists lists;
    std::vector<int> listed;
    std::array<std::uint16_t, 256> t0{}, sn{};
    std::array<int, 256> model{}, tipword{};
    // Sensors without a result yet, those still polled, those with a raised DEV, and the cold 3D
    // sensors whose start waits.
    BusSet pending, active, devSet, deferred;

    ClimateRun(Station& s, const ClimatOptions& options) : st(s), o(options), lists(s.run.man_dir) {}

    // A final line: its list, the operation log and the model's report1.txt.
    void report(bool cold, const std::string& line) {
        lists.into(cold, line);
        st.log(line);
        st.rep_add(st.Get_Dir(st.run.man_dir, "", 0, 17, 0, st.run.man_tip, 0, 0), line, 1);
    }
    // The first four values of a DEV set written.
    int setdev(const std::array<std::uint16_t, 5>& set) const {
        return o.setdev({set[0], set[1], set[2], set[3]});
    }
};

// Step 4: one sensor's set-up and start.
void setUpSensor(ClimateRun& c, int nd) {
    Station& st = c.st;
    RunState& run = st.run;
    Tables& t = st.tables;
    const auto a = static_cast<std::size_t>(nd);
    std::uint16_t tip = 0;
    // Without its type the sensor would be set up as the previous one's model.
    if (!readRegister(regmap::tip, tip, manio::kMapped)) {
        st.log(platform::Format("Modb = %d. TIP read error.", dev_link->nd0));
        return;
    }
    run.man_tipword = tip;
    run.man_tip = tip & 0xFF;
    c.model[a] = run.man_tip;
    c.tipword[a] = run.man_tipword;
    const std::uint16_t second = devmodel::among(devmodel::kWideNsp, run.man_tip) ? 4000 : 2000;
    t.adev[1] = t.adev2[1] = t.adev_def[1] = second;
    std::uint16_t vn = 0;
    if (!readRegister(regmap::vnum, vn, manio::kMapped)) vn = 0;
    if (run.man_tip != devmodel::k3d) {
        if (c.o.SetSoftConfReg(0, 1) != 0) {
            st.log(platform::Format("Modb = %d. Communication error.", dev_link->nd0));
            return;
        }
    } else {
        writeRegister(regmap::heat, 0, manio::kMapped);
    }
    if (thermalFault(st, c.lists, climateThermalLine(nowText(), nd, vn))) return;
    if (!readRegister(regmap::temper, c.t0[a], manio::kMapped)) {
        st.log("Temperature read error");
        return;
    }
    if (devmodel::among(kDevRaised, run.man_tip)) {
        if (c.setdev(t.adev) != 0) return;
        c.devSet.set(a);
    } else if (devmodel::among(devmodel::kSecondRaisedSet, run.man_tip)) {
        c.o.setsclk(2);
        if (c.setdev(t.adev2) != 0) return;
        c.devSet.set(a);
    } else if (run.man_tip != devmodel::k3d && run.man_tip != devmodel::k64Beam) {
        c.setdev(t.adev_def);
    }
    c.active.set(a);
    c.pending.set(a);
    c.sn[a] = vn;
    if (dev_link->VerBP > kLastVersionWithoutClimatFlag) writeRegister(regmap::fl_climat, 1, manio::kMapped);
    if (run.man_tip == devmodel::k3d && c.t0[a] >= kColdReading) {
        c.deferred.set(a);
    } else {
        writeRegister(regmap::fl_gloop_calc, kStartClimatic, manio::kMapped);
    }
}

// Step 6: the cold 3D sensors start late, each of them whatever model was set up last.
void deferredStart(ClimateRun& c) {
    if (c.deferred.none()) return;
    for (int i = 0; i < kDeferredStartSteps; ++i) {
        if (c.st.stopped()) {
            c.st.log("Aborted by user.");
            break;
        }
        c.st.pause(kDeferredStepMs);
    }
    BusSet toStart = c.deferred;
    pollPass(c.st, c.listed, toStart,
             {.unreachable =
                  [&](int nd) {
                      c.st.log(platform::Format("Sensor Modb = %d. Communication error.", nd));
                      return false;
                  },
              .poll =
                  [](int) {
                      writeRegister(regmap::fl_gloop_calc, kStartClimatic, manio::kMapped);
                      return Polled{.done = true};
                  }});
}

// Step 8: one sensor's turn in a pass; done when it has left the polling.
Polled pollSensor(ClimateRun& c, int nd) {
    Station& st = c.st;
    const auto a = static_cast<std::size_t>(nd);
    std::uint16_t status = 0;
    if (!readRegister(regmap::fl_gloop_calc, status, manio::kMapped)) {
        st.log(platform::Format("%d Read error", dev_link->nd0));
        return {.done = true};
    }
    const ClimateClass cls = climateClass(status);
    if (cls == ClimateClass::Running) return {};
    if (cls == ClimateClass::Jumper) {
        c.pending.reset(a);
        c.report(c.t0[a] >= kColdReading, climateJumperLine(nowText(), status, nd, c.sn[a]));
        return {.done = true};
    }
    std::array<std::uint16_t, 5> g{};
    std::uint16_t reading = 0;
    if (!readRegisters(regmap::gloop_rez, g.data(), 5, manio::kMapped) ||
        !readRegister(regmap::temper, reading, manio::kMapped)) {
        st.log(platform::Format("modb#%d communication error", dev_link->nd0));
        return {};
    }
    if (cls == ClimateClass::Failed) {
        std::uint16_t ver1 = 0;
        if (!readRegister(regmap::Ver1, ver1, manio::kMapped)) {
            st.log(platform::Format("%d Read error", dev_link->nd0));
            return {.done = true};
        }
    }
    bool cold = false;
    const std::string line =
        climateResultLine(nowText(), status, nd, c.sn[a], reading, c.model[a], c.tipword[a], g, cold);
    c.report(cold, line);
    c.pending.reset(a);
    return {.done = true};
}

// Step 8: passes until each started sensor has left, the time-out, the stop or an empty bus.
void polling(ClimateRun& c) {
    Station& st = c.st;
    st.run.man_climattimeout = false;
    if (c.o.startTimeout) c.o.startTimeout();
    const BusPoll pass{.onStop = [&] { climateStopInPass(st); },
                       .poll = [&](int nd) { return pollSensor(c, nd); }};
    pollBus(st, c.listed, c.active, pass, [&] { return climatePassGoesOn(st, st.run.man_climattimeout); });
}

// Step 10: the raised DEV written back, and a line for every sensor without a result.
void finalPass(ClimateRun& c) {
    for (int a = 0; a < 256; ++a) {
        const auto i = static_cast<std::size_t>(a);
        if (c.o.restoreDev && c.devSet.test(i) && connectTo(a)) {
            if (devmodel::among(devmodel::kSecondRaisedSet, c.model[i])) c.o.setsclk(3);
            if (c.setdev(c.st.tables.adev_def) <= 0) c.devSet.reset(i);
        }
        // A sensor without a result gets its line whatever its DEV restore came to.
        if (c.pending.test(i)) {
            const bool coldStart = c.t0[i] >= kColdReading;
            c.report(coldStart, climateNoResultLine(nowText(), a, c.sn[i], coldStart));
        }
    }
    if (c.o.restoreDev)
        for (int a = 0; a < 256; ++a)
            if (c.devSet.test(static_cast<std::size_t>(a)))
                c.st.memo(platform::Format("!!! ERR: ND%d; HI DEV !!!", a));
}

}  // namespace

StepResult climat130(Station& st, const ClimatOptions& o) {
    if (!o.SetSoftConfReg || !o.setsclk || !o.setdev)
        throw std::invalid_argument("climat130: the sensor services are missing");
    st.log("======= Climatic start =======");
    ClimateRun c(st, o);
    if (!dev_link) {
        st.log("Nobody online.");
        return StepResult::Failed;
    }
    st.log("Searching for sensors");
    st.logwait(true);
    c.listed = sweepBus(ncom_sel);
    st.logwait(false);
    st.log(platform::Format("%d sensors found.", dev_link->kol));
    if (dev_link->kol == 0) return StepResult::Failed;

    BusSet toSetUp = busSet(c.listed);
    pollPass(st, c.listed, toSetUp,
             {.unreachable =
                  [&](int) {
                      st.log(platform::Format("Modb = %d. Communication error.", dev_link->nd0));
                      return false;
                  },
              .poll =
                  [&](int nd) {
                      setUpSensor(c, nd);
                      return Polled{.done = true};
                  }});
    st.logwait(true);
    deferredStart(c);
    polling(c);
    st.logwait(false);
    finalPass(c);
    c.lists.save(st);
    dev_link->ncon = manio::kSingleProbes;
    return st.stopped() ? StepResult::Stopped : StepResult::Done;
}

}  // namespace factory
