#include "testwindows/curcal.h"

#include "factory/calibration.h"
#include "factory/man_io.h"
#include "link/globals.h"
#include "link/tcol.h"

namespace testwin {

namespace {
constexpr int kBoardAddress = 254;
}

const factory::CurTexts kCurTexts = [] {
    factory::CurTexts t;
    t.noSensor = "";  // the identification says it
    t.sensorLost = "Error: sensor disconnected";
    t.neutralFailed[0] = "Error W cur4";
    t.neutralFailed[1] = "Error W cur18";
    t.neutralFailed[2] = "Error W fl_calc_cur (460) = 1";
    t.neutralFailed[3] = "Error W set_current (488) = 4000";
    t.noBoard = t.noBoardAtHigh = "Error: calibration board disconnected";
    t.firstCodeFailed = t.codeFailed = "Error R kod_b (421)";
    t.deadLoop = "No current, check wires!";
    t.highFailed = "Error W set_current (488) = 18000";
    t.faulty = "CURRENT OUTPUT IS FAULTY";
    t.cur4Failed = "Error W cur4";
    t.cur18Failed = "Error W cur18";
    t.saveFailed = "SBP ERROR";
    t.saved = "SBP ok";
    return t;
}();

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
    if (!out.boardCodes) return false;
    addrep(b, header + (out.ok ? "OK" : "FAIL"));
    return out.ok;
}

StepResult currentCalibration(TestFrame& f, const char*) {
    if (!dev_link) return StepResult::Failed;
    manio::search(dev_link->ncom0, kBoardAddress);
    if (dev_link->t_connect < 2) {
        f.station.log("No Current calibration board");
        return StepResult::Done;
    }
    Bench b = f.bench();
    if (setdir(b, true) != 0) {
        f.run.fl_doall = false;
        return StepResult::Done;
    }
    f.run.fl_abort() = false;
    return ConBroadcast(b, false, false) && !curcal(b) ? StepResult::Failed : StepResult::Done;
}

}  // namespace testwin
