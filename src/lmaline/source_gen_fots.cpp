// Filling the per-slot tables from a sensor's snapshots.
#include "lmaline/source_gen_fots.h"

#include <algorithm>
#include <sstream>
#include <system_error>

#include "link/regmap.h"
#include "lmaline/source_gen_data.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace srcgen {

// Resets every table to its "nothing read" state, keeping only dataready[4] across the reset. glp
// gets kNoValue so that loop-gain entries no snapshot fills stay apart from a real zero gain.
void initvar(SensorData& d) {
    d.vbp_fot = 0;
    d.vbp_cpp = 0;
    d.glp.fill(kNoValue);
    // Saved before the fill and put back after it, because GetInterface sets this flag from the
    // window's fields and no snapshot reading does.
    const bool manual = d.dataready[4];
    d.dataready.fill(false);
    d.dataready[4] = manual;
    d.pfl.fill(0);
    // -1 in psm and psn means no row is assigned to that mode slot yet.
    d.psm.fill(-1);
    d.psn.fill(-1);
    for (int i = 0; i < kRows; ++i) {
        d.sm[i].fill(0);
        d.sn[i].fill(0);
        // Slot 10 of each sm row holds nmax1. It starts at kNmax1Default, the value applyNmax1
        // looks for when it substitutes the file's minimum.
        d.sm[i][10] = kNmax1Default;
    }
}

namespace {

// The required pairs by model code, as "U<u>R<r>" words; models not listed have none.
struct RequiredRow {
    std::initializer_list<int> models;
    const char* pairs;
};
// parsePairs reads each word's digit at index 1 as U and at index 3 as R. A model code listed in
// two rows would only ever match the first.
const RequiredRow kRequired[] = {
    {{0, 1}, "U0R1 U1R1 U2R1 U3R1 U0R2 U1R2 U2R2 U3R2 U0R3 U1R3 U2R3 U3R3 U0R4 U1R4 U2R4 U3R4"},
    {{2}, "U1R1 U1R2"},
    {{3}, "U1R2 U1R3"},
    {{4}, "U1R1 U2R1 U1R2 U2R2 U1R3 U2R3 U3R4"},
    {{5, 6, 9}, "U1R2"},
    {{7, 8}, "U1R1 U1R3 U2R3 U3R3 U3R4"},
    {{10, 16, 21, 29, 30, 33, 40, 43, 44}, "U0R1"},
    {{11, 22}, "U1R1"},
    {{12}, "U0R1 U0R3 U2R3 U2R4"},
    {{13}, "U0R1 U0R2 U0R3 U2R3 U2R4"},
    {{14, 26, 28, 34, 41}, "U1R1 U1R3 U2R3 U2R4"},
    {{15}, "U1R1 U1R2 U1R3 U2R3 U2R4"},
    {{17}, "U1R1 U0R3 U2R3 U2R4"},
    {{18, 25, 27, 39, 42}, "U1R1 U0R3 U1R3 U2R3 U2R4"},
    {{19, 23}, "U1R1 U0R2 U1R2 U2R3 U2R4"},
    {{20}, "U1R1 U0R2 U0R3 U2R3 U2R4"},
    {{24}, "U0R1 U0R3 U0R4"},
};

// Searches the rows in order, then the codes of each row; the first row naming the model wins. An
// unlisted model gets an empty string, which parsePairs turns into an empty vector.
const char* requiredText(int model) {
    for (const RequiredRow& row : kRequired)
        for (int m : row.models)
            if (m == model) return row.pairs;
    return "";
}

std::vector<std::pair<int, int>> parsePairs(const std::string& text) {
    std::vector<std::pair<int, int>> pairs;
    std::istringstream in(text);
    // Only one digit each is read for U and R.
    for (std::string w; in >> w;) pairs.emplace_back(w[1] - '0', w[3] - '0');
    // R is compared first and U breaks ties: "U2R1 U1R2 U1R1" gives (1,1),(2,1),(1,2).
    std::sort(pairs.begin(), pairs.end(),
              [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    return pairs;
}

bool among(std::initializer_list<int> set, int model) {
    return std::find(set.begin(), set.end(), model) != set.end();
}

}  // namespace

std::vector<std::pair<int, int>> requiredPairs(int model) {
    // Codes outside 0..44 return empty without searching the table.
    if (model < 0 || model > 44) return {};
    return parsePairs(requiredText(model));
}

// Slots are 1-based positions in the sorted vector. For model 2 the pairs are (1,1),(1,2), so
// slotOf(pairs,1,2) is 2 and slotOf(pairs,0,1) is 0.
int slotOf(const std::vector<std::pair<int, int>>& pairs, int u, int r) {
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i] == std::make_pair(u, r)) return static_cast<int>(i) + 1;
    return 0;
}

bool inSetA(int m) {
    return among({11, 12, 13, 15, 17, 18, 19, 20, 23, 25, 26, 27, 28, 29, 34, 39, 41, 42}, m);
}

bool inSetB(int m) {
    // Differs from inSetA only by also holding 14 and 24 and by leaving out 29.
    return among({11, 12, 13, 14, 15, 17, 18, 19, 20, 23, 24, 25, 26, 27, 28, 34, 39, 41, 42}, m);
}

bool inSetC(int m) {
    return (m >= 11 && m <= 15) || (m >= 17 && m <= 20) || m == 23;
}

std::vector<std::string> snapshotFiles(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> found;  // lower-case name, path
    std::error_code ec;
    // The first directory error ends the loop quietly. What was found so far is returned, so an
    // unreadable folder gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string lower = platform::LowerCase(name);
        // 7 is the length of "zap" plus ".fot", so a bare "zap.fot" also matches.
        if (lower.size() >= 7 && lower.rfind("zap", 0) == 0 && lower.ends_with(".fot"))
            found.emplace_back(lower, it->path().string());
    }
    // The sort is on the lower-case name and is character by character, so "zap10.fot" comes
    // before "zap2.fot".
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found) paths.push_back(std::move(f.second));
    return paths;
}

void SmPut(SensorData& d, const TFotFile& fot, int s, int slot, int reg, const LogFn& log) {
    // Registers numbered below regmap::znum leave sm[s][slot] as it was and only produce a log
    // line.
    if (reg < regmap::znum) {
        log(platform::Format("sm%d[%d] отсутствует в фотографии", s, slot));
        return;
    }
    d.sm[s][slot] = fot.parWord(reg);
}

void putBase(SensorData& d, const TFotFile& fot, int s, const LogFn& log) {
    // Fills slots 1 to 7 and 11 to 14 of row s. Slots 8, 9 and 10 are not touched here.
    const std::pair<int, int> base[] = {{1, regmap::nnt},   {2, regmap::rfsdiv}, {3, regmap::dev},
                                        {4, regmap::f0_lo}, {5, regmap::f0},     {6, regmap::sin},
                                        {7, regmap::xn01},  {11, regmap::sclk},  {12, regmap::pil},
                                        {13, regmap::usil}, {14, regmap::gloop}};
    for (const auto& [slot, reg] : base) SmPut(d, fot, s, slot, reg, log);
}

void putMultipliers(SensorData& d, const TFotFile& fot, int s) {
    // Sixteen consecutive registers starting at kk01 go to sn[s][0..15].
    for (int j = 0; j < 16; ++j) d.sn[s][j] = fot.parWord(regmap::kk01 + j);
}

void putLoopGains(SensorData& d, const TFotFile& fot, int r) {
    // Range r owns two adjacent entries: r=1 fills glp[0] and glp[1], and r=3 fills glp[4] and
    // glp[5].
    d.glp[2 * (r - 1)] = static_cast<std::uint16_t>(fot.parWord(regmap::glp1));
    d.glp[2 * (r - 1) + 1] = static_cast<std::uint16_t>(fot.parWord(regmap::glp2));
}

// Slot 8 is kr3 and slot 9 is kr3_1. With sm[8]=2 and sm[9]=1, slot 9 becomes 4 and then slot 8
// becomes 4. With sm[8]=6 and sm[9]=7, slot 8 becomes 7.
void farZoneBound(SensorData& d, int s) {
    if (d.sm[s][8] < 4) d.sm[s][9] = 4;
    if (d.sm[s][8] < d.sm[s][9]) d.sm[s][8] = d.sm[s][9];
}

// Walks entries 1..15 upward, so each filled entry serves as the previous one for the next; entry
// 0 is never changed. With base=100, sn[0]=1600 and zeros after it: entry 1 gets
// 1600-1500/15=1500, then 1500-1400/14=1400. At j=15 the divisor is 1, so the last zero entry
// lands on base.
void prolaz_zero_fill(SensorData& d) {
    for (int i = 1; i <= 5; ++i) {
        for (int j = 1; j <= 15; ++j) {
            if (d.sn[i][j] != 0) continue;
            // Only the low 16 bits of kr3 count as the target.
            const std::int64_t base = d.sm[i][8] & 0xFFFF;
            const std::int64_t p = d.sn[i][j - 1];
            d.sn[i][j] =
                static_cast<std::int32_t>(p < base ? base : p - platform::Mod(p - base, 65536) / (16 - j));
        }
    }
}

}  // namespace srcgen
