// The benchmarks compare a run of the program's code with a plain run of the same work: this
// reporter keeps each benchmark's time, by its function's name, so the ratio can be printed with
// its target after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "what: ratio (target: within target) OK|TOO SLOW" for ours against plain; true when
    // the target is held (false too when either run is missing).
    bool printRatio(const char* ours, const char* plain, const char* what, double target) const {
        const double x = ratio(ours, plain);
        if (x < 0) {
            std::printf("%s: not measured\n", what);
            return false;
        }
        std::printf("%s: %.2f (target: within %.2f) %s\n", what, x, target, x <= target ? "OK" : "TOO SLOW");
        return x <= target;
    }
    // Prints "what: ratio" without a target, for the record.
    void printRecord(const char* ours, const char* plain, const char* what) const {
        const double x = ratio(ours, plain);
        if (x >= 0) std::printf("%s: %.2f\n", what, x);
    }
    // ours / plain; -1 when either run is missing.
    double ratio(const char* ours, const char* plain) const {
        const auto a = seconds.find(ours);
        const auto b = seconds.find(plain);
        if (a == seconds.end() || b == seconds.end() || b->second <= 0) return -1;
        return a->second / b->second;
    }

    std::map<std::string, double> seconds;
};
