// The array and loop-gain lines of init.cpp: template line, arrays, expected line.
#include "lmaline/initgen_lines.h"

#include <gtest/gtest.h>

namespace {

using namespace initgen;

// Every entry starts at -1, and only the listed index/value pairs are set; in these cases, -1
// makes smLine keep the template's number at that position when the template has one.
SmArray smOf(std::initializer_list<std::pair<int, int>> set) {
    SmArray a;
    a.fill(-1);
    for (auto [i, v] : set) a[i] = v;
    return a;
}

// Returns s n times in a row, or an empty string when n is 0 or less; it builds the runs of
// identical fields in the expected lines.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Each case carries its own description, so a failing EXPECT_EQ names the case that broke.
struct LineCase {
    const char* what;
    std::string got;
    std::string expected;
};

// The expected lines fix the widths: an sm entry up to 100 gets two tabs and above 100 one tab;
// the last entry is padded with spaces to five characters, or not at all when longer; sox, sn and
// snx fields are padded to five.
TEST(InitArrayLines, FormatsOfTheFourSlotLines) {
    SnArray b;
    for (int j = 0; j < 16; ++j) b[j] = 10 * j;
    // A negative first entry shows that sn writes it unchanged rather than treating it as unset.
    b[0] = -3;
    SmArray full;
    // Each entry holds its own index, so the expected line shows every position in order.
    for (int j = 0; j < 15; ++j) full[j] = j;
    const LineCase cases[] = {
        {"template numbers kept where the array has none; one tab above 100",
         smLine("\t\t  sm(10, 200, 5);//sm1", smOf({{2, 7}}), 1),
         "\t\t  sm(10\t\t,200\t,7\t\t," + repeat("-1\t\t,", 11) + "-1   );//sm1"},
        {"an entry of 0 is a value",
         smLine("sm(5,5,5,5,5,5,5,5,5,5,5,5,5,5,5);//sm2", smOf({{0, 0}, {14, 0}}), 2),
         "\t\t  sm(0\t\t," + repeat("5\t\t,", 13) + "0    );//sm2"},
        {"100 still gets two tabs, 101 one", smLine("//sm3", smOf({{0, 100}, {1, 101}, {14, 123456}}), 3),
         "\t\t  sm(100\t\t,101\t," + repeat("-1\t\t,", 12) + "123456);//sm3"},
        {"no parentheses: the array alone", smLine("  x //sm4", full, 4),
         "\t\t  "
         "sm(0\t\t,1\t\t,2\t\t,3\t\t,4\t\t,5\t\t,6\t\t,7\t\t,8\t\t,9\t\t,10\t\t,11\t\t,12\t\t,13\t\t,14   "
         ");//sm4"},
        {"sox takes entries 8, 9, 0, 7", soxLine("sox(1,2,3,4);//sox3", smOf({{8, 50}, {0, 300}}), 3),
         "\t\t\tsox(50   ,2    ,300  ,4    );//sox3"},
        {"sox without parentheses", soxLine("//sox5", smOf({{7, 0}}), 5),
         "\t\t\tsox(-1   ,-1   ,-1   ,0    );//sox5"},
        {"sn writes negative entries as they are", snLine(b, 2),
         "\t\t\tsn(-3   ,10   ,20   ,30   ,40   ,50   ,60   ,70   ,80   ,90   ,100  ,110  ,120  ,130  ,140  "
         ",150  );//sn2"},
        {"snx", snxLine(b, 5),
         "\t\t\tsnx(-3   ,10   ,20   ,30   ,40   ,50   ,60   ,70   ,80   ,90   ,100  ,110  ,120  ,130  ,140  "
         ",150  );//snx5"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(InitArrayLines, NumberListOfATemplateLine) {
    auto list = numberList("  sm(1, -2, abc, 3x4, 99999999999, 5) (7)");
    // Traced: "-2" gives 2, "3x4" joins its digits into 34, "abc" and the 11-digit item are
    // skipped, and the list ends with 5; the first unfilled slot is -1.
    EXPECT_EQ(std::vector<int>(list.begin(), list.begin() + 5), (std::vector<int>{1, 2, 34, 5, -1}))
        << "'-' and letters ignored, an item without digits or too large skipped";
    EXPECT_EQ(numberList(") (1,2")[0], -1) << "'(' after ')'";
    EXPECT_EQ(numberList("sm(1,2")[0], -1) << "no ')'";
    std::string many = "(";
    for (int i = 0; i < 120; ++i) many += std::to_string(i) + ",";
    list = numberList(many + ")");
    // 120 numbers go in but only 101 come back, the last being 100.
    ASSERT_EQ(list.size(), 101u);
    EXPECT_EQ(list[100], 100);
}

TEST(InitLoopGainLines, RulesInOrderAndUnsetGainsLeftAlone) {
    // Gain 8 is the unset marker, so the glp32 line must come back unchanged; the rewritten lines
    // lose their indentation and trailing comment and gain "//!".
    const LoopGains glp{11, 12, 13, 14, 15, 16, 17, kGainNotSet};
    const LineCase cases[] = {
        {"glp01 needs its '='", applyLoopGains("  mo.glp01=1; // x", glp), "mo.glp01= 11;//!"},
        {"glp01 with a blank before '='", applyLoopGains("  mo.glp01 = 1;", glp), "  mo.glp01 = 1;"},
        {"glp02 by its name alone", applyLoopGains("\tmo.glp02 =7;", glp), "mo.glp02 = 12;//!"},
        {"glp22", applyLoopGains("mo.glp22=0;", glp), "mo.glp22 = 16;//!"},
        {"glp31", applyLoopGains("mo.glp31", glp), "mo.glp31 = 17;//!"},
        {"10000 leaves the line", applyLoopGains("  mo.glp32=5;", glp), "  mo.glp32=5;"},
        {"no gain on the line", applyLoopGains("  mo.vnum=5;", glp), "  mo.vnum=5;"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

}  // namespace
