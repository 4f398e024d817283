// The sensor's own minimum-amplitude line: the interference line after command 99, the factory
// copy, the line before the last change, the automatic line for a product at a distance, and the
// channel switch that the live mode word follows late or never.
#include "sensorsim/amp_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>

#include "sensorsim/sensor.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

// Register numbers are looked up once by name and kept as plain ints, so a Regs built from a
// temporary FirmwareRegisters stays usable after the temporary is gone.
struct Regs {
    explicit Regs(const FirmwareRegisters& r)
        : rez(r.number("fl_rez")),
          my(r.number("fl_my")),
          kk01(r.number("kk01")),
          kr3(r.number("kr3")),
          pomeha(r.number("buf_pomeha")),
          reg(r.number("reg")),
          regW(r.number("reg_w")),
          d3(r.number("d3_lma_mode")) {}
    int rez, my, kk01, kr3, pomeha, reg, regW, d3;
};

// The ASSERT in this void helper returns from put alone on failure; the calling test goes on to
// its next check.
void put(Sensor& s, int reg, std::uint16_t v) {
    ASSERT_TRUE(s.answer(write(s.address(), reg, {v}), false));
}
// A read lets the sensor's clock run: what has come due is done before it answers.
std::uint16_t get(Sensor& s, int reg) {
    // The reply is ignored; the value comes from the sensor's own register bank once the read has
    // let due work finish.
    s.answer(read(s.address(), reg), false);
    return s.reg(static_cast<std::uint16_t>(reg));
}

TEST(AmpLine, InterferencePointsCountOnlyAfterCommand99WithArgument1) {
    Sensor s(cfg(3, 1, 340));
    const Regs r(FirmwareRegisters(340, 1));
    // Offset 5 is written before any command 99, and offset 6 after one sent with fl_rez 0; only
    // offsets 7 and 8, written after it is sent with fl_rez 1, count.
    put(s, r.pomeha + 5, 7);
    EXPECT_EQ(s.ampLine().interferencePoints(), 0) << "the buffer is closed";
    put(s, r.rez, 0);
    put(s, r.my, AmpLine::kInterference);
    put(s, r.pomeha + 6, 7);
    EXPECT_EQ(s.ampLine().interferencePoints(), 0) << "99 opens the buffer only with fl_rez 1";
    put(s, r.rez, 1);
    put(s, r.my, AmpLine::kInterference);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.rez)), 256);
    put(s, r.pomeha + 7, 9);
    put(s, r.pomeha + 8, 9);
    EXPECT_EQ(s.ampLine().interferencePoints(), 2);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(r.pomeha + 8)), 9);
}

// The line alone, on its registers, with the clock in the test's hand.
class AmpLineClock : public ::testing::Test {
protected:
    using Clock = AmpLine::Clock;
    // Rebuilt on each call, so a loop can start each case afresh. The kk01 block starts at 60 and
    // reg at 1, so a check can tell the values the line left alone.
    void make(int model, const AmpLineSettings& settings) {
        firmware = std::make_unique<FirmwareRegisters>(340, model);
        r = std::make_unique<Regs>(*firmware);
        line = std::make_unique<AmpLine>(*firmware, model, settings);
        regs.clear();
        for (int i = 0; i < 16; ++i) regs[static_cast<std::uint16_t>(r->kk01 + i)] = 60;
        regs[static_cast<std::uint16_t>(r->reg)] = 1;
        line->init(regs);
    }
    // The map changes before the line hears of the write, and only a write to fl_my also goes to
    // command(); both happen at the current t.
    void write(int reg, std::uint16_t v) {
        regs[static_cast<std::uint16_t>(reg)] = v;
        line->written(static_cast<std::uint16_t>(reg), v, regs, t);
        if (reg == r->my) line->command(v, regs, t);
    }
    // ms counts from start, not from the last call, and t stays there for later writes.
    std::uint16_t at(int reg, int ms) {
        t = start + std::chrono::milliseconds(ms);
        line->tick(t, regs);
        return regs[static_cast<std::uint16_t>(reg)];
    }
    Clock::time_point start = Clock::now(), t = start;
    std::map<std::uint16_t, std::uint16_t> regs;
    std::unique_ptr<FirmwareRegisters> firmware;
    std::unique_ptr<Regs> r;
    std::unique_ptr<AmpLine> line;
};

TEST_F(AmpLineClock, FactoryAndPreviousLineAnswerLateAndLeaveTheResultUntouchedMeanwhile) {
    AmpLineSettings s;
    s.answerMs = 150;
    make(1, s);
    write(r->rez, 256);  // what a save left
    write(r->my, AmpLine::kFactory);
    EXPECT_EQ(at(r->rez, 100), 256) << "stale until the sensor is done";
    EXPECT_EQ(at(r->kk01, 100), 60);
    EXPECT_EQ(at(r->rez, 150), 256);
    EXPECT_EQ(at(r->kk01, 150), s.factoryKk[0]);
    EXPECT_EQ(at(r->kr3, 150), s.factoryKr3);

    // This write runs at 150 ms, where the last at left t, so with answerMs 150 the previous line
    // is due at 300; at 200 the result still reads 0.
    write(r->rez, 0);
    write(r->my, AmpLine::kPrevious);
    EXPECT_EQ(at(r->rez, 200), 0);
    EXPECT_EQ(at(r->rez, 300), 256);
    EXPECT_EQ(at(r->kk01, 300), 60) << "the line before the factory copy";

    // The refusal applies to the next command: the buffer reset issued at 300 answers 1003 by 500
    // and counts no reset.
    s.refusal = 1003;
    line->setSettings(s);
    write(r->rez, 0);
    write(r->my, AmpLine::kBufferReset);
    EXPECT_EQ(at(r->rez, 500), 1003);
    EXPECT_EQ(line->bufferResets(), 0);
}

struct AutoCase {
    int cm;
    bool neverEnds;
    std::uint16_t expect;
};

TEST_F(AmpLineClock, AutomaticLineAnswersZeroWhileWorkingThenByTheDistance) {
    // 300 cm takes the automatic line and answers 256, 149 cm answers 3 without taking it, and
    // with autoNeverEnds the result stays 0 past the 100 ms answer time.
    const AutoCase cases[] = {{300, false, 256}, {149, false, 3}, {300, true, 0}};
    for (const AutoCase& k : cases) {
        AmpLineSettings s;
        s.answerMs = 100;
        s.distanceAfterAuto = 25000;
        s.statusAfterAuto = 0x804;
        s.autoNeverEnds = k.neverEnds;
        make(1, s);
        // The previous case left t at 10000, so the clock goes back to start before the commands
        // are written.
        t = start;
        write(r->rez, static_cast<std::uint16_t>(k.cm));
        write(r->my, AmpLine::kAuto);
        EXPECT_EQ(at(r->rez, 50), 0) << k.cm;
        EXPECT_EQ(at(r->rez, 100), k.expect) << k.cm;
        EXPECT_EQ(at(r->rez, 10000), k.expect) << k.cm;
        // Only a taken line sets kk01 to autoKk[0], leaves a distance and sets fl_status to 0x804.
        const bool took = k.expect == 256;
        EXPECT_EQ(regs[static_cast<std::uint16_t>(r->kk01)] == s.autoKk[0], took) << k.cm;
        EXPECT_EQ(line->takeDistance().has_value(), took) << k.cm;
        EXPECT_EQ(regs[static_cast<std::uint16_t>(firmware->number("fl_status"))] == 0x804, took) << k.cm;
    }
}

TEST_F(AmpLineClock, ChannelSwitchShowsInTheModeWordLateOrNever) {
    // With 0, reg shows 3 by 100 ms; with 150, it reads 1 at 100 and 3 from 150; with -1, it reads
    // 1 throughout.
    const int delays[] = {0, 150, -1};
    for (int ms : delays) {
        AmpLineSettings s;
        s.channelSwitchMs = ms;
        make(16, s);
        t = start;
        at(r->reg, 0);
        write(r->regW, 3);
        EXPECT_EQ(at(r->reg, 100), ms == 0 ? 3 : 1) << ms;
        EXPECT_EQ(at(r->reg, 150), ms < 0 ? 1 : 3) << ms;
        EXPECT_EQ(at(r->reg, 100000), ms < 0 ? 1 : 3) << ms;
    }
}

// With channelSwitchMs -1, reg keeps its 1 though reg_w became 3; after setAmpLine({}), the next
// write shows in reg on the following read.
TEST(AmpLine, ChannelRegisterOfTheSensorIsHeldBackUntilItSwitches) {
    SensorConfig c = cfg(3, 16, 340);
    c.ampLine.channelSwitchMs = -1;
    Sensor s(c);
    const Regs r(FirmwareRegisters(340, 16));
    put(s, r.regW, 3);
    EXPECT_EQ(get(s, r.reg), 1) << "the block's mirror of reg_w is held back";
    s.setAmpLine({});
    put(s, r.regW, 4);
    EXPECT_EQ(get(s, r.reg), 4);
}

TEST(AmpLine, FactoryLineOfThe3dSensorNotesItsLineMode) {
    Sensor s(cfg(3, 16, 340));
    const Regs r(FirmwareRegisters(340, 16));
    put(s, r.d3, 1);
    put(s, r.my, AmpLine::kFactory);
    EXPECT_EQ(s.ampLine().d3ModeAtFactory(), 1);
}

}  // namespace
}  // namespace sensorsim
namespace sensorsim {
namespace {
// answerMs 0 lets a read right after a command see the result: the automatic line at 300 cm
// answers 256, and after fl_zahv is pulsed and d3_lma_mode cleared, the previous line answers 256
// too.
TEST(AmpLine, PreviousLineOf3dSensorIsDone) {
    SensorConfig c = cfg(3, 16, 340);
    c.ampLine.answerMs = 0;
    Sensor s(c);
    const Regs r(FirmwareRegisters(340, 16));
    put(s, r.rez, 300);
    put(s, r.my, AmpLine::kAuto);
    EXPECT_EQ(get(s, r.rez), 256);
    put(s, r.rez, 0);
    put(s, FirmwareRegisters(340, 16).number("fl_zahv"), 1);
    put(s, FirmwareRegisters(340, 16).number("fl_zahv"), 0);
    put(s, r.d3, 0);
    put(s, r.rez, 0);
    put(s, r.my, AmpLine::kPrevious);
    EXPECT_EQ(get(s, r.rez), 256);
}
}  // namespace
}  // namespace sensorsim
