// The minimum-amplitude line's arithmetic on plain values: the multipliers' bins, the copy of the
// line into a snapshot's parameter words, the scheme calculation, the automatic line, the tail,
// the far-zone levels from the noise, the cursor search and the editor's key and colour rules.
// No window: the editor gathers its fields into these values and shows the results.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TFotFile;

namespace lma {

constexpr int kMultipliers = 16;
constexpr int kPomPoints = 2001;
// Level limits of the two calculations.
constexpr int kSchemeMax = 65535;
constexpr int kAutoMax = 20000;

// The working line.
struct Line {
    std::array<std::uint16_t, kMultipliers> kk01{};
    std::uint16_t n01 = 0;
    std::int32_t nkr3 = 0;
    std::int32_t kr3 = 0;
    std::int32_t kr31 = 0;
};

struct Bins {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    bool contains(int b) const { return b >= first && b <= last; }
};

// The bins of multiplier i for a near zone of n01 bins.
Bins GetInd(std::uint16_t n01, std::uint16_t i);

struct KkTable {
    std::uint16_t n01 = 0;  // raised to whole groups when above 16
    std::array<Bins, kMultipliers> range{};
    std::array<std::array<float, 2>, kMultipliers> dist{};  // metres: from, to
};
KkTable Getkk(std::uint16_t n01, int oneKoef, int zl0);

// The line into the snapshot's parameter words (the multipliers when their block lies at or
// above znum, each single value only strictly above it); false when the block lies below znum.
bool lineToSnapshot(const Line& line, TFotFile& fot);

// Trimmed mean of v (at most kMeanValues of them taken) keeping pr per cent.
constexpr int kMeanValues = 501;
double GetSrAmp(const std::vector<double>& v, int pr);
// The values the trimmed mean takes from the drawing's data: data[n0 .. gl - 1] x KSPNorm.
std::vector<double> meanValues(const std::vector<std::int32_t>& data, int gl, int n0, double kspNorm);

// A template line of prlzln2.txt.
struct TemplateLine {
    std::string name;
    int fl = 0;
    std::int32_t kred = 1;
    std::array<double, 101> a{};
    std::array<std::array<std::int32_t, 6>, 4> urkred{};          // [u][r], r 1..5
    std::array<std::array<std::array<double, 101>, 6>, 4> ura{};  // [u][r][b]
    TemplateLine() { reset(); }
    void reset();
};
constexpr int kTemplateLines = 51;

struct SnapshotScale {
    double ANorm_def = 15000;
    double AKor = 50000;
    double KUsil = 1.0;
};
int calclinevalue(const std::vector<TemplateLine>& lines, int line, int b, int u, int r, std::uint16_t n01,
                  const SnapshotScale& scale);

// Inputs of the scheme calculation.
struct SchemeInput {
    std::array<float, kMultipliers> sp{};
    std::array<float, kMultipliers> k{};
    std::array<int, kMultipliers> tl{};  // template levels, 0 for none
    float kr3max = 0, kr31max = 0;
    double asr = 0;
    std::int32_t asp = 0;
    float kr3k = 1, kr31k = 1;
    std::uint16_t nasp = 0;
    float kosl = 1;
    float da = 3;
    bool fldec = true, fla1 = true, fla2 = true, flda = true, kr3clc = true;
    int deviceType = -1;  // low byte of the tip word, -1 when the block has none
    std::int32_t kr3src = 0, kr31src = 0;
};
// Calculates kk01, kr3 and kr31 of line (nkr3 is read).
void CalcPrlz(const SchemeInput& in, Line& line);

// The drawing's view of the snapshot as the automatic calculation reads it.
struct Spectrum {
    std::vector<std::int32_t> data;  // 0..len
    int len = 0;
    double kspNorm = 1;
    std::array<std::uint16_t, kPomPoints> pomeha{};
    int N0 = 0;      // the snapshot's first measured bin
    int n0mbuf = 0;  // first bin of the buffer
    double at(int j) const { return j >= 0 && j < static_cast<int>(data.size()) ? data[j] : 0.0; }
    double pom(int j) const { return j >= 0 && j < kPomPoints ? pomeha[j] : 0.0; }
};

struct AutoParams {
    double kyellow = 2.5;
    double kdec = 4;
    int nkoef = 0;
    bool cutsig = false;
    int cutw = 1;
    int cutn0 = 0;
};

// The value of multiplier n; may set kr31 := kr3 in line.
int calc_One(int n, bool fl_inc, bool fl_first, Line& line, const Spectrum& s, const AutoParams& p);
// "Авто-учёт" over the multipliers whose bins end before the cursor; true when one changed.
bool autoLine(bool fl_inc, Line& line, const Spectrum& s, const AutoParams& p);

// The tail: false (with the last nonzero multiplier and the last bin) when it cannot be cut.
bool CutBall(Line& line, int& i, int& e);

// Far-zone levels from the noise level x (noise times kpnsKr3): -1 when only raised or x < 0.
int calc_kr3(double x, bool fl_inc, std::int32_t kr3, std::int32_t kr31, std::int32_t& kr3out,
             std::int32_t& kr31out);

// The useful-signal cursor. minh3d: the snapshot word of that register, 0 when none.
int findcursor(const std::vector<std::int32_t>& data, int len, int start, int range, double gain, int current,
               int minh3d);

// The zone of an automatic interference build, none when nothing is to be built.
struct Zone {
    int x0 = 0, x1 = 0;
};
std::optional<Zone> autoPomZone(int x0, int nkoef, bool cutsig, int w, int c0,
                                const std::vector<std::int32_t>& data, int len);

// Lowers multipliers 1..9 by the growth of the interference line in bins 3..11 of the zone.
void DecLmaPom(Line& line, const std::array<std::uint16_t, kPomPoints>& oldPom,
               const std::array<std::uint16_t, kPomPoints>& pom, int start, int end);

// Result fields: '+', '=' raise and '-' lowers a value.
int stepValue(char16_t key, int v);
// Field colours as 0x00BBGGRR.
constexpr std::uint32_t kBlack = 0x000000, kRed = 0x0000FF, kMagenta = 0xFF00FF;
constexpr std::uint32_t kWhite = 0xFFFFFF, kLightBlue = 0xFFE0D0, kMoneyGreen = 0xC0DCC0;
// Red when the sample lies above v, magenta when the other bound does, else black.
std::uint32_t resultColour(double sp, double other, int v);

// The zone fields' '+', '-' and '=' keys: the start (field 0) or the end (field 1) moved.
Zone stepZone(Zone z, int field, char16_t key);
int stepAutoStart(int v, int cursor, char16_t key);

// The distance field (cm) of a cursor bin.
int binToDist(int bin, int zl0, int onekoef);

}  // namespace lma
