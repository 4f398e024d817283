// The kav-sensorsim command as a user runs it: a process that prints the device path it serves,
// answers a libmodbus client there, lets its port vanish and come back on signals, and stops on
// SIGTERM; plays the board-test stand's scanner and boards and the positioner with its faults; and
// refuses what it cannot take before it prints a path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/textfile.h"
#include "raw_port.h"
#include "sensorsim/firmware_registers.h"

namespace {

// Runs the command as a child process with its three standard streams on pipes, so a test can read
// what it prints, type into it, send it signals and collect its exit status; the destructor kills
// and reaps a child still running.
class SimProcess {
public:
    // If a pipe cannot be made, the object stays without a child and without streams, so line()
    // returns an empty string.
    explicit SimProcess(const std::vector<std::string>& args) {
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The child keeps only the three standard descriptors; a write end of its input pipe
            // left open in the child would keep the command from ever seeing the end of input that
            // endInput() relies on.
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            // execv wants non-const char pointers; the strings live in the caller's vector through
            // the call, and argv[0] is the executable path itself.
            std::vector<char*> argv{const_cast<char*>(KAV_SENSORSIM_EXE)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(KAV_SENSORSIM_EXE, argv.data());
            // Reached only when execv fails; _exit leaves at once without running the parent's
            // exit handlers or flushing copied stdio buffers, and 127 is the usual status for a
            // command that could not be run.
            _exit(127);
        }
        // The parent closes the child's ends so end of file on the output pipe comes as soon as
        // the command exits; line() then returns an empty string, which the refusal tests take as
        // "no path printed".
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = fdopen(out[0], "r");
        err_ = err[0];
        // Standard error is non-blocking so errors() can drain what is waiting and return at once
        // instead of blocking for more.
        fcntl(err_, F_SETFL, fcntl(err_, F_GETFL) | O_NONBLOCK);
    }
    ~SimProcess() {
        // After ended() has seen the exit, pid_ is 0 and nothing is sent; SIGKILL plus waitpid
        // ends a command still serving and reaps it.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_) fclose(out_);
        if (in_ >= 0) close(in_);
        if (err_ >= 0) close(err_);
    }
    // The next line the command printed, without its line end.
    std::string line() {
        char buf[512];
        // fgets blocks until a whole line or end of file; a line of 512 bytes or more comes back
        // in pieces over several calls.
        if (!out_ || !fgets(buf, sizeof buf, out_)) return {};
        std::string s = buf;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    // Text typed on the command's standard input.
    void type(const std::string& text) {
        // A short or failed write fails the test at once, and the ASSERT returns from this void
        // method.
        ASSERT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size()));
    }
    void endInput() {
        // Closing the only write end is what lets the command read end of input.
        close(in_);
        in_ = -1;
    }
    // What the command wrote on its standard error so far.
    const std::string& errors() {
        char buf[512];
        // Each read consumes bytes from the pipe, so everything read is kept in errText_; the loop
        // stops at end of file (0) or when nothing is waiting (-1 on the non-blocking descriptor).
        for (ssize_t n; (n = read(err_, buf, sizeof buf)) > 0;)
            errText_.append(buf, static_cast<std::size_t>(n));
        return errText_;
    }
    bool errorsHave(const std::string& part) {
        // Polls through testutil::waitUntil, rereading standard error each time, until the text
        // holds part.
        return testutil::waitUntil([&] { return errors().find(part) != std::string::npos; });
    }
    void signal(int sig) { kill(pid_, sig); }
    // The exit status once it ended, -1 when it is still running after the wait.
    int ended() {
        int status = 0;
        // WNOHANG lets waitUntil poll without blocking; -1 stands both for a wait that ran out and
        // for a command ended by a signal, since only a normal exit yields a code.
        if (!testutil::waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
        // Marks the child as reaped so the destructor neither signals nor waits for it.
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, err_ = -1;
    FILE* out_ = nullptr;
    std::string errText_;
};

// Register 5 of the sensor at `address` read by libmodbus through `path`; -1 on failure.
int versionAt(const std::string& path, int address) {
    // RTU at 9600 Bd, even parity, 8 data bits, 2 stop bits; 0 s plus 500000 µs makes a 500 ms
    // response timeout, after which a read counts as failed.
    modbus_t* ctx = modbus_new_rtu(path.c_str(), 9600, 'E', 8, 2);
    if (!ctx) return -1;
    modbus_set_response_timeout(ctx, 0, 500000);
    std::uint16_t value = 0;
    int result = -1;
    if (modbus_connect(ctx) == 0) {
        modbus_set_slave(ctx, address);
        // modbus_read_registers returns how many registers it read, so only 1 counts; a register
        // holds 0 to 65535, so -1 cannot be mistaken for a value.
        if (modbus_read_registers(ctx, 5, 1, &value) == 1) result = value;
        modbus_close(ctx);
    }
    modbus_free(ctx);
    return result;
}

TEST(SensorSimCommand, ServesLibmodbusFollowsItsPortAndStopsOnSigterm) {
    // Two sensors at addresses 3 and 9; the last field of each --sensor is what register 5 reads
    // back, as the expectations below show.
    SimProcess sim({"--sensor", "3:1:321", "--sensor", "9:16:350", "--late", "9:2:5"});
    const std::string path = sim.line();
    // rfind at position 0 checks a prefix: the bus is a pseudo-terminal.
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    EXPECT_EQ(versionAt(path, 3), 321);
    EXPECT_EQ(versionAt(path, 9), 350) << "late bytes still make a whole reply";

    sim.signal(SIGUSR1);  // unplugged
    // Reads fail only once the port is gone, so the test polls rather than reading once.
    EXPECT_TRUE(testutil::waitUntil([&] { return versionAt(path, 3) == -1; }));
    sim.signal(SIGUSR2);  // plugged in again
    // Plugged in again, the command prints the path anew, which may differ from the first; the
    // read that follows uses it.
    const std::string again = sim.line();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(versionAt(again, 3), 321);

    sim.signal(SIGTERM);
    // Exit status 0 shows SIGTERM ends the command normally rather than killing it.
    EXPECT_EQ(sim.ended(), 0);
}

TEST(SensorSimCommand, LostFramesAreNeverAnswered) {
    SimProcess sim({"--lost-frames", "100:0"});
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    // With nothing answered, versionAt's 500 ms timeout runs out and it returns -1.
    EXPECT_EQ(versionAt(path, 1), -1) << "every request lost";
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.ended(), 0);
}

TEST(SensorSimCommand, LateRepliesComePastTheClientsWait) {
    SimProcess sim({"--late-replies", "100:700:700:3"});
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    // The reply comes after the client's timeout has run out, so the read fails though the command
    // does answer.
    EXPECT_EQ(versionAt(path, 1), -1) << "libmodbus waits 500 ms";
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.ended(), 0);
}

// Registers written at `address` through `path` by libmodbus, one write each; false on a failure.
bool writeAt(const std::string& path, int address, const std::vector<std::pair<int, std::uint16_t>>& writes) {
    modbus_t* ctx = modbus_new_rtu(path.c_str(), 9600, 'E', 8, 2);
    if (!ctx) return false;
    modbus_set_response_timeout(ctx, 0, 500000);
    bool ok = modbus_connect(ctx) == 0;
    if (ok) {
        modbus_set_slave(ctx, address);
        // Each pair is one write of a single register; once a write fails, ok stays false and the
        // later writes are skipped.
        for (const auto& [reg, value] : writes) ok = ok && modbus_write_registers(ctx, reg, 1, &value) == 1;
        modbus_close(ctx);
    }
    modbus_free(ctx);
    return ok;
}

TEST(SensorSimCommand, DumpPrintsTheWrittenRegistersWhenItStops) {
    // --dump makes the command print the registers written when it stops, one line each after its
    // path.
    SimProcess sim({"--dump", "--sensor", "3:1:321", "--sensor", "4:33:350"});
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    // Written twice, the last value counts; the firmware names each register it knows.
    ASSERT_TRUE(writeAt(path, 3, {{300, 9}, {65022, 24}, {300, 7}}));
    ASSERT_TRUE(writeAt(path, 4, {{8000, 1}, {40000, 5}}));
    ASSERT_EQ(versionAt(path, 3), 321) << "reads are not writes";
    sim.signal(SIGTERM);
    std::vector<std::string> lines;
    // Reads up to end of file, which comes when the command exits; the expected order is by
    // address, then register number.
    for (std::string l = sim.line(); !l.empty(); l = sim.line()) lines.push_back(l);
    const std::vector<std::string> expected{"3:300 = 7 kk01", "3:65022 = 24 fl_my fl_my_alt",
                                            "4:8000 = 1 regtab", "4:40000 = 5"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(sim.ended(), 0);
}

TEST(SensorSimCommand, StandWithTheCalibrationBoardAndTheModemLine) {
    testutil::TempDir dir("kavsimcmd");
    const std::string modemLink = (dir.path() / "modem").string();
    SimProcess sim({"--tilt", "5:6", "--sensor", "7:12:350", "--cal-board", "2:5600:57600", "--modem",
                    modemLink, "--modem-loss", "0"});
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    // The modem's link is printed on the line after the bus path.
    EXPECT_EQ(sim.line(), modemLink);
    EXPECT_TRUE(std::filesystem::exists(modemLink));
    EXPECT_EQ(sensorsim::readAt(path, 254, 298), 2);
    // FirmwareRegisters is built from the same two numbers --sensor gives the sensor at 7, so the
    // name resolves to the register that sensor serves; it reads the first value of --tilt.
    EXPECT_EQ(sensorsim::readAt(path, 7, sensorsim::FirmwareRegisters(350, 12).number("ang_x")), 5)
        << "the tilt";
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.ended(), 0);
}

TEST(SensorSimCommand, TestStandWithItsBoardAndAnalogModule) {
    SimProcess sim({"--stand-board", "170", "--sensor", "246:34:350", "--module", "150:-100"});
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    // The --stand-board value appears in the modbus_adr register of the sensor at 246.
    EXPECT_EQ(sensorsim::readAt(path, 246, sensorsim::FirmwareRegisters(350, 34).number("modbus_adr")), 170);
    EXPECT_EQ(sensorsim::readAt(path, 245, 257), 675) << "150 mA x 4.5";
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.ended(), 0);
}

TEST(SensorSimCommand, TestStandTargetsOfThe3dBoard) {
    SimProcess sim(
        {"--stand-board", "170", "--stand-targets", "18355:5427:9716:14033:1074", "--sensor", "246:16:350"});
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(sensorsim::readAt(path, 246, 0), 2) << "REG 1 faces 18355 mm: 183550 in tenths";
    // 183550 is 2 × 65536 + 52478: register 0 holds the high word 2 and register 1 the low word
    // 52478.
    EXPECT_EQ(sensorsim::readAt(path, 246, 1), 183550 - 2 * 65536);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.ended(), 0);
}

TEST(SensorSimCommand, UnknownOptionPrintsTheUsage) {
    SimProcess sim({"--no-such-option", "1"});
    // An unknown option exits with status 2, the same status the refusal tests below expect.
    EXPECT_EQ(sim.ended(), 2);
}

// What a serial device sends within `ms` of now (or until `bytes` have come), read raw at 9600 Bd.
std::string received(platform::SerialPort& port, std::size_t bytes, int ms) {
    std::string got;
    const auto deadline = platform::Clock::now() + std::chrono::milliseconds(ms);
    // Stops once bytes have come or the deadline passes, so the result can be shorter than bytes,
    // or longer when one read brings more at once.
    while (got.size() < bytes && platform::Clock::now() < deadline) {
        // waitInput blocks until input is there or the deadline; readNow then takes what is
        // waiting and reports false on an error, which ends the loop with what came so far.
        port.waitInput(deadline);
        std::uint8_t buf[256];
        std::size_t n = 0;
        if (!port.readNow(buf, sizeof buf, n)) break;
        got.append(reinterpret_cast<const char*>(buf), n);
    }
    return got;
}

TEST(SensorSimCommand, BoardKitStandWithItsBoardAndTheQrScannerFedFromTheKeyboard) {
    testutil::TempDir dir("kavsimcmd");
    const std::string qrLink = (dir.path() / "qr").string();
    // The sensor sits at 246, the address a later test accepts for a kit board, and --qr makes a
    // second link for the scanner.
    SimProcess sim({"--kit-board", "2:1:1", "--sensor", "246:14:350", "--qr", qrLink});
    const std::string path = sim.line();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    EXPECT_EQ(sim.line(), qrLink) << "the scanner's path printed after the bus's";

    // The board's switches as given: command 106 answers HART, 107 fieldbus; the jumper in fl_swc.
    const sensorsim::FirmwareRegisters f(350, 14);
    EXPECT_EQ(sensorsim::readAt(path, 246, f.number("fl_swc")), 1);
    ASSERT_TRUE(sensorsim::writeAt(path, 246, f.number("fl_my"), 106));
    EXPECT_EQ(sensorsim::readAt(path, 246, f.number("fl_rez")), 2);
    ASSERT_TRUE(sensorsim::writeAt(path, 246, f.number("fl_my"), 107));
    EXPECT_EQ(sensorsim::readAt(path, 246, f.number("fl_rez")), 1);
    // The number the board puts on its indicator is read out for the operator to type in.
    ASSERT_TRUE(sensorsim::writeAt(path, 246, f.number("fl_rez"), 537));
    ASSERT_TRUE(sensorsim::writeAt(path, 246, f.number("fl_my"), 108));
    // errorsHave polls, since the message reaches standard error some time after the write.
    EXPECT_TRUE(sim.errorsHave("the board at 246 shows 537 on its indicator")) << sim.errors();

    // A line typed is a label scanned: its characters, without the line end.
    platform::SerialPort qr;
    ASSERT_TRUE(qr.openPath(qrLink));
    // The scanner's line runs at 115200 Bd without parity.
    qr.configure({.baud = 115200, .parity = platform::Parity::None, .stopBits = platform::StopBits::One});
    sim.type("012300C1000040090A\n");
    // received waits up to 3 s for the 18 characters of the label.
    EXPECT_EQ(received(qr, 18, 3000), "012300C1000040090A");
    sim.type("\n0063\r\n");
    EXPECT_EQ(received(qr, 4, 3000), "0063") << "an empty line scans nothing; CR LF ends a line too";
    sim.type("0064");
    // Closing standard input leaves "0064" without a line end.
    sim.endInput();
    EXPECT_EQ(received(qr, 4, 3000), "0064") << "the input's end ends its last line";

    sim.signal(SIGTERM);
    EXPECT_EQ(sim.ended(), 0);
    // symlink_status looks at the link itself, so even a link whose target is gone would count as
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(qrLink))) << "the link goes with it";
}

TEST(SensorSimCommand, PositionerAnswersOrIsSilentOrLateAsAsked) {
    // Each case: the positioner's fault options, whether a reply is due, and the least time in ms
    // it may take.
    const struct {
        std::vector<std::string> fault;
        bool answers;
        int atLeastMs;
    } cases[] = {
        {{}, true, 0}, {{"--positioner-late", "400"}, true, 400}, {{"--positioner-silent"}, false, 0}};
    for (const auto& c : cases) {
        const std::string name = c.fault.empty() ? "no fault" : c.fault[0];
        // Each case gets its own folder and process, so a link from one case cannot collide with
        // the next.
        testutil::TempDir dir("kavsimcmd");
        const std::string standLink = (dir.path() / "stand").string();
        std::vector<std::string> args{"--positioner", standLink};
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        args.insert(args.end(), {"--sensor", "1:33:349"});
        SimProcess sim(args);
        // The first line is the bus path, the second the positioner's link.
        ASSERT_FALSE(sim.line().empty()) << name;
        ASSERT_EQ(sim.line(), standLink) << name;
        platform::SerialPort stand;
        ASSERT_TRUE(stand.openPath(standLink)) << name;
        stand.configure(
            {.baud = 256000, .parity = platform::Parity::None, .stopBits = platform::StopBits::One});
        // Sent without any line end.
        const std::string command = "TurnTo +10.000 +0.000";
        std::size_t n = 0;
        const auto sent = platform::Clock::now();
        ASSERT_TRUE(stand.write(reinterpret_cast<const std::uint8_t*>(command.data()), command.size(), n))
            << name;
        // Waits for 21 bytes, up to 5 s when an answer is due; a silent positioner gets 800 ms,
        // twice the late case's 400, to show nothing comes.
        const std::string reply = received(stand, 21, c.answers ? 5000 : 800);
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(platform::Clock::now() - sent).count();
        if (c.answers) {
            EXPECT_EQ(reply.rfind("curPos", 0), 0u) << name << ": " << reply;
            EXPECT_GE(tookMs, c.atLeastMs) << name;
        } else {
            EXPECT_EQ(reply, "") << name;
        }
        sim.signal(SIGTERM);
        EXPECT_EQ(sim.ended(), 0) << name;
    }
}

// A value an option cannot take ends the command with the usage text before it serves anything;
// the bounds themselves are taken.
TEST(SensorSimCommand, RefusesValuesOutsideTheOptionsRanges) {
    // Each entry is a whole command line; the message names args.back(), so for the lone --sensor
    // it repeats the option.
    const std::vector<std::vector<std::string>> refused{
        {"--sensor", "0"},
        {"--sensor", "256"},
        {"--sensor", "-1"},
        {"--sensor", "1:1:350:4"},
        {"--sensor", "+1"},
        {"--sensor", "1:"},
        {"--sensor", "1::350"},
        {"--silent", "256"},
        {"--stand-board", "-1"},
        {"--stand-board", "256"},
        {"--two-wire", "99999999999999"},
        {"--split", "1:-1:5"},
        {"--late", "1:2"},
        {"--delay", "5ms"},
        {"--hart-address", "64"},
        {"--channel", "33"},
        {"--modem-loss", "101"},
        {"--swing", "100:0"},
        {"--cal-board", "1:5500"},
        {"--board-test", "24:0:256"},
        {"--kit-board", "3:1:0"},
        {"--hart-tag", "NINECHARS"},
        {"--bin-length", "0"},
        {"--reflector", "0"},
        {"--reflector", "4500:128"},
        {"--positioner-late", "100"},
        {"--late-replies", "101:0:0"},
        {"--late-replies", "10:500:100"},
        {"--late-replies", "10:100"},
        {"--lost-frames", "0:101"},
        {"--lost-frames", "10"},
        {"--sensor"},
    };
    for (const auto& args : refused) {
        SimProcess sim(args);
        // No path printed means the command stopped while reading its options, before any port was
        // made.
        EXPECT_EQ(sim.line(), "") << args[0] << " " << args.back() << ": no path printed";
        EXPECT_EQ(sim.ended(), 2) << args[0] << " " << args.back();
        // The message starts with the command's name, and the usage text comes after it.
        EXPECT_EQ(sim.errors().rfind("kav-sensorsim: ", 0), 0u) << sim.errors();
        EXPECT_NE(sim.errors().find("usage: kav-sensorsim"), std::string::npos) << args[0];
    }
    // Values at the bounds, a --sensor with its address alone, and --bin-length and --reflector
    // each given twice are all accepted.
    const std::vector<std::vector<std::string>> taken{
        {"--sensor", "255:255:65535", "--sensor", "1:0:0", "--split", "1:256:0", "--late", "255:1:60000"},
        {"--stand-board", "255", "--two-wire", "0", "--hart-address", "63", "--sensor", "246:34:350"},
        {"--board-test", "161:0:0", "--tilt", "-32768:32767", "--hart-tag", "EIGHTCHR", "--sensor", "2"},
        {"--bin-length", "65535", "--reflector", "1000000:127", "--sensor", "1", "--bin-length", "1",
         "--reflector", "1:1"},
        {"--late-replies", "100:0:60000:2147483647", "--sensor", "2"},
        {"--lost-frames", "100:100:2147483647", "--sensor", "2"},
    };
    for (const auto& args : taken) {
        SimProcess sim(args);
        // sim.errors() is shown on failure, giving the reason the command printed.
        EXPECT_EQ(sim.line().rfind("/dev/pts/", 0), 0u) << args[0] << " " << args[1] << ": " << sim.errors();
        sim.signal(SIGTERM);
        EXPECT_EQ(sim.ended(), 0);
    }
}

// What a folder holds, by name.
std::set<std::string> namesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    // Only the folder's own entries, not those below; a set makes the comparison independent of
    // listing order.
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A link that cannot be made is refused with a message before any path is printed, and leaves
// nothing behind: neither the links made before it nor a half-made one. A file of that name is
// kept as it was.
TEST(SensorSimCommand, RefusesALinkItCannotMake) {
    testutil::TempDir dir("kavsimcmd");
    const std::string folder = (dir.path() / "folder").string();
    // A folder and a file of the user's own are the names the refused links must leave untouched.
    std::filesystem::create_directory(folder);
    const std::string file = (dir.path() / "file").string();
    ASSERT_TRUE(platform::writeTextLines(file, {"the user's own"}));
    // missing lies under a folder that does not exist, so no link can be made there.
    const std::string bus = (dir.path() / "bus").string(), missing = (dir.path() / "missing" / "x").string();
    // Cases: a missing parent, a place under /proc, an existing folder and an existing file; where
    // --link bus comes first, the bus link made before the failing one must be gone too.
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"--link", missing}, missing},
        {{"--link", "/proc/kavsim-bus"}, "/proc/kavsim-bus"},
        {{"--modem", folder}, folder},
        {{"--link", bus, "--modem", "/proc/kavsim-modem"}, "/proc/kavsim-modem"},
        {{"--link", bus, "--positioner", "/proc/kavsim-stand"}, "/proc/kavsim-stand"},
        {{"--positioner", missing}, missing},
        {{"--link", bus, "--qr", "/proc/kavsim-qr"}, "/proc/kavsim-qr"},
        {{"--link", file}, file},
        {{"--link", bus, "--qr", file}, file},
        {{"--modem", file}, file},
    };
    for (const auto& c : cases) {
        SimProcess sim(c.args);
        EXPECT_EQ(sim.line(), "") << c.named << ": nothing printed as served";
        // A link that cannot be made exits with 1, unlike the 2 of a refused option.
        EXPECT_EQ(sim.ended(), 1) << c.named;
        EXPECT_NE(sim.errors().find(c.named), std::string::npos) << sim.errors();
        // Only the two names made above remain: neither the bus link nor a half-made link is left.
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"file", "folder"})) << c.named;
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.named;
        std::vector<std::string> kept;
        EXPECT_TRUE(platform::readTextLines(file, kept) && kept == std::vector<std::string>{"the user's own"})
            << c.named;
    }
}

// Two devices on one path, a device given twice, a kit board where the stand does not ask: the
// command is refused with its reason before it serves anything, and leaves nothing behind.
TEST(SensorSimCommand, RefusesLinksThatCollideAndKitBoardsOffTheStand) {
    testutil::TempDir dir("kavsimcmd");
    const std::string x = (dir.path() / "x").string(), y = (dir.path() / "y").string();
    // The same path as x spelt with a "." part, which must still count as the same.
    const std::string sameX = (dir.path() / "." / "x").string();
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"--link", x, "--qr", x}, "--qr " + x + ": --link has that path"},
        {{"--positioner", x, "--modem", x}, "--modem " + x + ": --positioner has that path"},
        {{"--modem", x, "--qr", sameX}, "--qr " + sameX + ": --modem has that path"},
        {{"--qr", x, "--qr", y}, "--qr is given twice"},
        {{"--link", x, "--link", x}, "--link is given twice"},
        {{"--kit-board", "1:2:0"}, "the board at 1 is off the stand"},
        {{"--kit-board", "1:2:0", "--sensor", "246:14:350", "--sensor", "5:14:350"},
         "the board at 5 is off the stand"},
    };
    for (const auto& c : cases) {
        SimProcess sim(c.args);
        EXPECT_EQ(sim.line(), "") << c.reason << ": nothing printed as served";
        // Collisions and off-stand boards are refused like bad options, with status 2.
        EXPECT_EQ(sim.ended(), 2) << c.reason;
        EXPECT_NE(sim.errors().find(c.reason), std::string::npos) << sim.errors();
        // The folder stays empty: no link made before the refusal survives.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.reason;
    }
    // A board at the stand's address, a plain sensor before the option.
    SimProcess sim({"--sensor", "5:1:350", "--kit-board", "1:2:0", "--sensor", "246:14:350"});
    EXPECT_EQ(sim.line().rfind("/dev/pts/", 0), 0u) << sim.errors();
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.ended(), 0);
}

// The live spectrum a hand test of the interference line needs: bins of a given length (the
// sensor's onekoef says it too), a fixed reflector standing at its distance beside the product's
// echo, and nothing there without it.
TEST(SensorSimCommand, LiveSpectrumWithItsBinLengthAndAFixedReflector) {
    const sensorsim::FirmwareRegisters f(350, 1);
    // The samples of one extended-spectrum frame by bin: the header says the first bin.
    auto spectrum = [&f](const std::string& path) {
        std::map<int, int> byBin;
        modbus_t* ctx = modbus_new_rtu(path.c_str(), 9600, 'E', 8, 2);
        if (!ctx) return byBin;
        // A 1 s timeout, twice the 500 ms of the other helpers, for the 125-register frame.
        modbus_set_response_timeout(ctx, 1, 0);
        std::uint16_t w[125] = {};
        if (modbus_connect(ctx) == 0) {
            modbus_set_slave(ctx, 1);
            // 125 registers is the most one Modbus read may ask for.
            if (modbus_read_registers(ctx, f.number("buf_sp15"), 125, w) == 125) {
                // The low byte of word 1 is the index of the first sample word after the header;
                // the first bin number is derived from words 0 and 2.
                const int header = w[1] & 0xFF;
                const int first = (w[0] - 0xE000) / 16 + w[2] / 64;
                for (int k = header; k < 125; ++k) {
                    // Each word holds two 7-bit samples, high byte first; with first 20 and header
                    // 3, word 3 gives bins 20 and 21 and word 4 bins 22 and 23.
                    byBin[first + 2 * (k - header)] = w[k] >> 8 & 0x7F;
                    byBin[first + 2 * (k - header) + 1] = w[k] & 0x7F;
                }
            }
            modbus_close(ctx);
        }
        modbus_free(ctx);
        return byBin;
    };
    const std::vector<std::string> product{"--bin-length", "1500", "--distance", "6000"};
    // Each pass runs its own command, first with the reflector, then without.
    for (const bool withReflector : {true, false}) {
        std::vector<std::string> args = product;
        if (withReflector) args.insert(args.end(), {"--reflector", "4500:110"});
        args.insert(args.end(), {"--sensor", "1:1:350"});
        SimProcess sim(args);
        const std::string path = sim.line();
        ASSERT_FALSE(path.empty()) << sim.errors();
        // --bin-length shows in the onekoef register.
        EXPECT_EQ(sensorsim::readAt(path, 1, f.number("onekoef")), 1500);
        const std::map<int, int> bins = spectrum(path);
        ASSERT_TRUE(bins.count(30) && bins.count(40)) << "6 m in bins of 150 mm is bin 40";
        EXPECT_GT(bins.at(40), 80) << "the product's echo";
        if (withReflector) {
            EXPECT_GT(bins.at(30), 100) << "4.5 m is bin 30";
            // Bin 26 is four bins short of the reflector, where its echo must have fallen off.
            EXPECT_LT(bins.at(26), 40) << "the reflector is narrow";
        } else {
            EXPECT_LT(bins.at(30), 40) << "noise only";
        }
        sim.signal(SIGTERM);
        EXPECT_EQ(sim.ended(), 0);
    }
}

}  // namespace
