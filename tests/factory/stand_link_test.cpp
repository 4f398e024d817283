// The positioner stand's link: the command texts, the angle rules and the reply rule, the last
// through a real pseudo-terminal against the simulated stand.
#include "factory/stand_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "common/temp_dir.h"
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

    testutil::TempDir dir{"kavstand"};
    sensorsim::Positioner positioner;
    factory::StandLink link;
};

TEST_F(StandOnPty, OpensAt256000AndMovesTheStand) {
    ASSERT_EQ(link.openstend(kCom), 0);
    EXPECT_TRUE(link.open);
    std::string reply;
    double h = -725.25, v = 50;
    EXPECT_EQ(link.stendcmd(h, v, reply, 3000, false), 0);
    EXPECT_DOUBLE_EQ(h, -5.25) << "the caller sees the normalised angles";
    EXPECT_DOUBLE_EQ(v, 45);
    EXPECT_NE(reply.find("curPos"), std::string::npos) << reply;
    const auto cmds = positioner.commands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].bytes, "TurnTo \0-5.250 +45.000"s);
    EXPECT_TRUE(cmds[0].understood);
    EXPECT_EQ(cmds[0].baud, 256000u);
    EXPECT_DOUBLE_EQ(positioner.position()->get().horizontal, -5.25);
    EXPECT_DOUBLE_EQ(positioner.position()->get().vertical, 45);
}

TEST_F(StandOnPty, CommandOpensThePortItselfAndSetZeroDeclaresThePosition) {
    std::string reply;
    EXPECT_EQ(move(0, 0, reply, true), 0);
    ASSERT_EQ(positioner.commands().size(), 1u);
    EXPECT_EQ(positioner.commands()[0].bytes, "setC +0.000 +0.000");
    EXPECT_TRUE(positioner.commands()[0].setCurrent);
}

struct ReplyCase {
    const char* what;
    sensorsim::PositionerSettings stand;
    int result;
    std::string reply;
};

TEST_F(StandOnPty, ReplyRule) {
    sensorsim::PositionerSettings silent, curP, twenty, twentyOne, late;
    silent.silent = true;
    curP.shortReply = true;
    twenty.reply = std::string(20, 'x');
    twentyOne.reply = std::string(21, 'x');
    late.lateMs = 2000;
    const ReplyCase cases[] = {
        {"silence", silent, -1, "timeout"},
        {"a short curP ends the wait early and fails", curP, -1, "curP\r\n"},
        {"20 bytes are too few", twenty, -1, "timeout"},
        {"21 bytes are a reply", twentyOne, 0, std::string(21, 'x')},
        {"a reply after the last read", late, -1, "timeout"},
    };
    for (const ReplyCase& c : cases) {
        positioner.setSettings(c.stand);
        std::string reply = "before";
        EXPECT_EQ(move(10, 0, reply), c.result) << c.what;
        EXPECT_EQ(reply, c.reply) << c.what;
    }
    // The stand answers the next command as before.
    positioner.setSettings({});
    std::string reply;
    EXPECT_EQ(move(20, 0, reply), 0);
    EXPECT_NE(reply.find("H=+20.000"), std::string::npos) << reply;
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
