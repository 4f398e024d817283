// Requests stopped while a frame is on the line and its reply is lost, on a slow line's long reply
// time, end to end through the pseudo-terminal against the simulated sensor: the stop costs the
// window its fixed pause and no more, the reply wait of a request not stopped runs its whole
// length, and a reply that comes late after all is never taken for the next request's. Values are
// judged by what the simulated sensor holds, times on the program's clock and by the simulator's
// record of when it took each frame and sent each reply.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/sim_record.h"
#include "common/stillness_watch.h"
#include "common/wait.h"
#include "late_line_fixture.h"
#include "link/exchange.h"
#include "link/tcol.h"

namespace linktest {
namespace {

using std::chrono::milliseconds;
using testutil::ms;

// The extra reply time a user of a line whose replies come up to 3 s late sets, and the reply
// time of a one-register read with it at 9600 Bd.
constexpr int kSlowLineDelayMs = 3500;
constexpr auto kSlowReadReplyTime = milliseconds(3534);
// The fixed pause of a stop.
constexpr auto kStopPause = milliseconds(100);
// Register 30's reply is lost on its way, or held back; register 20 is read next.
constexpr int kLost = 30;
constexpr int kNext = 20;

class StopOnSlowLine : public LateLinkOnSim {
protected:
    StopOnSlowLine() : LateLinkOnSim({kNext, kLost}) {}

    // Waits for the frame of the read of register 30 to reach the sensor, and returns when the
    // simulator took it.
    platform::Clock::time_point lostReadOut() {
        EXPECT_TRUE(testutil::waitUntil([&] { return !sim.bus.record().empty(); }, std::chrono::seconds(10),
                                        "the read of register 30 to go out"));
        const std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
        return record.empty() ? platform::Clock::now() : record.front().taken;
    }

    // Register 30's read, never answered (a cyclic read, or one of a single try), and a cyclic
    // read of register 20 behind it, queued at `asked`; register 30's frame reached the sensor at
    // `taken`.
    struct Queued {
        std::int64_t lost = 0, next = 0;
        platform::Clock::time_point asked{}, taken{};
    };
    Queued lostReadAndNext(bool lostCyclic) {
        sensorsim::Faults f;
        f.silentReadRegister = kLost;
        sensor->setFaults(f);
        startRecord();
        Queued q;
        q.asked = platform::Clock::now();
        q.lost = link.r(1, kLost, 1, lostCyclic ? 1 : 0, lostCyclic ? 0 : 1, 0);
        q.next = link.r(1, kNext, 1, 1, 0, 0);
        EXPECT_NE(q.lost, 0);
        EXPECT_NE(q.next, 0);
        q.taken = lostReadOut();
        return q;
    }

    ReplyDelay slowLine{kSlowLineDelayMs};
    testutil::StillnessWatch watch;
};

struct StopCase {
    const char* name;
    bool all;    // DelAll, else DelItem of the read in flight
    int holdMs;  // the reply comes this long after the frame; 0: never
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

const StopCase kStops[] = {
    {"DelItemReplyNeverSent", false, 0},
    {"DelAllReplyNeverSent", true, 0},
    {"DelItemReply2sLate", false, 2000},
    {"DelAllReply2sLate", true, 2000},
};

class StopInFlight : public StopOnSlowLine, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopInFlight, CostsTheWindowTheFixedPauseAndTheNextReadGetsItsOwnValue) {
    const StopCase& c = GetParam();
    ASSERT_EQ(replyTimeMs(reqkind::kRead, 8, 1, 9600, kSlowLineDelayMs), kSlowReadReplyTime.count());
    sensorsim::Faults f;
    if (c.holdMs > 0) {
        f.holdRegister = kLost;
        f.holdMs = c.holdMs;
    } else {
        f.silentReadRegister = kLost;
    }
    sensor->setFaults(f);
    startRecord();
    // A cyclic read, as the monitor's and the diagnostics' are.
    const std::int64_t id = link.r(1, kLost, 1, 1, 0, 0);
    ASSERT_NE(id, 0);
    const auto taken = lostReadOut();

    const auto start = platform::Clock::now();
    const auto still = watch.during([&] {
        if (c.all)
            link.DelAll();
        else
            link.DelItem(id);
    });
    const auto stopped = platform::Clock::now();
    ASSERT_LT(start, taken + kSlowReadReplyTime - kStopPause)
        << "the stop came after the read's reply time: it tells nothing";
    EXPECT_LT(still, testutil::kLongestStill)
        << "the window was still for " << ms(still) << " ms; " << recorded();
    EXPECT_GE(stopped - start, kStopPause) << "the fixed pause was not kept";
    if (c.holdMs == 0) return;

    // Register 30's reply comes after the stop, while the link goes on with a read of register 20.
    EXPECT_EQ(read(kNext, 3), rezstatus::kOk) << recorded();
    EXPECT_EQ(last[0], 101 * kNext) << "register 30's late reply taken for register 20's: " << recorded();
    const std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
    ASSERT_GE(record.size(), 2u) << recorded();
    ASSERT_TRUE(record.front().answered) << recorded();
    EXPECT_GT(*record.front().answered, stopped) << "the reply came before the stop: " << recorded();
}

INSTANTIATE_TEST_SUITE_P(Stops, StopInFlight, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<StopCase>& i) {
                             return std::string(i.param.name);
                         });

// Another request stopped meanwhile, the read in flight waits for its reply as long as ever.
TEST_F(StopOnSlowLine, ARequestNotStoppedKeepsItsWholeReplyWait) {
    const Queued q = lostReadAndNext(false);
    if (HasFailure()) return;

    const auto start = platform::Clock::now();
    const auto still = watch.during([&] { link.DelItem(q.next); });
    ASSERT_LT(start, q.taken + kSlowReadReplyTime - kStopPause)
        << "the stop came after the read's reply time: it tells nothing";
    EXPECT_LT(still, testutil::kLongestStill) << "the window was still for " << ms(still) << " ms";
    EXPECT_EQ(waitFor(q.lost), rezstatus::kNoReply) << recorded();
    EXPECT_GE(platform::Clock::now() - q.asked, kSlowReadReplyTime)
        << "the reply wait of the read not stopped was cut short: " << recorded();
}

// A stopped read's reply that comes within its reply time, 300 ms after the frame (after the stop's
// fixed pause), is left the line as the stopped exchange would have left it: the write that follows
// goes out once it came, not while it may still come, where it would meet the write's own echo.
// The window does not wait for it.
TEST_F(StopOnSlowLine, TheNextFrameLeavesTheLineToAStoppedReadsReplyWithinItsReplyTime) {
    constexpr std::uint16_t value = 4321;
    sensorsim::Faults f;
    f.holdRegister = kLost;
    f.holdMs = 300;
    sensor->setFaults(f);
    startRecord();
    const std::int64_t id = link.r(1, kLost, 1, 1, 0, 0);
    ASSERT_NE(id, 0);
    lostReadOut();
    const auto still = watch.during([&] { link.DelItem(id); });
    EXPECT_LT(still, testutil::kLongestStill) << "the window was still for " << ms(still) << " ms";
    EXPECT_EQ(waitFor(link.w(1, 40, 1, &value, 0, 3, 0)), rezstatus::kOk) << recorded();
    const std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
    ASSERT_EQ(record.size(), 2u) << "the read and one write: " << recorded();
    // The sensor drops a reply held back when another frame comes first.
    const auto replied = record[0].answered ? *record[0].answered : record[0].taken + milliseconds(f.holdMs);
    EXPECT_GT(record[1].taken, replied)
        << "the write went out while the stopped read's reply was still to come: " << recorded();
}

// The monitor stops its reads one by one. The next read's frame, made ready when the first was
// stopped, waits for the line while the stopped read's reply may still come: stopped there, it
// costs the window the fixed pause too, and never reaches the sensor.
TEST_F(StopOnSlowLine, ReadsStoppedOneByOneEachCostTheFixedPauseAndTheNextNeverGoesOut) {
    const Queued q = lostReadAndNext(true);
    if (HasFailure()) return;

    const auto start = platform::Clock::now();
    const auto stillFirst = watch.during([&] { link.DelItem(q.lost); });
    const auto stillNext = watch.during([&] { link.DelItem(q.next); });
    ASSERT_LT(start, q.taken + kSlowReadReplyTime - 2 * kStopPause)
        << "the stops came after the read's reply time: they tell nothing";
    EXPECT_LT(stillFirst, testutil::kLongestStill) << "the window was still for " << ms(stillFirst) << " ms";
    EXPECT_LT(stillNext, testutil::kLongestStill) << "the window was still for " << ms(stillNext) << " ms";
    EXPECT_TRUE(testutil::waitUntil(
        [&] {
            std::lock_guard q(link.cs_queue);
            return link.items.empty();
        },
        std::chrono::seconds(20), "the stopped reads to leave the queue"));
    sim.bus.settle();
    for (const sensorsim::SensorBus::Exchange& e : sim.bus.record())
        EXPECT_NE(e.request.start, kNext) << "the stopped read of register 20 went out: " << recorded();
}

}  // namespace
}  // namespace linktest
