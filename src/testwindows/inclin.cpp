#include "testwindows/inclin.h"

#include "factory/inclin_zero.h"

namespace testwin {

bool inclin(TestFrame& f, Bench& b) {
    return factory::inclinZero(
        b.st, factory::kInclinMan3d, b.run.sensdir, [&f](bool on) { f.logwait(on); },
        [&b](const std::string& line) { addrep(b, line); });
}

StepResult inclinometer(TestFrame& f, const char*) {
    f.run.fl_abort() = false;
    Bench b = f.bench();
    if (!ConBroadcast(b, false, false) || setdir(b, false) != 0 || !ConBroadcast(b, false, false))
        return StepResult::Failed;
    return inclin(f, b) ? StepResult::Done : StepResult::Failed;
}

}  // namespace testwin
