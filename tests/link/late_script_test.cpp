// A CNF script on a line that holds replies back, end to end through the pseudo-terminal against
// the simulated sensor: a "d" line (a search of the sensor's address) and then "r" lines (one
// register, ten attempts, waited for), with no write in between to give the line time to show its
// delay. What the line had shown when a read began is told by the simulator's own record of when it
// took each frame and sent each reply, never by the link's view.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/wait.h"
#include "link/globals.h"
#include "link/tcol.h"

namespace linktest {
namespace {

using Clock = std::chrono::steady_clock;

// A reply this late, three times delivered, shows a line that holds replies back.
constexpr auto kShownLate = std::chrono::milliseconds(1000);
constexpr int kShownLateReplies = 3;
// A script line's read: one register, ten attempts.
constexpr int kScriptAttempts = 10;
constexpr int kFirstRegister = 20;
constexpr int kRegisters = 10;

std::uint16_t valueOf(int reg) {
    return static_cast<std::uint16_t>(1000 + reg);
}

// A line that holds back `percent` in 100 of the replies by 1-3 s, its draws following `seed`.
struct LateLineCase {
    int percent;
    std::uint32_t seed;
};

class LateScript : public LinkOnSim, public ::testing::WithParamInterface<LateLineCase> {
protected:
    // How many replies the simulator had sent, by `by`, at least kShownLate after it took their
    // frames.
    int shownLate(Clock::time_point by) const {
        int n = 0;
        for (const sensorsim::SensorBus::Exchange& e : sim.bus.record())
            if (e.answered && *e.answered <= by && *e.answered - e.taken >= kShownLate) ++n;
        return n;
    }

    ReplyDelay replyDelay{50};
    ProgramLink programLink{link};
};

// The first read's tries go out while the line has shown nothing; their replies come seconds later,
// while the reads of other registers wait for theirs. A late reply that holds what another read was
// answered with, taken for a later read's, is that read's come late: once the line has delivered
// three replies a second late, no read may take another register's value (the registers hold values
// of their own), and none may fail in its ten attempts, whose replies the line delivers as late as it
// has shown. The draws of the two lines make the connect's and the first reads' late replies come
// in other reads' waits, where only the replies those reads were answered with tell them apart.
TEST_P(LateScript, ReadsAfterAConnectTakeNoOtherRegistersValueOnceTheLineHasShownItsDelay) {
    constexpr int kReadsAfterShown = 8;
    for (int r = kFirstRegister; r < kFirstRegister + kRegisters; ++r)
        sensor->setReg(static_cast<std::uint16_t>(r), valueOf(r));
    sim.bus.startRecord();
    sim.bus.setLateReplies({GetParam().percent, 1000, 3000, GetParam().seed});
    {
        const CallDeadline deadline("the script's connect to address 1");
        link.sconnect(kCom, 1, tcol::SearchMode::Search, 1, 4);
    }
    ASSERT_GE(link.t_connect, 2) << "the sensor found";
    int readsAfterShown = 0;
    testutil::Deadline deadline(std::to_string(kReadsAfterShown) + " reads after the line had delivered " +
                                    std::to_string(kShownLateReplies) + " replies 1 s late",
                                std::chrono::seconds(120));
    for (int i = 0; readsAfterShown < kReadsAfterShown && !deadline.passed(); ++i) {
        const int reg = kFirstRegister + (7 * i) % kRegisters;
        const int shown = shownLate(Clock::now());
        RequestBuffer data{};
        const int status = waitFor(link.r(1, reg, 1, 1, kScriptAttempts, 0), &data);
        if (shown < kShownLateReplies) continue;
        ++readsAfterShown;
        EXPECT_EQ(status, rezstatus::kOk)
            << "read " << i << " of register " << reg << ", begun after " << shown
            << " replies 1 s late, failed in its " << kScriptAttempts << " attempts";
        if (status != rezstatus::kOk) continue;
        EXPECT_EQ(data[0], valueOf(reg)) << "read " << i << " of register " << reg << ", begun after "
                                         << shown << " replies 1 s late, took another register's value";
    }
    sim.bus.setLateReplies({});
}

INSTANTIATE_TEST_SUITE_P(SixtyPercentLate, LateScript,
                         ::testing::Values(LateLineCase{60, 1}, LateLineCase{60, 7}),
                         [](const ::testing::TestParamInfo<LateLineCase>& info) {
                             return "Seed" + std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace linktest
