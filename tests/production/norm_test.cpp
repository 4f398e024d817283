// Normalisation, comparison and the gain-step test on a work tree: which snapshot each point
// takes, the corrections it gets, where the copies go and with which tags, and the logs and
// files the firmware-constants generator and the operator read afterwards.
#include <QProgressBar>
#include <map>
#include <set>

#include "link/devtypes.h"
#include "production/man_norm.h"
#include "production/norm_fixture.h"

namespace prodtest {
namespace {

// ---------------------------------------------------------------- rules

TEST(NormRules, AmplitudeCorrection) {
    // Each case gives the window's model, the point's gain step u and REG r, amplitude cells from
    // ampl.txt and from the oslo file, and the expected AKor; 777 is passed as the snapshot's
    // loaded AKor.
    struct Case {
        int selected, model, u, r;
        std::vector<std::tuple<int, int, double>> amp;  // U, R, value
        std::vector<std::tuple<int, int, double>> osl;
        std::int32_t expect;
        const char* what;
    };
    // Worked numbers: 122.5 rounds up to 123; an amplitude of 1 counts as none and keeps 777;
    // model 13 scales the gain-0 amplitude 10 by 26.5 to 265, or by 10.5 to 105; model 22 gives 10
    // × 4.86 = 48.6, rounded to 49; model 4 gives 30 × 100 / 50 = 60 from the oslo ratio.
    const Case cases[] = {
        {7, 7, 1, 3, {{1, 3, 123.4}}, {}, 123, "the point's own amplitude"},
        {7, 7, 1, 3, {{1, 3, 122.5}}, {}, 123, "halves go up, not to even"},
        {7, 7, 1, 3, {{1, 3, 1.0}}, {}, 777, "an amplitude of 1 keeps the loaded value"},
        {7, 7, 2, 3, {{1, 3, 90}}, {}, 777, "another point's amplitude is not used"},
        {5, 5, 1, 2, {{0, 2, 40.2}, {1, 2, 99}}, {}, 40, "39: gain step 1 takes the gain-0 amplitude"},
        {5, 5, 1, 2, {{0, 2, 1}, {1, 2, 99}}, {}, 99, "39 without a gain-0 amplitude: its own"},
        {9, 9, 2, 2, {{0, 2, 40}, {2, 2, 60}}, {}, 60, "26-2, gain step 2: its own"},
        {4, 4, 3, 4, {{1, 3, 30}, {3, 4, 77}}, {{1, 4, 50}, {3, 4, 100}}, 60, "68_gl from the oslo ratio"},
        {4, 4, 3, 4, {{1, 3, 30}, {3, 4, 77}}, {{1, 4, 1}, {3, 4, 100}}, 77, "68_gl without oslo amplitude"},
        {13, 13, 2, 1, {{0, 1, 10}, {2, 1, 33}}, {}, 265, "gain step 2 scaled by 26.5"},
        {13, 13, 1, 1, {{0, 1, 10}, {1, 1, 33}}, {}, 105, "gain step 1 scaled by 10.5"},
        {13, 13, 3, 1, {{0, 1, 10}, {3, 1, 33}}, {}, 33, "gain step 3 keeps its own"},
        {13, 13, 2, 1, {{0, 1, 1}, {2, 1, 33}}, {}, 33, "no gain-0 amplitude: its own"},
        {22, 22, 1, 4, {{0, 4, 10}, {1, 4, 33}}, {}, 49, "57K2_MS scaled by 4.86"},
    };
    for (const Case& c : cases) {
        TAmplTable amp{}, osl{};
        // Cells are stored as table[u][r − 1][0]; cells a case does not name stay 0, because both
        // tables are value-initialised.
        for (const auto& [u, r, v] : c.amp) amp[u][r - 1][0] = v;
        for (const auto& [u, r, v] : c.osl) osl[u][r - 1][0] = v;
        EXPECT_EQ(normAKor(c.selected, c.model, c.u, c.r, amp, osl, 777), c.expect) << c.what;
    }
}

TEST(NormRules, TagsAllFolderAndTemplate) {
    // The range number is dropped only for okno range 1; ko keeps "_1", and gain step 0 prints as
    // U0.
    EXPECT_EQ(cmpPositionTag("okno", 1, 1, 1), " okno_U1_R1;");
    EXPECT_EQ(cmpPositionTag("oslo", 2, 3, 4), " oslo_2_U3_R4;");
    EXPECT_EQ(cmpPositionTag("okno", 2, 1, 3), " okno_2_U1_R3;");
    EXPECT_EQ(cmpPositionTag("ko", 1, 0, 2), " ko_1_U0_R2;");

    struct AllCase {
        int tip, rng;
        const char* dir;
        int u, r;
        bool takes;
    };
    // The All folder takes a point only at okno, in range 1 (model 6 is also taken with range 0),
    // at gain step 1 and at the model's working REG: REG2 for models 2, 5 and 6, REG3 for models 3
    // and 8. patr, range 2, gain step 0 or another REG are refused, and models 9 and 13 are
    // refused at REG2.
    const AllCase all[] = {
        {2, 1, "okno", 1, 2, true},  {5, 1, "okno", 1, 2, true},  {6, 0, "okno", 1, 2, true},
        {3, 1, "okno", 1, 3, true},  {8, 1, "okno", 1, 3, true},  {3, 2, "okno", 1, 3, false},
        {3, 1, "patr", 1, 3, false}, {3, 1, "okno", 0, 3, false}, {3, 1, "okno", 1, 2, false},
        {9, 1, "okno", 1, 2, false}, {13, 1, "okno", 1, 2, false}};
    for (const AllCase& c : all)
        EXPECT_EQ(allFolderTakes(c.tip, c.rng, c.dir, c.u, c.r), c.takes) << c.tip << " " << c.rng << c.dir;

    // 68_new at okno: "---- 1-1- --1- --11"
    EXPECT_TRUE(oknoTemplateMarks(7, 1, 1));
    // The template has a group of four REG marks for each gain step, starting with u0; the u1
    // group "1-1-" marks only REG1 and REG3. Gain step 0 has no marks, and model 99 has no
    // template.
    EXPECT_FALSE(oknoTemplateMarks(7, 1, 2));
    EXPECT_TRUE(oknoTemplateMarks(7, 3, 4));
    EXPECT_FALSE(oknoTemplateMarks(7, 0, 1));
    EXPECT_FALSE(oknoTemplateMarks(99, 1, 1));

    // The ratio prints with one decimal in a four-wide field and the given separator: 10.46
    // becomes "10,5" and 0 becomes " 0.0"; an empty source leaves the line ending in "; ".
    EXPECT_EQ(testRatioLine(1, 10.46, "ko30", ','), "U1/U0 = 10,5; ko30");
    EXPECT_EQ(testRatioLine(3, 0, "", '.'), "U3/U0 =  0.0; ");
}

// ---------------------------------------------------------------- normalisation and comparison

using Norm = NormTest;

// Model 7-2s (code 3): working REG 3, a short plan that is always copied whole.
class NormUnit : public NormTest {
protected:
    void SetUp() override {
        NormTest::SetUp();
        u = unit(3, 12);
        // The ko amplitude file gives REG3 50 at gain 0 and 120 at gain 1, and REG2 80 at gain 1;
        // 120 is what the okno REG3 point is expected to get.
        writeAmpl(u / "ko" / "ampl.txt", {{3, 0, 50}, {3, 1, 120}, {2, 1, 80}});
        writeSnapshot(u / "okno/u1/r3", 1, "Average spectrum: | first");
        // okno/u1/r3 holds indices 1 and 3, so the test can see that the highest index is chosen.
        writeSnapshot(u / "okno/u1/r3", 3, "Average spectrum: | okno1");
        writeSnapshot(u / "okno2/u1/r3", 2, "Average spectrum: | okno2");
        // This shot's comment has no "Average spectrum" text, and the tests treat the point as
        // having no averaged spectrum.
        writeSnapshot(u / "okno/u1/r2", 1, "captured by hand");
        writeSnapshot(u / "ko/u1/r1", 1, "Average spectrum: | ko");
        writeSnapshot(u / "oslo2/u1/r4", 7, "Average spectrum: | oslo2");
        // Model 3 and unit 12, with the default ku of 2.5, which becomes the KUsil of each
        // normalised shot.
        choose(3, 12);
        manRun.man_ops.set(opNorm);
        manRun.man_ops.set(opCMP);
        manRun.man_ops.set(opRange1);
    }
    fs::path u;
};

TEST_F(NormUnit, GoldenRunOverOneUnit) {
    EXPECT_EQ(w->Norm(), StepResult::Failed) << "the unit has missing points";

    // The captured snapshot of each point is normalised in place: the highest index.
    Snap s = readSnapshot(u / "okno/u1/r3/ZAP3.FOT");
    EXPECT_EQ(s.akor, 120);
    EXPECT_DOUBLE_EQ(s.kusil, 2.5);
    EXPECT_EQ(readSnapshot(u / "okno/u1/r3/ZAP1.FOT").akor, 50000) << "an older shot is left alone";
    EXPECT_EQ(readSnapshot(u / "okno2/u1/r3/ZAP2.FOT").akor, 120);
    s = readSnapshot(u / "ko/u1/r1/ZAP1.FOT");
    // The ko REG1 point has no amplitude, so AKor stays 50000, yet its KUsil is still set to 2.5.
    EXPECT_EQ(s.akor, 50000) << "no amplitude for the point";
    EXPECT_DOUBLE_EQ(s.kusil, 2.5);
    EXPECT_EQ(readSnapshot(u / "okno/u1/r2/ZAP1.FOT").kusil, 1.0) << "no averaged spectrum: untouched";

    // Normalised copies, one per unit and point.
    const fs::path n = normalised() / "7-2s";
    // Each copy is named after the unit number, ZAP12.FOT, and sits under the model's folder at
    // the point's own path.
    for (const char* p : {"okno/u1/r3", "okno2/u1/r3", "ko/u1/r1", "oslo2/u1/r4"})
        EXPECT_EQ(readSnapshot(n / p / "ZAP12.FOT").loaded, 0) << p;
    EXPECT_FALSE(fs::exists(n / "okno/u1/r2"));
    // The All folder keeps the range-1 okno snapshot of the working REG.
    s = readSnapshot(normalised() / "All/7-2s/ZAP12.FOT");
    // Only okno range 1, gain step 1, REG3 qualifies for model 3, so the okno2 shot does not reach
    // All even though it is normalised.
    EXPECT_EQ(s.comment, "Average spectrum: | okno1");
    EXPECT_EQ(s.akor, 120);

    // Comparison copies under the plan's numbers, tagged by position.
    const std::map<std::string, std::string> cmp = {
        {"ZAP12.FOT", "Average spectrum: | okno1 okno_U1_R3;"},
        {"ZAP1.FOT", "Average spectrum: | ko ko_1_U1_R1;"},
        {"ZAP1007.FOT", "Average spectrum: | oslo2 oslo_2_U1_R4;"}};
    // The CMP folder must hold exactly these three files; the plan's other points had nothing to
    // copy.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(u / "CMP")) names.insert(e.path().filename().string());
    EXPECT_EQ(names.size(), cmp.size());
    for (const auto& [file, comment] : cmp) {
        s = readSnapshot(u / "CMP" / file);
        EXPECT_EQ(s.comment, comment) << file;
        if (file == "ZAP12.FOT") {
            // The copy is taken after normalisation and is not corrected a second time, so it
            // keeps 120.
            EXPECT_EQ(s.akor, 120) << "normalised once, by the normalisation pass";
        }
    }

    // norm_log.txt: every point in the pass's order, then the plan's entries.
    const std::string base = u.string();
    std::vector<std::string> expect{"VNum = 12;"};
    const char* positions[] = {"okno", "patr", "ko", "ko15", "ko30", "ko45", "oslo"};
    const std::set<std::string> present = {"okno/u1/r3", "okno2/u1/r3", "ko/u1/r1", "oslo2/u1/r4"};
    // The loop order is position, REG, gain step, range, so okno/u0/r1 is followed by okno2/u0/r1
    // before okno/u1/r1; range 2 exists only at okno, patr and oslo, and it adds a 2 to the folder
    // name.
    for (const std::string p : positions)
        for (int r = 1; r <= 4; ++r)
            for (int g = 0; g <= 3; ++g)
                for (int range = 1; range <= (p == "okno" || p == "patr" || p == "oslo" ? 2 : 1); ++range) {
                    const std::string point =
                        platform::Format("%s%s/u%d/r%d", p, range == 2 ? "2" : "", g, r);
                    // For the hand-captured point the log names the expected file in lower case,
                    // zap1.fot; missing points log their folder instead.
                    if (point == "okno/u1/r2")
                        expect.push_back("Усреднённый спектр не найден: " + base + "/okno/u1/r2/zap1.fot");
                    else if (!present.count(point))
                        expect.push_back("Папка не найдена :" + base + "/" + point);
                }
    // Model 3's comparison plan in its order: 23 points, the same count the plan test expects for
    // 7-2s.
    const std::string cmpPoints[] = {"okno/u1/r1",  "okno/u1/r2",  "okno/u1/r3", "okno/u1/r4",  "okno2/u1/r1",
                                     "ko15/u0/r2",  "ko30/u0/r2",  "ko45/u0/r2", "ko15/u0/r3",  "ko30/u0/r3",
                                     "ko45/u0/r3",  "ko/u1/r1",    "ko/u1/r2",   "ko/u1/r3",    "ko/u1/r4",
                                     "oslo/u1/r1",  "oslo2/u1/r1", "oslo/u1/r2", "oslo2/u1/r2", "oslo/u1/r3",
                                     "oslo2/u1/r3", "oslo/u1/r4",  "oslo2/u1/r4"};
    for (const std::string& point : cmpPoints) {
        if (point == "okno/u1/r2")
            expect.push_back("CMP> Уср. сп не найден: " + base + "/okno/u1/r2/zap1.fot");
        else if (!present.count(point))
            expect.push_back("CMP> папка не найдена: " + base + "/" + point);
    }
    std::vector<std::string> log = normLog();
    ASSERT_FALSE(log.empty());
    // The header carries the time, so only its two ends are checked before it is dropped.
    EXPECT_TRUE(log[0].starts_with("==== ") && log[0].ends_with(": Нормировка ====")) << log[0];
    log.erase(log.begin());
    EXPECT_EQ(log, expect);

    // The summary names the unit and its errors.
    EXPECT_TRUE(memoHas("CMP> VNum = 12, файлов = 3;"));
    const auto lines = memoLines();
    // The summary lists kinds of error, not points: here the many missing comparison folders give
    // one "Папка не найдена" line after the CMP header.
    const auto at = std::find(lines.begin(), lines.end(), "VNum: 12 - ошибки:");
    ASSERT_NE(at, lines.end());
    const std::vector<std::string> summary(at + 1, lines.end());
    EXPECT_EQ(summary, (std::vector<std::string>{"Усреднённый спектр не найден", "ОШИБКИ CMP:",
                                                 "Усреднённый спектр не найден", "Папка не найдена"}));
}

TEST_F(NormUnit, LeavesTheConnectedSensorsRegisterMap) {
    // The connected sensor is a 68_new on firmware 261; the snapshots are of firmware 350.
    setCurrentDevice(261, 7, 0);
    regmap_init(261, 7, 0);
    // Read through pointers taken once: asking for a variable marks the map as changed.
    std::vector<std::pair<std::string, const int*>> vars;
    // Pointers are collected once for every name in the map; mapNow then reads the values without
    // asking by name again.
    for (std::string_view name : regmap::names()) vars.emplace_back(std::string(name), regmap::find(name));
    const auto mapNow = [&] {
        std::map<std::string, int> m;
        for (const auto& [name, v] : vars) m[name] = *v;
        return m;
    };
    const auto sensorMap = mapNow();
    std::map<std::string, int> snapshotMap;
    {
        // Loading such a snapshot re-points the map, which is what Norm must undo.
        TFotFile probe;
        probe.SetPath((u / "okno/u1/r3").string());
        // Loading index 3 of the firmware-350 shots must change at least one variable, or the test
        // below would show nothing.
        ASSERT_EQ(probe.LoadFromFile(3), 0);
        snapshotMap = mapNow();
        ASSERT_NE(snapshotMap, sensorMap);
        // The sensor's map is restored before Norm, so any change seen afterwards comes from Norm.
        regmap_init(261, 7, 0);
    }
    w->Norm();
    const auto after = mapNow();
    // Every variable must equal its value from before the run.
    for (const auto& [name, value] : sensorMap) EXPECT_EQ(after.at(name), value) << name;
    // The snapshot object, which built the snapshot's map during the run, builds it again.
    ASSERT_EQ(fot_file->LoadFromFile((u / "okno/u1/r3/ZAP3.FOT").string()), 0);
    EXPECT_EQ(fot_file->AKor, 120);
    EXPECT_EQ(mapNow(), snapshotMap);
}

TEST_F(NormUnit, CopyWithoutNormalisationLeavesDoneSnapshots) {
    // Only the comparison step runs.
    manRun.man_ops.reset(opNorm);
    // Normalised by an earlier run (AKor 777), or not yet (50000).
    writeSnapshot(u / "okno/u1/r3", 3, "Average spectrum: | done", 777);
    writeSnapshot(u / "okno/u1/r1", 1, "Average spectrum: | fresh");
    writeAmpl(u / "ko" / "ampl.txt", {{3, 1, 120}, {1, 1, 80}});
    w->Norm();
    // The CMP copy of the done shot keeps 777: a shot whose AKor is no longer 50000 is copied
    // without a new correction.
    EXPECT_EQ(readSnapshot(u / "CMP/ZAP12.FOT").akor, 777);
    EXPECT_EQ(readSnapshot(u / "okno/u1/r3/ZAP3.FOT").akor, 777);
    // The fresh okno/u1/r1 shot becomes CMP file 10 with AKor 80, the REG1 gain-1 amplitude from
    // the new ampl.txt.
    EXPECT_EQ(readSnapshot(u / "CMP/ZAP10.FOT").akor, 80);
    EXPECT_EQ(readSnapshot(u / "okno/u1/r1/ZAP1.FOT").akor, 80) << "normalised in place first";
    EXPECT_EQ(readSnapshot(u / "CMP/ZAP1.FOT").akor, 50000) << "ko is copied as it is";
    EXPECT_FALSE(fs::exists(normalised())) << "no normalised tree without the normalisation";
}

TEST_F(NormUnit, FastOptionPicksFixedIndices) {
    manRun.man_fast = true;
    // The fast option is set both in manRun and on its box.
    SetCheckedSilent(w->CheckBoxFast, true);
    // New shots at the fixed indices: 26 at okno, 11 at ko, and 1 at oslo2, beside its existing
    // index 7.
    writeSnapshot(u / "okno/u1/r3", 26, "Average spectrum: | okno26");
    writeSnapshot(u / "ko/u1/r1", 11, "Average spectrum: | ko11");
    writeSnapshot(u / "oslo2/u1/r4", 1, "Average spectrum: | oslo-1");
    w->Norm();
    // Normalisation: 26 at okno, and at other positions 1 on firmware 261 and later.
    EXPECT_EQ(readSnapshot(u / "okno/u1/r3/ZAP26.FOT").akor, 120);
    // Index 3, the highest before this test, is left alone: the fast option does not take the
    // highest index.
    EXPECT_EQ(readSnapshot(u / "okno/u1/r3/ZAP3.FOT").akor, 50000);
    // On firmware 350 the normalised ko copy comes from index 1, not from index 11.
    EXPECT_EQ(readSnapshot(normalised() / "7-2s/ko/u1/r1/ZAP12.FOT").comment, "Average spectrum: | ko");
    // A point without ZAP26.FOT counts as one without averaged spectrum.
    const auto log = normLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Усреднённый спектр не найден: " + (u / "okno2/u1/r3/zap26.fot").string()),
              log.end());
    // Comparison: 11 away from okno and patr; a folder without ZAP26.FOT falls back to ZAP1.FOT.
    EXPECT_EQ(readSnapshot(u / "CMP/ZAP1.FOT").comment, "Average spectrum: | ko11 ko_1_U1_R1;");
    // oslo2 has no ZAP26.FOT, so index 1 is copied rather than the higher index 7.
    EXPECT_EQ(readSnapshot(u / "CMP/ZAP1007.FOT").comment, "Average spectrum: | oslo-1 oslo_2_U1_R4;");
}

TEST_F(NormUnit, FastOptionOnOldFirmwareTakesIndex11) {
    // Firmware 250 is below 261, so the normalised ko copy comes from index 11.
    setCurrentDevice(250, 3, 0);
    manRun.man_fast = true;
    manRun.man_ops.reset(opCMP);
    writeSnapshot(u / "ko/u1/r1", 11, "Average spectrum: | ko11");
    w->Norm();
    EXPECT_EQ(readSnapshot(normalised() / "7-2s/ko/u1/r1/ZAP12.FOT").comment, "Average spectrum: | ko11");
}

TEST_F(NormUnit, UnitWithoutAmplitudeFileKeepsItsCorrection) {
    fs::remove(u / "ko" / "ampl.txt");
    manRun.man_ops.reset(opCMP);
    w->Norm();
    const Snap s = readSnapshot(u / "okno/u1/r3/ZAP3.FOT");
    // Without the amplitude file AKor stays 50000, but KUsil is still set to 2.5.
    EXPECT_EQ(s.akor, 50000);
    EXPECT_DOUBLE_EQ(s.kusil, 2.5);
    const auto log = normLog();
    ASSERT_GE(log.size(), 3u);
    // The log's first line is the header and its second the unit line, so the error about the
    // missing file is the third.
    EXPECT_EQ(log[2], "ошибка: " + (u / "ko/ampl.txt").string());
    EXPECT_TRUE(memoHas("ampl.txt"));
}

TEST_F(NormUnit, SnapshotThatDoesNotLoadIsNeverRewritten) {
    // A damaged shot: the comment reads, the parameter block after it does not.
    writeSnapshot(u / "okno/u1/r3", 5, "Average spectrum: | damaged");
    // The damaged file is ZAP5, the highest index, so it is the one chosen.
    const fs::path file = u / "okno/u1/r3/ZAP5.FOT";
    std::string bytes = testutil::readBytes(file);
    const auto at = bytes.find("PER=128");
    ASSERT_NE(at, std::string::npos);
    // PER=128 becomes PER=60000, so the parameter block no longer loads.
    bytes.replace(at, 7, "PER=60000");
    testutil::writeBytes(file, bytes);
    manRun.man_ops.reset(opCMP);
    w->Norm();
    // The file's bytes are unchanged, and no lower index is tried in its place: the All copy is
    // missing.
    EXPECT_EQ(testutil::readBytes(file), bytes);
    EXPECT_FALSE(fs::exists(normalised() / "All/7-2s/ZAP12.FOT"));
    const auto log = normLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Усреднённый спектр не найден: " + (u / "okno/u1/r3/zap5.fot").string()),
              log.end());
}

TEST_F(NormUnit, FoldersAreFoundWithoutRegardToCase) {
    // Upper-case folder names must still be found, including the amplitude file in KO.
    fs::rename(u / "okno", u / "OKNO");
    fs::rename(u / "ko", u / "KO");
    // An existing upper-case Нормированные folder is used instead of creating a new one.
    fs::create_directories(work / "НОРМИРОВАННЫЕ");
    w->Norm();
    EXPECT_EQ(readSnapshot(u / "OKNO/u1/r3/ZAP3.FOT").akor, 120) << "the amplitude file found in KO";
    EXPECT_TRUE(fs::exists(work / "НОРМИРОВАННЫЕ/All/7-2s/ZAP12.FOT"));
    EXPECT_FALSE(fs::exists(normalised()));
}

TEST_F(NormUnit, FolderThatCannotBeMadeEndsTheStepWithItsLog) {
    // A plain file at the Нормированные path makes the creation of All/7-2s fail.
    testutil::writeBytes(normalised(), "a file in the way");
    EXPECT_THROW(
        {
            try {
                w->Norm();
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()),
                          "Could not create " + (work / "Нормированные/All/7-2s").string());
                // Rethrown after its message is checked, so EXPECT_THROW sees the exception.
                throw;
            }
        },
        std::runtime_error);
    const auto log = normLog();
    // The log has its header and unit line even though Norm left by an exception.
    ASSERT_GE(log.size(), 2u) << "norm_log.txt closed on the way out";
    EXPECT_EQ(log[1], "VNum = 12;");
}

// ---------------------------------------------------------------- error bits and plans

TEST_F(Norm, MissingOknoPointsCountByTemplateAndRange) {
    // Model 7 unit 5 has an amplitude only for REG3 at gain 1, plus a single shot at patr/u0/r1
    // with the comment "x".
    writeAmpl(unit(7, 5) / "ko/ampl.txt", {{3, 1, 100}});
    writeSnapshot(unit(7, 5) / "patr/u0/r1", 1, "x");
    choose(7, 5);  // 68_new: okno points u1r1, u1r3, u2r3, u3r3, u3r4
    manRun.man_ops.set(opNorm);
    // Clears the memo, runs Norm and returns the lines after the unit's error header, or nothing
    // when that header is absent.
    const auto errorsOf = [&]() {
        w->mlog->clear();
        w->Norm();
        const auto l = memoLines();
        const auto at = std::find(l.begin(), l.end(), "VNum: 5 - ошибки:");
        return at == l.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, l.end());
    };
    // No range ticked: a missing okno point is logged, not counted.
    EXPECT_EQ(errorsOf(), std::vector<std::string>{"Усреднённый спектр не найден"});
    manRun.man_ops.set(opRange2);
    // With range 2 ticked, the template's missing okno2 points are counted as well.
    EXPECT_EQ(errorsOf(), (std::vector<std::string>{"Усреднённый спектр не найден", "Папка не найдена"}));
    // Missing comparison folders count only while the window stands at okno.
    manRun.man_ops.reset(opRange2);
    manRun.man_ops.reset(opNorm);
    manRun.man_ops.set(opCMP);
    manRun.man_pos = "ko";
    // At position ko no error is counted, even though comparison folders are missing.
    EXPECT_TRUE(errorsOf().empty());
    manRun.man_pos = "okno";
    EXPECT_EQ(errorsOf(), (std::vector<std::string>{"ОШИБКИ CMP:", "Папка не найдена"}));
}

TEST_F(Norm, PlansByModel) {
    struct Case {
        int code;
        bool fullList;
        int files;
        const char* what;
    };
    // Model 24's plan row is empty; model 39 (code 5) copies 16 files with the full list and none
    // without it; 7-2s and 68_gl copy their whole plans of 23 and 38 either way; 39_new copies its
    // short list of 18.
    const Case cases[] = {
        {24, true, 0, "an empty plan row"},
        {5, false, 0, "39 has no short list"},
        {5, true, 16, "39 with the full list"},
        {3, false, 23, "7-2s: whole plan either way"},
        {4, false, 38, "68_gl: whole plan either way"},
        {6, false, 18, "39_new: its short list"},
    };
    for (const Case& c : cases) {
        choose(c.code, 40);
        // Only the comparison step runs in each case.
        manRun.man_ops.reset();
        manRun.man_ops.set(opCMP);
        SetCheckedSilent(w->CheckBoxCmpFullList, c.fullList);
        // Every point of the plan captured.
        for (const TCmpEntry& e : cmp_plan[c.code]) {
            // Entries with n equal to 0 are skipped, and a point shared by several entries gets
            // its ZAP1.FOT only once.
            if (e.n == 0) continue;
            const std::string dir =
                w->Get_Dir(manRun.man_dir, positionName(e.pos), 40, 1, e.range, c.code, e.u, e.r);
            if (!fs::exists(dir + "/ZAP1.FOT")) writeSnapshot(dir, 1, "Average spectrum: | p");
        }
        // The unit folder exists even for the empty plan, so Fill_cbVnum lists unit 40.
        fs::create_directories(unit(c.code, 40));
        w->Fill_cbVnum();
        w->mlog->clear();
        w->Norm();
        EXPECT_TRUE(memoHas(platform::Format("CMP> VNum = 40, файлов = %d;", c.files))) << c.what;
        std::error_code ec;
        // The CMP folder is removed between cases so counts do not carry over; the error_code
        // overload does not throw when the folder is absent.
        fs::remove_all(unit(c.code, 40) / "CMP", ec);
    }
}

TEST_F(Norm, EveryUnitOfTheListWithProgress) {
    for (int vn : {3, 11, 250}) {
        // Units 3, 11 and 250 get REG3 amplitudes 103, 111 and 350, so each result shows which
        // unit's file was used.
        writeAmpl(unit(3, vn) / "ko/ampl.txt", {{3, 1, 100 + vn}});
        writeSnapshot(unit(3, vn) / "okno/u1/r3", 1, "Average spectrum: | " + std::to_string(vn));
    }
    choose(3, 0);
    // With every unit ticked, the unit number 0 given to choose is not used.
    SetCheckedSilent(w->CheckBoxAll, true);
    manRun.man_ops.set(opNorm);
    w->pb1->setValue(0);
    w->Norm();
    for (int vn : {3, 11, 250}) {
        EXPECT_EQ(readSnapshot(unit(3, vn) / "okno/u1/r3/ZAP1.FOT").akor, 100 + vn);
        // Each unit's All copy is named after that unit's own number.
        EXPECT_EQ(readSnapshot(normalised() / "All/7-2s" / ("ZAP" + std::to_string(vn) + ".FOT")).akor,
                  100 + vn);
    }
    // The progress bar stands at 1000 after the last unit.
    EXPECT_EQ(w->pb1->value(), 1000);
    const auto log = normLog();
    // The log holds one unit line for each unit.
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("VNum = "); }),
        3);

    // An empty list: nothing to normalise, even with a number typed in.
    fs::remove_all(work / "7-2s");
    w->Fill_cbVnum();
    w->cbVnum->setEditText("3");
    manRun.man_vnum = 3;
    SetCheckedSilent(w->CheckBoxAll, false);
    // With an empty list and the all-units box off, the typed 3 is not used, and the step fails
    // with nothing to normalise.
    EXPECT_EQ(w->Norm(), StepResult::Failed);
    EXPECT_TRUE(memoHas("Нечего нормировать"));
    // This run's log holds only its header.
    EXPECT_EQ(normLog().size(), 1u);
}

TEST_F(Norm, Model22KeepsItsGain) {
    writeAmpl(unit(22, 8) / "ko/ampl.txt", {{4, 0, 10}, {4, 1, 33}});
    writeSnapshot(unit(22, 8) / "okno/u1/r4", 1, "Average spectrum: | ms");
    choose(22, 8);
    manRun.man_ops.set(opNorm);
    w->Norm();
    const Snap s = readSnapshot(unit(22, 8) / "okno/u1/r4/ZAP1.FOT");
    // 10 × 4.86 = 48.6, which rounds to 49; model 22 keeps KUsil 1.0 instead of taking ku 2.5.
    EXPECT_EQ(s.akor, 49);
    EXPECT_DOUBLE_EQ(s.kusil, 1.0);
}

// ---------------------------------------------------------------- gain-step test

using GainTest = NormTest;

TEST_F(GainTest, RatiosFromKo30ThenKo45) {
    // Comma as decimal separator; TearDown sets it back to the dot.
    dec_sep = ',';
    choose(7, 12);
    // ko30 gives REG1 105/10 = 10.5 and REG3 200/20 = 10.0; ko45 gives REG2 gain 2 265/10 = 26.5,
    // and its gain-1 value 999 is not used because ko30 already filled U1.
    writeAmpl(unit(7, 12) / "ko30/ampl.txt", {{1, 0, 10}, {1, 1, 105}, {3, 0, 20}, {3, 1, 200}});
    writeAmpl(unit(7, 12) / "ko45/ampl.txt", {{2, 0, 10}, {2, 1, 999}, {2, 2, 265}});
    EXPECT_EQ(w->Test(), StepResult::Done);
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(unit(7, 12) / "CMP/test.txt", lines));
    ASSERT_EQ(lines.size(), 4u);
    // The first line starts with the unit number; the rest is checked only for its final ';'.
    EXPECT_TRUE(lines[0].starts_with("VNum = 12; ") && lines[0].ends_with(";")) << lines[0];
    // ko30's later REG replaces the earlier; ko45 fills only what ko30 left empty.
    EXPECT_EQ(lines[1], "U1/U0 = 10,0; ko30");
    EXPECT_EQ(lines[2], "U2/U0 = 26,5; ko45");
    EXPECT_EQ(lines[3], "U3/U0 =  0,0; ");
    std::string bytes = testutil::readBytes(unit(7, 12) / "CMP/test.txt");
    // Lines end with CR LF.
    EXPECT_NE(bytes.find("ko30\r\n"), std::string::npos);
}

TEST_F(GainTest, MissingFilesAndUnitLists) {
    choose(7, 12);
    fs::create_directories(unit(7, 12));
    // With no amplitude file in either folder the step fails, but it still writes test.txt with
    // zero ratios.
    EXPECT_EQ(w->Test(), StepResult::Failed);
    EXPECT_TRUE(memoHas("Error reading ..\\12\\ko30\\ampl30.txt;"));
    EXPECT_TRUE(memoHas("Error reading ..\\12\\ko45\\ampl45.txt;"));
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(unit(7, 12) / "CMP/test.txt", lines));
    // The separator is the dot again, as set in SetUp.
    EXPECT_EQ(lines[1], "U1/U0 =  0.0; ");

    // Not every unit: the typed number whatever the list holds.
    w->cbVnum->clear();
    // With the list empty, unit 77 from man_vnum is the one tested.
    manRun.man_vnum = 77;
    // REG1 at gain 3 is 30 against 10 at gain 0, which gives U3/U0 = 3.0.
    writeAmpl(unit(7, 77) / "ko30/ampl.txt", {{1, 0, 10}, {1, 3, 30}});
    EXPECT_EQ(w->Test(), StepResult::Done);
    ASSERT_TRUE(platform::readTextLines(unit(7, 77) / "CMP/test.txt", lines));
    EXPECT_EQ(lines[3], "U3/U0 =  3.0; ko30");
    // Every unit of an empty list: nothing to do.
    SetCheckedSilent(w->CheckBoxAll, true);
    // With every unit ticked and an empty list, the step fails.
    EXPECT_EQ(w->Test(), StepResult::Failed);
    EXPECT_TRUE(memoHas("Нечего нормировать"));
}

TEST_F(GainTest, UnsavedFileIsReportedAndTheRunGoesOn) {
    choose(7, 12);
    writeAmpl(unit(7, 12) / "ko30/ampl.txt", {{1, 0, 10}, {1, 1, 20}});
    // A folder at test.txt's path stops the file from being written; unlike the Norm case with a
    // blocked folder, the step returns Failed instead of throwing.
    fs::create_directories(unit(7, 12) / "CMP/test.txt");  // a folder in the file's place
    EXPECT_EQ(w->Test(), StepResult::Failed);
    EXPECT_TRUE(memoHas("Could not create " + (unit(7, 12) / "CMP/test.txt").string()));
}

}  // namespace
}  // namespace prodtest

namespace prodtest {
namespace {

// The run button with the post-processing page's boxes: both steps run in their order, every
// unit of the list, and the run reports no failed step.
TEST_F(NormUnit, RunButtonNormalisesComparesAndTests) {
    writeAmpl(u / "ko30" / "ampl.txt", {{1, 0, 10}, {1, 1, 35}});
    // cbUR[5] is ticked together with the norm, comparison and test boxes, every unit and range 1;
    // man_ops is cleared first, so the run must set the steps from the boxes.
    w->cbUR[5]->setChecked(true);
    for (QCheckBox* b : {w->cbNorm, w->cbCMP, w->cba, w->CheckBoxAll, w->cbrange1}) SetCheckedSilent(b, true);
    manRun.man_rerun = false;
    manRun.man_ops.reset();
    w->btDOClick();
    EXPECT_EQ(readSnapshot(normalised() / "All/7-2s/ZAP12.FOT").akor, 120);
    EXPECT_TRUE(fs::exists(u / "CMP/ZAP12.FOT"));
    std::vector<std::string> test;
    ASSERT_TRUE(platform::readTextLines(u / "CMP/test.txt", test));
    // ko30 REG1 gives 35/10 = 3.5.
    EXPECT_EQ(test[1], "U1/U0 =  3.5; ko30");
    EXPECT_TRUE(memoHas("===== FINISH ====="));
    const auto lines = memoLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l == "Failed steps: 6 Norm";  // the unit has points missing, nothing else failed
    }));
    // The run leaves man_busy false when it finishes.
    EXPECT_FALSE(manRun.man_busy);
}

}  // namespace
}  // namespace prodtest
