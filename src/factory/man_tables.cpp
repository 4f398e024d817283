/*
 * Builds, at static initialization, two tables indexed by model code: man_workur holds a REG per
 * code, and cmp_plan lists each code's CMP entries. The plans come from builders that append runs
 * of entries over REG or gain, and put copies a plan into a row from a given slot. Codes that
 * fillCmpPlan does not name keep empty rows.
 */
#include "factory/man_tables.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

// Filled from the start: the test windows and the line's steps use them whether or not the
// production window has been opened.
std::array<TWorkUR, kModelCodes> man_workur = [] {
    std::array<TWorkUR, kModelCodes> table{};
    fillWorkUR(table);
    return table;
}();
std::array<TCmpRow, kModelCodes> cmp_plan = [] {
    std::array<TCmpRow, kModelCodes> plan{};
    fillCmpPlan(plan);
    return plan;
}();

void fillWorkUR(std::array<TWorkUR, kModelCodes>& table) {
    // Every code starts from TWorkUR{0, 1}; the lists then set reg 2 for nine codes, 3 for
    // eighteen and 4 for code 22, and the rest keep the initial value.
    table.fill(TWorkUR{0, 1});
    for (int m : {2, 5, 6, 9, 13, 15, 19, 20, 23}) table[m].reg = 2;
    for (int m : {1, 3, 4, 7, 8, 12, 14, 17, 18, 24, 25, 26, 27, 28, 34, 39, 41, 42}) table[m].reg = 3;
    table[22].reg = 4;
}

namespace {

// One plan entry as the constants give it: CMP file, position, U, R, range, short list.
struct E {
    // The CMP file number, snapshot position, gain U, REG, range, and whether the entry is on the
    // short list.
    std::uint16_t n, pos, u, r, range;
    bool s;
};

using Plan = std::vector<E>;

// A run of four entries over R 1..4 at one gain, numbered on from n.
void runR(Plan& p, std::uint16_t n, std::uint16_t pos, std::uint16_t u, std::uint16_t range,
          std::initializer_list<std::uint16_t> shortOnes = {}) {
    // Numbers n..n+3 carry REG 1..4: runR(p, 14, kOslo, 1, 2, {16}) gives 14 to 17 with only 16
    // short.
    for (std::uint16_t r = 1; r <= 4; ++r) {
        const std::uint16_t k = static_cast<std::uint16_t>(n + r - 1);
        p.push_back(
            {k, pos, u, r, range, std::find(shortOnes.begin(), shortOnes.end(), k) != shortOnes.end()});
    }
}

// A run of three entries over U 1..3 at one REG, numbered on from n.
void runU(Plan& p, std::uint16_t n, std::uint16_t pos, std::uint16_t r, std::uint16_t range,
          std::initializer_list<std::uint16_t> shortOnes = {}) {
    // Numbers n..n+2 carry U 1..3 at a fixed REG, so runU(p, 40, ...) gives 40, 41 and 42; a
    // number in shortOnes marks its entry short.
    for (std::uint16_t u = 1; u <= 3; ++u) {
        const std::uint16_t k = static_cast<std::uint16_t>(n + u - 1);
        p.push_back(
            {k, pos, u, r, range, std::find(shortOnes.begin(), shortOnes.end(), k) != shortOnes.end()});
    }
}

// The plan of model codes 7, 10 and 16.
Plan plan68() {
    // 68 entries, 29 of them short: 1 to 4, 16, 26, 36, 37, 40, 60 to 63, 72, 705 to 709, and
    // every ko30 and ko45 point.
    Plan p;
    runR(p, 1, kKo, 1, 1, {1, 2, 3, 4});
    runR(p, 10, kOkno, 1, 1);
    runR(p, 14, kOslo, 1, 2, {16});
    runR(p, 20, kOkno, 2, 1);
    runR(p, 24, kOslo, 2, 2, {26});
    runR(p, 30, kOkno, 3, 1);
    runR(p, 34, kOslo, 3, 2, {36, 37});
    runU(p, 40, kOkno, 1, 1, {40});
    runU(p, 43, kOslo, 1, 2);
    runU(p, 50, kOkno, 2, 1);
    runU(p, 53, kOslo, 2, 2);
    p.push_back({60, kOkno, 1, 1, 1, true});
    runU(p, 61, kOkno, 3, 1, {61, 62, 63});
    runU(p, 64, kOslo, 3, 2);
    runU(p, 70, kOkno, 4, 1, {72});
    runU(p, 73, kOslo, 4, 2);
    runR(p, 705, kKo15, 1, 1, {705, 706, 707, 708});
    p.push_back({709, kKo15, 3, 4, 1, true});
    p.push_back({804, kKo30, 3, 3, 1, true});
    p.push_back({805, kKo30, 1, 1, 1, true});
    p.push_back({806, kKo30, 1, 2, 1, true});
    p.push_back({808, kKo30, 1, 4, 1, true});
    p.push_back({809, kKo30, 3, 4, 1, true});
    p.push_back({904, kKo45, 3, 3, 1, true});
    p.push_back({905, kKo45, 1, 1, 1, true});
    p.push_back({906, kKo45, 1, 2, 1, true});
    p.push_back({907, kKo45, 1, 3, 1, true});
    p.push_back({909, kKo45, 3, 4, 1, true});
    return p;
}

Plan plan8() {
    Plan p = plan68();
    const std::uint16_t patr[5][2] = {{1, 1}, {1, 3}, {2, 3}, {3, 3}, {3, 4}};
    // Entry 75 closes the runU from 73, so the five short kPatr entries 80 to 84 land before 705,
    // giving 73 entries.
    auto at = std::find_if(p.begin(), p.end(), [](const E& e) { return e.n == 75; }) + 1;
    Plan extra;
    for (std::uint16_t i = 0; i < 5; ++i)
        extra.push_back({static_cast<std::uint16_t>(80 + i), kPatr, patr[i][0], patr[i][1], 1, true});
    p.insert(at, extra.begin(), extra.end());
    return p;
}

// The 69-entry plans: the 68-entry points with one ko6 point in the ko block, and a short list
// of `shortCount` entries: the 68-entry plan's own first, then the rest in entry order.
Plan plan69(int shortCount, std::uint16_t ko6Reg) {
    Plan p = plan68();
    // Index 4 is just after entries 1 to 4, so the ko6 point numbered 8 comes before 10.
    p.insert(p.begin() + 4, E{8, kKo6, 1, ko6Reg, 1, false});
    std::vector<bool> pick(p.size(), false);
    // Short entries are taken first, in order, then others in order until shortCount is reached.
    // With 37 that is all 29 short ones plus 8, 10 to 15 and 17; with 4 it is only 1 to 4.
    int left = shortCount;
    for (std::size_t i = 0; i < p.size() && left > 0; ++i)
        if (p[i].s) pick[i] = true, --left;
    for (std::size_t i = 0; i < p.size() && left > 0; ++i)
        if (!pick[i]) pick[i] = true, --left;
    for (std::size_t i = 0; i < p.size(); ++i) p[i].s = pick[i];
    return p;
}

Plan plan3() {
    // 23 entries, none short: 10 to 13 over REG 1..4 and 14 at REG 1 in range 2; the ko15, ko30
    // and ko45 points at U 0 with REG 2 and 3; 1 to 4; and 1000 to 1007 over REG 1..4, each in
    // range 1 then 2.
    Plan p;
    for (std::uint16_t i = 0; i < 5; ++i)
        p.push_back({static_cast<std::uint16_t>(10 + i), kOkno, 1, static_cast<std::uint16_t>(i % 4 + 1),
                     static_cast<std::uint16_t>(i < 4 ? 1 : 2), false});
    for (std::uint16_t i = 0; i < 2; ++i) {
        const auto r = static_cast<std::uint16_t>(2 + i);
        p.push_back({static_cast<std::uint16_t>(702 + i), kKo15, 0, r, 1, false});
        p.push_back({static_cast<std::uint16_t>(802 + i), kKo30, 0, r, 1, false});
        p.push_back({static_cast<std::uint16_t>(902 + i), kKo45, 0, r, 1, false});
    }
    runR(p, 1, kKo, 1, 1);
    for (std::uint16_t i = 0; i < 8; ++i)
        p.push_back({static_cast<std::uint16_t>(1000 + i), kOslo, 1, static_cast<std::uint16_t>(i / 2 + 1),
                     static_cast<std::uint16_t>(i % 2 + 1), false});
    return p;
}

Plan plan4() {
    // 38 entries, none short.
    Plan p;
    runR(p, 1, kKo, 1, 1);
    runR(p, 10, kOkno, 1, 1);
    runR(p, 14, kOslo, 1, 2);
    runR(p, 20, kOkno, 2, 1);
    runR(p, 24, kOslo, 2, 2);
    runR(p, 30, kOkno, 3, 1);
    runR(p, 701, kKo15, 1, 1);
    runR(p, 801, kKo30, 1, 1);
    runR(p, 901, kKo45, 1, 1);
    p.push_back({1000, kOslo, 1, 1, 1, false});
    p.push_back({1001, kOslo, 1, 1, 2, false});
    return p;
}

Plan plan6() {
    // 55 entries; the last loop adds 905 to 907 over REG 1..3, with 905 and 906 short.
    Plan p;
    runR(p, 1, kKo, 1, 1, {1, 2});
    runR(p, 10, kOkno, 1, 1, {10});
    runR(p, 14, kOslo, 1, 2, {14});
    runR(p, 20, kOkno, 2, 1, {21});
    runR(p, 24, kOslo, 2, 2, {25});
    runR(p, 30, kOkno, 3, 1, {30});
    runR(p, 34, kOslo, 3, 2, {34});
    runU(p, 40, kOkno, 1, 1, {40});
    runU(p, 43, kOslo, 1, 2);
    runU(p, 50, kOkno, 2, 1, {50});
    runU(p, 53, kOslo, 2, 2);
    runR(p, 80, kOslo, 1, 1, {80, 81});
    runR(p, 705, kKo15, 1, 1, {705, 706});
    runR(p, 805, kKo30, 1, 1, {805, 806});
    for (std::uint16_t r = 1; r <= 3; ++r)
        p.push_back({static_cast<std::uint16_t>(904 + r), kKo45, 1, r, 1, r <= 2});
    return p;
}

Plan plan9() {
    return {{1, kOkno, 1, 2, 1, true},   {2, kOkno, 1, 2, 2, true},  {3, kKo, 1, 3, 1, true},
            {10, kOkno, 1, 1, 1, false}, {11, kKo30, 0, 2, 1, true}, {12, kOkno, 1, 3, 1, false}};
}

Plan plan19() {
    // 32 entries, all short but 26 and 27. The loop gives 50 to 54 at ko30 and 60 to 64 at ko45,
    // with REG 1, 2, 3, 4, 1 and U 2 only on the fifth.
    Plan p;
    runR(p, 1, kKo, 1, 1, {1, 2, 3, 4});
    runR(p, 10, kOkno, 1, 1, {10, 11, 12, 13});
    runR(p, 14, kOslo, 1, 2, {14, 15, 16, 17});
    runR(p, 20, kOkno, 2, 1, {20, 21, 22, 23});
    runR(p, 24, kOslo, 2, 2, {24, 25});
    p.push_back({30, kOkno, 3, 2, 1, true});
    p.push_back({40, kKo6, 1, 2, 1, true});
    for (std::uint16_t i = 0; i < 5; ++i) {
        const auto r = static_cast<std::uint16_t>(i % 4 + 1);
        const auto u = static_cast<std::uint16_t>(i < 4 ? 1 : 2);
        p.push_back({static_cast<std::uint16_t>(50 + i), kKo30, u, r, 1, true});
        p.push_back({static_cast<std::uint16_t>(60 + i), kKo45, u, r, 1, true});
    }
    return p;
}

// Indexing is unchecked, so first plus the plan's size must fit the row; slots outside that span
// are left alone.
void put(TCmpRow& row, std::size_t first, const Plan& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        const E& e = p[i];
        row[first + i] = TCmpEntry{e.n, e.pos, e.u, e.r, e.range, e.s};
    }
}

}  // namespace

void fillCmpPlan(std::array<TCmpRow, kModelCodes>& plan) {
    // Every row is reset first, so codes named nowhere below, such as 0 to 2, keep empty rows; the
    // indices used below require kModelCodes above 44.
    for (TCmpRow& row : plan) row.fill(TCmpEntry{});
    put(plan[3], 0, plan3());
    put(plan[4], 0, plan4());
    // Model code 5 leaves entries 5 to 26 empty.
    const Plan five{{10, kOkno, 1, 2, 1, false},
                    {11, kOkno, 1, 1, 2, false},
                    {702, kKo15, 0, 2, 1, false},
                    {802, kKo30, 0, 2, 1, false},
                    {902, kKo45, 0, 2, 1, false}};
    const Plan fiveOslo{
        {1000, kOslo, 1, 1, 1, false}, {1001, kOslo, 1, 1, 2, false}, {1002, kOslo, 1, 2, 1, false},
        {1003, kOslo, 1, 2, 2, false}, {1004, kOslo, 1, 3, 1, false}, {1005, kOslo, 1, 3, 2, false},
        {1006, kOslo, 1, 4, 1, false}, {1007, kOslo, 1, 4, 2, false}, {1, kKo, 1, 1, 1, false},
        {2, kKo, 1, 2, 1, false},      {3, kKo, 1, 3, 1, false}};
    put(plan[5], 0, five);
    // The 11 entries go to slots 27 to 37.
    put(plan[5], 27, fiveOslo);
    put(plan[6], 0, plan6());
    for (int m : {7, 10, 16}) put(plan[m], 0, plan68());
    put(plan[8], 0, plan8());
    put(plan[9], 0, plan9());
    // Code 11 marks only entries 1 to 4 short and puts its ko6 point at REG 1.
    put(plan[11], 0, plan69(4, 1));
    for (int m : {12, 21, 29, 30, 40, 43, 44}) put(plan[m], 0, plan69(37, 3));
    put(plan[13], 0, plan69(21, 2));
    for (int m : {14, 26, 28, 41}) put(plan[m], 0, plan69(14, 3));
    put(plan[15], 0, plan69(23, 2));
    put(plan[17], 0, plan69(37, 3));
    // A short count of 38 adds entry 20 to the 37 picked for codes 12 and 17.
    for (int m : {18, 25, 27, 39, 42}) put(plan[m], 0, plan69(38, 3));
    for (int m : {19, 23}) put(plan[m], 0, plan19());
    put(plan[20], 0, plan69(36, 2));
    put(plan[22], 0, plan69(37, 4));
}
