#include "testwindows/man_ch_signal.h"

#include "factory/man_ch_sigtest.h"
#include "factory/signal_kit.h"
#include "testwindows/test_frame.h"

namespace testwin {

StepResult manChSignalTest(TestFrame& f, const char*) {
    TestRunState& run = f.run;
    factory::Station& st = f.station;
    run.fl_abort() = false;
    Bench b = f.bench();
    // The sensor on the bench is known before its folder is taken and emptied of snapshots: the
    // folder of the unit tested before it is not this one's.
    if (!ConBroadcast(b, false, true)) return StepResult::Failed;
    // No folder of this unit: nothing of it may go into another's.
    if (setdir(b, false) != 0) return StepResult::Failed;
    factory::delfots(run.sensdir, 0, 0, f.kit());
    getapp(b);
    setapp(b, 0, run.id.sens_reg);
    factory::SignalRun& s = f.signalRun();
    s.fl_abort = s.fl_break = false;
    const factory::SigtestOutcome out = factory::sigtest(st, s, f.kit());
    // The application goes back in any case. A test stopped before its own save leaves the flash
    // as it found it (its settings are back in the working registers only, and a power cycle puts
    // the sensor back as it was); once that save went out, the flash holds the application off,
    // and the one put back is saved whatever came after.
    setapp(b, run.id.sens_softconf, run.id.sens_reg);
    if (out.saved || !st.stopped()) st.sbp();
    // A run stopped before its end is no pass, though every mode was measured.
    const int result = out.result == factory::sigPassed && st.stopped() ? factory::sigTimeOut : out.result;
    factory::repfinish(st, s, f.kit(), result, true);
    return result == factory::sigPassed ? StepResult::Done : StepResult::Failed;
}

}  // namespace testwin
