// The source generator's settings file, defaults by model and sensor folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/temp_dir.h"
#include "link/devtypes.h"
#include "lmaline/source_gen_data.h"

namespace fs = std::filesystem;
using namespace srcgen;

namespace {

struct ClampCase {
    const char* text;
    int lo, hi, def;
    const char* expect;
};
const ClampCase kClampCases[] = {
    {"3", 1, 5, 3, "3"},   // inside stays
    {"7", 1, 5, 3, "3"},   // above: the default
    {"0", 1, 5, 3, "3"},   // below: the default
    {"7", 1, 5, -1, ""},   // no default: emptied
    {"abc", 1, 5, 3, ""},  // not a number
    {"-2", 1, 5, 3, ""},   // negative
    {"999", 32, 999, 500, "999"},
};

TEST(SrcGenSettings, ClampEditTable) {
    for (const auto& c : kClampCases)
        EXPECT_EQ(ClampEdit(c.text, c.lo, c.hi, c.def), c.expect) << c.text << " in " << c.lo << ".." << c.hi;
}

Settings filled() {
    Settings s;
    s.dirsource = "/src";
    s.dirwork = "/work";
    s.reg = "4";
    s.n0 = "3";
    s.nmax = "100";
    s.lmin = "400";
    s.nsp = "500";
    s.height = "5000";
    s.ma4 = "0";
    s.ma20 = "4600";
    s.leveldac = "1";
    s.rtc = true;
    s.dirsource2 = "/vdsp";
    s.cbin = false;
    s.cbout = true;
    s.cballvnum = true;
    s.dirrab = "/rab";
    s.cbrv = false;
    return s;
}

TEST(SrcGenSettings, SaveWritesNineteenLinesWithLineTwelveZero) {
    Settings s = filled();
    const auto lines = SavePar(s);
    const std::vector<std::string> expect = {"/src", "/work", "4",    "3",    "100", "400", "500",
                                             "5000", "0",     "4600", "1",    "-1",  "0",   "/vdsp",
                                             "0",    "-1",    "-1",   "/rab", "0"};
    EXPECT_EQ(lines, expect);
}

// Only text that is no number empties the 4 mA, 20 mA, Height and LMin fields; a negative number
// is a number and stays as written (no clamp applies to those four).
TEST(SrcGenSettings, SaveEmptiesOnlyTextThatIsNoNumber) {
    struct Case {
        const char* text;
        const char* written;
    } const cases[] = {{"-5", "-5"}, {"abc", ""}, {"", ""}, {"12x", ""}, {"0", "0"}, {"4600", "4600"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Settings s = filled();
        s.ma4 = s.ma20 = s.height = s.lmin = c.text;
        const auto lines = SavePar(s);
        for (int line : {5, 7, 8, 9}) EXPECT_EQ(lines[static_cast<std::size_t>(line)], c.written) << line;
        EXPECT_EQ(s.ma4, c.written);
        EXPECT_EQ(s.lmin, c.written);
    }
    // A negative level is a number, but not one the corrections take: the clamps use the numbers
    // as read (N0 50 stays within 1..99 of NMax 100).
    Settings s = filled();
    s.n0 = "50";
    s.ma4 = "-1";
    const auto lines = SavePar(s);
    EXPECT_EQ(lines[3], "50");
    EXPECT_EQ(lines[4], "100");
}

TEST(SrcGenSettings, SaveClampsEachFieldAgainstTheNumbersReadBeforeAnyClamp) {
    Settings s = filled();
    s.n0 = "50";
    s.nmax = "40";
    s.nsp = "30";
    s.ma4 = "0";
    s.ma20 = "0";
    s.height = "x";
    const auto lines = SavePar(s);
    EXPECT_EQ(lines[3], "3");
    EXPECT_EQ(lines[4], "100");
    EXPECT_EQ(lines[6], "500");
    EXPECT_EQ(lines[7], "");  // Height not a number: emptied
}

TEST(SrcGenSettings, SaveCorrectsNMaxAndN0BoundsWhenTheValuesAreSound) {
    Settings s = filled();
    s.n0 = "450";
    s.nmax = "600";
    s.nsp = "500";
    const auto lines = SavePar(s);
    // NMax >= NSP: the bound NSP-1 = 499 rejects 600; N0 450 lies below the corrected 499.
    EXPECT_EQ(lines[4], "100");
    EXPECT_EQ(lines[3], "450");
}

TEST(SrcGenSettings, LoadOfSevenLinesRestoresRootsAndFourValuesOnly) {
    Settings s = filled();
    LoadPar({"/a", "/b", "2", "5", "90", "300", "777"}, s);
    EXPECT_EQ(s.dirsource, "/a");
    EXPECT_EQ(s.dirwork, "/b");
    EXPECT_EQ(s.reg, "2");
    EXPECT_EQ(s.n0, "5");
    EXPECT_EQ(s.nmax, "90");
    EXPECT_EQ(s.lmin, "300");
    EXPECT_EQ(s.nsp, "500");  // line 6 never read back
    EXPECT_EQ(s.height, "5000");
    EXPECT_TRUE(s.cbout);
}

TEST(SrcGenSettings, SaveThenLoadRoundTripsEveryReadLine) {
    Settings s = filled();
    const auto lines = SavePar(s);
    Settings back;
    back.nsp = "820";
    LoadPar(lines, back);
    Settings expect = s;
    expect.nsp = "820";
    EXPECT_EQ(SavePar(back), SavePar(expect));
}

TEST(SrcGenSettings, MissingFileStartsBothRootsAtTheProgramFolderAndClearsTheRest) {
    Settings s = filled();
    LoadPar(defaultSettingsLines("/opt/kav"), s);
    EXPECT_EQ(s.dirsource, "/opt/kav");
    EXPECT_EQ(s.dirwork, "/opt/kav");
    EXPECT_EQ(s.reg, "");
    EXPECT_EQ(s.dirsource2, "");
    EXPECT_FALSE(s.rtc);
    EXPECT_FALSE(s.cbout);
    EXPECT_FALSE(s.cballvnum);
}

TEST(SrcGenSettings, BooleansReadMinusOneAsTrueAndAnythingElseAsFalse) {
    EXPECT_TRUE(settingsBool("-1"));
    EXPECT_FALSE(settingsBool("0"));
    EXPECT_FALSE(settingsBool(""));
    EXPECT_FALSE(settingsBool("yes"));
}

TEST(SrcGenModelDefaults, ThreeDThenAnotherModelKeepsNMax) {
    ManualValues v{"3", "3", "100", "", "500"};
    modelDefaults(getdevcode("57K2_3D"), false, v);
    EXPECT_EQ(v.nmax, "248");
    EXPECT_EQ(v.n0, "2");
    EXPECT_EQ(v.lmin, "400");
    EXPECT_EQ(v.nsp, "999");
    EXPECT_EQ(v.reg, "5");
    modelDefaults(getdevcode("7-2_new"), false, v);
    EXPECT_EQ(v.nsp, "500");
    EXPECT_EQ(v.nmax, "248");
    EXPECT_EQ(v.reg, "5");
}

TEST(SrcGenModelDefaults, ByModelTable) {
    struct Case {
        int model;
        bool onemode;
        const char *reg, *nsp, *nmax;
    };
    const Case cases[] = {
        {13, false, "2", "820", "100"},  // 57_HF: two modes
        {13, true, "3", "820", "100"},   // one mode keeps REG
        {19, false, "3", "999", "100"},  // 26_HFF
        {11, false, "1", "500", "100"},  // 57K2_LC
        {8, false, "3", "500", "100"},
    };
    for (const auto& c : cases) {
        ManualValues v{"3", "3", "100", "", "500"};
        modelDefaults(c.model, c.onemode, v);
        EXPECT_EQ(v.reg, c.reg) << c.model;
        EXPECT_EQ(v.nsp, c.nsp) << c.model;
        EXPECT_EQ(v.nmax, c.nmax) << c.model;
    }
    ManualValues v{"3", "3", "600", "", "500"};
    modelDefaults(8, false, v);
    EXPECT_EQ(v.nmax, "499");  // kept below NSP
}

TEST(SrcGenFolders, SensorFolderRule) {
    const FolderRule plain{"/w/", "57_HF", false, false};
    const FolderRule acc{"/w/", "57_HF", true, false};
    const FolderRule tmp{"/w/", "57_HF", false, true};
    const FolderRule both{"/w/", "57_HF", true, true};
    EXPECT_EQ(sensorFolder(plain, 7), "/w/57_HF/7");
    EXPECT_EQ(sensorFolder(acc, 7), "/w/57_HF/принятые/7");
    EXPECT_EQ(sensorFolder(tmp, 7), "/w/57_HF/tmp/7");
    EXPECT_EQ(sensorFolder(both, 7), "/w/57_HF/принятые/tmp/7");
}

TEST(SrcGenFolders, ExistingFoldersAreFoundWithoutRegardToCase) {
    testutil::TempDir t("srcgen");
    fs::create_directories(t / "57_hf/ПРИНЯТЫЕ/12/CMP");
    const FolderRule acc{t.path().string() + "/", "57_HF", true, false};
    EXPECT_EQ(sensorFolder(acc, 12), (t / "57_hf/ПРИНЯТЫЕ/12").string());
    EXPECT_EQ(subPath(sensorFolder(acc, 12), "cmp"), (t / "57_hf/ПРИНЯТЫЕ/12/CMP").string());
}

// A sensor folder is named by its number in plain decimal, 1..65535. A name that only reads as a
// number would list a sensor whose folder is another one ("016" as 16) or none ("70000" as a VN
// cut to 4464): it is left out with a line to the log; other names are left out silently.
TEST(SrcGenFolders, SensorNumbersArePlainDecimalNamesAscending) {
    testutil::TempDir t("srcgen");
    for (const char* n : {"12", "3", "abc", "tmp", "65535", "0", "007", "016", "+16", "0x10", "$10", "70000",
                          "65536", "-3", "1 6"})
        fs::create_directories(t / n);
    std::vector<std::string> logged;
    EXPECT_EQ(sensorNumbers(t.path(), [&](const std::string& l) { logged.push_back(l); }),
              (std::vector<int>{3, 12, 65535}));
    std::sort(logged.begin(), logged.end());
    std::vector<std::string> expected;
    for (const char* n : {"$10", "+16", "-3", "0", "007", "016", "0x10", "65536", "70000"})
        expected.push_back(std::string("Папка ") + n + " пропущена: номер датчика пишется числом 1..65535");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(logged, expected);
    EXPECT_TRUE(sensorNumbers(t / "missing").empty());
    for (const char* n : {"1", "9", "10", "65535"}) EXPECT_EQ(sensorNumberOf(n), std::stoi(n)) << n;
    for (const char* n : {"", "0", "01", "65536", "99999", "100000", "1a", " 1"})
        EXPECT_FALSE(sensorNumberOf(n)) << n;
}

}  // namespace
