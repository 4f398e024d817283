// The climatic run of the factory test windows: every sensor of the bus in the climate chamber
// started on its own climatic measurement, polled pass after pass until each has reported its
// status, the run's time-out or the stop, and a line per sensor in the warm or cold run list
// (climat+.txt, climat-.txt of the working folder) and in report_man1.txt of its serial number's
// folder. The production climate test's walk, with the windows' start and lines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "factory/station.h"

namespace factory {

// The lines of the run (after the date and time and "> " unless they begin with it).
std::string climaticThermalLine(const std::string& now, int nd, int sn);
std::string climaticJumperLine(const std::string& now, int code, int nd, int sn);
// The pulse groups named by the three failure words.
std::string climaticFailedGroups(const std::array<std::uint16_t, 3>& g);
// The line of a finished sensor by its status and the temperature word read with it; cold: the
// word stands for a temperature below 0 (the cold list).
std::string climaticResultLine(const std::string& now, int code, int nd, int sn, std::uint16_t reading,
                               const std::array<std::uint16_t, 3>& g, bool& cold);
// A sensor that had not finished; the cold form for a start word above 1000.
std::string climaticLeftLine(const std::string& now, int nd, int sn, std::uint16_t t0, bool& cold);

struct ClimaticRunOptions {
    std::string workdir;
    // The application command of the window's sensor model, on the sensor connected: 0 done.
    std::function<int()> setapp;
    // The run's time-out: started when polling begins, stopped at its end; `timedOut` turns
    // true when it ran out.
    std::function<void()> startTimeout, stopTimeout;
    const bool* timedOut = nullptr;
    // The report file's name (<name>1.txt in <workdir>/<serial><subfolder>).
    std::string reportName = "report_man";
    std::string reportSubfolder = "/cmp";
};

// The run. Failed when no sensor was found (nothing is then saved); files that cannot be written
// throw "Access denied <path>".
StepResult climaticRun(Station& st, const ClimaticRunOptions& o);

}  // namespace factory
