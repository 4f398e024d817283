/*
 * Runs the production inclinometer zero with the window's own row settings, logging each line to
 * the report.
 */
#include "testwindows/inclin.h"

#include "factory/inclin_zero.h"

namespace testwin {

bool inclin(TestFrame& f, Bench& b) {
    factory::InclinRow row = factory::kInclinMan3d;
    row.sbpLines = f.row.steps.sbpLines;
    row.folderRaised = f.row.steps.inclFolderRaised;
    return factory::inclinZero(b.st, row, b.run.sensdir, [&b](const std::string& line) { addrep(b, line); });
}

StepResult inclinometer(TestFrame& f, const char*) {
    f.run.fl_abort() = false;
    Bench b = f.bench();
    // Identification runs before and after setdir; any failure ends the step without calibrating.
    if (!ConBroadcast(b, false, false) || setdir(b, false) != 0 || !ConBroadcast(b, false, false))
        return StepResult::Failed;
    return inclin(f, b) ? StepResult::Done : StepResult::Failed;
}

}  // namespace testwin
