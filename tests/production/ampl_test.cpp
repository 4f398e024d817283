// The amplitude file as the firmware-constants generator and readampl read it, and the small
// calculations of the capture and zero-level steps.
#include "factory/ampl.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>

#include "common/temp_dir.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "platform/textfile.h"
#include "production/fm_manufacture.h"
#include "window_fixture.h"

namespace prodtest {
namespace {

namespace fs = std::filesystem;

// One unit's record: a measured point, an unstable one (-1), a REG whose tracking failed, a REG
// never measured and one measured in the raw F0 encoding.
TAmplRecord goldenRecord() {
    // Fields left unset keep their defaults: REG[2] is never touched, which is why the golden body
    // has no "REG = 3" line at all.
    TAmplRecord r;
    // These four fields make the header line of kGoldenBody. Leica is printed with one decimal in
    // a field of eight, so 2500.0f comes out as "  2500.0".
    r.VNum = 1205;
    r.Leica = 2500.0f;
    r.SSE = 4321;
    r.KU = 6.52;
    // Printed as "ZL0 =  1234; (reg = 3; usil = 0; dl = 0.3)". The value sits in a field of six,
    // and one of the 3s shows as dl = 0.3, so dl is kept in tenths, as dL is below.
    r.Zl0 = {1234, 3, 3, 0};
    TAmplReg& r1 = r.REG[0];
    r1.F0 = 24.5;
    r1.Dev = 960;
    r1.zl00 = 1200;
    // Amplitude, spread, distance and distance spread. They print as Amp =  1000, dA =  1% (12 /
    // 1000.4 × 100 = 1.2, shown whole), L =  2500.3 and dL = 0.3 (tenths).
    r1.U[0] = {1000.4, 12, 2500.34, 3};
    // -1 in every field prints as Amp =    -1, dA = 100% (-1 / -1 × 100) and dL = -0.1. The
    // calibration test expects this same form for readings that never settle.
    r1.U[1] = {-1, -1, -1, -1};
    TAmplReg& r2 = r.REG[1];
    r2.F0 = 24.5;
    r2.Dev = 960;
    r2.zl00 = 1200;
    // A nonzero SLED makes the REG line end in ERROR with no gain lines under it. Writing the file
    // then raises kAmpErrSled, which is checked below.
    r2.SLED = 50;
    TAmplReg& r4 = r.REG[3];
    r4.F0 = 25;
    r4.Dev = 50;
    r4.zl00 = 1200;
    // 2999.5 prints as Amp =  3000, so the amplitude is rounded to the nearest whole; 30 / 2999.5
    // × 100 gives dA =  1%.
    r4.U[3] = {2999.5, 30, 2503.4, 0};
    return r;
}

// What the file holds after its first, time-stamped line: CRLF endings, then the closing rule and
// one Windows-1251 summary line per raised error.
const char* const kGoldenBody =
    "VNum=1205; Leica=  2500.0; SSE=4321; KU=6.52\r\n"
    "ZL0 =  1234; (reg = 3; usil = 0; dl = 0.3)\r\n"
    "====================================================\r\n"
    "REG = 1; F0 = 24.5; Dev = 960; zl00 =  1200; lz = 0;***********\r\n"
    "  Usil = 0; Amp =  1000; dA =  1%; L =  2500.3; dL = 0.3;\r\n"
    "  Usil = 1; Amp =    -1; dA = 100%; L =    -1.0; dL = -0.1;\r\n"
    "REG = 2; F0 = 24.5; Dev = 960; SLED = 50; zl00 =  1200; ERROR;\r\n"
    "REG = 4; F0 = 25.0; Dev =  50; zl00 =  1200; lz = 0;***********\r\n"
    "  Usil = 3; Amp =  3000; dA =  1%; L =  2503.4; dL = 0.0;\r\n"
    "==================================================\r\n"
    "\xCE\xF8\xE8\xE1\xEA\xE8 \xF1\xFA\xB8\xEC\xE0:\r\n"                  // Ошибки съёма:
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEB\xE5\xE6\xE5\xED\xE8\xFF PLL;\r\n"  // Ошибка слежения PLL;
    "\xD0\xE0\xE7\xE1\xF0\xEE\xF1 \xEF\xEE\xEA\xE0\xE7\xE0\xED\xE8\xE9;\r\n";  // Разброс показаний;

// Shares the window w, the dialog recorder and the global manRun through WindowTest. dir gives
// each test a folder of its own for the written files.
class AmplFile : public WindowTest {
protected:
    testutil::TempDir dir{"kavampl"};
};

TEST_F(AmplFile, GoldenFileWithItsSummaryReadsBack) {
    // kAmpErrUnstable is seeded before the write and kAmpErrSled comes from the record, so the
    // summary holds both lines.
    manRun.man_amperr.clear();
    manRun.man_amperr.push_back(kAmpErrUnstable);
    const std::string folder = (dir.path() / "kav" / "1205" / "ko").string();
    ASSERT_TRUE(w->WriteAmplFile(folder, "ampl.txt", goldenRecord()));
    EXPECT_TRUE(ampErrRaised(manRun, kAmpErrSled)) << "the REG whose tracking failed";
    // AmplWriteErrors works on the file named here. With that file missing the step fails and
    // nothing is created, as the test for a file that is gone shows.
    manRun.man_repfile = folder + "/ampl.txt";
    // Failed rather than Done because the raised errors are not warnings only; compare the
    // warnings test.
    EXPECT_EQ(w->AmplWriteErrors(), StepResult::Failed);
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].kind, platform::DialogKind::Error);
    EXPECT_TRUE(dialogs.asked()[0].cancelOnly) << "the summary's one button is Cancel";
    EXPECT_EQ(dialogs.asked()[0].text, "Ошибки съёма:\nОшибка слежения PLL;\nРазброс показаний;\n");

    std::string bytes;
    ASSERT_TRUE(platform::readFileBytes(manRun.man_repfile, bytes));
    const auto firstEnd = bytes.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos);
    // The date and time of writing first, in the program's one form.
    EXPECT_EQ(bytes.substr(0, 10), nowText().substr(0, 10));
    EXPECT_GE(firstEnd, 17u);
    EXPECT_EQ(bytes.substr(firstEnd + 2), kGoldenBody);

    // readampl fills the table as [gain][REG - 1][field]. table[1][0][0] is Usil = 1 of REG 1 and
    // table[3][3][0] is Usil = 3 of REG 4. table[0][1][0], REG 2 at gain 0, keeps its zero start
    // because REG 2's line is an ERROR line.
    TAmplTable table{};
    ASSERT_EQ(readampl(manRun.man_repfile, table), 0);
    EXPECT_EQ(table[0][0][0], 1000);
    EXPECT_EQ(table[1][0][0], -1);
    EXPECT_EQ(table[3][3][0], 3000);
    EXPECT_EQ(table[0][1][0], 0) << "no gain lines under a lost tracking";

    // The firmware-constants generator's ZL0: between the first "=" and the next ";" of line 3.
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(manRun.man_repfile, lines));
    const std::string& l3 = lines.at(2);
    const auto eq = l3.find('='), semi = l3.find(';', eq);
    EXPECT_EQ(std::stoi(l3.substr(eq + 1, semi - eq - 1)), 1234);
    // manRun is global and outlives the test, so the path and the error set are cleared for the
    // tests after it.
    manRun.man_repfile.clear();
    manRun.man_amperr.clear();
}

TEST_F(AmplFile, WarningsOnlyAndBit2OnlyWithL0) {
    // Both are warnings: the step ends Done and the dialog is a Warning.
    manRun.man_amperr = {kAmpErrZl0Typical, kAmpErrF0};
    // With L0 unticked the ZL0 warning is left out of the text; ticking it again brings it back,
    // ahead of the F0 line.
    SetCheckedSilent(w->cbl0, false);
    EXPECT_EQ(w->AmplWriteErrors(), StepResult::Done);
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].kind, platform::DialogKind::Warning);
    EXPECT_TRUE(dialogs.asked()[0].cancelOnly);
    EXPECT_EQ(dialogs.asked()[0].text, "Ошибки съёма:\nF0 - разные;\n");
    SetCheckedSilent(w->cbl0, true);
    w->AmplWriteErrors();
    EXPECT_EQ(dialogs.asked().back().text,
              "Ошибки съёма:\nZL0 сильно отличается от типичного значения;\nF0 - разные;\n");
    manRun.man_amperr.clear();
    dialogs.clear();
    EXPECT_EQ(w->AmplWriteErrors(), StepResult::Done);
    EXPECT_TRUE(dialogs.asked().empty()) << "an empty set shows nothing";
}

TEST_F(AmplFile, SummaryForAFileThatIsGoneFailsAndLeavesTheRunToTheSequencer) {
    manRun.man_amperr = {kAmpErrSled};
    manRun.man_repfile = (dir.path() / "missing" / "ampl.txt").string();
    // Set by hand to show that a failing summary leaves man_busy as it was.
    manRun.man_busy = true;
    EXPECT_EQ(w->AmplWriteErrors(), StepResult::Failed);
    EXPECT_TRUE(manRun.man_busy) << "the sequencer ends the run";
    EXPECT_FALSE(fs::exists(manRun.man_repfile));
    manRun.man_busy = false;
    manRun.man_repfile.clear();
    manRun.man_amperr.clear();
}

TEST_F(AmplFile, FlangeFieldKeepsItsValueForTheModelInMemory) {
    manRun.man_tip = 13;
    // flangeW is indexed one past the model's device index.
    const std::size_t at = static_cast<std::size_t>(getdevindexbycode(13) + 1);
    w->flangeW[at] = 10;
    struct Case {
        const char* typed;
        double kept;
        bool emptied;
    };
    // The cases build on each other. A rejected entry empties the field and keeps the last
    // accepted value, so after "300" each rejected entry keeps 300. Both bounds, 0 and 300, are
    // accepted.
    const Case cases[] = {{"12.5", 12.5, false}, {"0", 0, false},   {"300", 300, false},
                          {"301", 300, true},    {"-1", 300, true}, {"abc", 300, true}};
    for (const Case& c : cases) {
        // The dot is swapped for dec_sep, the separator the field parses with.
        w->edflange->setText(QString::fromLatin1(c.typed).replace('.', QChar(dec_sep)));
        w->edflangeExit();
        EXPECT_DOUBLE_EQ(w->flangeW[at], c.kept) << c.typed;
        EXPECT_EQ(w->edflange->text().isEmpty(), c.emptied) << c.typed;
    }
}

TEST(AmplTables, ZeroLevelDefaults) {
    // Models without a default give 0, and so does -1.
    const std::pair<int, int> cases[] = {{0, 0},    {1, 1800},  {3, 1500},  {12, 1200}, {11, 600},
                                         {19, 800}, {21, 660},  {23, 1000}, {29, 550},  {30, 750},
                                         {38, 0},   {44, 1000}, {45, 0},    {-1, 0}};
    for (const auto& [model, value] : cases) EXPECT_EQ(zl0def(model), value) << "model " << model;
}

TEST(AmplTables, StabilityWindow) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> dist;  // repeated as the 22 readings 0..21, last one varied
        std::uint16_t amp, lastAmp;
        std::uint32_t lastDist;
        int k, tol;
        bool accepted;
    };
    const Case cases[] = {
        {"steady at the 22nd reading", {25000}, 1000, 1000, 25000, 21, 4, true},
        {"21 readings are not yet a window", {25000}, 1000, 1000, 25000, 20, 4, false},
        {"spread equal to the tolerance", {25000}, 1000, 1000, 25004, 21, 4, false},
        {"spread just below", {25000}, 1000, 1000, 25003, 21, 4, true},
        {"amplitude ratio 1.25", {25000}, 1000, 1250, 25000, 21, 20, false},
        {"amplitude ratio below 1.25", {25000}, 1000, 1249, 25000, 21, 20, true},
        {"a zero amplitude", {25000}, 1000, 0, 25000, 21, 20, false},
    };
    for (const Case& c : cases) {
        // All 301 readings are filled, and only the one at index k differs, so the window ending
        // at k holds at most one outlier.
        std::vector<std::uint32_t> d(301, c.dist[0]);
        std::vector<std::uint16_t> a(301, c.amp);
        d[static_cast<std::size_t>(c.k)] = c.lastDist;
        a[static_cast<std::size_t>(c.k)] = c.lastAmp;
        EXPECT_EQ(judgeReadings(d, a, c.k, c.tol).accepted, c.accepted) << c.name;
    }
    // Drifting up to reading 279, steady after: the 300th reading is the first accepted.
    std::vector<std::uint32_t> d(301);
    std::vector<std::uint16_t> a(301, 900);
    // Distance climbs by 25 per reading up to index 279 and holds after it.
    for (int k = 0; k <= 300; ++k) d[static_cast<std::size_t>(k)] = 20000 + 25 * std::min(k, 279);
    // At 298 the window reaches back to index 278, which is 25 below the rest, over the tolerance
    // of 20. At 299 every averaged reading comes from 279 on, so the mean is exactly 20000 + 25 ×
    // 279 = 26975.
    EXPECT_FALSE(judgeReadings(d, a, 298, 20).accepted);
    const ReadingsWindow w = judgeReadings(d, a, 299, 20);
    EXPECT_TRUE(w.accepted);
    EXPECT_DOUBLE_EQ(w.meanDist, 20000 + 25 * 279);
    EXPECT_DOUBLE_EQ(w.meanAmp, 900);
}

TEST(AmplTables, TolerancesByModelAndPoint) {
    const std::tuple<int, bool, int> cases[] = {{12, true, 4}, {13, true, 2}, {24, true, 2},  {25, true, 3},
                                                {39, true, 6}, {44, true, 6}, {13, false, 20}};
    for (const auto& [model, working, tol] : cases)
        EXPECT_EQ(readingsTolerance(model, working), tol) << "model " << model;
}

TEST(AmplTables, N0ByReferenceDistance) {
    // Exactly 2000.0 gives 5, not the 392 the formula gives a tenth above it.
    EXPECT_EQ(amplN0(2000.0f, 50), 5);
    EXPECT_EQ(amplN0(2000.1f, 50), 392) << "trunc(20001 / 50 + 0.5) - 8";
    EXPECT_EQ(amplN0(6100.0f, 37), 1641) << "trunc(1648.6 + 0.5) - 8";
}

TEST(AmplTables, F0AndDevInBothEncodings) {
    struct Case {
        std::uint16_t hi, lo, dev;
        double f0;
        std::uint16_t devOut;
    };
    // With a high word of 1, both words are read as one count, hi × 65536 + lo: 1 × 65536 + 0xEB85
    // = 125829, which over 5242.87857 gives F0 = 24, and Dev is divided by 1.28. The other rows
    // take hi as whole units and lo as 1/65536 parts, with Dev unchanged.
    const Case cases[] = {
        {1, 0xEB85, 64, 24, 50},      // 125829 sensor units; 64 / 1.28
        {1, 0xF400, 99, 24, 77},      // 128000 / 5242.87857 = 24.41, cut after + 0.5
        {24, 32768, 960, 24.5, 960},  // whole and 1/65536 parts
        {25, 0, 100, 25.0, 100},
    };
    for (const Case& c : cases) {
        double f0 = 0;
        std::uint16_t dev = 0;
        decodeF0Dev(c.hi, c.lo, c.dev, f0, dev);
        EXPECT_DOUBLE_EQ(f0, c.f0) << c.hi << " " << c.lo << " " << c.dev;
        EXPECT_EQ(dev, c.devOut) << c.dev;
    }
}

TEST(AmplTables, ZeroLevelAtTheWorkingPoint) {
    // -20 marks L0 not ticked and -10 a working point with no accepted distance. -20 is the "ZL0 =
    // -20" that the calibration test reads back.
    EXPECT_EQ(zl0AtWorkingPoint(false, 1200, 2500.0f, 2503.4), -20) << "not ticked";
    EXPECT_EQ(zl0AtWorkingPoint(true, 1200, 2500.0f, -1), -10) << "never accepted";
    EXPECT_EQ(zl0AtWorkingPoint(true, 1200, 2500.0f, 0), -10);
    EXPECT_EQ(zl0AtWorkingPoint(true, 1200, 2500.0f, 2496.25), 1163) << "1200 - trunc(37.5)";
}

TEST(AmplTables, ZeroLevelCorrection) {
    std::int32_t z = 0;
    // The correction is the measured value less ten times the reference, plus 0.5 and truncated,
    // then added to the first argument: 61234 - 61000 = 234, and 450 + 234 = 684.
    EXPECT_TRUE(zl0Corrected(450, 61234, 6100.0, z));
    EXPECT_EQ(z, 684);
    EXPECT_FALSE(zl0Corrected(0, 60990, 6100.0, z)) << "a negative correction";
    EXPECT_EQ(z, -9) << "trunc(-9.5)";
    EXPECT_TRUE(zl0Corrected(0, 61000, 6100.0, z));
    EXPECT_EQ(z, 0);
    // z is set even when the call returns false: here 65000 + 600 = 65600.
    EXPECT_FALSE(zl0Corrected(65000, 61600, 6100.0, z)) << "beyond the register";
    EXPECT_EQ(z, 65600);
}

// Renders each planned REG as "d<range> R<REG> <settle ms>:" followed by its gains, so whole plans
// compare as lists of strings.
std::vector<std::string> planText(const std::vector<CaptureReg>& plan) {
    std::vector<std::string> out;
    for (const CaptureReg& r : plan) {
        std::string s = "d" + std::to_string(r.range) + " R" + std::to_string(r.R) + " " +
                        std::to_string(r.settleMs) + ":";
        for (int u : r.U) s += " U" + std::to_string(u);
        out.push_back(s);
    }
    return out;
}

TEST(AmplTables, CapturePointPlan) {
    // ur is indexed [gain][REG], with slot 0 unused. all ticks REGs 1 to 4 at every gain; some
    // ticks only U0 R1, U1 R3 and U3 R4.
    std::array<std::array<bool, 5>, 4> all{};
    for (auto& u : all)
        for (int r = 1; r <= 4; ++r) u[static_cast<std::size_t>(r)] = true;
    std::array<std::array<bool, 5>, 4> some{};
    some[0][1] = some[3][4] = some[1][3] = true;
    struct Case {
        const char* name;
        int model;
        const char* pos;
        bool r1, r2;
        const std::array<std::array<bool, 5>, 4>& ur;
        std::vector<std::string> plan;
    };
    // Plans list REGs in ascending order, each with its gains ascending. At oslo, range 2 keeps
    // only R4 for models 4 and 12; at ko it keeps every ticked REG.
    const Case cases[] = {
        {"model 4 at oslo: range 2 skips U3 R4",
         4,
         "oslo",
         false,
         true,
         some,
         {"d2 R1 500: U0", "d2 R3 500: U1", "d2 R4 500:"}},
        {"model 12 at oslo, both ranges",
         12,
         "oslo",
         true,
         true,
         some,
         {"d1 R1 500: U0", "d1 R3 500: U1", "d1 R4 500: U3", "d2 R4 500: U3"}},
        {"model 15 at oslo: no range 2, long settle at R2 and R3",
         15,
         "oslo",
         true,
         true,
         all,
         {"d1 R1 500: U0 U1 U2 U3", "d1 R2 2000: U0 U1 U2 U3", "d1 R3 2000: U0 U1 U2 U3",
          "d1 R4 500: U0 U1 U2 U3"}},
        {"model 12 at ko: range 2 keeps every REG",
         12,
         "ko",
         false,
         true,
         some,
         {"d2 R1 500: U0", "d2 R3 500: U1", "d2 R4 500: U3"}},
        {"neither range", 12, "ko", false, false, all, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(planText(capturePlan(c.model, c.pos, c.r1, c.r2, c.ur)), c.plan) << c.name;
}

TEST(AmplTables, DefaultConfigurationNames) {
    // An unknown configuration shows its number. 0 gets the error text that the capture's
    // configuration question also shows.
    EXPECT_EQ(defConfName(0), "ОШИБКА!!! defconf не определён");
    EXPECT_EQ(defConfName(3), "Лабораторная");
    EXPECT_EQ(defConfName(7), "7");
    EXPECT_EQ(remakeWindow(20), 2);
    EXPECT_EQ(remakeWindow(26), 3);
    EXPECT_EQ(remakeWindow(39), 6);
    EXPECT_EQ(remakeWindow(12), 4);
}

}  // namespace
}  // namespace prodtest
