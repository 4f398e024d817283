// The step runner of a factory run: the chosen steps in their order, each labelled "i/n: name"
// while it runs, an error it raises caught and logged, and the failed and stopped steps summed up.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "factory/station.h"

namespace factory {

struct Step {
    int number;
    const char* name;
    bool chosen;
    std::function<StepResult()> body;
    // A failure of this step ends the run; these lines are logged first.
    bool endsRunOnFailure = false;
    std::vector<std::string> endingLines = {};
};

// One step, labelled "index/count: name"; an exception is logged as "Step <number> <name>: <what>".
StepResult runStep(Station& st, int number, const std::string& name, int index, int count,
                   const std::function<StepResult()>& body);

struct RunOutcome {
    std::vector<std::string> failed, stopped;  // "<number> <name>"
};

// Runs the chosen steps in order. After a stop, a step that ends the run, or when endNow turns
// true, the steps left are counted as stopped. Logs the summary line when any step failed or
// stopped.
RunOutcome runSteps(Station& st, const std::vector<Step>& steps, const bool& endNow);

}  // namespace factory
