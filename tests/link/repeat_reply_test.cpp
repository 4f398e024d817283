// The reply left over when a request's repeat took one: end to end through the pseudo-terminal
// against the simulated sensor. What came when is told by the simulator's own record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/wait.h"
#include "link/globals.h"
#include "link/tcol.h"

namespace linktest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The reply time of a one-register read with 300 ms allowed the sensor: that and the read's wire
// time at 9600 Bd.
constexpr int kExtraReplyMs = 300;
constexpr milliseconds kReplyTime{kExtraReplyMs + 34};
// How long past its reply time a reply is owed on a line that has only lost replies.
constexpr milliseconds kOwedOnLossyLine{20};

class RepeatReply : public LinkOnSim {
protected:
    void SetUp() override {
        LinkOnSim::SetUp();
        ASSERT_TRUE(link.opencom(kCom));
    }
    void TearDown() override {
        link.closecom();
        for (int com : freshComs_) unsetenv(comVar(com).c_str());
        LinkOnSim::TearDown();
    }
    // The port opened again under another COM number mapped to the same bus: the link's record of
    // the line starts afresh.
    bool freshLine(int n) {
        sim.bus.settle();
        const int com = kFirstFreshCom + n;
        setenv(comVar(com).c_str(), sim.bus.devicePath().c_str(), 1);
        freshComs_.push_back(com);
        link.closecom();
        return link.opencom(com);
    }
    int read(int reg, int attempts, RequestBuffer* data = nullptr) {
        return waitFor(link.r(1, reg, 1, 0, attempts, 0), data);
    }

    ReplyDelay replyDelay{kExtraReplyMs};
    ProgramLink programLink{link};
    static constexpr int kFirstFreshCom = 70;
    std::vector<int> freshComs_;
};

// A read of register 20 with two attempts whose first reply the line holds back past the first
// attempt's reply time: the second attempt takes its own reply, and the first one's comes after,
// within the second's reply time and what the line owes. Which attempt the reply taken was for the
// link cannot tell, so the one left may come as late as from the repeat's sending: the read of
// register 10 queued behind may not go out before it (it would take register 20's value, or throw
// its own attempt away). The line has lost a reply before, so that it owes replies only briefly.
TEST_F(RepeatReply, TheReplyLeftAfterARepeatTookOneIsWaitedForBeforeAnotherReadGoesOut) {
    sensor->setReg(10, 1010);
    sensor->setReg(12, 1212);
    sensor->setReg(20, 2020);
    bool judged = false;
    testutil::Deadline deadline("a run whose held reply came after the repeat's own, as held",
                                std::chrono::seconds(100));
    for (int run = 0; !judged && !deadline.passed(); ++run) {
        if (run > 0) {
            ASSERT_TRUE(freshLine(run));
        }
        sensor->setReplyDelayMs(0);
        sensorsim::Faults f;
        sensor->setFaults(f);
        ASSERT_EQ(read(12, 1), rezstatus::kOk) << "the sensor answers on the line";
        f.dropReplies = 1;
        sensor->setFaults(f);
        ASSERT_EQ(read(10, 1), rezstatus::kNoReply) << "a reply lost";
        ASSERT_EQ(read(12, 1), rezstatus::kOk) << "after the lost reply";

        // The repeat goes out a reply time after the first attempt; its own reply comes 180 ms
        // later, the first attempt's 600 ms after that attempt.
        sensor->setReplyDelayMs(180);
        f = {};
        f.heldReplies = 1;
        f.holdMs = 420;
        sensor->setFaults(f);
        sim.bus.startRecord();
        const std::int64_t of20 = link.r(1, 20, 1, 0, 2, 0);
        const std::int64_t of10 = link.r(1, 10, 1, 0, 1, 0);
        RequestBuffer data20{}, data10{};
        const int status20 = waitFor(of20, &data20);
        const int status10 = waitFor(of10, &data10);
        if (status20 == rezstatus::kOk) {
            EXPECT_EQ(data20[0], 2020) << "register 20";
        }
        if (status10 == rezstatus::kOk) {
            EXPECT_EQ(data10[0], 1010) << "register 10 took another register's value";
        }
        ASSERT_TRUE(testutil::waitUntil(
            [&] {
                const std::vector<sensorsim::SensorBus::Exchange> rec = sim.bus.record();
                return rec.size() >= 3 && rec[0].answered.has_value();
            },
            std::chrono::seconds(10), "the held reply sent and register 10's frame taken"));
        const std::vector<sensorsim::SensorBus::Exchange> rec = sim.bus.record();
        ASSERT_EQ(rec[0].request.start, 20);
        // Judged when the record shows the run as meant: the repeat taken, its own reply sent
        // before the held one, and the held one within what the link owes the repeat.
        judged = rec[1].request.start == 20 && rec[1].answered && *rec[1].answered < *rec[0].answered &&
                 *rec[0].answered - rec[1].taken <= kReplyTime + kOwedOnLossyLine &&
                 status20 == rezstatus::kOk;
        if (!judged) continue;
        const auto at10 =
            std::find_if(rec.begin(), rec.end(), [](const auto& e) { return e.request.start == 10; });
        ASSERT_NE(at10, rec.end()) << "register 10's frame";
        EXPECT_GE(at10->taken, *rec[0].answered)
            << "register 10's read went out "
            << std::chrono::duration_cast<milliseconds>(*rec[0].answered - at10->taken).count()
            << " ms before the reply left of register 20's read came";
        EXPECT_EQ(status10, rezstatus::kOk) << "register 10's read";
    }
    EXPECT_TRUE(judged) << "no run came as meant before the deadline";
}

}  // namespace
}  // namespace linktest
