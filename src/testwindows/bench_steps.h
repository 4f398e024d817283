// The factory test windows' steps on one sensor of the bench, on a station: identification and
// the per-sensor folder, the application, the output current, the relays, the Bluetooth name,
// the hardware reset, the M-RAM and clock self-tests, the report lines and the finish signal.
// What differs between the windows is in their row, never a test of which window calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "factory/identify.h"
#include "factory/station.h"
#include "testwindows/frame_config.h"
#include "testwindows/frame_tables.h"

namespace testwin {

// How a window identifies the sensor on its bench.
struct IdentRow {
    // The one sensor on the bench answers here.
    int address = 255;
    // The folder name of a model: the window's own table, or the device-model table's name (also
    // the name the identification lines give).
    bool folderFromDeviceTable = false;
    // The per-sensor folder is <workdir>/<serial number> itself, made without a question.
    bool serialFolder = false;
    // Every identification adds its lines to the log.
    bool alwaysReport = false;
    // The identification's one line "ZN; VN; model", and the model the window works with (none:
    // any); no status, PLL, firmware or switch checks.
    bool shortLines = false;
    int ownModel = -1;
    // Connect reads the application and the relays back.
    bool readBack = true;
    // An identification that does not read VNum takes it as 0 (else the one read before stays).
    bool unreadVnIsZero = false;
};

// How a window's copies of the settings steps differ from the 3D window's.
struct StepsRow {
    // Bluetooth Classic is offered from this firmware on; below it the hint is logged.
    int classicFrom = 325;
    const char* classicHint = "Use vbp.325 or higher";
    // "Set Bluetooth name" writes znum.txt first and a failed name counts (else the name alone).
    bool btNameWithZnum = true;
    // The saves to flash of "Set Application", the inclinometer and the climatic run log
    // "SBP ok" / "SBP ERROR".
    bool sbpLines = true;
    // The inclinometer's folder that cannot be made is raised as an error (else logged).
    bool inclFolderRaised = false;
    // "Get info" reads VNum.
    bool infoReadsVn = true;
    // The climatic run's application command takes the argument 2 when the sensor identified is
    // a 3D one (else 0 for every model).
    bool climatic3dArgument = true;
    // The distance and KNorm fields have no handlers: their text is taken when a test starts.
    bool fieldsTakenAtTest = false;
};

class TestFrame;

// A window's rows together.
// The controls row is referred to, not copied: the rows of other files are made at start-up in an
// order of their own.
struct WindowRow {
    IdentRow ident;
    const ControlsRow& controls;
    MramRow mram;
    const ConfTable* conf;
    WaitRow wait;
    // The finish signal has a sound.
    bool finishSound = true;
    // The window's copy of the signal-test kit; its report name is the per-sensor folder's report.
    const factory::SignalKit& (*kit)() = factory::kitMan3d;
    // The window's own SIGNAL TEST; none: the entry point of that name.
    StepResult (*signalTest)(TestFrame& f, const char* name) = nullptr;
    // The working folder is the one typed: made when the operator leaves the field, empty when the
    // configuration file was not taken (else a missing one is the executable's folder).
    bool folderAsTyped = false;
    // Taking the distance and KNorm for a test saves the configuration file.
    bool getparSaves = true;
    // The distance is typed with a decimal and shown as "%5.1f".
    bool decimalDistance = false;
    StepsRow steps = {};
};
extern const WindowRow kMan3dRow, kManChRow, kMan83fchRow;

// A window's steps: its station, run state and row, and what the steps show in the window.
struct Bench {
    factory::Station& st;
    TestRunState& run;
    const WindowRow& row;
    std::function<void(std::uint16_t vn)> showVn = nullptr;
    std::function<void(const std::string& path)> showPath = nullptr;
    std::function<void()> scrollLog = nullptr;
    // The window's own report for the result lines; none: the report file of the per-sensor folder.
    std::function<void(const std::string& line)> report = nullptr;
};

// Identification of the sensor alone on the bench: true when it answered and no blocking check
// failed. report adds the identification lines to the log.
bool ConBroadcast(Bench& b, bool readvn, bool report);
// The per-sensor folders: 0 made, 1 a folder was not made, 2 the operator refused an existing one.
int setdir(Bench& b, bool ask);
// The application read back: 0 done, 1 communication error.
int getapp(Bench& b);

// The identification lines of the report, for the identity read (status and sled when read).
struct IdentLinesInput {
    std::string time;
    int address = 0;
    SensorIdentity id;
    std::optional<std::uint16_t> status, sled;
    // The model named as the device-model table has it (else by the window's folder names).
    bool deviceTableName = false;
};
std::vector<std::string> identStatusLines(const IdentLinesInput& in);

void setcur(Bench& b, std::uint16_t value);
// The output current set on the sensor the link is on (0: by the readings), logged.
void writeCurrent(Bench& b, std::uint16_t value);
void setrele(Bench& b, int index, bool on);
// The relay outputs as the sensor has them; none when a read failed (logged).
std::optional<std::array<bool, 2>> getrele(Bench& b);
bool setbtname(Bench& b);
// The naming of the module as setbtname does it for the serial number zn: its lines in the log,
// the pass lines (behind the date) to report.
factory::BTNameOptions btNameRow(std::uint16_t zn, const StepsRow& steps,
                                 std::function<void(const std::string&)> report);
// Throws when the folder cannot be made.
bool writeznum(Bench& b);
// znum.txt of zn in folder, made when missing (throws when it cannot be).
bool writeZnumFile(const std::string& folder, std::uint16_t zn);
int setapp(Bench& b, std::uint16_t arg, std::uint16_t app);
void hardwareReset(Bench& b);

// Appends a line to the report file of the per-sensor folder (n 0) or to the numbered one.
void addrep(Bench& b, const std::string& line, int n = 0);

// The M-RAM report line after all passes (after the date): the last pass's error texts when it
// failed, and the count of passes passed.
std::string mramReportLine(const std::vector<std::uint16_t>& values, int passes);
// The clock's report line (after the date).
std::string rtcReportLine(std::uint16_t value);
bool mramtest(Bench& b);
bool rtctest(Bench& b);

// The finish signal: OK only when every step of the chain ran and passed and the code is 0.
struct FinishSignal {
    const char* line;
    const char* sound;
};
FinishSignal finishSignal(int rez_code, bool everyStepPassed);
void finish(Bench& b, bool everyStepPassed);

}  // namespace testwin
