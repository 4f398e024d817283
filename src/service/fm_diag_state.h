// The diagnostics window's model: what it reads once at start and in which order, the cyclic
// reads it registers, how each answer is decoded into the diagnostics state, the emulated
// distance's code and the current-output bar's picture. Pure functions of their inputs (the read
// plans read the register map), so the window only moves values between them and its controls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"

// Window messages of the cyclic diagnostics reads.
constexpr std::uint32_t WM_DIAG1 = platform::WM_USER + 100;
constexpr std::uint32_t WM_DIAG2 = platform::WM_USER + 101;
constexpr std::uint32_t WM_DIAG3 = platform::WM_USER + 102;
constexpr std::uint32_t WM_DIAG4 = platform::WM_USER + 103;
constexpr std::uint32_t WM_DIAG5 = platform::WM_USER + 104;
constexpr std::uint32_t WM_DIAG6 = platform::WM_USER + 105;
constexpr std::uint32_t WM_DIAG7 = platform::WM_USER + 106;
constexpr std::uint32_t WM_DIAG8 = platform::WM_USER + 107;
constexpr std::uint32_t WM_DIAG9 = platform::WM_USER + 108;
constexpr std::uint32_t WM_DIAG10 = platform::WM_USER + 109;

constexpr int kDiagBeams = 5;
using BeamArray = std::array<std::uint16_t, kDiagBeams>;

struct TDiagState {
    // Read once at start.
    int devtip = 0;
    int ver1 = 0;
    double onekoef = 0;  // spectral step
    std::uint16_t zl0 = 0;
    double lmin = 0, lmax = 0;  // mm
    int h0 = 0;                 // display unit
    int fl_cm = 0;
    std::uint16_t znum = 0, kr_nsled = 0, kr4 = 0, kr4_def = 0;
    double kr_power = 0, kr_tmin = 0, kr_tmax = 0, kr_angle = 0;
    std::uint16_t setstatus = 0, user_status = 0, leveldac = 0, lcur4 = 0, lcur20 = 0;
    double vol4 = 0, vol20 = 0, v0 = 0;
    std::uint16_t set_3 = 0, set_21 = 0, set_4 = 0;
    int relays = 0;
    int remote = 0;
    int x0raw = 0, y0raw = 0;
    double x0 = 0, y0 = 0;
    std::uint16_t distFormat = 0;
    BeamArray fault{}, dist{}, level{}, enable{}, minlevel{}, angle{};
    int sd_on = 0, sd_state = 0;
    int barMax = 1;
    // Decoded from the cyclic answers.
    double L = 0;  // mm
    std::uint16_t amp = 0, sled = 0, status = 0, status_m = 0;
    int mode = 0, stab0 = 0, stab1 = 0, t_err = 0, incl_ok = 0;
    double iout = 0, upower = 0, temper = 0, angx = 0, angy = 0, volume = 0, fk = 0;
    int rele1 = 0, rele2 = 0, swc = 0, havr = 0;
    // Bookkeeping.
    std::uint64_t transfers = 0, errors = 0, crcerrors = 0, prevErrors = 0, prevCrc = 0;
    int lastStatus = -1, lastStatusM = -1;
    bool firstReadLate = false;
};

// cm mode: the unit flag set on firmware below 297.
bool diagCmMode(const TDiagState& s, int ver);
bool isTwoWireType(int devtip);
bool is3dDiag(int ver, int devtip);

// The first-read interval: the time the one-off reads should take at that line speed.
int diagFirstReadIntervalMs(std::uint32_t baud, int delayCom, bool bluetooth);

// The one-off reads of the start, in order, for a firmware version (register numbers from the map).
enum class DiagValue {
    N0,
    onekoef,
    lmin,
    nmax,
    zl0,
    emul_mode,
    znum,
    kr_nsled,
    kr4_user,
    kr4_def,
    kr_power,
    kr_tmin,
    kr_tmax,
    kr_angle,
    height,
    setstatus,
    user_status,
    fl_leveldac,
    lcur4,
    lcur20,
    set_3,
    set_21,
    set_4,
    fl_rele,
    fl_cm,
    val_v0
};
struct DiagRead {
    DiagValue value;
    int reg;
};
std::vector<DiagRead> diagOneOffPlan(int ver);
// Sets the spectral step before the reads (1500 below firmware 30, where it is not read).
void diagBeforeOneOff(TDiagState& s, int ver);
// One answer of the plan; fl_emul receives the emulation register's low byte.
void diagTakeOneOff(TDiagState& s, DiagValue v, std::uint16_t w, int ver, bool& fl_emul);
// The conversions once every answer is in (also when some failed).
void diagAfterOneOff(TDiagState& s, int ver);
// X0/Y0 as the sensor gives them: up to 32768 as they are, above as raw - 65535; tenths of a degree.
double diagAngle0(int raw);

// The cyclic reads: message, first register, count.
struct DiagCyclic {
    std::uint32_t msg;
    int reg;
    int nreg;
};
std::vector<DiagCyclic> diagCyclicPlan(int ver, int devtip, int noHartFsk, bool sdSwitchRead);

// Decoding of one answer (words w, n of them). WM_DIAG1 gives back the emulation register.
std::uint16_t diagTake1(TDiagState& s, const std::uint16_t* w, int n, int ver, int noHartFsk);
void diagTake2(TDiagState& s, const std::uint16_t* w, int n, int ver);
void diagTakeOther(TDiagState& s, std::uint32_t msg, const std::uint16_t* w, int n);
// Counts an answer by its status; resets the three counters together at 999 first.
void diagCount(TDiagState& s, int status);

// "TITLE<fmt>": the word and its sixteen bits, bit 15 first, a blank between bit 8 and bit 7.
std::string diagBitLine(const std::string& title, const std::string& fmt, std::uint16_t word);

// The emulated distance's code for d mm: nothing when the spectral step is 0.
std::optional<std::int64_t> diagEmulCode(std::uint16_t zl0, double d, double step);
// The distance (mm) to emulate for a typed level or distance, after the limits; nothing when
// nothing is to be written. message: catalogue number to show first (0 none); ok: the caller may
// show the typed value.
struct DiagEmulTarget {
    bool ok = true;
    std::optional<std::int64_t> distance;
    int message = 0;
};
DiagEmulTarget diagLevelTarget(std::int64_t level, int h0, double lmax, bool cm);
DiagEmulTarget diagDistTarget(std::int64_t distance, double lmax, bool cm);
// The forced current typed in ediout, µA: empty 3000, limited to 3000 .. 21000, a number too
// long for an integer clamped rather than wrapped.
int diagCurrentFromText(const std::string& text);
// Digits only: what the three edits keep of a pasted or typed text.
std::string diagDigitsOnly(const std::string& text);

// The current-output bar's picture in paint-box coordinates.
struct DiagBarGeometry {
    int x0 = 110, y0 = 21, w = 113, hb = 217;
};
struct DiagDrawItem {
    enum Kind { Fill, Line, Text, Rect, Ellipse } kind;
    std::uint32_t colour;  // 0x00BBGGRR
    int x1, y1, x2, y2;
    std::string text;
    bool operator==(const DiagDrawItem&) const = default;
};
struct DiagBarPicture {
    bool error = false;   // the 4 mA point is not below the 20 mA point
    int barPosition = 0;  // the bar's position
    std::vector<DiagDrawItem> items;
    bool operator==(const DiagBarPicture&) const = default;
};
// L, Lmin and Lmax in display units; decode: getdist for the version.
DiagBarPicture diagBarPicture(const TDiagState& s, double L, double lmin, double lmax, int ver,
                              const DiagBarGeometry& g = {});
