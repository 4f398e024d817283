// The CRC line of the board reports and the completion rule of the hardware test window's
// report, and the stand's module conversions.
#include "factory/report_crc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "factory/stand_tests.h"

namespace {

using factory::crcLine;
using factory::kAllHardwareDone;
using factory::kPyxPassTexts;
using factory::repcrcBytes;

struct CrcCase {
    std::vector<std::string> lines;
    std::vector<std::uint8_t> bytes;  // the buffer's first bytes
    const char* line;                 // the CRC line, when checked
};

// The buffer holds each line reversed, with the lines in order and one byte per character. crcLine
// prints a checksum from this buffer as eight upper-case hex digits.
TEST(Repcrc, BufferAndChecksum) {
    const CrcCase cases[] = {
        {{"abc"}, {0x63, 0x62, 0x61}, "D8AEF480"},       // each line last character first
        {{"А"}, {20}, nullptr},                          // 'А' 1040 mod 255
        {{"ÿ"}, {'?'}, nullptr},                         // not in Windows-1251: the file holds '?'
        {{"ab", "", "c"}, {0x62, 0x61, 0x63}, nullptr},  // an empty line adds nothing
        {{"ab?"}, {0x3F, 0x62, 0x61}, nullptr},
        // A character Windows-1251 lacks counts as the '?' the file holds.
        {{"ab€"}, {static_cast<std::uint8_t>(0x20AC % 255), 0x62, 0x61}, nullptr},  // € is 0x88 there
        {{"ab✓"}, {0x3F, 0x62, 0x61}, nullptr},
    };
    for (const CrcCase& c : cases) {
        const std::vector<std::uint8_t> b = repcrcBytes(c.lines);
        // Only the expected leading bytes are compared, so a case may list fewer bytes than the
        // buffer holds.
        ASSERT_GE(b.size(), c.bytes.size()) << c.lines[0];
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<long>(c.bytes.size())),
                  c.bytes)
            << c.lines[0];
        if (c.line) {
            EXPECT_EQ(crcLine(c.lines), c.line);
        }
    }
    EXPECT_EQ(crcLine({}), "00000000");
}

// crcUnitByte is the code unit modulo 255 with no Windows-1251 step: 255 and 510 give 0, 256 gives
// 1, and 'я' (1103) gives 83. The '?' for characters outside that code page comes only from
// repcrcBytes.
TEST(Repcrc, UnitsModulo255) {
    const std::pair<char16_t, std::uint8_t> cases[] = {{u'c', 0x63}, {255, 0},   {510, 0},
                                                       {u'А', 20},   {u'я', 83}, {256, 1}};
    for (const auto& [unit, byte] : cases) EXPECT_EQ(factory::crcUnitByte(unit), byte) << int(unit);
}

// 700 lines of 100 characters would make 70000 bytes. The buffer stops at 65000, so a line added
// after the cap leaves the CRC line as it was.
TEST(Repcrc, BufferStopsAt65000Bytes) {
    const std::vector<std::string> lines(700, std::string(100, 'x'));
    EXPECT_EQ(repcrcBytes(lines).size(), 65000u);
    std::vector<std::string> longer = lines;
    longer.push_back("more");
    EXPECT_EQ(crcLine(longer), crcLine(lines)) << "characters past the cap count for nothing";
}

TEST(Repcrc, Crc32OfBytesIsZlibs) {
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The standard CRC-32 check value of the nine digits "123456789".
    EXPECT_EQ(factory::crc32buf(check, sizeof check), 0xCBF43926u);
}

// Builds timestamped report lines from the pass texts at the given indexes; these tests use
// indexes 1 to 12.
std::vector<std::string> passLines(std::initializer_list<int> which) {
    std::vector<std::string> v;
    for (int j : which) v.push_back("01.01.2026 9:00:00> " + kPyxPassTexts[static_cast<std::size_t>(j)]);
    return v;
}

std::set<int> all() {
    std::set<int> t;
    for (int j = 1; j <= 12; ++j) t.insert(j);
    return t;
}

// A report file built line by line through the appender.
std::vector<std::string> built(const std::vector<std::string>& lines, const std::set<int>& tests,
                               bool& completed) {
    // Each call returns the whole new file and updates completed, so the file is passed from one
    // call to the next.
    std::vector<std::string> file;
    for (const std::string& l : lines)
        file = factory::addReportLine(file, l, kPyxPassTexts, tests, completed);
    return file;
}

// The eleven pass lines leave out test 8, and the SD OFF line does not supply it; the later SD ON
// line completes the set. The file then grows from 13 lines (the twelve lines plus the CRC line)
// to 15, with the completion line placed before a CRC line that covers it.
TEST(ReportMch, ElevenPassLinesAndSdOffAreNotComplete) {
    bool completed = true;
    std::vector<std::string> lines = passLines({1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12});
    lines.push_back("01.01.2026 9:00:00> SD OK; SD OFF;");
    std::vector<std::string> file = built(lines, all(), completed);
    EXPECT_FALSE(completed);
    EXPECT_EQ(file.size(), 13u);
    file = factory::addReportLine(file, "01.01.2026 9:01:00> SD OK; SD ON;", kPyxPassTexts, all(), completed);
    EXPECT_TRUE(completed);
    ASSERT_EQ(file.size(), 15u);
    EXPECT_EQ(file[13], kAllHardwareDone);
    EXPECT_EQ(file[14], crcLine(std::vector<std::string>(file.begin(), file.end() - 1)));
}

// A pass line added after completion still leaves one completion line. It moves below the new line
// and stays just above the CRC line.
TEST(ReportMch, SecondPassLineMovesTheCompletionLineDown) {
    bool completed = false;
    std::vector<std::string> file =
        built(passLines({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), all(), completed);
    ASSERT_TRUE(completed);
    file = factory::addReportLine(file, passLines({5})[0], kPyxPassTexts, all(), completed);
    EXPECT_EQ(std::count(file.begin(), file.end(), std::string(kAllHardwareDone)), 1);
    EXPECT_EQ(file[file.size() - 2], kAllHardwareDone) << "just before the CRC line";
    EXPECT_EQ(file[file.size() - 3], passLines({5})[0]);
}

// With no required tests nothing ever completes, whatever lines come in.
TEST(ReportMch, NoRequiredTestsCompleteNothing) {
    bool completed = true;
    const std::vector<std::string> file =
        built({"a line", "01.01.2026 9:00:00> RTC : ERROR:  hours fail;"}, {}, completed);
    EXPECT_FALSE(completed);
    EXPECT_EQ(std::count(file.begin(), file.end(), std::string(kAllHardwareDone)), 0);
}

// Changing the first line makes the CRC line disagree, so the next append drops the earlier lines.
// Only the new line and its CRC line remain, and tests 1 and 2 no longer count as passed.
TEST(ReportMch, AlteredReportStartsAfresh) {
    bool completed = false;
    std::vector<std::string> file = built(passLines({1, 2}), {1, 2, 3}, completed);
    file[0] += "x";
    file = factory::addReportLine(file, passLines({3})[0], kPyxPassTexts, {1, 2, 3}, completed);
    EXPECT_FALSE(completed) << "the earlier pass lines went with the altered file";
    EXPECT_EQ(file.size(), 2u);
    // The same with a report whose CRC line went.
    file.pop_back();
    file = factory::addReportLine(file, "next", kPyxPassTexts, {1}, completed);
    EXPECT_EQ(file, (std::vector<std::string>{"next", crcLine({"next"})}));
}

// An appended text with CRLF breaks goes in as separate lines, and the CRC line covers all of
// them.
TEST(ReportMch, LineOfSeveralLinesGoesInAsItReadsBack) {
    bool completed = false;
    const std::vector<std::string> file = factory::addReportLine(
        {}, "head X:3.1;\r\nCheck PCB position!\r\nAngles", kPyxPassTexts, {1}, completed);
    EXPECT_EQ(file, (std::vector<std::string>{"head X:3.1;", "Check PCB position!", "Angles",
                                              crcLine({"head X:3.1;", "Check PCB position!", "Angles"})}));
}

// loopUa doubles the module value. supplyMa is two ninths of the value rounded to nearest: 1807
// gives 401.6, so 402, and 1802 gives 400.4, so 400.
TEST(StandModule, Conversions) {
    struct Case {
        std::uint16_t value;
        int ma, ua;
    };
    const Case cases[] = {
        {900, 200, 1800}, {675, 150, 1350}, {0, 0, 0}, {1802, 400, 3604}, {1807, 402, 3614}};
    for (const Case& c : cases) {
        EXPECT_EQ(factory::supplyMa(c.value), c.ma) << c.value;
        EXPECT_EQ(factory::loopUa(c.value), c.ua) << c.value;
    }
    // For index 0 the flag alone moves the register from 256 to 257.
    EXPECT_EQ(factory::moduleRegister(true, 0), 257);
    EXPECT_EQ(factory::moduleRegister(true, 1), 7);
    EXPECT_EQ(factory::moduleRegister(false, 0), 256);
    EXPECT_EQ(factory::moduleRegister(false, 5), 1);
}

// A model with no entry in the family's table gets the pair 0, 0. Model 16 has no limits in
// kMandistSupply but 100 to 400 in kMan3dchSupply.
TEST(StandSupply, LimitsOfTheFamily) {
    EXPECT_EQ(factory::kMandistSupply.limits(12), (std::pair<int, int>{70, 300}));
    EXPECT_EQ(factory::kMandistSupply.limits(11), (std::pair<int, int>{70, 250}));
    EXPECT_EQ(factory::kMandistSupply.limits(16), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(factory::kMan3dchSupply.limits(16), (std::pair<int, int>{100, 400}));
}

// With the last argument 10, second and third values of ±100 pass and 101 sets bit 0. A first
// value of 0x100 comes back as 256, and a failed read of the second value, or of all three, gives
// 3.
TEST(StandInclinometer, ErrorBits) {
    EXPECT_EQ(factory::inclErrors(true, 0, true, -100, true, 100, 10), 0);
    EXPECT_EQ(factory::inclErrors(true, 0, true, 101, true, 0, 10), 1);
    EXPECT_EQ(factory::inclErrors(true, 0x100, true, 0, true, 0, 10), 256);
    EXPECT_EQ(factory::inclErrors(true, 0, false, 0, true, 0, 10), 3);
    EXPECT_EQ(factory::inclErrors(false, 0, false, 0, false, 0, 10), 3);
}

}  // namespace
