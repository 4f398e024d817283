// The production steps' file rules and arithmetic without a sensor: .fzg lines, the FZAG
// block's layout and name, board-test result lines, curcode.txt, the board's code conversion
// and the FSK test's end and pass rules.
#include <gtest/gtest.h>

#include "platform/textfile.h"
#include "production/fm_manufacture.h"

namespace {

// Each case gives a line, whether fzgDefining takes it as defining, and for a defining line its
// value and not-a-number flag. A line defines only when a ";" ends it outside any comment, with no
// "=" after the ";" and no comment opened after it. A defining line with no number carries -1 and
// the flag.
TEST(FzgLines, DefiningLinesAndTheirValues) {
    struct Case {
        const char* line;
        bool defining;
        std::int32_t value;
        bool notNumber;
    };
    const Case cases[] = {
        {"fz.a = 5;", true, 5, false},
        {"fz.a =70000;  // wide", true, 70000, false},  // a comment after ";" is fine
        {"fz.a = 5 // x;", false, 0, false},            // "//" before ";"
        {"// fz.a = 5;", false, 0, false},
        {"/* fz.a = 5; */", false, 0, false},
        {"fz.a = 5; /*", false, 0, false},
        {"fz.a = 5", false, 0, false},  // no ";"
        {"x; a = 5", false, 0, false},  // "=" after ";"
        {"x;", true, -1, true},         // no "=" at all: no number
        {"fz.a = x5;", true, -1, true},
        {"fz.a = -3;", true, -3, false},
    };
    for (const Case& c : cases) {
        FzEntry e;
        EXPECT_EQ(fzgDefining(c.line, e), c.defining) << c.line;
        if (!c.defining) continue;
        EXPECT_EQ(e.value, c.value) << c.line;
        EXPECT_EQ(e.notNumber, c.notNumber) << c.line;
        // The entry keeps the whole source line, including a comment after the ";".
        EXPECT_EQ(e.line, c.line);
    }
}

// Builds n defining lines "fz.vI = first+I;". With first 1 the values run from 1 to n, each one
// more than its position.
std::vector<std::string> valueLines(int n, int first = 0) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i)
        v.push_back("fz.v" + std::to_string(i) + " = " + std::to_string(first + i) + ";");
    return v;
}

// Filling with 1200 lines does not fail, and entry 1000 holds 1000. Refilling with no lines leaves
// entry 0 at -1. Building from that empty table succeeds with an all-zero block.
TEST(FzgLines, TableKeepsAtMostItsEntriesAndAnEmptyFileGivesAnEmptyList) {
    fillFzTable(valueLines(1200), nullptr);
    EXPECT_EQ(fz_table[1000].value, 1000);
    fillFzTable({}, nullptr);
    EXPECT_EQ(fz_table[0].value, -1);
    std::array<std::uint16_t, 300> data{};
    int at = 0;
    EXPECT_EQ(buildFzData(fz_table, data, at), FzBlockResult::Ok);
    EXPECT_EQ(data, (std::array<std::uint16_t, 300>{}));
}

// The expectations give the layout: each value takes two words, low then high, in three runs of
// 46. Values 1–46 sit in words 0–91, word 92 is unused, 47–92 sit in words 93–184, word 185 is
// unused, and 93–138 sit in words 186–277. So 138 values fill 278 words, and a 139th gives
// TooMany.
TEST(FzagBlock, LayoutSkipsTheTwoUnusedWordsAndTakes138Values) {
    fillFzTable(valueLines(138, 1), nullptr);
    std::array<std::uint16_t, 300> data{};
    int at = 0;
    ASSERT_EQ(buildFzData(fz_table, data, at), FzBlockResult::Ok);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[90], 46);
    EXPECT_EQ(data[92], 0) << "never used";
    EXPECT_EQ(data[93], 47);
    EXPECT_EQ(data[185], 0) << "never used";
    EXPECT_EQ(data[186], 93);
    EXPECT_EQ(data[276], 138);
    EXPECT_EQ(data[278], 0);
    // decodeFzData reads the 278 words back into the 138 values, passing over the two unused
    // words.
    const std::vector<std::uint16_t> words(data.begin(), data.begin() + 278);
    const std::vector<std::int32_t> back = decodeFzData(words);
    ASSERT_EQ(back.size(), 138u);
    for (int i = 0; i < 138; ++i) EXPECT_EQ(back[static_cast<std::size_t>(i)], i + 1);

    fillFzTable(valueLines(139, 1), nullptr);
    EXPECT_EQ(buildFzData(fz_table, data, at), FzBlockResult::TooMany);
}

// 70000 is 0x11170, so it is stored as low word 4464 (0x1170) and high word 1. 2147483647 puts
// 0x7FFF in data[3], its high word.
TEST(FzagBlock, WideValuesKeepTheirHighWord) {
    fillFzTable({"a = 70000;", "b = 2147483647;"}, nullptr);
    std::array<std::uint16_t, 300> data{};
    int at = 0;
    ASSERT_EQ(buildFzData(fz_table, data, at), FzBlockResult::Ok);
    EXPECT_EQ(data[0], 4464);
    EXPECT_EQ(data[1], 1);
    EXPECT_EQ(data[3], 0x7FFF);
    std::vector<std::uint16_t> words(data.begin(), data.begin() + 278);
    EXPECT_EQ(decodeFzData(words)[0], 70000);
    // Word 5 is the third value's high word.
    words[5] = 0x8000;  // a third value with its top bit set ends the list
    EXPECT_EQ(decodeFzData(words).size(), 2u);
}

// at reports the index of the entry that is no number: 1, for "b = x". The write is refused only
// when a defining line follows that entry. Otherwise the list ends before it, and its words stay
// zero.
TEST(FzagBlock, ValueThatIsNoNumberRefusesTheWriteOnlyWhenLinesFollow) {
    fillFzTable({"a = 1;", "b = x;", "c = 3;"}, nullptr);
    std::array<std::uint16_t, 300> data{};
    int at = -1;
    EXPECT_EQ(buildFzData(fz_table, data, at), FzBlockResult::NotNumber);
    EXPECT_EQ(at, 1);
    fillFzTable({"a = 1;", "b = x;"}, nullptr);
    EXPECT_EQ(buildFzData(fz_table, data, at), FzBlockResult::Ok) << "the list simply ends there";
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[2], 0);
}

// packFzName keeps the file name up to its first dot and converts it to Windows-1251. It puts two
// bytes in each of ten words, first byte low, cuts at 20 bytes and pads with spaces. A sign
// Windows-1251 lacks becomes "?". unpackFzName drops the padding.
TEST(FzagName, PackingAndTheWayBack) {
    struct Case {
        const char* file;
        std::array<std::uint16_t, 10> words;
        const char* back;
    };
    const Case cases[] = {
        {"ab.c.fzg", {0x6261, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020}, "ab"},
        {"abc.fzg", {0x6261, 0x0063, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020}, "abc"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY.fzg",
         {0x4241, 0x4443, 0x4645, 0x4847, 0x4A49, 0x4C4B, 0x4E4D, 0x504F, 0x5251, 0x5453},
         "ABCDEFGHIJKLMNOPQRST"},
        {"кв.fzg", {0xE2EA, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020}, "кв"},
        {"a\xE2\x82\xAC"
         "b.fzg",  // a sign Windows-1251 holds (the euro) and one it does not
         {0x8861, 0x0062, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020},
         "a€b"},
        {"a\xE4\xB8\xAD"
         "b.fzg",
         {0x3F61, 0x0062, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020},
         "a?b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packFzName(c.file), c.words) << c.file;
        EXPECT_EQ(unpackFzName(c.words), c.back) << c.file;
    }
}

TEST(FzagName, ANameReadFromTheSensorBecomesAPlainFileName) {
    struct Case {
        std::array<std::uint16_t, 10> words;
        const char* name;
    };
    // Packs byte i of s into word i/2, in the low byte for even i. The rest stays zero, with no
    // space padding.
    const auto w = [](const std::string& s) {
        std::array<std::uint16_t, 10> words;
        words.fill(0);
        for (std::size_t i = 0; i < s.size(); ++i)
            words[i / 2] |= static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[i]) << (i % 2 ? 8 : 0));
        return words;
    };
    // In these cases dots, slashes, backslashes and control bytes come out as "_", and the zero
    // words end the name.
    const Case cases[] = {{w("../../etc/x"), "______etc_x"},
                          {w("a\\b\x01"
                             "c"),
                           "a_b_c"},
                          {w(".."), "__"}};
    for (const Case& c : cases) EXPECT_EQ(unpackFzName(c.words), c.name);
}

// Each block value becomes one line, "fz.### =value;  //index", after a header line with the unit
// number and the date.
TEST(FzgFile, LinesOfABlockReadBack) {
    EXPECT_EQ(fzgFileLines(1205, "12.12.2026 9:05:01", {70000, 0}),
              (std::vector<std::string>{"// VNUM = 1205; 12.12.2026 9:05:01", "fz.### =70000;  //0",
                                        "fz.### =0;  //1"}));
}

// The first line names the date and unit, and the second names the configuration file.
TEST(FzgFile, UnitRecordOfTheConfiguration) {
    EXPECT_EQ(fzagTxtLines("12.12.2026 9:05:01", 1205, "KAV57"),
              (std::vector<std::string>{"12.12.2026 9:05:01; VNum=1205;", "KAV57.fzg"}));
}

// mramLine names one fault per set bit: 6 names the two write faults and 65535 names all four. 0
// and 1 both count as OK and print their value. rtcLine works the same way, with 33 naming seconds
// and years. 1024 sets none of its named bits and leaves "ERROR: " with nothing after it.
TEST(BoardTestLines, MramAndClockResults) {
    struct Case {
        std::uint16_t value;
        const char* line;
    };
    const Case mram[] = {
        {0, "> M-RAM 0 OK;"},
        {1, "> M-RAM 1 OK;"},
        {6, "> M-RAM ERROR: 6 >  Write disable fail; Write enable fail;"},
        {65535, "> M-RAM ERROR: 65535 >  Get_ID fail; Write disable fail; Write enable fail; R/W fail;"},
    };
    for (const Case& c : mram) EXPECT_EQ(mramLine(c.value), c.line) << c.value;
    const Case clock[] = {
        {0, "> RTC OK;"}, {33, "> RTC ERROR:  seconds fail; years fail;"}, {1024, "> RTC ERROR: "}};
    for (const Case& c : clock) EXPECT_EQ(rtcLine(c.value), c.line) << c.value;
}

TEST(CurCode, BoardLines) {
    struct Case {
        std::vector<std::string> lines;
        int board;
        bool valid;
        std::uint16_t code4, code18;
    };
    const Case cases[] = {
        {{"5500 57500", "5600  57600"}, 1, true, 5500, 57500},
        {{"5500 57500", "5600  57600"}, 2, true, 5600, 57600},
        {{"5500 57500"}, 1, false, 0, 0},  // one line is too few, for either board
        {{"5500 57500"}, 2, false, 0, 0},
        {{"5500 57500 1", "5600 57600"}, 1, false, 0, 0},
        {{"5000 57500", "5600 57600"}, 1, false, 0, 0},
        {{"5001 55001", "5999 59999"}, 1, true, 5001, 55001},
        {{"5001 55001", "5999 59999"}, 2, true, 5999, 59999},
        {{"5001 60000", "x 57600"}, 1, false, 0, 0},
        {{"5001 60000", "x 57600"}, 2, false, 0, 0},
        {{"5500 57500", "5600 57600"}, 3, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint16_t c4 = 0, c18 = 0;
        EXPECT_EQ(parseCurCode(c.lines, c.board, c4, c18), c.valid) << c.lines[0] << " board " << c.board;
        if (!c.valid) continue;
        EXPECT_EQ(c4, c.code4);
        EXPECT_EQ(c18, c.code18);
    }
}

// The two calibration codes map to 3996 and 18002. Codes 5512 and 5513 straddle 4000, so results
// come out as whole microamps.
TEST(CurCode, ConversionOfABoardCode) {
    const std::pair<double, int> cases[] = {{5500, 3996}, {57500, 18002}, {5513, 4000}, {5512, 3999}};
    for (const auto& [code, ua] : cases) EXPECT_EQ(boardCodeToUa(code, 5500, 57500), ua) << code;
}

// Each current must lie within 100 of 4000 or 18000, ends included: 4100 and 3900 pass, while 4101
// and 3899 fail.
TEST(CurCode, MeasuredOutputWithin100uA) {
    const struct {
        int cur4, cur18;
        bool ok;
    } cases[] = {{4100, 18000, true},  {4101, 18000, false}, {3900, 17900, true},
                 {3899, 18000, false}, {4000, 18100, true},  {4000, 18101, false}};
    for (const auto& c : cases)
        EXPECT_EQ(currentWithinLimits(c.cur4, c.cur18), c.ok) << c.cur4 << " " << c.cur18;
}

// fskGoesOn stops once reads reach the wanted count, once errors reach 10 (9 of 10 goes on, 10 of
// 11 stops), or when stopped. A wanted count of 0 or below stops after one read. fskPasses
// compares the error percentage with the threshold and passes on equality (1 of 20 is 5%). fskRate
// gives 100 for 8888 of 8888.
TEST(FskRules, EndAndThreshold) {
    struct Case {
        int errors, reads, wanted;
        bool stopped, goesOn;
    };
    const Case cases[] = {
        {0, 9, 10, false, true},    {0, 10, 10, false, false},  {9, 10, 50, false, true},
        {10, 11, 50, false, false}, {11, 11, 50, false, false}, {0, 3, 50, true, false},
        {0, 1, -1, false, false},   {0, 1, 0, false, false},  // a count of 0 or below: one read
    };
    for (const Case& c : cases)
        EXPECT_EQ(fskGoesOn(c.errors, c.reads, c.wanted, c.stopped), c.goesOn) << c.errors << "/" << c.reads;
    EXPECT_TRUE(fskPasses(1, 20, 5)) << "exactly the threshold passes";
    EXPECT_FALSE(fskPasses(6, 100, 5));
    EXPECT_TRUE(fskPasses(0, 10, 0));
    EXPECT_EQ(fskRate(8888, 8888), 100);
}

}  // namespace
