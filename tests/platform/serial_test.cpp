// The serial device through a real pseudo-terminal: the program's side opens the slave by its
// COM number, the test plays the sensor on the master.
#include "platform/serial.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "platform/clock.h"
#include "platform/serial_termios2.h"

namespace {

using platform::Clock;
using platform::OpenError;
using platform::Parity;
using platform::SerialPort;
using platform::SerialSettings;
using platform::SerialTimeouts;
using platform::StopBits;
using std::chrono::milliseconds;

constexpr int kCom = 77;         // mapped to the pseudo-terminal through KAV_COM77
constexpr int kUnusedCom = 243;  // mapped to nothing
// Generous bound for "at once" and "as soon as": far below the waits that would otherwise run
// out, far above any scheduling delay on a loaded machine.
constexpr auto kPrompt = std::chrono::seconds(5);
constexpr int kLongWaitMs = 20000;

class PtyPort : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        char name[128];
        ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
        slavePath_ = name;
        setenv(envName(kCom).c_str(), slavePath_.c_str(), 1);
        unsetenv(envName(kUnusedCom).c_str());
    }
    void TearDown() override {
        unsetenv(envName(kCom).c_str());
        closeMaster();
    }

    static std::string envName(int com) { return "KAV_COM" + std::to_string(com); }

    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    void openConfigured(SerialPort& port, const SerialTimeouts& t = {}) {
        ASSERT_TRUE(port.open(kCom)) << port.errorText();
        ASSERT_TRUE(port.configure(SerialSettings{})) << port.errorText();
        ASSERT_TRUE(port.setTimeouts(t));
    }

    void masterWrite(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Collects n bytes from the master side, or what came before the deadline.
    std::vector<std::uint8_t> masterRead(std::size_t n) {
        std::vector<std::uint8_t> out;
        const auto deadline = Clock::now() + kPrompt;
        while (out.size() < n && Clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            std::uint8_t buf[512];
            const ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

    static bool readable(int fd, int waitMs) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, waitMs) == 1 && (p.revents & POLLIN);
    }

    int master_ = -1;
    std::string slavePath_;
};

TEST_F(PtyPort, OpensTheDeviceMappedToTheComNumber) {
    SerialPort port;
    ASSERT_TRUE(port.open(kCom)) << port.errorText();
    EXPECT_EQ(port.devicePath(), slavePath_);
    EXPECT_TRUE(isatty(port.fd()));
    EXPECT_EQ(port.openError(), OpenError::None);
}

TEST_F(PtyPort, HeldPortIsBusyForASecondOpenAndFreeAfterClose) {
    SerialPort first, second;
    ASSERT_TRUE(first.open(kCom));
    EXPECT_FALSE(second.open(kCom));
    EXPECT_EQ(second.openError(), OpenError::Busy);
    EXPECT_NE(second.errorText().find(slavePath_), std::string::npos) << second.errorText();

    // Closing must release the exclusive hold, or the program could not reopen its own port.
    first.close();
    EXPECT_TRUE(second.open(kCom)) << second.errorText();
}

TEST_F(PtyPort, BusyPortNamesItsHolder) {
    SerialPort first, second;
    ASSERT_TRUE(first.open(kCom));
    EXPECT_FALSE(second.open(kCom));
    std::string self;
    std::getline(std::ifstream("/proc/self/comm"), self);
    EXPECT_NE(second.errorText().find("(" + self + ", pid " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << second.errorText();
}

TEST_F(PtyPort, ExclusiveMarkLeftByAKilledHolderDoesNotMakeThePortBusy) {
    // What a holder killed with the port open leaves on a pseudo-terminal: the mark, no lock.
    const int killed = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(killed, 0);
    ASSERT_EQ(ioctl(killed, TIOCEXCL), 0);
    ::close(killed);

    SerialPort port;
    EXPECT_TRUE(port.open(kCom)) << port.errorText();
    port.close();
    // And the port leaves no mark of its own for a later holder to trip over.
    int excl = 1;
    const int probe = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    ASSERT_EQ(ioctl(probe, TIOCNXCL), 0);  // undo the mark set above
    ASSERT_TRUE(port.open(kCom));
    EXPECT_EQ(ioctl(probe, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 0);
    ::close(probe);
}

struct LineCase {
    std::uint32_t baud;
    StopBits stop;
    bool twoStopBitsHeld;
    bool notice;
};
const LineCase kLineCases[] = {
    {9600, StopBits::Two, true, false},   // the program's default
    {1200, StopBits::One, false, false},  // HART modem
    {14400, StopBits::Two, true, false},  // rates without a classic speed code
    {28800, StopBits::One, false, false},
    {256000, StopBits::Two, true, false},
    {921600, StopBits::One, false, false},
    {19200, StopBits::OneAndHalf, true, true},  // Linux has no 1.5 stop bits: two, and a notice
};

// The state is read from the master side, which reports the slave's line settings: what the
// driver holds, independently of what the port object remembers. (A pseudo-terminal always keeps
// 8 data bits without parity, so those two cannot be checked here.)
TEST_F(PtyPort, ConfigureAppliesBaudAndStopBits) {
    for (const auto& c : kLineCases) {
        SCOPED_TRACE(testing::Message() << c.baud << " Bd, stop code " << int(c.stop));
        SerialPort port;
        ASSERT_TRUE(port.open(kCom)) << port.errorText();
        SerialSettings s;
        s.baud = c.baud;
        s.stopBits = c.stop;
        s.parity = Parity::None;  // what a pseudo-terminal holds
        ASSERT_TRUE(port.configure(s)) << port.errorText();

        termios2 tio{};
        ASSERT_EQ(ioctl(master_, TCGETS2, &tio), 0);
        EXPECT_EQ(tio.c_ospeed, c.baud);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBitsHeld);
        EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(tio.c_oflag & OPOST);

        SerialSettings applied;
        ASSERT_TRUE(port.settings(applied));
        EXPECT_EQ(applied.baud, c.baud);
        EXPECT_EQ(applied.stopBits, c.twoStopBitsHeld ? StopBits::Two : StopBits::One);
        EXPECT_EQ(!port.notice().empty(), c.notice) << port.notice();
    }
}

// A pseudo-terminal drops the parity bit it is asked for: read back, that is found and said,
// naming the device and the setting; the port still works, as a pseudo-terminal has no line.
TEST_F(PtyPort, ParityThePseudoTerminalDropsIsFoundAndSaid) {
    SerialPort port;
    ASSERT_TRUE(port.open(kCom)) << port.errorText();
    for (const Parity asked : {Parity::Even, Parity::Odd}) {
        SerialSettings s;
        s.parity = asked;
        ASSERT_TRUE(port.configure(s)) << port.errorText();
        termios2 tio{};
        ASSERT_EQ(ioctl(master_, TCGETS2, &tio), 0);
        if (tio.c_cflag & PARENB)
            GTEST_SKIP() << "this kernel's pseudo-terminal keeps parity: nothing to find";
        EXPECT_NE(port.notice().find(slavePath_), std::string::npos) << port.notice();
        EXPECT_NE(port.notice().find("чётность"), std::string::npos) << port.notice();
        SerialSettings held;
        ASSERT_TRUE(port.settings(held));
        EXPECT_EQ(held.parity, Parity::None) << "the settings tell what the driver holds";
        EXPECT_EQ(held.stopBits, StopBits::Two);
    }
    SerialSettings none;
    none.parity = Parity::None;
    ASSERT_TRUE(port.configure(none));
    EXPECT_TRUE(port.notice().empty()) << port.notice();
}

// Each setting the driver kept otherwise is named with what it kept; one line for them all.
TEST(LineReadBack, NamesEverySettingTheDriverKeptOtherwise) {
    using platform::detail::LineSettings;
    const LineSettings asked{9600, 8, Parity::Even, true};
    struct Case {
        LineSettings held;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {asked, {}},
        {{9600, 8, Parity::None, true}, {"чётность чётная (драйвер оставил без чётности)"}},
        {{9600, 8, Parity::Odd, true}, {"чётность чётная (драйвер оставил нечётная)"}},
        {{9600, 8, Parity::Even, false}, {"стоп-бит 2 (драйвер оставил 1)"}},
        {{9600, 7, Parity::None, false},
         {"бит данных 8 (драйвер оставил 7)", "чётность", "стоп-бит 2 (драйвер оставил 1)"}},
    };
    for (const Case& c : cases) {
        const std::string text = platform::refusedLineSettings(asked, c.held);
        EXPECT_EQ(text.empty(), c.named.empty()) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        for (const std::string& n : c.named) EXPECT_NE(text.find(n), std::string::npos) << text;
    }
}

TEST_F(PtyPort, ConfigureRefusesImpossibleSettings) {
    SerialPort port;
    ASSERT_TRUE(port.open(kCom));
    const SerialSettings bad[] = {{0, 8, Parity::Even, StopBits::Two, 131},
                                  {9600, 9, Parity::Even, StopBits::Two, 131},
                                  {9600, 4, Parity::None, StopBits::One, 131}};
    for (const auto& s : bad) {
        EXPECT_FALSE(port.configure(s)) << s.baud << " Bd, " << int(s.byteSize) << " bits";
        EXPECT_EQ(port.lastError(), EINVAL);
    }
    SerialSettings none;
    EXPECT_FALSE(port.settings(none));
}

struct FlagCase {
    std::uint32_t flags;
    bool rtsCts;
    bool xonOut;
    bool xonIn;
};
const FlagCase kFlagCases[] = {
    {131, false, false, false},           // the program's default: DTR and RTS off
    {131 | 0x10, false, false, false},    // DTR on
    {131 | 0x1000, false, false, false},  // RTS on
    {131 | 0x2000, true, false, false},   // RTS handshake
    {131 | 0x0004, true, false, false},   // CTS output flow
    {131 | 0x3000, false, false, false},  // RTS toggle (RS-485 direction, HART modem)
    {131 | 0x0100, false, true, false},   // XON/XOFF on output
    {131 | 0x0200, false, false, true},   // XON/XOFF on input
};

// Every flag word the settings offer must work on a port without modem lines (the simulator's
// pseudo-terminal, virtual ports), and the flow-control bits must reach the driver.
TEST_F(PtyPort, FlagWordReachesTheDriverAndFramesStillPass) {
    const std::vector<std::uint8_t> frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    for (const auto& c : kFlagCases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        SerialPort port;
        ASSERT_TRUE(port.open(kCom));
        SerialSettings s;
        s.flags = c.flags;
        ASSERT_TRUE(port.configure(s)) << port.errorText() << " errno " << port.lastError();

        termios2 tio{};
        ASSERT_EQ(ioctl(master_, TCGETS2, &tio), 0);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.rtsCts);
        EXPECT_EQ((tio.c_iflag & IXON) != 0, c.xonOut);
        EXPECT_EQ((tio.c_iflag & IXOFF) != 0, c.xonIn);

        std::size_t written = 0;
        ASSERT_TRUE(port.write(frame.data(), frame.size(), written)) << "errno " << port.lastError();
        EXPECT_EQ(masterRead(frame.size()), frame);
    }
}

// Raw mode: no byte is translated or swallowed in either direction (CR/LF mapping, XON/XOFF,
// the interrupt characters and the 8th bit would all break Modbus frames).
TEST_F(PtyPort, EveryByteValuePassesUnchangedBothWays) {
    SerialPort port;
    openConfigured(port, {kLongWaitMs, 10, 1000});
    std::vector<std::uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);

    std::size_t written = 0;
    ASSERT_TRUE(port.write(all.data(), all.size(), written));
    EXPECT_EQ(written, all.size());
    EXPECT_EQ(masterRead(all.size()), all);

    masterWrite(all);
    std::vector<std::uint8_t> got;
    std::array<std::uint8_t, 300> buf{};
    while (got.size() < all.size()) {
        std::size_t n = 0;
        ASSERT_TRUE(port.read(buf.data(), buf.size(), n));
        ASSERT_GT(n, 0u) << "nothing within the read wait after " << got.size() << " bytes";
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    EXPECT_EQ(got, all);
}

TEST_F(PtyPort, ReadReturnsAtOnceWithWhatIsBuffered) {
    SerialPort port;
    openConfigured(port, {kLongWaitMs, 10, 20});
    masterWrite({1, 3, 0, 0, 0, 1});
    ASSERT_TRUE(readable(port.fd(), 5000));

    std::array<std::uint8_t, 100> buf{};
    std::size_t got = 0;
    const auto start = Clock::now();
    ASSERT_TRUE(port.read(buf.data(), buf.size(), got));
    EXPECT_LT(Clock::now() - start, kPrompt) << "waited for more than was buffered";
    EXPECT_EQ(got, 6u);
}

TEST_F(PtyPort, ReadWaitsForTheFirstByteAndReturnsWhenItArrives) {
    SerialPort port;
    openConfigured(port, {kLongWaitMs, 10, 20});
    // The peer answers a little later, while the read is waiting.
    std::thread peer([this] {
        platform::sleepUntil(Clock::now() + milliseconds(100));
        masterWrite({0x55});
    });
    std::array<std::uint8_t, 100> buf{};
    std::size_t got = 0;
    const auto start = Clock::now();
    const bool ok = port.read(buf.data(), buf.size(), got);
    const auto elapsed = Clock::now() - start;
    peer.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buf[0], 0x55);
    EXPECT_LT(elapsed, kPrompt) << "did not return when the byte arrived";
}

TEST_F(PtyPort, ReadGivesUpAfterTheConstantWithNothing) {
    constexpr int kConstantMs = 100;
    SerialPort port;
    openConfigured(port, {kConstantMs, 10, 20});
    std::array<std::uint8_t, 100> buf{};
    std::size_t got = 99;
    const auto start = Clock::now();
    EXPECT_TRUE(port.read(buf.data(), buf.size(), got)) << "a silent line is not an error";
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(port.lastError(), 0);
    EXPECT_GE(elapsed, milliseconds(kConstantMs)) << "gave up before the time-out";
    EXPECT_LT(elapsed, kPrompt);
}

TEST_F(PtyPort, WriteThatCannotFinishTimesOut) {
    SerialPort port;
    openConfigured(port, {20, 0, 100});
    // Nobody reads the master: the pseudo-terminal's buffer fills and the write cannot finish.
    std::vector<std::uint8_t> flood(1 << 20, 0xAA);
    std::size_t written = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(port.write(flood.data(), flood.size(), written));
    EXPECT_LT(Clock::now() - start, kPrompt);
    EXPECT_EQ(port.lastError(), ETIMEDOUT);
    EXPECT_LT(written, flood.size());
}

TEST_F(PtyPort, PeerGoneMakesWriteAndReadFailWithAnErrno) {
    SerialPort port;
    openConfigured(port);
    closeMaster();

    const std::uint8_t frame[] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
    std::size_t written = 0;
    EXPECT_FALSE(port.write(frame, sizeof frame, written));
    EXPECT_NE(port.lastError(), 0);

    std::array<std::uint8_t, 20> buf{};
    std::size_t got = 0;
    EXPECT_FALSE(port.read(buf.data(), buf.size(), got));
    EXPECT_NE(port.lastError(), 0);
    EXPECT_EQ(got, 0u);
}

TEST_F(PtyPort, PurgeDiscardsUnreadInput) {
    SerialPort port;
    openConfigured(port, {50, 10, 20});
    masterWrite({9, 9, 9});
    ASSERT_TRUE(readable(port.fd(), 5000));
    port.purge();
    std::array<std::uint8_t, 20> buf{};
    std::size_t got = 0;
    ASSERT_TRUE(port.read(buf.data(), buf.size(), got));
    EXPECT_EQ(got, 0u);
}

TEST_F(PtyPort, UnknownComNumberSaysSo) {
    SerialPort port;
    EXPECT_FALSE(port.open(kUnusedCom));
    EXPECT_EQ(port.openError(), OpenError::NoSuchPort);
    EXPECT_NE(port.errorText().find("COM" + std::to_string(kUnusedCom)), std::string::npos)
        << port.errorText();
    EXPECT_FALSE(port.isOpen());
}

// Devices that cannot be a serial port, each with the reason the user is told.
TEST(SerialOpen, PathsThatAreNoSerialPortAreRefusedWithTheReason) {
    const testutil::TempDir folder("kav_serial");
    const std::filesystem::path& dir = folder.path();
    const auto plainFile = (dir / "plain").string();
    std::ofstream(plainFile) << "x";
    struct Case {
        std::string path;
        OpenError expected;
    };
    const Case cases[] = {
        {(dir / "missing").string(), OpenError::NoSuchPort},
        {plainFile, OpenError::NotATerminal},
        {"/dev/null", OpenError::NotATerminal},  // a character device, but no terminal
        {dir.string(), OpenError::NotATerminal},
    };
    for (const auto& c : cases) {
        SerialPort port;
        EXPECT_FALSE(port.openPath(c.path)) << c.path;
        EXPECT_EQ(port.openError(), c.expected) << c.path;
        EXPECT_NE(port.errorText().find(c.path), std::string::npos) << port.errorText();
        EXPECT_NE(port.lastError(), 0) << c.path;
        EXPECT_FALSE(port.isOpen());
    }
}

// Tests run with privileges that no file permission stops, so the mapping is checked directly.
TEST(SerialOpen, ErrnoBecomesAReasonAUserCanActOn) {
    struct Case {
        int err;
        OpenError kind;
        const char* mustSay;
    };
    const Case cases[] = {
        {EACCES, OpenError::PermissionDenied, "dialout"},
        {EPERM, OpenError::PermissionDenied, "dialout"},
        {EBUSY, OpenError::Busy, "занят"},
        {ENOENT, OpenError::NoSuchPort, "не найден"},
        {ENODEV, OpenError::NoSuchPort, "не найден"},
        {ENXIO, OpenError::NoSuchPort, "не найден"},
        {ENOTTY, OpenError::NotATerminal, "не является последовательным портом"},
        {EIO, OpenError::Other, "errno 5"},
    };
    const std::string device = "/dev/ttyUSB3";
    for (const auto& c : cases) {
        const OpenError kind = platform::openErrorFromErrno(c.err);
        EXPECT_EQ(kind, c.kind) << "errno " << c.err;
        const std::string text = platform::openErrorText(kind, device, c.err);
        EXPECT_NE(text.find(device), std::string::npos) << text;
        EXPECT_NE(text.find(c.mustSay), std::string::npos) << text;
    }
}

}  // namespace
