// The unit's amplitude and zero-level result, its text file, and the small calculations of the
// echo capture and the zero-level steps that stand without a window or a sensor.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "factory/man_tables.h"

struct TZL0 {
    std::int32_t ZL0 = 0;  // 0.1 mm; -10 working point without a distance, -20 not measured
    double dl = 0;         // distance spread at the working point, 0.1 mm
    std::uint16_t reg = 0;
    std::uint16_t usil = 0;
};

struct TAmplGain {
    double Amp = 0;
    double dA = 0;
    double L = 0;   // mm
    double dL = 0;  // 0.1 mm
};

struct TAmplReg {
    std::int32_t zl00 = 0;
    double F0 = 0;
    std::uint16_t Dev = 0;
    std::int32_t SLED = 0;
    std::uint16_t lz = 0;
    std::array<TAmplGain, 4> U{};
};

struct TAmplRecord {
    std::uint16_t VNum = 0;
    float Leica = 0;
    std::uint16_t SSE = 0;
    double KU = 0;
    TZL0 Zl0;
    std::array<TAmplReg, 4> REG{};  // REG[R - 1]
};

// Working tables of the amplitude calibration, per gain step U and REG R: [U][R - 1] holds the
// mean amplitude, mean distance (mm), distance spread and amplitude spread, -1 when unmeasured.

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
void raiseAmpErr(int bit);
bool ampErrRaised(int bit);

// The default zero-distance offset of a model code (0 outside 0..44).
std::uint16_t zl0def(int model);

// The amplitude file's lines (without line ends) for a record written at `dateTime`; a REG whose
// tracking failed sets *sledError.
std::vector<std::string> amplFileLines(const TAmplRecord& record, const std::string& dateTime,
                                       char decimalMark, bool* sledError = nullptr);
// The error summary's lines for the raised bits (bit 2 only with L0); empty for none.
std::vector<std::string> amplErrorLines(bool withL0);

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
