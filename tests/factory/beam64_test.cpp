// The 64-beam tests' pure parts: the amplitude sampling, the cycle counter across its wrap and the
// window's table files.
#include "factory/beam64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "link/globals.h"
#include "platform/delphi.h"
#include "platform/textfile.h"

namespace {

// One row of the sampling table: cnt, akr and multiplier build the AmpSampler, the samples are fed
// in turn, and taken, a and ak are what the run must end with; in the first row, 300 fills the
// window and 410 ends it with A and A x k both 410.
struct SamplingCase {
    const char* what;
    int cnt, akr;
    double multiplier;
    std::vector<int> samples;
    int taken;  // samples until the sampling is over (0: never within these)
    // a and ak are checked only for a row whose taken is not 0.
    int a, ak;
};

TEST(AmpSampling, MeansAndSpread) {
    // In the saturating row 700 x 100 = 70000 is past the 16-bit range, so ak stops at 65535; in
    // the rounding row 801 x 1.5 = 1201.5 comes out as 1202.
    const SamplingCase cases[] = {
        {"cnt 1: the first sample fills the window, A is the second", 1, 20, 1.0, {300, 410}, 2, 410, 410},
        {"cnt 3, akr 20: the fourth sample and a spread of 5", 3, 20, 1.0, {100, 110, 105, 108}, 4, 106, 106},
        {"A x k saturates", 1, 20, 100.0, {700, 700}, 2, 700, 65535},
        {"A x k rounds half up", 1, 20, 1.5, {1, 801}, 2, 801, 1202},
        {"the outlier gives way to a closer sample", 2, 1, 1.0, {100, 300, 100, 100}, 4, 100, 100},
        {"a spread above the mean goes on", 2, 1, 1.0, {100, 300, 100}, 0, 0, 0},
    };
    for (const SamplingCase& c : cases) {
        factory::AmpSampler s(c.cnt, c.akr, c.multiplier);
        int over = 0;
        // The over == 0 test stops the feeding at the sample that ended the sampling, so over
        // keeps that sample's 1-based index and later samples never reach take.
        for (std::size_t i = 0; i < c.samples.size() && over == 0; ++i)
            if (s.take(static_cast<std::uint16_t>(c.samples[i]))) over = static_cast<int>(i) + 1;
        EXPECT_EQ(over, c.taken) << c.what;
        // A row that never finished has no result to check, so only over is compared for it.
        if (c.taken == 0) continue;
        EXPECT_EQ(s.samples(), c.taken) << c.what;
        EXPECT_EQ(s.a(), c.a) << c.what;
        EXPECT_EQ(s.ak(), c.ak) << c.what;
    }
}

// With both counts 0 the sampler acts like the first table row with cnt 1: the first sample only
// fills the window and the second ends it with A = 7.
TEST(AmpSampling, CountsOfZeroAreTakenAsOne) {
    factory::AmpSampler s(0, 0, 1.0);
    EXPECT_FALSE(s.take(5));
    EXPECT_TRUE(s.take(7));
    EXPECT_EQ(s.a(), 7);
}

// sum1Advance counts how far a 16-bit counter moved from first to now, going round past 65535:
// 65530 to 4 is 6 steps to the wrap and 4 after it, 10 in all, and 0 to 65535 is 65535.
TEST(CycleCounter, AdvanceAcrossTheWrap) {
    const struct {
        int first, now, advance;
    } cases[] = {{100, 110, 10}, {65530, 4, 10}, {65535, 0, 1}, {7, 7, 0}, {0, 65535, 65535}};
    for (const auto& c : cases)
        EXPECT_EQ(
            factory::sum1Advance(static_cast<std::uint16_t>(c.first), static_cast<std::uint16_t>(c.now)),
            c.advance)
            << c.first << " -> " << c.now;
}

class TableFiles : public ::testing::Test {
protected:
    // dec_sep is the point, yet angleLines writes its verticals with a comma, so these tests also
    // require the reader to take the other decimal mark.
    void SetUp() override { dec_sep = '.'; }
    // Writes the lines under name in the fixture's temporary folder and returns the path; a failed
    // write is recorded without stopping the test.
    std::filesystem::path file(const std::string& name, const std::vector<std::string>& lines) {
        const auto p = dir.path() / name;
        EXPECT_TRUE(platform::writeTextLines(p, lines));
        return p;
    }
    // Line b holds the beam number, a vertical of -b and a half and a horizontal of 10 x b, each
    // followed by a tab: beam 1 gives -1.5 and 10, beam 64 gives 640.
    static std::vector<std::string> angleLines(int n) {
        std::vector<std::string> v;
        for (int b = 1; b <= n; ++b) v.push_back(platform::Format("%d\t%d,5\t%d\t", b, -b, 10 * b));
        return v;
    }
    testutil::TempDir dir{"kav7k20"};
    factory::Beam64Tables t;
    std::vector<std::string> messages;
};

TEST_F(TableFiles, AnglesOfEveryBeamWithEitherDecimalMark) {
    EXPECT_TRUE(factory::read7k20(file("7k20.txt", angleLines(64)), t, messages));
    EXPECT_TRUE(messages.empty());
    // Beams are numbered from 1 in the file and from 0 in t.angles.
    EXPECT_DOUBLE_EQ(t.angles[0].vertical, -1.5);
    EXPECT_DOUBLE_EQ(t.angles[0].horizontal, 10);
    EXPECT_DOUBLE_EQ(t.angles[63].horizontal, 640);
}

TEST_F(TableFiles, AnglesFileOfAnotherLengthLeavesAllZero) {
    // A value set beforehand shows that a refused file clears every angle, not only the beams it
    // would have filled.
    t.angles[5] = {7, 7};
    EXPECT_FALSE(factory::read7k20(file("7k20.txt", angleLines(63)), t, messages));
    EXPECT_EQ(messages, std::vector<std::string>{"Error: 7k20.txt 63 lines of 64"});
    EXPECT_DOUBLE_EQ(t.angles[5].horizontal, 0);
    messages.clear();
    // The message names 7k20.txt, not the file name of the path that was asked for.
    EXPECT_FALSE(factory::read7k20(dir.path() / "none.txt", t, messages));
    EXPECT_EQ(messages, std::vector<std::string>{"Error: file 7k20.txt not found"});
}

TEST_F(TableFiles, LineWithoutItsTabsEndsTheReading) {
    // Each bad line lacks something the format needs: its closing tab, its third field, or a
    // number for the vertical.
    for (const std::string bad : {"9\t-9,5\t90", "9\t-9.5", "9\tx\t90\t"}) {
        std::vector<std::string> lines = angleLines(64);
        lines[8] = bad;
        messages.clear();
        EXPECT_FALSE(factory::read7k20(file("7k20.txt", lines), t, messages)) << bad;
        EXPECT_EQ(messages, std::vector<std::string>{"Error: 7k20.txt line 9"}) << bad;
        // Beam 8 at index 7 was read before the bad line; beam 9 and those after it stay at 0, so
        // the reading ends there rather than skipping the line.
        EXPECT_DOUBLE_EQ(t.angles[7].horizontal, 80) << "earlier beams keep their angles";
        EXPECT_DOUBLE_EQ(t.angles[8].horizontal, 0) << bad;
        EXPECT_DOUBLE_EQ(t.angles[9].horizontal, 0) << bad;
    }
}

// testampl.txt holds 64 multiplier lines, then 64 threshold lines; each value is the number at the
// start of its line, so text after it is ignored and a comma serves as the decimal mark.
TEST_F(TableFiles, MultipliersAndThresholds) {
    std::vector<std::string> lines;
    for (int c = 1; c <= 64; ++c) lines.push_back(c == 2 ? "2,25;k" : "1.5 multiplier");
    for (int c = 1; c <= 64; ++c) lines.push_back(c == 3 ? "abc" : std::to_string(100 + c) + "\tmin");
    EXPECT_TRUE(factory::readTestampl(file("testampl.txt", lines), t, messages));
    EXPECT_DOUBLE_EQ(t.multiplier[0], 1.5);
    EXPECT_DOUBLE_EQ(t.multiplier[1], 2.25);
    EXPECT_EQ(t.threshold[0], 101);
    // A threshold line without a number leaves 0 and does not make the read fail.
    EXPECT_EQ(t.threshold[2], 0) << "no number";
}

TEST_F(TableFiles, BadMultiplierSkipsTheRestButNotTheThresholds) {
    std::vector<std::string> lines;
    // The bad multiplier is the tenth line, index 9.
    for (int c = 1; c <= 64; ++c) lines.push_back(c == 10 ? "x1" : "3");
    for (int c = 1; c <= 64; ++c) lines.push_back("200");
    t.multiplier[20] = 9;
    EXPECT_FALSE(factory::readTestampl(file("testampl.txt", lines), t, messages));
    EXPECT_EQ(messages, std::vector<std::string>{"!!!! Testampl err: x1"});
    EXPECT_DOUBLE_EQ(t.multiplier[8], 3);
    // Multipliers after the bad one are not read, yet the threshold half is still read in full.
    EXPECT_DOUBLE_EQ(t.multiplier[20], 9) << "keeps its earlier value";
    EXPECT_EQ(t.threshold[63], 200);
}

TEST_F(TableFiles, ShortOrMissingAmplitudeFile) {
    // 127 lines, one short of the 128 the file needs; messages is not cleared between the calls,
    // so both errors collect in order.
    EXPECT_FALSE(
        factory::readTestampl(file("testampl.txt", std::vector<std::string>(127, "1")), t, messages));
    EXPECT_FALSE(factory::readTestampl(dir.path() / "none.txt", t, messages));
    EXPECT_EQ(messages, (std::vector<std::string>{"Error: testamp.txt 127 lines of 128",
                                                  "Error: file testampl.txt not found"}));
}

}  // namespace
