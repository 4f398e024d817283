// The amplitude file, the error set and the calculations of the capture and zero-level steps.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "factory/ampl.h"
#include "link/devtypes.h"
#include "platform/delphi.h"

void raiseAmpErr(factory::RunState& run, int bit) {
    // Each bit is kept once, in the order it was first raised.
    if (!ampErrRaised(run, bit)) run.man_amperr.push_back(bit);
}

bool ampErrRaised(const factory::RunState& run, int bit) {
    return std::find(run.man_amperr.begin(), run.man_amperr.end(), bit) != run.man_amperr.end();
}

std::uint16_t zl0def(int model) {
    struct Group {
        std::uint16_t value;
        std::vector<int> codes;
    };
    // Each model code is looked up in these groups in turn. A code in none of them yields 0.
    static const Group groups[] = {
        {0, {0, 31, 32, 35, 36, 37, 38}},
        {1800, {1, 4, 7}},
        {1500, {2, 3, 8}},
        {1200, {5, 6, 9, 10, 12, 13, 14, 15, 16, 17, 18, 22}},
        {600, {11}},
        {800, {19, 20}},
        {660, {21}},
        {1000, {23, 24, 25, 26, 27, 28, 33, 34, 39, 40, 41, 42, 43, 44}},
        {550, {29}},
        {750, {30}},
    };
    for (const Group& g : groups)
        if (std::find(g.codes.begin(), g.codes.end(), model) != g.codes.end()) return g.value;
    return 0;
}

namespace {
// Amplitudes are written as whole numbers, halves up.
long long halfUp(double x) {
    // Halves round up, toward positive infinity: 2.5 gives 3 and -2.5 gives -2.
    return static_cast<long long>(std::floor(x + 0.5));
}
}  // namespace

std::vector<std::string> amplFileLines(const TAmplRecord& rec, const std::string& dateTime, char mark,
                                       bool* sledError) {
    std::vector<std::string> lines;
    lines.push_back(dateTime);
    // Formats with the given decimal mark, whatever the locale.
    const auto fmt = [mark](std::string_view f, const auto&... args) {
        return platform::FormatV(f, {platform::detail::toFormatArg(args)...}, mark);
    };
    lines.push_back(fmt("VNum=%d; Leica=%8.1f; SSE=%d; KU=%4.2f", rec.VNum, static_cast<double>(rec.Leica),
                        rec.SSE, rec.KU));
    // dl is stored in 0.1 mm and printed in mm.
    lines.push_back(fmt("ZL0 = %5d; (reg = %d; usil = %d; dl = %2.1f)", rec.Zl0.ZL0, rec.Zl0.reg,
                        rec.Zl0.usil, rec.Zl0.dl / 10));
    lines.push_back(std::string(52, '='));
    for (int r = 1; r <= 4; ++r) {
        const TAmplReg& e = rec.REG[static_cast<std::size_t>(r - 1)];
        // A REG with F0 of 0 was never measured and is left out, with its gain steps.
        if (e.F0 == 0) continue;
        // The same limit as the calibration's tracking limit. Such REGs are flagged through
        // sledError for the caller.
        if (e.SLED > 10) {
            if (sledError) *sledError = true;
            lines.push_back(fmt("REG = %d; F0 = %4.1f; Dev = %3d; SLED = %d; zl00 = %5d; ERROR;", r, e.F0,
                                e.Dev, e.SLED, e.zl00));
        } else {
            lines.push_back(fmt("REG = %d; F0 = %4.1f; Dev = %3d; zl00 = %5d; lz = %d;***********", r, e.F0,
                                e.Dev, e.zl00, e.lz));
        }
        for (int u = 0; u < 4; ++u) {
            const TAmplGain& g = e.U[static_cast<std::size_t>(u)];
            // A gain step with zero amplitude is left out as unmeasured.
            if (g.Amp == 0) continue;
            // dA is printed as a percent of the amplitude: 20 over 400 prints 5%. The percent sign
            // goes in through %s.
            lines.push_back(fmt("  Usil = %d; Amp = %5d; dA = %2.0f%s; L = %7.1f; dL = %2.1f;", u,
                                halfUp(g.Amp), g.dA / g.Amp * 100, std::string("%"), g.L, g.dL / 10));
        }
    }
    return lines;
}

std::vector<std::string> amplErrorLines(const factory::RunState& run, bool withL0) {
    static const char* const kLines[] = {
        "Ошибка слежения PLL;", "Разброс показаний;", "ZL0 сильно отличается от типичного значения;",
        "F0 - разные;",         "DEV - разные;",      "Разброс L0 по режимам;"};
    std::vector<std::string> out;
    // Lines follow bit order, not the order the bits were raised. The heading comes before the
    // first printed line only.
    for (int bit = 0; bit <= 5; ++bit) {
        if (!ampErrRaised(run, bit) || (bit == kAmpErrZl0Typical && !withL0)) continue;
        if (out.empty()) out.push_back("Ошибки съёма:");
        out.push_back(kLines[bit]);
    }
    return out;
}

ReadingsWindow judgeReadings(const std::vector<std::uint32_t>& dist, const std::vector<std::uint16_t>& amp,
                             int k, int tolerance) {
    ReadingsWindow w;
    constexpr int kWindow = 21;
    // The window covers readings k-20..k. Before k reaches 21, or outside either vector, it
    // returns the default: a spread of 1000 and not accepted.
    if (k < kWindow || k >= static_cast<int>(dist.size()) || k >= static_cast<int>(amp.size())) return w;
    double sd = 0, sa = 0;
    std::uint32_t dmin = dist[static_cast<std::size_t>(k)], dmax = dmin;
    std::uint16_t amin = amp[static_cast<std::size_t>(k)], amax = amin;
    for (int i = k - kWindow + 1; i <= k; ++i) {
        const auto d = dist[static_cast<std::size_t>(i)];
        const auto a = amp[static_cast<std::size_t>(i)];
        sd += d;
        sa += a;
        dmin = std::min(dmin, d);
        dmax = std::max(dmax, d);
        amin = std::min(amin, a);
        amax = std::max(amax, a);
    }
    w.meanDist = sd / kWindow;
    w.meanAmp = sa / kWindow;
    w.spreadDist = static_cast<double>(dmax - dmin);
    w.spreadAmp = static_cast<double>(amax - amin);
    // A window with a zero amplitude holds a reading without an echo: never a measured point.
    w.accepted = w.spreadDist < tolerance && amin > 0 && static_cast<double>(amax) / amin < 1.25;
    return w;
}

int readingsTolerance(int model, bool workingPoint) {
    // Tolerances are in 0.1 mm: 2 mm off the working point, and 0.2 to 0.6 mm at it, depending on
    // the model.
    if (!workingPoint) return 20;
    switch (model) {
        case 13:
        case 15:
        case 19:
        case 20:
        case 23:
        case 24:
            return 2;
        case 25:
        case 26:
            return 3;
        case 39:
        case 44:
            return 6;
        default:
            return 4;
    }
}

void decodeF0Dev(std::uint16_t hi, std::uint16_t lo, std::uint16_t dev, double& f0, std::uint16_t& devOut) {
    // A DEV word below 100 selects the raw encoding. F0 is the 32-bit value scaled and rounded,
    // and DEV is divided by 1.28 and rounded (64 gives 50). Otherwise F0 is the fixed-point hi.lo,
    // so 5 and 32768 give 5.5, and DEV is taken as it is.
    if (dev < 100) {
        f0 = static_cast<double>(platform::Trunc((hi * 65536.0 + lo) / 5242.87857 + 0.5));
        devOut = static_cast<std::uint16_t>(platform::Trunc(dev / 1.28 + 0.5));
    } else {
        f0 = hi + lo / 65536.0;
        devOut = dev;
    }
}

std::int64_t amplN0(float dist, std::uint16_t onekoef) {
    // Up to 2000 mm the value is a fixed 5. For example, 5000 mm with onekoef 100 gives 500 minus
    // 8, which is 492.
    if (dist <= 2000) return 5;
    return platform::Trunc(static_cast<double>(dist) * 10 / onekoef + 0.5) - 8;
}

std::int32_t zl0AtWorkingPoint(bool ticked, std::int32_t zldef, float dist, double cellDist) {
    // The negative codes mark an unticked working point (-20) and a working point without a
    // distance (-10).
    if (!ticked) return -20;
    if (!(cellDist > 0)) return -10;
    return zldef - static_cast<std::int32_t>(platform::Trunc((static_cast<double>(dist) - cellDist) * 10));
}

bool zl0Corrected(std::int32_t zl0, double average, double lref, std::int32_t& result) {
    // The result is always set, even when refused. For example, 1200 + 49990 - 50000 gives 1190.
    // The check refuses a negative x or a rounded result above 65535.
    const double x = zl0 + average - 10 * lref;
    result = static_cast<std::int32_t>(platform::Trunc(x + 0.5));
    return x >= 0 && result <= 65535;
}

std::vector<CaptureReg> capturePlan(int model, const std::string& pos, bool range1, bool range2,
                                    const std::array<std::array<bool, 5>, 4>& ur) {
    static const int kOsloReg4Only[] = {11, 12, 13, 17, 18, 19, 20, 21, 22, 23, 25, 26,
                                        27, 28, 29, 30, 34, 39, 40, 41, 42, 43, 44};
    static const int kNoRange2AtOslo[] = {14, 15};
    static const int kLongSettle[] = {15, 19, 23, 24};
    const bool oslo = pos == "oslo";
    std::vector<CaptureReg> plan;
    // The plan goes range 1 then range 2, and within each range REGs run in ascending order.
    // Unticked REGs and unchosen ranges are left out.
    for (int range : {1, 2}) {
        if ((range == 1 && !range1) || (range == 2 && !range2)) continue;
        if (range == 2 && oslo && devmodel::among(kNoRange2AtOslo, model)) continue;
        for (int r = 1; r <= 4; ++r) {
            bool any = false;
            for (int u = 0; u < 4; ++u)
                any = any || ur[static_cast<std::size_t>(u)][static_cast<std::size_t>(r)];
            if (!any) continue;
            if (range == 2 && oslo && r < 4 && devmodel::among(kOsloReg4Only, model)) continue;
            CaptureReg reg;
            reg.range = range;
            reg.R = r;
            // These models settle 2000 ms after selecting REG 2 or 3, and every other REG settles
            // 500 ms.
            reg.settleMs = devmodel::among(kLongSettle, model) && (r == 2 || r == 3) ? 2000 : 500;
            for (int u = 0; u < 4; ++u) {
                if (!ur[static_cast<std::size_t>(u)][static_cast<std::size_t>(r)]) continue;
                // Model 4 at oslo drops gain step 3 of REG 4 in range 2. That REG is still pushed,
                // with an empty U, when that was its only tick.
                if (range == 2 && oslo && model == 4 && u == 3 && r == 4) continue;
                reg.U.push_back(u);
            }
            plan.push_back(reg);
        }
    }
    return plan;
}

const std::array<const char*, 6>& defConfNames() {
    static const std::array<const char*, 6> names = {"ОШИБКА!!! defconf не определён",
                                                     "Стандартная",
                                                     "Взрывозащищённая",
                                                     "Лабораторная",
                                                     "Пищевая",
                                                     "Экспортная"};
    return names;
}

std::string defConfName(int value) {
    // A value outside 0..5 yields its number as text.
    if (value >= 0 && value <= 5) return defConfNames()[static_cast<std::size_t>(value)];
    return std::to_string(value);
}

std::string freeAmplName(const std::string& dir, const std::string& name) {
    constexpr int kFileVariants = 1000;
    std::error_code ec;
    for (int i = 1; i <= kFileVariants; ++i) {
        const std::string candidate = name + std::to_string(i);
        // A candidate whose existence cannot be checked counts as free.
        if (!std::filesystem::exists(std::filesystem::path(dir) / (candidate + ".txt"), ec)) return candidate;
    }
    // When all 1000 names are taken, name itself comes back, so the caller writes over name.txt.
    return name;
}

int remakeWindow(int model) {
    // The recalculation judges its readings by the calibration's working-point window.
    return readingsTolerance(model, true);
}
