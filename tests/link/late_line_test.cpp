// A line that delivers some replies late, end to end through the pseudo-terminal against the
// simulated sensor: how long the link waits for the replies it is owed, learned from what the line
// delivered, and the tries of a request on such a line. Times are checked against the simulator's
// own record of when it took each frame and sent each reply.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/wait.h"
#include "link/globals.h"
#include "link/tcol.h"

namespace linktest {
namespace {

using std::chrono::milliseconds;

// A one-register read waits 84 ms for its reply with the extra reply time of 50 ms.
constexpr auto kReplyTime = milliseconds(84);

class LateLine : public LinkOnSim {
protected:
    void SetUp() override {
        LinkOnSim::SetUp();
        for (int reg : {12, 20, 21, 25, 30}) sensor->setReg(static_cast<std::uint16_t>(reg), 101 * reg);
        ASSERT_TRUE(link.opencom(kCom));
    }
    void TearDown() override {
        link.closecom();
        LinkOnSim::TearDown();
    }
    int read(int reg, int tries) {
        last = RequestBuffer{};
        return waitFor(link.r(1, reg, 1, 0, tries, 0), &last);
    }

    ReplyDelay replyDelay{50};
    ProgramLink programLink{link};
    RequestBuffer last{};
};

// A request lost on the line gets no reply, ever. A reply 140 ms after its frame, a little past its
// reply time, that comes while nothing is sent must be reckoned late by that much, not by how long
// ago the lost request went out: the wait for a reply owed to a read of a register the sensor never
// answers then costs the next read about that lateness, and never the second a line that has
// shown nothing costs, nor the seconds the lost request would make of it.
TEST_F(LateLine, AReplyALittleLateIsNotReckonedAgainstARequestThatNeverReachedTheSensor) {
    ASSERT_EQ(read(12, 1), rezstatus::kOk) << "the sensor answers on the line";
    sim.bus.setLostFrames({100, 0, 1});
    ASSERT_EQ(read(10, 1), rezstatus::kNoReply) << "the request lost on its way";
    sim.bus.setLostFrames({});
    ASSERT_EQ(read(12, 1), rezstatus::kOk);

    sensorsim::Faults f;
    f.holdRegister = 21;
    f.holdMs = 140;
    sensor->setFaults(f);
    const std::uint64_t sent = sim.bus.repliesSent();
    ASSERT_EQ(read(21, 1), rezstatus::kNoReply) << "register 21's reply past its reply time";
    ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.repliesSent() > sent; }, std::chrono::seconds(10),
                                    "register 21's reply, 140 ms after its frame, sent"));

    f = {};
    f.silentReadRegister = 30;
    sensor->setFaults(f);
    sim.bus.startRecord();
    EXPECT_EQ(read(30, 1), rezstatus::kNoReply);
    EXPECT_EQ(read(12, 1), rezstatus::kOk);
    EXPECT_EQ(last[0], 1212);
    const std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_LT(record[1].taken - record[0].taken, kReplyTime + milliseconds(500))
        << "a line that delivered a reply 140 ms after its frame waits seconds for one owed";
}

}  // namespace
}  // namespace linktest
