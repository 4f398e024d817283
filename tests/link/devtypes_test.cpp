// Device-model look-ups, the register value codecs, typed-in numbers and the data folders.
#include "link/devtypes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "link/globals.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

TEST(DevTypes, EveryModelIsFoundByItsNameAndCode) {
    initdevtypes();
    for (int i = 0; i < kDevTypeCount; ++i) {
        const auto& row = devtypes[i];
        EXPECT_EQ(getdevindex(row.dir_name), i) << row.dir_name;
        EXPECT_EQ(getdevcode(row.dir_name), row.id) << row.dir_name;
        EXPECT_EQ(getdevindexbycode(row.id), i) << row.id;
        EXPECT_EQ(getdevname(row.id), row.dir_name);
        EXPECT_EQ(getdevtip(row.id), row.src_def);
    }
}

TEST(DevTypes, NameLookupsIgnoreCase) {
    struct Case {
        const char* name;
        int code, index;
    };
    const Case cases[] = {
        {"57K2_3d", 16, 15}, {"7K20", 33, 30}, {"kav26-2", 9, 8},    {"83_f_ch", 34, 31}, {"84_2s", 44, 37},
        {"6-3", 1, 0},       {"", -1, -1},     {"57K2_3D ", -1, -1}, {"unknown", -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getdevcode(c.name), c.code) << '"' << c.name << '"';
        EXPECT_EQ(getdevindex(c.name), c.index) << '"' << c.name << '"';
    }
}

TEST(DevTypes, CodeLookupsUseTheLowByte) {
    struct Case {
        int code;
        int index;
        const char* name;
        const char* tip;
    };
    const Case cases[] = {
        {33, 30, "7k20", "T57K2_3D"},
        {0x121, 30, "7k20", "T57K2_3D"},  // the high byte of the type register is ignored
        {0x7F0A, 9, "57K2_5gr", "T57K2_5GR"},
        {34, 31, "83_F_CH", "T83_F"},
        {5, 4, "39", ""},  // an early model without a firmware tag
        {35, -1, "", ""},  // no such model
        {31, -1, "", ""},
        {0, -1, "", ""},
        {0x100, -1, "", ""},
        {-1, -1, "", ""},  // negative codes match nothing
        {-255, -1, "", ""},
        {-223, -1, "", ""},  // not even the model whose code the pattern's low byte holds
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getdevindexbycode(c.code), c.index) << c.code;
        EXPECT_EQ(getdevname(c.code), c.name) << c.code;
        EXPECT_EQ(getdevtip(c.code), c.tip) << c.code;
    }
}

struct ScaledCase {
    double x;
    std::uint16_t w;
};
const ScaledCase kScaledCases[] = {
    {0, 0},
    {0.01, 1},
    {1.5, 150},
    {160.0, 16000},           // the largest value in hundredths
    {160.01, 0x4000 + 1600},  // 16001 hundredths round to 1600 tenths
    {160.05, 0x4000 + 1601},
    {1600.0, 0x4000 + 16000},
    {1600.04, 0x8000 + 1600},  // 160004 hundredths no longer fit tenths
    {1600.5, 0x8000 + 1601},   // 1600.5 rounds up in whole units
    {2000, 0x8000 + 2000},
    {16000, 0x8000 + 16000},
    {16004, 0xC000 + 1600},
    {20000, 0xC000 + 2000},
    {163830, 0xC000 + 0x3FFF},  // the largest encodable value
    {163834, 0xC000 + 0x3FFF},
    {163835, 0xFFFF},  // no longer fits 14 bits: the largest value, not a wrap
    {1e12, 0xFFFF},
    {HUGE_VAL, 0xFFFF},
    {-3, 0},
    {-0.004, 0},
    {std::nan(""), 0},
};

TEST(ScaledValue, EncodesInTheFinestUnitThatFits) {
    for (const auto& c : kScaledCases) EXPECT_EQ(putscaled(c.x), c.w) << c.x;
}

TEST(ScaledValue, DecodesEachUnit) {
    struct Case {
        std::uint16_t w;
        double x;
    };
    const Case cases[] = {
        {0xC7D0, 20000}, {0x8000 + 2000, 2000}, {0x4000 + 1600, 160}, {16000, 160}, {0x4003, 0.3},
        {7, 0.07},       {0xFFFF, 163830},      {0x4000, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(getscaled(c.w), c.x) << std::hex << c.w;
}

// Mantissas above 16000 are never produced, except in the unit 10 that has no coarser one.
TEST(ScaledValue, EveryEncoderWordDecodesToAValueThatEncodesBackToIt) {
    for (int w = 0; w <= 0xFFFF; ++w) {
        if ((w & 0x3FFF) > 16000 && w < 0xC000) continue;
        const double x = getscaled(static_cast<std::uint16_t>(w));
        ASSERT_DOUBLE_EQ(getscaled(putscaled(x)), x) << "word " << w;
    }
    for (int hundredths = 0; hundredths <= 16000; ++hundredths)
        ASSERT_EQ(putscaled(hundredths / 100.0), hundredths);
}

TEST(ExtendedDistance, DependsOnTheFirmwareVersion) {
    struct Case {
        int verBP;
        std::uint16_t raw;
        int dist;
    };
    const Case cases[] = {
        {300, 0x8010, 32832},  {297, 0x8001, 32772},  {297, 0x7FFF, 0x7FFF}, {297, 0x8000, 0x8000},
        {297, 0xFFFF, 163836}, {296, 0x8010, 0x8010}, {296, 0xFFFF, 0xFFFF}, {0, 0x8010, 0x8010},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getdist(c.raw, c.verBP), c.dist) << c.verBP << " " << c.raw;
        EXPECT_EQ(putdist(c.dist, c.verBP), c.raw) << c.verBP << " " << c.dist;
    }
}

TEST(ExtendedDistance, EncodingDropsTheLowBitsAndNeverWraps) {
    struct Case {
        int verBP;
        int dist;
        std::uint16_t raw;
    };
    const Case cases[] = {
        {300, 32771, 0x8000},  // 32769..32771 share a word with 32768
        {300, 32772, 0x8001},   {300, 163839, 0xFFFF},
        {300, 163840, 0xFFFF},  // beyond the range: the largest word, not 0
        {300, 1000000, 0xFFFF}, {296, 70000, 0xFFFF},
        {296, -1, 0xFFFF},  // a negative value keeps its 16-bit pattern
        {300, -2, 0xFFFE},
    };
    for (const auto& c : cases) EXPECT_EQ(putdist(c.dist, c.verBP), c.raw) << c.verBP << " " << c.dist;
}

TEST(ExtendedDistance, TheLinkFormsUseTheConnectedFirmware) {
    setCurrentDevice(300, 0, 0);
    EXPECT_EQ(getdist(0x8010), 32832);
    EXPECT_EQ(putdist(32832), 0x8010);
    setCurrentDevice(296, 0, 0);
    EXPECT_EQ(getdist(0x8010), 0x8010);
    EXPECT_EQ(putdist(32832), 32832);
    setCurrentDevice(0, 0, 0);
}

class DecimalInput : public ::testing::Test {
protected:
    void TearDown() override { dec_sep = saved_; }
    char saved_ = dec_sep;
};

TEST_F(DecimalInput, AcceptsBothMarksWhateverTheSystemUses) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"2,75", true, 2.75}, {"2.75", true, 2.75}, {"-1,5", true, -1.5},
        {" 3 ", true, 3},     {"1,5e2", true, 150}, {"abc", false, 0},
        {"", false, 0},       {"1,2.3", false, 0},  {"1.2,3", false, 0},
    };
    for (char mark : {'.', ','}) {
        dec_sep = mark;
        for (const auto& c : cases) {
            double v = -99;
            EXPECT_EQ(strtofloatx(c.text, v), c.ok) << c.text << " with " << mark;
            EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -99) << c.text << " with " << mark;
            EXPECT_DOUBLE_EQ(strtofloatdefx(c.text, 7.5), c.ok ? c.value : 7.5) << c.text << " with " << mark;
        }
    }
}

// A folder of its own, so that parallel runs never see each other's folders.
class DataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::path(::testing::TempDir()) / ("kav_exesubdir_" + std::to_string(getpid()));
        fs::create_directories(base_ / "configs");
        fs::create_directories(base_ / "Logs");
        std::ofstream(base_ / "source") << "a file, not a folder";
    }
    void TearDown() override { fs::remove_all(base_); }
    fs::path base_;
};

TEST_F(DataFolder, GivesTheSubfolderWhenItExistsElseTheBase) {
    struct Case {
        const char* name;
        const char* expect;  // relative to the base; "" is the base itself
    };
    const Case cases[] = {
        {"configs", "configs"},
        {"CONFIGS", "configs"},  // the folder as it is spelt on disk
        {"logs", "Logs"},
        {"missing", ""},
        {"source", ""},  // a file of that name is no folder
        {"", ""},
    };
    for (const auto& c : cases) {
        const fs::path expect = *c.expect ? base_ / c.expect : base_;
        EXPECT_EQ(subfolderOrBase(base_, c.name), expect.string()) << c.name;
    }
    EXPECT_EQ(subfolderOrBase(base_.string() + "/", "missing"), base_.string());  // no trailing separator
}

TEST_F(DataFolder, LooksBesideTheExecutable) {
    const fs::path exeDir = platform::executableDir();
    const std::string name = "kav_exesubdir_test_" + std::to_string(getpid());
    EXPECT_EQ(exesubdir(name), exeDir.string());
    ASSERT_TRUE(fs::create_directory(exeDir / name));
    const std::string found = exesubdir(name);
    fs::remove(exeDir / name);
    EXPECT_EQ(found, (exeDir / name).string());
    EXPECT_EQ(exesubdir(""), exeDir.string());
}

}  // namespace
