// The link's record of the replies a line still owes, on its own, at chosen moments: how late it
// reckons a reply that came for another frame than the one it was taken for, and which replies it
// still counts as owed or still to come.
#include "link/owed_replies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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

// A search confirms a version read as many times as replies may still come. Those of frames given
// up count while the line has not shown whether it holds replies back or loses them; once a frame
// of an address that answered after it has had no reply for the longest a reply is owed (5 s), and
// no reply has come held back, the line loses frames, and a reply later than its bound is later
// than anything it does: only the replies still waited for count.
TEST_F(OwedRecord, RepliesGivenUpMayStillComeUntilTheLineShowsThatItLosesFrames) {
    exchange(readFrame(20), 0, 20, OwedReplies::Reply::Taken, readReply(2020));
    exchange(readFrame(20), 100, 134, OwedReplies::Reply::None);  // lost on its way
    exchange(readFrame(12), 200, 220, OwedReplies::Reply::Taken, readReply(1212));
    exchange(readFrame(21), 300, 334, OwedReplies::Reply::None);
    EXPECT_EQ(owed.mayStillCome(kAddress, at(1400)), 2) << "both given up, and the line has shown nothing";
    EXPECT_EQ(owed.mayStillCome(kAddress, at(5200)), 0)
        << "the first lost for good, the second past its bound";
}

}  // namespace
