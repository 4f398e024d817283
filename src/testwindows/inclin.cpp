#include "testwindows/inclin.h"

#include "factory/calibration.h"

namespace testwin {

namespace {
constexpr std::uint16_t kAveraging = 9000;
constexpr int kSettleMs = 11000;
}  // namespace

bool inclin(TestFrame& f, Bench& b) {
    factory::InclOptions o;
    o.averaging = kAveraging;
    o.logAveraging = false;
    o.settleMs = kSettleMs;
    o.waitingText = "Getting of angles:";
    o.folder = b.run.sensdir;
    if (f.row.steps.sbpLines) {
        o.saveFailed = "SBP ERROR";
        o.saved = "SBP ok";
    } else {
        o.saveFailed.clear();
    }
    o.okSuffix = " OK";
    o.logwait = [&f](bool on) { f.logwait(on); };
    o.folderFailureLogged = !f.row.steps.inclFolderRaised;
    o.folderFailureRaised = f.row.steps.inclFolderRaised;
    o.kept = [&b] { addrep(b, nowText() + "> Inclinometer calibration OK;"); };
    o.afterSaveMs = 0;
    return factory::Setincl(b.st, o).ok;
}

StepResult inclinometer(TestFrame& f, const char*) {
    f.run.fl_abort() = false;
    Bench b = f.bench();
    if (!ConBroadcast(b, false, false) || setdir(b, false) != 0 || !ConBroadcast(b, false, false))
        return StepResult::Failed;
    return inclin(f, b) ? StepResult::Done : StepResult::Failed;
}

}  // namespace testwin
