// The built-in working points and comparison plan: the rows the factory relies on exactly, and
// the layout every other row keeps.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "factory/man_tables.h"

namespace {

// Fixture that fills the working-point and comparison tables once for the whole suite; the arrays
// are static, so every test reads the same filled tables and none may change them.
class Tables : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fillWorkUR(workur);
        fillCmpPlan(plan);
    }
    // Counts the row's entries in use; an entry whose CMP number n is 0 is an empty slot and is
    // not counted.
    static int inUse(int model) {
        int n = 0;
        for (const TCmpEntry& e : plan[model]) n += e.n != 0 ? 1 : 0;
        return n;
    }
    // Counts entries in use that are also on the short list; empty slots are left out even when
    // their flag is set, which InvariantsOfEveryRow rules out separately.
    static int onShortList(int model) {
        int n = 0;
        for (const TCmpEntry& e : plan[model]) n += e.n != 0 && e.shortList ? 1 : 0;
        return n;
    }
    static inline std::array<TWorkUR, kModelCodes> workur;
    static inline std::array<TCmpRow, kModelCodes> plan;
};

TEST_F(Tables, WorkingRegByModel) {
    // Working register mapped to the model codes that use it; each listed code adds one to rows,
    // so the check at the end holds only if the lists together name as many codes as there are
    // models.
    const std::map<int, std::vector<int>> byReg = {
        {1, {0, 10, 11, 16, 21, 29, 30, 31, 32, 33, 35, 36, 37, 38, 40, 43, 44}},
        {2, {2, 5, 6, 9, 13, 15, 19, 20, 23}},
        {3, {1, 3, 4, 7, 8, 12, 14, 17, 18, 24, 25, 26, 27, 28, 34, 39, 41, 42}},
        {4, {22}}};
    int rows = 0;
    for (const auto& [reg, models] : byReg) {
        for (int m : models) {
            EXPECT_EQ(workur[m].reg, reg) << "model " << m;
            EXPECT_EQ(workur[m].usil, 0) << "model " << m;
            ++rows;
        }
    }
    EXPECT_EQ(rows, kModelCodes) << "every model code has its row";
}

TEST_F(Tables, CountsPerRowAndInAll) {
    struct Count {
        std::vector<int> models;
        int entries, shortOnes;
    };
    // Models grouped by their shared counts: for example models 7, 10 and 16 each have 68 entries
    // in use, 29 of them on the short list.
    const Count counts[] = {{{0, 1, 2, 24, 31, 32, 33, 34, 35, 36, 37, 38}, 0, 0},
                            {{3}, 23, 0},
                            {{4}, 38, 0},
                            {{5}, 16, 0},
                            {{6}, 55, 18},
                            {{7, 10, 16}, 68, 29},
                            {{8}, 73, 34},
                            {{9}, 6, 4},
                            {{11}, 69, 4},
                            {{12, 21, 29, 30, 40, 43, 44}, 69, 37},
                            {{13}, 69, 21},
                            {{14, 26, 28, 41}, 69, 14},
                            {{15}, 69, 23},
                            {{17}, 69, 37},
                            {{18, 25, 27, 39, 42}, 69, 38},
                            {{19, 23}, 32, 30},
                            {{20}, 69, 36},
                            {{22}, 69, 37}};
    int total = 0;
    std::set<int> seen;
    for (const Count& c : counts) {
        for (int m : c.models) {
            EXPECT_EQ(inUse(m), c.entries) << "model " << m;
            EXPECT_EQ(onShortList(m), c.shortOnes) << "model " << m;
            total += inUse(m);
            seen.insert(m);
        }
    }
    // Duplicates collapse in the set, so this checks that every model code from 0 up is named in
    // some group.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kModelCodes));
    // The group counts summed by model:
    // 23+38+16+55+3·68+73+6+69+7·69+69+4·69+69+69+5·69+2·32+69+69 = 1997, with the twelve empty
    // rows adding 0.
    EXPECT_EQ(total, 1997);
}

TEST_F(Tables, InvariantsOfEveryRow) {
    for (int m = 0; m < kModelCodes; ++m) {
        std::set<int> numbers;
        for (const TCmpEntry& e : plan[m]) {
            // An empty slot must be off the short list and is skipped by the other checks.
            if (e.n == 0) {
                EXPECT_FALSE(e.shortList) << "model " << m;
                continue;
            }
            // insert() returns false in second when n is already in the set, so each CMP file
            // number appears once per row.
            EXPECT_TRUE(numbers.insert(e.n).second) << "model " << m << " repeats CMP file " << e.n;
            // Position must not exceed kOslo, U has only an upper bound of 3, R lies in 1..4 and
            // the range is 1 or 2.
            EXPECT_LE(e.pos, kOslo) << "model " << m;
            EXPECT_LE(e.u, 3) << "model " << m;
            EXPECT_GE(e.r, 1) << "model " << m;
            EXPECT_LE(e.r, 4) << "model " << m;
            EXPECT_TRUE(e.range == 1 || e.range == 2) << "model " << m;
        }
    }
}

// Copies are found by their tags; these must match the factory's plan entry for entry.
TEST_F(Tables, RowsGivenInFull) {
    // Model 9's six entries in row order, compared field by field from index 0; the row's later
    // slots are not checked here.
    const std::vector<TCmpEntry> nine = {{1, kOkno, 1, 2, 1, true},  {2, kOkno, 1, 2, 2, true},
                                         {3, kKo, 1, 3, 1, true},    {10, kOkno, 1, 1, 1, false},
                                         {11, kKo30, 0, 2, 1, true}, {12, kOkno, 1, 3, 1, false}};
    const auto same = [](const TCmpEntry& a, const TCmpEntry& b) {
        return a.n == b.n && a.pos == b.pos && a.u == b.u && a.r == b.r && a.range == b.range &&
               a.shortList == b.shortList;
    };
    for (std::size_t i = 0; i < nine.size(); ++i) EXPECT_TRUE(same(plan[9][i], nine[i])) << "entry " << i;

    // Model 5's entries by slot index; every other slot up to kCmpEntries must be empty, giving
    // the 16 entries counted for model 5.
    const std::map<int, TCmpEntry> five = {
        {0, {10, kOkno, 1, 2, 1, false}},    {1, {11, kOkno, 1, 1, 2, false}},
        {2, {702, kKo15, 0, 2, 1, false}},   {3, {802, kKo30, 0, 2, 1, false}},
        {4, {902, kKo45, 0, 2, 1, false}},   {27, {1000, kOslo, 1, 1, 1, false}},
        {28, {1001, kOslo, 1, 1, 2, false}}, {29, {1002, kOslo, 1, 2, 1, false}},
        {30, {1003, kOslo, 1, 2, 2, false}}, {31, {1004, kOslo, 1, 3, 1, false}},
        {32, {1005, kOslo, 1, 3, 2, false}}, {33, {1006, kOslo, 1, 4, 1, false}},
        {34, {1007, kOslo, 1, 4, 2, false}}, {35, {1, kKo, 1, 1, 1, false}},
        {36, {2, kKo, 1, 2, 1, false}},      {37, {3, kKo, 1, 3, 1, false}}};
    for (int i = 0; i < kCmpEntries; ++i) {
        const auto it = five.find(i);
        if (it == five.end()) {
            EXPECT_EQ(plan[5][i].n, 0) << "entry " << i << " is empty";
        } else {
            EXPECT_TRUE(same(plan[5][i], it->second)) << "entry " << i;
        }
    }
}

TEST_F(Tables, PlanOfSixtyEightAndItsPatrExtension) {
    // CMP file -> (position, U, R, range, short); the 68-entry plan in its listed order.
    const std::vector<std::tuple<int, int, int, int, int, bool>> expect = [] {
        // Built in plan order: ko files 1–4, then for each U the okno files u·10+r−1 (U1: 10–13)
        // and the oslo files u·10+3+r (U1: 14–17, range 2), then the later groups, 53 entries in
        // all.
        std::vector<std::tuple<int, int, int, int, int, bool>> v;
        for (int r = 1; r <= 4; ++r) v.emplace_back(r, kKo, 1, r, 1, true);
        for (int u = 1; u <= 3; ++u) {
            for (int r = 1; r <= 4; ++r) v.emplace_back(u * 10 + r - 1, kOkno, u, r, 1, false);
            for (int r = 1; r <= 4; ++r) {
                const int n = u * 10 + 3 + r;
                // Only oslo files 16, 26, 36 and 37 are on the short list.
                v.emplace_back(n, kOslo, u, r, 2, n == 16 || n == 26 || n == 36 || n == 37);
            }
        }
        for (int u = 1; u <= 3; ++u) v.emplace_back(39 + u, kOkno, u, 1, 1, u == 1);
        for (int u = 1; u <= 3; ++u) v.emplace_back(42 + u, kOslo, u, 1, 2, false);
        for (int u = 1; u <= 3; ++u) v.emplace_back(49 + u, kOkno, u, 2, 1, false);
        for (int u = 1; u <= 3; ++u) v.emplace_back(52 + u, kOslo, u, 2, 2, false);
        v.emplace_back(60, kOkno, 1, 1, 1, true);
        for (int u = 1; u <= 3; ++u) v.emplace_back(60 + u, kOkno, u, 3, 1, true);
        for (int u = 1; u <= 3; ++u) v.emplace_back(63 + u, kOslo, u, 3, 2, false);
        for (int u = 1; u <= 3; ++u) v.emplace_back(69 + u, kOkno, u, 4, 1, u == 3);
        for (int u = 1; u <= 3; ++u) v.emplace_back(72 + u, kOslo, u, 4, 2, false);
        return v;
    }();
    // The same 53-entry prefix is required of models 7, 10, 16 and 8.
    for (int m : {7, 10, 16, 8}) {
        for (std::size_t i = 0; i < expect.size(); ++i) {
            const auto& [n, pos, u, r, range, s] = expect[i];
            const TCmpEntry& e = plan[m][i];
            EXPECT_EQ(e.n, n) << "model " << m << " entry " << i;
            EXPECT_EQ(e.pos, pos) << "model " << m << " entry " << i;
            EXPECT_EQ(e.u, u) << "model " << m << " entry " << i;
            EXPECT_EQ(e.r, r) << "model " << m << " entry " << i;
            EXPECT_EQ(e.range, range) << "model " << m << " entry " << i;
            EXPECT_EQ(e.shortList, s) << "model " << m << " entry " << i;
        }
    }
    // Model 8's patr points follow CMP file 75.
    const int patr[5][3] = {{80, 1, 1}, {81, 1, 3}, {82, 2, 3}, {83, 3, 3}, {84, 3, 4}};
    for (int k = 0; k < 5; ++k) {
        // In model 8 the patr points take slots 53 to 57, straight after the shared prefix.
        const TCmpEntry& e = plan[8][expect.size() + k];
        EXPECT_EQ(e.n, patr[k][0]);
        EXPECT_EQ(e.pos, kPatr);
        EXPECT_EQ(e.u, patr[k][1]);
        EXPECT_EQ(e.r, patr[k][2]);
        EXPECT_TRUE(e.shortList);
    }
    // At slot 53, where model 8 starts its patr points, model 7 continues with ko15 file 705.
    EXPECT_EQ(plan[7][expect.size()].n, 705) << "the ko15 points follow in the 68-entry plan";
}

}  // namespace
