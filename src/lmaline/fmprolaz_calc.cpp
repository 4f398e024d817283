/*
 * Computes the minimum-amplitude line on plain values. GetInd maps each of the 16 multipliers to
 * its bins, and Getkk, maxima, calc_One and CutBall walk the line through that map. CalcPrlz
 * builds kk01, kr3 and kr31 from a scheme. autoLine then refits the multipliers ahead of the
 * cursor from the spectrum, starting with the last. lineToSnapshot copies a finished line into a
 * snapshot, and the last helpers serve the editor's keys, colours and distance field.
 */
#include "lmaline/fmprolaz_calc.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "link/regmap.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"

namespace lma {

namespace {

constexpr double kEchoFactor = 2.3;
constexpr double kPrevFactor = 1.2;
constexpr int kFirstCutBin = 1;

// Rounds, then saturates into 0..kSchemeMax, so 70000 gives 65535 and a negative value gives 0.
int clampWord(double v) {
    return static_cast<int>(std::clamp<std::int64_t>(platform::Round(v), 0, kSchemeMax));
}

}  // namespace

// Above 16 bins, multiplier 0 takes bins 0..2, multipliers 1..9 take bins 3..11 one each, and
// 10..15 take runs of w bins from bin 12. For n01 31, w = 12 / 6 + 2 = 4, so multiplier 10 is
// 12..15 and multiplier 15 is 32..35.
Bins GetInd(std::uint16_t n01, std::uint16_t i) {
    if (n01 <= 16) return {i, i};
    if (i == 0) return {0, 2};
    if (i < 10) return {static_cast<std::uint16_t>(i + 2), static_cast<std::uint16_t>(i + 2)};
    const int w = (n01 - 19) / 6 + 2;
    const int first = 12 + w * (i - 10);
    return {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(first + w - 1)};
}

KkTable Getkk(std::uint16_t n01, int oneKoef, int zl0) {
    KkTable t;
    // A zone above 16 is widened to end just after multiplier 15's bins, so 31 becomes 36.
    if (n01 > 16) n01 = static_cast<std::uint16_t>(GetInd(n01, 15).last + 1);
    t.n01 = n01;
    for (int i = 0; i < kMultipliers; ++i) {
        const Bins b = GetInd(n01, static_cast<std::uint16_t>(i));
        t.range[i] = b;
        // Metres are bin times oneKoef less zl0, over 10000; bin 10, oneKoef 250 and zl0 500 give
        // 0.2.
        t.dist[i][0] = static_cast<float>((b.first * static_cast<double>(oneKoef) - zl0) / 10000.0);
        t.dist[i][1] = static_cast<float>((b.last * static_cast<double>(oneKoef) - zl0) / 10000.0);
    }
    if (t.dist[0][0] < 0) t.dist[0][0] = 0;
    return t;
}

bool lineToSnapshot(const Line& line, TFotFile& fot) {
    const int znum = regmap::znum;
    // The multipliers sit in fot.per from offset kk01 - znum, so a kk01 below znum has no slot and
    // nothing is written.
    if (regmap::kk01 < znum) return false;
    for (int i = 0; i < kMultipliers; ++i) {
        const std::size_t at = static_cast<std::size_t>(regmap::kk01 - znum + i);
        if (at < fot.per.size()) fot.per[at] = line.kk01[static_cast<std::size_t>(i)];
    }
    fot.setParWord(regmap::xn01, line.n01);
    fot.setParWord(regmap::n_kr3, platform::Word(line.nkr3));
    fot.setParWord(regmap::kr3, platform::Word(line.kr3));
    fot.setParWord(regmap::kr3_1, platform::Word(line.kr31));
    fot.setParWord(regmap::kr3_user, 0);
    return true;
}

std::vector<double> meanValues(const std::vector<std::int32_t>& data, int gl, int n0, double kspNorm) {
    std::vector<double> v;
    // Takes up to kMeanValues samples from data[n0] to data[gl - 1], scaled by kspNorm; indices
    // past data's end count as 0.
    if (n0 > gl - 1) return v;
    for (int j = 0; j <= gl - 1 - n0 && j < kMeanValues; ++j) {
        const std::size_t at = static_cast<std::size_t>(n0 + j);
        v.push_back(at < data.size() ? data[at] * kspNorm : 0.0);
    }
    return v;
}

// Each pass sorts the current range, may zero one outlier, then drops the top slot, until k =
// Round(m * pr / 100 + 0.5) values remain. For example, 5 values at pr 70 give k 3, so 3 are
// averaged.
double GetSrAmp(const std::vector<double>& values, int pr) {
    if (values.empty()) return 0.0;
    std::vector<double> v(values.begin(), values.begin() + std::min<std::size_t>(values.size(), kMeanValues));
    int m = static_cast<int>(v.size()) - 1;
    if (m == 0) return v[0];
    std::int64_t k = platform::Round(m * pr / 100.0 + 0.5);
    if (k < 1) k = 1;
    do {
        std::sort(v.begin(), v.begin() + m + 1);
        const double mean = std::accumulate(v.begin(), v.begin() + m + 1, 0.0) / (m + 1);
        // A low end farther from the mean is set to 0 and stays in the average; the top slot is
        // dropped either way.
        if (std::abs(mean - v[0]) > std::abs(mean - v[m]))
            v[0] = 0;
        else if (v[m] > kEchoFactor * mean)
            v[m] = 0;
        --m;
    } while (m >= k);
    return std::accumulate(v.begin(), v.begin() + m + 1, 0.0) / (m + 1);
}

// 1 marks an unset factor: calclinevalue falls back from urkred to kred on 1, and yields 0 when
// kred is 1 too.
void TemplateLine::reset() {
    name.clear();
    fl = 0;
    kred = 1;
    a.fill(0);
    for (auto& u : urkred) u.fill(1);
    for (auto& u : ura)
        for (auto& r : u) r.fill(0);
}

// Takes ura[u][r][b], else a[b], else ANorm_def / kred * 16 / (b + 1), then scales by AKor * KUsil
// / ANorm_def. With the default scale, kred 8 and b 3, the fallback 7500 becomes 25000. Above 16
// bins the template bin is one below the line's.
int calclinevalue(const std::vector<TemplateLine>& lines, int line, int b, int u, int r, std::uint16_t n01,
                  const SnapshotScale& scale) {
    if (u < 0 || u > 3 || r < 1 || r > 5 || line < 0 || line > 50 || line >= static_cast<int>(lines.size()))
        return 0;
    const TemplateLine& t = lines[static_cast<std::size_t>(line)];
    if (t.name.empty()) return 0;
    if (n01 > 16) --b;
    // The table holds bins 0..100; a bin beyond it has no value.
    if (b < 1 || b > 100) return 0;
    std::int32_t kred = t.urkred[u][r];
    if (kred == 1) kred = t.kred;
    if (kred == 0 || kred == 1) return 0;
    double value;
    if (t.ura[u][r][b] > 0.1)
        value = t.ura[u][r][b];
    else if (t.a[b] > 0.1)
        value = t.a[b];
    else
        value = scale.ANorm_def / kred * 16 / (b + 1);
    if (scale.ANorm_def == 0) return 0;
    const std::int64_t v = platform::Trunc(scale.AKor * value * scale.KUsil / scale.ANorm_def + 0.5);
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, kSchemeMax));
}

// The scheme levels come first, then the decreasing pass. Next, each multiplier gets the A1/A2
// floors, the dA floor and the template floor, and the far-level floors come last. With kr3clc
// off, the computed kr3 and kr31 are replaced by the source values.
void CalcPrlz(const SchemeInput& in, Line& line) {
    // The two levels saturate at the top of a register instead of wrapping around.
    const int a = clampWord(in.kr31max * in.kr3k);
    const int b = clampWord(in.asr * in.kr31k);
    line.kr31 = std::max(a, b);
    line.kr3 = static_cast<std::int32_t>(platform::Round(static_cast<double>(in.kr3max) * in.kr3k));
    if (line.kr3 < line.kr31) line.kr3 = line.kr31;
    // Device types 10..17 need kr3 to be at least 1.5 times kr31, so kr31 400 gives 600.
    if (in.deviceType >= 10 && in.deviceType <= 17 && line.kr3 < 1.5 * line.kr31)
        line.kr3 = static_cast<std::int32_t>(platform::Trunc(1.5 * line.kr31 + 0.5));
    for (int i = 0; i < kMultipliers; ++i)
        line.kk01[i] = in.sp[i] >= 0
                           ? static_cast<std::uint16_t>(clampWord(static_cast<double>(in.sp[i]) * in.k[i]))
                           : 0;
    // Walking down from 14 makes kk01 non-increasing with index: {3, 7, 5} at the end becomes {7,
    // 7, 5}.
    if (in.fldec)
        for (int i = 14; i >= 0; --i) line.kk01[i] = std::max(line.kk01[i], line.kk01[i + 1]);
    std::int64_t a1 = 0, a2 = 0;
    // a1 spreads asp over nkr3 bins at kosl / 16 each, so 3200, 50 and 1 give 1024; a2 uses nasp
    // instead. A zero divisor or a cleared flag leaves the level at 0.
    if (in.kosl > 0 && line.nkr3 > 0)
        a1 = platform::Round(in.asp / (line.nkr3 * static_cast<double>(in.kosl) / 16));
    if (in.kosl > 0 && in.nasp > 0)
        a2 = platform::Round(in.asp / (in.nasp * static_cast<double>(in.kosl) / 16));
    if (!in.fla1) a1 = 0;
    if (!in.fla2) a2 = 0;
    a1 = std::clamp<std::int64_t>(a1, 0, kSchemeMax);
    a2 = std::clamp<std::int64_t>(a2, 0, kSchemeMax);
    for (int i = 0; i < kMultipliers; ++i) {
        auto& kk = line.kk01[i];
        // Multipliers up to nasp are floored at a1; one already at a1, or past nasp, is floored at
        // a2.
        if (i <= in.nasp && kk < a1)
            kk = static_cast<std::uint16_t>(a1);
        else if (kk < a2)
            kk = static_cast<std::uint16_t>(a2);
        if (in.flda && i > 1 && kk > 0 && kk < static_cast<double>(in.sp[i - 1]) * in.da)
            kk = static_cast<std::uint16_t>(clampWord(static_cast<double>(in.sp[i - 1]) * in.da));
        if (kk < in.tl[i]) kk = static_cast<std::uint16_t>(std::min(in.tl[i], kSchemeMax));
    }
    line.kr31 = std::max<std::int32_t>(line.kr31, static_cast<std::int32_t>(a2));
    line.kr3 = std::max<std::int32_t>(line.kr3, static_cast<std::int32_t>(a2));
    if (in.nasp > 15) line.kr3 = std::max<std::int32_t>(line.kr3, static_cast<std::int32_t>(a1));
    line.kr3 = std::max(line.kr3, 6);
    line.kr31 = std::max(line.kr31, 4);
    if (!in.kr3clc) {
        line.kr3 = in.kr3src;
        line.kr31 = in.kr31src;
    }
}

namespace {

// The spectrum with nothing before the measurement's first bin.
std::vector<double> measured(const Spectrum& s) {
    std::vector<double> v(static_cast<std::size_t>(std::max(s.len + 1, 0)), 0.0);
    for (int j = 0; j <= s.len; ++j)
        if (j >= s.N0 - s.n0mbuf) v[static_cast<std::size_t>(j)] = s.at(j);
    return v;
}

double sampleAt(const std::vector<double>& v, int j) {
    return j >= 0 && j < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(j)] : 0.0;
}

// For each multiplier, takes the largest scaled sample less interference. Bins before the buffer
// reset it to -1, and a negative result becomes 1.
std::array<double, kMultipliers> maxima(const std::vector<double>& v, const Spectrum& s, std::uint16_t n01) {
    std::array<double, kMultipliers> m{};
    for (int q = 0; q < kMultipliers; ++q) {
        const Bins b = GetInd(n01, static_cast<std::uint16_t>(q));
        double run = -1e300;
        for (int x = b.first; x <= b.last; ++x) {
            if (x < s.n0mbuf) {
                run = -1;
                continue;
            }
            const int j = x - s.n0mbuf;
            run = std::max(run, s.kspNorm * sampleAt(v, j) - s.pom(j));
        }
        m[q] = run < 0 ? 1 : run;
    }
    return m;
}

// The peak around the cursor becomes a line between the minima on both sides that never rises.
void cutSignal(std::vector<double>& v, const Spectrum& s, const AutoParams& p) {
    // The window starts at cutn0, moved up to nkoef - cutw when that is later, to nkoef - 1 when
    // not positive, and never before bin 1. It ends at nkoef + cutw or len.
    const int w = p.cutw;
    int c0 = p.cutn0;
    if (p.nkoef - w > c0) c0 = p.nkoef - w;
    if (c0 <= 0) c0 = p.nkoef - 1;
    c0 = std::max(c0, kFirstCutBin);
    if (!p.cutsig || p.nkoef <= 1 || p.nkoef >= s.len) return;
    int left = p.nkoef, right = p.nkoef;
    double lmin = v[static_cast<std::size_t>(p.nkoef)], rmin = lmin;
    for (int j = c0; j <= p.nkoef + w && j <= s.len; ++j) {
        const double x = v[static_cast<std::size_t>(j)];
        if (j < p.nkoef && x < lmin) {
            lmin = x;
            left = j;
        }
        if (j > p.nkoef && x < rmin) {
            rmin = x;
            right = j;
        }
    }
    if (right - left <= 1) return;
    // If rmin is at or above lmin, the step is 0 and bins left+1..right become lmin. Otherwise
    // they fall evenly: 10 at bin 5 down to 2 at bin 9 gives 8, 6, 4, 2.
    const double base = std::max(lmin, rmin);
    const double step = (rmin - base) / (right - left);
    for (int j = left; j < right; ++j)
        v[static_cast<std::size_t>(j + 1)] = v[static_cast<std::size_t>(j)] + step;
}

std::int64_t raiseTo(std::int64_t result, double bound) {
    return bound > result ? platform::Trunc(bound + 0.99) : result;
}

}  // namespace

// The current value is lowered only when fl_inc is off and kdec times the multiplier's maximum is
// smaller. It is then raised to kyellow times that maximum, to 1.2 times the previous multiplier's
// first sample less interference, and to kr3 or any later multiplier, then capped at kAutoMax.
// Value 100, maximum 20, kdec 4 and kyellow 2.5 give 80.
int calc_One(int n, bool fl_inc, bool fl_first, Line& line, const Spectrum& s, const AutoParams& p) {
    const Bins own = GetInd(line.n01, static_cast<std::uint16_t>(n));
    if (own.last < s.N0) return line.kk01[n];
    std::vector<double> v = measured(s);
    std::array<double, kMultipliers> m = maxima(v, s, line.n01);
    if (p.cutsig && p.nkoef > 1 && p.nkoef < s.len) {
        cutSignal(v, s, p);
        m = maxima(v, s, line.n01);
    }
    if (line.kr3 > 0 && line.kr31 > line.kr3) line.kr31 = line.kr3;
    double cur = line.kk01[n];
    if (!fl_inc && m[n] * p.kdec < cur) cur = m[n] * p.kdec;
    const double up = m[n] * p.kyellow;
    double prev = 0;
    if (n > 0) {
        const int f = GetInd(line.n01, static_cast<std::uint16_t>(n - 1)).first;
        if (f >= s.n0mbuf) prev = kPrevFactor * s.kspNorm * sampleAt(v, f - s.n0mbuf) - s.pom(f - s.n0mbuf);
    }
    double far = line.kr3;
    // For autoLine's first multiplier below 15, only kr3 bounds it from below, since the later
    // ones are capped to it afterwards.
    if (!(n < 15 && fl_first))
        for (int j = n + 1; j < kMultipliers; ++j) far = std::max<double>(far, line.kk01[j]);
    std::int64_t result = platform::Trunc(cur + 0.5);
    result = raiseTo(result, up);
    result = raiseTo(result, prev);
    result = raiseTo(result, far);
    return static_cast<int>(std::min<std::int64_t>(result, kAutoMax));
}

// Runs from 15 down so calc_One reads the later multipliers' new values, skipping those whose bins
// reach the cursor. With fl_inc off, the first multiplier handled also caps every later multiplier
// to its value.
bool autoLine(bool fl_inc, Line& line, const Spectrum& s, const AutoParams& p) {
    bool changed = false;
    bool first = !fl_inc;
    for (int i = 15; i >= 0; --i) {
        if (GetInd(line.n01, static_cast<std::uint16_t>(i)).last >= p.nkoef) continue;
        const int v = calc_One(i, fl_inc, first, line, s, p);
        if (v != line.kk01[i]) changed = true;
        line.kk01[i] = static_cast<std::uint16_t>(std::max(v, 0));
        if (first) {
            for (int j = i; j < kMultipliers; ++j) line.kk01[j] = std::min(line.kk01[j], line.kk01[i]);
            first = false;
        }
    }
    return changed;
}

// i is the last nonzero multiplier and e the last bin; bins from multiplier i+1 to e get kr3 + x
// (b - e)^2. With n01 16, kk01[5] 1000 and kr3 100, x is 9, so bin 6 gets 829 and bin 15 gets 100.
// A multiplier over several bins keeps its last bin's value.
bool CutBall(Line& line, int& i, int& e) {
    i = 15;
    while (i > 0 && line.kk01[i] == 0) --i;
    e = line.n01 - 1;
    if (i >= 15 || i >= e) return false;
    const double x = (static_cast<double>(line.kk01[i]) - line.kr3) / ((e - i) * static_cast<double>(e - i));
    for (int b = GetInd(line.n01, static_cast<std::uint16_t>(i + 1)).first; b <= e; ++b) {
        const std::int64_t v = platform::Trunc((b - e) * static_cast<double>(b - e) * x + line.kr3 + 0.5);
        for (int q = 0; q < kMultipliers; ++q)
            if (GetInd(line.n01, static_cast<std::uint16_t>(q)).contains(b))
                line.kk01[q] = platform::Word(std::clamp<std::int64_t>(v, 0, kSchemeMax));
    }
    return true;
}

// Levels become Trunc(x + 1), so 37.4 gives 38. With fl_inc off both are set and 0 is returned;
// otherwise each is raised only where x exceeds it.
int calc_kr3(double x, bool fl_inc, std::int32_t kr3, std::int32_t kr31, std::int32_t& kr3out,
             std::int32_t& kr31out) {
    kr3out = kr3;
    kr31out = kr31;
    if (x < 0) return -1;
    const auto v = static_cast<std::int32_t>(platform::Trunc(x + 1));
    if (!fl_inc) {
        kr3out = kr31out = v;
        return 0;
    }
    if (x > kr31) kr31out = v;
    if (x > kr3) kr3out = v;
    return -1;
}

// The cursor is the highest sample within range bins after the first bin reaching the peak over
// start..len divided by gain (peak 1000 and gain 2 give threshold 500). Ties keep the earliest
// bin, and bin len is never taken. A nonzero minh3d before it wins.
int findcursor(const std::vector<std::int32_t>& data, int len, int start, int range, double gain, int current,
               int minh3d) {
    // No position is defined for a gain below 1: the cursor stays.
    if (gain < 1) return current;
    len = std::min(len, static_cast<int>(data.size()) - 1);
    if (start + 1 >= len || start < 0) return start;
    auto d = [&](int j) { return static_cast<double>(data[static_cast<std::size_t>(j)]); };
    double pk = d(start);
    for (int j = start; j <= len; ++j) pk = std::max(pk, d(j));
    const double t = pk / gain;
    int a = start;
    while (d(a) < t && a < len) ++a;
    int cursor = a;
    for (int j = a; j <= a + range && j < len; ++j)
        if (d(j) > d(cursor)) cursor = j;
    if (minh3d != 0 && minh3d < cursor) cursor = minh3d;
    return cursor;
}

// With cutsig, the end moves back to the lowest sample in nkoef - w .. nkoef, with ties keeping
// the later bin. First w is narrowed to keep that window at or after x0 and c0: nkoef 50, w 10 and
// x0 45 search 45..50.
std::optional<Zone> autoPomZone(int x0, int nkoef, bool cutsig, int w, int c0,
                                const std::vector<std::int32_t>& data, int len) {
    int x1 = nkoef;
    if (cutsig) {
        if (c0 + 1 >= x1 || x0 + 1 >= x1) return std::nullopt;
        if (nkoef - w < x0) w = nkoef - x0;
        if (nkoef - w < c0) w = nkoef - c0;
        if (w < 1 || w >= nkoef) return std::nullopt;
        len = std::min(len, static_cast<int>(data.size()) - 1);
        int best = -1;
        for (int j = nkoef; j >= nkoef - w; --j) {
            if (j > len || j < 0) continue;
            if (best < 0 || data[static_cast<std::size_t>(j)] < data[static_cast<std::size_t>(best)])
                best = j;
        }
        if (best < 0) return std::nullopt;
        x1 = best;
        if (x0 >= x1) return std::nullopt;
    }
    return Zone{x0, x1};
}

// Bins 3..11 belong to multipliers 1..9, as GetInd maps them above 16 bins. A rise in interference
// lowers the multiplier by that rise, but not below the next one, which the downward walk has
// already lowered. A value of 500 and a rise of 60 give 440.
void DecLmaPom(Line& line, const std::array<std::uint16_t, kPomPoints>& oldPom,
               const std::array<std::uint16_t, kPomPoints>& pom, int start, int end) {
    for (int j = std::min(end, 11); j >= std::max(start, 3); --j) {
        if (pom[j] <= oldPom[j]) continue;
        const int v = line.kk01[j - 2] + oldPom[j] - pom[j];
        line.kk01[j - 2] = static_cast<std::uint16_t>(std::max<int>(v, line.kk01[j - 1]));
    }
}

// Steps by 5 % plus 1, so 0 still rises to 1 and 100 gives 94 or 106; the result never goes below
// 0.
int stepValue(char16_t key, int v) {
    std::int64_t r = v;
    if (key == u'-') r = platform::Round(v * 0.95 - 1);
    if (key == u'+' || key == u'=') r = platform::Round(v * 1.05 + 1);
    return static_cast<int>(std::max<std::int64_t>(r, 0));
}

std::uint32_t resultColour(double sp, double other, int v) {
    if (sp > v) return kRed;
    if (other > v) return kMagenta;
    return kBlack;
}

// The start is kept one before the end whichever field moved: {5, 6} with the end lowered gives
// {4, 5}.
Zone stepZone(Zone z, int field, char16_t key) {
    const int d = key == u'-' ? -1 : (key == u'+' || key == u'=') ? 1 : 0;
    if (field == 0)
        z.x0 += d;
    else
        z.x1 += d;
    if (z.x0 >= z.x1) z.x0 = z.x1 - 1;
    return z;
}

int stepAutoStart(int v, int cursor, char16_t key) {
    if (key == u'+' || key == u'=') return std::min(v + 1, cursor - 1);
    if (key == u'-') return std::max(v - 1, 1);
    return v;
}

// Returns centimetres, rounded half up: oneKoef 250, bin 10 and zl0 500 give 20. Bins at or before
// zl0 give 0.
int binToDist(int bin, int zl0, int onekoef) {
    const double at = static_cast<double>(onekoef) * bin;
    return zl0 < at ? static_cast<int>(platform::Trunc((at - zl0) / 100 + 0.5)) : 0;
}

}  // namespace lma
