// A line that delivers some replies late, end to end through the pseudo-terminal against the
// simulated sensor: how long the link waits for the replies it is owed, learned from what the line
// delivered, and the tries of a request on such a line. Times are checked against the simulator's
// own record of when it took each frame and sent each reply.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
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

class LateLine : public LateLinkOnSim {
protected:
    LateLine() : LateLinkOnSim({12, 20, 21, 25, 30}) {}

    // Replies to requests that start at register `reg` held back `ms` past their time.
    static sensorsim::Faults heldBack(int reg, int ms) {
        sensorsim::Faults f;
        f.holdRegister = reg;
        f.holdMs = ms;
        return f;
    }
    // Makes the line show that it holds replies back as showLateness does, telling whether it went
    // as meant rather than failing: a busy machine may make a prompt reply miss its read's wait.
    bool lateShown(int ms) {
        const bool answers = read(12, 1) == rezstatus::kOk;
        sensor->setFaults(heldBack(21, ms));
        startRecord();
        const bool heldBackReply = read(21, 1) == rezstatus::kNoReply;
        if (!replySent(0, "register 21's held-back reply sent")) return false;
        sensor->setFaults({});
        const bool found = read(12, 1) == rezstatus::kOk && last[0] == 1212;
        const std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
        return answers && heldBackReply && found && record.size() == 2 && record[1].answered;
    }
    // Makes the line show that it holds replies back: register 21's reply comes `ms` after its
    // frame, while nothing is sent, and is found before the next read of register 12. Sent, as the
    // simulator's record shows it: its count of replies sent may lag behind a reply the link has
    // read already.
    void showLateness(int ms) {
        ASSERT_EQ(read(12, 1), rezstatus::kOk) << "the sensor answers on the line";
        sensor->setFaults(heldBack(21, ms));
        startRecord();
        ASSERT_EQ(read(21, 1), rezstatus::kNoReply) << "register 21's reply held back";
        ASSERT_TRUE(replySent(0, "register 21's held-back reply sent"));
        sensor->setFaults({});
        ASSERT_EQ(read(12, 1), rezstatus::kOk);
        ASSERT_EQ(last[0], 1212);
        const std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
        ASSERT_EQ(record.size(), 2u) << recorded();
        ASSERT_TRUE(record[1].answered) << recorded();
    }
    // Makes the line show that it loses frames: a request lost on its way gets no reply, though
    // the sensor answers the next, and the longest a reply is owed (5 s past its reply time)
    // passes without it.
    void showLoss() {
        sim.bus.setLostFrames({100, 0, 1});
        ASSERT_EQ(read(12, 1), rezstatus::kNoReply) << "the request lost on its way";
        sim.bus.setLostFrames({});
        ASSERT_EQ(read(12, 1), rezstatus::kOk) << "the sensor answers after the lost request";
        std::this_thread::sleep_for(milliseconds(5200));
    }
    // The request `id`'s result, its tries watched on the simulator's record meanwhile: frame i of
    // the record is to follow frame i - 1 within bound(i) (none: not watched), up to frame `upTo`.
    // A frame that has not come within its bound fails the case at once, naming the try the link
    // held up, and the request is taken off the queue, so that its wait ends there rather than
    // after every try.
    int watchedTries(std::int64_t id, std::size_t upTo,
                     const std::function<std::optional<milliseconds>(std::size_t)>& bound,
                     const std::string& what) {
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const std::vector<sensorsim::SensorBus::Exchange> r = sim.bus.record();
            if (r.empty() || r.size() >= upTo) return;
            const std::optional<milliseconds> b = bound(r.size());
            if (!b || platform::Clock::now() - r.back().taken <= *b) return;
            watch.stop();
            ADD_FAILURE() << what << ": frame " << r.size() + 1 << " not sent within " << b->count()
                          << " ms of frame " << r.size()
                          << ", the link still waiting for the silent address: " << recorded();
            link.DelItem(id);
        });
        watch.start();
        last = RequestBuffer{};
        return waitFor(id, &last);
    }
};

// A request lost on the line gets no reply, ever. A reply 140 ms after its frame, a little past its
// reply time, that comes while nothing is sent must be reckoned late by that much, not by how long
// ago the lost request went out: never later than from the read's asking to register 30's frame,
// before which the link found it (the simulator had sent it before the read was asked for). The wait for a
// reply owed to a read of a register the sensor never answers then costs the next read about that lateness,
// and never the second a line that has shown nothing costs, nor the seconds the lost request would make of
// it. A busy machine may hold the link up until the reply is in its wait, or until it seems held back on the
// line (over 100 ms past its reply time): such a run goes again on a fresh line.
TEST_F(LateLine, AReplyALittleLateIsNotReckonedAgainstARequestThatNeverReachedTheSensor) {
    constexpr auto kJitter = milliseconds(100);
    bool judged = false;
    testutil::Deadline deadline("a run in which the link found register 21's reply a little late",
                                std::chrono::seconds(60));
    for (int run = 0; !judged && !HasFailure() && !deadline.passed(); ++run) {
        if (run > 0) {
            ASSERT_TRUE(freshLine(run));
        }
        sensor->setFaults({});
        ASSERT_EQ(read(12, 1), rezstatus::kOk) << "the sensor answers on the line";
        sim.bus.setLostFrames({100, 0, 1});
        ASSERT_EQ(read(10, 1), rezstatus::kNoReply) << "the request lost on its way";
        sim.bus.setLostFrames({});
        ASSERT_EQ(read(12, 1), rezstatus::kOk);

        sensorsim::Faults f = heldBack(21, 140);
        sensor->setFaults(f);
        startRecord();
        const auto asked = platform::Clock::now();
        const int status = read(21, 1);
        ASSERT_TRUE(replySent(0, "register 21's reply, 140 ms after its frame, sent"));

        f = {};
        f.silentReadRegister = 30;
        sensor->setFaults(f);
        EXPECT_EQ(read(30, 1), rezstatus::kNoReply);
        EXPECT_EQ(read(12, 1), rezstatus::kOk);
        EXPECT_EQ(last[0], 1212);
        const std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
        ASSERT_EQ(record.size(), 3u) << recorded();
        EXPECT_LE(link.lateShown(), record[1].taken - asked - kReplyTime)
            << "register 21's reply reckoned "
            << std::chrono::duration_cast<milliseconds>(link.lateShown()).count()
            << " ms late, later than from its read's asking to register 30's frame: " << recorded();
        judged = status == rezstatus::kNoReply && link.lateShown() <= kJitter;
        if (judged) {
            EXPECT_LT(record[2].taken - record[1].taken, kReplyTime + milliseconds(500))
                << "a line that delivered a reply 140 ms after its frame waits seconds for one owed: "
                << recorded();
        }
    }
}

// A write's echo held back 1.2 s comes while reads of a register the sensor never answers go out,
// in one read's exchange or between two: a read's reply it cannot be, it tells how late the write's
// echo came, not how late a reply to the read would have been.
TEST_F(LateLine, AnEchoThatComesInAReadsExchangeTellsHowLateTheWritesEchoCame) {
    {
        // A long reply time: the prompt reply a busy machine makes late is this read's all the same.
        const ReplyDelay patient{1000};
        ASSERT_EQ(read(12, 1), rezstatus::kOk) << "the sensor answers on the line";
    }
    sensorsim::Faults f = heldBack(40, 1200);
    f.silentReadRegister = 30;
    sensor->setFaults(f);
    startRecord();
    const std::uint16_t value = 4321;
    ASSERT_EQ(waitFor(link.w(1, 40, 1, &value, 0, 1, 0), &last), rezstatus::kNoReply)
        << "the echo held back: " << recorded();
    testutil::Deadline deadline("the held-back echo sent", std::chrono::seconds(10));
    bool echoSent = false;
    while (!echoSent && !deadline.passed()) {
        echoSent = sim.bus.record().at(0).answered.has_value();
        EXPECT_NE(read(30, 1), rezstatus::kOk) << recorded();
    }
    ASSERT_TRUE(echoSent) << recorded();
    {
        const ReplyDelay patient{1000};
        EXPECT_EQ(read(12, 1), rezstatus::kOk) << recorded();
    }
    EXPECT_GE(link.lateShown(), milliseconds(1000)) << recorded();
}

// On a line that has held a reply back over a second, the tries of a write whose echoes all come
// 1.5 s late must not all go out while the first echo is on its way: the write is reported done,
// as the sensor took it, and fewer frames than its ten tries reached the sensor.
TEST_F(LateLine, ACommandsTriesWaitForARepliesAsLateAsTheLineHasShown) {
    bool shown = false;
    testutil::Deadline deadline("a line that showed it holds replies back", std::chrono::seconds(60));
    for (int run = 0; !shown && !deadline.passed(); ++run) {
        if (run > 0) {
            sim.bus.settle();
            ASSERT_TRUE(freshLine(run));
        }
        shown = lateShown(1200);
    }
    ASSERT_TRUE(shown);
    sensor->setFaults(heldBack(40, 1500));
    startRecord();
    const std::uint16_t value = 4321;
    last = RequestBuffer{};
    EXPECT_EQ(waitFor(link.w(1, 40, 1, &value, 0, 10, 0), &last), rezstatus::kOk)
        << "a write the sensor took reported failed: " << recorded();
    EXPECT_EQ(sensor->reg(40), value);
    EXPECT_LT(sim.bus.record().size(), 10u) << "every try sent before the first echo came: " << recorded();
}

// On a line that loses frames, a read's first try waits for its reply as late as the line has
// shown, in vain: the reply is later still, and the second try takes it. The second try's own
// reply, held back less, is then still on its way: it is owed from the second try's sending, not
// the first's, and a read of another register after a reopen of the port waits for it, rather than
// go out while it may come and take it.
TEST_F(LateLine, TheReplyLeftOwedByARepeatIsOwedFromTheRepeatsSending) {
    showLateness(900);
    showLoss();
    sensor->setFaults(heldBack(20, 2200));
    startRecord();
    // The second try's reply is held back less: 1.2 s.
    std::thread lessLate([&] {
        if (testutil::waitUntil([&] { return !sim.bus.record().empty(); }, std::chrono::seconds(10),
                                "the first try taken"))
            sensor->setFaults(heldBack(20, 1200));
    });
    const int status = read(20, 2);
    lessLate.join();
    ASSERT_EQ(status, rezstatus::kOk) << "the second try takes the first try's reply";
    EXPECT_EQ(last[0], 2020);
    std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
    ASSERT_EQ(record.size(), 2u) << "two tries";
    ASSERT_TRUE(!record[1].answered) << "the second try's reply still held back when the read ended";

    link.closecom();
    ASSERT_TRUE(link.opencom(kCom));
    sensor->setFaults({});
    EXPECT_EQ(read(12, 1), rezstatus::kOk);
    EXPECT_EQ(last[0], 1212);
    record = sim.bus.record();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_TRUE(record[1].answered && record[2].taken >= *record[1].answered)
        << "register 12's read went out while the second try's reply might still come: " << recorded();
}

// On a line that loses frames (elsewhere a wait in vain as long as the line has shown finds the
// address silent), a read's reply, held back 2.4 s, is given up once waited for as long as the line
// has shown (0.9 s with a margin). It comes while a read of a register the sensor never answers
// waits for its own past its reply time: taken there, it would give register 20's value for
// register 30's. A run in which a busy machine held the reads up so that the reply came before
// register 30's frame went out, or after its read ended, tells nothing, and goes again on a fresh
// line.
TEST_F(LateLine, AReplyGivenUpIsNotTakenInAnotherReadsWaitPastItsReplyTime) {
    bool judged = false;
    testutil::Deadline deadline("a run in which register 20's reply came during register 30's read",
                                std::chrono::seconds(60));
    for (int run = 0; !judged && !HasFailure() && !deadline.passed(); ++run) {
        if (run > 0) {
            ASSERT_TRUE(freshLine(run));
        }
        showLateness(900);
        showLoss();
        sensorsim::Faults f = heldBack(20, 2400);
        f.silentReadRegister = 30;
        sensor->setFaults(f);
        startRecord();
        ASSERT_EQ(read(20, 1), rezstatus::kNoReply) << "register 20's reply later than the line has shown";
        const int status = read(30, 1);
        const auto ended = platform::Clock::now();
        EXPECT_TRUE(status != rezstatus::kOk || last[0] != 2020)
            << "register 20's reply, given up, taken for register 30's: " << recorded();
        const std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
        ASSERT_EQ(record.size(), 2u) << recorded();
        judged = record[0].answered && *record[0].answered > record[1].taken && *record[0].answered < ended;
        ASSERT_TRUE(replySent(0, "register 20's reply sent"));
        sensor->setFaults({});
    }
}

// A sensor that falls silent (unplugged) on a line that has held replies back and lost a frame:
// the first try in vain may have lost its request, so a read's tries wait past their reply time
// twice in vain, then no longer, so that each further try costs its reply time only, as at any
// silent address. The idle seconds before the read are no wait in vain.
TEST_F(LateLine, ASensorFallenSilentCostsATryItsReplyTimeOnceTwoLongWaitsWereInVain) {
    ASSERT_NO_FATAL_FAILURE(showLateness(1200));
    ASSERT_NO_FATAL_FAILURE(showLoss());
    sensorsim::Faults f;
    f.silent = true;
    sensor->setFaults(f);
    startRecord();
    // The first two tries wait past their reply time (judged below once they are over).
    const auto bound = [](std::size_t i) {
        return i < 3 ? std::nullopt : std::optional(kReplyTime + milliseconds(500));
    };
    EXPECT_EQ(watchedTries(link.r(1, 12, 1, 0, 5, 0), 5, bound, "the read of the sensor fallen silent"),
              rezstatus::kNoReply);
    if (HasFailure()) return;
    const std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
    ASSERT_EQ(record.size(), 5u) << recorded();
    for (std::size_t i : {1u, 2u})
        EXPECT_GT(record[i].taken - record[i - 1].taken, milliseconds(1000))
            << "try " << i << "'s reply waited for past its reply time: " << recorded();
    for (std::size_t i = 3; i < record.size(); ++i)
        EXPECT_LT(record[i].taken - record[i - 1].taken, kReplyTime + milliseconds(500))
            << "try " << i + 1 << ": " << recorded();
}

// Once a command has found the address silent, the next commands to it, reads and writes, cost
// each try its reply time only, as at any silent address: the sensor unplugged on a line that has
// held replies back for seconds costs no seconds a command.
// The read that finds it silent waits past its reply time once: on a line that has lost nothing
// for good, a reply not come within the lateness the line has shown, with a margin, is none.
TEST_F(LateLine, CommandsAfterTheAddressFellSilentCostATryItsReplyTime) {
    constexpr std::size_t kTries = 5;
    showLateness(2500);
    sensorsim::Faults f;
    f.silent = true;
    sensor->setFaults(f);
    startRecord();
    // The first try waits as long as a line that has held a reply back by seconds may hold one, the
    // longest bound (5 s); each further one its reply time.
    constexpr auto owedBound = milliseconds(5000);
    const auto finding = [&](std::size_t i) {
        return std::optional(i == 1 ? kReplyTime + owedBound + milliseconds(500)
                                    : kReplyTime + milliseconds(500));
    };
    EXPECT_EQ(watchedTries(link.r(1, 12, 1, 0, kTries, 0), kTries, finding,
                           "the read that finds the address silent"),
              rezstatus::kNoReply);
    // The link held up at a try of that read would be held up at each that follows.
    if (HasFailure()) return;
    ASSERT_EQ(sim.bus.record().size(), kTries) << recorded();
    sim.bus.startRecord();
    const std::uint16_t value = 77;
    const auto after = [](std::size_t) { return std::optional(kReplyTime + milliseconds(500)); };
    EXPECT_EQ(
        watchedTries(link.r(1, 12, 1, 0, kTries, 0), kTries, after, "a read after the address fell silent"),
        rezstatus::kNoReply);
    EXPECT_EQ(watchedTries(link.w(1, 40, 1, &value, 0, kTries, 0), 2 * kTries, after,
                           "a write after the address fell silent"),
              rezstatus::kNoReply);
    EXPECT_EQ(watchedTries(link.r(1, 30, 1, 0, kTries, 0), 3 * kTries, after,
                           "a read of another register after the address fell silent"),
              rezstatus::kNoReply);
    EXPECT_EQ(sim.bus.record().size(), 3 * kTries) << recorded();
}

// On a line that has lost a frame for good, a try whose reply did not come may have been lost
// too: the next try still waits past its reply time for a reply held back as long as the line
// has shown, and takes it.
TEST_F(LateLine, OnALineThatLosesFramesOneTryInVainDoesNotMakeTheAddressSilent) {
    showLateness(2500);
    showLoss();
    sensorsim::Faults f = heldBack(12, 2000);
    f.dropReplies = 1;
    sensor->setFaults(f);
    startRecord();
    EXPECT_EQ(read(12, 3), rezstatus::kOk) << "the second try's reply, 2 s late: " << recorded();
    EXPECT_EQ(last[0], 1212);
}

// A reply that comes bearing another address may be this address's, its address spoiled on the
// way: a wait past the reply time that brought one was not in vain. The read's next try still waits
// past its reply time and takes its own reply, held back 600 ms; were the address taken for
// silent, each try would cost its reply time only, and all three would be spent before the first
// reply came.
TEST_F(LateLine, AReplyBearingAnotherAddressDoesNotMakeTheAddressSilent) {
    ASSERT_NO_FATAL_FAILURE(showLateness(1200));
    sensor->setFaults(heldBack(12, 600));
    // The first reply only bears another address.
    sim.bus.setReaddressedReplies({100, 2, 1, 1});
    startRecord();
    const int status = read(12, 3);
    sim.bus.setReaddressedReplies({});
    EXPECT_EQ(sim.bus.repliesReaddressed(), 1u) << recorded();
    ASSERT_EQ(status, rezstatus::kOk) << "the second try's reply, 600 ms late: " << recorded();
    EXPECT_EQ(last[0], 1212);
}

// A write's echo names its registers, not the values written: the echo an earlier write to the
// register was answered with does not tell that write's frame from a later one's. The later
// write's echo, a little late, is reckoned against the later write, never against the earlier
// one answered a second before: that would make a line that held an echo back 150 ms look as if
// it held replies back for a second, and each lost request on it cost seconds.
TEST_F(LateLine, AWriteEchoALittleLateIsReckonedAgainstItsOwnWrite) {
    const std::uint16_t first = 5;
    const std::uint16_t second = 6;
    sensorsim::Faults f;
    f.dropReplies = 1;
    sensor->setFaults(f);
    ASSERT_EQ(waitFor(link.w(1, 40, 1, &first, 0, 2, 0), &last), rezstatus::kOk) << "the second try answered";
    sensor->setFaults({});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    sensor->setFaults(heldBack(40, 150));
    startRecord();
    const auto asked = platform::Clock::now();
    const int status = waitFor(link.w(1, 40, 1, &second, 0, 1, 0), &last);
    ASSERT_TRUE(replySent(0, "the second write's echo, 150 ms late, sent"));
    sensor->setFaults({});
    EXPECT_EQ(read(12, 1), rezstatus::kOk);
    EXPECT_EQ(last[0], 1212);
    const auto span = platform::Clock::now() - asked;
    EXPECT_LE(link.lateShown(), span)
        << "the echo reckoned " << std::chrono::duration_cast<milliseconds>(link.lateShown()).count()
        << " ms late, the second write and the read after it took "
        << std::chrono::duration_cast<milliseconds>(span).count() << " ms (write "
        << (status == rezstatus::kOk ? "answered" : "not answered") << "): " << recorded();
}

}  // namespace
}  // namespace linktest
