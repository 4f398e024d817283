// What every climate run of a bus does the same way: the warm and cold run lists of its working
// folder (climat+.txt, climat-.txt), which grow from run to run, the thermal-sensor check of a
// sensor at its start, and the check before each polling pass.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "factory/station.h"

namespace factory {

class ClimateLists {
public:
    // The lists of folder as they stand (none yet: empty).
    explicit ClimateLists(const std::string& folder);
    std::filesystem::path plusFile, minusFile;
    std::vector<std::string> plus, minus;
    void into(bool cold, const std::string& line) { (cold ? minus : plus).push_back(line); }
    // Both lists written whole, the folder made when missing; "Access denied <path>" raised when
    // it cannot be. Their paths are logged, the cold one first.
    void save(Station& st) const;

private:
    std::string folder_;
};

// The sensor connected, at its start: true when its thermal sensor does not work; line (which
// names it) then goes into both lists and the log.
bool thermalFault(Station& st, ClimateLists& lists, const std::string& line);

// STOP inside a pass: its line, and a single address asked with its own probes again.
void climateStopInPass(Station& st);

// Before a polling pass: false, with its line, when the run timed out, was stopped or the bus has
// no sensor left.
bool climatePassGoesOn(Station& st, bool timedOut);

}  // namespace factory
