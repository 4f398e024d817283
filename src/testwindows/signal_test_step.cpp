/*
 * Builds what the signal procedures take from a window and runs the 3D window's signal test.
 * absorberPrompt drives the Continue button, the tAmp timer and the wait sound; signalInput
 * bundles the pause, the sensor type, a pointer to akr and the absorber call. signalTest takes the
 * folder, picks the bench, deletes that bench's old snapshots, identifies the sensor and switches
 * the application. It then runs the procedure, restores SSE and the application, saves and writes
 * the report.
 */
#include "testwindows/signal_test_step.h"

#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/regmap.h"
#include "monitor/fot_file.h"
#include "platform/paths.h"
#include "platform/sound.h"

namespace fs = std::filesystem;

namespace testwin {

namespace {
// The snapshots of each bench the test files anew.
constexpr std::uint16_t kCeilingFirst = 1, kCeilingLast = 15, kCorridorFirst = 30, kCorridorLast = 35;
constexpr std::uint16_t kSseDefault = 2;
}  // namespace

// Each callback holds f by reference: show resets the tick count and the continue flag, starts
// tAmp and focuses the button, and hide undoes both.
factory::AbsorberPrompt absorberPrompt(TestFrame& f) {
    return {.show =
                [&f](const std::string& caption) {
                    f.run.cnt_amp = 0;
                    f.tAmp->start();
                    f.run.fl_continue = false;
                    f.btContinue->setText(QString::fromStdString(caption));
                    f.btContinue->show();
                    f.btContinue->setFocus();
                },
            .hide =
                [&f] {
                    f.btContinue->hide();
                    f.tAmp->stop();
                },
            .continued = [&f] { return f.run.fl_continue; },
            .ticks = [&f] { return f.run.cnt_amp; },
            .startSound =
                [&f] {
                    const fs::path wait = platform::executableDir() / "wait.mp3";
                    // fl_mp is set only when wait.mp3 exists beside the executable and playback
                    // started, so stopSound runs only then.
                    f.run.fl_mp = fs::exists(wait) && platform::playSound(wait);
                },
            .stopSound =
                [&f] {
                    if (f.run.fl_mp) platform::stopSound();
                    f.run.fl_mp = false;
                }};
}

factory::SignalTestInput signalInput(TestFrame& f, const factory::AbsorberRow& row,
                                     const factory::AbsorberPrompt& prompt) {
    // The absorber call keeps row and prompt by reference, so both must outlive the returned
    // input, as the locals in signalTest do.
    return {.tpause = f.run.tpause,
            .sens_tipw = f.run.id.sens_tipw,
            .akr = &f.run.akr,
            .absorber = [&f, &row, &prompt](bool remove, std::uint16_t akr) {
                return factory::absorber(f.station, row, prompt, remove, akr);
            }};
}

StepResult signalTest(TestFrame& f, const char*) {
    TestRunState& run = f.run;
    factory::Station& st = f.station;
    Bench b = f.bench();
    if (setdir(b, true) != 0) {
        run.rez_code = factory::sigNoFolder;
        return StepResult::Failed;
    }
    const bool is3d = run.id.sens_tip == devmodel::k3d;
    int bench = factory::getinclpos(st);
    // Only a 3D sensor uses the inclinometer's bench; any other sensor is tested on the ceiling.
    if (!is3d) bench = factory::benchCeiling;
    // A bench fault or a link error ends the do-all chain and counts one failure.
    if (bench == factory::benchInclinometerFault || bench == factory::benchCommError) {
        st.log(bench == factory::benchInclinometerFault ? "Inclinometer does not work"
                                                        : "Communication error");
        run.fl_doall = false;
        // A test not made is no test passed.
        ++run.rez_code;
        return StepResult::Failed;
    }
    const bool corridor = bench == factory::benchCorridor;
    // Only the corridor bench ends the chain: its test is the last of the sensor's production.
    if (corridor) run.fl_doall = false;
    if (!is3d)
        factory::delfots(run.cmpdir, 0, 0, f.kit());
    else if (corridor)
        factory::delfots(run.cmpdir, kCorridorFirst, kCorridorLast, f.kit());
    else
        factory::delfots(run.cmpdir, kCeilingFirst, kCeilingLast, f.kit());
    if (!ConBroadcast(b, false, false)) {
        ++run.rez_code;
        return StepResult::Failed;
    }
    getapp(b);
    // The application is set to 2 for a 3D sensor and 0 otherwise, then restored to sens_softconf
    // after the test.
    setapp(b, is3d ? 2 : 0, run.id.sens_reg);

    factory::SignalRun& s = f.signalRun();
    s.fl_abort = s.fl_break = false;
    // The zero levels are read when the window is shown.
    if (s.zldef.empty()) factory::readzldef(st, s, f.kit());
    const factory::AbsorberPrompt prompt = absorberPrompt(f);
    const factory::SignalTestInput in = signalInput(f, factory::kAbsorberMan3d, prompt);
    const int result =
        corridor ? factory::testcorr(st, s, f.kit(), in) : factory::testceil(st, s, f.kit(), in);

    if (TFotFile* shot = st.monitor().snapshot()) shot->comment.clear();
    // A failed SSE write is only logged; the save and the report still run.
    if (!writeRegister(regmap::sse, kSseDefault, manio::kMapped)) st.log("Error W SSE,2");
    setapp(b, run.id.sens_softconf, run.id.sens_reg);
    st.log(st.sbp() == 0 ? "SBP ok" : "SBP ERROR");
    factory::repfinish(st, s, f.kit(), result, !corridor);
    // The report's code is the window's: the failed modes and a rejected L0 are counted in it.
    run.rez_code = s.rez_code;
    // Done needs both a passed procedure and a zero report code.
    return result == factory::sigPassed && s.rez_code == 0 ? StepResult::Done : StepResult::Failed;
}

}  // namespace testwin
