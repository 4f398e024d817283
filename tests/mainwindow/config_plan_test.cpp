// The configuration's range conversions and its write plan, without a window or a sensor.
#include "mainwindow/config_plan.h"

#include <gtest/gtest.h>

#include "link/regmap.h"
#include "mainwindow/config_range.h"
#include "mainwindow/config_values.h"

namespace {

using namespace configrange;

TEST(ConfigRange, LminAndN0FollowTheNearZoneSteps) {
    struct Case {
        std::uint16_t onekoef, n0, lmin;
    };
    // Rows are {onekoef, N0, Lmin}. N0 0 and 1 both give 450, and without a scale (onekoef 0) the
    // result is 0 whatever N0 is.
    const Case lmin[] = {{1500, 0, 450}, {1500, 1, 450},   {1500, 2, 590},
                         {1500, 3, 500}, {1500, 40, 6050}, {0, 3, 0}};
    for (const Case& c : lmin) EXPECT_EQ(lminForN0(c.n0, c.onekoef), c.lmin) << c.n0 << " at " << c.onekoef;
    // Below 590 mm the step rule wins over the scale: 500 mm is coefficient 2, not 3.
    const Case n0[] = {{1500, 2, 500}, {1500, 1, 449},   {1500, 2, 450}, {1500, 2, 589},
                       {1500, 3, 590}, {1500, 40, 6050}, {0, 0, 500}};
    // Converting back from a distance: 449 gives 1, 450 up to 589 give 2, and 590 gives 3. With
    // onekoef 0 the result is 0.
    for (const Case& c : n0) EXPECT_EQ(n0ForLmin(c.lmin, c.onekoef), c.n0) << c.lmin << " at " << c.onekoef;
}

TEST(ConfigRange, NmaxRoundsUpNearAWholeCoefficientAndTakesTheCap) {
    struct Case {
        std::int64_t lmax;
        std::uint16_t onekoef, zl0, cap;
        std::int64_t nmax;
    };
    // Traced with x = lmax × 10 + zl0: 91490 / 1500 is 60 with 1490 left, counted as 61, while
    // 91480 leaves 1480 and stays 60. The result is 64-bit, so a range beyond 16 bits comes back
    // whole.
    const Case cases[] = {
        {9000, 1500, 200, 0, 60},      // x = 90200: remainder 200
        {9129, 1500, 200, 0, 61},      // x = 91490: remainder 1490 counts as the next coefficient
        {9128, 1500, 200, 0, 60},      // remainder 1480 does not
        {9000, 1500, 200, 50, 50},     // the production window's Nmax caps the range
        {9000, 1500, 200, 70, 60},     // a cap above the result changes nothing
        {9000, 0, 200, 0, 0},          // no scale read: no conversion
        {2000000, 10, 0, 0, 2000001},  // beyond 16 bits: the caller sees it and refuses
    };
    for (const Case& c : cases)
        EXPECT_EQ(nmaxForLmax(c.lmax, c.onekoef, c.zl0, c.cap), c.nmax) << c.lmax << " cap " << c.cap;
}

TEST(ConfigRange, ShownDistancesAndAngles) {
    // 60 × 1500 / 10 = 9000, less the offset 200 / 10 = 20, gives 8980. Without a scale, −205 / 10
    // is cut to −20.
    EXPECT_EQ(shownLmax(60, 1500, 200), 8980);
    EXPECT_EQ(shownLmax(60, 0, 205), -20) << "no scale: minus the zero offset, cut toward zero";
    EXPECT_EQ(shownLmin(3, 1500, 0), 450);
    EXPECT_EQ(shownLmin(0, 1500, 200), 0) << "negative distances show as 0";
    EXPECT_EQ(shownLmin(3, 0, 0), 0);
    struct Angle {
        std::uint16_t raw;
        const char* text;
    };
    // Raw values up to 32768 are positive tenths; above that, the angle is the negated bitwise
    // complement. So 65535 gives 0.0, 65534 gives −0.1, and 32769 (complement 32766) gives
    // −3276.6.
    const Angle angles[] = {
        {65535, "0.0"}, {65534, "-0.1"}, {32768, "3276.8"}, {900, "90.0"}, {32769, "-3276.6"}};
    for (const Angle& a : angles) EXPECT_EQ(angleText(a.raw), a.text) << a.raw;
}

// The configuration values and the register map are process-wide, so each test starts and ends
// with zeroed values and the program-start map.
class WritePlan : public ::testing::Test {
protected:
    void SetUp() override {
        regmap::resetToProgramStart();
        zeroConfigValues();
    }
    void TearDown() override {
        zeroConfigValues();
        regmap::resetToProgramStart();
    }
    static std::vector<std::string> lines(int fw, int model) {
        // Register numbers depend on firmware and model: Kr3_user is W0 on firmware 25 and W397 on
        // 350. That is why the map is set up before the plan is built.
        regmap_init(fw, model, 0);
        std::vector<std::string> out;
        for (const ConfigWrite& w : configWritePlan(fw, model)) out.push_back(w.logLine);
        return out;
    }
};

TEST_F(WritePlan, NothingChangedWritesNothing) {
    // A value equal to its as-read copy is not written.
    cf_nmax = cf_nmax_rd = 60;
    cf_hmin3d = cf_hmin3d_rd = {1, 2, 3, 4, 5};
    EXPECT_TRUE(lines(350, 16).empty());
}

TEST_F(WritePlan, OnlyTheChangedValueGoesToItsWriteRegister) {
    cf_nmax_rd = 55;
    cf_nmax = 60;
    // tim_stab equals its copy, so NMax (60 against 55 read) gives the only line.
    cf_t_stab = cf_t_stab_rd = 30;
    EXPECT_EQ(lines(350, 1), std::vector<std::string>{"W57=60 //NMax"});
}

TEST_F(WritePlan, TheFiveMinimumLevelsAreOneLine) {
    cf_hmin3d = {10, 20, 30, 40, 50};
    // One differing element of the five puts all five into one line.
    cf_hmin3d_rd = {10, 20, 31, 40, 50};
    EXPECT_EQ(lines(350, 16), std::vector<std::string>{"W3520=[10,20,30,40,50]//hmin3d"});
    EXPECT_TRUE(lines(350, 1).empty()) << "only the 3D model has them";
}

TEST_F(WritePlan, RowsFollowFirmwareAndModelInTheSensorsOrder) {
    // Every row of the table changed at once, then filtered by firmware and model.
    for (const ConfigPair& p : configPairs())
        for (int i = 0; i < p.words; ++i) p.value[i] = static_cast<std::uint16_t>(p.copy[i] + 1);
    struct Case {
        int fw, model;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {25,
         1,
         {"W57=1 //NMax", "W0=1 //Kr3_user", "W305=1 //tim_stab", "W88=1 //nks2", "W80=1 //lcur4",
          "W81=1 //lcur20", "W336=1 //fl_leveldac", "W12=1 //c_height", "W21=1 //N0"}},
        {350,
         25,
         {"W4730=1 //displ_choice",
          "W4731=1 //displ_razr",
          "W57=1 //NMax",
          "W397=1 //Kr3_user",
          "W340=1 //tim_stab",
          "W61=1 //Kr4_def",
          "W361=1 //Kr4",
          "W347=1 //set3",
          "W348=1 //set21",
          "W345=1 //User_status",
          "W406=1 //lrl0",
          "W407=1 //lrl1",
          "W383=1 //rel0",
          "W384=1 //rel1",
          "W371=1 //rel_kask0",
          "W372=1 //rel_kask1",
          "W377=1 //rel_gist",
          "W88=1 //nks2",
          "W80=1 //lcur4",
          "W81=1 //lcur20",
          "W336=1 //fl_leveldac",
          "W12=1 //c_height",
          "W409=1 //set4",
          "W322=1 //lmin",
          "W21=1 //N0",
          "W385=1 //fl_bottom",
          "W410=1 //Num_codp"}},
    };
    // Firmware 25 on model 1 keeps 9 rows and firmware 350 on model 25 keeps 27; the order
    // compared is the plan's own.
    for (const Case& c : cases) EXPECT_EQ(lines(c.fw, c.model), c.expected) << "fw " << c.fw;
}

}  // namespace
