// The diagnostics window's model without a window: the read plans by firmware and type, the
// first-read interval, the decoding of each answer, the counters, the bit lines, the emulated
// distance with its limits and the current-output bar's picture.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/msgtab.h"
#include "link/regmap.h"
#include "service/fm_diag_state.h"

namespace {

// Rebuilds the register map from the program-start state before laying it out for this firmware,
// type and two-wire flag, so the registers a case finds come from its own arguments and not from
// an earlier case's map.
void mapFor(int ver, int type, int noHart) {
    regmap::resetToProgramStart();
    regmap_init(ver, type, noHart);
}

// True when any read in the plan is for v; where in the plan it sits does not matter here.
bool planned(const std::vector<DiagRead>& plan, DiagValue v) {
    return std::any_of(plan.begin(), plan.end(), [v](const DiagRead& r) { return r.value == v; });
}

// Keeps the plan's order, so comparing the result with a case's list checks both which messages
// are read and in what order.
std::vector<std::uint32_t> messages(const std::vector<DiagCyclic>& plan) {
    std::vector<std::uint32_t> out;
    for (const auto& c : plan) out.push_back(c.msg);
    return out;
}

// Returns the first entry for msg, or nullptr; callers dereference the result for WM_DIAG1 and
// WM_DIAG2 unchecked because every cyclic case lists both.
const DiagCyclic* find(const std::vector<DiagCyclic>& plan, std::uint32_t msg) {
    for (const auto& c : plan)
        if (c.msg == msg) return &c;
    return nullptr;
}

// Each row gives a firmware version and, value by value, whether its one-off plan reads it; fl_cm
// is planned at 95 and 338 but not at 250, so the rows are not a single version threshold.
TEST(DiagPlan, OneOffReadsFollowTheFirmwareVersion) {
    struct Case {
        int ver;
        bool n0, onekoef, krNsled, kr4def, set4, rele, cm, v0;
    };
    const Case cases[] = {
        {29, true, false, false, false, false, false, false, false},
        {30, false, true, false, false, false, false, false, false},
        {55, false, true, true, true, false, false, false, false},
        {56, false, true, true, true, true, false, false, false},
        {95, false, true, true, true, true, true, true, false},
        {250, false, true, true, true, true, true, false, false},
        {338, false, true, true, true, true, true, true, true},
        {339, false, true, true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ver);
        mapFor(c.ver, 1, 0);
        const auto plan = diagOneOffPlan(c.ver);
        EXPECT_EQ(planned(plan, DiagValue::N0), c.n0);
        EXPECT_EQ(planned(plan, DiagValue::onekoef), c.onekoef);
        // Lmin is expected exactly where onekoef is: the same column drives both checks.
        EXPECT_EQ(planned(plan, DiagValue::lmin), c.onekoef);
        EXPECT_EQ(planned(plan, DiagValue::kr_nsled), c.krNsled);
        EXPECT_EQ(planned(plan, DiagValue::kr4_def), c.kr4def);
        EXPECT_EQ(planned(plan, DiagValue::set_4), c.set4);
        EXPECT_EQ(planned(plan, DiagValue::fl_rele), c.rele);
        EXPECT_EQ(planned(plan, DiagValue::fl_cm), c.cm);
        EXPECT_EQ(planned(plan, DiagValue::val_v0), c.v0);
        // The plan's order: the step first, nmax before zl0, lcur20 after lcur4.
        EXPECT_EQ(plan.front().value, c.ver < 30 ? DiagValue::N0 : DiagValue::onekoef);
        // Every planned read has a register from the map, so a value whose register the map lacks
        // for this firmware is never planned.
        for (const auto& r : plan) EXPECT_GT(r.reg, -1);
    }
    mapFor(29, 1, 0);
    // Below firmware 30 the plan opens with N0, read from register 21.
    EXPECT_EQ(diagOneOffPlan(29).front().reg, 21) << "N0 below firmware 30";
    mapFor(350, 1, 0);
    // At firmware 350 the third read, at index 2, is nmax at register 321.
    EXPECT_EQ(diagOneOffPlan(350)[2].reg, 321) << "nmax";
}

// Rows cover the block layouts: up to firmware 55 the second block holds 60 registers, starting at
// 303 or 389, and the first holds 56; from 56 the second starts at 417 with 23 and the first
// shrinks to 38; the type, the two-wire flag and the SD switch add the later messages.
TEST(DiagPlan, CyclicReadsByVersionTypeAndSdSwitch) {
    struct Case {
        int ver, type, noHart;
        bool sd;
        std::vector<std::uint32_t> msgs;
        int blk2Reg, blk2Count, blk1Count;
    };
    const std::vector<Case> cases = {
        {29, 1, 0, false, {WM_DIAG1, WM_DIAG2}, 303, 60, 56},
        {30, 1, 0, false, {WM_DIAG1, WM_DIAG2}, 303, 60, 56},
        {55, 1, 0, false, {WM_DIAG1, WM_DIAG2}, 389, 60, 56},
        {56, 1, 0, false, {WM_DIAG1, WM_DIAG2}, 417, 23, 38},
        {250, 1, 0, true, {WM_DIAG1, WM_DIAG2, WM_DIAG3}, 417, 23, 38},  // no WM_DIAG4 at 250
        {338, 16, 0, true, {WM_DIAG1, WM_DIAG2, WM_DIAG3, WM_DIAG4, WM_DIAG10}, 417, 23, 38},
        {338, 16, 0, false, {WM_DIAG1, WM_DIAG2, WM_DIAG3, WM_DIAG4}, 417, 23, 38},
        {339,
         16,
         0,
         true,
         {WM_DIAG1, WM_DIAG2, WM_DIAG3, WM_DIAG4, WM_DIAG6, WM_DIAG7, WM_DIAG8, WM_DIAG9, WM_DIAG10},
         417,
         23,
         38},
        {339, 30, 1, false, {WM_DIAG1, WM_DIAG2, WM_DIAG3, WM_DIAG4, WM_DIAG5}, 417, 23, 38},
    };
    for (const auto& c : cases) {
        // Labels each row, for example "338 type 16 SD", so two rows of one version can be told
        // apart.
        SCOPED_TRACE(std::to_string(c.ver) + " type " + std::to_string(c.type) + (c.sd ? " SD" : ""));
        mapFor(c.ver, c.type, c.noHart);
        const auto plan = diagCyclicPlan(c.ver, c.type, c.noHart, c.sd);
        EXPECT_EQ(messages(plan), c.msgs);
        EXPECT_EQ(find(plan, WM_DIAG1)->reg, 0);
        EXPECT_EQ(find(plan, WM_DIAG1)->nreg, c.blk1Count);
        EXPECT_EQ(find(plan, WM_DIAG2)->reg, c.blk2Reg);
        EXPECT_EQ(find(plan, WM_DIAG2)->nreg, c.blk2Count);
        // WM_DIAG5, planned only in the two-wire row, is checked to start at register 544.
        if (const auto* d5 = find(plan, WM_DIAG5)) {
            EXPECT_EQ(d5->reg, 544);
        }
        // WM_DIAG9 reads 15 registers, the length of the beam answer decoded in the beam test.
        if (const auto* d9 = find(plan, WM_DIAG9)) {
            EXPECT_EQ(d9->nreg, 15);
        }
    }
}

// At 50 reads and 9600 baud the interval is 5300 ms and at 1200 baud 33300 ms, so it grows as the
// rate falls; with the third flag set it is 1500 ms at 9600 and 115200 alike; with no reads it is
// 2000 ms.
TEST(DiagPlan, FirstReadInterval) {
    EXPECT_EQ(diagFirstReadIntervalMs(9600, 50, false), 5300);
    EXPECT_EQ(diagFirstReadIntervalMs(1200, 50, false), 33300);
    EXPECT_EQ(diagFirstReadIntervalMs(9600, 50, true), 1500);
    EXPECT_EQ(diagFirstReadIntervalMs(115200, 50, true), 1500);
    EXPECT_EQ(diagFirstReadIntervalMs(19200, 0, false), 2000);
}

TEST(DiagPlan, OneOffDecodingAndConversions) {
    TDiagState s;
    bool emul = false;
    // Firmware 29: the step is fixed, Lmin comes from N0 and is converted with it.
    diagBeforeOneOff(s, 29);
    // Below firmware 30 the step is not read, so the state is given 1500 before any answer.
    EXPECT_EQ(s.onekoef, 1500.0);
    diagTakeOneOff(s, DiagValue::N0, 4, 29, emul);
    diagTakeOneOff(s, DiagValue::nmax, 60, 29, emul);
    diagTakeOneOff(s, DiagValue::zl0, 1000, 29, emul);
    diagTakeOneOff(s, DiagValue::emul_mode, 0x0201, 29, emul);
    diagAfterOneOff(s, 29);
    // Lmin = (N0 × step − zl0) / 10 = (4 × 1500 − 1000) / 10 = 500, and Lmax = (60 × 1500 − 1000)
    // / 10 = 8900.
    EXPECT_DOUBLE_EQ(s.lmin, (4 * 1500.0 - 1000) / 10);
    EXPECT_DOUBLE_EQ(s.lmax, (60 * 1500.0 - 1000) / 10);
    // 0x0201 has a low byte of 1, which alone switches emulation on; the high byte 0x02 does not
    // count.
    EXPECT_TRUE(emul) << "low byte 1";
    EXPECT_EQ(s.set_3, 0);

    TDiagState t;
    // At firmware 350 kr4 is taken from kr4_def (250), not from kr4_user (200).
    diagTakeOneOff(t, DiagValue::kr4_user, 200, 350, emul);
    diagTakeOneOff(t, DiagValue::kr4_def, 250, 350, emul);
    diagTakeOneOff(t, DiagValue::kr_tmin, 65136, 350, emul);
    diagTakeOneOff(t, DiagValue::kr_angle, 50, 350, emul);
    diagTakeOneOff(t, DiagValue::height, 0, 350, emul);
    diagTakeOneOff(t, DiagValue::emul_mode, 0x0100, 350, emul);
    EXPECT_EQ(t.kr4, 250);
    // 65136 read as a signed word is −400 tenths, so −40.0 degrees.
    EXPECT_DOUBLE_EQ(t.kr_tmin, -40.0);
    EXPECT_DOUBLE_EQ(t.kr_angle, 5.0);
    EXPECT_EQ(t.barMax, 1) << "a height of 0 keeps the bar's maximum at 1";
    EXPECT_FALSE(emul);

    // The expectations put the sign break between 32768 and 32769 and measure negatives from
    // 65535: 32769 − 65535 = −32766 tenths gives −3276.6, and 65535 itself gives 0.0.
    EXPECT_DOUBLE_EQ(diagAngle0(65535), 0.0);
    EXPECT_DOUBLE_EQ(diagAngle0(32769), -3276.6);
    EXPECT_DOUBLE_EQ(diagAngle0(32768), 3276.8);
    EXPECT_DOUBLE_EQ(diagAngle0(15), 1.5);
}

// The same 56 words are decoded as firmware 55 and 56; only the length handed over and the words
// each layout reads differ.
TEST(DiagDecode, FirstBlockBeforeAndFrom56) {
    for (int ver : {55, 56}) {
        SCOPED_TRACE(ver);
        mapFor(ver, 1, 0);
        std::vector<std::uint16_t> w(56, 0);
        w[0] = 1;
        w[1] = 2;  // 65538 tenths
        w[2] = 777;
        w[3] = 9;
        w[4] = 0x0005;  // masked status
        w[10] = 0;
        w[11] = 123;     // 12.3 kHz
        w[19] = 12000;   // output current
        w[30] = 1;       // temperature invalid (below 56)
        w[32] = 1;       // emulation on
        w[37] = 0x0219;  // status from 56: bits 0, 3, 4, 9
        w[55] = 1;       // mode flag (below 56)
        TDiagState s;
        // Below 56 the whole 56-word block is passed, from 56 only the 38 words that layout reads;
        // the return value is the emulation word, word 32.
        const std::uint16_t emul = diagTake1(s, w.data(), ver < 56 ? 56 : 38, ver, 0);
        EXPECT_EQ(emul, 1);
        // L = (1 × 65536 + 2) / 10 = 6553.8 mm, the first two words being the high and low halves
        // of a count in tenths.
        EXPECT_DOUBLE_EQ(s.L, 6553.8);
        EXPECT_EQ(s.amp, 777);
        EXPECT_EQ(s.sled, 9);
        EXPECT_DOUBLE_EQ(s.fk, 12.3);
        if (ver < 56) {
            EXPECT_EQ(s.status, 0x0005) << "the masked word stands in";
            // The same raw 12000 gives 120.0 below firmware 56 and 12.0 from it, so the current's
            // scale changes with the layout.
            EXPECT_DOUBLE_EQ(s.iout, 120.0);
            EXPECT_EQ(s.mode, 1);
            EXPECT_EQ(s.t_err, 1);
        } else {
            EXPECT_EQ(s.status, 0x0219);
            EXPECT_DOUBLE_EQ(s.iout, 12.0);
            EXPECT_EQ(s.mode, 0);
            EXPECT_EQ(s.stab0, 0);
            EXPECT_EQ(s.stab1, 0);
            EXPECT_EQ(s.t_err, 1);
            EXPECT_EQ(s.incl_ok, 1);
        }
    }
}

// For the two-wire type the distance comes only from WM_DIAG5, so an L set beforehand shows which
// decoder wrote it.
TEST(DiagDecode, TwoWireTakesTheDistanceFromItsOwnBlock) {
    mapFor(350, 30, 1);
    TDiagState s;
    s.L = 111;
    std::vector<std::uint16_t> w(38, 0);
    w[1] = 50000;
    diagTake1(s, w.data(), 38, 350, 1);
    EXPECT_DOUBLE_EQ(s.L, 111) << "the first block leaves L alone";
    const std::uint16_t d5[2] = {0, 45000};
    diagTakeOther(s, WM_DIAG5, d5, 2);
    // The second word, 45000 tenths, gives 4500.0 mm.
    EXPECT_DOUBLE_EQ(s.L, 4500.0);
}

TEST(DiagDecode, SecondBlockFrom56With3dSignChange) {
    mapFor(350, 16, 0);
    std::vector<std::uint16_t> w(23, 0);
    w[0] = 15;           // ang_x 417
    w[1] = 65536 - 25;   // ang_y 418
    w[2] = 65536 - 105;  // temper 419
    w[22] = 241;         // u_power 439
    // The same words are decoded for type 1 and type 16; type 16 flips the sign of both tilt
    // angles, while temperature and supply are the same for both.
    for (int type : {1, 16}) {
        TDiagState s;
        s.devtip = type;
        diagTake2(s, w.data(), 23, 350);
        const double sign = type == 16 ? -1 : 1;
        EXPECT_DOUBLE_EQ(s.angx, sign * 1.5);
        EXPECT_DOUBLE_EQ(s.angy, sign * -2.5);
        EXPECT_DOUBLE_EQ(s.temper, -10.5);
        EXPECT_DOUBLE_EQ(s.upower, 24.1);
    }
}

TEST(DiagDecode, SecondBlockBelow56FindsWordsByRegisterDifferencesAndSkipsAbsentOnes) {
    // Firmware 49: the block starts at 389; the tilt-valid flag has no register (offset -389).
    mapFor(49, 1, 0);
    // Below 56 a word's place is its register minus the block start 389: register 417 is word 28
    // and register 439 is word 50.
    std::vector<std::uint16_t> w(60, 0);
    w[0] = 1;
    w[1] = 1;
    w[28] = 30;   // 417
    w[50] = 230;  // 439
    TDiagState s;
    s.incl_ok = 7;
    diagTake2(s, w.data(), 60, 49);
    EXPECT_EQ(s.stab0, 1);
    EXPECT_EQ(s.stab1, 1);
    EXPECT_DOUBLE_EQ(s.angx, 3.0);
    EXPECT_DOUBLE_EQ(s.upower, 23.0);
    EXPECT_EQ(s.incl_ok, 7) << "no register, no value: left as it was";

    // Firmware 50 has it, 59 words in.
    mapFor(50, 1, 0);
    // At firmware 50 the tilt-valid flag has a register, 59 words past the start, so word 59 now
    // sets incl_ok.
    w[59] = 1;
    diagTake2(s, w.data(), 60, 50);
    EXPECT_EQ(s.incl_ok, 1);
    // An answer too short for a word leaves that value as it was.
    TDiagState shortAnswer;
    shortAnswer.upower = 9;
    // With only 30 words the supply word at place 50 is out of range and keeps 9, while the tilt
    // at place 28 is still decoded to 3.0.
    diagTake2(shortAnswer, w.data(), 30, 50);
    EXPECT_DOUBLE_EQ(shortAnswer.upower, 9);
    EXPECT_DOUBLE_EQ(shortAnswer.angx, 3.0);
}

// The beam format picks the layout: format 1 takes two words a beam with the distance first (100
// to 104); format 0 takes three words a beam with the distance second, so words 1, 4, 7, 10 and 13
// give 0, 102, 0, 0, 0.
TEST(DiagDecode, BeamsAndSmallMessages) {
    TDiagState s;
    const std::uint16_t dist[15] = {100, 0, 101, 0, 102, 0, 103, 0, 104, 0, 0, 0, 0, 0, 0};
    s.distFormat = 1;
    diagTakeOther(s, WM_DIAG9, dist, 15);
    EXPECT_EQ(s.dist, (BeamArray{100, 101, 102, 103, 104}));
    s.distFormat = 0;
    diagTakeOther(s, WM_DIAG9, dist, 15);
    EXPECT_EQ(s.dist, (BeamArray{0, 102, 0, 0, 0})) << "three words a beam, the distance second";
    const std::uint16_t swc[2] = {3, 0};
    // A first word of 3 gives swc 1.
    diagTakeOther(s, WM_DIAG4, swc, 2);
    EXPECT_EQ(s.swc, 1);
}

// At 999 transfers both counters restart before the new answer is counted: status 0 leaves
// transfers 1 and errors 0, status 1 leaves transfers 0 and errors 1.
TEST(DiagCounters, ResetTogetherAt999AndCountOnlyKnownStatuses) {
    TDiagState s;
    s.transfers = 999;
    s.errors = 5;
    diagCount(s, 0);
    EXPECT_EQ(s.transfers, 1u);
    EXPECT_EQ(s.errors, 0u);
    s.transfers = 999;
    diagCount(s, 1);
    EXPECT_EQ(s.transfers, 0u);
    EXPECT_EQ(s.errors, 1u);
    // Statuses 3, 4 and 5 fall outside the counted ones, so the sum stays at the 1 left by the
    // status-1 answer.
    for (int status : {3, 4, 5}) diagCount(s, status);
    EXPECT_EQ(s.transfers + s.errors + s.crcerrors, 1u);
    diagCount(s, 2);
    EXPECT_EQ(s.crcerrors, 1u);
}

// 0x8181 is 33153; the sixteen bit strings run from the highest bit down, with a blank after the
// eighth, and the format supplies the name and the %5d padding.
TEST(DiagBitLine, SixteenBitsWithABlankInTheMiddle) {
    EXPECT_EQ(diagBitLine("СТАТУС", "%s : %5d [%s%s%s%s%s%s%s%s %s%s%s%s%s%s%s%s]", 0x8181),
              "СТАТУС : 33153 [10000001 10000001]");
    EXPECT_EQ(diagBitLine("X", "%s: %5d [%s%s%s%s%s%s%s%s %s%s%s%s%s%s%s%s]", 5),
              "X:     5 [00000000 00000101]");
}

TEST(DiagEmul, DistanceCode) {
    // Trunc((zl0 / 10 + d) * 48830 / step + 0.5)
    EXPECT_EQ(diagEmulCode(0, 1000, 2000), 24415);
    // (100 / 10 + 1000) × 48830 / 2000 + 0.5 = 24659.65, truncated to 24659.
    EXPECT_EQ(diagEmulCode(100, 1000, 2000), 24659);
    EXPECT_EQ(diagEmulCode(0, 5000, 50), 4883000);
    // A zero step gives no code at all rather than dividing by zero.
    EXPECT_FALSE(diagEmulCode(0, 1000, 0)) << "no step, no code (and no division)";
}

// A level is turned into a distance as H0 minus the level: 10000 − 3000 gives 7000. Results nearer
// than 200 are raised to 200, results past Lmax are cut to Lmax with message 116, and a level
// above H0 is refused with message 65. In cm mode the inputs are in centimetres: (1000 − 300) × 10
// gives 7000.
TEST(DiagEmul, LevelAndDistanceLimits) {
    struct Case {
        const char* name;
        bool level;  // a level typed, else a distance
        std::int64_t value;
        int h0;
        double lmax;
        bool cm;
        bool ok;
        std::optional<std::int64_t> distance;
        int message;
    };
    const Case cases[] = {
        {"level equal to the height: 200 mm", true, 10000, 10000, 12000, false, true, 200, 0},
        {"level above the height", true, 10001, 10000, 12000, false, false, std::nullopt, 65},
        {"level 3000", true, 3000, 10000, 12000, false, true, 7000, 0},
        {"level below reach: Lmax", true, 1000, 10000, 8000, false, true, 8000, 116},
        {"empty level (-1) within reach: nothing written", true, -1, 10000, 10001, false, true, std::nullopt,
         0},
        {"cm mode level", true, 300, 1000, 12000, true, true, 7000, 0},
        {"distance 100: 200 mm", false, 100, 10000, 12000, false, true, 200, 0},
        {"distance beyond Lmax", false, 20000, 10000, 12000, false, true, 12000, 116},
        {"cm mode distance", false, 450, 1000, 12000, true, true, 4500, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DiagEmulTarget t =
            c.level ? diagLevelTarget(c.value, c.h0, c.lmax, c.cm) : diagDistTarget(c.value, c.lmax, c.cm);
        EXPECT_EQ(t.ok, c.ok);
        EXPECT_EQ(t.distance, c.distance);
        EXPECT_EQ(t.message, c.message);
    }
}

// Only digits are kept, then the value is clamped to 3000…21000: an empty text gives 3000, a minus
// sign is dropped so "-5000" is 5000, and too many digits clamp to 21000 instead of overflowing.
TEST(DiagEmul, CurrentTextIsDigitsClampedIntoRange) {
    const std::pair<const char*, int> cases[] = {
        {"99999", 21000},
        {"2999", 3000},
        {"", 3000},
        {"4000", 4000},
        {"12a345", 12345},
        {"99999999999999999999999", 21000},
        {"000000000000004000", 4000},
        {"-5000", 5000},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(diagCurrentFromText(text), want) << text;
    EXPECT_EQ(diagDigitsOnly("1a2 3\t4-"), "1234");
}

// The bar's picture at the edges of a tank: wrong current points, an overfull or empty tank, volume mode.
struct BarFixture {
    // The bar's state shared by the bar cases: a 10000 mm tank, a bar of 1000 steps, 4 mA at 500
    // mm and 20 mA at 9000 mm, level mode.
    TDiagState s;
    BarFixture() {
        s.h0 = 10000;
        s.barMax = 1000;
        s.lcur4 = 500;
        s.lcur20 = 9000;
        s.leveldac = 0;
    }
    // Matches a text item that starts with prefix (rfind at position 0), so the numbers that
    // follow it may be anything.
    bool hasText(const DiagBarPicture& p, const std::string& prefix) const {
        return std::any_of(p.items.begin(), p.items.end(), [&](const DiagDrawItem& i) {
            return i.kind == DiagDrawItem::Text && i.text.rfind(prefix, 0) == 0;
        });
    }
    // Counts fills in colour 0xFF00D7, the bands drawn for the zones outside the measuring range.
    int violetFills(const DiagBarPicture& p) const {
        return static_cast<int>(std::count_if(p.items.begin(), p.items.end(), [](const DiagDrawItem& i) {
            return i.kind == DiagDrawItem::Fill && i.colour == 0xFF00D7;
        }));
    }
};

// With the 4 mA and 20 mA points equal the scale cannot be drawn, so the picture is the error
// alone, one item.
TEST(DiagBar, EqualPointsShowTheErrorOnly) {
    BarFixture f;
    f.s.lcur20 = f.s.lcur4;
    const auto p = diagBarPicture(f.s, 3000, 500, 12000, 350);
    EXPECT_TRUE(p.error);
    EXPECT_EQ(p.items.size(), 1u);
}

TEST(DiagBar, OrdinaryTankLevelAndBands) {
    BarFixture f;
    const auto p = diagBarPicture(f.s, 4000, 500, 8000, 350);
    EXPECT_FALSE(p.error);
    // L = 4000 in a 10000 mm tank leaves H = 6000, which is 6000 / 10000 × 1000 = 600 steps of the
    // bar.
    EXPECT_EQ(p.barPosition, 600);
    EXPECT_TRUE(f.hasText(p, "4mA L=500"));
    EXPECT_TRUE(f.hasText(p, "20mA L=9000"));
    EXPECT_TRUE(f.hasText(p, "H0=10000"));
    EXPECT_TRUE(f.hasText(p, "L=  4000.0"));
    EXPECT_TRUE(f.hasText(p, "H=  6000.0"));
    EXPECT_EQ(f.violetFills(p), 2) << "near zone and beyond Lmax";
}

TEST(DiagBar, EdgeCases) {
    BarFixture f;
    // L beyond H0: the bar is empty, "H=0" and the distance as a plain number.
    auto p = diagBarPicture(f.s, 12345.5, 500, 12000, 350);
    EXPECT_LE(p.barPosition, 0);
    EXPECT_TRUE(f.hasText(p, "H=0"));
    EXPECT_TRUE(f.hasText(p, "L=12345.5"));
    // Lmax 12000 lies past the 10000 mm bottom, so only the near-zone band is drawn.
    EXPECT_EQ(f.violetFills(p), 1) << "Lmax beyond the bottom: no lower band";

    // The level above the top: a 20-pixel leader and the texts 10 pixels lower.
    p = diagBarPicture(f.s, 0, 500, 12000, 350);
    const DiagBarGeometry g;
    const int xr = g.x0 + g.w;
    const bool leader = std::any_of(p.items.begin(), p.items.end(), [&](const DiagDrawItem& i) {
        return i.kind == DiagDrawItem::Line && i.x1 == xr + 12 && i.x2 == xr + 12 && i.y2 == i.y1 + 20;
    });
    EXPECT_TRUE(leader);

    // Volume mode with V0 = 0: both current ticks at the bottom.
    f.s.leveldac = 3;
    f.s.v0 = 0;
    p = diagBarPicture(f.s, 4000, 500, 12000, 350);
    int ticksAtBottom = 0;
    for (const auto& i : p.items)
        if (i.kind == DiagDrawItem::Line && i.x1 == g.x0 && i.x2 == g.x0 - 12 && i.y1 == g.y0 + g.hb)
            ++ticksAtBottom;
    EXPECT_EQ(ticksAtBottom, 2);
}

}  // namespace
