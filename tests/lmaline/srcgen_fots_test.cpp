// The per-slot tables from a sensor's snapshots: fixture CMP folders of small ZAP files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/temp_dir.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "lmaline/source_gen_fots.h"
#include "lmaline/srcgen_fixture.h"
#include "monitor/fot_file.h"

namespace fs = std::filesystem;
using namespace srcgen;

namespace {

using srcgen_test::kVer;
// Model numbers as the source generator takes them; 31 has no required pairs.
constexpr int k57HF = 13, k7_2new = 8, k3D = 16, kNoPairs = 31;

using srcgen_test::Fill;

// The R in the key is one-based: pil 2 is written as R3.
std::string oknoKey(int u, int r) {
    return "okno_U" + std::to_string(u) + "_R" + std::to_string(r) + "; DodURO";
}

class SrcGenFots : public ::testing::Test {
protected:
    void SetUp() override {
        regmap::resetToProgramStart();
        setCurrentDevice(0, 0, 0);
        // Each test starts from the cleared tables, so an unfilled slot reads -1 in psm.
        initvar(d);
    }
    void TearDown() override { regmap::resetToProgramStart(); }

    // A snapshot of the model with gain step u, pil and the comment; fill sets further registers.
    void zap(const std::string& sub, int index, int model, int u, int pil, const std::string& comment,
             const Fill& fill = {}, int akor = 41000) {
        srcgen_test::writeZap(t / sub, index, model, u, pil, comment, fill, akor);
    }
    // Sets the sixteen multiplier registers to first..first+15 and nnt to 77; the tests find them
    // in sn[slot][0..15] and sm[slot][1].
    static Fill kk(int first) {
        return [first](TFotFile& s) {
            for (int j = 0; j < 16; ++j) s.setParWord(regmap::kk01 + j, first + j);
            s.setParWord(regmap::nnt, 77);
        };
    }
    // The far-zone registers land in sm[slot][0], [8] and [9].
    static Fill far(int nkr3, int kr3, int kr31) {
        return [=](TFotFile& s) {
            s.setParWord(regmap::n_kr3, nkr3);
            s.setParWord(regmap::kr3, kr3);
            s.setParWord(regmap::kr3_1, kr31);
        };
    }
    void getFots(int model) {
        GetFots(d, fot, {model, t.path().string()}, [this](const std::string& l) { log.push_back(l); });
    }
    // Empty string when nothing was logged.
    std::string lastLog() const { return log.empty() ? "" : log.back(); }

    testutil::TempDir t{"srcgen"};
    SensorData d;
    TFotFile fot;
    std::vector<std::string> log;
};

TEST(SrcGenPairs, SlotNumbersByModel) {
    EXPECT_EQ(requiredPairs(0).size(), 16u);
    // Slots count from 1 and 0 means the pair is not required; pairs are looked up by gain step
    // and one-based R, so U2 R3 is the fourth 57_HF pair (pil 2) and U1 R3 is none.
    EXPECT_EQ(slotOf(requiredPairs(k57HF), 2, 3), 4);
    EXPECT_EQ(slotOf(requiredPairs(k57HF), 1, 3), 0);
    EXPECT_EQ(slotOf(requiredPairs(17), 0, 3), 2);  // 57K2_F: U1R1 before U0R3
    EXPECT_TRUE(requiredPairs(kNoPairs).empty());
    // Model 45 has no pairs either.
    EXPECT_TRUE(requiredPairs(45).empty());
}

TEST_F(SrcGenFots, OknoWithDodUroFillsTheFourthSlotOf57HF) {
    zap("CMP", 1, k57HF, 2, 2, "Average spectrum:  okno_U2_R3; DodURO", kk(500));
    getFots(k57HF);
    // The okno snapshot with DodURO puts multipliers 500..515 into slot 4, nnt into sm[4][1] and
    // the gain step into sm[4][13]; psm[4] records the slot.
    EXPECT_EQ(d.sn[4][0], 500);
    EXPECT_EQ(d.sn[4][15], 515);
    EXPECT_EQ(d.sm[4][1], 77);
    EXPECT_EQ(d.sm[4][13], 2);  // usil
    EXPECT_EQ(d.psm[4], 4);
    EXPECT_EQ(d.vbp_fot, kVer);
    EXPECT_TRUE(d.dataready[5]);
    // One slot of five does not set dataready[0]; the missing slots are listed, each followed by
    // "; ".
    EXPECT_FALSE(d.dataready[0]);
    EXPECT_EQ(lastLog(), "Нет FOT для режимов: 1; 2; 3; 5; ");
}

TEST_F(SrcGenFots, OknoWithoutDodUroSuppliesNothing) {
    // Without DodURO in the comment the okno snapshot is ignored, so slot 4 stays empty and is
    // listed as missing.
    zap("cmp", 1, k57HF, 2, 2, "okno_U2_R3;", kk(500));
    getFots(k57HF);
    EXPECT_EQ(d.sn[4][0], 0);
    EXPECT_EQ(d.psm[4], -1);
    EXPECT_EQ(lastLog(), "Нет FOT для режимов: 1; 2; 3; 4; 5; ");
}

TEST_F(SrcGenFots, PatrBeforeOknoKeepsItsMultipliers) {
    zap("CMP", 1, k57HF, 2, 2, "patr_1_U2_R3; DodURO", kk(900));
    zap("CMP", 2, k57HF, 2, 2, "okno_U2_R3; DodURO", kk(500));
    getFots(k57HF);
    // patr comes first (ZAP1); the okno snapshot (ZAP2) for the same slot does not overwrite its
    // multipliers.
    EXPECT_EQ(d.sn[4][0], 900);
}

TEST_F(SrcGenFots, OsloAloneFillsFarZoneButIsNotFound) {
    zap("CMP", 1, k57HF, 2, 2, "oslo_1_U2_R3; DodURO", far(5, 30, 10));
    getFots(k57HF);
    EXPECT_EQ(d.sm[4][0], 5);
    EXPECT_EQ(d.sm[4][8], 30);
    EXPECT_EQ(d.sm[4][9], 10);
    // oslo supplies only far-zone values; the slot is still reported missing without okno.
    EXPECT_EQ(lastLog(), "Нет FOT для режимов: 1; 2; 3; 4; 5; ");
}

TEST_F(SrcGenFots, AllPairsFoundSetsTheTables) {
    const int pairs[][2] = {{0, 0}, {0, 1}, {0, 2}, {2, 2}, {2, 3}};
    int n = 1;
    for (const auto& p : pairs) zap("CMP", n++, k57HF, p[0], p[1], oknoKey(p[0], p[1] + 1), far(1, 2, 1));
    getFots(k57HF);
    EXPECT_TRUE(d.dataready[0]);
    EXPECT_TRUE(log.empty()) << lastLog();
    for (int s = 1; s <= 5; ++s) {
        // kr3 2 with kr3_1 1 is lifted to 4 in both, as farZoneBound does, in every slot 1..5.
        EXPECT_EQ(d.sm[s][8], 4) << s;  // the far-zone bound: kr3 2, kr3_1 1
        EXPECT_EQ(d.sm[s][9], 4) << s;
    }
}

TEST_F(SrcGenFots, ModelWithoutPairsNeverCompletes) {
    fs::create_directories(t / "CMP");
    getFots(kNoPairs);
    // A model with no required pairs never sets dataready[0], though nothing is missing; the
    // message ends with an empty list.
    EXPECT_FALSE(d.dataready[0]);
    EXPECT_EQ(lastLog(), "Нет FOT для режимов: ");
}

TEST_F(SrcGenFots, MissingFolderIsLoggedAndNothingSet) {
    getFots(k57HF);
    EXPECT_FALSE(d.dataready[5]);
    // With no CMP folder at all the last line starts with "Path not found:".
    EXPECT_EQ(lastLog().rfind("Path not found:", 0), 0u);
}

TEST_F(SrcGenFots, OutOfRangeGainStepIsSkippedByName) {
    zap("CMP", 3, k57HF, 5, 2, "okno_U5_R3; DodURO", kk(500));
    getFots(k57HF);
    ASSERT_GE(log.size(), 2u);
    // U5 is out of range, so ZAP3 is skipped and named with its U and one-based R; the
    // missing-slots line follows, hence at least two lines.
    EXPECT_EQ(log[0], "Skipped ZAP3.FOT: U=5 R=3");
}

TEST_F(SrcGenFots, ThreeDSetNeedsZap11To15) {
    // ZAP11..14 carry reg 1..4 and multipliers 100*reg; ZAP15 is left out at first.
    for (int r = 1; r <= 4; ++r)
        zap("cmp", 10 + r, k3D, 0, 0, "", [r](TFotFile& s) {
            s.setParWord(regmap::reg, r);
            s.setParWord(regmap::kk01, 100 * r);
        });
    zap("cmp", 20, k3D, 0, 0, "", [](TFotFile& s) { s.setParWord(regmap::reg, 5); });
    const auto run = [this] {
        return getFot2(d, fot, {k3D, t.path().string()}, true,
                       [this](const std::string& l) { log.push_back(l); });
    };
    EXPECT_FALSE(run());
    EXPECT_EQ(lastLog(), "ERROR: Нет FOT № 15; ");
    // ZAP13 with reg 3 filled slot 3 with 300 even though the set failed for lack of ZAP15.
    EXPECT_EQ(d.sn[3][0], 300);
    EXPECT_EQ(d.psm[3], 3);
    EXPECT_EQ(d.psm[5], -1);  // ZAP20 is not of the set
    zap("cmp", 15, k3D, 0, 0, "", [](TFotFile& s) { s.setParWord(regmap::reg, 7); });
    log.clear();
    // Once ZAP15 exists the set succeeds, though its reg 7 is out of range and it is skipped by
    // its REG value.
    EXPECT_TRUE(run());
    EXPECT_EQ(log, std::vector<std::string>{"Skipped ZAP15.FOT: REG=7"});
}

TEST_F(SrcGenFots, SnapshotModeWithoutFilesFails) {
    // An empty cmp/fot folder with the flag false fails, and the error line begins with the fixed
    // prefix.
    fs::create_directories(t / "cmp/fot");
    EXPECT_FALSE(
        getFot2(d, fot, {8, t.path().string()}, false, [this](const std::string& l) { log.push_back(l); }));
    EXPECT_EQ(lastLog().rfind("ERROR: Нет FOT в > ", 0), 0u);
}

TEST_F(SrcGenFots, SevenTwoNewListMatchesDodUroOnlyWithDodUro) {
    // Each oslo_2 snapshot exists both with and without DodURO, so those entries are satisfied
    // either way.
    for (int u : {1, 2, 3}) {
        zap("CMP", 10 + u, k7_2new, u, 2, "oslo_2_U" + std::to_string(u) + "_R3;");
        zap("CMP", 20 + u, k7_2new, u, 2, "oslo_2_U" + std::to_string(u) + "_R3; DodURO");
    }
    zap("CMP", 31, k7_2new, 3, 3, "oslo_2_U3_R4;");
    zap("CMP", 32, k7_2new, 3, 3, "oslo_2_U3_R4; DodURO");
    // okno_U1_R1 is required without DodURO; the DodURO snapshot does not stand for it, so it is
    // the only one reported missing.
    zap("CMP", 41, k7_2new, 1, 0, "okno_U1_R1; DodURO");  // does not take "okno_U1_R1;"
    zap("CMP", 42, k7_2new, 1, 2, "okno_U1_R3;");
    zap("CMP", 43, k7_2new, 2, 2, "okno_U2_R3;");
    zap("CMP", 44, k7_2new, 3, 2, "okno_U3_R3;");
    zap("CMP", 45, k7_2new, 3, 3, "okno_U3_R4; ko6", {}, 50000);
    const auto check = [this] {
        log.clear();
        CheckFot(d, fot, {k7_2new, t.path().string()}, true,
                 [this](const std::string& l) { log.push_back(l); });
    };
    check();
    EXPECT_FALSE(d.dataready[6]);
    EXPECT_EQ(log, (std::vector<std::string>{"Отсутствуют следующие фотографии:", "okno_U1_R1;"}));
    // Adding the plain okno_U1_R1 snapshot completes the list: dataready[6] is set and nothing is
    // logged.
    zap("CMP", 46, k7_2new, 1, 0, "okno_U1_R1;");
    check();
    EXPECT_TRUE(d.dataready[6]);
    EXPECT_TRUE(log.empty());
}

TEST_F(SrcGenFots, CheckFotNamesSnapshotsNotNormalised) {
    // With AKor 50000 and the flag false, the second log line names this snapshot by its full
    // path.
    zap("CMP", 5, 13, 0, 0, "okno_U0_R1;", {}, 50000);
    CheckFot(d, fot, {13, t.path().string()}, false, [this](const std::string& l) { log.push_back(l); });
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "Нет нормировки в " + (t / "CMP").string() + "/ZAP5.FOT");
}

TEST(SrcGenTables, FarZoneBound) {
    SensorData d{};
    // Each row is kr3, kr3_1, then the expected kr3, kr3_1: 2/1 and 3/50 give 4/4, 10/20 gives
    // 20/20, and 30/10 stays.
    const int cases[][4] = {{2, 1, 4, 4}, {10, 20, 20, 20}, {30, 10, 30, 10}, {3, 50, 4, 4}};
    for (const auto& c : cases) {
        d.sm[1][8] = c[0];
        d.sm[1][9] = c[1];
        farZoneBound(d, 1);
        EXPECT_EQ(d.sm[1][8], c[2]) << c[0] << "/" << c[1];
        EXPECT_EQ(d.sm[1][9], c[3]) << c[0] << "/" << c[1];
    }
}

TEST(SrcGenTables, ZeroFillRampsTowardKr3) {
    SensorData d{};
    d.sn[2][0] = 100;
    d.sm[2][8] = 20;
    d.sn[3][0] = 10;  // below kr3: the rest becomes kr3
    d.sm[3][8] = 20;
    prolaz_zero_fill(d);
    // From 100 down to kr3 20 the 80 is spread over 15 steps: ten of 5 reaching 50, then five of 6
    // ending exactly at 20.
    const std::array<int, 16> ramp = {100, 95, 90, 85, 80, 75, 70, 65, 60, 55, 50, 44, 38, 32, 26, 20};
    for (int j = 0; j < 16; ++j) EXPECT_EQ(d.sn[2][j], ramp[j]) << j;
    EXPECT_EQ(d.sn[3][1], 20);
    EXPECT_EQ(d.sn[3][15], 20);
    EXPECT_EQ(d.sn[1][5], 0);  // kr3 0: zeros stay
}

TEST(SrcGenTables, InitvarKeepsOnlyTheManualFlag) {
    SensorData d{};
    d.dataready.fill(true);
    d.sm[3][10] = 5;
    d.glp[0] = 1;
    d.psm[1] = 1;
    initvar(d);
    // Only dataready[4] survives; sm column 10, glp and psm go back to their defaults.
    EXPECT_TRUE(d.dataready[4]);
    EXPECT_FALSE(d.dataready[0]);
    EXPECT_EQ(d.sm[3][10], kNmax1Default);
    EXPECT_EQ(d.glp[0], kNoValue);
    EXPECT_EQ(d.psm[1], -1);
}

}  // namespace

namespace {

TEST(SrcGenTables, DsseScalesFarZoneAndMultipliersWithTheirCaps) {
    SensorData d{};
    d.sm[1][8] = 100;
    d.sm[1][9] = 0;
    d.sn[1][0] = 6000;
    d.sn[1][1] = 3;
    d.sm[2][8] = 20000;
    // Argument 1 doubles: far zone 100 becomes 200 and multiplier 3 becomes 6, while 6000 would
    // become 12000 and is capped at 10000; 0 stays 0.
    scaleForDsse(d, 1);
    EXPECT_EQ(d.sm[1][8], 200);
    EXPECT_EQ(d.sm[1][9], 0);
    EXPECT_EQ(d.sn[1][0], 10000);  // 12000 capped
    EXPECT_EQ(d.sn[1][1], 6);
    EXPECT_EQ(d.sm[2][8], 40000);
    // Argument 2 quadruples: 40000 becomes 160000, capped at 65535.
    scaleForDsse(d, 2);
    EXPECT_EQ(d.sm[2][8], 65535);  // 160000 does not fit the 16-bit constant
    d.sm[3][9] = -1;               // "keep the template's number" stays
    scaleForDsse(d, 1);
    EXPECT_EQ(d.sm[3][9], -1);
}

TEST(SrcGenTables, RowsMoveByModel) {
    SensorData d{};
    for (int i = 1; i <= 5; ++i) d.psm[i] = d.psn[i] = i;
    // For 57K2_LC rows 2..4 move down one place and row 2 appears twice, giving 1, 2, 2, 3, 4.
    shiftRowsByModel(d, 11);  // 57K2_LC
    EXPECT_EQ((std::array<int, 5>{d.psm[1], d.psm[2], d.psm[3], d.psm[4], d.psm[5]}),
              (std::array<int, 5>{1, 2, 2, 3, 4}));
    for (int i = 1; i <= 5; ++i) d.psm[i] = d.psn[i] = i;
    // For 57_HF psm[2] takes 3 while psn[3] takes 2.
    shiftRowsByModel(d, 13);  // 57_HF
    EXPECT_EQ(d.psm[2], 3);
    EXPECT_EQ(d.psn[3], 2);
    // Model 8 leaves the rows as they were.
    shiftRowsByModel(d, 8);
    EXPECT_EQ(d.psm[2], 3);
}

TEST(SrcGenTables, Nmax1FromTheFileOnlyWhereUntouched) {
    SensorData d{};
    initvar(d);
    d.psm[1] = 1;
    d.psm[2] = 2;
    d.sm[2][10] = 90;
    Nmax1Table t{};
    // Each entry is min then def for model 13 and that row.
    t[13][1] = {20, 60};
    t[13][2] = {20, 60};
    // Row 1 still holds the default from initvar and takes the min 20; row 2, set to 90, takes the
    // def 60; each change comes back as a line.
    const auto lines = applyNmax1(d, t, 13);
    EXPECT_EQ(d.sm[1][10], 20);
    EXPECT_EQ(d.sm[2][10], 60);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"R1: NMax1_min взят из файла", "R2: NMax1_def взят из файла"}));
}

TEST(SrcGenTables, TemplateVersionLine) {
    testutil::TempDir t("srcgen");
    const auto file = [&](const std::string& line) {
        testutil::writeBytes(t / "init.cpp", "// x\r\n" + line + "\r\n");
        return templateVersion((t / "init.cpp").string());
    };
    // The number between "=" and ";" on the VBP line is taken; nothing or non-digits there give 0.
    EXPECT_EQ(file("int VBP[0]=330;"), 330);
    EXPECT_EQ(file("int VBP[0]=;"), 0);  // nothing between "=" and ";"
    EXPECT_EQ(file("int VBP[0]=3;"), 3);
    EXPECT_EQ(file("int VBP[0]=abc;"), 0);
    // A missing file gives a result that tests false.
    EXPECT_FALSE(templateVersion((t / "none.cpp").string()));
}

}  // namespace
