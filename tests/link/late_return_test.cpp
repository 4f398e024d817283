// Replies that come back late to a link that has moved on, end to end through the pseudo-terminal
// against the simulated sensor: a reply to a read of a register since written, and the replies a
// sensor gives when it comes back after it had seemed silent. Values are judged by what the
// simulated sensor holds, and times by its own record of when it took each frame and sent each
// reply.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/sim_record.h"
#include "common/wait.h"
#include "late_line_fixture.h"
#include "link/globals.h"
#include "link/tcol.h"

namespace linktest {
namespace {

using std::chrono::milliseconds;

class LateReturn : public LateLinkOnSim {
protected:
    LateReturn() : LateLinkOnSim({12, 20, 21, 23, 25}) {}
    int write(int reg, std::uint16_t value, int tries) {
        return waitFor(link.w(1, reg, 1, &value, 0, tries, 0), &last);
    }
    // The sensor's next reply comes `ms` late, whatever it answers.
    void holdNextReply(int ms) {
        sensorsim::Faults f;
        f.heldReplies = 1;
        f.holdMs = ms;
        sensor->setFaults(f);
    }
    // Makes the line show that it holds replies back: register 21's reply comes `ms` after its
    // frame, while nothing is sent, and is found before the next read of register 12.
    void showLateness(int ms) {
        ASSERT_EQ(read(12, 1), rezstatus::kOk) << "the sensor answers on the line";
        holdNextReply(ms);
        startRecord();
        ASSERT_EQ(read(21, 1), rezstatus::kNoReply) << "register 21's reply held back";
        ASSERT_TRUE(replySent(0, "register 21's held-back reply sent"));
        sensor->setFaults({});
        ASSERT_EQ(read(12, 1), rezstatus::kOk);
        ASSERT_EQ(last[0], 1212);
        ASSERT_GT(link.lateShown(), milliseconds(ms / 2))
            << "the held-back reply taught the link: " << recorded();
    }
    // When the sensor took each version read of the record.
    std::vector<platform::Clock::time_point> versionReadsTaken() const {
        std::vector<platform::Clock::time_point> taken;
        for (const sensorsim::SensorBus::Exchange& e : sim.bus.record())
            if (e.request.function == 3 && e.request.start == 5) taken.push_back(e.taken);
        return taken;
    }
    // The version reads of the record the sensor answered.
    int versionReadsAnswered() const {
        int n = 0;
        for (const sensorsim::SensorBus::Exchange& e : sim.bus.record())
            if (e.request.function == 3 && e.request.start == 5 && e.answered) ++n;
        return n;
    }
};

// Register 20 is read twice on a line that has shown it holds replies back (a read of register 12
// between them): the first read's reply is later than the line has shown, the second read takes
// it, and the second read's own reply is still on its way when register 20 is written. The read after the
// write loses its first reply: the reply of before the write, when it comes, holds the old value. A read asks
// the same as one of before only while no write to its register went out between the two: it must not be
// taken.
TEST_F(LateReturn, AReadAfterAWriteTakesNoReplyOfBeforeTheWrite) {
    // A run in which a busy machine held the link up so that the replies did not come as meant (the
    // second read not taking the first read's reply, its own come before the write was done) tells
    // nothing, and goes again on a fresh line.
    bool judged = false;
    testutil::Deadline deadline("a run in which the second read's reply was on its way across the write",
                                std::chrono::seconds(90));
    for (int run = 0; !judged && !HasFailure() && !deadline.passed(); ++run) {
        if (run > 0) {
            sensor->setFaults({});
            sim.bus.settle();
            ASSERT_TRUE(freshLine(run));
        }
        ASSERT_NO_FATAL_FAILURE(showLateness(900));
        const auto bound = link.lateShown() * 3 / 2;
        startRecord();
        // Past the first read's wait, and later than the second read's own reply.
        holdNextReply(static_cast<int>(std::chrono::duration_cast<milliseconds>(bound + kReplyTime).count()) +
                      600);
        if (read(20, 1) != rezstatus::kNoReply) continue;
        // A reply from the sensor: the wait in vain did not find it silent.
        sensor->setFaults({});
        if (read(12, 1) != rezstatus::kOk) continue;
        // Within the line's bound, and within the second read's wait.
        holdNextReply(static_cast<int>(std::chrono::duration_cast<milliseconds>(bound).count()) - 300);
        if (read(20, 1) != rezstatus::kOk || last[0] != 2020) continue;
        sensor->setFaults({});
        constexpr std::uint16_t kWritten = 5941;
        ASSERT_EQ(write(20, kWritten, 10), rezstatus::kOk) << recorded();
        ASSERT_EQ(sensor->reg(20), kWritten);
        std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
        if (record.size() != 4u || record[2].answered) continue;
        sensorsim::Faults f;
        f.dropReplies = 1;
        sensor->setFaults(f);
        const int status = read(20, 10);
        EXPECT_EQ(status, rezstatus::kOk) << recorded();
        EXPECT_EQ(last[0], kWritten) << "the read after the write took the reply of a read of before it: "
                                     << recorded();
        judged = true;
    }
    EXPECT_TRUE(judged) << "no run came as meant before the deadline";
}

// A script's "d" line while the sensor is away, on a line that has shown it holds replies back:
// the search's version reads go unanswered, and the address is found silent. The sensor comes
// back, and the line searches again. The version reads of the first search asked what the second
// search's version read asks: their replies, should they come, are right answers to it. It reads
// the version until it is answered, not once more for each of the frames whose replies may still
// come.
TEST_F(LateReturn, ASearchAfterTheSensorCameBackReadsItsVersionOnce) {
    ASSERT_NO_FATAL_FAILURE(showLateness(1200));
    sensorsim::Faults f;
    f.silent = true;
    sensor->setFaults(f);
    {
        const CallDeadline deadline("the search while the sensor is away");
        link.sconnect(kCom, 1, tcol::SearchMode::Search, 1, 4);
    }
    ASSERT_LT(link.t_connect, 2) << "no sensor found while it was away";
    sensor->setFaults({});
    startRecord();
    {
        const CallDeadline deadline("the search after the sensor came back");
        link.sconnect(kCom, 1, tcol::SearchMode::Search, 1, 4);
    }
    ASSERT_GE(link.t_connect, 2) << recorded();
    EXPECT_EQ(link.VerBP, 350);
    // One version read, and on a busy machine a try whose reply came too late for it: far fewer
    // than the first search's frames.
    EXPECT_LE(versionReadsAnswered(), 2)
        << "the version read again for the frames of the first search: " << recorded();
    // Nor does it wait for their replies before reading it again: they may come as late as 5 s
    // past their reply time.
    const std::vector<platform::Clock::time_point> reads = versionReadsTaken();
    ASSERT_FALSE(reads.empty()) << recorded();
    EXPECT_LT(reads.back() - reads.front(), milliseconds(2500))
        << "the search waited out the first search's version reads: " << recorded();
}

}  // namespace
}  // namespace linktest
