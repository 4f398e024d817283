/*
 * Runs the model-34 window's signal test: after setdir, the chosen bench's old snapshots are
 * deleted, the sensor is identified and the ceiling or corridor procedure runs, and finish is
 * logged on every path. The outcome is the report's rez_code, so the step is Done only when it is
 * zero.
 */
#include "testwindows/man83_signal.h"

#include <algorithm>

#include "factory/man83_signal.h"
#include "factory/signal_kit.h"
#include "link/devtypes.h"
#include "monitor/fot_file.h"
#include "testwindows/signal_test_step.h"
#include "testwindows/test_frame.h"

namespace testwin {

namespace {
// The snapshots of each bench the test files anew.
constexpr std::uint16_t kCeilingFirst = 1, kCeilingLast = 15, kCorridorFirst = 30, kCorridorLast = 35;
constexpr int kModel = devmodel::k83fch;

// The test on an identified sensor: its result code.
int bench(TestFrame& f, bool corridor) {
    TestRunState& run = f.run;
    factory::Station& st = f.station;
    factory::SignalRun& s = f.signalRun();
    s.fl_abort = s.fl_break = false;
    const factory::AbsorberPrompt prompt = absorberPrompt(f);
    const factory::SignalTestInput in = signalInput(f, factory::kAbsorberMan83fch, prompt);
    int result = 0;
    if (corridor) {
        result = factory::testcorr(st, s, f.kit(), in, factory::kCorridor83fch);
    } else {
        // Kept for the next save of the configuration file.
        run.tpause = std::max(run.tpause, factory::kMinCeilingPause34);
        result = factory::testceil34(st, s, f.kit(), in);
    }
    // The monitor's current snapshot loses its comment before the report is finished.
    if (TFotFile* shot = st.monitor().snapshot()) shot->comment.clear();
    factory::repfinish(st, s, f.kit(), result, !corridor);
    // The report's code is returned, not the procedure's result.
    return s.rez_code;
}
}  // namespace

void readZeroLevels(TestFrame& f) {
    factory::SignalRun& s = f.run.signal;
    factory::readzldef(f.station, s, f.kit());
    // The window's own zero level overrides model 34's entry only when it is nonzero and the table
    // reaches that index.
    if (f.run.zldefOwn != 0 && static_cast<std::size_t>(kModel) < s.zldef.size())
        s.zldef[kModel] = f.run.zldefOwn;
}

StepResult man83fchSignalTest(TestFrame& f, const char*) {
    TestRunState& run = f.run;
    run.fl_doall = false;
    run.rez_code = 0;
    Bench b = f.bench();
    // A missing folder skips both the identification and the test.
    if (setdir(b, true) != 0) {
        run.rez_code = factory::sigNoFolder;
    } else {
        const bool corridor = run.corridor;
        // A sensor of another model gets the range 0 to 0 instead of a bench's range.
        if (run.id.sens_tip != kModel)
            factory::delfots(run.cmpdir, 0, 0, f.kit());
        else if (corridor)
            factory::delfots(run.cmpdir, kCorridorFirst, kCorridorLast, f.kit());
        else
            factory::delfots(run.cmpdir, kCeilingFirst, kCeilingLast, f.kit());
        // No sensor is no test passed.
        run.rez_code = ConBroadcast(b, true, false) ? bench(f, corridor) : factory::sigCommError;
    }
    finish(b, true);
    return run.rez_code == 0 ? StepResult::Done : StepResult::Failed;
}

}  // namespace testwin
