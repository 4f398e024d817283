// The link against libmodbus, an independent Modbus RTU implementation: its RTU server, on the
// far end of a null-modem pair of pseudo-terminals, takes our read and write frames and we take
// its replies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/wait.h"
#include "link/globals.h"
#include "link/tcol.h"

namespace {

// Two pseudo-terminals whose masters are joined, so that what one end writes the other reads.
class NullModem {
public:
    NullModem() {
        ok_ = openEnd(a_) && openEnd(b_);
        if (ok_) thread_ = std::thread([this] { run(); });
    }
    ~NullModem() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (End* e : {&a_, &b_}) {
            if (e->master >= 0) ::close(e->master);
            if (e->slave >= 0) ::close(e->slave);
        }
    }
    bool ok() const { return ok_; }
    std::string endA() const { return a_.name; }
    std::string endB() const { return b_.name; }

private:
    struct End {
        int master = -1;
        int slave = -1;  // held open so that the line stays up while nobody has it open
        std::string name;
    };
    static bool openEnd(End& e) {
        char name[256] = {};
        if (openpty(&e.master, &e.slave, name, nullptr, nullptr) != 0) return false;
        termios t{};
        tcgetattr(e.slave, &t);
        cfmakeraw(&t);
        tcsetattr(e.slave, TCSANOW, &t);
        e.name = name;
        return true;
    }
    void run() {
        constexpr int kPollMs = 10;  // how soon the bridge notices it is to end
        while (!stop_) {
            pollfd fds[2] = {{a_.master, POLLIN, 0}, {b_.master, POLLIN, 0}};
            if (::poll(fds, 2, kPollMs) <= 0) continue;
            copy(fds[0], a_.master, b_.master);
            copy(fds[1], b_.master, a_.master);
        }
    }
    static void copy(const pollfd& p, int from, int to) {
        if (!(p.revents & POLLIN)) return;
        std::uint8_t buf[512];
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n > 0) [[maybe_unused]]
            ssize_t w = ::write(to, buf, static_cast<std::size_t>(n));
    }
    End a_, b_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// libmodbus's RTU server for slave 1 with 200 holding registers, on its own thread.
class ModbusServer {
public:
    ModbusServer(const std::string& device, const std::vector<std::uint16_t>& initial)
        : ctx_(modbus_new_rtu(device.c_str(), 9600, 'E', 8, 2)), map_(modbus_mapping_new(0, 0, 200, 0)) {
        for (std::size_t i = 0; i < initial.size(); ++i) map_->tab_registers[i] = initial[i];
        modbus_set_slave(ctx_, 1);
        ok_ = modbus_connect(ctx_) == 0;
        modbus_set_indication_timeout(ctx_, 0, 50000);  // how soon the server notices it is to end
        if (ok_) thread_ = std::thread([this] { run(); });
    }
    ~ModbusServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        modbus_close(ctx_);
        modbus_free(ctx_);
        modbus_mapping_free(map_);
    }
    bool ok() const { return ok_; }
    int replies() const { return replies_; }

private:
    void run() {
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            const int rc = modbus_receive(ctx_, query);
            if (rc > 0 && modbus_reply(ctx_, query, rc, map_) > 0) ++replies_;
        }
    }
    modbus_t* ctx_;
    modbus_mapping_t* map_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> replies_{0};
    std::thread thread_;
};

// The program's link on COM`com`, the device given. Each request's reply crosses the bridge's
// thread and the far end's: on a busy machine that may take far longer than a line would. The
// reply delay leaves them the time (an answered exchange ends when its reply is in, so a test
// waits no longer for it).
struct LinkOnLine {
    LinkOnLine(int com, const std::string& device) : com(com) {
        setenv(linktest::comVar(com).c_str(), device.c_str(), 1);
        delay_com = 1000;
        opened = link.opencom(com);
    }
    ~LinkOnLine() {
        link.closecom();
        unsetenv(linktest::comVar(com).c_str());
        delay_com = savedDelay;
    }
    int com;
    tcol link{0, 8, 2, 2, 0, 131};
    linktest::ProgramLink programLink{link};
    int savedDelay = delay_com;
    bool opened = false;
};

TEST(ModbusPeer, LibmodbusServerTakesOurFramesAndWeTakeItsReplies) {
    constexpr int kCom = 43;
    NullModem line;
    ASSERT_TRUE(line.ok());
    std::vector<std::uint16_t> initial(200);
    for (std::size_t i = 0; i < initial.size(); ++i) initial[i] = static_cast<std::uint16_t>(1000 + i);
    ModbusServer server(line.endA(), initial);
    ASSERT_TRUE(server.ok());
    LinkOnLine on(kCom, line.endB());
    ASSERT_TRUE(on.opened);
    tcol& link = on.link;

    const auto wait = [](std::int64_t id, RequestBuffer* data = nullptr) {
        return linktest::waitFor(id, data);
    };
    RequestBuffer data{};
    EXPECT_EQ(wait(link.r(1, 0, 125, 0, 1, 0), &data), rezstatus::kOk) << "the longest read Modbus allows";
    EXPECT_EQ(data[0], 1000);
    EXPECT_EQ(data[124], 1124);

    std::vector<std::uint16_t> words(123);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(0xF000 + i);
    EXPECT_EQ(wait(link.w(1, 50, 123, words.data(), 0, 1, 0)), rezstatus::kOk) << "the longest write";
    EXPECT_EQ(wait(link.r(1, 49, 3, 0, 1, 0), &data), rezstatus::kOk);
    EXPECT_EQ(data[0], 1049);
    EXPECT_EQ(data[1], 0xF000);
    EXPECT_EQ(data[2], 0xF001);
    EXPECT_EQ(wait(link.r(1, 172, 2, 0, 1, 0), &data), rezstatus::kOk);
    EXPECT_EQ(data[0], 0xF000 + 122);
    EXPECT_EQ(data[1], 1173);

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(wait(link.r(1, 199, 2, 0, 1, 0)), rezstatus::kNoReply)
        << "an exception reply (illegal address) has five bytes: too short to be a reply";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(link.perThread))
        << "an exception reply ends the exchange as soon as it is in";
    // The server counts a reply once its write has returned, which may be after we have read it.
    EXPECT_TRUE(testutil::waitUntil([&] { return server.replies() >= 5; }, std::chrono::seconds(5),
                                    "the server's fifth reply counted"));
    EXPECT_EQ(server.replies(), 5);
}

// A Modbus RTU check sum, as the standard gives it (low byte first on the line).
std::uint16_t modbusCrc(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

std::vector<std::uint8_t> readReply(std::uint8_t address, std::uint16_t value) {
    std::vector<std::uint8_t> r{address, 0x03, 2, static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value)};
    const std::uint16_t crc = modbusCrc(r);
    r.push_back(static_cast<std::uint8_t>(crc));
    r.push_back(static_cast<std::uint8_t>(crc >> 8));
    return r;
}

// A line that holds a reply back until the next request's reply is on its way: both come to
// that request at once, the late one first. A reply of one register names no register: which of
// the two is its own the link cannot tell, and must not report the read done on the first.
TEST(ModbusPeer, AReplyWithAnotherFromTheAddressRightBehindItIsNotBelieved) {
    constexpr int kCom = 44;
    NullModem line;
    ASSERT_TRUE(line.ok());
    struct Fd {
        int fd;
        ~Fd() {
            if (fd >= 0) ::close(fd);
        }
    } const end{::open(line.endA().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)};
    ASSERT_GE(end.fd, 0);
    const int peer = end.fd;
    std::atomic<int> requests{0};
    // Register 12 holds 1212; the held-back reply is register 20's, 2020.
    const std::jthread sensor([&](const std::stop_token& stop) {
        std::vector<std::uint8_t> in;
        while (!stop.stop_requested()) {
            pollfd p{peer, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            std::uint8_t buf[64];
            const ssize_t n = ::read(peer, buf, sizeof buf);
            if (n > 0) in.insert(in.end(), buf, buf + n);
            while (in.size() >= 8) {
                in.erase(in.begin(), in.begin() + 8);
                std::vector<std::uint8_t> out;
                if (requests++ == 0) out = readReply(1, 2020);
                const std::vector<std::uint8_t> own = readReply(1, 1212);
                out.insert(out.end(), own.begin(), own.end());
                [[maybe_unused]] const ssize_t w = ::write(peer, out.data(), out.size());
            }
        }
    });
    LinkOnLine on(kCom, line.endB());
    ASSERT_TRUE(on.opened);
    RequestBuffer data{};
    EXPECT_EQ(linktest::waitFor(on.link.r(1, 12, 1, 0, 3, 0), &data), rezstatus::kOk);
    EXPECT_EQ(data[0], 1212) << "register 20's reply, first of the two, taken for register 12's";
    EXPECT_EQ(requests, 2) << "the read asked again";
}

}  // namespace
