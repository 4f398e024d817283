// The positioner stand's link: the command texts, the angle rules and the reply rule, the last
// through a real pseudo-terminal against the simulated stand.
#include "factory/stand_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "factory/station.h"
#include "link/globals.h"
#include "sensorsim/positioner.h"

namespace {

using namespace std::string_literals;

struct TextCase {
    double h, v;
    bool zero;
    char mark;
    std::string text;
};

TEST(StandCommand, TextsAfterTheAnglesAreNormalised) {
    const TextCase cases[] = {
        {370.5, 0, false, '.', "TurnTo +10.500 +0.000"},
        {-725.25, 0, false, '.', "TurnTo \0-5.250 +0.000"s},
        {0, 50, false, '.', "TurnTo +0.000 +45.000"},
        {0, -60, false, '.', "TurnTo +0.000 \0-45.000"s},
        {370.5, 3.25, false, ',', "TurnTo +10,500 +3,250"},
        {0, 0, true, '.', "setC +0.000 +0.000"},
        {180, 0, false, '.', "TurnTo +180.000 +0.000"},
        {-359.5, 0, false, '.', "TurnTo \0-359.500 +0.000"s},
    };
    for (const TextCase& c : cases) {
        double h = c.h, v = c.v;
        factory::normaliseStandAngles(h, v);
        EXPECT_EQ(factory::standCommandText(h, v, c.zero, c.mark), c.text) << c.h << " " << c.v;
    }
}

TEST(StandCommand, WaitIsHeldBetween200And5000) {
    const std::pair<int, int> cases[] = {{0, 200},     {199, 200},   {300, 300},
                                         {3000, 3000}, {5001, 5000}, {-5, 200}};
    for (auto [in, out] : cases) EXPECT_EQ(factory::limitStandWait(in), out) << in;
}

// When the stand's reply is meant to reach the line: within the program's wait, after it, or not
// at all (so that when it comes tells nothing).
enum class ReplyDue { InTheWait, AfterTheWait, Either };

// The simulated stand on a COM number of its own.
class StandOnPty : public ::testing::Test {
protected:
    static constexpr int kCom = 77;
    void SetUp() override {
        ASSERT_TRUE(positioner.start((dir.path() / "ttySTAND").string()));
        setenv("KAV_COM77", positioner.devicePath().c_str(), 1);
        link.com = kCom;
        man_timescale = 0.01;
        dec_sep = '.';
    }
    void TearDown() override {
        link.close();
        unsetenv("KAV_COM77");
        man_timescale = 1.0;
    }
    int move(double h, double v, std::string& reply, bool zero = false) {
        return link.stendcmd(h, v, reply, 3000, zero);
    }

    // A command as the program ended it, with the stand's record of it.
    struct Run {
        int result = -1;
        std::string reply;
        double h = 0, v = 0;  // as the call left them
        std::chrono::steady_clock::time_point start, end;
        sensorsim::StandCommand heard;
        // Another command's reply reached the line after the call before this one ended: this call
        // may have read it.
        bool another = false;
    };
    // Sends a command until a run can be judged, and returns it: a run whose result and reply are
    // as expected, or one in which the stand kept to the case. The stand's thread runs late on a
    // busy machine: a reply meant for the wait that was not on the line by the middle of the
    // program's call, or one meant for after it that was on the line before the call ended, or
    // another command's reply that came after its own call, tells nothing of the program's rule; such
    // a run goes again.
    Run judged(const std::string& what, double h, double v, ReplyDue due, int result,
               const std::string& reply, bool zero = false) {
        testutil::Deadline deadline("a run of \"" + what + "\" the stand answered as the case has it",
                                    std::chrono::seconds(20));
        for (;;) {
            Run r;
            r.reply = "before";
            r.h = h;
            r.v = v;
            const std::size_t before = positioner.commands().size();
            r.start = std::chrono::steady_clock::now();
            r.result = link.stendcmd(r.h, r.v, r.reply, 3000, zero);
            r.end = std::chrono::steady_clock::now();
            const auto callBefore = lastEnd;
            lastEnd = r.end;
            // A stand running late takes the command after the call has given up on it.
            const testutil::WaitResult took =
                testutil::waitUntil([&] { return positioner.commands().size() > before; },
                                    std::chrono::seconds(10), "the stand to take \"" + what + "\"");
            if (!took) {
                ADD_FAILURE() << took.message();
                return r;
            }
            const std::vector<sensorsim::StandCommand> cmds = positioner.commands();
            EXPECT_EQ(cmds.size(), before + 1) << what << ": commands the stand took";
            r.heard = cmds.back();
            for (std::size_t i = 0; i < before; ++i)
                r.another = r.another || (cmds[i].replied && *cmds[i].replied > callBefore);
            const bool inTheMiddle = r.heard.replied && *r.heard.replied <= r.start + (r.end - r.start) / 2;
            const bool beforeTheEnd = r.heard.replied && *r.heard.replied <= r.end;
            const bool kept = !r.another && (due == ReplyDue::InTheWait      ? inTheMiddle
                                             : due == ReplyDue::AfterTheWait ? !beforeTheEnd
                                                                             : true);
            if ((r.result == result && r.reply == reply) || kept || deadline.passed()) return r;
        }
    }

    // When the last call of judged() ended.
    std::chrono::steady_clock::time_point lastEnd;
    testutil::TempDir dir{"kavstand"};
    sensorsim::Positioner positioner;
    factory::StandLink link;
};

TEST_F(StandOnPty, OpensAt256000AndMovesTheStand) {
    ASSERT_EQ(link.openstend(kCom), 0);
    EXPECT_TRUE(link.open);
    const Run r = judged("a move", -725.25, 50, ReplyDue::InTheWait, 0, "curPos H=-5.250 V=+45.000\r\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.reply, "curPos H=-5.250 V=+45.000\r\n");
    EXPECT_DOUBLE_EQ(r.h, -5.25) << "the caller sees the normalised angles";
    EXPECT_DOUBLE_EQ(r.v, 45);
    const auto cmds = positioner.commands();
    ASSERT_GE(cmds.size(), 1u);
    EXPECT_EQ(cmds.back().bytes, "TurnTo \0-5.250 +45.000"s);
    EXPECT_TRUE(cmds.back().understood);
    EXPECT_EQ(cmds.back().baud, 256000u);
    EXPECT_DOUBLE_EQ(positioner.position()->get().horizontal, -5.25);
    EXPECT_DOUBLE_EQ(positioner.position()->get().vertical, 45);
}

TEST_F(StandOnPty, CommandOpensThePortItselfAndSetZeroDeclaresThePosition) {
    const Run r = judged("set zero", 0, 0, ReplyDue::InTheWait, 0, "curPos H=+0.000 V=+0.000\r\n", true);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.heard.bytes, "setC +0.000 +0.000");
    EXPECT_TRUE(r.heard.setCurrent);
}

struct ReplyCase {
    const char* what;
    sensorsim::PositionerSettings stand;
    ReplyDue due;
    int result;
    std::string reply;
};

TEST_F(StandOnPty, ReplyRule) {
    using Due = ReplyDue;
    sensorsim::PositionerSettings silent, curP, twenty, twentyOne, late;
    silent.silent = true;
    curP.shortReply = true;
    twenty.reply = std::string(20, 'x');
    twentyOne.reply = std::string(21, 'x');
    late.lateMs = 2000;
    const ReplyCase cases[] = {
        {"silence", silent, Due::Either, -1, "timeout"},
        {"a short curP ends the wait early and fails", curP, Due::InTheWait, -1, "curP\r\n"},
        {"20 bytes are too few", twenty, Due::InTheWait, -1, "timeout"},
        {"21 bytes are a reply", twentyOne, Due::InTheWait, 0, std::string(21, 'x')},
        {"a reply after the last read", late, Due::AfterTheWait, -1, "timeout"},
    };
    for (const ReplyCase& c : cases) {
        positioner.setSettings(c.stand);
        const Run r = judged(c.what, 10, 0, c.due, c.result, c.reply);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(r.reply, c.reply) << c.what;
    }
    // The stand answers the next command as before.
    positioner.setSettings({});
    const Run r = judged("the next command", 20, 0, Due::InTheWait, 0, "curPos H=+20.000 V=+0.000\r\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.reply, "curPos H=+20.000 V=+0.000\r\n");
}

TEST_F(StandOnPty, CommandInProgressSendsNothingAndFails) {
    ASSERT_EQ(link.openstend(kCom), 0);
    link.busy = 1;
    std::string reply = "kept";
    EXPECT_EQ(move(10, 0, reply), -1);
    EXPECT_EQ(reply, "kept");
    EXPECT_TRUE(positioner.commands().empty());
    EXPECT_EQ(link.busy, 1) << "the command in progress still holds the stand";
}

TEST_F(StandOnPty, PortThatCannotBeOpenedIsReported) {
    unsetenv("KAV_COM77");
    link.com = 250;
    std::string reply;
    EXPECT_EQ(link.openstend(250), -1);
    EXPECT_EQ(move(10, 0, reply), -1);
    EXPECT_EQ(reply, "ERR > Open COM250 fails");
    EXPECT_FALSE(link.open);
}

}  // namespace
