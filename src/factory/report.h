// The final check of a finished sensor and its report: identity, jumper, metrology and current
// output, the factory number in znum.txt and ZNM.txt, the configuration name, default
// configuration, Bluetooth module and stored factory number, one snapshot per REG with the
// zero-level check, and the finishing settings the operator ticked. Each check is a routine of
// its own, so that a window whose report runs some of them in its own order, with its own
// choices, takes them from here. Also the report's rules that need no sensor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "factory/hwconfig.h"
#include "factory/kept_files.h"
#include "factory/station.h"

// The zero-level tolerance of the report check, millimetres.
double reportZeroTolerance(int model);
// Models whose Bluetooth module number the report checks.
bool reportChecksBluetooth(int model);

// ZNM.txt after adding unit (znum, vnum). lines: the file as loaded (empty when there is none);
// damaged is set when a file of fewer than 4 lines was dropped. The unit's earlier line is
// replaced, the count follows the unit lines, and the lines are sorted case-insensitively in
// Windows-1251 order (the blank-led headings ahead of the units).
std::vector<std::string> updateZnm(std::vector<std::string> lines, const std::string& now,
                                   const std::string& model, int znum, int vnum, bool& damaged);

// "FZAG: " and the configuration name words as the sensor holds them: two characters a word, low
// byte first, blanks and zero bytes included.
std::string reportFzagLine(const std::uint16_t* words, int count);

namespace factory {

// What the production window decides for its report.
struct ReportOptions {
    // The finishing settings ticked: HART mode, SD recording, metrology mode, the FSK check on
    // its port.
    bool setHart = false;
    bool sdOn = false;
    bool metrology = false;
    bool fsk = false;
    std::uint8_t fskPort = 0;
    // The model chosen in the window: the zero-level check runs at its working REG.
    int chosenModel = -1;
    // Steps of the window the report calls: naming the Bluetooth module (0 done), the software
    // configuration and REG (0 done), the one-shot FSK check (true: no answer).
    std::function<int(bool classic)> setBTName;
    std::function<int(std::uint16_t sc, std::uint16_t reg)> setSoftConfReg;
    std::function<bool(std::uint8_t port)> fskcheck;
};

// One report under way: its lines, its last line (the status) and the overall flag, the folder
// it goes to once that is known, the unit's previous report kept aside until the new one is
// saved, and the normalised copies the run replaced, kept until the report's outcome is known.
class Report {
public:
    explicit Report(Station& station) : st(station) {}

    Station& st;
    std::vector<std::string> lines;
    std::string status = "<< OK >>";
    bool ok = true;
    std::string folder;
    std::optional<std::filesystem::path> setAside;
    KeptFiles replacedCopies;

    // Ends the checks with text as the report's status: false, so a check can `return fail(...)`.
    bool fail(const std::string& text);
    // A line into the report and the window log.
    void both(const std::string& line);
};

// The identity registers the report begins with.
struct Identity {
    std::uint16_t znum = 0, vnum = 0, ver1 = 0, tip = 0;
    int model() const { return tip & 0xFF; }
};

// The firmware version of the connected sensor, as the link found it.
int reportFirmware();

// Reads ZNum, VNum, Ver1 and the type word; the date and ZNum line and the model and version
// line into the report and the window log.
bool reportIdentity(Report& rep, Identity& id);
// The report folder, made anew: an earlier one is set aside until the report is saved.
bool reportFolder(Report& rep, const std::string& dir);
// The reserve-program jumper must be off.
bool reportJumper(Report& rep);
// The 3D view mode and the four module angles; the angles line is given back.
bool report3dView(Report& rep, std::string& anglesLine);
// A metrology mode found on is switched off, saved and the sensor restarted (firmware 344 on).
bool reportMetrology(Report& rep, int ver);
// The current output to 8 mA.
bool reportCurrent(Report& rep);
// The factory number into cmpDir/znum.txt and the unit into normDir/ZNM.txt.
bool reportZnum(Report& rep, const std::string& cmpDir, const std::filesystem::path& normDir,
                const std::string& model, const Identity& id);
// The configuration name the sensor holds, its command given waitMs to answer.
bool reportFzag(Report& rep, int waitMs);
// The default configuration (firmware 305 on).
bool reportDefConf(Report& rep, int ver);

// How the Bluetooth module number is checked: a number other than ZNum is given the unit's name
// when rename is set, else it is reported (or, with mismatchFails, fails the report).
struct BluetoothCheck {
    bool rename = false;
    bool mismatchFails = false;
    std::function<int(bool classic)> setBTName;
};
bool reportBluetooth(Report& rep, const Identity& id, const BluetoothCheck& check);
// The factory number stored in flash.
bool reportStoredZnum(Report& rep);

// The snapshot of each REG from first to last, into the report folder and, under the unit number,
// into normDir/r<REG>; at zeroLevelReg (0: none) the zero level is checked at the report
// distance.
struct SnapshotPlan {
    int first = 1, last = 5;
    int zeroLevelReg = 0;
    std::function<int(std::uint16_t sc, std::uint16_t reg)> setSoftConfReg{};
};
void snapshotsAndZeroLevel(Report& rep, const SnapshotPlan& plan, const std::string& normDir,
                           std::uint16_t vnum, std::uint16_t savedNks);
// The snapshots with the sensor's REG, nks, num_sl0 and one-mode flag kept and put back.
bool reportSnapshots(Report& rep, const SnapshotPlan& plan, const std::string& normDir, std::uint16_t vnum,
                     int ver);

// The finishing settings: HART mode, SD recording (successIsStatus: its line becomes the
// status), metrology mode on, the FSK check.
bool reportHart(Report& rep);
bool reportSd(Report& rep, int ver, bool successIsStatus = false);
bool reportMetrologyOn(Report& rep, int ver);
bool reportFsk(Report& rep, std::uint8_t port, const std::function<bool(std::uint8_t)>& fskcheck);

// The status as the last line, the failure banner (when banner is set), and final_rep.txt saved
// into the report folder (dir when the checks ended before one was made); the set-aside report
// put back when the new one cannot be saved. A report that did not pass (stopped, failed) never
// takes the place of a passed one: it is saved with its snapshots beside it, in the folder
// failedReportFolder names, and the passed report and its normalised copies stay. False when it
// was not saved.
bool saveReport(Report& rep, const std::string& dir, bool banner = true);
// Where a report that did not pass goes while the unit's passed report keeps the report folder.
std::filesystem::path failedReportFolder(const std::string& reportFolder);
// True when the report folder holds a passed report: its final_rep.txt ends in a passed status.
bool holdsPassedReport(const std::filesystem::path& folder);

// The production line's final check and report of the connected sensor.
StepResult makerep(Station& st, const ReportOptions& o);

}  // namespace factory
