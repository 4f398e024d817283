// Copies of the real program side by side: the hand-over of a command line to the configuring
// copy, a viewer copy, the tenth copy, and the remote-control file that ends the configuring copy.
// Each test runs the built executable from a folder of its own (its configs and log there) with
// a private runtime folder for the instance slots and the hand-over socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "link/msgtab.h"
#include "monitor/fot_file.h"
#include "platform/instance_handover.h"
#include "platform/instance_lock.h"
#include "platform/textfile.h"
#include "sensorsim/bus.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Start-up, a 500 ms start timer and a 2 s link pause at the end: on a loaded machine each copy
// gets generous limits.
constexpr auto kStartLimit = 30s;
constexpr auto kEndLimit = 30s;

// In a sanitizer build: a copy a case let end on its own did not end on a sanitizer's report
// (printed above, in the copy's error output), whatever status the case expects of it, if any.
void expectNoSanitizerReport(const QProcess& p) {
#ifdef KAV_SANITIZER_STATUS
    if (p.exitStatus() == QProcess::NormalExit) {
        EXPECT_NE(p.exitCode(), KAV_SANITIZER_STATUS)
            << "the copy started with \"" << p.arguments().join(' ').toStdString()
            << "\" ended on a sanitizer's report";
    }
#else
    (void)p;
#endif
}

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
            } else {
                expectNoSanitizerReport(*p);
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
    bool logHas(const std::string& line) const { return logCount(line) > 0; }
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        platform::readTextLines(exeDir.path() / "configs" / "log.txt", lines);
        return lines;
    }
    std::ptrdiff_t logCount(const std::string& line) const {
        const auto lines = log();
        return std::count(lines.begin(), lines.end(), line);
    }
    std::ptrdiff_t logCountWith(const std::string& prefix, const std::string& part = {}) const {
        const auto lines = log();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind(prefix, 0) == 0 && l.find(part) != std::string::npos;
        });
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
    // Both copies add to the one log file; the first keeps taking hand-overs.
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

// A copy killed in the middle of a save leaves the writer's temporary beside the settings. The next
// start removes those of writers that no longer run the program (an ended copy, an id since taken
// by another program) and keeps a running copy's, which it may be writing; other names stay.
TEST_F(TwoCopies, StartRemovesTheTemporariesOfCopiesThatNoLongerRun) {
    const fs::path configs = exeDir.path() / "configs";
    QProcess gone;  // a writer that has ended
    gone.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(gone.waitForStarted(10000));
    const std::string endedId = std::to_string(gone.processId());
    ASSERT_TRUE(gone.waitForFinished(10000));
    const std::string otherProgramId = std::to_string(::getpid());  // this test runs no copy
    auto place = [&](const std::string& name) {
        return platform::writeFileAtomic(configs / name, "settings half written\r\n");
    };
    const std::vector<std::string> orphans = {".Kav.cfg.tmp" + endedId + "_0",
                                              ".btpas.txt.tmp" + endedId + "_12",
                                              ".Kav.cfg.tmp" + otherProgramId + "_3"};
    const std::vector<std::string> others = {"Kav.cfg.tmp" + endedId + "_0", ".Kav.cfg.tmp" + endedId,
                                             ".Kav.cfg.tmp" + endedId + "_x", ".Kav.cfg.tmp_0"};
    for (const auto& name : orphans) ASSERT_TRUE(place(name)) << name;
    for (const auto& name : others) ASSERT_TRUE(place(name)) << name;

    // The configuring copy's start: its hand-over socket is served once its window is made.
    QProcess& first = startConfiguringCopy();
    for (const auto& name : orphans) EXPECT_FALSE(fs::exists(configs / name)) << name;
    for (const auto& name : others) EXPECT_TRUE(fs::exists(configs / name)) << name;

    // A second copy starts while the first runs and writes: it removes an ended copy's, not the
    // first's. It hands its script to the first and ends.
    const std::string running = ".Kav.cfg.tmp" + std::to_string(first.processId()) + "_0";
    ASSERT_TRUE(place(running));
    ASSERT_TRUE(place(orphans[0]));
    const fs::path script = work.path() / "nothing.cnf";
    ASSERT_TRUE(platform::writeTextLines(script, {"// nothing to do"}));
    QProcess& second = start({QString::fromStdString(script.string())});
    ASSERT_TRUE(waitEnded(second));
    EXPECT_FALSE(fs::exists(configs / orphans[0])) << "the second copy's start looked at the folder";
    EXPECT_TRUE(fs::exists(configs / running)) << "the running copy's temporary was kept";
    EXPECT_FALSE(ended(first));
}

// A settings file as the writer stores it, the port chosen automatically.
std::vector<std::string> settingsLines() {
    std::vector<std::string> lines = {"", "", "", "0", "255"};
    for (int i = 6; i <= 16; ++i) lines.push_back("FALSE");
    lines.insert(lines.end(), {"57600", "FALSE", "",       "0",     "2",     "2",     "",       "0",    "1",
                               "1",     "1",     "1",      "1",     "1",     "50",    "TRUE",   "TRUE", "10",
                               "0",     "rs485", "baud 8", "dtr 0", "rts 0", "xon 0", "HiSpd 0"});
    return lines;
}

// Copies of the program against a simulated sensor at address 1 on COM1.
class CopiesOnBus : public TwoCopies {
protected:
    void SetUp() override {
        TwoCopies::SetUp();
        sensor = &bus.addSensor(sensorsim::SensorConfig{});
        ASSERT_TRUE(bus.start());
        env.insert("KAV_COM1", QString::fromStdString(bus.devicePath()));
    }
    void TearDown() override {
        TwoCopies::TearDown();
        bus.stop();
    }
    // The connection to the sensor (a search of its address) takes two exchanges.
    static constexpr std::uint64_t kConnectFrames = 2;
    bool framesReach(std::uint64_t target) {
        return testutil::waitUntil([&] { return bus.framesReceived() >= target; }, kStartLimit);
    }
    void closeByFile() { ASSERT_TRUE(platform::writeTextLines(exeDir.path() / "kav.cmd", {"close"})); }

    sensorsim::SensorBus bus;
    sensorsim::Sensor* sensor = nullptr;
};

TEST_F(CopiesOnBus, RunawayReplyDelayInTheSettingsIsRefusedAndTheProgramStillCloses) {
    auto lines = settingsLines();
    lines[30] = "2000000000";  // line 31: every exchange would wait this long
    ASSERT_TRUE(platform::writeTextLines(exeDir.path() / "configs" / "Kav.cfg", lines));
    QProcess& first = start({"1"});
    ASSERT_TRUE(framesReach(kConnectFrames)) << "the connection's exchanges end";
    EXPECT_EQ(logCountWith((exeDir.path() / "configs" / "Kav.cfg").string() + ", line 31: "), 1);
    closeByFile();
    EXPECT_TRUE(waitEnded(first));
}

TEST_F(CopiesOnBus, CloseDuringAScriptPauseSendsNoMoreLines) {
    const fs::path script = work.path() / "pause.cnf";
    ASSERT_TRUE(platform::writeTextLines(script, {"d1", "delay 8000", "w300,5", "w301,6"}));
    QProcess& first = start({QString::fromStdString(script.string())});
    ASSERT_TRUE(testutil::waitUntil([&] { return logHas("Delay 8000") || ended(first); }, kStartLimit));
    closeByFile();
    ASSERT_TRUE(waitEnded(first));
    EXPECT_NE(sensor->reg(300), 5);
    EXPECT_NE(sensor->reg(301), 6);
    EXPECT_FALSE(logHas(msg(32, 0) + script.string() + msg(32, 1)));
    EXPECT_TRUE(logHas(msg(34))) << "the log says the script was stopped";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 1) << "a stopped script did not do every command";
}

// A shell or a scheduler that runs a script tells from the exit status how it went.
TEST_F(CopiesOnBus, ScriptRunFromTheCommandLineEndsWithItsOutcomeAsExitStatus) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // none: the file does not exist
        int status;
    };
    const Case cases[] = {
        {"done.cnf", {"d1", "w300,5"}, 0},
        {"failing.cnf", {"d1", "x", "w300,6", "d1", "w301,7"}, 1},
        {"missing.cnf", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path script = work.path() / c.name;
        if (!c.lines.empty()) {
            ASSERT_TRUE(platform::writeTextLines(script, c.lines));
        }
        QProcess& copy = start({QString::fromStdString(script.string())});
        ASSERT_TRUE(waitEnded(copy));
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy.exitCode(), c.status);
    }
    EXPECT_EQ(sensor->reg(300), 5) << "the failing script skipped its line after the failure";
    EXPECT_EQ(sensor->reg(301), 7) << "and went on after its next connection";
    EXPECT_EQ(logCountWith(msg(33) + (work.path() / "failing.cnf").string() + ": 1"), 1);
    EXPECT_EQ(logCount("======" + (work.path() / "missing.cnf").string() + " OPEN ERROR!"), 1);
}

TEST_F(CopiesOnBus, KilledCopyLeavesThePortFreeForTheNext) {
    QProcess& killed = start({"1"});
    ASSERT_TRUE(framesReach(kConnectFrames));
    killed.kill();  // SIGKILL, with the port open
    ASSERT_TRUE(waitEnded(killed));
    const std::uint64_t before = bus.framesReceived();
    QProcess& next = start({"1"});
    EXPECT_TRUE(framesReach(before + kConnectFrames)) << "the next copy opened the port";
    EXPECT_FALSE(ended(next));
    EXPECT_EQ(logCountWith(msg(14) + ": "), 0) << "no copy found the port busy";
}

// A logout, a terminal closed or interrupted and a service manager ask the program to end with
// SIGTERM, SIGHUP and SIGINT: each is taken as kav.cmd's close. A script in its pause stops there
// with its line in the log and status 1, nothing more goes to the sensor, the settings file stays
// as it was, the log ends with a whole line and the instance slot is given up.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::string signalName(int sig) {
    return sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP";
}

// While it lives, the copies started get the three end signals' default handling, as from a
// terminal, whatever this test process was started with (a background job ignores SIGINT).
class DefaultEndSignals {
public:
    DefaultEndSignals() {
        struct sigaction dflt {};
        dflt.sa_handler = SIG_DFL;
        sigemptyset(&dflt.sa_mask);
        for (int i = 0; i < 3; ++i) ::sigaction(kEndSignals[i], &dflt, &saved_[i]);
    }
    ~DefaultEndSignals() {
        for (int i = 0; i < 3; ++i) ::sigaction(kEndSignals[i], &saved_[i], nullptr);
    }
    DefaultEndSignals(const DefaultEndSignals&) = delete;
    DefaultEndSignals& operator=(const DefaultEndSignals&) = delete;

private:
    struct sigaction saved_[3]{};
};

TEST_F(CopiesOnBus, EndSignalsCloseTheProgramAsKavCmdDoes) {
    const DefaultEndSignals defaults;

    auto settings = settingsLines();
    settings[0] = work.path().string();
    ASSERT_TRUE(platform::writeTextLines(exeDir.path() / "configs" / "Kav.cfg", settings));
    std::string settingsBefore;
    ASSERT_TRUE(platform::readFileBytes(exeDir.path() / "configs" / "Kav.cfg", settingsBefore));
    const fs::path script = work.path() / "pause.cnf";
    ASSERT_TRUE(platform::writeTextLines(script, {"d1", "delay 8000", "w300,5", "w301,6"}));
    for (const int sig : kEndSignals) {
        const std::string name = signalName(sig);
        SCOPED_TRACE(name);
        fs::remove(exeDir.path() / "configs" / "log.txt");
        QProcess& copy = start({QString::fromStdString(script.string())});
        ASSERT_TRUE(testutil::waitUntil([&] { return logHas("Delay 8000") || ended(copy); }, kStartLimit));
        ASSERT_FALSE(ended(copy));
        ASSERT_EQ(::kill(static_cast<pid_t>(copy.processId()), sig), 0);
        ASSERT_TRUE(waitEnded(copy));
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit) << "not killed by the signal";
        EXPECT_EQ(copy.exitCode(), 1) << "a stopped script did not do every command";
        EXPECT_EQ(logCountWith("", " " + name + " received: the program ends"), 1);
        EXPECT_TRUE(logHas(msg(34))) << "the log says the script was stopped";
        EXPECT_FALSE(logHas(msg(32, 0) + script.string() + msg(32, 1)));
        EXPECT_NE(sensor->reg(300), 5);
        EXPECT_NE(sensor->reg(301), 6);
        std::string logBytes;
        ASSERT_TRUE(platform::readFileBytes(exeDir.path() / "configs" / "log.txt", logBytes));
        EXPECT_TRUE(logBytes.ends_with("\r\n")) << "the log's last line is whole";
        std::string settingsAfter;
        ASSERT_TRUE(platform::readFileBytes(exeDir.path() / "configs" / "Kav.cfg", settingsAfter));
        EXPECT_EQ(settingsAfter, settingsBefore);
        EXPECT_FALSE(slotTaken(0));
    }
}

// An end signal that comes while the program is still coming up (here: as its application loads the
// window system, before any window or the message loop is there) ends it through the same close
// once its message loop runs, never outright.
TEST_F(TwoCopies, EndSignalWhileTheApplicationIsMadeClosesTheProgramOnceItRuns) {
    const DefaultEndSignals defaults;
    env.insert("LD_PRELOAD", KAV_START_SIGNAL_SHIM);
    // A sanitizer build's runtime would refuse to come after a preloaded library.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    for (const int sig : kEndSignals) {
        const std::string name = signalName(sig);
        SCOPED_TRACE(name);
        fs::remove(exeDir.path() / "configs" / "log.txt");
        env.insert("KAV_START_SIGNAL", QString::number(sig));
        QProcess& copy = start({});
        ASSERT_TRUE(waitEnded(copy));
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit)
            << "killed by the signal, exit code " << copy.exitCode();
        EXPECT_EQ(copy.exitCode(), 0);
        EXPECT_EQ(logCountWith("", " " + name + " received: the program ends"), 1);
        EXPECT_EQ(logCountWith("", " VER."), 1) << "the main window was made before the close";
        EXPECT_FALSE(slotTaken(0));
    }
}

TEST_F(TwoCopies, BothCopiesKeepTheirLinesInTheOneLog) {
    QProcess& first = startConfiguringCopy();
    const fs::path script = work.path() / "empty.cnf";
    ASSERT_TRUE(platform::writeTextLines(script, {"// nothing"}));
    QProcess& second = start({QString::fromStdString(script.string())});
    ASSERT_TRUE(waitEnded(second));
    ASSERT_TRUE(testutil::waitUntil([&] { return logHas(msg(19) + script.string()); }, kStartLimit));
    EXPECT_EQ(logCountWith(msg(46), script.string()), 1) << "the second copy's command line";
    EXPECT_EQ(logCountWith(msg(46)), 2) << "and the first copy's";
    EXPECT_EQ(logCountWith(msg(6), script.string()), 1);
    EXPECT_FALSE(ended(first));
}

TEST_F(TwoCopies, RuntimeFolderOfAnotherUserIsNotUsed) {
    // Without a runtime folder the fallback in the temporary folder is used: one made first by
    // another user, open to all.
    env.remove("XDG_RUNTIME_DIR");
    testutil::TempDir tmp{"kavtmp"};
    env.insert("TMPDIR", QString::fromStdString(tmp.path().string()));
    const fs::path hostile = tmp.path() / ("kavcfg-" + std::to_string(::getuid()));
    ASSERT_EQ(::mkdir(hostile.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(hostile.c_str(), 0777), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(hostile.c_str(), 65534, 65534), 0);  // nobody's
    } else {
        std::cout << "[ NOTE     ] not root: the folder is the user's own but open to all\n";
    }
    copies.push_back(std::make_unique<QProcess>());
    QProcess& p = *copies.back();
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(work.path().string()));
    p.start(QString::fromStdString(exe().string()), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray err;
    EXPECT_TRUE(testutil::waitUntil(
        [&] {
            err += p.readAllStandardError();
            return err.contains(hostile.string().c_str()) || ended(p);
        },
        kStartLimit))
        << "the refusal names the folder";
    EXPECT_TRUE(fs::is_empty(hostile)) << "no slot and no socket in another user's folder";
}

TEST_F(TwoCopies, SlowHandOverSenderDoesNotHoldTheConfiguringCopy) {
    QProcess& first = startConfiguringCopy();
    const fs::path path = platform::handoverSocketPath("8.981");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    // The socket's file stands from its bind; the copy listens a moment later (longer on a busy
    // machine), and a connection before that is refused.
    int slow = -1;
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            slow = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (slow >= 0 && ::connect(slow, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                return true;
            if (slow >= 0) ::close(slow);
            slow = -1;
            return false;
        },
        kStartLimit));
    // A header announcing 200 bytes, then one byte every 1.5 s until the receiver drops it.
    const unsigned char header[4] = {200, 0, 0, 0};
    ASSERT_EQ(::send(slow, header, sizeof header, MSG_NOSIGNAL), 4);
    std::atomic<bool> dropped{false};
    std::thread trickle([&] {
        for (int i = 0; i < 200; ++i) {
            pollfd pf{slow, POLLIN, 0};
            if (::poll(&pf, 1, 1500) > 0) {
                char c;
                if (::read(slow, &c, 1) <= 0) break;
            }
            if (::send(slow, "a", 1, MSG_NOSIGNAL) != 1) break;
        }
        dropped = true;
    });
    EXPECT_EQ(platform::sendHandover(path, {"kavcfg", "-"}, 10s), platform::HandoverResult::Acknowledged)
        << "the configuring copy answers while the slow sender trickles";
    EXPECT_TRUE(testutil::waitUntil([&] { return dropped.load(); }, 15s)) << "the slow sender is dropped";
    if (!dropped) ::shutdown(slow, SHUT_RDWR);
    trickle.join();
    ::close(slow);
    EXPECT_FALSE(ended(first));
}

TEST_F(TwoCopies, SpecialFilesAreSkippedNotRead) {
    const fs::path cfg = exeDir.path() / "configs" / "Kav.cfg";
    ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
    QProcess& first = startConfiguringCopy();
    ASSERT_TRUE(testutil::waitUntil([&] { return logCountWith(msg(46)) > 0 || ended(first); }, kStartLimit))
        << "the start-up went past the settings";
    EXPECT_EQ(logCountWith(cfg.string() + ": cannot be read", "not a regular file"), 1);

    const fs::path cmd = exeDir.path() / "kav.cmd";
    const std::string skipped = " kav.cmd is not a regular file, skipped";
    auto answers = [&] {
        return platform::sendHandover(platform::handoverSocketPath("8.981"), {"kavcfg", "-"}, 10s) ==
               platform::HandoverResult::Acknowledged;
    };
    // A named pipe, then a link to a device that never ends: each is found, said once, and the
    // program goes on answering.
    ASSERT_EQ(::mkfifo(cmd.c_str(), 0600), 0);
    ASSERT_TRUE(
        testutil::waitUntil([&] { return logCountWith("", skipped) > 0 || ended(first); }, kStartLimit));
    EXPECT_TRUE(answers());
    fs::remove(cmd);
    fs::create_symlink("/dev/zero", cmd);
    ASSERT_TRUE(
        testutil::waitUntil([&] { return logCountWith("", skipped) > 1 || ended(first); }, kStartLimit));
    EXPECT_TRUE(answers());
    EXPECT_EQ(logCountWith("", skipped), 2) << "each said once";

    fs::remove(cmd);
    ASSERT_TRUE(platform::writeTextLines(cmd, {"close"}));
    EXPECT_TRUE(waitEnded(first));
}

}  // namespace
