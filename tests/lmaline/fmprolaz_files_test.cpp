// The editor's files as text lines: template lines, schemes and the operator's settings.
#include "lmaline/fmprolaz_files.h"

#include <gtest/gtest.h>

using namespace lma;

// The first template's values run from 0.5 to 102.5, yet a[100] is the last one checked, so the
// table keeps 101 of the 103 values. Each later entry either ends a block or names a new template.
TEST(LmaFiles, TemplateLinesWithGainAndModeBlocks) {
    std::vector<std::string> f{"name=Tank", "flag=3", "kred=4"};
    for (int i = 0; i < 103; ++i) f.push_back(std::to_string(i) + ".5");  // two more than the table holds
    f.push_back("");
    // "u=1" and "r=2" select block [1][2]. Its "kred=3" sets urkred for that block, and the three
    // numbers after it fill ura in order. "x" reads as 0 and does not shift the next slot.
    f.insert(f.end(), {"u=1", "r=2", "kred=3", "7.25", "x", "9", ""});
    f.insert(f.end(), {"name=Pipe", "11", "", "name=Last"});
    const std::vector<TemplateLine> t = readTemplateLines(f, '.');
    // The result holds 51 entries, although only three templates are named in the input.
    ASSERT_EQ(t.size(), 51u);
    EXPECT_EQ(t[0].name, "Tank");
    EXPECT_EQ(t[0].fl, 3);
    EXPECT_EQ(t[0].kred, 4);
    EXPECT_DOUBLE_EQ(t[0].a[0], 0.5);
    EXPECT_DOUBLE_EQ(t[0].a[100], 100.5);
    EXPECT_EQ(t[0].urkred[1][2], 3);
    // A block that no line sets reads a gain of 1.
    EXPECT_EQ(t[0].urkred[0][1], 1);
    EXPECT_DOUBLE_EQ(t[0].ura[1][2][0], 7.25);
    EXPECT_DOUBLE_EQ(t[0].ura[1][2][1], 0);  // not a number
    EXPECT_DOUBLE_EQ(t[0].ura[1][2][2], 9);
    EXPECT_EQ(t[1].name, "Pipe");
    EXPECT_DOUBLE_EQ(t[1].a[0], 11);
    // "Pipe" has no kred line, so its gain reads 1.
    EXPECT_EQ(t[1].kred, 1);
    EXPECT_EQ(templateNames(t), (std::vector<std::string>{"Tank", "Pipe", "Last"}));
    // The system's mark only: a comma is no number under '.'.
    EXPECT_DOUBLE_EQ(readTemplateLines({"name=a", "2,5"}, '.')[0].a[0], 0);
    // Under ',' the same text "2,5" reads as 2.5.
    EXPECT_DOUBLE_EQ(readTemplateLines({"name=a", "2,5"}, ',')[0].a[0], 2.5);
}

// Empty input still yields one name, the empty string, rather than an empty list.
TEST(LmaFiles, EmptyTemplateFileGivesOneEmptyName) {
    const std::vector<TemplateLine> t = readTemplateLines({}, '.');
    EXPECT_EQ(templateNames(t), std::vector<std::string>{""});
}

TEST(LmaFiles, SchemesRoundTripUnderBothMarks) {
    Scheme a;
    a.name = "Резервуар 1";
    a.calcln = "Tank";
    for (int i = 0; i < 16; ++i) a.k[i] = 1.25f + i;
    a.n01 = 22;
    a.nkr3 = 61;
    a.nasp = 7;
    a.dA = 2.5f;
    a.kosl = 1.5f;
    a.kr3k = 0.75f;
    a.kr31k = 3;
    a.sr_pr = 55;
    a.fl_dec = false;
    a.fl_a2 = false;
    a.kr3clc = false;
    Scheme b;
    b.name = "second";
    for (char mark : {'.', ','}) {
        const std::vector<std::string> lines = writeSchemes({a, b}, mark);
        ASSERT_EQ(lines.size(), 62u);
        EXPECT_EQ(lines[1], std::string("k0 = 1") + mark + "25");
        EXPECT_EQ(lines[22], std::string("kosl = 1") + mark + "5");
        EXPECT_EQ(lines[20], "decreasing = False");
        const std::vector<Scheme> back = readSchemes(lines);
        ASSERT_EQ(back.size(), 2u);
        const Scheme& r = back[0];
        EXPECT_EQ(r.name, a.name);
        EXPECT_EQ(r.calcln, "Tank");
        // k[15] was set to 1.25 + 15, which gives 16.25.
        EXPECT_FLOAT_EQ(r.k[15], 16.25f);
        EXPECT_EQ(r.n01, 22);
        EXPECT_EQ(r.nkr3, 61);
        EXPECT_EQ(r.nasp, 7);
        EXPECT_FLOAT_EQ(r.dA, 2.5f);
        EXPECT_FLOAT_EQ(r.kosl, 1.5f);
        EXPECT_FLOAT_EQ(r.kr3k, 0.75f);
        EXPECT_EQ(r.sr_pr, 55);
        EXPECT_FALSE(r.fl_dec);
        // fl_a1 was never set, so it reads back as its default, true.
        EXPECT_TRUE(r.fl_a1);
        EXPECT_FALSE(r.fl_a2);
        EXPECT_FALSE(r.kr3clc);
        EXPECT_EQ(back[1].name, "second");
    }
}

TEST(LmaFiles, SchemesReadWholeOnlyWithDefaults) {
    std::vector<std::string> lines = writeSchemes({Scheme{}, Scheme{}}, '.');
    // With 61 lines the second scheme is short by one line and is dropped whole.
    lines.pop_back();  // the last scheme has 30 lines
    EXPECT_EQ(readSchemes(lines).size(), 1u);
    std::vector<std::string> odd(31, "junk");
    // Thirty-one unreadable lines still form one scheme, and each of its fields falls back to its
    // default.
    const std::vector<Scheme> s = readSchemes(odd);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_FLOAT_EQ(s[0].k[3], 1);
    EXPECT_FLOAT_EQ(s[0].dA, 3);
    EXPECT_EQ(s[0].sr_pr, 70);
    EXPECT_EQ(s[0].n01, 16);
    EXPECT_EQ(s[0].nkr3, 50);
    EXPECT_TRUE(s[0].fl_dec);
    std::vector<std::string> many;
    for (int i = 0; i < 103; ++i) {
        const auto one = writeSchemes({Scheme{}}, '.');
        many.insert(many.end(), one.begin(), one.end());
    }
    // 103 whole schemes are given, but reading stops at 101.
    EXPECT_EQ(readSchemes(many).size(), 101u);
}

TEST(LmaFiles, UserControlsLines) {
    UserControls u;
    u.kyellow = 3.5;
    u.nkoef = 40;
    u.inc = false;
    u.curln = false;
    u.autocnf = false;
    u.kpnsKr3 = 6;
    // Decimals are written with the given mark: kinc with two places and Kr3noise with one.
    // Booleans are written as 0 for false and -1 for true.
    const std::vector<std::string> lines = writeUserControls({}, u, true, ',');
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "kinc = 3,50");
    EXPECT_EQ(lines[2], "dist = 40");
    EXPECT_EQ(lines[3], "fl_inc = 0");
    EXPECT_EQ(lines[5], "fl_cutsig = -1");
    EXPECT_EQ(lines[19], "Kr3noise = 6,0");

    UserControls back;
    readUserControls(lines, false, false, back);
    EXPECT_DOUBLE_EQ(back.kyellow, 3.5);
    EXPECT_EQ(back.nkoef, 40);
    EXPECT_TRUE(back.inc);  // lines 3 to 5 only with adv.txt
    EXPECT_TRUE(back.curln);
    EXPECT_FALSE(back.autocnf);  // a saved "0" unchecks it
    EXPECT_DOUBLE_EQ(back.kpnsKr3, 6);
    UserControls adv;
    readUserControls(lines, true, false, adv);
    EXPECT_FALSE(adv.inc);
    EXPECT_FALSE(adv.curln);
    EXPECT_TRUE(adv.cutsig);

    std::vector<std::string> withBall = lines;
    withBall.push_back("ball = -1");
    UserControls ball;
    readUserControls(withBall, false, false, ball);
    EXPECT_FALSE(ball.cutBall);
    readUserControls(withBall, false, true, ball);
    EXPECT_TRUE(ball.cutBall);

    UserControls bad;
    // Unreadable values give kinc 2, kdec 4 and dist 0.
    readUserControls({"kinc = x", "kdec = ", "dist = y"}, false, false, bad);
    EXPECT_DOUBLE_EQ(bad.kyellow, 2);
    EXPECT_DOUBLE_EQ(bad.kdec, 4);
    EXPECT_EQ(bad.nkoef, 0);
}

TEST(LmaFiles, UserControlsRewrite) {
    UserControls u;
    std::vector<std::string> present(21, "old = 1");
    std::vector<std::string> out = writeUserControls(present, u, false, '.');
    EXPECT_EQ(out[12], "old = 1");  // the interference lines stay when the line is not in use
    EXPECT_EQ(out[14], "old = 1");
    EXPECT_EQ(out[13], "pom0auto = 10");
    out = writeUserControls(present, u, true, '.');
    EXPECT_EQ(out[12], "fl_useMinLn = -1");
    for (std::size_t n : {20u, 22u}) {
        out = writeUserControls(std::vector<std::string>(n, "old = 1"), u, false, '.');
        ASSERT_EQ(out.size(), 21u);
        EXPECT_EQ(out[12], "fl_useMinLn = -1");
    }
}
