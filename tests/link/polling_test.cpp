// The request queue end to end: the polling thread sends requests through a real
// pseudo-terminal to the simulated sensors, and results come back through waitrez or as posted
// messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/processor_waits.h"
#include "common/sim_record.h"
#include "common/wait.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/tcol.h"
#include "platform/clock.h"

namespace linktest {
namespace {

constexpr std::uint32_t kResultMsg = platform::WM_USER + 1;
constexpr std::uint32_t kActionMsg = platform::WM_USER + 50;

struct Posted {
    std::uint32_t msg;
    int status;
    std::uint16_t word0, word1;
    platform::LParam lParam;
    int adr;
};

// A window that takes posted results (and frees them, as every window does) and runs an action
// when asked to.
class Receiver : public platform::MessageTarget {
public:
    Receiver() : handle(platform::registerWindow(this)) {}
    ~Receiver() override { platform::unregisterWindow(handle); }
    void handleMessage(std::uint32_t msg, platform::WParam wParam, platform::LParam lParam) override {
        if (msg == kActionMsg) {
            action();
            return;
        }
        const std::unique_ptr<trez> rez(reinterpret_cast<trez*>(wParam));
        got.push_back({msg, rez->fl_rezdop, rez->mas[0], rez->mas[1], lParam, rez->adr});
    }
    const platform::WindowHandle handle;
    std::vector<Posted> got;
    std::function<void()> action;
};

// The silence before each request frame the bus takes while it paces requests, from the last byte
// of the reply before, as the simulator saw them; collected until cleared. Made and dropped on the
// test's thread.
class LineGaps {
public:
    explicit LineGaps(sensorsim::SensorBus& bus) : bus_(bus) {
        // Shared with the bus's thread, which may still hold a copy of the observer as it goes.
        bus_.setFrameObserver([gaps = gaps_](const sensorsim::SensorBus::FrameOnLine& f) {
            if (f.replied == platform::Clock::time_point{}) return;
            const std::lock_guard hold(gaps->lock);
            gaps->seen.push_back(f.written - f.replied);
        });
    }
    ~LineGaps() { bus_.setFrameObserver(nullptr); }
    LineGaps(const LineGaps&) = delete;
    LineGaps& operator=(const LineGaps&) = delete;

    void clear() {
        const std::lock_guard hold(gaps_->lock);
        gaps_->seen.clear();
    }
    // The shortest since the last clear, in ms; nothing when no frame followed a reply.
    std::optional<double> shortestMs() const {
        const std::lock_guard hold(gaps_->lock);
        if (gaps_->seen.empty()) return std::nullopt;
        return std::chrono::duration<double, std::milli>(
                   *std::min_element(gaps_->seen.begin(), gaps_->seen.end()))
            .count();
    }

private:
    struct Seen {
        std::mutex lock;
        std::vector<platform::Clock::duration> seen;
    };
    sensorsim::SensorBus& bus_;
    std::shared_ptr<Seen> gaps_ = std::make_shared<Seen>();
};

// 3.5 characters of 11 bits at 9600 Bd: the silence a Modbus line keeps before a frame.
constexpr double kSilenceMs = 3.5 * 11 * 1000.0 / 9600;

class Polling : public LinkOnSim {
protected:
    void SetUp() override {
        LinkOnSim::SetUp();
        delay_com = 50;
        link.SetMsgHandle(receiver.handle);
        ASSERT_TRUE(link.opencom(kCom));
    }
    void TearDown() override {
        link.closecom();
        LinkOnSim::TearDown();
    }
    // A read of register 12 (holding 1212) with one attempt: whether its reply came in its wait.
    bool read12(const char* what, std::source_location where = std::source_location::current()) {
        const int status = wait(link.r(1, 12, 1, 0, 1, 0), where);
        EXPECT_TRUE(status != rezstatus::kOk || last[0] == 1212) << what;
        return status == rezstatus::kOk;
    }
    // With the sensor's faults `f`, a read of register 10 whose reply the sensor drops, then a read
    // of register 12: whether that one's reply came in its wait.
    // `asked`, when given, takes the moment register 12's read was asked for.
    bool loseAReply(sensorsim::Faults f, const char* lost, const char* after,
                    platform::Clock::time_point* asked = nullptr) {
        f.dropReplies = 1;
        sensor->setFaults(f);
        EXPECT_EQ(wait(link.r(1, 10, 1, 0, 1, 0)), rezstatus::kNoReply) << lost;
        if (asked) *asked = platform::Clock::now();
        return read12(after);
    }
    int wait(std::int64_t id, std::source_location where = std::source_location::current()) {
        last = RequestBuffer{};
        return linktest::waitFor(id, &last, kResultDeadline, where);
    }
    // The program's blocking reads and writes, each within the deadline of a result.
    int readRegs(std::uint16_t reg, std::uint16_t n, std::uint16_t* data, std::uint16_t attempts,
                 std::source_location where = std::source_location::current()) {
        const CallDeadline deadline("ReadRegs of register " + std::to_string(reg), kResultDeadline, where);
        return ReadRegs(reg, n, data, attempts, 1);
    }
    int rr(std::uint16_t reg, std::uint16_t* value, int address,
           std::source_location where = std::source_location::current()) {
        const CallDeadline deadline("the link's rr of register " + std::to_string(reg), kResultDeadline,
                                    where);
        return link.rr(reg, 1, value, address);
    }
    int wr(std::uint16_t reg, const std::uint16_t* value, int attempts,
           std::source_location where = std::source_location::current()) {
        const CallDeadline deadline("the link's wr of register " + std::to_string(reg), kResultDeadline,
                                    where);
        return link.wr(reg, value, 1, false, attempts);
    }
    std::size_t queued() {
        std::lock_guard q(link.cs_queue);
        return link.items.size();
    }
    void silence(bool on) {
        sensorsim::Faults f;
        f.silent = on;
        sensor->setFaults(f);
    }

    ProgramLink programLink{link};
    Receiver receiver;
    RequestBuffer last{};
};

TEST_F(Polling, OneShotWritesAndReadsReachTheSensor) {
    std::uint16_t back = 0;
    {
        // No reply time is under test: a long one, so that a reply a busy machine makes late is
        // still the request's (these requests have one attempt).
        const ReplyDelay noReplyMissed{300};
        const std::uint16_t words[] = {0x1234, 0xFFFE};
        EXPECT_EQ(wait(link.w(1, 200, 2, words, 0, 1, 0)), rezstatus::kOk);
        EXPECT_EQ(sensor->reg(200), 0x1234);
        EXPECT_EQ(sensor->reg(201), 0xFFFE);

        EXPECT_EQ(wait(link.r(1, 199, 3, 0, 1, 0)), rezstatus::kOk);
        EXPECT_EQ(last[0], 0);
        EXPECT_EQ(last[1], 0x1234);
        EXPECT_EQ(last[2], 0xFFFE);

        link.nd0 = 1;
        const std::uint16_t value = 4321;
        EXPECT_EQ(wr(300, &value, 3), 0);
        EXPECT_EQ(rr(300, &back, 0), 0);
        EXPECT_EQ(back, 4321);
    }
    EXPECT_EQ(rr(300, &back, 9), 1) << "no sensor at 9";
    EXPECT_TRUE(testutil::waitUntil([&] { return queued() == 0; })) << "handed-out requests are purged";
}

TEST_F(Polling, AttemptsAreBoundedByTheRequestsCount) {
    struct Case {
        const char* what;
        bool silent;
        bool wrongAddress;
        int time;
        int status;
        std::uint64_t sends;
    };
    const Case cases[] = {
        {"silent sensor", true, false, 3, rezstatus::kNoReply, 3},
        {"good reply at the first attempt", false, false, 3, rezstatus::kOk, 1},
        {"reply from another address", false, true, 2, rezstatus::kBadReply, 2},
    };
    for (const Case& c : cases) {
        sensorsim::Faults f;
        f.silent = c.silent;
        f.wrongAddress = c.wrongAddress;
        sensor->setFaults(f);
        // A reply time is under test only where no reply comes: where one does, a long one, so
        // that a reply a busy machine makes late is still its attempt's (missed, it would cost
        // an attempt, and come in the wait of the next row's first).
        const ReplyDelay replyDelay{c.silent ? 50 : 1000};
        const std::uint64_t before = sensor->framesTaken();
        EXPECT_EQ(wait(link.r(1, 5, 1, 0, c.time, 0)), c.status) << c.what;
        EXPECT_EQ(sensor->framesTaken() - before, c.sends) << c.what;
        if (c.silent) {
            EXPECT_EQ(link.link_err, 3) << "reads in a row without a reply";
        }
    }
    EXPECT_EQ(link.link_err, 0) << "any reply resets the count";
}

TEST_F(Polling, UrgentRequestWithoutAttemptCountIsAnswered) {
    // No reply time is under test: a long one, so that a reply a busy machine makes late is still
    // its attempt's (the exchange ends as soon as the reply is in).
    const ReplyDelay noReplyMissed{1000};
    EXPECT_EQ(wait(link.r(1, 5, 1, 0, 0, 0)), rezstatus::kOk);
    EXPECT_EQ(last[0], 350);
    EXPECT_TRUE(testutil::waitUntil([&] { return queued() == 0; })) << "the answered request stays queued";
}

TEST_F(Polling, CyclicRequestPostsAfterEveryReplyGoodOrBad) {
    // No reply time is under test: a long one, so that a reply a busy machine makes late is still
    // its attempt's (the exchange ends as soon as the reply is in).
    const ReplyDelay noReplyMissed{1000};
    const std::int64_t id = link.r(1, 5, 1, 1, 0, kResultMsg);
    ASSERT_TRUE(testutil::waitUntil([&] { return receiver.got.size() >= 3; }));
    for (const Posted& p : receiver.got) {
        EXPECT_EQ(p.msg, kResultMsg);
        EXPECT_EQ(p.status, rezstatus::kOk);
        EXPECT_EQ(p.word0, 350);
        EXPECT_EQ(p.lParam, 1);
    }
    silence(true);
    ASSERT_TRUE(testutil::waitUntil([&] { return receiver.got.back().status == rezstatus::kNoReply; }));
    link.DelItem(id);
    EXPECT_TRUE(testutil::waitUntil([&] { return queued() == 0; }));
}

TEST_F(Polling, EchoRequestsAndWindowsThatHaveGone) {
    link.rsig(1, 5, 0, 1, kResultMsg);
    ASSERT_TRUE(testutil::waitUntil([&] { return receiver.got.size() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(receiver.got[0].status, rezstatus::kOk);
    EXPECT_EQ(receiver.got[0].word0, 1) << "one reply byte a word: the address";
    EXPECT_EQ(receiver.got[0].word1, 0x21);

    // A result for a window that is no longer there is dropped, and the request ends as usual.
    auto gone = std::make_unique<Receiver>();
    link.SetMsgHandle(gone->handle);
    gone.reset();
    const std::int64_t id = link.r(1, 5, 1, 0, 1, kResultMsg);
    EXPECT_TRUE(testutil::waitUntil([&] {
        std::lock_guard q(link.cs_queue);
        return link.getind(id) < 0;
    }));
    EXPECT_EQ(receiver.got.size(), 1u);
}

TEST_F(Polling, WaitAndFetchResults) {
    // No reply time is under test: a long one, so that a reply a busy machine makes late is still
    // its attempt's (the exchange ends as soon as the reply is in).
    const ReplyDelay noReplyMissed{1000};
    EXPECT_EQ(wait(0), rezstatus::kPending) << "a refused request: nothing to wait for";

    const std::int64_t cyclic = link.r(1, 5, 1, 1, 0, 0);
    EXPECT_EQ(wait(cyclic + 1000), rezstatus::kHartChecksum) << "no such request";
    EXPECT_EQ(wait(cyclic), rezstatus::kOk) << "a cyclic request's results can be awaited one by one";
    EXPECT_EQ(wait(cyclic), rezstatus::kOk);

    sensor->setReg(77, 99);
    std::unique_ptr<trez> rez;
    const std::int64_t once = link.r(1, 77, 1, 0, 1, 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return link.getrez(once, rez) == 1; }));
    EXPECT_EQ(rez->mas[0], 99);
    EXPECT_TRUE(testutil::waitUntil([&] { return link.getrez(once, rez) == -2; }))
        << "fetched once, then purged";

    EXPECT_EQ(link.setadr(cyclic, 77, 0), 0);
    EXPECT_EQ(link.getadr(cyclic), 77);
    EXPECT_EQ(link.setadr(cyclic, 77, 448), -1) << "a count whose reply could not be accepted";
    ASSERT_TRUE(testutil::waitUntil([&] { return wait(cyclic) == rezstatus::kOk && last[0] == 99; }));
    EXPECT_EQ(link.getadr(cyclic + 1000), -2);
}

TEST_F(Polling, AResultNamesTheRegisterItsFrameAskedForThoughTheRequestWasAimedElsewhereSince) {
    // Replies for register 5 come late: the request is aimed at 77 while one is on its way.
    delay_com = 1000;
    sensorsim::Faults f;
    f.holdRegister = 5;
    f.holdMs = 300;
    sensor->setFaults(f);
    sensor->setReg(77, 99);
    const std::uint64_t frames = sim.bus.framesReceived();
    const std::int64_t id = link.r(1, 5, 1, 1, 0, kResultMsg);
    ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.framesReceived() > frames; }));
    ASSERT_EQ(link.setadr(id, 77, 0), 0);
    const auto named77 = [&] {
        return std::any_of(receiver.got.begin(), receiver.got.end(),
                           [](const Posted& p) { return p.adr == 77; });
    };
    ASSERT_TRUE(testutil::waitUntil(named77, std::chrono::seconds(10)));
    link.DelItem(id);
    // However late this thread aimed the request elsewhere, every result names the register its
    // value came from, the first the one its frame asked for.
    EXPECT_EQ(receiver.got[0].adr, 5) << "the version read, named as register 77";
    for (const Posted& p : receiver.got) EXPECT_EQ(p.word0, p.adr == 5 ? 350 : 99) << "named " << p.adr;
}

// Once the queue is empty, the frame the polling thread had on the line when the requests were
// stopped may still be on its way to the bus, which a busy machine runs late: the count of frames
// is taken once the bus has read all that was written.
TEST_F(Polling, DelAllStopsEveryRequest) {
    const auto from = platform::Clock::now();
    sim.bus.startRecord();
    link.r(1, 5, 1, 1, 0, kResultMsg);
    link.rsig(1, 5, 2, 0, kResultMsg);
    silence(true);
    link.r(1, 6, 1, 0, 20, 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return sensor->framesTaken() >= 2; }));
    link.DelAll();
    EXPECT_TRUE(testutil::waitUntil([&] { return queued() == 0; }))
        << testutil::describeRecord(sim.bus.record(), from);
    sim.bus.settle();
    const std::size_t frames = sim.bus.record().size();
    EXPECT_EQ(wait(link.r(1, 5, 1, 0, 1, 0)), rezstatus::kNoReply)
        << "the link still works: " << testutil::describeRecord(sim.bus.record(), from);
    sim.bus.settle();
    EXPECT_EQ(sim.bus.record().size(), frames + 1)
        << "nothing else was sent: " << testutil::describeRecord(sim.bus.record(), from);
}

TEST_F(Polling, ClosingThePortEndsTheWaits) {
    link.rsig(1, 5, 1, 0, kResultMsg);
    silence(true);
    const std::int64_t id = link.r(1, 5, 1, 0, 20, 0);
    // A window closes the port while the caller waits for its answer.
    receiver.action = [&] { link.closecom(); };
    ASSERT_TRUE(platform::postMessage(receiver.handle, kActionMsg, 0, 0));
    EXPECT_EQ(wait(id), rezstatus::kHartChecksum);
    EXPECT_EQ(link.t_connect, 0);
    EXPECT_EQ(link.mth, nullptr);
    EXPECT_EQ(wait(id), rezstatus::kPending) << "on a closed link no result object is made";

    // The reply the bus still owes the echo request (sent before the silence) is out before the
    // port opens again, however late a busy machine runs the bus's thread.
    sim.bus.settle();
    silence(false);
    ASSERT_TRUE(link.opencom(kCom));
    // One attempt, answered at once: on a busy machine the simulator's reply may take longer than
    // 84 ms to cross, so the reply time is made long (the exchange ends when the reply is in).
    delay_com = 1000;
    EXPECT_EQ(wait(link.r(1, 5, 1, 0, 1, 0)), rezstatus::kOk) << "a reopened link starts afresh";
}

TEST_F(Polling, ClosingDuringTheLongestReplyWaitDoesNotWaitItOut) {
    // The longest reply delay the settings take; the port closes while a request waits for it.
    delay_com = kMaxDelayCom;
    silence(true);
    const std::uint64_t frames = sim.bus.framesReceived();
    link.r(1, 5, 1, 0, 1, 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.framesReceived() > frames; }));
    const auto start = platform::Clock::now();
    link.closecom();
    EXPECT_LT(platform::Clock::now() - start, std::chrono::milliseconds(kMaxDelayCom / 2))
        << "a close waited out the reply time";
    EXPECT_EQ(link.mth, nullptr);
    delay_com = 50;
}

// The middle of a few durations (the later of the two middle ones for an even count).
std::chrono::steady_clock::duration median(std::vector<std::chrono::steady_clock::duration> d) {
    if (d.empty()) return std::chrono::steady_clock::duration::max();
    const auto mid = d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2);
    std::nth_element(d.begin(), mid, d.end());
    return *mid;
}

TEST_F(Polling, EachReplyIsReadWithinOneReplyTimeAfterItsRequest) {
    // 84 ms for a one-register read at 9600 Bd with delay_com 50: the longest a reply is waited
    // for. The simulated sensor answers at once, so each exchange ends long before: a link that
    // waits the reply time out takes it for every read, while a busy machine holds up only some.
    // A read fails only where the simulator's record shows the reply went out after its reply
    // time, however late this thread saw the read's end.
    constexpr int kReads = 8;
    constexpr auto kReplyTime = std::chrono::milliseconds(84);
    std::vector<std::chrono::steady_clock::duration> took;
    for (int i = 0; i < kReads; ++i) {
        sim.bus.startRecord();
        const auto start = std::chrono::steady_clock::now();
        const int status = wait(link.r(1, 5, 1, 0, 1, 0));
        took.push_back(std::chrono::steady_clock::now() - start);
        const std::vector<sensorsim::SensorBus::Exchange> rec = sim.bus.record();
        const bool sentLate = rec.size() == 1 && (!rec[0].answered || *rec[0].answered - start >= kReplyTime);
        EXPECT_TRUE(status == rezstatus::kOk || sentLate)
            << "read " << i << ": status " << status << " though the reply went out within the reply time";
    }
    EXPECT_EQ(link.perThread, 84);
    EXPECT_LT(median(took), kReplyTime) << "the middle read waited the reply time out";
}

TEST_F(Polling, AReplyEndsItsWaitWhenItIsWholeAndNotBefore) {
    // One-register reads, each exchange's end (its result, seen here) set against the simulator's
    // own record of when the reply's last byte went out. A reply that comes whole within a long
    // reply time (1034 ms with delay_com 1000) ends its exchange once it is in, never before it:
    // a link that looks at the port as bytes come ends it within a fraction of a millisecond,
    // besides what the machine adds to hand word of the last byte from the simulator's thread
    // through the link's to this one. What a busy machine adds there is mostly the time the link's
    // thread and this one wait for a processor, which the kernel tells for each thread: that is
    // taken off each exchange's end, and the middle of what is left is the link's own share, with
    // the pseudo-terminal's delivery. That came to at most 2 ms beside two busy processes per core
    // and other work (load 29), hence 5 ms. A link that looks at the port only every so often ends
    // its exchanges at random within that period, the middle one half a period late: one that
    // looks every 30 ms (or ends each exchange up to 30 ms late) came 14.7-22 ms late, quiet or so
    // loaded.
    //
    // A reply that breaks off after its first three bytes is given up after the reply time (84 ms)
    // and the link's reads of a reply that broke off (ten reads after the first, each waiting up to
    // 20 ms for a byte, and one pause of 20 ms): by the link's own time at most 304 ms after the
    // simulator's record shows the reply broke off, later only by what its threads waited for a
    // processor meanwhile. Its tail comes three times that after the break: a link that takes it
    // though its threads waited less than the difference for a processor waited for it by its own
    // act, and fails at that try. A machine that held the link's threads up so long that the tail was
    // in before its give-up makes the link rightly take the whole reply: such a try tells nothing
    // of the give-up, and goes again.
    constexpr auto kLinksOwnShare = std::chrono::milliseconds(5);
    constexpr auto kGiveUpAfterBreak = std::chrono::milliseconds(304);
    constexpr auto kTailAfterBreak = 3 * kGiveUpAfterBreak;
    struct Case {
        const char* what;
        int delayCom;
        int delayMs;
        sensorsim::Faults faults;
        int status;
        int tries;
        int atLeastMs;  // from the request: not before the reply time when the reply never comes
    };
    const Case cases[] = {
        {"whole after 10 ms", 1000, 10, {}, rezstatus::kOk, 24, 10},
        {"three pieces 20 ms apart", 1000, 2, {.pieceBytes = 3, .pieceGapMs = 20}, rezstatus::kOk, 24, 40},
        {"the last four bytes after the reply time and the further reads: no reply",
         50,
         2,
         {.lateBytes = 4, .lateMs = static_cast<int>(kTailAfterBreak.count())},
         rezstatus::kNoReply,
         2,
         84},
    };
    const auto ms = [](std::chrono::steady_clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    const auto whole = [](std::chrono::steady_clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    sensor->setReg(12, 4321);
    std::optional<long> linkThread;
    ASSERT_TRUE(
        testutil::waitUntil([&] { return (linkThread = testutil::threadNamed("kav-link")).has_value(); },
                            std::chrono::seconds(5), "the polling thread, by its name"));
    testutil::ProcessorWaitLog waits({*linkThread, testutil::currentThreadId()});
    for (const Case& c : cases) {
        const ReplyDelay replyDelay{c.delayCom};
        sensor->setReplyDelayMs(c.delayMs);
        sensor->setFaults(c.faults);
        std::vector<std::chrono::steady_clock::duration> own;
        testutil::Deadline deadline(
            std::string(c.what) + ": tries the machine let the link end in its own time",
            std::chrono::seconds(60));
        for (int judged = 0; judged < c.tries && !deadline.passed();) {
            const int errors = link.link_err;
            sim.bus.startRecord();
            const auto start = std::chrono::steady_clock::now();
            const int status = wait(link.r(1, 12, 1, 0, 1, 0));
            const auto end = std::chrono::steady_clock::now();
            const std::vector<sensorsim::SensorBus::Exchange> rec = sim.bus.record();
            ASSERT_EQ(rec.size(), 1u) << c.what;
            EXPECT_GE(end - start, std::chrono::milliseconds(c.atLeastMs)) << c.what;
            // The late tail must not meet the next request.
            const auto allSent = [&] {
                return testutil::waitUntil([&] { return sim.bus.repliesSent() == sensor->framesTaken(); },
                                           std::chrono::seconds(5), "every reply sent");
            };
            if (c.status == rezstatus::kNoReply && status == rezstatus::kOk && rec[0].answered &&
                *rec[0].answered < end) {
                EXPECT_EQ(last[0], 4321) << c.what << ": the tail taken with the wrong data";
                ASSERT_TRUE(rec[0].brokeOff) << c.what << ": the reply did not break off";
                // The link gives up by its own time kGiveUpAfterBreak after the break, later only by
                // what its threads waited for a processor: a tail that came later still was waited for
                // by the link's own act.
                const std::optional<std::chrono::nanoseconds> held = waits.waitedSince(*rec[0].brokeOff);
                ASSERT_TRUE(held.has_value())
                    << "the kernel does not tell how long a thread waited for a processor";
                ASSERT_LT(*rec[0].answered - *rec[0].brokeOff, kGiveUpAfterBreak + *held)
                    << c.what
                    << ": the link waited for the rest of a reply that broke off, and took its tail "
                    << whole(*rec[0].answered - *rec[0].brokeOff)
                    << " ms after the break, though its threads waited " << whole(*held)
                    << " ms for a processor meanwhile; by its own time it gives up "
                    << kGiveUpAfterBreak.count() << " ms after the break";
                ASSERT_TRUE(allSent());
                continue;
            }
            ++judged;
            EXPECT_EQ(status, c.status) << c.what;
            if (c.status == rezstatus::kOk) {
                ASSERT_TRUE(rec[0].answered) << c.what;
                EXPECT_GE(end, *rec[0].answered) << c.what << ": ended before the reply's last byte went out";
                const std::optional<std::chrono::nanoseconds> held = waits.waitedSince(*rec[0].answered);
                ASSERT_TRUE(held.has_value())
                    << "the kernel does not tell how long a thread waited for a processor";
                own.push_back(end - *rec[0].answered - *held);
                EXPECT_EQ(last[0], 4321) << c.what;
                EXPECT_EQ(link.link_err, 0) << c.what;
            } else {
                ASSERT_TRUE(rec[0].brokeOff) << c.what << ": the reply did not break off";
                EXPECT_TRUE(end < *rec[0].brokeOff + kTailAfterBreak)
                    << c.what << ": given up "
                    << std::chrono::duration_cast<std::chrono::milliseconds>(end - *rec[0].brokeOff).count()
                    << " ms after the reply broke off; the link's own time is " << kGiveUpAfterBreak.count()
                    << " ms, the tail came " << kTailAfterBreak.count() << " ms after the break";
                EXPECT_EQ(last[0], 0xDEDE) << c.what << ": the filler where the data did not come";
                EXPECT_EQ(link.link_err, errors + 1) << c.what;
            }
            ASSERT_TRUE(allSent());
        }
        if (c.status == rezstatus::kOk) {
            EXPECT_LE(median(own), kLinksOwnShare)
                << c.what << ": the middle exchange ended " << ms(median(own))
                << " ms after the reply's last byte, besides what its threads waited for a processor";
        }
    }
}

TEST_F(Polling, LateRepliesNeverAnswerAnotherRequest) {
    // A sensor whose replies come late: every result is the request's own or a failure. Reads
    // get register r's value 1000 + r; writes are reported done only when the sensor took them.
    for (int r = 20; r < 80; ++r) sensor->setReg(r, static_cast<std::uint16_t>(1000 + r));
    struct Case {
        const char* what;
        sensorsim::Faults faults;
        bool reads, writes;
    };
    const Case cases[] = {
        {"reply tails after the reply time", {.lateBytes = 2, .lateMs = 330}, true, true},
        {"whole read replies after the reply time", {.lateBytes = 7, .lateMs = 150}, true, true},
        // The sensor falls further behind with each write: echoes of earlier writes come in the
        // wait of later ones.
        {"whole write echoes far after the reply time", {.lateBytes = 8, .lateMs = 300}, false, true},
    };
    int reg = 20, done = 0;
    std::uint64_t frames = sensor->framesTaken();  // one frame each request: one attempt
    for (const Case& c : cases) {
        const auto from = platform::Clock::now();
        sim.bus.startRecord();
        sensor->setFaults(c.faults);
        for (int i = 0; i < 6; ++i, ++reg) {
            const std::uint16_t value = static_cast<std::uint16_t>(5000 + reg);
            frames += c.writes;
            if (c.writes && wait(link.w(1, reg, 1, &value, 0, 1, 0)) == rezstatus::kOk) {
                EXPECT_EQ(sensor->reg(reg), value)
                    << c.what
                    << ": reported done, never taken: " << testutil::describeRecord(sim.bus.record(), from);
                ++done;
            }
            frames += c.reads;
            if (c.reads && wait(link.r(1, reg + 30, 1, 0, 1, 0)) == rezstatus::kOk) {
                EXPECT_EQ(last[0], 1000 + reg + 30)
                    << c.what
                    << ": another register's value: " << testutil::describeRecord(sim.bus.record(), from);
                ++done;
            }
        }
        sensor->setFaults({});
        // The sensor may still hold frames of this case, unread: every one is taken and answered
        // before the next case's faults, which would apply to them. (Between two of these replies
        // every frame it has taken is answered.)
        ASSERT_TRUE(testutil::waitUntil(
            [&] { return sensor->framesTaken() == frames && sim.bus.repliesSent() == sensor->framesTaken(); },
            std::chrono::seconds(20)));
    }
    EXPECT_EQ(wait(link.r(1, 20, 1, 0, 1, 0)), rezstatus::kOk) << "the line is clean again";
    EXPECT_EQ(last[0], 5020);
    std::printf("%d late exchanges done\n", done);
}

TEST_F(Polling, WaitOnTheUiThreadSleepsUntilAResultOrAMessageComes) {
    // The dispatcher says "awake" or "about to block" each time the thread goes through it.
    int rounds = 0;
    QObject counter;
    QAbstractEventDispatcher* ui = QCoreApplication::eventDispatcher();
    QObject::connect(ui, &QAbstractEventDispatcher::awake, &counter, [&] { ++rounds; });
    QObject::connect(ui, &QAbstractEventDispatcher::aboutToBlock, &counter, [&] { ++rounds; });
    silence(true);
    // Three attempts of about 84 + 20 ms each, with nothing to deliver meanwhile.
    EXPECT_EQ(wait(link.r(1, 5, 1, 0, 3, 0)), rezstatus::kNoReply);
    EXPECT_LT(rounds, 10) << "the wait woke up without cause";

    // A message that comes meanwhile is delivered at once, not at the end of the wait.
    platform::Clock::time_point handled{};
    receiver.action = [&] { handled = platform::Clock::now(); };
    const std::int64_t id = link.r(1, 5, 1, 0, 3, 0);
    const auto posted = platform::Clock::now();
    ASSERT_TRUE(platform::postMessage(receiver.handle, kActionMsg, 0, 0));
    EXPECT_EQ(wait(id), rezstatus::kNoReply);
    EXPECT_LT(handled - posted, std::chrono::milliseconds(200));
}

TEST_F(Polling, WaitEndsWhenItsRequestIsStopped) {
    // Stopped while its reply is still being read (a reply two bytes short keeps the link reading
    // for about 200 ms past the reply time): the wait on it ends once it has left the queue.
    sensorsim::Faults f;
    f.dropLastBytes = 2;
    sensor->setFaults(f);
    const std::uint64_t before = sensor->framesTaken();
    const std::int64_t id = link.r(1, 5, 1, 0, 5, 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return sensor->framesTaken() > before; }));
    receiver.action = [&] { link.DelItem(id); };
    ASSERT_TRUE(platform::postMessage(receiver.handle, kActionMsg, 0, 0));
    // Wakes the UI thread long after, so that a wait that missed the end fails instead of hanging.
    QTimer::singleShot(5000, [] {});
    const auto start = platform::Clock::now();
    EXPECT_EQ(wait(id), rezstatus::kHartChecksum) << "the request is gone";
    EXPECT_LT(platform::Clock::now() - start, std::chrono::seconds(2));
}

TEST_F(Polling, TheNextFrameWaitsForTheLineToFallQuiet) {
    // Each read is queued the moment the last one's result is in, well within the 3.5 characters
    // of silence a Modbus line keeps after a frame (11 bits a character here: 4 ms at 9600 Bd).
    // Frames take their wire time both ways, so a reply ends after the request that asked for it.
    // The silence is kept however long the reply time: a long one, so that a reply a busy machine
    // makes late is still the read's. A missed one would send the next frame into its tail: the
    // silence is judged in a round of reads each answered at its first attempt, and the reads go
    // again until one was.
    sim.bus.setPaceAtWireSpeed(true);
    sim.bus.setPaceRequestsAtWireSpeed(true);
    const ReplyDelay noReplyMissed{300};
    constexpr int kReads = 20;
    LineGaps gaps(sim.bus);
    bool judged = false;
    testutil::Deadline deadline("a round of reads each answered at its first attempt",
                                std::chrono::seconds(60));
    while (!judged && !deadline.passed()) {
        ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.repliesSent() == sensor->framesTaken(); },
                                        std::chrono::seconds(5), "every frame answered"));
        gaps.clear();
        sim.bus.startRecord();
        bool answered = true;
        for (int i = 0; i < kReads; ++i)
            answered = wait(link.r(1, 5, 1, 0, 1, 0)) == rezstatus::kOk && answered;
        // A cyclic request goes out again from the polling thread's own step.
        receiver.got.clear();
        const std::int64_t id = link.r(1, 5, 1, 1, 0, kResultMsg);
        ASSERT_TRUE(testutil::waitUntil([&] { return receiver.got.size() >= 10; }));
        link.DelItem(id);
        answered = answered && std::all_of(receiver.got.begin(), receiver.got.end(),
                                           [](const Posted& p) { return p.status == rezstatus::kOk; });
        judged = answered && sim.bus.record().size() >= static_cast<std::size_t>(kReads) &&
                 sim.bus.record().size() <= static_cast<std::size_t>(kReads) + receiver.got.size() + 1;
        if (!judged) continue;
        const std::optional<double> gap = gaps.shortestMs();
        ASSERT_TRUE(gap.has_value());
        EXPECT_GE(*gap, kSilenceMs - 0.01);
    }
}

TEST_F(Polling, ALateReplyIsNotTakenForTheNextRequest) {
    sensor->setReg(10, 777);
    sensor->setReplyDelayMs(400);  // well after the reply time and the read's own wait
    EXPECT_EQ(wait(link.r(1, 5, 1, 0, 1, 0)), rezstatus::kNoReply);
    ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.repliesSent() == 1; }));
    sensor->setReplyDelayMs(2);
    // The late reply is out: no reply time is under test, and a long one keeps a reply a busy
    // machine makes late the read's.
    const ReplyDelay noReplyMissed{1000};
    EXPECT_EQ(wait(link.r(1, 10, 1, 0, 1, 0)), rezstatus::kOk);
    EXPECT_EQ(last[0], 777) << "the register asked for, not the late one";
}

// A field of the polling thread's (named "kav-link") /proc status; empty when it is not found.
std::string pollingThreadStatus(const std::string& field) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != "kav-link") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
    }
    return {};
}

// How often the polling thread has gone to sleep so far; -1 when it is not found.
long pollingThreadSleeps() {
    const std::string n = pollingThreadStatus("voluntary_ctxt_switches");
    return n.empty() ? -1 : std::atol(n.c_str());
}

TEST_F(Polling, ABlockingReadOnAnIdleLinkIsExchangedByTheWaitingThread) {
    sim.bus.setPaceAtWireSpeed(true);
    sim.bus.setPaceRequestsAtWireSpeed(true);
    link.nd0 = 1;
    std::uint16_t value = 0;
    ASSERT_EQ(rr(5, &value, 0), 0);
    // A busy machine may hold the simulator's thread up past a read's reply time: that read
    // fails, or goes again from the polling thread, and the next frame may meet the late reply's
    // tail. The longest reply time with which the waiting thread still exchanges itself (100 ms)
    // makes that rarer; which thread exchanges, and the line's silence, are judged in a round of
    // reads each of which had its reply at the first attempt, and the reads go again until one
    // had. The silence before each frame, from the last byte of the reply before, as the
    // simulator saw it.
    const ReplyDelay longestHere{66};
    LineGaps gaps(sim.bus);
    constexpr int kRoundReads = 10;  // half by the link's own read, half by the program's
    bool judged = false;
    testutil::Deadline deadline("a round of reads each answered at its first attempt",
                                std::chrono::seconds(60));
    while (!judged && !deadline.passed()) {
        // The polling thread sleeps for good once every frame is answered and the line's silence
        // after the last reply is over.
        ASSERT_TRUE(testutil::waitUntil([&] {
            return sim.bus.repliesSent() == sensor->framesTaken() &&
                   platform::Clock::now() > link.ccom->quietAt() &&
                   pollingThreadStatus("State").find('S') != std::string::npos;
        }));
        const long sleeps = pollingThreadSleeps();
        ASSERT_GE(sleeps, 0);
        gaps.clear();
        sim.bus.startRecord();
        bool answered = true;
        for (int i = 0; i < kRoundReads / 2; ++i) {
            value = 0;
            const int byLink = rr(5, &value, 0);
            EXPECT_TRUE(byLink != 0 || value == 350) << value;
            const int byWait = readRegs(5, 1, &value, 1);
            EXPECT_TRUE(byWait != 0 || value == 350) << value;
            answered = answered && byLink == 0 && byWait == 0;
        }
        const long slept = pollingThreadSleeps() - sleeps;
        judged = answered && sim.bus.record().size() == static_cast<std::size_t>(kRoundReads);
        if (!judged) continue;
        EXPECT_LE(slept, 1) << "the reads were handed to the polling thread";
        const std::optional<double> gap = gaps.shortestMs();
        ASSERT_TRUE(gap.has_value());
        EXPECT_GE(*gap, kSilenceMs - 0.01) << "the line's silence is kept before each frame all the same";
    }

    // The waits deliver the window's messages, though each result is in when its wait would first
    // sleep: a search's STOP button is pressed between such reads.
    bool handled = false;
    receiver.action = [&] { handled = true; };
    ASSERT_TRUE(platform::postMessage(receiver.handle, kActionMsg, 0, 0));
    // About 100 ms; a reply a busy machine makes miss its read's wait ends that wait as soon.
    for (int i = 0; i < 5; ++i) {
        value = 0;
        const int status = readRegs(5, 1, &value, 1);
        EXPECT_TRUE(status != 0 || value == 350) << value;
    }
    EXPECT_TRUE(handled);
}

TEST_F(Polling, WhatTheWaitingThreadDoesNotExchangeThePollingThreadDoes) {
    std::uint16_t value = 0;
    // No reply: the first attempt goes out from the waiting thread, the others from the polling thread.
    silence(true);
    std::uint64_t frames = sensor->framesTaken();
    EXPECT_EQ(readRegs(5, 1, &value, 3), 1);
    EXPECT_EQ(sensor->framesTaken() - frames, 3u);
    EXPECT_EQ(link.link_err, 3);
    silence(false);

    // A cyclic request keeps the polling thread busy: the read goes with it, and both are answered.
    sensor->setReg(20, 5020);
    const std::int64_t cyclic = link.r(1, 5, 1, 1, 0, kResultMsg);
    ASSERT_TRUE(testutil::waitUntil([&] { return receiver.got.size() >= 2; }));
    EXPECT_EQ(readRegs(20, 1, &value, 3), 0);
    EXPECT_EQ(value, 5020);
    const std::size_t posted = receiver.got.size();
    ASSERT_TRUE(testutil::waitUntil([&] { return receiver.got.size() >= posted + 2; }));
    link.DelItem(cyclic);

    // A reply time too long for the window to go without its messages meanwhile: the polling
    // thread exchanges, and a timer due during the wait runs during it.
    delay_com = 2 * tcol::kHereMaxReplyMs;
    silence(true);
    bool timerRan = false;
    QTimer::singleShot(20, [&] { timerRan = true; });
    frames = sensor->framesTaken();
    EXPECT_EQ(readRegs(5, 1, &value, 1), 1);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(sensor->framesTaken() - frames, 1u);
}

// A sensor answering each frame after its reply time: the first attempt of a read of register 10
// goes unanswered and its reply is taken by the second attempt, the reply to which follows, about
// as long after the read's end as the attempts were apart. That one must not answer the next read,
// of register 20, asked for at once: with a reply time long enough for it (184 ms), it comes in that
// read's wait, before the read's own reply. A busy machine may run the simulator or the link late
// enough that the first attempt's reply misses the second attempt's wait as well, or comes before
// its frame: the read of register 20 then tells nothing. So the two reads go again until two reads
// of register 20 have followed one of register 10 that took its first attempt's reply (two frames
// sent, the second one's reply not yet out when the read ended, as the simulator's record shows
// it). A line that has held a reply back (100 ms past its reply time, as a busy machine may make
// one seem) waits for each reply past its reply time and sends no second attempt: the reads go on
// on a fresh line.
TEST_F(Polling, TheReplyAfterALateOneDoesNotAnswerTheNextRead) {
    sensor->setReg(10, 1010);
    sensor->setReg(20, 2020);
    // Past the reply time here (84 ms) and the 20 ms a first read waits for a byte, but not so far
    // past it that the line would have held a reply back.
    sensor->setReplyDelayMs(120);
    constexpr int kReadsAfterALateReply = 2;
    int readsAfter = 0;
    int run = 0;
    testutil::Deadline deadline("two reads after one that took its first attempt's late reply",
                                std::chrono::seconds(60));
    while (readsAfter < kReadsAfterALateReply && !deadline.passed()) {
        if (link.lateShown() >= std::chrono::milliseconds(100)) {
            sim.bus.settle();
            ASSERT_TRUE(freshLine(++run));
        }
        const auto from = platform::Clock::now();
        sim.bus.startRecord();
        std::uint16_t value = 0;
        int status = readRegs(10, 1, &value, 2);
        const bool tookTheFirstReply = status == rezstatus::kOk;
        const auto ended = platform::Clock::now();
        if (status == rezstatus::kOk) {
            EXPECT_EQ(value, 1010) << "register 10: " << testutil::describeRecord(sim.bus.record(), from);
        }
        {
            const ReplyDelay longEnough{150};
            value = 0;
            status = readRegs(20, 1, &value, 1);
        }
        // Register 10's second reply still to come when register 20's read was asked for (the
        // record is read only now: its reply times may lag behind a reply the link has read).
        const std::vector<sensorsim::SensorBus::Exchange> rec = sim.bus.record();
        const bool afterLate = rec.size() >= 2 && rec[0].request.start == 10 && rec[1].request.start == 10 &&
                               (!rec[1].answered || *rec[1].answered > ended) &&
                               (rec.size() < 3 || rec[2].request.start == 20) && tookTheFirstReply;
        if (status == rezstatus::kOk) {
            EXPECT_EQ(value, 2020) << "register 20's read took the reply left by register 10's"
                                   << (afterLate ? "" : " (a run the machine held up)") << ": "
                                   << testutil::describeRecord(sim.bus.record(), from);
        }
        if (afterLate) ++readsAfter;
        sim.bus.settle();
    }
}

// Replies to one register held back past two reply times (84 ms here): a request to it with
// three attempts has its first attempt's reply taken by the third, and the replies to the other
// two follow. None of them may answer a read of another register, queued or blocking, though the
// sensor takes its time with those too.
TEST_F(Polling, RepliesHeldBackPastTwoReplyTimesNeverAnswerAnotherRead) {
    constexpr int kHeld = 21;
    constexpr std::uint16_t kVersion = 350;  // register 5
    sensor->setReplyDelayMs(50);
    sensorsim::Faults f;
    f.holdRegister = kHeld;
    f.holdMs = 150;  // 200 ms in all
    sensor->setFaults(f);
    int own = 0, others = 0;
    for (int round = 0; round < 3; ++round) {
        const std::uint16_t value = static_cast<std::uint16_t>(7 + round);
        if (wait(link.w(1, kHeld, 1, &value, 0, 3, 0)) == rezstatus::kOk) {
            EXPECT_EQ(sensor->reg(kHeld), value) << "round " << round;
        }
        sensor->setReg(kHeld, value);
        if (wait(link.r(1, kHeld, 1, 1, 3, 0)) == rezstatus::kOk) {
            EXPECT_EQ(last[0], value) << "round " << round << ": register " << kHeld;
            ++own;
        }
        for (int i = 0; i < 2; ++i) {
            std::uint16_t word = 0;
            const bool queued = i == 0;
            const int status = queued ? wait(link.r(1, 5, 1, 1, 3, 0)) : readRegs(5, 1, &word, 3);
            if (queued) word = last[0];
            if (status == rezstatus::kOk) {
                EXPECT_EQ(word, kVersion) << "round " << round << ", read " << i;
                ++others;
            }
        }
    }
    EXPECT_GT(own, 0) << "the held-back replies were taken at all";
    EXPECT_GT(others, 0);
}

// A read that ends on another frame's reply leaves its own on the way: the echo of a write, held
// back past the write's wait, ends the read of the held register that follows, and that read's
// own reply then comes in the wait of a read of another register, before the reply to it.
TEST_F(Polling, TheReplyLeftByAReadThatGotAnotherFramesAnswersNoOtherRead) {
    constexpr int kHeld = 21;
    sensor->setReg(kHeld, 2121);
    sensor->setReg(12, 1212);
    sensorsim::Faults f;
    f.holdRegister = kHeld;
    f.holdMs = 100;
    sensor->setFaults(f);
    // The echo comes at 160 ms, past the write's 87 ms and the 20 ms a first read waits.
    sensor->setReplyDelayMs(60);
    const std::uint16_t value = 2121;
    wait(link.w(1, kHeld, 1, &value, 0, 1, 0));
    // Sent at about 107 ms, the read takes the echo; its own reply comes at about 207 ms.
    sensor->setReplyDelayMs(0);
    wait(link.r(1, kHeld, 1, 0, 1, 0));
    // Sent at about 164 ms, the next read's own reply would come after that one.
    sensor->setReplyDelayMs(60);
    EXPECT_EQ(wait(link.r(1, 12, 1, 0, 3, 0)), rezstatus::kOk);
    EXPECT_EQ(last[0], 1212) << "register 12's value, not register " << kHeld << "'s";
}

// A line that holds back 30 % of the replies by 150 to 700 ms, far past the reply time (84 ms for
// a one-register read): registers written with values of their own, then read in turn, queued and
// blocking, for two orders of the held-back replies. A read reply names no register: every read
// must give its register's value or fail, and a write is reported done only once the sensor took it.
TEST_F(Polling, RepliesHeldBackOnTheLineNeverAnswerAnotherRequest) {
    constexpr int kFirst = 20, kRegisters = 10, kReads = 24;
    for (const std::uint32_t seed : {1u, 2u}) {
        sim.bus.setLateReplies({30, 150, 700, seed});
        int writes = 0, reads = 0;
        for (int i = 0; i < kRegisters; ++i) {
            const std::uint16_t value = static_cast<std::uint16_t>(5000 + 100 * seed + i);
            if (wait(link.w(1, kFirst + i, 1, &value, 0, 10, 0)) == rezstatus::kOk) {
                EXPECT_EQ(sensor->reg(static_cast<std::uint16_t>(kFirst + i)), value) << "seed " << seed;
                ++writes;
            }
        }
        for (int i = 0; i < kReads; ++i) {
            const int reg = kFirst + (7 * i) % kRegisters;
            std::uint16_t value = 0;
            const bool queued = i % 2 == 0;
            const int status = queued ? wait(link.r(1, reg, 1, 1, 10, 0))
                                      : readRegs(static_cast<std::uint16_t>(reg), 1, &value, 10);
            if (queued) value = last[0];
            if (status != rezstatus::kOk) continue;
            EXPECT_EQ(value, sensor->reg(static_cast<std::uint16_t>(reg)))
                << "seed " << seed << ", read " << i << " of register " << reg;
            ++reads;
        }
        std::printf("seed %u: %d writes and %d reads done\n", seed, writes, reads);
        EXPECT_GT(reads, kReads / 2) << "seed " << seed;
    }
}

// An address whose owed reply did not come within its bound, nor anything else from it since, has
// fallen silent (as a sensor unplugged): it is not waited for again. A reply then taken from it,
// while one owed for a frame that asked something else may still come, may be that one and is
// not believed: register 20's reply, just past its wait, comes in the wait of the read of
// register 30, before that read's own. The read's next attempt waits for what is owed. A busy
// machine may run the link late enough that register 20's reply is in its own wait, or goes out
// before the read of register 30 is asked for: the simulator's record tells, and the case goes
// again at another address (whose owed replies are its own) until register 20's reply was still
// to come when that read was asked for.
TEST_F(Polling, AReplyFromAnAddressThatFellSilentIsNotBelievedWhileAnotherMayStillCome) {
    bool owedAtTheRead = false;
    testutil::Deadline deadline("register 20's reply still to come when register 30 is read",
                                std::chrono::seconds(60));
    for (int address = 1; !owedAtTheRead && !deadline.passed(); ++address) {
        sensorsim::Sensor& at = address == 1 ? *sensor : sim.bus.addSensor(sensorAt(address));
        at.setReg(20, 2020);
        at.setReg(30, 3030);
        sensorsim::Faults f;
        f.silentReadRegister = 10;
        f.holdRegister = 20;
        f.holdMs = 70;
        at.setFaults(f);
        // Past the reply time (84 ms) and the 20 ms a first read waits for a byte.
        at.setReplyDelayMs(60);
        sim.bus.startRecord();
        EXPECT_EQ(wait(link.r(address, 10, 1, 0, 1, 0)), rezstatus::kNoReply);
        const int at20 = wait(link.r(address, 20, 1, 0, 1, 0));
        EXPECT_TRUE(at20 != rezstatus::kOk || last[0] == 2020) << "register 20's read";
        const auto asked = std::chrono::steady_clock::now();
        const int status = wait(link.r(address, 30, 1, 0, 1, 0));
        EXPECT_TRUE(status != rezstatus::kOk || last[0] == 3030)
            << "register 20's value taken for register 30's, at address " << address;
        const std::vector<sensorsim::SensorBus::Exchange> rec = sim.bus.record();
        ASSERT_GE(rec.size(), 2u);
        owedAtTheRead = at20 == rezstatus::kNoReply && (!rec[1].answered || *rec[1].answered > asked);
        // The sensor prompt again, so that only what is owed can keep the next read from its reply.
        at.setReplyDelayMs(2);
        EXPECT_EQ(wait(link.r(address, 30, 1, 0, 3, 0)), rezstatus::kOk)
            << "once the owed replies were waited for";
        EXPECT_EQ(last[0], 3030);
    }
}

// A sensor that fell silent (unplugged) while a read of register 21 went out five times, and
// comes back: the owed replies are waited for in vain, and register 20, never read before, is read.
// Its reply holds what register 21's read was last answered with (the two registers hold one
// value), so the first may be taken for one of register 21's come late; the same bytes brought
// again by the next try are the sensor's answer, and the read must be reported done on it, not
// refused as long as register 21's unanswered frames are remembered. A long reply time keeps a
// reply a busy machine makes late the read's own.
TEST_F(Polling, ASensorBackFromSilenceIsBelievedThoughItHoldsWhatAnotherReadGot) {
    constexpr int kSilentTries = 5;
    constexpr int kTries = 3;
    sensor->setReg(20, 555);
    sensor->setReg(21, 555);
    ASSERT_EQ(wait(link.r(1, 21, 1, 0, 1, 0)), rezstatus::kOk) << "the sensor answers on the line";
    ASSERT_EQ(last[0], 555);
    const auto from = platform::Clock::now();
    sim.bus.startRecord();
    silence(true);
    EXPECT_EQ(wait(link.r(1, 21, 1, 0, kSilentTries, 0)), rezstatus::kNoReply) << "the sensor unplugged";
    silence(false);
    const ReplyDelay noReplyMissed{1000};
    const int status = wait(link.r(1, 20, 1, 0, kTries, 0));
    const std::vector<sensorsim::SensorBus::Exchange> rec = sim.bus.record();
    EXPECT_EQ(status, rezstatus::kOk)
        << "register 20's read refused though the sensor, back, answered each of its tries with its "
           "value: "
        << testutil::describeRecord(rec, from);
    EXPECT_EQ(last[0], 555);
}

// Every reply of the sensor comes 600 ms after its frame, far past the reply time (84 ms): the
// read of register 21 gets none in its one attempt, and the port is closed and opened again, as a
// reconnect does. The reply still comes, on the reopened port, while the attempts of a read of
// register 12 go out one after another: the link still owes it and must not take it for register
// 12's. (Each attempt of that read may take an earlier attempt's reply: it asked the same.)
TEST_F(Polling, AReplyOwedBeforeAReopenIsNotTakenAfterIt) {
    sensor->setReg(21, 2121);
    sensor->setReg(12, 1212);
    sensor->setReplyDelayMs(600);
    EXPECT_EQ(wait(link.r(1, 21, 1, 0, 1, 0)), rezstatus::kNoReply);
    link.closecom();
    ASSERT_TRUE(link.opencom(kCom));
    const int status = wait(link.r(1, 12, 1, 0, 15, 0));
    EXPECT_TRUE(status != rezstatus::kOk || last[0] == 1212)
        << "register 21's reply, owed from before the reopen, taken for register 12's";
    EXPECT_EQ(status, rezstatus::kOk) << "an attempt takes an earlier attempt's reply";
}

// Register 30's echo held back 300 ms, past the write's reply time (87 ms): the write of 1 gets no
// echo in its one attempt, though the sensor takes it. The next write to the register, of 2, is
// lost on the line (writes to register 30 then get no echo and change nothing); the first write's
// echo, of the same register and count, comes while its attempts go out, and names no value: the
// second write must not be reported done on it.
TEST_F(Polling, AWriteIsNotReportedDoneOnAnEarlierWritesEcho) {
    constexpr int kReg = 30;
    const std::uint16_t first = 1, second = 2;
    // A busy machine may hold the link up past the first write's echo, which it then takes in
    // that write's own wait: that run tells nothing, and goes again on a fresh line.
    bool judged = false;
    testutil::Deadline deadline("a first write whose echo came after its wait", std::chrono::seconds(60));
    for (int run = 0; !judged && !deadline.passed(); ++run) {
        if (run > 0) {
            ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.record().at(0).answered.has_value(); },
                                            std::chrono::seconds(5), "the last run's first echo sent"));
            ASSERT_TRUE(freshLine(run));
        }
        sim.bus.startRecord();
        sensor->setReg(kReg, 0);
        sensorsim::Faults f;
        f.holdRegister = kReg;
        f.holdMs = 300;
        sensor->setFaults(f);
        judged = wait(link.w(1, kReg, 1, &first, 0, 1, 0)) == rezstatus::kNoReply;
        EXPECT_EQ(sensor->reg(kReg), first);
        f.silentWriteRegister = kReg;
        sensor->setFaults(f);
        const int status = wait(link.w(1, kReg, 1, &second, 0, 5, 0));
        EXPECT_NE(status, rezstatus::kOk)
            << "reported done on the first write's echo; the sensor holds " << sensor->reg(kReg);
        EXPECT_EQ(sensor->reg(kReg), first);
    }
}

// The wait for owed replies follows what the line has shown. A line that has only lost replies
// owes a lost reply 20 ms past its reply time (84 ms), which the lost read's own exchange has
// waited out by the time the next read is asked for: that read goes out at once. It must be taken
// within five times that wait (100 ms) of the later of its asking and the end of that wait past
// the lost read's frame, as the simulator took it: a wait of a line that has shown nothing (1 s),
// which the first loss still costs, or any wait many times the design's, fails; a run in which a
// busy machine held the first read of register 12 that long after its asking is not judged. Once the
// line has delivered a reply 1.3 s late, past that wait, such a reply is waited for: the attempts
// of a read of register 30 (a register the sensor never answers) go out while register 20's late
// reply comes, and must not take it. A busy machine may make a prompt reply of register 12 miss
// its read's wait: the line has then shown a late reply, and rightly waits for late ones. Such a
// run tells nothing of a line that has only lost replies, and goes again on a fresh line.
TEST_F(Polling, TheWaitForOwedRepliesFitsTheLine) {
    constexpr auto kReplyTime = std::chrono::milliseconds(84);
    constexpr auto kLossyWait = std::chrono::milliseconds(20);
    sensor->setReg(12, 1212);
    sensor->setReg(20, 2020);
    bool judged = false;
    testutil::Deadline deadline("a run whose prompt replies all came in their reads' waits",
                                std::chrono::seconds(100));
    for (int run = 0; !judged && !deadline.passed(); ++run) {
        if (run > 0) {
            ASSERT_TRUE(freshLine(run));
        }
        sensorsim::Faults f;
        f.silentReadRegister = 30;
        sensor->setFaults(f);
        // Every read of register 12 had its reply in its wait, and the first, with no reply owed,
        // went out within the allowance of the lossy wait's check once asked for.
        sim.bus.startRecord();
        const platform::Clock::time_point first = platform::Clock::now();
        bool prompt = read12("the sensor answers on the line");
        prompt = prompt && sim.bus.record().at(0).taken < first + 5 * kLossyWait;
        prompt = loseAReply(f, "the first reply lost", "after the first loss") && prompt;
        sim.bus.startRecord();
        platform::Clock::time_point asked{};
        prompt = loseAReply(f, "the second reply lost", "after the second loss", &asked) && prompt;
        const std::vector<sensorsim::SensorBus::Exchange> lossy = sim.bus.record();
        ASSERT_GE(lossy.size(), 2u);
        if (prompt) {
            const auto due = std::max(asked, lossy[0].taken + kReplyTime + kLossyWait);
            EXPECT_TRUE(lossy[1].taken < due + 5 * kLossyWait)
                << "a line that has only lost replies waited for them: register 12's read went out "
                << std::chrono::duration_cast<std::chrono::milliseconds>(lossy[1].taken - lossy[0].taken)
                       .count()
                << " ms after the lost read's frame, "
                << std::chrono::duration_cast<std::chrono::milliseconds>(lossy[1].taken - asked).count()
                << " ms after it was asked for";
        }

        f.holdRegister = 20;
        f.holdMs = 1300;
        sensor->setFaults(f);
        // When register 20's replies went out, from the simulator's record: its count of replies
        // sent may lag behind a reply the link has read already.
        sim.bus.startRecord();
        EXPECT_EQ(wait(link.r(1, 20, 1, 0, 1, 0)), rezstatus::kNoReply);
        prompt = read12("after register 20's read") && prompt;
        ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.record().at(0).answered.has_value(); },
                                        std::chrono::seconds(10), "register 20's reply, 1.3 s late, sent"));
        // The line has held a reply back: this read's own is waited for past its reply time, and
        // not believed while another read's may still come.
        const int again = wait(link.r(1, 20, 1, 0, 1, 0));
        EXPECT_TRUE(again != rezstatus::kOk || last[0] == 2020);
        const int status = wait(link.r(1, 30, 1, 0, 14, 0));
        EXPECT_TRUE(status != rezstatus::kOk || last[0] != 2020)
            << "register 20's reply, as late as one the line had shown, taken for register 30's";
        judged = prompt;
        // Before another run, register 20's second reply is out.
        ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.record().at(2).answered.has_value(); },
                                        std::chrono::seconds(10), "register 20's second reply sent"));
    }
}

// A reply given up under the short wait of a line that has only lost replies is owed again once
// the line shows that replies come that late: register 20's reply, held back 1.3 s, is given up at
// once; register 21's, 0.9 s late, comes while nothing is sent. The attempts of a read of register
// 30 (a register the sensor never answers) then go out while register 20's reply comes, and must
// not take it. A run in which a busy machine made a prompt reply of register 12 miss its read's
// wait, or held register 21's reply back past register 20's, goes again on a fresh line.
TEST_F(Polling, AReplyGivenUpUnderAShorterWaitThanTheLineShowsIsOwedAgain) {
    sensor->setReg(12, 1212);
    sensor->setReg(20, 2020);
    bool judged = false;
    testutil::Deadline deadline("a run whose prompt replies all came in their reads' waits",
                                std::chrono::seconds(100));
    for (int run = 0; !judged && !deadline.passed(); ++run) {
        if (run > 0) {
            ASSERT_TRUE(freshLine(run));
        }
        sensorsim::Faults f;
        f.silentReadRegister = 30;
        sensor->setFaults(f);
        bool prompt = read12("the sensor answers on the line");
        prompt = loseAReply(f, "a reply lost", "after the loss") && prompt;

        f.holdRegister = 20;
        f.holdMs = 1300;
        sensor->setFaults(f);
        sim.bus.startRecord();
        EXPECT_EQ(wait(link.r(1, 20, 1, 0, 1, 0)), rezstatus::kNoReply);
        sensor->setReplyDelayMs(900);
        EXPECT_EQ(wait(link.r(1, 21, 1, 0, 1, 0)), rezstatus::kNoReply);
        sensor->setReplyDelayMs(0);
        // From the simulator's record: its count of replies sent may lag behind one already read.
        ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.record().at(1).answered.has_value(); },
                                        std::chrono::seconds(10), "register 21's reply, 0.9 s late, sent"));
        const std::vector<sensorsim::SensorBus::Exchange> asked = sim.bus.record();
        ASSERT_EQ(asked.size(), 2u);
        const bool inOrder = !asked[0].answered;  // register 20's reply still to come
        const int status = wait(link.r(1, 30, 1, 0, 14, 0));
        EXPECT_TRUE(status != rezstatus::kOk || last[0] != 2020)
            << "register 20's reply, given up before the line showed how late replies come, taken for "
               "register "
               "30's";
        judged = prompt && inOrder;
        if (judged) {
            EXPECT_TRUE(sim.bus.record()[0].answered) << "register 20's reply came during the read";
        }
        ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.record().at(0).answered.has_value(); },
                                        std::chrono::seconds(10), "register 20's reply sent"));
    }
}

TEST_F(LinkOnSim, ModbusThroughTheHartModemWithTheWrap) {
    tcol fsk(0, 1, 2, 2, 1, 131);
    const ProgramLink programLink(fsk);
    fsk.VerBP = 350;
    delay_com = 50;
    ASSERT_TRUE(fsk.opencom(kCom));
    const auto wait = [](std::int64_t id, RequestBuffer* data = nullptr) {
        return linktest::waitFor(id, data);
    };
    RequestBuffer data{};
    EXPECT_EQ(wait(fsk.rh0(0), &data), rezstatus::kOk);
    EXPECT_EQ(fsk.fsk_zn, 0x1001) << "the low bytes of the device id";
    EXPECT_EQ(fsk.fsk_dt & 0xFF, 1) << "the HART device type: the model";
    EXPECT_EQ(data[0], fsk.fsk_zn);

    const sensorsim::RegisterLayout& map = sensor->layout();
    EXPECT_EQ(wait(fsk.wh128(static_cast<std::uint16_t>(map.fsk_unlock), sensorsim::kFskUnlockWord)),
              rezstatus::kOk);
    EXPECT_EQ(wait(fsk.wh128(static_cast<std::uint16_t>(map.set_interface), 3)), rezstatus::kOk);
    ASSERT_TRUE(sensor->modbusOverModem());

    const std::uint16_t value = 555;
    EXPECT_EQ(wait(fsk.w(1, 210, 1, &value, 0, 1, 0)), rezstatus::kOk);
    EXPECT_EQ(sensor->reg(210), 555);
    EXPECT_EQ(wait(fsk.r(1, 209, 2, 0, 1, 0), &data), rezstatus::kOk);
    EXPECT_EQ(data[1], 555);
    EXPECT_EQ(fsk.perThread, 442) << "a two-register read waited for as the wrapped frame needs";
}

}  // namespace
}  // namespace linktest
