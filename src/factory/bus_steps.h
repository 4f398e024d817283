// The bus-wide steps: the loop-gain calibration of every sensor on a bus (gloop.txt), the GLoop
// values of a unit taken from its comparison snapshots, the F0 tracking test and the climate test
// of a bus in a climate chamber.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "factory/bus_records.h"
#include "factory/station.h"

namespace factory {

// [R]: some gain is ticked for mode R (1 to 4).
std::array<bool, 5> modesTicked(const RunState& run);

// Loop gain: every sensor on the bus calibrated, its results appended to gloop.txt in the work
// folder; man_glp1f0 chooses the one-f0 calibration.
StepResult SetGloop(Station& st);

// The F0 collector: when the sensor of record k has finished its own measurement, its results go
// into state t (0 cold, 1 warm) of the record; false while it has not.
bool Getf0_1(Station& st, F0Table& f0, std::uint16_t k, std::uint16_t t);

struct CmpGlpOptions {
    // Finds the sensor alone on the line and reads who it is: false when none answered.
    std::function<bool()> ConBroadcast = {};
};
// The GLoop of each mode from the unit's comparison snapshots written into the sensor and saved:
// 0 done, -1 no sensor, -2 no snapshots, -3 a link error, -4 the save failed.
int getCMPGlp(Station& st, const CmpGlpOptions& o);

// F0 tracking: the bus measured pass after pass until the stop, into the table.
void GetF0(Station& st, F0Table& table);
// The step: the model's F0_sled.dat extended by GetF0, saved, and reported in F0_sled.txt.
StepResult SledF0(Station& st);

struct ClimatOptions {
    // "DEV +Ghz": the default DEV is written back after the test.
    bool restoreDev = false;
    // The sensor services of the set-up and of the DEV restore, each 0 when done.
    std::function<int(std::uint16_t sc, std::uint16_t reg)> SetSoftConfReg = {};
    std::function<int(std::uint16_t sclk)> setsclk = {};
    std::function<int(const std::vector<std::uint16_t>& values)> setdev = {};
    // Starts the test's time-out afresh; when it runs out it sets run.man_climattimeout.
    std::function<void()> startTimeout = {};
};
// The climate test of a bus: every sensor started, polled until each has a result, the time-out
// or the stop, and its line recorded in climat+.txt or climat-.txt and the model's report1.txt.
// Failed only when nobody was found; the test then leaves every file as it was.
StepResult climat130(Station& st, const ClimatOptions& o);

}  // namespace factory
