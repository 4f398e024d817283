/*
 * Sets up the inclinometer's zero calibration through Setincl, using a fixed averaging count of
 * 9000 and an 11 s settle. The only things that vary are the window's InclinRow fields: whether
 * STOP ends the wait, the pause before the reads, the report line, the SBP lines and how a folder
 * failure ends the step.
 */
#include "factory/inclin_zero.h"

#include "factory/calibration.h"

namespace factory {

namespace {
// The averaging count while the zero is taken, and the wait of current firmware for it.
constexpr std::uint16_t kAveraging = 9000;
constexpr int kSettleMs = 11000;
}  // namespace

// The 3D window keeps every default of InclinRow.
const InclinRow kInclinMan3d = {};
const InclinRow kInclinMan2w = {.beforeReadMs = 1000};
const InclinRow kInclinManPyx = {.stopEndsWait = true, .reportLine = "> Inclinometer calibration : OK"};

bool inclinZero(Station& st, const InclinRow& row, const std::string& sensdir, const ReportLine& report) {
    InclOptions o;
    o.averaging = kAveraging;
    o.logAveraging = false;
    o.settleMs = kSettleMs;
    o.waitingText = "Getting of angles:";
    o.folder = sensdir;
    if (row.sbpLines) {
        o.saveFailed = "SBP ERROR";
        o.saved = "SBP ok";
    } else {
        // Without SBP lines, only the failure text is emptied; o.saved keeps whatever InclOptions
        // sets it to.
        o.saveFailed.clear();
    }
    o.okSuffix = " OK";
    o.showWaiting = true;
    // The two folder flags are always opposite, so a folder that cannot be made is either logged
    // or ends the step, never both.
    o.folderFailureLogged = !row.folderRaised;
    o.folderFailureRaised = row.folderRaised;
    o.kept = [&] {
        if (report) report(nowText() + row.reportLine);
    };
    o.afterSaveMs = 0;
    o.stoppableSettle = row.stopEndsWait;
    o.beforeReadMs = row.beforeReadMs;
    return Setincl(st, o).ok;
}

}  // namespace factory
