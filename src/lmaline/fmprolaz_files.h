// The editor's files in configs: the template lines prlzln2.txt, the calculation schemes
// prlz_sch.txt, the operator's settings prlzu.txt and the marker adv.txt, as plain values and
// text lines; the editor reads and writes them through the platform's text files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lmaline/fmprolaz_calc.h"

namespace lma {

// prlzln2.txt: always kTemplateLines entries; entries past the file's are empty.
std::vector<TemplateLine> readTemplateLines(const std::vector<std::string>& lines, char decimalMark);
// The names cbline lists after its first item: entry 0, then each further one while named.
std::vector<std::string> templateNames(const std::vector<TemplateLine>& lines);

struct Scheme {
    std::string calcln;
    std::string name;
    std::array<float, kMultipliers> k{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::uint16_t n01 = 16;
    std::uint16_t nkr3 = 50;
    std::uint16_t nasp = 0;
    float dA = 3;
    float kosl = 1;
    float kr3k = 1;
    float kr31k = 1;
    std::uint8_t sr_pr = 70;
    bool fl_dec = true, fl_da = true, fl_a1 = true, fl_a2 = true, kr3clc = true;
};
constexpr int kSchemeLines = 31;
constexpr int kMaxSchemes = 101;

// Whole schemes only; at most kMaxSchemes.
std::vector<Scheme> readSchemes(const std::vector<std::string>& lines);
std::vector<std::string> writeSchemes(const std::vector<Scheme>& schemes, char decimalMark);

// prlzu.txt's values.
struct UserControls {
    double kyellow = 2.5, kdec = 4;
    int nkoef = 0;
    bool inc = true, curln = true, cutsig = true;
    int pom0 = 0, pom1 = 1;
    double kpom = 2.5;
    bool autocnf = true;
    double kpns = 3, lnmul = 1.37;
    bool useMinLn = true;
    int pom0auto = 10;
    bool calcAll = true;
    bool showMinLn = false;
    double kpom2 = 1;
    int cutn0 = 10, cutw = 6;
    double kpnsKr3 = 8;
    bool autoKr3 = false;
    bool cutBall = false;
};
constexpr int kUserLines = 21;

// Applies the file's lines to u (which holds the defaults). adv: configs/adv.txt exists; ball:
// the feature flag of the ball controls.
void readUserControls(const std::vector<std::string>& lines, bool adv, bool ball, UserControls& u);
// The file's new lines from its present ones.
std::vector<std::string> writeUserControls(const std::vector<std::string>& present, const UserControls& u,
                                           bool pomuse, char decimalMark);

// configs/adv.txt exists: 1, else 0.
int readadv(const std::filesystem::path& configs);

}  // namespace lma
