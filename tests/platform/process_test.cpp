/*
 * Exercises platform::startProcess. It launches a command without blocking and writes the child's
 * stdout and stderr to one log file. When the child ends, it posts a message with the caller's tag
 * and exit status to a target registered through registerWindow. Each test registers an Ends
 * target and polls with waitUntil until the status arrives. It then checks with waitid that the
 * child was reaped, and unregisters the target.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <string>

#include "common/temp_dir.h"
#include "common/wait.h"

namespace {

// Passed to startProcess as the message posted when a child ends; Ends ignores any other code.
constexpr std::uint32_t kDone = platform::WM_USER + 40;

// Keeps the exit status (LParam) under the tag given to startProcess (WParam); a second end with
// the same tag overwrites the first.
struct Ends : platform::MessageTarget {
    std::map<platform::WParam, int> status;  // tag -> exit status
    void handleMessage(std::uint32_t msg, platform::WParam w, platform::LParam l) override {
        if (msg == kDone) status[w] = static_cast<int>(l);
    }
};

bool reaped(long pid) {
    // Once reaped, the pid is no child of ours any more; WNOWAIT looks without reaping it here.
    siginfo_t info{};
    // A child still running gives 0 under WNOHANG, so this is true only after someone else has
    // reaped it.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

TEST(StartProcess, ReturnsAtOnceWritesOutputPostsStatusAndReaps) {
    testutil::TempDir dir;
    Ends ends;
    const auto h = platform::registerWindow(&ends);
    // The child waits for a file the test creates after startProcess returned: it cannot have
    // blocked the caller.
    const std::string gate = (dir / "gate").string();
    // The words after the script become $0 ("sh") and $1 (the gate path); the working directory is
    // dir, so pwd prints it, and exit 3 must arrive under tag 7.
    const long pid = platform::startProcess(
        {"/bin/sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.02; done; pwd; echo err >&2; exit 3", "sh",
         gate},
        dir.path().string(), (dir / "out.log").string(), h, kDone, 7);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ends.status.empty());
    testutil::writeBytes(dir / "gate", "");
    ASSERT_TRUE(testutil::waitUntil([&] { return ends.status.count(7) > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(ends.status[7], 3);
    EXPECT_EQ(testutil::readBytes(dir / "out.log"), dir.path().string() + "\nerr\n");
    EXPECT_TRUE(reaped(pid));
    platform::unregisterWindow(h);
}

TEST(StartProcess, SeveralSideBySideEachEndsWithItsOwnStatus) {
    testutil::TempDir dir;
    Ends ends;
    const auto h = platform::registerWindow(&ends);
    std::vector<long> pids;
    // Three children run side by side, tags 0, 1 and 2 exiting with 0, 2 and 4, so tag 1 must
    // report 2.
    for (int i = 0; i < 3; ++i)
        pids.push_back(platform::startProcess({"/bin/sh", "-c", "sleep 0.2; exit " + std::to_string(i * 2)},
                                              "", (dir / ("o" + std::to_string(i))).string(), h, kDone,
                                              static_cast<platform::WParam>(i)));
    ASSERT_TRUE(testutil::waitUntil([&] { return ends.status.size() == 3; }, std::chrono::seconds(20)));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ends.status[static_cast<platform::WParam>(i)], i * 2);
        EXPECT_TRUE(reaped(pids[static_cast<std::size_t>(i)]));
    }
    platform::unregisterWindow(h);
}

TEST(StartProcess, FailuresToStartAreReportedAndAKilledChildGives128PlusSignal) {
    testutil::TempDir dir;
    Ends ends;
    const auto h = platform::registerWindow(&ends);
    std::string error;
    // An output path inside a missing folder fails the start with an error text; neither failed
    // start posts an end message, as checked below.
    EXPECT_EQ(platform::startProcess({"/bin/sh", "-c", "true"}, "", (dir / "no" / "out").string(), h, kDone,
                                     1, &error),
              platform::kProcessNotStarted);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(platform::startProcess({"/no/such/program"}, "", (dir / "o").string(), h, kDone, 2, &error),
              platform::kProcessNotStarted);
    // The shell kills itself with SIGKILL, so the status is 128 + 9 = 137 rather than an exit
    // code.
    EXPECT_GT(platform::startProcess({"/bin/sh", "-c", "kill -9 $$"}, "", (dir / "k").string(), h, kDone, 3),
              0);
    ASSERT_TRUE(testutil::waitUntil([&] { return ends.status.count(3) > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(ends.status[3], 128 + 9);
    EXPECT_EQ(ends.status.count(1) + ends.status.count(2), 0u);
    platform::unregisterWindow(h);
}

// Gone, or ended and waiting only for its parent to reap it.
bool gone(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    // The last ')' is searched because the command name in parentheses may contain one; the state
    // letter follows after a space, 'Z' meaning zombie.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// A child that overran its bound is ended together with what it started (its process group), and
// the end is reported as a kill; a child already reaped, or a process that is no child started
// here (this one), is never signalled.
TEST(StartProcess, EndProcessGroupEndsTheChildAndWhatItStartedOnlyWhileItIsOurs) {
    testutil::TempDir dir;
    Ends ends;
    const auto h = platform::registerWindow(&ends);
    const std::string mark = (dir / "started").string();
    // The pid goes to a temporary file renamed into place, so the mark is never read half written;
    // wait keeps the shell alive.
    const long pid = platform::startProcess(
        {"/bin/sh", "-c", "sleep 600 & echo $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; wait", "sh", mark}, "",
        (dir / "o").string(), h, kDone, 1);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(
        testutil::waitUntil([&] { return !testutil::readBytes(mark).empty(); }, std::chrono::seconds(20)));
    const long grandchild = std::stol(testutil::readBytes(mark));
    EXPECT_FALSE(gone(grandchild));
    EXPECT_TRUE(platform::endProcessGroup(pid));
    ASSERT_TRUE(testutil::waitUntil([&] { return ends.status.count(1) > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(ends.status[1], 128 + 9);
    EXPECT_TRUE(testutil::waitUntil([&] { return gone(grandchild); }, std::chrono::seconds(20)));
    EXPECT_TRUE(testutil::waitUntil([&] { return reaped(pid); }, std::chrono::seconds(20)));
    // Once reaped, the pid is no child, so nothing is signalled and false comes back, as for this
    // process and pid 0.
    EXPECT_FALSE(platform::endProcessGroup(pid));
    EXPECT_FALSE(platform::endProcessGroup(::getpid()));
    EXPECT_FALSE(platform::endProcessGroup(0));
    platform::unregisterWindow(h);
}

TEST(StartProcess, AChildOutlivingItsWindowIsStillReaped) {
    testutil::TempDir dir;
    Ends ends;
    const auto h = platform::registerWindow(&ends);
    const long pid =
        platform::startProcess({"/bin/sh", "-c", "sleep 0.1"}, "", (dir / "o").string(), h, kDone, 1);
    platform::unregisterWindow(h);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(testutil::waitUntil([&] { return reaped(pid); }, std::chrono::seconds(20)));
}

}  // namespace
