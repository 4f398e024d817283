/*
 * Calibrates the test windows' current output. The step looks for the calibration board at 254,
 * makes the sensor's folder and identifies the sensor, then calls curcal, which hands the work to
 * the factory calibration and adds the outcome to the report.
 */
#include "testwindows/curcal.h"

#include "factory/calibration.h"
#include "factory/man_io.h"
#include "link/globals.h"
#include "link/tcol.h"

namespace testwin {

namespace {
constexpr int kBoardAddress = 254;
}

const factory::CurTexts kCurTexts = factory::testWindowCurTexts();

bool curcal(Bench& b) {
    const std::string header = nowText() + "> 4-20mA calibration ";
    factory::CurOptions o;
    o.identify = [&b] { return ConBroadcast(b, false, false); };
    o.readings = 1;
    o.folder = b.run.cmpdir;
    o.texts = kCurTexts;
    o.texts.started = header;
    o.toLog = true;
    o.identifyWhenBoardLost = true;
    o.fileAlways = true;
    const factory::CurOutcome out = factory::calibrateCurrent(b.st, o);
    // When the outcome has no board codes, no report line is added and the calibration counts as
    // failed.
    if (!out.boardCodes) return false;
    addrep(b, header + (out.ok ? "OK" : "FAIL"));
    return out.ok;
}

StepResult currentCalibration(TestFrame& f, const char*) {
    if (!dev_link) return StepResult::Failed;
    // Cleared before the board is searched, not after: a STOP during the search (which gives up
    // at once) ends the step instead of passing for a missing board.
    f.run.fl_abort() = false;
    manio::search(dev_link->ncom0, kBoardAddress);
    if (f.station.stopped()) {
        f.station.log(kCurTexts.stopped);
        return StepResult::Stopped;
    }
    // After the search, a t_connect below 2 counts as no board, so the step ends as done, not
    // failed.
    if (dev_link->t_connect < 2) {
        f.station.log("No Current calibration board");
        return StepResult::Done;
    }
    Bench b = f.bench();
    if (setdir(b, true) != 0) {
        f.run.fl_doall = false;
        return StepResult::Done;
    }
    const bool found = ConBroadcast(b, false, false);
    const bool calibrated = found && curcal(b);
    // A stop decides the result only when calibration did not succeed; a sensor that was not found
    // leaves the step done.
    if (f.station.stopped() && !calibrated) return StepResult::Stopped;
    return found && !calibrated ? StepResult::Failed : StepResult::Done;
}

}  // namespace testwin
