// Readers of one sensor's factory results, checked against the files production writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_dir.h"
#include "factory/ampl.h"
#include "lmaline/source_gen_data.h"
#include "platform/textfile.h"
#include "production/fm_manufacture.h"

namespace fs = std::filesystem;
using namespace srcgen;

namespace {

// Creates the parent folders first so nested paths such as ko6/ampl.txt can be written; a failed
// write ends only this helper through ASSERT_TRUE, and the calling test goes on.
void put(const fs::path& p, const std::vector<std::string>& lines) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(platform::writeTextLines(p, lines));
}

// Builds ampl.txt through the same amplFileLines writer that production uses, so the readers are
// checked against real padding and layout rather than hand-made text.
std::vector<std::string> amplWithZl0(int zl0) {
    TAmplRecord rec;
    rec.VNum = 7;
    rec.Zl0.ZL0 = zl0;
    return amplFileLines(rec, "01.02.2026 9:05:00", '.');
}

TEST(SrcGenInputs, DigitsOnlyTable) {
    EXPECT_EQ(DigitsOnly("3995"), "3995");
    EXPECT_EQ(DigitsOnly("18 012"), "18012");
    EXPECT_EQ(DigitsOnly("\t12\t3 "), "123");
    EXPECT_EQ(DigitsOnly("-4000"), "err");
    EXPECT_EQ(DigitsOnly("40x"), "err");
    EXPECT_EQ(DigitsOnly(""), "");
}

// Only the middle value survives: 200 and 10000 both read as -1, so a ZL0 outside the range
// readZl0 accepts counts as missing.
TEST(SrcGenInputs, Zl0FromTheAmplitudeFileProductionWrites) {
    testutil::TempDir t("srcgen");
    put(t / "ko6/ampl.txt", amplWithZl0(350));  // "ZL0 =   350;" padded by the writer
    EXPECT_EQ(readZl0(t.path().string(), false), 350);
    put(t / "ko6/ampl.txt", amplWithZl0(200));
    EXPECT_EQ(readZl0(t.path().string(), false), -1);
    put(t / "ko6/ampl.txt", amplWithZl0(10000));
    EXPECT_EQ(readZl0(t.path().string(), false), -1);
}

// The folder name is matched whatever its case, since both ko6 and KO6 are read. Once KO6 exists
// it wins over ko, even when it is too short to hold a value.
TEST(SrcGenInputs, Zl0PrefersKo6OverKoAndFallsBackToKo) {
    testutil::TempDir t("srcgen");
    put(t / "ko/ampl.txt", amplWithZl0(420));
    EXPECT_EQ(readZl0(t.path().string(), false), 420);
    put(t / "KO6/ampl.txt", amplWithZl0(380));
    EXPECT_EQ(readZl0(t.path().string(), false), 380);
    put(t / "KO6/ampl.txt", {"only", "two"});  // too short: no value, no fallback
    EXPECT_EQ(readZl0(t.path().string(), false), -1);
}

// With the second argument true, L0 comes from the second line of cmp/report_man.txt. Without that
// file, the same line index of ko/ampl.txt is used, so "L0 = 777;" is taken rather than the ZL0
// line.
TEST(SrcGenInputs, Zl0OfPyxChFromTheModeReportSecondLine) {
    testutil::TempDir t("srcgen");
    // The mode report's summary block: its second line ends with the L0 state.
    put(t / "cmp/report_man.txt",
        {"===== 01.02.2026 9:05:00> TEST FINISHED =====", "ALL MODES SUCCESSFULL; L0 = 350;", "Reg1 ok; "});
    EXPECT_EQ(readZl0(t.path().string(), true), 350);
    fs::remove(t / "cmp/report_man.txt");
    put(t / "ko/ampl.txt", {"a", "L0 = 777;", "ZL0 = 500;"});
    EXPECT_EQ(readZl0(t.path().string(), true), 777);  // same line index in ko/ampl.txt
}

// The number is read after '=' up to ';'. With no '=' the read starts at the line's start, while a
// missing ';' or non-digits give -1.
TEST(SrcGenInputs, Zl0LineEdgeCases) {
    EXPECT_EQ(zl0FromLine(" 450;"), 450);     // no "=": from the line's start
    EXPECT_EQ(zl0FromLine("ZL0 = 450"), -1);  // no ";" after "="
    EXPECT_EQ(zl0FromLine("ZL0 = ab;"), -1);
}

// A pair needs two lines that each pass DigitsOnly after blanks are dropped. A minus sign gives
// "err", and a single line or a missing file also yields no pair.
TEST(SrcGenInputs, CurrentAndInclinometerPairs) {
    testutil::TempDir t("srcgen");
    put(t / "cur.txt", {"3995", "18 012"});
    const auto cur = readDigitPair((t / "cur.txt").string());
    ASSERT_TRUE(cur);
    EXPECT_EQ(cur->first, "3995");
    EXPECT_EQ(cur->second, "18012");
    put(t / "incl.txt", {"-12", "300"});
    EXPECT_FALSE(readDigitPair((t / "incl.txt").string()));
    put(t / "incl.txt", {"1200"});
    EXPECT_FALSE(readDigitPair((t / "incl.txt").string()));
    EXPECT_FALSE(readDigitPair((t / "none.txt").string()));
}

TEST(SrcGenInputs, RtcLine) {
    testutil::TempDir t("srcgen");
    put(t / "rtc.txt", {"01.02.2026 > RTC OK;"});
    EXPECT_TRUE(readRtcOk((t / "rtc.txt").string()));
    put(t / "rtc.txt", {"RTC ERROR"});
    EXPECT_FALSE(readRtcOk((t / "rtc.txt").string()));
}

// The sensor number must match whole, so "1" and "2" do not take the line written for 12. In the
// second check the only item sits at index 0, which matchFzItem skips.
TEST(SrcGenInputs, FzagOfSensorTwelveIsNotSensorOnes) {
    const auto lines = fzagTxtLines("01.02.2026 9:05:00", 12, "HW_A");
    EXPECT_FALSE(fzagIsFor(lines[0], "1"));
    EXPECT_TRUE(fzagIsFor(lines[0], "12"));
    EXPECT_FALSE(fzagIsFor(lines[0], "2"));
    EXPECT_FALSE(fzagIsFor(lines[0], ""));
    const std::vector<std::string> items = {"", "hw_b.fzg", "HW_A.fzg", "hw_a.fzg"};
    EXPECT_EQ(matchFzItem(items, lines[1]), 2);
    EXPECT_EQ(matchFzItem({"hw_a.fzg"}, lines[1]), -1);  // the empty first item is never taken
}

// A missing file reads as -2 and a ZNUM with no number as -3, which keeps both apart from a real
// value.
TEST(SrcGenInputs, ZnumTxtAsProductionWritesIt) {
    testutil::TempDir t("srcgen");
    const std::string dir = t.path().string();
    EXPECT_EQ(readZnumTxt(dir), -2);
    put(t / "CMP/znum.txt", {nowText() + " > ZNUM = 4863;"});
    EXPECT_EQ(readZnumTxt(dir), 4863);
    put(t / "CMP/znum.txt", {nowText() + " > ZNUM = ;"});
    EXPECT_EQ(readZnumTxt(dir), -3);
}

// cbvnzn overrides whatever znum.txt holds. Without cbznt the file is not consulted and the result
// is -1, and with n at -1 the result is -1 as well.
TEST(SrcGenInputs, GetznRules) {
    testutil::TempDir t("srcgen");
    put(t / "cmp/znum.txt", {"01.02.2026 9:05:00 > ZNUM = 900;"});
    GetznInput in{5, true, false, true, t.path().string()};
    EXPECT_EQ(getzn(in).zn, 900);
    EXPECT_TRUE(getzn(in).fileExists);
    in.cbvnzn = true;  // ZNum=VNum whatever znum.txt holds
    EXPECT_EQ(getzn(in).zn, 5);
    EXPECT_TRUE(getzn(in).showInEdit);
    in.cbvnzn = false;
    in.cbznt = false;  // file condition without the file option
    EXPECT_EQ(getzn(in).zn, -1);
    in.n = -1;
    EXPECT_EQ(getzn(in).zn, -1);
}

// Only a mo.znum1 line marked //! counts, and the first one is used. Hex values are read, and 0 or
// a missing file give -1.
TEST(SrcGenInputs, ZnumFromAGeneratedInitFile) {
    testutil::TempDir t("srcgen");
    put(t / "init.cpp", {"mo.vnum = 1;", "mo.znum1 = 4863;//! //serial", "mo.znum1 = 77;"});
    EXPECT_EQ(GetZnFromInit((t / "init.cpp").string()), 4863);
    put(t / "init.cpp", {"  mo.znum1 = 0x12FF;//! x"});
    EXPECT_EQ(GetZnFromInit((t / "init.cpp").string()), 0x12FF);
    put(t / "init.cpp", {"mo.znum1 = 0;//!"});
    EXPECT_EQ(GetZnFromInit((t / "init.cpp").string()), -1);
    EXPECT_EQ(GetZnFromInit((t / "missing.cpp").string()), -1);
}

// With noff set, a span zn0..zn0+k that holds 255 gets one more: 250+10 gives 261, while 250+4
// stays 254. Going past 65535 gives 0 and clears ZNum0, and set is always the opposite of clear.
TEST(SrcGenInputs, AutoZnumTable) {
    struct Case {
        int zn0, k;
        bool noff;
        int zn;
        bool clear;
    };
    const Case cases[] = {
        {250, 10, true, 261, false},  // 255 lies in 250..260
        {250, 10, false, 260, false}, {250, 4, true, 254, false},
        {100, -1, false, 100, false},  // no sensor chosen: ZNum0 itself
        {65530, 10, false, 0, true},   // beyond 65535
        {0, 3, false, 0, true},
    };
    for (const auto& c : cases) {
        const AutoZnumResult r = AutoZnum(c.zn0, c.k, c.noff);
        EXPECT_EQ(r.zn, c.zn) << c.zn0 << "+" << c.k;
        EXPECT_EQ(r.clearZn0, c.clear) << c.zn0 << "+" << c.k;
        EXPECT_EQ(r.set, !c.clear) << c.zn0 << "+" << c.k;
    }
    // A value whose low byte is 0xFF moves on to the next one; any other value is kept.
    EXPECT_EQ(skipFF(0x12FF), 0x1300);
    EXPECT_EQ(skipFF(0x12FE), 0x12FE);
}

// A tag line picks the model row (T57_HF is row 13, T7_2_NEW is row 8), and each "R<slot> a b"
// line fills that row's slot with two numbers. A field that is not a number is stored as 0.
TEST(SrcGenInputs, Nmax1FileByModelTagAndSlot) {
    const Nmax1Table t =
        parseNmax1({"T57_HF", "R1 20 60", "R2 25 70", "unknown", "R3 1 2", "T7_2_NEW", "R5 x 9"});
    EXPECT_EQ(t[13][1][0], 20);
    EXPECT_EQ(t[13][1][1], 60);
    EXPECT_EQ(t[13][2][1], 70);
    EXPECT_EQ(t[13][3][0], 1);  // an unknown tag keeps the current model
    EXPECT_EQ(t[8][5][0], 0);   // not a number
    EXPECT_EQ(t[8][5][1], 9);
    EXPECT_EQ(t[0][1][0], 0);
}

// WriteZNTxt creates the missing s/CMP folders itself. Under a regular file it cannot, so it
// returns false and reports the path.
TEST(SrcGenInputs, WriteZnTxtMakesTheFolderAndIsReadBack) {
    testutil::TempDir t("srcgen");
    std::string error;
    ASSERT_TRUE(WriteZNTxt((t / "s/CMP").string(), 4863, nowText(), &error)) << error;
    EXPECT_EQ(readZnumTxt((t / "s").string()), 4863);
    put(t / "file", {"x"});
    EXPECT_FALSE(WriteZNTxt((t / "file/cmp").string(), 1, nowText(), &error));
    EXPECT_EQ(error, "Could not create " + (t / "file/cmp").string());
}

}  // namespace
