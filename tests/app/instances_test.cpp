// Copies of the real program side by side: the hand-over of a command line to the configuring
// copy, a viewer copy, the tenth copy, and the remote-control file that ends the configuring copy.
// Each test runs the built executable from a folder of its own (its configs and log there) with
// a private runtime folder for the instance slots and the hand-over socket.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "link/msgtab.h"
#include "monitor/fot_file.h"
#include "platform/instance_handover.h"
#include "platform/instance_lock.h"
#include "platform/textfile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Start-up, a 500 ms start timer and a 2 s link pause at the end: on a loaded machine each copy
// gets generous limits.
constexpr auto kStartLimit = 30s;
constexpr auto kEndLimit = 30s;

class TwoCopies : public ::testing::Test {
protected:
    void SetUp() override {
        initmsgs();
        fs::create_directories(exeDir.path() / "configs");
        fs::copy_file(KAVCFG_EXE, exe(), fs::copy_options::overwrite_existing);
        fs::permissions(exe(), fs::perms::owner_all);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
    }
    void TearDown() override {
        for (auto& p : copies) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }

    fs::path exe() const { return exeDir.path() / "kavcfg"; }

    QProcess& start(const QStringList& args) {
        copies.push_back(std::make_unique<QProcess>());
        QProcess& p = *copies.back();
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(work.path().string()));
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QString::fromStdString(exe().string()), args);
        EXPECT_TRUE(p.waitForStarted(10000));
        return p;
    }
    static bool ended(QProcess& p) { return p.state() == QProcess::NotRunning; }
    bool waitEnded(QProcess& p, std::chrono::milliseconds limit = kEndLimit) {
        return testutil::waitUntil([&] { return ended(p); }, limit);
    }
    // Whether another process holds the slot: taking it here fails.
    static bool slotTaken(int slot) {
        platform::NamedMutex probe;
        return !probe.create("kavcfg" + std::to_string(slot));
    }
    bool logHas(const std::string& line) const {
        std::vector<std::string> lines;
        platform::readTextLines(exeDir.path() / "configs" / "log.txt", lines);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The first copy, configuring and serving hand-overs.
    QProcess& startConfiguringCopy() {
        QProcess& first = start({});
        EXPECT_TRUE(testutil::waitUntil(
            [&] { return fs::exists(platform::handoverSocketPath("8.981")) || ended(first); }, kStartLimit));
        EXPECT_FALSE(ended(first));
        return first;
    }

    testutil::TempDir exeDir{"kavapp"};
    testutil::TempDir runtime{"kavrun"};
    testutil::TempDir work{"kav work"};
    QProcessEnvironment env;
    QByteArray savedRuntime;
    std::vector<std::unique_ptr<QProcess>> copies;
};

TEST_F(TwoCopies, SecondCopyHandsAScriptPathWithABlankToTheFirst) {
    QProcess& first = startConfiguringCopy();
    fs::create_directories(work.path() / "my scripts");
    const fs::path script = work.path() / "my scripts" / "Set Up.cnf";
    ASSERT_TRUE(platform::writeTextLines(script, {"// nothing to do"}));

    QProcess& second = start({QString::fromStdString(script.string())});
    ASSERT_TRUE(waitEnded(second));
    EXPECT_EQ(second.exitCode(), 0) << "the second copy got the acknowledgement";
    // Both copies keep the one log file, and the second rewrote it with its own lines as it
    // ended. One more hand-over makes the first write its lines again.
    ASSERT_EQ(platform::sendHandover(platform::handoverSocketPath("8.981"), {"kavcfg", "-"}, 10s),
              platform::HandoverResult::Acknowledged);
    ASSERT_TRUE(testutil::waitUntil([&] { return logHas(msg(19) + script.string()); }, kStartLimit))
        << "the first copy ran the script named by the whole path";
    EXPECT_TRUE(logHas(msg(6) + exe().string() + " " + script.string()));
    EXPECT_FALSE(ended(first)) << "a handed-over script never ends the configuring copy";

    // The remote-control file ends it, deleting the file and giving up the slot.
    ASSERT_TRUE(platform::writeTextLines(exeDir.path() / "kav.cmd", {"CLOSE"}));
    ASSERT_TRUE(waitEnded(first));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(fs::exists(exeDir.path() / "kav.cmd"));
    EXPECT_FALSE(slotTaken(0));
    EXPECT_FALSE(fs::exists(platform::handoverSocketPath("8.981")));
}

TEST_F(TwoCopies, CopyStartedWithASnapshotBecomesAViewer) {
    // A snapshot the viewer can load.
    {
        TFotFile fot;
        fot.SetPath(work.path().string());
        fot.NVer = 8.981;
        fot.VerBP = 350;
        fot.reg = 2;
        fot.SetSig_Len(300);
        ASSERT_EQ(fot.WriteToFile(3), 0);
        TFotFile check;
        ASSERT_EQ(check.LoadFromFile((work.path() / "ZAP3.FOT").string()), 0);
    }
    QProcess& viewer = start({QString::fromStdString((work.path() / "zap3.fot").string())});
    // Even as the first copy it gives up the configuring slot for a viewer slot.
    ASSERT_TRUE(testutil::waitUntil([&] { return slotTaken(1) || ended(viewer); }, kStartLimit));
    EXPECT_FALSE(ended(viewer));
    EXPECT_TRUE(testutil::waitUntil([&] { return !slotTaken(0); }));

    // So a copy started later without arguments configures.
    QProcess& configuring = startConfiguringCopy();
    EXPECT_TRUE(slotTaken(0));
    EXPECT_FALSE(ended(viewer));
    (void)configuring;
}

TEST_F(TwoCopies, TenthCopyEndsAtOnce) {
    std::array<platform::NamedMutex, 9> held;
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(held[static_cast<std::size_t>(i)].create("kavcfg" + std::to_string(i)));
    QProcess& tenth = start({});
    ASSERT_TRUE(waitEnded(tenth));
    EXPECT_EQ(tenth.exitCode(), 0);
    EXPECT_FALSE(slotTaken(9)) << "its slot is given up";
}

}  // namespace
