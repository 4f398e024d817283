#include "testwindows/climat.h"

#include <QTimer>
#include <algorithm>

#include "factory/climatic_run.h"
#include "link/devtypes.h"

namespace testwin {

namespace {
constexpr int kRunMs = 600000;
}

StepResult climatic(TestFrame& f, const char*) {
    TestRunState& run = f.run;
    // A STOP that ended an earlier run (a signal test, a calibration) is not this run's.
    run.fl_abort() = false;
    factory::ClimaticRunOptions o;
    o.workdir = run.workdir;
    o.reportName = f.kit().reportName;
    if (f.row.ident.serialFolder) o.reportSubfolder.clear();
    o.setapp = [&f] {
        Bench b = f.bench();
        const bool arg3d = f.row.steps.climatic3dArgument && f.run.id.sens_tip == devmodel::k3d;
        return setapp(b, arg3d ? 2 : 0, f.run.id.sens_reg);
    };
    // Each run has its own time, from the start of its polling.
    o.startTimeout = [&f] {
        f.run.fl_climtout = false;
        f.tClimattimeout->start(std::max(1, static_cast<int>(kRunMs * man_timescale)));
    };
    o.stopTimeout = [&f] { f.tClimattimeout->stop(); };
    o.timedOut = &run.fl_climtout;
    const StepResult r = factory::climaticRun(f.station, o);
    const bool saved = f.station.sbp() == 0;
    if (f.row.steps.sbpLines) f.station.log(saved ? "SBP ok" : "SBP ERROR");
    run.fl_abort() = false;
    return r;
}

}  // namespace testwin
