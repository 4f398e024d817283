// The adjustments of the per-slot tables before generation, and the generation report.
#include <cmath>
#include <filesystem>

#include "lmaline/source_gen_fots.h"
#include "platform/delphi.h"
#include "platform/textfile.h"

namespace srcgen {

namespace {

// Ceiling for scaled multiplier tables.
constexpr std::int64_t kMaxMultiplier = 10000;
// Ceiling for the scaled sm slots 8 and 9.
constexpr std::int64_t kMaxWord = 65535;

// Non-positive values, such as the -1 "no value", pass unchanged. Others are multiplied by 2^dsse,
// rounded half up and capped. With dsse 2, 300 becomes 1200 and a multiplier of 5000 becomes
// 20000, capped to 10000; a negative dsse halves instead.
std::int32_t scaled(std::int32_t v, int dsse, std::int64_t cap) {
    if (v <= 0) return v;
    const std::int64_t s = platform::Trunc(v * std::ldexp(1.0, dsse) + 0.5);
    return static_cast<std::int32_t>(std::min(s, cap));
}

}  // namespace

void scaleForDsse(SensorData& d, int dsse) {
    for (int i = 1; i <= 5; ++i) {
        for (int slot : {8, 9}) d.sm[i][slot] = scaled(d.sm[i][slot], dsse, kMaxWord);
        for (int j = 0; j < 16; ++j) d.sn[i][j] = scaled(d.sn[i][j], dsse, kMaxMultiplier);
    }
}

// For the first group of models, row pointers 3..5 each take the one below: 5 takes 4, 4 takes 3,
// and 3 takes 2. Going downward makes each copy read a not-yet-shifted value. The old pointer 5 is
// dropped, and 2 now appears twice.
void shiftRowsByModel(SensorData& d, int model) {
    if (model == 11 || model == 12 || model == 14 || model == 17 || model == 26 || model == 28 ||
        model == 34 || model == 41) {
        for (int i = 5; i >= 3; --i) {
            d.psm[i] = d.psm[i - 1];
            d.psn[i] = d.psn[i - 1];
        }
    }
    if (model == 13 || model == 15 || model == 20) {
        std::swap(d.psm[2], d.psm[3]);
        std::swap(d.psn[2], d.psn[3]);
    }
}

// Works on the rows the pointers select, so a row pointed to twice is checked twice. The default
// sentinel becomes the table minimum, and anything above the table maximum is capped.
std::vector<std::string> applyNmax1(SensorData& d, const Nmax1Table& t, int model) {
    std::vector<std::string> lines;
    if (model < 0 || model > 44) return lines;
    for (int i = 1; i <= 5; ++i) {
        if (d.psm[i] < 0) continue;
        std::int32_t& v = d.sm[d.psm[i]][10];
        const auto& lim = t[static_cast<std::size_t>(model)][static_cast<std::size_t>(i)];
        if (v == kNmax1Default) {
            v = lim[0];
            lines.push_back(platform::Format("R%d: NMax1_min взят из файла", i));
        }
        if (v > lim[1]) {
            v = lim[1];
            lines.push_back(platform::Format("R%d: NMax1_def взят из файла", i));
        }
    }
    return lines;
}

// nullopt when the file is missing or unreadable. 0 when no line holds "VBP[0]=", when no ";"
// follows, or when the value is empty; otherwise the number between "=" and ";". Example:
// "VBP[0]=352;" gives 352. Only the first matching line counts.
std::optional<int> templateVersion(const std::string& path) {
    std::vector<std::string> lines;
    if (!std::filesystem::is_regular_file(path) || !platform::readTextLines(path, lines)) return std::nullopt;
    for (const std::string& line : lines) {
        const std::size_t p = line.find("VBP[0]=");
        if (p == std::string::npos) continue;
        const std::size_t eq = p + 6;
        const std::size_t semi = line.find(';', eq);
        if (semi == std::string::npos || semi <= eq + 1) return 0;
        return platform::StrToIntDef(platform::Trim(line.substr(eq + 1, semi - eq - 1)), 0);
    }
    return 0;
}

std::vector<std::string> reportLines(const ReportValues& v) {
    using platform::Format;
    return {v.when,
            Format("ZNum = %d;", v.zn),
            Format("VNum = %d;", v.vn),
            "VerBP = " + v.vbp_line,
            "VerBP1 = " + v.verbp1_line,
            "Модель = " + v.modelName + ";",
            "FZAG = " + v.fzg + ";",
            "Исх = " + v.src + ";",
            "Применение = " + v.use + ";",
            Format("Reg = %d;", v.reg),
            v.onemode ? "Onemode = true;" : "Onemode = false;",
            Format("Высота установки = %d;", v.h0),
            Format("4 мА = %d;", v.c4),
            Format("20 мА = %d;", v.c20),
            Format("N0 = %d;", v.n0),
            Format("NMax = %d;", v.nm),
            Format("LMin = %d;", v.lm),
            Format("NSP = %d;", v.nsp),
            Format("leveldac = %d;", v.ld),
            Format("x0 = %d;", v.x0),
            Format("y0 = %d;", v.y0),
            Format("cur4 = %d;", v.cur4),
            Format("cur18 = %d;", v.cur18),
            Format("zl0 = %d;", v.zl0)};
}

}  // namespace srcgen
