// The link's reply waits on the simulator's line at a scaled time: a reply the simulator sends late
// because its thread ran late is still the one frame's reply; a silent sensor and a reply late on
// purpose keep the scaled time-out.
#include <gtest/gtest.h>

#include <chrono>

#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "link/globals.h"
#include "link/tcol.h"
#include "platform/clock.h"

namespace linktest {
namespace {

class ScaledWaitsOnSim : public LinkOnSim {
protected:
    void SetUp() override {
        LinkOnSim::SetUp();
        delay_com = 50;  // 84 ms a one-register read, scaled below the 50 ms floor
        ASSERT_TRUE(link.opencom(kCom));
    }
    void TearDown() override {
        link.closecom();
        sim.bus.setFrameObserver({});
        LinkOnSim::TearDown();
    }
    // The bus's thread held up this long with each frame it takes, before it answers, as a machine
    // whose every core is busy may hold it.
    void holdTheBusThread(int ms) {
        sim.bus.setPaceRequestsAtWireSpeed(true);
        sim.bus.setFrameObserver(
            [ms](const sensorsim::SensorBus::FrameOnLine&) { platform::preciseWaitMs(ms); });
    }

    // Made before the port opens, which takes the scale.
    testutil::ScaledLinkTimes scaled{0.01};
    ProgramLink programLink{link};
};

TEST_F(ScaledWaitsOnSim, AReplyTheSimulatorIsLateToSendIsWaitedForAndTheFrameNotSentAgain) {
    holdTheBusThread(300);
    const std::uint64_t frames = sensor->framesTaken();
    RequestBuffer words{};
    EXPECT_EQ(waitFor(link.r(1, 5, 1, 0, 3, 0), &words), rezstatus::kOk);
    EXPECT_EQ(words[0], 350);
    EXPECT_EQ(sensor->framesTaken() - frames, 1u) << "one frame, answered";
    std::uint16_t value = 4321;
    EXPECT_EQ(waitFor(link.w(1, 300, 1, &value, 0, 3, 0)), rezstatus::kOk);
    EXPECT_EQ(sensor->framesTaken() - frames, 2u) << "the write taken once";
}

TEST_F(ScaledWaitsOnSim, ASilentSensorAndAReplyLateOnPurposeKeepTheScaledTimeOut) {
    struct Case {
        const char* what;
        sensorsim::Faults faults;
        int replyDelayMs;
    };
    const Case cases[] = {
        {"silent", {.silent = true}, 2},
        {"late on purpose", {}, 400},
        {"its tail late on purpose", {.lateBytes = 2, .lateMs = 400}, 2},
    };
    for (const Case& c : cases) {
        sensor->setFaults(c.faults);
        sensor->setReplyDelayMs(c.replyDelayMs);
        const auto start = platform::Clock::now();
        EXPECT_EQ(waitFor(link.r(1, 5, 1, 0, 3, 0)), rezstatus::kNoReply) << c.what;
        // Three waits of 50 ms each (and the reads after the last): far from the seconds a reply
        // on its way is waited for.
        EXPECT_LT(platform::Clock::now() - start, std::chrono::milliseconds(1500)) << c.what;
        // The late replies are out before the next case.
        sim.bus.settle();
        sensor->setFaults({});
        sensor->setReplyDelayMs(2);
    }
}

}  // namespace
}  // namespace linktest
