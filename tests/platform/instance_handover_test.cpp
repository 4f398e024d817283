// The command-line hand-over between copies: both ends in this process, and raw peers that
// misbehave.
#include "platform/instance_handover.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "common/temp_dir.h"
#include "common/wait.h"

namespace {

using platform::HandoverResult;

// Each case starts a server on a socket in a fresh temporary folder. received collects every
// argument list the server accepts, and refusals collects every reason it gives for refusing a
// hand-over.
class Handover : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(
            socket, [this](const std::vector<std::string>& a) { received.push_back(a); },
            [this](const std::string& why) { refusals.push_back(why); }));
    }

    // A peer that writes raw bytes and reports whether an acknowledgement came back.
    bool rawSend(const std::string& bytes) {
        // Connects as a client and writes the bytes. It then shuts its writing side, so the
        // receiver sees the end of the data instead of waiting for more.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::shutdown(fd, SHUT_WR);
        // Waits until the server has either accepted or refused, so that any acknowledgement is
        // already sent when the read below runs. The wait's own result is not checked.
        testutil::waitUntil([&] { return !refusals.empty() || !received.empty(); });
        char ack[8];
        // An acknowledgement counts only when all eight bytes arrive. A connection closed without
        // one reads fewer bytes.
        const bool acked = ::read(fd, ack, sizeof ack) == 8;
        ::close(fd);
        return acked;
    }
    // Builds the four-byte little-endian size prefix. For example, header(4) gives the bytes 04 00
    // 00 00, and header(1u << 30) gives 00 00 00 40.
    static std::string header(std::uint32_t size) {
        return std::string{static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                           static_cast<char>((size >> 16) & 0xFF), static_cast<char>(size >> 24)};
    }

    testutil::TempDir dir{"kavsock"};
    std::filesystem::path socket = dir / "kavcfg0-test.sock";
    platform::HandoverServer server;
    std::vector<std::vector<std::string>> received;
    std::vector<std::string> refusals;
};

// Arguments with spaces and non-ASCII text must arrive unchanged, in order, as a single list.
TEST_F(Handover, ArgumentsArriveWholeAndAreAcknowledged) {
    const std::vector<std::string> args{"/opt/kav cfg/kavcfg", "/home/u/Мои скрипты/Set Up.CNF", "x"};
    EXPECT_EQ(platform::sendHandover(socket, args, std::chrono::seconds(5)), HandoverResult::Acknowledged);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], args);
}

TEST_F(Handover, SocketIsTheOwnersOnly) {
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    // Only the owner's read and write bits may be set; the group and others get no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Handover, ReceiverReadsExactlyTheAnnouncedSize) {
    // Four bytes announced, six sent: the two extra bytes are not part of the text.
    const std::string text = platform::encodeHandoverArgs({"ab"});
    EXPECT_TRUE(rawSend(header(4) + text + std::string("\0\0", 2)));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::vector<std::string>{"ab"});
}

// Each malformed input must lead to exactly one refusal, no acknowledgement and no argument list.
// The inputs are a size larger than the bytes that follow, a huge size, an odd size, and fewer
// than four bytes of size.
TEST_F(Handover, MalformedHandOversAreRefusedWithoutAcknowledgement) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut short", header(100) + platform::encodeHandoverArgs({"abc"})},
        {"too long", header(1u << 30)},
        {"odd size", header(3) + "abc"},
        {"no size", std::string("\x01", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Refusals are cleared for each case, so each count belongs to its own case. received is
        // never cleared, so a list accepted in any case would also fail every later case.
        refusals.clear();
        EXPECT_FALSE(rawSend(c.bytes));
        EXPECT_EQ(refusals.size(), 1u);
        EXPECT_TRUE(received.empty());
    }
}

// A socket path with nothing listening gives NoReceiver. An argument of 1001 characters gives
// TooLong. Neither call may reach the server.
TEST_F(Handover, SenderReportsNoReceiverAndTooLongText) {
    EXPECT_EQ(platform::sendHandover(dir / "none.sock", {"kavcfg", "5"}, std::chrono::seconds(1)),
              HandoverResult::NoReceiver);
    EXPECT_EQ(platform::sendHandover(socket, {"kavcfg", std::string(1001, 'a')}, std::chrono::seconds(1)),
              HandoverResult::TooLong);
    EXPECT_TRUE(received.empty());
}

TEST_F(Handover, SenderGivesUpOnAReceiverThatNeverAnswers) {
    // The bind below must succeed at the server's path, so this case relies on closing the server
    // freeing that path.
    server.close();
    // A socket that takes connections but never serves them: the sender must not wait forever.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Because the socket is listening, the sender's connect can complete even though nothing ever
    // accepts. The sender then waits for an acknowledgement that never comes and must give up
    // after its 300 ms.
    ASSERT_EQ(::listen(fd, 4), 0);
    EXPECT_EQ(platform::sendHandover(socket, {"kavcfg", "5"}, std::chrono::milliseconds(300)),
              HandoverResult::NoAcknowledge);
    ::close(fd);
}

// Runs only as root, because the child has to switch to another user id.
TEST_F(Handover, ReceiverOfAnotherUserIsNoneOfOurs) {
    if (::geteuid() != 0) GTEST_SKIP() << "a receiver of another user needs root to switch users";
    server.close();
    // Another user's listener in a folder open to all, acknowledging whatever comes.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    char ack[8] = {};
    // The child answers with a well-formed acknowledgement: the message id, then the taken code,
    // as two 32-bit words. So the content of its reply is not what makes the sender turn it away.
    const std::uint32_t taken[2] = {platform::WM_CMDLN_ACK,
                                    static_cast<std::uint32_t>(platform::kCmdlnTaken)};
    std::memcpy(ack, taken, sizeof ack);  // little-endian, as the receiver writes it
    int ready[2];
    // The pipe lets the parent wait until the child's socket is bound and listening before it
    // sends. Without it, the sender could find no socket merely because it ran too early.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is changed before the user, because once the user id is no longer root the group
    // can no longer be changed. Each failing step ends the child with its own exit code.
    if (child == 0) {
        // Only system calls from here: the child of a threaded process.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0)
            ::_exit(2);
        ::chmod(addr.sun_path, 0666);
        if (::write(ready[1], "r", 1) != 1) ::_exit(3);
        const int c = ::accept(fd, nullptr, nullptr);
        char buf[64];
        // The child accepts one connection, reads whatever the sender writes, and answers with the
        // acknowledgement. The parent never looks at the child's exit status.
        if (c >= 0 && ::read(c, buf, sizeof buf) > 0 && ::write(c, ack, sizeof ack) == sizeof ack) ::_exit(0);
        ::_exit(4);
    }
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    // The sender must treat a receiver run by another user as no receiver at all. Afterwards the
    // child, which may still be blocked in accept or read, is killed and reaped.
    EXPECT_EQ(platform::sendHandover(socket, {"kavcfg", "5"}, std::chrono::seconds(5)),
              HandoverResult::NoReceiver);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
