// The two-wire window's SIGNAL TEST, its finish with the save, the output current through the
// window's own identification, and the S/N field's key filter.
#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>

#include "factory/getbench.h"
#include "factory/man2w_settings.h"
#include "factory/man2w_signal.h"
#include "factory/signal_kit.h"
#include "link/globals.h"
#include "monitor/fot_file.h"
#include "platform/ui/field_events.h"
#include "testwindows/bench_steps.h"
#include "testwindows/fm_man2w.h"
#include "testwindows/signal_test_step.h"

namespace {
// The S/N field takes digits and Backspace only; Escape goes on to the window.
const testwin::KeyFilterRow kDigitsOnly = {false, testwin::EnterAction::None};
}  // namespace

StepResult TfmMan2w::signalTestStep() {
    return sigtest2w();
}

int TfmMan2w::getbench() {
    return factory::getbench(station);
}

StepResult TfmMan2w::sigtest2w() {
    factory::Station& st = station;
    bool ceiling = false, tested = false;
    int result = factory::sigCommError;
    if (setdir()) {
        run.rez_code = factory::sigNoFolder;
    } else {
        const int bench = getbench();
        if (bench == factory::kInclinometerFault) {
            st.log("Inclinometer does not work");
        } else if (bench == factory::kBenchReadError) {
            st.log("Communication error");
        } else {
            ceiling = bench == factory::kCeilingBench;
            if (ceiling)
                factory::delfots(run.cmpdir, factory::kCeilingFirstShot2w, factory::kCeilingLastShot2w,
                                 kit());
            else
                factory::delfots(run.cmpdir, factory::kCorridorShot2w, factory::kCorridorShot2w, kit());
            tested = connect(true, false);
        }
        if (tested) {
            factory::SignalRun& s = run.signal;
            if (s.zldef.empty()) factory::readzldef(st, s, kit());
            s.cmpdir = run.cmpdir;
            s.sens_tip = run.id.sens_tip;
            s.dist_l = dist_l;
            s.kn = run.kn;
            s.fl_abort = s.fl_break = false;
            // Kept for the next save of the configuration file.
            if (ceiling) run.tpause = std::max<std::uint16_t>(run.tpause, 500);
            const factory::AbsorberPrompt prompt = testwin::absorberPrompt(*this);
            factory::TwoWireSignalInput in{testwin::signalInput(*this, factory::kAbsorberMan2w, prompt),
                                           nullptr, [this] { fl_sbp = true; }};
            if (cbcnf->isChecked()) in.cnf = [this](bool block, bool zl0line) { makecnf(block, zl0line); };
            result =
                ceiling ? factory::ceilingtest(st, s, kit(), in) : factory::corridortest(st, s, kit(), in);
            if (TFotFile* shot = st.monitor().snapshot()) shot->comment.clear();
            // The zero level is set on the corridor bench: its report says how that went.
            factory::repfinish2w(st, s, result, !ceiling);
            run.rez_code = s.rez_code;
        } else {
            // A test not made is no test passed.
            ++run.rez_code;
        }
    }
    // On the ceiling bench the chain goes on to the current calibration.
    if (!(ceiling && run.fl_doall && !run.fl_abort())) finish2w(true);
    return tested && result == factory::sigPassed && run.rez_code == 0 ? StepResult::Done
                                                                       : StepResult::Failed;
}

void TfmMan2w::outputCurrent(std::uint16_t value) {
    guarded([this, value] {
        testwin::Bench b = bench();
        if (!connect(true, false)) {
            station.log("Please check that only one sensor has connected.");
            return;
        }
        testwin::writeCurrent(b, value);
    });
}

void TfmMan2w::edznKeyPress(platform::KeyChar& key) {
    // Escape is the window's, not a character refused: the line edit would take it, so the window
    // is closed here as from any other control (during a run, that stops it).
    if (key == platform::kEscape) {
        key = 0;
        reject();
        return;
    }
    testwin::filterKey(kDigitsOnly, key, edzn->text(), static_cast<char16_t>(dec_sep));
}

void TfmMan2w::wireSignalControls() {
    platform::FieldEvents::attach(edzn, [this](platform::KeyChar& key) { edznKeyPress(key); });
}
