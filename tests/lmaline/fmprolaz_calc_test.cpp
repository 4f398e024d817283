// The line's arithmetic on plain values: bins, the copy into a snapshot, the scheme and the
// automatic calculations, the tail, the far-zone levels, the cursor, the keys and the layouts.
#include "lmaline/fmprolaz_calc.h"

#include <gtest/gtest.h>

#include "link/regmap.h"
#include "link/regmap_guard.h"
#include "lmaline/fmprolaz.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"

using namespace lma;

// Each row gives n01, a multiplier and the first and last bins expected. Above 16 bins, several
// bins share a multiplier; at 17, multiplier 0 takes bins 0 to 2.
TEST(LmaBins, GetIndTable) {
    struct Case {
        int n01, i, first, last;
    } cases[] = {
        {16, 0, 0, 0},    {16, 15, 15, 15}, {5, 12, 12, 12},   // up to 16 one bin each, whatever n01 is
        {17, 0, 0, 2},    {17, 9, 11, 11},  {17, 15, 22, 23},  // w = 2
        {19, 10, 12, 13}, {19, 15, 22, 23}, {31, 15, 32, 35},  // w = 4 for 31
    };
    for (const Case& c : cases) {
        const Bins b = GetInd(static_cast<std::uint16_t>(c.n01), static_cast<std::uint16_t>(c.i));
        EXPECT_EQ(b.first, c.first) << c.n01 << "/" << c.i;
        EXPECT_EQ(b.last, c.last) << c.n01 << "/" << c.i;
    }
}

// Getkk raises n01 to whole groups: 17 to 24 and 31 to 36, while 16 stays. With a 500 step and an
// offset of 1200, the entry at index 5 is (2500 - 1200) / 10000 = 0.13. The entry at index 1 stays
// at the negative (500 - 1200) / 10000.
TEST(LmaBins, GetkkRaisesToWholeGroupsAndClipsTheFirstDistance) {
    EXPECT_EQ(Getkk(17, 50, 0).n01, 24);
    EXPECT_EQ(Getkk(31, 50, 0).n01, 36);
    EXPECT_EQ(Getkk(16, 50, 0).n01, 16);
    const KkTable t = Getkk(16, 500, 1200);  // the zero offset beyond bin 0 and bin 1
    EXPECT_FLOAT_EQ(t.dist[0][0], 0.0f);
    EXPECT_LT(t.dist[1][0], 0.0f);  // only multiplier 0 is clipped
    EXPECT_FLOAT_EQ(t.dist[5][0], (5 * 500 - 1200) / 10000.0f);
}

// The bins of each multiplier are the bins the drawing gives back to that multiplier.
TEST(LmaBins, GetIndIsTheInverseOfTheDrawingsIndex) {
    // This runs every n01 from 0 to 60 and every multiplier; each bin in the range GetInd returns
    // must map back to that multiplier through the drawing's GetPrlzInd.
    TFotWiev view;
    for (int n01 = 0; n01 <= 60; ++n01) {
        view.n01 = static_cast<std::uint16_t>(n01);
        for (int q = 0; q < kMultipliers; ++q) {
            const Bins b = GetInd(static_cast<std::uint16_t>(n01), static_cast<std::uint16_t>(q));
            for (int x = b.first; x <= b.last; ++x)
                EXPECT_EQ(view.GetPrlzInd(x), q) << "n01 " << n01 << " bin " << x;
        }
    }
}

// Snapshot indices count from znum: with znum at 298, register 340 lands in per[42], and 343 lands
// in per[45]. That last entry gets 0 in place of the 9 set before.
TEST(LmaCopy, MultipliersAtOrAboveZnumSingleValuesOnlyAbove) {
    RegmapGuard keep;
    TFotFile fot;
    Line line;
    for (int i = 0; i < kMultipliers; ++i) line.kk01[i] = static_cast<std::uint16_t>(100 + i);
    line.n01 = 20;
    line.nkr3 = 0x12345;
    line.kr3 = 70;
    line.kr31 = 40;
    regmap::znum = 298;
    regmap::kk01 = 298;
    regmap::xn01 = 298;
    regmap::n_kr3 = 340;
    regmap::kr3 = 341;
    regmap::kr3_1 = 342;
    regmap::kr3_user = 343;
    fot.per[45] = 9;
    ASSERT_TRUE(lineToSnapshot(line, fot));
    EXPECT_EQ(fot.per[0], 100);  // xn01 at znum does not overwrite the first multiplier
    EXPECT_EQ(fot.per[15], 115);
    EXPECT_EQ(fot.per[42], 0x2345);  // low 16 bits
    EXPECT_EQ(fot.per[43], 70);
    EXPECT_EQ(fot.per[44], 40);
    EXPECT_EQ(fot.per[45], 0);
    // kk01 below znum: the copy is refused and the snapshot is left as it was, which per[43] still
    // holding 1 shows.
    regmap::kk01 = 200;
    fot.per[43] = 1;
    EXPECT_FALSE(lineToSnapshot(line, fot));
    EXPECT_EQ(fot.per[43], 1);
}

namespace {
// No samples (every sample at -1), every coefficient 1, and all four options off, as a neutral
// starting point for each scheme test.
SchemeInput noScheme() {
    SchemeInput in;
    in.sp.fill(-1);
    in.k.fill(1);
    in.fldec = in.fla1 = in.fla2 = in.flda = false;
    return in;
}
// CalcPrlz fills the line in place; nkr3 is set first because the A1 option divides by it.
Line calc(const SchemeInput& in, int nkr3 = 50) {
    Line l;
    l.nkr3 = nkr3;
    CalcPrlz(in, l);
    return l;
}
}  // namespace

// With kr3clc off, the far-zone levels are taken from kr3src and kr31src as given.
TEST(LmaScheme, FarZoneLevels) {
    SchemeInput in = noScheme();
    Line l = calc(in);
    EXPECT_EQ(l.kr3, 6);
    EXPECT_EQ(l.kr31, 4);
    in.kr3clc = false;
    in.kr3src = 33;
    in.kr31src = 22;
    l = calc(in);
    EXPECT_EQ(l.kr3, 33);
    EXPECT_EQ(l.kr31, 22);

    in = noScheme();
    in.kr31max = 100;
    in.kr3max = 120;
    // Device type 12 gives 150 where type 20 gives the kr3max of 120, from the same maxima.
    in.deviceType = 12;
    EXPECT_EQ(calc(in).kr3, 150);
    EXPECT_EQ(calc(in).kr31, 100);
    in.deviceType = 20;
    EXPECT_EQ(calc(in).kr3, 120);
    in.asr = 70;
    in.kr31k = 2;  // Asr x kkr31 = 140 beats kr31max x kkr3
    EXPECT_EQ(calc(in).kr31, 140);
    EXPECT_EQ(calc(in).kr3, 140);
}

// Far-zone values beyond a register stop at its top rather than wrapping to small ones.
TEST(LmaScheme, ValuesSaturateAt65535) {
    // 40000 x 2 = 80000 and 50000 x 3 = 150000 both exceed 16 bits; each result must be 65535, not
    // the value wrapped.
    SchemeInput in = noScheme();
    in.kr31max = 40000;
    in.kr3k = 2;
    in.asr = 50000;
    in.kr31k = 3;
    in.sp.fill(40000);
    in.k.fill(2);
    const Line l = calc(in);
    EXPECT_EQ(l.kr31, 65535);
    EXPECT_EQ(l.kr3, 65535);
    for (int i = 0; i < kMultipliers; ++i) EXPECT_EQ(l.kk01[i], 65535);
}

// Samples 0 to 15 with sample 2 missing: the decreasing option sets multipliers 0 and 14 to 15,
// the largest sample.
TEST(LmaScheme, MultipliersFromSamplesAndOptions) {
    SchemeInput in = noScheme();
    for (int i = 0; i < kMultipliers; ++i) in.sp[i] = static_cast<float>(i);
    in.sp[2] = -1;
    in.fldec = true;
    Line l = calc(in);
    EXPECT_EQ(l.kk01[0], 15);  // a decreasing series
    EXPECT_EQ(l.kk01[14], 15);

    in = noScheme();
    in.sp.fill(10);
    in.flda = true;
    in.da = 3;
    l = calc(in);
    EXPECT_EQ(l.kk01[0], 10);
    EXPECT_EQ(l.kk01[1], 10);
    EXPECT_EQ(l.kk01[2], 30);  // dA x the previous sample

    in = noScheme();
    in.sp.fill(10);
    in.asp = 1600;
    in.kosl = 2;
    in.nasp = 4;
    in.fla1 = in.fla2 = true;
    l = calc(in, 50);  // A1 = 1600 / (50 x 2 / 16) = 256, A2 = 1600 / (4 x 2 / 16) = 3200
    EXPECT_EQ(l.kk01[4], 256);
    EXPECT_EQ(l.kk01[5], 3200);
    EXPECT_EQ(l.kr3, 3200);
    EXPECT_EQ(l.kr31, 3200);
    // With A1 off, A2's 3200 also reaches multiplier 0.
    in.fla1 = false;
    EXPECT_EQ(calc(in, 50).kk01[0], 3200);

    in = noScheme();
    in.sp.fill(10);
    // A tl value of 500 for multiplier 3 becomes that multiplier's value.
    in.tl[3] = 500;
    EXPECT_EQ(calc(in).kk01[3], 500);
}

// When the template has no value for the multiplier, the result is ANorm / kred x 16 / (b + 1):
// 15000 / 4 x 16 / 4 = 15000.
TEST(LmaScheme, TemplateValues) {
    std::vector<TemplateLine> lines(kTemplateLines);
    lines[0].name = "L";
    lines[0].kred = 4;
    lines[0].a[5] = 321;
    const SnapshotScale same{15000, 15000, 1};
    EXPECT_EQ(calclinevalue(lines, 0, 3, 1, 2, 16, same),
              15000 / 4 * 16 / 4);  // no value: ANorm / kred x 16 / (b + 1)
    EXPECT_EQ(calclinevalue(lines, 0, 5, 1, 2, 16, same), 321);
    EXPECT_EQ(calclinevalue(lines, 0, 6, 1, 2, 20, same), 321);  // n01 above 16: one bin lower
    EXPECT_EQ(calclinevalue(lines, 0, 0, 1, 2, 20, same), 0);    // multiplier 0 has none then
    EXPECT_EQ(calclinevalue(lines, 0, 101, 1, 2, 16, same), 0);  // beyond the table
    EXPECT_EQ(calclinevalue(lines, 1, 5, 1, 2, 16, same), 0);    // no name
    EXPECT_EQ(calclinevalue(lines, 0, 5, 4, 2, 16, same), 0);    // gain step out of range
    lines[0].urkred[1][2] = 1;
    lines[0].kred = 1;
    EXPECT_EQ(calclinevalue(lines, 0, 5, 1, 2, 16, same), 0);  // kred 1 means none
    lines[0].urkred[1][2] = 2;
    // urkred 2 for gain step 1 and index 2 selects ura[1][2]. With a scale of 30000 over 15000,
    // its 99 is doubled to 198.
    lines[0].ura[1][2][5] = 99;
    EXPECT_EQ(calclinevalue(lines, 0, 5, 1, 2, 16, SnapshotScale{15000, 30000, 1}), 198);
}

// GetSrAmp must give 0 for no values, and the single value for one.
TEST(LmaScheme, TrimmedMean) {
    EXPECT_DOUBLE_EQ(GetSrAmp({5, 1, 3, 2, 4}, 0), 1);           // pr 0: down to the smallest
    EXPECT_DOUBLE_EQ(GetSrAmp({10, 10, 10, 10, 100}, 100), 10);  // the echo above 2.3 x mean leaves
    EXPECT_DOUBLE_EQ(GetSrAmp({1, 3, 5}, 100), 2);               // equal distances test the top
    EXPECT_DOUBLE_EQ(GetSrAmp({7}, 50), 7);
    EXPECT_DOUBLE_EQ(GetSrAmp({}, 50), 0);
    const std::vector<std::int32_t> data(700, 2);
    // 700 values of 2 give 501 means, each 2 x 1.5 = 3.0; when the count equals the window of 20,
    // none come back.
    EXPECT_EQ(meanValues(data, 700, 10, 1.5).size(), 501u);
    EXPECT_DOUBLE_EQ(meanValues(data, 700, 10, 1.5)[0], 3.0);
    EXPECT_TRUE(meanValues(data, 20, 20, 1).empty());
}

namespace {
// len + 1 entries, all at one level, so that bins 0 to len can be read.
Spectrum flat(double level, int len = 60) {
    Spectrum s;
    s.len = len;
    s.data.assign(static_cast<std::size_t>(len + 1), static_cast<std::int32_t>(level));
    return s;
}
// Every multiplier at v, 16 bins, and kr31 equal to kr3.
Line withLine(std::uint16_t v, std::int32_t kr3 = 0) {
    Line l;
    l.kk01.fill(v);
    l.n01 = 16;
    l.kr3 = kr3;
    l.kr31 = kr3;
    return l;
}
// kyellow 2 and kdec 4, so a flat spectrum of 100 gives 200 when a multiplier is raised and 400
// when it is lowered.
AutoParams params(int nkoef = 8) {
    AutoParams p;
    p.kyellow = 2;
    p.kdec = 4;
    p.nkoef = nkoef;
    return p;
}
}  // namespace

TEST(LmaAuto, CalcOneBounds) {
    Spectrum s = flat(100);
    Line l = withLine(0);
    // The first call sets multiplier 5 to 100 x kyellow = 200.
    EXPECT_EQ(calc_One(5, true, false, l, s, params()), 200);  // m x kyellow, up with 0.99
    s.N0 = 5;
    l.kk01[3] = 777;
    EXPECT_EQ(calc_One(3, true, false, l, s, params()), 777);  // bins before N0 keep their value
    s.N0 = 0;
    l = withLine(0, 50);
    l.kk01[5] = 1000;
    EXPECT_EQ(calc_One(5, false, false, l, s, params()), 400);  // lowered to m x kdec
    AutoParams high = params();
    high.kyellow = 5;
    EXPECT_EQ(calc_One(5, false, false, l, s, high), 500);  // never below m x kyellow
    l.kk01.fill(0);
    l.kk01[6] = 700;
    EXPECT_EQ(calc_One(5, false, false, l, s, params()), 700);  // nor below a later multiplier
    EXPECT_EQ(calc_One(5, false, true, l, s, params()), 200);   // except for the first treated
    l.kk01.fill(0);
    l.kr3 = 300;
    EXPECT_EQ(calc_One(5, false, true, l, s, params()), 300);  // nor below kr3
    Spectrum peak = flat(10);
    peak.data[4] = 500;
    l = withLine(0);
    EXPECT_EQ(calc_One(5, true, false, l, peak, params()), 600);  // 1.2 x the previous multiplier's bin

    // Passing kr3 10 and kr31 50: after the call kr31 is 10, so it does not stay above kr3.
    l = withLine(0, 10);
    l.kr31 = 50;
    calc_One(5, true, false, l, s, params());
    EXPECT_EQ(l.kr31, 10);  // kr31 follows kr3 down
}

// Multipliers 8 and up start at 2000. With the first flag true, the ones below are raised to 2000
// and the rest kept; with it false, every multiplier drops to 100 x kyellow = 200.
TEST(LmaAuto, FirstTreatedRuleBothWays) {
    const Spectrum s = flat(100);
    Line l = withLine(0);
    for (int i = 8; i < kMultipliers; ++i) l.kk01[i] = 2000;
    Line only = l;
    EXPECT_TRUE(autoLine(true, only, s, params(8)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(only.kk01[i], 2000) << i;  // raised to the later ones
    for (int i = 8; i < kMultipliers; ++i) EXPECT_EQ(only.kk01[i], 2000) << i;
    Line both = l;
    EXPECT_TRUE(autoLine(false, both, s, params(8)));
    for (int i = 0; i < kMultipliers; ++i) EXPECT_EQ(both.kk01[i], 200) << i;  // later ones lowered
}

// The peak around the cursor becomes a line between the minima around it.
TEST(LmaAuto, CutOfTheUsefulSignal) {
    // Bins 5 to 10 hold 20, 50, 100, 60, 30, 40. With cutting on, cursors 7 and 9 both give 20 x
    // kyellow = 40; with it off, cursor 7 gives 200.
    Spectrum s = flat(100);
    const int v[] = {20, 50, 100, 60, 30, 40};
    for (int j = 0; j < 6; ++j) s.data[5 + j] = v[j];
    Line l = withLine(0);
    AutoParams p = params(7);
    p.cutsig = true;
    p.cutw = 2;
    p.cutn0 = 0;
    EXPECT_EQ(calc_One(7, true, true, l, s, p), 40);  // flat at the left minimum 20
    EXPECT_EQ(calc_One(9, true, true, l, s, p), 40);  // up to the right minimum's bin
    p.cutsig = false;
    EXPECT_EQ(calc_One(7, true, true, l, s, p), 200);
}

// The tail falls from multiplier 0 at 1000 to kr3 at 100 along a square. Its factor is (1000 -
// 100) / 15^2 = 4, so multiplier 8 is (8 - 15)^2 x 4 + 100 = 296.
TEST(LmaAuto, CutBallFillsTheTail) {
    Line l;
    l.n01 = 16;
    l.kr3 = 100;
    l.kk01[0] = 1000;
    int i = 0, e = 0;
    ASSERT_TRUE(CutBall(l, i, e));
    EXPECT_EQ(l.kk01[1], 884);  // (1 - 15)^2 x 4 + 100
    EXPECT_EQ(l.kk01[8], 296);
    EXPECT_EQ(l.kk01[15], 100);
    // With the tail already flat at 5, below kr3, CutBall fails and sets both indices to 15.
    l.kk01.fill(5);
    EXPECT_FALSE(CutBall(l, i, e));
    EXPECT_EQ(i, 15);
    EXPECT_EQ(e, 15);
}

// A noise of -1 returns -1 and leaves both levels at 5 and 7. A noise of 10.2 sets both to 11,
// returning 0, when the flag is off. With the flag on, the second level keeps its 20 and -1 is
// returned.
TEST(LmaAuto, FarLevelsFromNoise) {
    std::int32_t a = 0, b = 0;
    EXPECT_EQ(calc_kr3(-1, false, 5, 7, a, b), -1);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(calc_kr3(10.2, false, 5, 70, a, b), 0);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 11);
    EXPECT_EQ(calc_kr3(10.2, true, 5, 20, a, b), -1);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 20);
}

// The data has 50 at bin 10 and 100 at bin 12; the results depend on the search range, the gain
// and the minh3d bound, as each call shows.
TEST(LmaCursor, FindCursor) {
    std::vector<std::int32_t> d(21, 0);
    d[10] = 50;
    d[12] = 100;
    EXPECT_EQ(findcursor(d, 20, 2, 5, 3, 7, 0), 12);
    EXPECT_EQ(findcursor(d, 20, 2, 5, 1, 7, 0), 12);
    EXPECT_EQ(findcursor(d, 20, 2, 1, 3, 7, 0), 10);   // the range ends before the top
    EXPECT_EQ(findcursor(d, 20, 2, 5, 0.5, 7, 0), 7);  // a gain below 1 leaves it
    EXPECT_EQ(findcursor(d, 20, 19, 5, 3, 7, 0), 19);
    EXPECT_EQ(findcursor(d, 20, 2, 5, 3, 7, 8), 8);  // minh3d nearer
    EXPECT_EQ(binToDist(20, 1000, 500), 90);
    EXPECT_EQ(binToDist(1, 1000, 500), 0);
}

// Zones: none when the smallest value is at the start itself or the bound is 13; otherwise a zone
// from the start to the minimum at 12. With the flag off, the zone runs to the end of the range,
// 14.
TEST(LmaPom, AutoZoneAndDecrease) {
    std::vector<std::int32_t> d(40, 50);
    d[10] = 5;
    EXPECT_FALSE(autoPomZone(10, 14, true, 6, 1, d, 39));  // smallest at the start itself
    d[10] = 50;
    d[12] = 5;
    auto z = autoPomZone(10, 14, true, 6, 1, d, 39);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->x0, 10);
    EXPECT_EQ(z->x1, 12);
    z = autoPomZone(3, 14, false, 6, 1, d, 39);
    EXPECT_EQ(z->x1, 14);
    EXPECT_FALSE(autoPomZone(3, 14, true, 6, 13, d, 39));

    Line l;
    // The multipliers fall by 100 from 1000, with multiplier 4 raised to 700. Pom points sit two
    // above the multipliers, so pom[5] lowers multiplier 3 from 700 to 600.
    for (int i = 0; i < kMultipliers; ++i) l.kk01[i] = static_cast<std::uint16_t>(1000 - 100 * i);
    l.kk01[4] = 700;
    std::array<std::uint16_t, kPomPoints> old{}, pom{};
    pom[5] = 100;  // multiplier 3 down by 100
    pom[6] = 500;  // multiplier 4 down, not below multiplier 5
    pom[12] = 999;
    pom[2] = 999;
    old[7] = 50;
    pom[7] = 40;  // fell: nothing
    // Multiplier 4 would fall to 200 but stops at multiplier 5's 500. Multiplier 10 stays at its
    // 0, multiplier 0 keeps 1000, and pom[7], which fell from 50, changes nothing.
    DecLmaPom(l, old, pom, 0, 20);
    EXPECT_EQ(l.kk01[3], 600);
    EXPECT_EQ(l.kk01[4], 500);
    EXPECT_EQ(l.kk01[5], 500);
    EXPECT_EQ(l.kk01[0], 1000);
    EXPECT_EQ(l.kk01[10], 0);
}

TEST(LmaKeys, StepsAndColours) {
    // Steps are 6 percent of the value, rounded to even: 100 gives 94 and 106, while 30 gives 27.5
    // and then 28.
    EXPECT_EQ(stepValue(u'-', 100), 94);
    EXPECT_EQ(stepValue(u'+', 100), 106);
    EXPECT_EQ(stepValue(u'=', 10), 12);  // 11.5 to even
    EXPECT_EQ(stepValue(u'-', 30), 28);  // 27.5 to even
    EXPECT_EQ(stepValue(u'-', 0), 0);
    EXPECT_EQ(resultColour(10, 5, 8), kRed);
    EXPECT_EQ(resultColour(10, 50, 8), kRed);
    EXPECT_EQ(resultColour(5, 10, 8), kMagenta);
    EXPECT_EQ(resultColour(5, 5, 8), kBlack);
    Zone z = stepZone({10, 10}, 1, u'-');
    EXPECT_EQ(z.x0, 8);
    EXPECT_EQ(z.x1, 9);
    z = stepZone({8, 9}, 0, u'+');
    EXPECT_EQ(z.x0, 8);
    z = stepZone({5, 9}, 1, u'=');
    EXPECT_EQ(z.x1, 10);
    EXPECT_EQ(stepAutoStart(5, 6, u'+'), 5);
    EXPECT_EQ(stepAutoStart(5, 20, u'='), 6);
    EXPECT_EQ(stepAutoStart(1, 20, u'-'), 1);
}

// Each row gives a layout input, the window height and top of the first zoom expected, and one
// control that must be visible and one that must be hidden.
TEST(LmaLayout, HeightsAndControls) {
    struct Case {
        LayoutInput in;
        int height;
        int zoomTop;
        const char* shown;
        const char* hidden;
    } cases[] = {
        {{false, false, false, false, 0, false, false, true, false}, 250, 150, "btgetdata", "btauto"},
        {{false, false, true, false, 0, false, true, true, false}, 420, 170, "btCalcPom", "btreread"},
        {{false, false, true, false, 0, false, true, false, false}, 300, 150, "btauto", "btCalcPom"},
        {{false, false, true, false, 0, false, false, true, false}, 300, 150, "edkdec", "btreread"},
        {{true, true, true, false, 0, false, true, true, false}, 470, 370, "cbchm", "btCalcPom"},
        {{true, true, false, false, 0, false, false, true, false}, 470, 370, "btclc", "cbcurln"},
        {{true, false, false, false, 0, false, false, true, false}, 470, 370, "btgetdata", "btauto"},
        {{false, false, true, true, 16, false, false, true, true}, 300, 150, "rbc1", "ed3dch"},
        {{false, false, true, true, 33, false, false, true, true}, 300, 150, "ed3dch", "cbautocnf"},
        {{false, false, true, false, 33, true, false, true, false}, 300, 150, "cbCutBall", "rg3dch"},
    };
    for (const Case& c : cases) {
        const Layout l = editorLayout(c.in);
        EXPECT_EQ(l.height, c.height) << c.shown;
        EXPECT_EQ(l.zoomTops[0], c.zoomTop) << c.shown;
        EXPECT_TRUE(l.visible.at(c.shown)) << c.shown;
        EXPECT_FALSE(l.visible.at(c.hidden)) << c.hidden;
    }
    // A service layout: the write button shows only CNF, the cutting box has its own caption, and
    // the result sits on top.
    LayoutInput service{false, false, true, false, 0, true, false, true, false};
    Layout l = editorLayout(service);
    EXPECT_EQ(l.captions.at("btWriteRes"), "CNF");
    EXPECT_EQ(l.captions.at("cbCutBall"), "-Шар");
    EXPECT_TRUE(l.visible.at("cbautocnf"));
    EXPECT_FALSE(l.visible.at("cballfot"));  // only for the multi-channel types
    EXPECT_TRUE(l.resultOnTop);
    l = editorLayout({true, true, true, false, 0, false, false, true, false});
    EXPECT_EQ(l.captions.at("btWriteRes"), "FOT | DSP | CNF");
    EXPECT_FALSE(l.resultOnTop);
    l = editorLayout({true, false, true, false, 0, false, false, true, false});  // "Настройка"
    EXPECT_EQ(l.captions.at("cbcurln"), "Dist from cursor");
}
