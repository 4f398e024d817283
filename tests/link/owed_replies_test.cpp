// The link's record of the replies a line still owes, on its own, at chosen moments: how late it
// reckons a reply that came for another frame than the one it was taken for, and which replies it
// still counts as owed or still to come.
#include "link/owed_replies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "sensorsim/frame.h"

namespace {

using sensorsim::Bytes;
using std::chrono::milliseconds;

constexpr int kAddress = 1;
constexpr auto kReplyTime = milliseconds(34);

// A frame or reply with its check sum, as the simulated sensor makes it.
Bytes withCrc(Bytes b) {
    sensorsim::appendCrc(b);
    return b;
}
// A read of one register, and its reply holding `value`.
Bytes readFrame(int reg) {
    return withCrc({kAddress, 3, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), 0, 1});
}
Bytes readReply(std::uint16_t value) {
    return withCrc({kAddress, 3, 2, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}
// A write of one register, and its echo.
Bytes writeFrame(int reg, std::uint16_t value) {
    return withCrc({kAddress, 0x10, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), 0, 1,
                    2, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}
Bytes writeEcho(int reg) {
    return withCrc(
        {kAddress, 0x10, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), 0, 1});
}

class OwedRecord : public ::testing::Test {
protected:
    void SetUp() override {
        owed.setBounds({milliseconds(1000), milliseconds(20), milliseconds(5000), milliseconds(100)});
    }
    OwedReplies::TimePoint at(int ms) const { return t0 + milliseconds(ms); }
    // A frame sent at `sentMs` whose exchange ended at `endMs` as `reply` says, with `bytes`.
    void exchange(const Bytes& frame, int sentMs, int endMs, OwedReplies::Reply reply,
                  const Bytes& bytes = {}) {
        owed.exchanged(kAddress, frame, reply, at(sentMs), kReplyTime, at(endMs), bytes, {false, at(sentMs)});
    }

    // Makes the line show that it holds replies back: register 21's reply comes 1.5 s (or `lateMs`)
    // past its reply time, while nothing is sent. Replies may then come up to 5 s past their reply
    // time, the line having held one back by seconds.
    void showLateness(int fromMs, int lateMs = 1500) {
        exchange(readFrame(21), fromMs, fromMs + 34, OwedReplies::Reply::None);
        owed.seen(kAddress, at(fromMs + 34 + lateMs), readReply(2121));
        ASSERT_EQ(owed.longestLate(), milliseconds(lateMs));
    }

    OwedReplies owed;
    const OwedReplies::TimePoint t0 = OwedReplies::TimePoint{} + std::chrono::hours(1);
};

// Register 20's read is answered, then asked twice more without a reply: once long ago, once just
// now. Register 20's value, taken for register 12's read 116 ms after the latest of them, is that
// read's reply come late; register 12's own value on its next try shows it. The line has shown a
// reply 82 ms past its reply time, not 1.5 s, reckoned against the try of long ago.
TEST_F(OwedRecord, AReplyTakenForAnotherReadIsReckonedAgainstTheLatestFrameItMayAnswer) {
    const Bytes reg20 = readFrame(20);
    const Bytes reg12 = readFrame(12);
    exchange(reg20, 0, 20, OwedReplies::Reply::Taken, readReply(2020));
    exchange(reg20, 100, 150, OwedReplies::Reply::None);
    exchange(reg20, 1500, 1550, OwedReplies::Reply::None);
    ASSERT_TRUE(owed.takenForAnother(kAddress, reg12, readReply(2020), at(1616)))
        << "register 20's value is not believed for register 12";
    exchange(reg12, 1580, 1616, OwedReplies::Reply::Other, readReply(2020));
    // The next try's reply holds register 12's own value (believed or not while register 20's
    // first reply may still come): the value taken before was register 20's, as late as reckoned.
    owed.takenForAnother(kAddress, reg12, readReply(1212), at(1660));
    EXPECT_EQ(owed.longestLate(), milliseconds(1616 - 1500) - kReplyTime);
}

// The version register's reply came for every version read, one of them twice over (a repeat's
// reply taken, and the reply its first try was owed after all). Register 319's read is still owed
// its reply: the extra version reply, which can be none of its, must not stand for it, or register
// 319's value, when it comes, would be believed as the reply to a read of register 28.
TEST_F(OwedRecord, AReplyOnlyFramesThatAskedSomethingElseAreLeftForLeavesThemOwed) {
    exchange(readFrame(5), 0, 20, OwedReplies::Reply::Taken, readReply(350));
    exchange(readFrame(319), 40, 60, OwedReplies::Reply::Taken, readReply(77));
    exchange(readFrame(5), 100, 134, OwedReplies::Reply::None);
    exchange(readFrame(319), 200, 234, OwedReplies::Reply::None);
    owed.seen(kAddress, at(300), readReply(350));
    owed.seen(kAddress, at(320), readReply(350));
    EXPECT_TRUE(owed.takenForAnother(kAddress, readFrame(28), readReply(77), at(400)))
        << "register 319's value believed for register 28";
}

// A search makes sure of its version read while replies may still come for reads that asked
// something else, later than the line has shown as well. Those of frames given up may come up
// to the longest bound (5 s past their reply time) while the line has not shown whether it holds
// replies back or loses them; once a frame of an address that answered after it has had no reply
// for that long, and no reply has come held back, the line loses frames, and a reply later than
// its bound is later than anything it does.
TEST_F(OwedRecord, RepliesGivenUpMayStillComeUntilTheLineShowsThatItLosesFrames) {
    exchange(readFrame(20), 0, 20, OwedReplies::Reply::Taken, readReply(2020));
    exchange(readFrame(20), 100, 134, OwedReplies::Reply::None);  // lost on its way
    exchange(readFrame(12), 200, 220, OwedReplies::Reply::Taken, readReply(1212));
    exchange(readFrame(21), 300, 334, OwedReplies::Reply::None);
    const OwedReplies::Wait early = owed.mayStillCome(kAddress, readFrame(5), at(1400));
    EXPECT_EQ(early.count, 2) << "both given up, and the line has shown nothing";
    EXPECT_EQ(early.until, at(300 + 34 + 5000));
    EXPECT_EQ(owed.mayStillCome(kAddress, readFrame(5), at(5200)).count, 0)
        << "the first lost for good, the second past its bound";
}

// The search's version reads, tried over and over while the sensor was away, asked what the
// version read asks: their replies, when they come, are right answers to it; a read of another
// register's may come for it.
TEST_F(OwedRecord, OnlyRepliesToFramesThatAskedSomethingElseAreWaitedOutForAVersionRead) {
    ASSERT_NO_FATAL_FAILURE(showLateness(0, 900));
    exchange(readFrame(12), 2000, 2034, OwedReplies::Reply::None);
    for (int ms = 2100; ms < 3000; ms += 100) exchange(readFrame(5), ms, ms + 34, OwedReplies::Reply::None);
    const OwedReplies::Wait w = owed.mayStillCome(kAddress, readFrame(5), at(3100));
    EXPECT_EQ(w.count, 1) << "register 12's reply only";
    EXPECT_EQ(w.until, at(2000 + 34 + 3 * 900)) << "three times as late as the line has held one back";
}

// A reply taken past its reply time, in the wait for one held back, may be later than the line
// has shown: it is judged by the frames whose replies may come three times as late as the line
// has held one back. On a line that has held replies 0.9 s, a read given up 2.4 s before may still
// be answered. On one that has held a reply back 120 ms (a busy adapter), the same read is past
// what the line does, and the reply is believed: judged up to the longest bound (5 s), every late
// reply on a lossy line of that kind would be refused for seconds after each loss.
TEST_F(OwedRecord, AReplyPastItsReplyTimeIsJudgedByHowLateTheLineHasHeldOneBack) {
    const struct {
        int lateMs;
        bool mayBeAnothers;
    } rows[] = {{900, true}, {120, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "the line has held a reply back " << row.lateMs << " ms");
        owed = OwedReplies{};
        SetUp();
        ASSERT_NO_FATAL_FAILURE(showLateness(0, row.lateMs));
        exchange(readFrame(12), 2000, 2034, OwedReplies::Reply::None);
        EXPECT_EQ(owed.mayBeAnothers(kAddress, readFrame(40), at(4500), at(4500), true), row.mayBeAnothers);
        EXPECT_FALSE(owed.mayBeAnothers(kAddress, readFrame(40), at(4500), at(4500)))
            << "register 12's reply is past the line's own bound";
    }
}

// A reply that came bearing another address while the link waited for the replies its address
// owed may be one of them, its address spoiled on the way: the wait was not in vain, and the
// address is not taken for silent (its frames still wait for their replies past the reply time).
// Only a wait in which nothing came shows it silent; and a silent address's exchange that brings
// such a reply shows that it may not be.
TEST_F(OwedRecord, AReplyBearingAnotherAddressKeepsAnAddressFromSilence) {
    for (const bool otherCame : {true, false}) {
        SCOPED_TRACE(otherCame ? "a reply from address 2 came in the wait" : "nothing came in the wait");
        owed = OwedReplies{};
        SetUp();
        ASSERT_NO_FATAL_FAILURE(showLateness(0));
        exchange(readFrame(12), 2000, 2034, OwedReplies::Reply::None);
        EXPECT_EQ(owed.before(kAddress, readFrame(40), at(2100)).count, 1) << "register 12's reply owed";
        if (otherCame) owed.seen(2, at(2500), withCrc({2, 3, 2, 0x04, 0xBC}));
        owed.waited(kAddress, at(4300));
        EXPECT_EQ(owed.waitPast(kAddress, at(4300)) > OwedReplies::Duration{}, otherCame);
    }
    // Silent, the address's next exchange brings a reply bearing another address: it may be the
    // address's own, and its frames wait for their replies past the reply time again.
    ASSERT_EQ(owed.waitPast(kAddress, at(4340)), OwedReplies::Duration{}) << "silent";
    owed.seen(2, at(4400), withCrc({2, 3, 2, 0x04, 0xBC}));
    exchange(readFrame(40), 4380, 4420, OwedReplies::Reply::None);
    EXPECT_GT(owed.waitPast(kAddress, at(4420)), OwedReplies::Duration{});
}

// On a line that loses frames, the frame whose reply the link waited for before another may never
// have reached the sensor: a wait in vain for it does not make the address silent (the address's
// own tries tell), and the next frames still wait for their replies past the reply time.
TEST_F(OwedRecord, OnALineThatLosesFramesAWaitInVainBeforeAFrameLeavesTheAddressAnswering) {
    ASSERT_NO_FATAL_FAILURE(showLateness(0));
    exchange(readFrame(12), 2000, 2034, OwedReplies::Reply::None);  // lost on its way
    exchange(readFrame(20), 2100, 2120, OwedReplies::Reply::Taken, readReply(2020));
    exchange(readFrame(30), 7200, 7234, OwedReplies::Reply::None);
    ASSERT_EQ(owed.before(kAddress, readFrame(40), at(7300)).count, 1)
        << "register 30's reply owed; register 12's lost for good, the line shown to lose frames";
    owed.waited(kAddress, at(9600));
    EXPECT_GT(owed.waitPast(kAddress, at(9600)), OwedReplies::Duration{});
}

// A search's version read, given up, is asked again, and its new try takes a reply at once: it may
// be the given-up frame's reply, come late, and the new try's own reply may still come, up to the
// new try's bound. Counted against the new try, the reply would leave only the older frame owed,
// whose bound passes first: the new try's own reply, coming after it, would be taken for a read of
// another register.
TEST_F(OwedRecord, AReplyToARequestsTryLeavesItsLatestFrameOwed) {
    ASSERT_NO_FATAL_FAILURE(showLateness(0, 900));
    exchange(readFrame(5), 2000, 2034, OwedReplies::Reply::None);
    exchange(readFrame(5), 3000, 3050, OwedReplies::Reply::Taken, readReply(350));
    EXPECT_TRUE(owed.mayBeAnothers(kAddress, readFrame(20), at(4000), at(4000)))
        << "the second try's own reply may still come (its bound 4384 ms, the first try's 3384 ms)";
    EXPECT_FALSE(owed.mayBeAnothers(kAddress, readFrame(20), at(4500), at(4500)));
}

// On a line that has lost replies and shown none late (its bound is short), the type register's
// read is tried `inVain` times in vain, 54 ms apart, and answered 20 ms into its next try's
// exchange, at 2000 + 54 × inVain + 20 ms.
class RequestTries : public OwedRecord, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    void triedInVainThenAnswered(int inVain) {
        exchange(readFrame(5), 0, 20, OwedReplies::Reply::Taken, readReply(350));
        exchange(readFrame(6), 100, 134, OwedReplies::Reply::None);
        for (int k = 0; k <= inVain; ++k) {
            const int sent = 2000 + 54 * k;
            const bool last = k == inVain;
            owed.exchanged(kAddress, readFrame(319),
                           last ? OwedReplies::Reply::Taken : OwedReplies::Reply::None, at(sent), kReplyTime,
                           at(sent + (last ? 20 : 54)), last ? readReply(1) : Bytes{}, {false, at(2000)});
            if (k == 0) {
                ASSERT_EQ(owed.owedFor(), milliseconds(20)) << "the line has lost replies, none late";
            }
        }
    }
};

// The reply may be the first try's, and the last try's own reply then still to come. After one try
// in vain (what a line that loses frames does now and then) it is owed by the line's short bound:
// 2054 + 34 + 20 ms. After four it may come as late as the first try's may have come, 202 ms past
// its reply time: none of the tries left is given up by the short bound (2216 + 34 + 303 ms), and
// a reply taken for another read meanwhile is not believed.
TEST_P(RequestTries, TheTriesLeftAfterAReplyStayOwedAsLateAsItMayHaveCome) {
    const auto [inVain, owedUntil] = GetParam();
    ASSERT_NO_FATAL_FAILURE(triedInVainThenAnswered(inVain));
    EXPECT_TRUE(owed.mayBeAnothers(kAddress, readFrame(21), at(owedUntil - 10), at(owedUntil - 10)))
        << "the last try's reply may still come until " << owedUntil << " ms";
    EXPECT_FALSE(owed.mayBeAnothers(kAddress, readFrame(21), at(owedUntil + 10), at(owedUntil + 10)))
        << "the last try's reply is owed no longer than until " << owedUntil << " ms";
}

INSTANTIATE_TEST_SUITE_P(InVain, RequestTries, ::testing::Values(std::pair{1, 2108}, std::pair{4, 2553}));

// Register 21's read was given up long ago, past the line's bound, when register 21 is read again
// and answered at once: the reply is the new read's, and the next read goes out at once. Counted
// for the old frame, it would leave the new one owed, and every read after a lost one would wait
// out a reply time that brings nothing.
TEST_F(OwedRecord, AReplyIsNotCountedForAnotherRequestsFramePastItsBound) {
    exchange(readFrame(5), 0, 20, OwedReplies::Reply::Taken, readReply(350));
    exchange(readFrame(21), 100, 134, OwedReplies::Reply::None);
    exchange(readFrame(21), 2000, 2020, OwedReplies::Reply::Taken, readReply(2121));
    EXPECT_EQ(owed.before(kAddress, readFrame(22), at(2021)).count, 0)
        << "the next read waits for the answered read's own reply";
}

// On a line that holds replies back, how late they come may yet grow past what it has shown: a
// reply to a read asked again is counted for the read given up before, past its bound, and the
// new read's own reply may still come. Counted for the new read, its own reply, come late, would
// be taken for the next read.
TEST_F(OwedRecord, OnALineThatHoldsRepliesBackAReplyMayBeAFramesPastItsBound) {
    ASSERT_NO_FATAL_FAILURE(showLateness(0));
    exchange(readFrame(23), 2000, 2034, OwedReplies::Reply::None);
    exchange(readFrame(23), 5000, 5020, OwedReplies::Reply::Taken, readReply(2323));
    EXPECT_TRUE(owed.mayBeAnothers(kAddress, readFrame(22), at(5100), at(5100)))
        << "the new read's own reply may still come (its bound 7284 ms; the old read's passed at 4284 ms)";
}

// The version register's read is tried nine times in vain, 54 ms apart, on a line that has shown
// nothing yet; a new read of it is answered at once, and two more of its replies come after. Three
// replies since the latest frame went out answer three frames at most: the first came 208 ms past
// the reply time of the third latest. Reckoned each against the latest frame, they would pass for
// replies 36 ms late at most, the line's bound would shrink to 54 ms, and the tries' replies still
// on their way would be taken for other reads.
TEST_F(OwedRecord, RepliesForOneGroupAreReckonedEachAgainstAFrameOfTheirOwn) {
    for (int k = 0; k < 9; ++k) exchange(readFrame(5), 54 * k, 54 * k + 54, OwedReplies::Reply::None);
    exchange(readFrame(5), 600, 620, OwedReplies::Reply::Taken, readReply(350));
    owed.seen(kAddress, at(640), readReply(350));
    owed.seen(kAddress, at(670), readReply(350));
    EXPECT_EQ(owed.longestLate(), milliseconds(208));
    EXPECT_TRUE(owed.mayBeAnothers(kAddress, readFrame(21), at(700), at(700)))
        << "the version read's tries may still get their replies";
}

// A read of register 20 is still owed its reply when register 20 is written: its reply holds the
// value of before. The same read asked again after the write asks something else: it waits for
// that reply, and a reply taken for it while that one may still come is not believed.
TEST_F(OwedRecord, AReadAskedAgainAcrossAWriteToItsRegisterAskedSomethingElse) {
    ASSERT_NO_FATAL_FAILURE(showLateness(0, 900));
    exchange(readFrame(20), 2000, 2020, OwedReplies::Reply::Taken, readReply(4379));
    exchange(readFrame(20), 2100, 2134, OwedReplies::Reply::None);
    exchange(writeFrame(20, 5941), 2200, 2220, OwedReplies::Reply::Taken, writeEcho(20));
    EXPECT_EQ(owed.before(kAddress, readFrame(20), at(2300)).count, 1)
        << "the read of before the write not waited for";
    EXPECT_TRUE(owed.mayBeAnothers(kAddress, readFrame(20), at(2300), at(2300)))
        << "a reply of before the write believed for the read after it";
    // Asked again without a write between, it asks the same as the read after the write.
    exchange(readFrame(20), 2300, 2320, OwedReplies::Reply::Taken, readReply(5941));
    EXPECT_FALSE(owed.mayBeAnothers(kAddress, readFrame(20), at(5000), at(5000))) << "past the line's bound";
}

// A version read and a first read of register 22 wait for their replies; a reply holding the
// version comes. It may be the version read's, or register 22's if that holds the same value:
// counted for either, the other's reply, when it comes, would be taken for the next read's. Both
// are still waited for, and a reply taken meanwhile is not believed.
TEST_F(OwedRecord, AReplyThatMayBeEitherOfTwoFramesLeavesBothToCome) {
    ASSERT_NO_FATAL_FAILURE(showLateness(0));
    exchange(readFrame(5), 1800, 1820, OwedReplies::Reply::Taken, readReply(350));
    exchange(readFrame(5), 2000, 2034, OwedReplies::Reply::None);
    exchange(readFrame(22), 2100, 2134, OwedReplies::Reply::None);
    owed.seen(kAddress, at(2600), readReply(350));
    EXPECT_EQ(owed.before(kAddress, readFrame(23), at(2650)).count, 2)
        << "a reply counted that may be another's";
    EXPECT_TRUE(owed.mayBeAnothers(kAddress, readFrame(23), at(2650), at(2650)));
}

// Frames that went out while the address seemed silent are judged as any other: when it answers
// again, the replies of every frame sent to it within the line's bound may still come. A reply that
// may be one of two frames that asked different things is counted for neither.
TEST_F(OwedRecord, FramesSentWhileTheAddressSeemedSilentMayStillGetTheirReplies) {
    ASSERT_NO_FATAL_FAILURE(showLateness(0, 900));
    exchange(readFrame(5), 1800, 1820, OwedReplies::Reply::Taken, readReply(350));
    // Two long waits in vain: the address has fallen silent.
    owed.exchanged(kAddress, readFrame(12), OwedReplies::Reply::None, at(2000), kReplyTime, at(4300), {},
                   {true, at(2000)});
    owed.exchanged(kAddress, readFrame(12), OwedReplies::Reply::None, at(4300), kReplyTime, at(6600), {},
                   {true, at(2000)});
    ASSERT_EQ(owed.waitPast(kAddress, at(6600)), OwedReplies::Duration{}) << "the address found silent";
    // The search's version reads and a read of register 23 while it seems silent.
    for (int ms = 6600; ms < 7000; ms += 50) exchange(readFrame(5), ms, ms + 34, OwedReplies::Reply::None);
    exchange(readFrame(23), 7000, 7034, OwedReplies::Reply::None);
    EXPECT_EQ(owed.before(kAddress, readFrame(25), at(7040)).count, 0) << "no wait at a silent address";
    EXPECT_TRUE(owed.mayBeAnothers(kAddress, readFrame(25), at(7040), at(7040)))
        << "a reply taken at a silent address believed while the frames sent to it may get theirs";
    // It answers: a version reply, or register 23's holding the same value.
    owed.seen(kAddress, at(7100), readReply(350));
    const OwedReplies::Wait w = owed.before(kAddress, readFrame(25), at(7150));
    EXPECT_EQ(w.count, 9) << "the replies of the eight version reads and of register 23's read";
    EXPECT_EQ(w.until, at(7034 + 1350)) << "register 23's reply may come as late as the line has shown";
}

}  // namespace

namespace {

// A read of one register at another address, and its reply.
Bytes readFrameAt(int address, int reg) {
    return withCrc({static_cast<std::uint8_t>(address), 3, static_cast<std::uint8_t>(reg >> 8),
                    static_cast<std::uint8_t>(reg), 0, 1});
}
Bytes readReplyFrom(int address, std::uint16_t value) {
    return withCrc({static_cast<std::uint8_t>(address), 3, 2, static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value)});
}

// Once the line has held a reply back by a second or more, how late it came tells nothing sound of
// how late the next may come: reckoned against the last of a request's many tries, a reply to the
// first looks as late as it came after the last. Every frame's reply is owed the longest bound,
// 5 s past its reply time; by the line's 1.2 s, shown with a margin, it would be given up at
// 1.8 s.
TEST_F(OwedRecord, OnceTheLineHeldAReplyBackBySecondsEveryReplyIsOwedTheLongestBound) {
    ASSERT_NO_FATAL_FAILURE(showLateness(0, 1200));
    exchange(readFrame(319), 2000, 2034, OwedReplies::Reply::None);
    EXPECT_TRUE(owed.mayBeAnothers(kAddress, readFrame(5), at(6900), at(6900)))
        << "register 319's reply given up before the longest bound";
    EXPECT_FALSE(owed.mayBeAnothers(kAddress, readFrame(5), at(7100), at(7100)));
    // A line that has held one back less than a second keeps its shown bound.
    OwedReplies shorter;
    shorter.setBounds({milliseconds(1000), milliseconds(20), milliseconds(5000), milliseconds(100)});
    shorter.exchanged(kAddress, readFrame(21), OwedReplies::Reply::None, at(0), kReplyTime, at(34), {}, {});
    shorter.seen(kAddress, at(34 + 700), readReply(2121));
    EXPECT_EQ(shorter.owedFor(), milliseconds(1050));
}

// A reply taken at once for register 22's read, before the line has shown anything, is counted for
// it; it may have been register 20's read's, sent 100 ms before. Once the line shows that it holds
// replies back by seconds, register 22's reply may still come: a reply taken for register 23's read
// is not believed, and the read waits for it. Register 20's reply, which no other frame's could
// have been, and register 21's, counted once the line had shown it, are not owed again.
TEST_F(OwedRecord, RepliesCountedBeforeTheLineShowedSecondsAreOwedAgain) {
    exchange(readFrame(20), 0, 20, OwedReplies::Reply::Taken, readReply(2020));
    exchange(readFrame(22), 100, 120, OwedReplies::Reply::Taken, readReply(2222));
    ASSERT_FALSE(owed.mayBeAnothers(kAddress, readFrame(23), at(130), at(130)));
    ASSERT_NO_FATAL_FAILURE(showLateness(200, 1200));
    EXPECT_EQ(owed.before(kAddress, readFrame(23), at(2000)).count, 1)
        << "register 22's reply owed again, and neither register 20's nor register 21's";
    EXPECT_TRUE(owed.mayBeAnothers(kAddress, readFrame(23), at(2000), at(2000)));
}

// Sensor 2 is still owed a reply to its read of register 21 when sensor 1's read of register 21 is
// asked and answered. On a line that has brought a reply bearing another address, a reply taken for it may be
// sensor 2's bearing address 1: it is not believed, and sensor 1's next read waits for it, and for
// sensor 1's own read of register 21 answered before, whose reply may have been sensor 2's as well.
// A reply bearing address 1 that can be no frame of address 1's is counted for sensor 2's read.
TEST_F(OwedRecord, OnALineThatReaddressesRepliesAReplyMayBeAnyAddresss) {
    owed.exchanged(2, readFrameAt(2, 21), OwedReplies::Reply::None, at(0), kReplyTime, at(34), {}, {});
    exchange(readFrame(21), 100, 120, OwedReplies::Reply::Taken, readReply(2121));
    ASSERT_FALSE(owed.mayBeAnothers(kAddress, readFrame(21), at(200), at(200)))
        << "another address's frame judged before the line brought a reply bearing another address";
    owed.readdressed();
    EXPECT_TRUE(owed.mayBeAnothers(kAddress, readFrame(21), at(200), at(200)))
        << "sensor 2's reply, bearing address 1, believed for sensor 1's read";
    EXPECT_EQ(owed.before(kAddress, readFrame(20), at(200)).count, 2);
    owed.seen(kAddress, at(300), readReplyFrom(kAddress, 4121));
    EXPECT_EQ(owed.before(kAddress, readFrame(20), at(400)).count, 1)
        << "sensor 2's reply, come bearing address 1, not counted for its read";
}

// A search's version read is tried three times in vain and answered at once on its fourth try, on
// a line that has shown nothing. The type register's read then takes the version's value 1.1 s
// after the last of those tries: not believed, it is most likely a try's reply held back by
// seconds, and the other tries' replies may come as late as any line delivers. The same value
// brought again by the type read's next try may be one of them: it is not believed either.
TEST_F(OwedRecord, AReplyHeldBackBySecondsLeavesTheOtherReadsTriesOwedTheLongestBound) {
    for (int ms : {0, 55, 110}) exchange(readFrame(5), ms, ms + 54, OwedReplies::Reply::None);
    exchange(readFrame(5), 164, 183, OwedReplies::Reply::Taken, readReply(350));
    exchange(readFrame(319), 1200, 1254, OwedReplies::Reply::None);
    ASSERT_TRUE(owed.takenForAnother(kAddress, readFrame(319), readReply(350), at(1271)));
    exchange(readFrame(319), 1254, 1271, OwedReplies::Reply::Other, readReply(350));
    EXPECT_TRUE(owed.mayBeAnothers(kAddress, readFrame(319), at(1916), at(1939)))
        << "the version value brought again believed for the type read";
    EXPECT_TRUE(owed.mayBeAnothers(kAddress, readFrame(319), at(5000), at(5000)));
}

}  // namespace
