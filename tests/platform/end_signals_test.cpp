// The system's requests to end (SIGTERM, SIGINT, SIGHUP) reach the message loop as calls, in the
// order they came, and the handlers that were there before come back afterwards.
#include "platform/end_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "common/wait.h"

namespace {

volatile sig_atomic_t g_earlierHandlerRan = 0;

extern "C" void earlierHandler(int) {
    g_earlierHandlerRan = 1;
}

// The process's handlers of the three signals for the time of a test, given back after it.
class EndSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction action {};
        action.sa_handler = earlierHandler;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &saved_[i]);
        g_earlierHandlerRan = 0;
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction saved_[3]{};
};

TEST_F(EndSignalsTest, EachSignalReachesTheMessageLoopInTheOrderItCame) {
    std::vector<int> taken;
    {
        const platform::EndSignals endSignals([&](int signal) { taken.push_back(signal); });
        ASSERT_TRUE(endSignals.installed());
        // Raised before the loop runs: each is handed over once it does, none at once.
        for (int s : kSignals) ASSERT_EQ(::raise(s), 0);
        EXPECT_TRUE(taken.empty()) << "taken inside the handler";
        EXPECT_EQ(g_earlierHandlerRan, 0) << "the earlier handler still ran";
        EXPECT_TRUE(testutil::waitUntil([&] { return taken.size() == 3; }, std::chrono::seconds(10),
                                        "the three signals handed to the message loop"));
        EXPECT_EQ(taken, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
        // A second owner takes nothing while the first lives.
        const platform::EndSignals second([](int) {});
        EXPECT_FALSE(second.installed());
    }
    // Given back: the earlier handler takes the signal again.
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(g_earlierHandlerRan, 1);
    EXPECT_EQ(taken.size(), 3u);

    // A later owner gets only what comes in its own time.
    std::vector<int> later;
    const platform::EndSignals again([&](int signal) { later.push_back(signal); });
    ASSERT_TRUE(again.installed());
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(testutil::waitUntil([&] { return !later.empty(); }, std::chrono::seconds(10),
                                    "the signal handed to the new owner"));
    EXPECT_EQ(later, std::vector<int>{SIGHUP});
}

// The program catches the signals before it has an application or a window to close, and names
// the receiver later: what came meanwhile is kept for it, none taken by the earlier handler.
TEST_F(EndSignalsTest, ASignalBeforeTheReceiverIsNamedIsHandedToItOnceItIs) {
    platform::EndSignals endSignals;
    ASSERT_TRUE(endSignals.installed());
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_EQ(g_earlierHandlerRan, 0) << "the earlier handler still ran";
    std::vector<int> taken;
    endSignals.deliverTo([&](int signal) { taken.push_back(signal); });
    EXPECT_TRUE(taken.empty()) << "taken inside deliverTo, not from the message loop";
    EXPECT_TRUE(testutil::waitUntil([&] { return !taken.empty(); }, std::chrono::seconds(10),
                                    "the kept signal handed to the receiver"));
    EXPECT_EQ(taken, std::vector<int>{SIGINT});
}

// nohup starts a program with SIGHUP ignored, a shell a background job with SIGINT ignored: such a
// signal stays ignored and ends nothing.
TEST_F(EndSignalsTest, ASignalTheProcessWasStartedToIgnoreStaysIgnored) {
    ::signal(SIGHUP, SIG_IGN);
    std::vector<int> taken;
    const platform::EndSignals endSignals([&](int signal) { taken.push_back(signal); });
    ASSERT_TRUE(endSignals.installed());
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    // The pipe keeps the order: had SIGHUP been taken, it would come first.
    EXPECT_TRUE(testutil::waitUntil([&] { return !taken.empty(); }, std::chrono::seconds(10),
                                    "SIGTERM handed to the message loop"));
    EXPECT_EQ(taken, std::vector<int>{SIGTERM});
}

TEST(EndSignalName, NamesTheThreeAndNumbersAnother) {
    EXPECT_EQ(platform::endSignalName(SIGTERM), "SIGTERM");
    EXPECT_EQ(platform::endSignalName(SIGINT), "SIGINT");
    EXPECT_EQ(platform::endSignalName(SIGHUP), "SIGHUP");
    EXPECT_EQ(platform::endSignalName(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
