// The rules of the final report and the start-up page that need no sensor: the register of
// reported units, the configuration name texts, the address a new number gives and its binary
// form, the settings file's values and the judgement of a new board's first readings.
#include <gtest/gtest.h>

#include "production/man_report.h"
#include "production/man_startup.h"

namespace {

const std::string kNow = "12.12.2026 20:00:00";

TEST(Znm, NewFileHasHeadingsAndTheUnit) {
    // Set to true first, so the check below shows that updateZnm clears it for a sound register
    // rather than leaving it as it came in.
    bool damaged = true;
    EXPECT_EQ(updateZnm({}, kNow, "57_HF", 901, 12, damaged),
              (std::vector<std::string>{" " + kNow, " 57_HF", " Количество = 1 шт.", "ZN 901 : VN 12;"}));
    EXPECT_FALSE(damaged);
}

// Three headings with no unit line count as a damaged register: it is rebuilt with the new date, a
// count of 1 and the new unit, and the old count of 0 is dropped.
TEST(Znm, ThreeLineFileIsStartedAnew) {
    bool damaged = false;
    const auto lines =
        updateZnm({" 01.01.2026 1:00:00", " 57_HF", " Количество = 0 шт."}, kNow, "57_HF", 5, 6, damaged);
    EXPECT_TRUE(damaged);
    EXPECT_EQ(lines, (std::vector<std::string>{" " + kNow, " 57_HF", " Количество = 1 шт.", "ZN 5 : VN 6;"}));
}

TEST(Znm, RepeatedUnitKeepsOneLineAndTextOrder) {
    bool damaged = false;
    const std::vector<std::string> before{" 01.01.2026 1:00:00", " 57_HF",          " Количество = 3 шт.",
                                          "ZN 99 : VN 7;",       "ZN 100 : VN 17;", "zn 50 : VN 8;"};
    // Three unit lines go in and three come out, so the count stays at 3; ZN 100 sorts ahead of ZN
    // 300 as text, where a numeric order would have put zn 50 first.
    const auto lines = updateZnm(before, kNow, "other name", 300, 7, damaged);
    EXPECT_FALSE(damaged);
    // The unit's old line goes (VN 17 is another unit); units sort as text, case ignored; the
    // headings, led by a blank, stay ahead and the model name is not rewritten.
    EXPECT_EQ(lines, (std::vector<std::string>{" " + kNow, " 57_HF", " Количество = 3 шт.", "ZN 100 : VN 17;",
                                               "ZN 300 : VN 7;", "zn 50 : VN 8;"}));
}

TEST(Znm, CyrillicSortsAfterLatinWithoutRegardToCase) {
    bool damaged = false;
    // The date heading " 1" becomes " 0" from the call, the count rises from 2 to 3 with the added
    // unit, and the Latin ZN line comes before both Cyrillic lines, with Ю ahead of я.
    const auto lines = updateZnm({" 1", " Б", " Количество = 2 шт.", "я 1", "Ю 2"}, "0", "x", 1, 1, damaged);
    EXPECT_EQ(lines,
              (std::vector<std::string>{" 0", " Б", " Количество = 3 шт.", "ZN 1 : VN 1;", "Ю 2", "я 1"}));
}

TEST(ReportRules, ToleranceAndBluetooth) {
    const std::pair<int, double> tolerances[] = {{13, 1.0}, {24, 1.0}, {25, 2.0}, {26, 2.0},
                                                 {39, 4.0}, {44, 4.0}, {7, 3.0},  {22, 3.0}};
    for (const auto& [model, tol] : tolerances) EXPECT_EQ(reportZeroTolerance(model), tol) << model;
    // Codes 24 and 44 have both a tolerance above and the Bluetooth check; 7 and 22 have a
    // tolerance but no Bluetooth check.
    for (int m : {8, 10, 16, 20, 21, 24, 31, 33, 44}) EXPECT_TRUE(reportChecksBluetooth(m)) << m;
    for (int m : {0, 7, 9, 14, 15, 18, 19, 22, 35, 38}) EXPECT_FALSE(reportChecksBluetooth(m)) << m;
}

TEST(ReportRules, ConfigurationNameTexts) {
    // "AB", "C " and filler words as the sensor keeps a short name.
    const std::uint16_t words[10] = {0x4241, 0x2043, 0x0000, 0x2020, 0, 0, 0, 0, 0, 0};
    const std::string line = reportFzagLine(words, 10);
    // Each word gives its low byte first, so 0x4241 is AB. The line is "FZAG: " followed by all 20
    // bytes of the ten words, kept raw: the zero word leaves NUL bytes at 10 and 11, and the
    // 0x2020 word leaves blanks at 12 and 13.
    EXPECT_EQ(line.size(), 6u + 20u);
    EXPECT_EQ(line.substr(0, 10), std::string("FZAG: ABC "));
    EXPECT_EQ(line[10], '\0');
    EXPECT_EQ(line.substr(12, 2), "  ");
    // The bare name comes out as ABC, without the blank before the zero word or anything after it.
    EXPECT_EQ(fzagNameFromWords(words, 10), "ABC");
    const std::uint16_t cyr[3] = {0x00CA, 0x00C0, 0x00C2};  // КАВ in Windows-1251
    EXPECT_EQ(fzagNameFromWords(cyr, 3), "КАВ");
    const std::uint16_t record[21] = {'k', 'a', 'v', '_', '1', 0, 'x'};
    // One character per word, ending at the first zero word, so the x after it is not part of the
    // name.
    EXPECT_EQ(fzagNameFromRecord(record, 21), "kav_1");
}

TEST(Startup, AddressAndItsBits) {
    // 400 gives 200 rather than 0, and 199 is kept as it is.
    EXPECT_EQ(startupAddress(1205), 5);
    EXPECT_EQ(startupAddress(400), 200);
    EXPECT_EQ(startupAddress(199), 199);
    // Each result is 16 characters wide, with leading zeros shown as blanks; zero keeps a single 0
    // digit, and 0x8001 uses all 16 places.
    EXPECT_EQ(bitstring16(5), std::string(13, ' ') + "101");
    EXPECT_EQ(bitstring16(0), std::string(15, ' ') + "0");
    EXPECT_EQ(bitstring16(200), std::string(8, ' ') + "11001000");
    EXPECT_EQ(bitstring16(0x8001), "1000000000000001");
}

TEST(Startup, SettingsFileValues) {
    VlSettings s;
    s.folder = "/home/f/конфигурации";
    s.vnum = "1206";
    s.config = "57_hf.fzg";
    s.fsk = true;
    s.errorPercent = "5";
    s.port = "7";
    s.reads = 40;
    s.sd = false;
    // Eight lines in a fixed order. The true fsk is written as -1 and the false sd as 0, and the
    // texts are written as given.
    EXPECT_EQ(vlLines(s), (std::vector<std::string>{"/home/f/конфигурации", "1206", "57_hf.fzg", "-1", "5",
                                                    "7", "40", "0"}));
    // Reading back accepts -1 and 1 as well as several spellings of true; 0, False and FALSE read
    // false.
    for (const char* t : {"-1", "1", "True", "true", "yes", ""}) EXPECT_TRUE(vlTruth(t)) << t;
    for (const char* t : {"0", "False", "FALSE"}) EXPECT_FALSE(vlTruth(t)) << t;
}

TEST(Startup, JudgementOfFirstReadings) {
    struct Case {
        int model;
        StartupReadings r;
        bool ok;
        std::vector<std::string> lines;
    };
    // The readings are, in order, status, X, Y, T and U, as the printed values line X= 1.0;
    // Y=-2.0; T=25.0; U=24.0; shows.
    const StartupReadings good{0, 1.0, -2.0, 25.0, 24.0};
    // Model 7 checks the inclinometer, temperature and supply; 12 leaves out the supply, and 22
    // checks temperature alone, printing only what it checks. At the edges, T 19.9 fails where
    // 20.0 passes, an angle of 5.0 passes where 5.1 fails, and U 21.9 fails. A non-zero status
    // such as 0x380 gives three ERROR lines and an empty values line.
    const Case cases[] = {
        {7, good, true, {"Инклинометр, термодатчик, АЦП питания: ОК", "X= 1.0; Y=-2.0; T=25.0; U=24.0;"}},
        {12, good, true, {"Инклинометр, термодатчик: ОК", "X= 1.0; Y=-2.0; T=25.0; "}},
        {22, good, true, {"Термодатчик: ОК", "T=25.0; "}},
        {12, {0, 1.0, 1.0, 19.9, 0.0}, false, {"Термодатчик?", "X= 1.0; Y= 1.0; T=19.9; "}},
        {12, {0, 5.0, -5.0, 20.0, 0.0}, true, {"Инклинометр, термодатчик: ОК", "X= 5.0; Y=-5.0; T=20.0; "}},
        {12, {0, 5.1, 0.0, 40.0, 0.0}, false, {"Инклинометр?", "X= 5.1; Y= 0.0; T=40.0; "}},
        {7,
         {0, 0.0, 0.0, 30.0, 21.9},
         false,
         {"U = 21.9; АЦП напряжения питания?", "X= 0.0; Y= 0.0; T=30.0; U=21.9;"}},
        {7,
         {0x380, 0.0, 0.0, 30.0, 24.0},
         false,
         {"Напряжение: ERROR", "Инклинометр: ERROR", "Температура:- ERROR", ""}},
        // A status that could not be read passes no longer; neither does a value.
        {12,
         {std::nullopt, 0.0, 0.0, 30.0, std::nullopt},
         false,
         {"R fl_status: ERROR", "X= 0.0; Y= 0.0; T=30.0; "}},
        {7,
         {0, 0.0, std::nullopt, std::nullopt, std::nullopt},
         false,
         {"R ang_x, ang_y: ERROR", "R u_power: ERROR", "R temper: ERROR", ""}},
    };
    for (const Case& c : cases) {
        const StartupVerdict v = judgeStartup(c.model, c.r);
        EXPECT_EQ(v.ok, c.ok) << c.model << " " << (c.lines.empty() ? "" : c.lines[0]);
        EXPECT_EQ(v.lines, c.lines);
    }
}

}  // namespace
