// The KAV-8x hardware tests' verdicts without a board: the signal-path checks, the relay current
// classes of both stands, and the DIP switch result.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "factory/dip_switches.h"
#include "factory/pathtest.h"
#include "factory/relay_test.h"

namespace {

using factory::kSignalPaths;
using factory::pathChecks;

// The cases pass a path from 0.8 to 1.2 times its nominal amplitude: for path 10, 1440 passes and
// 1441 fails. Its error line quotes the nominal value, not the limit it crossed.
constexpr std::array<int, kSignalPaths> kNominal{475,  827, 975, 810, 478,  870,
                                                 1090, 882, 540, 940, 1200, 886};
// The cases put a gain step's lower limit at 0.9 times its nominal, so 8077 fails and 8078 passes
// for 8975. They also fail 3361 for 3055, which is above 1.1 times.
constexpr std::array<int, 4> kNominalGain{113, 1198, 3055, 8975};

struct PathCase {
    const char* what;
    int path, amplitude;  // one path's amplitude changed (-1: none)
    int gain, gainAmplitude;
    // The result before the checks: -1 ends as 1 when every value passes. -2, a communication
    // error, stays -2 even with every value nominal.
    std::int32_t start;
    std::int32_t result;
    std::vector<std::string> errors;
};

// A path below its limit clears bit 8 plus its index, and a path above clears bit 20 plus its
// index, each written as -1 minus that bit. A gain failure gives the fixed code its case lists
// instead.
TEST(PyxPathChecks, LimitsLabelsAndResultBits) {
    // what, path and its amplitude, gain step and its amplitude, the result before, after, lines
    const PathCase cases[] = {
        {"every value nominal", -1, 0, -1, 0, -1, 1, {}},
        {"path 10 at 1.2 x 1200 passes", 10, 1440, -1, 0, -1, 1, {}},
        {"path 10 above", 10, 1441, -1, 0, -1, -1 - (1 << 30), {"  LPF 3 err: A = 1441 > 1200  "}},
        {"path 0 at 0.8 x 475 passes", 0, 380, -1, 0, -1, 1, {}},
        {"path 0 below", 0, 379, -1, 0, -1, -1 - (1 << 8), {"  HPF 1 err: A = 379 < 475  "}},
        {"path 5 below", 5, 0, -1, 0, -1, -1 - (1 << 13), {"  HPF 2 err: A = 0 < 870  "}},
        {"path 6 above", 6, 1309, -1, 0, -1, -1 - (1 << 26), {"  LPF 2 err: A = 1309 > 1090  "}},
        {"gain 3 just below 0.9 x 8975", -1, 0, 3, 8077, -1, -12, {"  gain 3 err: A = 8077 < 8975  "}},
        {"gain 3 at 8078 passes", -1, 0, 3, 8078, -1, 1, {}},
        {"gain 0 low", -1, 0, 0, 101, -1, -5, {"  gain 0 err: A = 101 < 113  "}},
        {"gain 2 high", -1, 0, 2, 3361, -1, -8, {"  gain 2 err: A = 3361 > 3055  "}},
        {"a communication error with everything measured is no pass", -1, 0, -1, 0, -2, -2, {}},
    };
    // Each case starts from the nominal arrays and changes at most one path and one gain, so every
    // expected error list holds one line or none.
    for (const PathCase& c : cases) {
        std::array<int, kSignalPaths> a = kNominal;
        std::array<int, 4> g = kNominalGain;
        if (c.path >= 0) a[c.path] = c.amplitude;
        if (c.gain >= 0) g[c.gain] = c.gainAmplitude;
        const factory::PathChecks r = pathChecks(a, g, c.start);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(r.errors, c.errors) << c.what;
    }
}

TEST(PyxPathChecks, PathElevenHighTakesBit31InTwosComplement) {
    std::array<int, kSignalPaths> a = kNominal;
    a[11] = 1064;  // 886 x 1.2 = 1063.2
    const factory::PathChecks r = pathChecks(a, kNominalGain, -1);
    // -1 - 2^31 wraps to 2^31 - 1: the one positive code, still not a pass.
    EXPECT_EQ(r.result, INT32_MAX);
    EXPECT_EQ(r.errors, std::vector<std::string>{"  LPF 3 err: A = 1064 > 886  "});
}

// The gain failure leaves -12, then path 1 reading low clears bit 9 from it, giving -12 - 512 =
// -524.
TEST(PyxPathChecks, GainFailureThenPathFailureLowersTheResult) {
    std::array<int, kSignalPaths> a = kNominal;
    std::array<int, 4> g = kNominalGain;
    g[3] = 8077;
    a[1] = 0;
    EXPECT_EQ(pathChecks(a, g, -1).result, -12 - (1 << 9));
    // Nothing measured at all: every check fails and every bit comes off.
    const factory::PathChecks none = pathChecks({}, {}, -2);
    // Every path and every gain fails low on a zero amplitude, each giving one line.
    EXPECT_EQ(none.errors.size(), 16u);
    EXPECT_EQ(factory::pathLabel(3) + std::to_string(factory::pathGroup(3)), "LPF1");
    EXPECT_EQ(factory::pathLabel(8) + std::to_string(factory::pathGroup(8)), "HPF3");
}

struct RelayCase {
    int ua, window, stand;  // the class in the KAV-8x window and at the board-kit stand
};

// The KAV-8x window classes 19001 to 20999 as 20, 14001 to 15999 as 14 and 11001 to 12999 as 10.
// The stand classes 19001 to 20999 as 20, 13001 to 14999 as 14 and 9001 to 10999 as 10. Each
// band's end values are excluded, and any other current gives 0.
TEST(PyxRelay, CurrentClassesOfBothStands) {
    const RelayCase cases[] = {
        {19000, 0, 0},  {19001, 20, 20}, {20999, 20, 20}, {21000, 0, 0},   {16000, 0, 0},
        {15999, 14, 0}, {15000, 14, 0},  {14999, 14, 14}, {14001, 14, 14}, {14000, 0, 14},
        {13001, 0, 14}, {13000, 0, 0},   {12999, 10, 0},  {11001, 10, 0},  {11000, 0, 0},
        {10999, 0, 10}, {9001, 0, 10},   {9000, 0, 0},    {0, 0, 0},
    };
    for (const RelayCase& c : cases) {
        EXPECT_EQ(factory::relayClass(factory::kManPyxchRelay, c.ua), c.window) << c.ua;
        EXPECT_EQ(factory::relayClass(factory::kMandistRelay, c.ua), c.stand) << c.ua;
    }
}

// A pass needs the classes 20, 14, 10 and gives 1. Each other listed pattern has its own text and
// code, and the two-relay codes are the sums of the single ones (-4 - 8 = -12, -16 - 32 = -48).
// Any unlisted pattern gives -64 with the three readings in its text.
TEST(PyxRelay, TheSevenPatternsAndAnyOther) {
    const struct {
        int i0, i1, i2;
        const char* text;
        int result;
    } cases[] = {
        {20, 14, 10, "OK", 1},
        {20, 20, 14, "ERR > Rel1 всегда разомкнуто", -4},
        {20, 14, 14, "ERR > Rel2 всегда разомкнуто", -8},
        {20, 20, 20, "ERR > Rel1, Rel2 всегда разомкнуты", -12},
        {14, 14, 10, "ERR > Rel1 всегда замкнуто", -16},
        {14, 10, 10, "ERR > Rel2 всегда замкнуто", -32},
        {10, 10, 10, "ERR > Rel1, Rel2 всегда замкнуты", -48},
        {20, 10, 14, "ERR > i0=20 i1=10 i2=14;", -64},
    };
    for (const auto& c : cases) {
        const factory::RelayVerdict v = factory::relayVerdict(c.i0, c.i1, c.i2);
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(v.result, c.result) << c.text;
    }
}

// Bit 0 names FF, bit 1 HART and bit 2 DefProg. A bit is named whenever the read and wanted values
// differ in it, in either direction, so 6 read for 0 wanted names HART and DefProg.
TEST(PyxDip, ResultTexts) {
    const struct {
        int read, wanted;
        const char* text;
    } cases[] = {
        {7, 7, "OK"},
        {5, 7, "Error: HART; "},
        {6, 7, "Error: FF; "},
        {3, 7, "Error: DefProg;"},
        {0, 7, "Error: FF; HART; DefProg;"},
        {0, 0, "OK"},
        {6, 0, "Error: HART; DefProg;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(factory::dipVerdict(factory::dipError(c.read, c.wanted)), c.text)
            << c.read << " for " << c.wanted;
    // A stop or a failed access names no switch.
    EXPECT_EQ(factory::dipVerdict(-256), "Error: ");
}

}  // namespace
