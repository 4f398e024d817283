// The two-wire window's "Climatic": the walk over the climatic chamber's channel switch.
#include "factory/man2w_climat.h"
#include "testwindows/fm_man2w.h"

// The frame's button runs the bus's climatic run; this window's sensors are behind the switch and
// the modem.
void TfmMan2w::btclimatClick() {
    guarded([this] {
        // A STOP that ended an earlier run (a calibration, a signal test) is not this walk's.
        run.fl_abort() = false;
        climat();
    });
    // Also after an error inside the walk, so that the next run is not stopped before it starts.
    run.fl_abort() = false;
}

void TfmMan2w::climat() {
    factory::TwoWireBench b = line();
    factory::climat2w(b, {.workdir = run.workdir, .model = run.id.sens_tip, .reportName = kit().reportName});
}
