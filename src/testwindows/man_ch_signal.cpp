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
    const int result = factory::sigtest(st, s, f.kit());
    // The application goes back in any case. A stopped test leaves the flash as it found it: its
    // settings (the far range, the line mode, the snapshot count) are not the sensor's own, and a
    // power cycle puts the sensor back as it was.
    setapp(b, run.id.sens_softconf, run.id.sens_reg);
    if (!st.stopped()) st.sbp();
    factory::repfinish(st, s, f.kit(), result, true);
    return result == factory::sigPassed ? StepResult::Done : StepResult::Failed;
}

}  // namespace testwin
