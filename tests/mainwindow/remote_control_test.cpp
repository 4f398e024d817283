// The remote-control file through a real folder: noticed by the folder's change notification
// where the system gives it and by the one-second check where it does not, whichever way the
// close line gets into kav.cmd.
#include "mainwindow/remote_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFileSystemWatcher>
#include <QTimer>
#include <algorithm>
#include <string>
#include <tuple>

#include "common/startup_fixture.h"
#include "common/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How the close line gets into kav.cmd.
enum class Way {
    ThereAtStart,      // left in the folder before the program started
    RenamedIntoPlace,  // a whole new file renamed over the name, as a careful writer does
    WrittenInPlace,    // created and written under its own name, as a shell's `>` does
    AppendedLater,     // added to a kav.cmd the program has already read, as `>>` does
};

const char* name(Way way) {
    switch (way) {
        case Way::ThereAtStart:
            return "ThereAtStart";
        case Way::RenamedIntoPlace:
            return "RenamedIntoPlace";
        case Way::WrittenInPlace:
            return "WrittenInPlace";
        case Way::AppendedLater:
            return "AppendedLater";
    }
    return "";
}

// Parameters: the system gives change notification or not, and the way the file is written.
class RemoteControlFolder : public startuptest::ProgramTest,
                            public ::testing::WithParamInterface<std::tuple<bool, Way>> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (!notification())
            remotectrl::watchFolder = [](QFileSystemWatcher&, const QString&) { return false; };
    }
    void TearDown() override {
        remotectrl::watchFolder = keepWatch;
        ProgramTest::TearDown();
    }
    bool notification() const { return std::get<0>(GetParam()); }
    Way way() const { return std::get<1>(GetParam()); }
    fs::path cmd() const { return exeDir / "kav.cmd"; }
    // Straight into the file, without a temporary file renamed over it.
    void writeInPlace(const std::string& text, int flags) {
        const int fd = ::open(cmd().c_str(), O_WRONLY | O_CREAT | flags, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    bool watching(const fs::path& path) const {
        const auto paths = form->remoteWatchedPaths();
        return std::find(paths.begin(), paths.end(), path.string()) != paths.end();
    }

    const decltype(remotectrl::watchFolder) keepWatch = remotectrl::watchFolder;
};

TEST_P(RemoteControlFolder, CloseEndsTheProgram) {
    if (way() == Way::ThereAtStart) {
        ASSERT_TRUE(platform::writeTextLines(cmd(), {"close"}));
    }
    startProgram();
    if (notification()) {
        EXPECT_TRUE(watching(exeDir));
        EXPECT_FALSE(form->TRemotectrl->isActive()) << "nothing wakes the program to look";
    } else {
        EXPECT_TRUE(form->remoteWatchedPaths().empty());
        EXPECT_TRUE(form->TRemotectrl->isActive());
        EXPECT_EQ(form->TRemotectrl->interval(), 1000);
    }
    switch (way()) {
        case Way::ThereAtStart:
            break;
        case Way::RenamedIntoPlace:
            ASSERT_TRUE(platform::writeTextLines(cmd(), {"status", "CLOSE"}));
            break;
        case Way::WrittenInPlace:
            writeInPlace("status\r\nclose\r\n", O_TRUNC);
            break;
        case Way::AppendedLater:
            writeInPlace("status\r\n", O_TRUNC);
            // The file is read without a close in it; the close comes after that reading.
            if (notification()) {
                ASSERT_TRUE(testutil::waitUntil([&] { return watching(cmd()); }));
            }
            EXPECT_TRUE(loopEnds.empty());
            writeInPlace("close\r\n", O_APPEND);
            break;
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return !loopEnds.empty(); }, 10s));
    EXPECT_EQ(loopEnds, std::vector<int>{0});
    EXPECT_FALSE(fs::exists(cmd()));
    EXPECT_FALSE(hmutex && hmutex->held()) << "the slot is given up";
    EXPECT_EQ(form->TRemotectrl->isActive(), !notification());
}

INSTANTIATE_TEST_SUITE_P(Ways, RemoteControlFolder,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Way::ThereAtStart, Way::RenamedIntoPlace,
                                                              Way::WrittenInPlace, Way::AppendedLater)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Notified" : "Checked") +
                                    name(std::get<1>(info.param));
                         });

}  // namespace
