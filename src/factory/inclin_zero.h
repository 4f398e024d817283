// The inclinometer's zero of the factory windows: the averaging wait, the zero command, incl.txt
// in the sensor's folder, the save and the report line; the windows differ by their row.
#pragma once

#include <functional>
#include <string>

#include "factory/station.h"

namespace factory {

using ReportLine = std::function<void(const std::string& line)>;

// What the windows' zero calibrations differ in.
struct InclinRow {
    // The 1 s pauses of the averaging wait end on STOP (and the calibration with them).
    bool stopEndsWait = false;
    // The pause between the zero command and the reads of the zero.
    int beforeReadMs = 0;
    // The report line after the date and time.
    const char* reportLine = "> Inclinometer calibration OK;";
    // The save's "SBP ok" / "SBP ERROR" lines are logged.
    bool sbpLines = true;
    // A folder that cannot be made ends the step with its message (else a logged failure).
    bool folderRaised = false;
};
extern const InclinRow kInclinMan3d, kInclinMan2w, kInclinManPyx;
// The zero of the connected sensor's inclinometer: averaged, taken, kept in sensdir/incl.txt,
// saved and reported. True when incl.txt was written and the save taken.
bool inclinZero(Station& st, const InclinRow& row, const std::string& sensdir, const ReportLine& report);

}  // namespace factory
