// The unit's amplitude and zero-level calibration: the record's text file and its error summary,
// the calibration from the sensor's own readings, the live zero-level readout's line, and the
// small calculations of the capture and the zero-level steps that stand without a sensor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "factory/ampl_record.h"
#include "factory/man_tables.h"
#include "factory/station.h"

// A snapshot folder that cannot be deleted or created: the run ends.
struct FotFolderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bits of the amplitude error set.
enum AmplErr : int {
    kAmpErrSled = 0,
    kAmpErrUnstable = 1,
    kAmpErrZl0Typical = 2,
    kAmpErrF0 = 3,
    kAmpErrDev = 4,
    kAmpErrZl0Spread = 5
};
void raiseAmpErr(factory::RunState& run, int bit);
bool ampErrRaised(const factory::RunState& run, int bit);

// The default zero-distance offset of a model code (0 outside 0..44).
std::uint16_t zl0def(int model);

// The amplitude file's lines (without line ends) for a record written at `dateTime`; a REG whose
// tracking failed sets *sledError.
std::vector<std::string> amplFileLines(const TAmplRecord& record, const std::string& dateTime,
                                       char decimalMark, bool* sledError = nullptr);
// The error summary's lines for the raised bits (bit 2 only with L0); empty for none.
std::vector<std::string> amplErrorLines(const factory::RunState& run, bool withL0);

// One judged window of readings of the amplitude calibration.
struct ReadingsWindow {
    bool accepted = false;
    double meanAmp = 0, meanDist = 0;  // dist in 0.1 mm
    double spreadDist = 1000, spreadAmp = 0;
};
// The window of the 21 readings that end at k; before the 21st reading the spread counts as 1000.
// Accepted when the distance spread is below the tolerance and the largest amplitude is below
// 1.25 times the smallest (a smallest of 0 is never accepted).
ReadingsWindow judgeReadings(const std::vector<std::uint32_t>& dist, const std::vector<std::uint16_t>& amp,
                             int k, int tolerance);
// The distance tolerance (0.1 mm) of a point: tight at the model's working point.
int readingsTolerance(int model, bool workingPoint);
// The amplitude file's name in dir when the operator asks for a new file beside name.txt: the
// first of name1..name1000 not taken, else name itself.
std::string freeAmplName(const std::string& dir, const std::string& name);
// F0 and DEV from the f0 block's three words.
void decodeF0Dev(std::uint16_t hi, std::uint16_t lo, std::uint16_t dev, double& f0, std::uint16_t& devOut);
// The first coefficient of the range for the reference distance (mm).
std::int64_t amplN0(float dist, std::uint16_t onekoef);
// The zero-level offset found at the working point.
std::int32_t zl0AtWorkingPoint(bool ticked, std::int32_t zldef, float dist, double cellDist);
// The zero-level correction at the report distance: false when refused (negative or beyond the
// register).
bool zl0Corrected(std::int32_t zl0, double average, double lref, std::int32_t& result);

// One REG of a capture range with its gain steps, in capture order.
struct CaptureReg {
    int range = 1;
    int R = 1;
    int settleMs = 500;  // after selecting the REG
    std::vector<int> U;
};
std::vector<CaptureReg> capturePlan(int model, const std::string& pos, bool range1, bool range2,
                                    const std::array<std::array<bool, 5>, 4>& ur);

// The names of the default configurations 0..5 (value 0: none defined).
const std::array<const char*, 6>& defConfNames();
std::string defConfName(int value);

// The stability window of the zero-level recalculation by model code (0.1 mm).
int remakeWindow(int model);

namespace factory {

// From this firmware the sensor averages the captured spectra itself.
constexpr int kFirstAveragingFirmware = 261;

// What a phase of a step leaves: nothing while the step goes on, else how the step ended.
using Ending = std::optional<StepResult>;
// "Aborted by user." and the progress bar back to 0: the step stopped.
StepResult abortedByUser(Station& st);

// Replaces the last line of the station's memo (a new one when it is empty): progress that
// updates in place where the operation log keeps every line.
void memoLast(Station& st, const std::string& line);

// Zeroes every field of the unit's record.
void AmplRecordClean(Station& st);
// Writes the record as AmplFileDir/AmplFileName, the folder made when missing (a folder that
// cannot be made throws); false when the file could not be written.
bool WriteAmplFile(Station& st, const std::string& AmplFileDir, const std::string& AmplFileName,
                   const TAmplRecord& record);
// Shows the error summary (bit 2 only with L0) and appends it to the amplitude file of the run.
StepResult AmplWriteErrors(Station& st, bool l0);

// How the step that writes the record's file asks about an existing one.
struct AmplFileQuestion {
    // The path shown between double quotes after "Файл " (capture), or after "Файл: " (calibration).
    bool quoted = false;
    // Cancel also stops the run.
    bool cancelStops = false;
};
// The record's file of the unit at its position (model 4 at oslo: ko/ampl_osl), with the question
// when it exists (No: the next free name); the path becomes man_repfile. Cancel ends the calling
// step as stopped; a file not written fails it.
Ending writeUnitAmplFile(Station& st, const AmplFileQuestion& question, StepResult& result);

// The zero level found at the working point into the sensor: REG and gain step set to the
// working point where asked, ZL0 written and saved when it is a usable offset, the live readout
// started. A failed write ends the calling step as failed; a failed save fails it.
Ending setWorkingZeroLevel(Station& st, std::int32_t zl, const TWorkUR& work, bool writeReg, bool writeUsil,
                           const std::function<void()>& startReadout, StepResult& result);

// What the production window's boxes decide for the calibration.
struct AmplOptions {
    int chosenModel = -1;     // the model list's choice
    bool osloChosen = false;  // the position list stands on oslo
    bool l0 = false;          // "L0"
    // The "+Ghz" preparation before the readings (false ends the step) and the settings put back
    // after them (false fails the step).
    std::function<bool()> raiseDev, afterFot;
    // The live zero-level readout, started once ZL0 is written.
    std::function<void()> startReadout;
};
// The amplitude calibration from the sensor's readings at every ticked point.
StepResult GetAmpL0(Station& st, const AmplOptions& o);

// One tick of the live zero-level readout: its line, or nothing when the distance read failed.
std::optional<std::string> zeroLevelReadout(Station& st);

// The flange offset typed for the model: false (nothing kept) outside 0..300 mm.
bool setFlange(Station& st, const std::string& text);

}  // namespace factory
