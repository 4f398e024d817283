/*
 * Runs a factory run's chosen steps in order. runStep labels each step "index/count: name" and
 * turns an exception into a logged Failed result. runSteps first counts the chosen steps so the
 * label's total is known, then walks them again. It runs each one unless the station was stopped,
 * a step that ends the run failed, or endNow went true; the steps left over are recorded as
 * stopped. The failed and stopped names are gathered as "<number> <name>" and summed up in one log
 * line.
 */
#include "factory/runner.h"

#include <exception>

#include "platform/delphi.h"

namespace factory {

StepResult runStep(Station& st, int number, const std::string& name, int index, int count,
                   const std::function<StepResult()>& body) {
    st.step(platform::Format("%d/%d: %s", index, count, name));
    try {
        return body();
    } catch (const std::exception& e) {
        st.log(platform::Format("Step %d %s: %s", number, name, e.what()));
        return StepResult::Failed;
    }
}

namespace {
std::string join(const std::vector<std::string>& v) {
    std::string s;
    // The separator goes in only once s holds text, so {"3 A", "5 B"} gives "3 A, 5 B".
    for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}
}  // namespace

RunOutcome runSteps(Station& st, const std::vector<Step>& steps, const bool& endNow) {
    int count = 0;
    for (const Step& s : steps) count += s.chosen ? 1 : 0;
    RunOutcome out;
    int index = 0;
    bool ended = false;
    for (const Step& s : steps) {
        if (!s.chosen) continue;
        // The index still counts steps that are skipped as stopped, so the labels keep their place
        // in the total.
        ++index;
        const std::string name = std::to_string(s.number) + " " + s.name;
        if (ended || st.stopped()) {
            out.stopped.push_back(name);
            continue;
        }
        const StepResult r = runStep(st, s.number, s.name, index, count, s.body);
        if (r == StepResult::Failed) out.failed.push_back(name);
        if (r == StepResult::Stopped) out.stopped.push_back(name);
        if (r == StepResult::Failed && s.endsRunOnFailure) {
            for (const std::string& line : s.endingLines) st.log(line);
            ended = true;
        }
        // endNow is read through its reference after each step, so a change made while a step ran
        // ends the run from the next step on.
        if (endNow) ended = true;
    }
    if (!out.failed.empty() || !out.stopped.empty()) {
        std::string line;
        if (!out.failed.empty()) line += "Failed steps: " + join(out.failed);
        if (!out.stopped.empty())
            line += std::string(line.empty() ? "" : "; ") + "stopped steps: " + join(out.stopped);
        st.log(line);
    }
    return out;
}

}  // namespace factory
