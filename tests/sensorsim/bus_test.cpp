// The simulated bus through a real pseudo-terminal: libmodbus, an independent Modbus RTU
// implementation, reads and writes the sensors' registers; timing faults and a vanishing port
// are watched from a plain file descriptor.
#include "sensorsim/bus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

using Clock = std::chrono::steady_clock;

class ModbusClient {
public:
    ModbusClient(const std::string& path, int baud = 9600, char parity = 'E', int stopBits = 2)
        : ctx_(modbus_new_rtu(path.c_str(), baud, parity, 8, stopBits)) {
        if (!ctx_) return;
        modbus_set_response_timeout(ctx_, 0, 500000);
        connected_ = modbus_connect(ctx_) == 0;
    }
    ~ModbusClient() {
        if (!ctx_) return;
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    bool connected() const { return connected_; }
    int read(int slave, int start, std::vector<std::uint16_t>& out) {
        modbus_set_slave(ctx_, slave);
        return modbus_read_registers(ctx_, start, static_cast<int>(out.size()), out.data());
    }
    void flush() { modbus_flush(ctx_); }
    int write(int slave, int start, const std::vector<std::uint16_t>& values) {
        modbus_set_slave(ctx_, slave);
        return modbus_write_registers(ctx_, start, static_cast<int>(values.size()), values.data());
    }

private:
    modbus_t* ctx_;
    bool connected_ = false;
};

// A bare client: raw line at a chosen speed, bytes out, bytes in with the time each came.
class RawClient {
public:
    RawClient(const std::string& path, speed_t speed) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        if (fd_ < 0) return;
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetspeed(&t, speed);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void send(const Bytes& b) {
        sent = Clock::now();
        ASSERT_EQ(::write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // Reads until n bytes came or the deadline passed; notes when the first and last came.
    Bytes receive(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
        Bytes got;
        const auto deadline = Clock::now() + limit;
        while (got.size() < n && Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            std::uint8_t buf[256];
            const ssize_t r = ::read(fd_, buf, sizeof buf);
            if (r <= 0) break;
            if (got.empty()) first = Clock::now();
            last = Clock::now();
            got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
    Clock::time_point sent, first, last;

private:
    int fd_;
};

Bytes readRequest(int address, int start, int count) {
    Bytes b{static_cast<std::uint8_t>(address),    3,
            static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start & 0xFF),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF)};
    appendCrc(b);
    return b;
}

class SimBus : public ::testing::Test {
protected:
    void SetUp() override {
        one = &bus.addSensor(cfg(1, 21, 350));
        two = &bus.addSensor(cfg(2, 16, 320));
        ASSERT_TRUE(bus.start());
    }
    SensorBus bus;
    Sensor* one = nullptr;
    Sensor* two = nullptr;
};

TEST_F(SimBus, LibmodbusReadsAndWritesEachSensorsRegisters) {
    one->setRegs(100, {11, 12, 13});
    two->setRegs(100, {21, 22, 23});
    ModbusClient client(bus.devicePath());
    ASSERT_TRUE(client.connected());

    std::vector<std::uint16_t> regs(3);
    ASSERT_EQ(client.read(1, 100, regs), 3);
    EXPECT_EQ(regs, (std::vector<std::uint16_t>{11, 12, 13}));
    ASSERT_EQ(client.read(2, 100, regs), 3);
    EXPECT_EQ(regs, (std::vector<std::uint16_t>{21, 22, 23}));
    std::vector<std::uint16_t> version(1);
    ASSERT_EQ(client.read(2, 5, version), 1);
    EXPECT_EQ(version[0], 320);

    ASSERT_EQ(client.write(2, 65021, {0, 24}), 2);
    EXPECT_EQ(two->reg(65021), 256) << "the command register's code 24 reports done";
    EXPECT_EQ(two->reg(65022), 24);
    EXPECT_EQ(one->reg(65022), 0) << "the other sensor's bank is untouched";
}

// libmodbus keeps to addresses up to 247; address 255 is asked with a bare frame.
TEST_F(SimBus, Address255ReachesTheFirstSensorAndIsAnsweredAs255) {
    RawClient raw(bus.devicePath(), B9600);
    ASSERT_TRUE(raw.ok());
    raw.send(readRequest(255, 378, 1));
    EXPECT_EQ(raw.receive(7), modbusReadReply(255, {1}));
}

TEST_F(SimBus, FaultsShowAsTheErrorsOfAnIndependentClient) {
    struct Case {
        const char* name;
        Faults faults;
        int slave;
    };
    const Case cases[] = {
        {"nobody at the address", {}, 9},           {"silent", {.silent = true}, 1},
        {"bad crc", {.badCheck = true}, 1},         {"wrong address", {.wrongAddress = true}, 1},
        {"bytes dropped", {.dropLastBytes = 2}, 1},
    };
    ModbusClient client(bus.devicePath());
    ASSERT_TRUE(client.connected());
    for (const Case& c : cases) {
        one->setFaults(c.faults);
        const auto frames = bus.framesReceived();
        std::vector<std::uint16_t> regs(1);
        EXPECT_EQ(client.read(c.slave, 5, regs), -1) << c.name;
        EXPECT_EQ(bus.framesReceived(), frames + 1) << c.name << ": the request itself was read";
        client.flush();
    }
    one->setFaults({});
    std::vector<std::uint16_t> regs(1);
    EXPECT_EQ(client.read(1, 5, regs), 1) << "the line works again once the faults are off";
}

TEST_F(SimBus, GarbageBeforeAFrameIsSkipped) {
    RawClient raw(bus.devicePath(), B9600);
    ASSERT_TRUE(raw.ok());
    Bytes b{0x00, 0x42, 0x99};
    const Bytes req = readRequest(1, 5, 1);
    b.insert(b.end(), req.begin(), req.end());
    raw.send(b);
    const Bytes reply = raw.receive(7);
    EXPECT_EQ(reply, modbusReadReply(1, {350}));
    EXPECT_EQ(bus.garbageBytes(), 3u);
}

TEST_F(SimBus, ReportsTheLineSettingsTheClientMade) {
    RawClient raw(bus.devicePath(), B1200);
    ASSERT_TRUE(raw.ok());
    const WireTiming t = bus.wireTiming();
    EXPECT_EQ(t.baud, 1200u);
    EXPECT_EQ(t.bitsPerChar, 10) << "raw 8N1";
}

// Lower bounds only: a reply can be late on a loaded machine, never early.
TEST_F(SimBus, RepliesTakeTheirTimeOnTheLine) {
    struct Case {
        const char* name;
        bool pace;
        Faults faults;
        int count;  // registers read: the reply has 2 x count + 5 bytes
        double minSpreadMs;
    };
    const Case cases[] = {
        {"paced at 1200 Bd, 8N1", true, {}, 10, 24 * 1000.0 * 10 / 1200},
        {"in pieces of 3 with 40 ms pauses", false, {.pieceBytes = 3, .pieceGapMs = 40}, 1, 80},
        {"the last 2 bytes 60 ms late", false, {.lateBytes = 2, .lateMs = 60}, 1, 60},
    };
    RawClient raw(bus.devicePath(), B1200);
    ASSERT_TRUE(raw.ok());
    for (const Case& c : cases) {
        bus.setPaceAtWireSpeed(c.pace);
        one->setFaults(c.faults);
        raw.send(readRequest(1, 5, c.count));
        const std::size_t n = static_cast<std::size_t>(2 * c.count + 5);
        const Bytes reply = raw.receive(n);
        ASSERT_EQ(reply.size(), n) << c.name;
        EXPECT_EQ(modbusCrc(reply.data(), n), 0) << c.name;
        // Measured from the request: a reader held up by a loaded machine only makes this longer,
        // while the time between its first and last read could shrink.
        const double spreadMs = std::chrono::duration<double, std::milli>(raw.last - raw.sent).count();
        EXPECT_GE(spreadMs, c.minSpreadMs * 0.95) << c.name;
    }
}

TEST_F(SimBus, RequestsThatComeTogetherAreAnsweredInTurnAtLineSpeed) {
    bus.setPaceAtWireSpeed(true);
    RawClient raw(bus.devicePath(), B1200);
    ASSERT_TRUE(raw.ok());
    Bytes both = readRequest(1, 5, 10);
    const Bytes second = readRequest(2, 5, 10);
    both.insert(both.end(), second.begin(), second.end());
    raw.send(both);
    const std::size_t n = 2 * (2 * 10 + 5);
    const Bytes replies = raw.receive(n);
    ASSERT_EQ(replies.size(), n);
    EXPECT_EQ(Bytes(replies.begin(), replies.begin() + 2), (Bytes{1, 3}));
    EXPECT_EQ(Bytes(replies.begin() + 25, replies.begin() + 27), (Bytes{2, 3}));
    // The second reply starts when the first has gone out, and takes its own time on the line.
    const double spreadMs = std::chrono::duration<double, std::milli>(raw.last - raw.sent).count();
    EXPECT_GE(spreadMs, 0.95 * (n - 2) * 1000.0 * 10 / 1200);
}

TEST_F(SimBus, PacedRequestsReachTheSensorAfterTheirWireTimeOneAfterAnother) {
    bus.setPaceRequestsAtWireSpeed(true);
    RawClient raw(bus.devicePath(), B1200);
    ASSERT_TRUE(raw.ok());
    // Three write frames and a read behind them, written at once: the read is answered only
    // when all four would have crossed the line.
    Bytes all;
    for (int i = 0; i < 3; ++i) {
        Bytes w{1, 16, 0x01, 0x00, 0, 4, 8, 0, 1, 0, 2, 0, 3, 0, static_cast<std::uint8_t>(i)};
        appendCrc(w);
        all.insert(all.end(), w.begin(), w.end());
    }
    const Bytes read = readRequest(1, 0x100, 4);
    all.insert(all.end(), read.begin(), read.end());
    raw.send(all);
    const Bytes replies = raw.receive(3 * 8 + 13);
    ASSERT_EQ(replies.size(), 3u * 8 + 13);
    EXPECT_EQ(Bytes(replies.end() - 10, replies.end() - 2), (Bytes{0, 1, 0, 2, 0, 3, 0, 2}));
    const double ms = std::chrono::duration<double, std::milli>(raw.first - raw.sent).count();
    EXPECT_GE(ms, 0.95 * 17 * 1000.0 * 10 / 1200) << "the first write's own time on the line";
    const double allMs = std::chrono::duration<double, std::milli>(raw.last - raw.sent).count();
    EXPECT_GE(allMs, 0.95 * all.size() * 1000.0 * 10 / 1200) << "every request took its line time";
}

TEST_F(SimBus, RecordsEveryFrameTakenAndWhenItsReplyWentOut) {
    RawClient raw(bus.devicePath(), B9600);
    ASSERT_TRUE(raw.ok());
    raw.send(readRequest(1, 5, 1));
    ASSERT_EQ(raw.receive(7).size(), 7u);
    bus.startRecord();
    EXPECT_TRUE(bus.record().empty()) << "a record starts empty";

    raw.send(readRequest(1, 5, 1));
    ASSERT_EQ(raw.receive(7).size(), 7u);
    const Clock::time_point firstReplyCame = raw.first;
    raw.send(readRequest(9, 5, 1));  // nobody there
    EXPECT_TRUE(raw.receive(1, std::chrono::milliseconds(100)).empty());
    // A reply held back goes out after the reply to a frame that came later.
    one->setFaults({.holdRegister = 6, .holdMs = 150});
    Bytes both = readRequest(1, 6, 1);
    const Bytes second = readRequest(2, 5, 1);
    both.insert(both.end(), second.begin(), second.end());
    raw.send(both);
    ASSERT_EQ(raw.receive(14).size(), 14u);
    one->setFaults({});

    const std::vector<SensorBus::Exchange> r = bus.record();
    ASSERT_EQ(r.size(), 4u);
    const int addresses[] = {1, 9, 1, 2};
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].request.address, addresses[i]) << i;
        if (r[i].answered) {
            EXPECT_GE(*r[i].answered, r[i].taken) << i;
        }
    }
    ASSERT_TRUE(r[0].answered);
    EXPECT_LE(*r[0].answered, firstReplyCame) << "stamped before the reply could be read";
    EXPECT_FALSE(r[1].answered);
    ASSERT_TRUE(r[2].answered && r[3].answered);
    EXPECT_GE(*r[2].answered - r[2].taken, std::chrono::milliseconds(150));
    EXPECT_LT(*r[3].answered, *r[2].answered);
}

// The FSK handshake as the link runs it, at 1200 Bd with replies paced at that speed:
// identify, unlock, switch the interface, then Modbus at 254 inside the modem's wrap.
TEST_F(SimBus, HartHandshakeThenWrappedModbusBehindTheModem) {
    bus.setPaceAtWireSpeed(true);
    RawClient raw(bus.devicePath(), B1200);
    ASSERT_TRUE(raw.ok());
    const ModemFraming modem;  // the sensors' defaults
    const std::size_t leadIn = static_cast<std::size_t>(modem.junkBytes + modem.preamble);
    auto withPreamble = [](Bytes b) {
        b.insert(b.begin(), 5, 0xFF);
        return b;
    };

    raw.send(withPreamble({0x02, 0x80, 0x00, 0x00, 0x82}));
    const Bytes id = raw.receive(leadIn + 29);
    ASSERT_EQ(id.size(), leadIn + 29);
    const Bytes f(id.begin() + static_cast<std::ptrdiff_t>(leadIn), id.end());
    EXPECT_EQ(f[8], 21) << "device type: the model of the first sensor";
    const int dt = ((f[7] << 8 | f[8]) & 0x3FFF) + 0x8000;

    for (const auto& [reg, value] : {std::pair{1818, 16000}, std::pair{93, 3}}) {
        Bytes w{0x82,
                static_cast<std::uint8_t>(dt >> 8),
                static_cast<std::uint8_t>(dt & 0xFF),
                0x00,
                f[16],
                f[17],
                0x80,
                0x04,
                static_cast<std::uint8_t>(reg >> 8),
                static_cast<std::uint8_t>(reg & 0xFF),
                static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value & 0xFF)};
        w.push_back(hartChecksum(w.data(), w.size()));
        raw.send(withPreamble(w));
        ASSERT_EQ(raw.receive(leadIn + 15).size(), leadIn + 15) << "register " << reg;
    }
    EXPECT_TRUE(one->modbusOverModem());

    Bytes rtu{0xFE, 0x03, 0x00, 0x05, 0x00, 0x01};
    appendCrc(rtu);
    raw.send(withPreamble({0x86, 0xFE, 0x03, 0x00, 0x05, 0x00, 0x01, 0x02, rtu[6], rtu[7]}));
    const Bytes reply = raw.receive(leadIn + 9);
    EXPECT_EQ(reply, modemReply(modbusReadReply(254, {350}), Framing::ModemWrapped, modem));
}

// Which of `count` reads of registers 100.. (all written at once, each register holding 1000 plus
// its offset) were answered late, by the bus's own record of when it took each request and sent
// its reply: at least half of `lateMs` after it, where the others go at once, before every late
// one (a client read late by a busy machine moves neither). Empty when a reply did not come whole
// and right, or one not held back came after a held one.
std::vector<bool> lateReads(SensorBus& bus, Sensor& sensor, const LateReplies& late, int count) {
    for (int i = 0; i < count; ++i) sensor.setReg(static_cast<std::uint16_t>(100 + i), 1000 + i);
    bus.setLateReplies(late);
    RawClient raw(bus.devicePath(), B9600);
    if (!raw.ok()) return {};
    Bytes all;
    for (int i = 0; i < count; ++i) {
        const Bytes r = readRequest(sensor.address(), 100 + i, 1);
        all.insert(all.end(), r.begin(), r.end());
    }
    bus.startRecord();
    raw.send(all);
    Bytes stream;
    while (stream.size() < 7u * count) {
        const Bytes chunk = raw.receive(1);
        if (chunk.empty()) return {};
        stream.insert(stream.end(), chunk.begin(), chunk.end());
    }
    for (std::size_t p = 0; p + 7 <= stream.size(); p += 7) {
        const std::uint8_t* reply = stream.data() + p;
        const int i = (reply[3] << 8 | reply[4]) - 1000;
        if (modbusCrc(reply, 7) != 0 || i < 0 || i >= count) return {};
    }
    const std::vector<SensorBus::Exchange> record = bus.record();
    if (record.size() != static_cast<std::size_t>(count)) return {};
    std::vector<bool> wasLate(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < record.size(); ++k) {
        if (record[k].request.start != 100 + k || !record[k].answered) return {};
        wasLate[k] = *record[k].answered - record[k].taken >= std::chrono::milliseconds(late.minMs / 2);
    }
    // The replies not held back went meanwhile: on the line before every held one.
    bool heldSeen = false;
    for (std::size_t p = 0; p + 7 <= stream.size(); p += 7) {
        const bool held = wasLate[static_cast<std::size_t>((stream[p + 3] << 8 | stream[p + 4]) - 1000)];
        if (!held && heldSeen) return {};
        heldSeen = heldSeen || held;
    }
    bus.setLateReplies({});
    return wasLate;
}

TEST_F(SimBus, LateRepliesComeAsLateAsAskedForTheSeedsShareOfTheRequests) {
    const LateReplies late{50, 300, 300, 7};
    const std::vector<bool> first = lateReads(bus, *one, late, 16);
    ASSERT_EQ(first.size(), 16u);
    const auto held = std::count(first.begin(), first.end(), true);
    EXPECT_GT(held, 1);
    EXPECT_LT(held, 15);
    EXPECT_EQ(lateReads(bus, *one, late, 16), first) << "the same seed holds back the same replies";
    EXPECT_NE(lateReads(bus, *one, {50, 300, 300, 8}, 16), first) << "another seed, others";
    const std::vector<bool> all = lateReads(bus, *one, {100, 300, 300, 7}, 4);
    EXPECT_EQ(std::count(all.begin(), all.end(), true), 4);
}

// What became of `count` reads of registers 100.. sent at once (each register holding 1000 plus its
// offset), by the bus's own record: 'q' the request lost (never taken), 'r' the reply lost (taken,
// never answered), 'a' answered, the reply whole and right on the line. Empty when the line showed
// otherwise.
std::string lostReads(SensorBus& bus, Sensor& sensor, const LostFrames& lost, int count) {
    for (int i = 0; i < count; ++i) sensor.setReg(static_cast<std::uint16_t>(100 + i), 1000 + i);
    RawClient raw(bus.devicePath(), B9600);
    if (!raw.ok()) return {};
    Bytes all;
    for (int i = 0; i < count; ++i) {
        const Bytes r = readRequest(sensor.address(), 100 + i, 1);
        all.insert(all.end(), r.begin(), r.end());
    }
    const std::uint64_t received = bus.framesReceived();
    bus.setLostFrames(lost);
    bus.startRecord();
    raw.send(all);
    if (!testutil::waitUntil([&] { return bus.framesReceived() >= received + count; },
                             std::chrono::seconds(5), "every request read"))
        return {};
    bus.settle();
    bus.setLostFrames({});
    std::string fate(static_cast<std::size_t>(count), 'q');
    int answered = 0;
    for (const SensorBus::Exchange& e : bus.record()) {
        const int i = e.request.start - 100;
        if (i < 0 || i >= count) return {};
        fate[static_cast<std::size_t>(i)] = e.answered ? 'a' : 'r';
        answered += e.answered ? 1 : 0;
    }
    const Bytes stream = raw.receive(7u * answered);
    if (stream.size() != 7u * answered) return {};
    for (std::size_t p = 0; p + 7 <= stream.size(); p += 7) {
        const int i = (stream[p + 3] << 8 | stream[p + 4]) - 1000;
        if (modbusCrc(stream.data() + p, 7) != 0 || i < 0 || i >= count ||
            fate[static_cast<std::size_t>(i)] != 'a')
            return {};
    }
    return fate;
}

TEST_F(SimBus, LostFramesLoseTheSeedsShareOfTheRequestsAndOfTheReplies) {
    const std::uint64_t requests = bus.requestsLost(), replies = bus.repliesLost();
    const std::string first = lostReads(bus, *one, {30, 30, 5}, 20);
    ASSERT_EQ(first.size(), 20u);
    const auto count = [&](char c) { return std::count(first.begin(), first.end(), c); };
    EXPECT_GT(count('q'), 0) << first;
    EXPECT_GT(count('r'), 0) << first;
    EXPECT_GT(count('a'), 0) << first;
    EXPECT_EQ(bus.requestsLost() - requests, static_cast<std::uint64_t>(count('q')));
    EXPECT_EQ(bus.repliesLost() - replies, static_cast<std::uint64_t>(count('r')));
    EXPECT_EQ(lostReads(bus, *one, {30, 30, 5}, 20), first) << "the same seed loses the same frames";
    EXPECT_NE(lostReads(bus, *one, {30, 30, 6}, 20), first) << "another seed, others";
    EXPECT_EQ(lostReads(bus, *one, {100, 0, 5}, 3), "qqq");
    EXPECT_EQ(lostReads(bus, *one, {0, 100, 5}, 3), "rrr");
    EXPECT_EQ(lostReads(bus, *one, {}, 3), "aaa") << "the line clean again";

    // A write whose echo is lost was taken all the same.
    bus.setLostFrames({0, 100, 1});
    ModbusClient client(bus.devicePath());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.write(1, 120, {4242}), -1) << "no echo";
    bus.setLostFrames({});
    EXPECT_EQ(one->reg(120), 4242);
}

// Readdressed replies: each of 20 reads sent one by one comes back whole, its value its own, from
// the sensor's address or, for the seed's share, from the other address; the same seed picks the
// same replies, and 0 % leaves them all the sensor's.
std::string readdressedReads(SensorBus& bus, Sensor& sensor, const ReaddressedReplies& readdressed) {
    constexpr int kCount = 20;
    RawClient raw(bus.devicePath(), B9600);
    if (!raw.ok()) return {};
    bus.setReaddressedReplies(readdressed);
    std::string from;
    for (int i = 0; i < kCount; ++i) {
        sensor.setReg(static_cast<std::uint16_t>(100 + i), static_cast<std::uint16_t>(1000 + i));
        raw.send(readRequest(sensor.address(), 100 + i, 1));
        const Bytes r = raw.receive(7);
        if (r.size() != 7 || modbusCrc(r.data(), 7) != 0 || r[1] != 3 || (r[3] << 8 | r[4]) != 1000 + i)
            break;
        from += r[0] == sensor.address() ? 's' : r[0] == readdressed.address ? 'o' : '?';
    }
    bus.setReaddressedReplies({});
    return from;
}

TEST_F(SimBus, ReaddressedRepliesBearTheOtherAddressForTheSeedsShare) {
    const std::string first = readdressedReads(bus, *one, {40, 7, 3});
    ASSERT_EQ(first.size(), 20u) << first;
    EXPECT_NE(first.find('o'), std::string::npos) << first;
    EXPECT_NE(first.find('s'), std::string::npos) << first;
    EXPECT_EQ(first.find('?'), std::string::npos) << first;
    EXPECT_EQ(readdressedReads(bus, *one, {40, 7, 3}), first) << "the same seed, the same replies";
    EXPECT_EQ(readdressedReads(bus, *one, {0, 7, 3}), std::string(20, 's'));
}

// Dropouts: reads of register 100 sent one by one, each given 100 ms for its reply: 'a' answered
// with its value, '-' none. The bus's record holds the answered ones only.
std::string readsThroughDropouts(SensorBus& bus, Sensor& sensor, const std::vector<Dropout>& dropouts,
                                 int answeredAfterLast, std::vector<SensorBus::DropoutSpan>& spans) {
    sensor.setReg(100, 4321);
    RawClient raw(bus.devicePath(), B9600);
    if (!raw.ok()) return {};
    bus.setDropouts(dropouts);
    bus.startRecord();
    std::string fates;
    // Until every dropout is over and as many reads came through after the last; bounded.
    for (int i = 0; i < 200; ++i) {
        const std::size_t begun = bus.dropoutSpans().size();
        const std::size_t tail = fates.size() - std::min(fates.size(), fates.find_last_of('-') + 1);
        if (begun == dropouts.size() && !fates.empty() && fates.back() == 'a' &&
            static_cast<int>(tail) >= answeredAfterLast)
            break;
        raw.send(readRequest(sensor.address(), 100, 1));
        const Bytes r = raw.receive(7, std::chrono::milliseconds(100));
        if (r.empty()) {
            fates += '-';
            continue;
        }
        if (r.size() != 7 || modbusCrc(r.data(), 7) != 0 || (r[3] << 8 | r[4]) != 4321) return "bad reply";
        fates += 'a';
    }
    spans = bus.dropoutSpans();
    bus.setDropouts({});
    const std::vector<SensorBus::Exchange> record = bus.record();
    if (static_cast<std::size_t>(std::count(fates.begin(), fates.end(), 'a')) != record.size())
        return "record differs: " + fates;
    for (const SensorBus::Exchange& e : record)
        for (const SensorBus::DropoutSpan& span : spans)
            if (e.taken >= span.from && e.taken < span.until) return "a request heard while off: " + fates;
    return fates;
}

TEST_F(SimBus, DropoutsCutTheSensorsOffForTheirTimeAfterTheRequestsHeard) {
    const std::uint64_t unheard = bus.requestsUnheard();
    std::vector<SensorBus::DropoutSpan> spans;
    const std::string fates = readsThroughDropouts(bus, *one, {{3, 400}, {2, 300}}, 2, spans);
    // Three heard, none for 400 ms, two heard, none for 300 ms, and heard again.
    const std::size_t firstGap = fates.find('-');
    ASSERT_EQ(firstGap, 3u) << fates;
    const std::size_t back = fates.find('a', firstGap);
    ASSERT_NE(back, std::string::npos) << fates;
    EXPECT_GE(back - firstGap, 1u) << fates;
    EXPECT_EQ(fates.substr(back, 3), "aa-") << fates;
    const std::size_t secondBack = fates.find('a', back + 2);
    ASSERT_NE(secondBack, std::string::npos) << fates;
    EXPECT_GE(secondBack - (back + 2), 1u) << fates;
    EXPECT_EQ(bus.requestsUnheard() - unheard,
              static_cast<std::uint64_t>(std::count(fates.begin(), fates.end(), '-')));
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].until - spans[0].from, std::chrono::milliseconds(400));
    EXPECT_EQ(spans[1].until - spans[1].from, std::chrono::milliseconds(300));
    EXPECT_TRUE(bus.dropoutSpans().empty()) << "an empty list clears them";
}

// A dropout of one sensor: its supply fails, so it hears nothing for the span while the other
// hears and answers as before. Reads of register 100 go to each sensor in turn, each given 100 ms
// for its reply: 'a' answered by the sensor asked with its own value, '-' none.
TEST_F(SimBus, ADropoutOfOneSensorCutsItOffAloneForItsTime) {
    one->setReg(100, 1111);
    two->setReg(100, 2222);
    RawClient raw(bus.devicePath(), B9600);
    ASSERT_TRUE(raw.ok());
    const std::uint64_t unheard = bus.requestsUnheard();
    // Sensor 2 drops off once it has heard four requests (two of them its own).
    bus.setDropouts({{4, 400, 2}});
    bus.startRecord();
    std::string fates[2];
    for (int i = 0; i < 40; ++i) {
        const int address = 1 + i % 2;
        raw.send(readRequest(address, 100, 1));
        const Bytes r = raw.receive(7, std::chrono::milliseconds(100));
        if (r.empty()) {
            fates[address - 1] += '-';
            continue;
        }
        ASSERT_EQ(r.size(), 7u);
        ASSERT_EQ(modbusCrc(r.data(), 7), 0);
        EXPECT_EQ(r[0], address);
        EXPECT_EQ(r[3] << 8 | r[4], address == 1 ? 1111 : 2222);
        fates[address - 1] += 'a';
    }
    const std::vector<SensorBus::DropoutSpan> spans = bus.dropoutSpans();
    const std::vector<SensorBus::Exchange> record = bus.record();
    bus.setDropouts({});
    EXPECT_EQ(fates[0], std::string(20, 'a')) << "sensor 1 hears on";
    ASSERT_EQ(fates[1].substr(0, 2), "aa") << fates[1];
    const std::size_t back = fates[1].find('a', 2);
    ASSERT_NE(back, std::string::npos) << fates[1];
    EXPECT_GE(back, 3u) << fates[1];
    EXPECT_EQ(fates[1].find('-', back), std::string::npos) << "heard again after its span: " << fates[1];
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].address, 2);
    EXPECT_EQ(spans[0].until - spans[0].from, std::chrono::milliseconds(400));
    const auto missed = static_cast<std::uint64_t>(std::count(fates[1].begin(), fates[1].end(), '-'));
    EXPECT_EQ(bus.requestsUnheard() - unheard, missed);
    // The record holds the requests heard: all of sensor 1's, none of sensor 2's in its span.
    EXPECT_EQ(record.size(), 40u - missed);
    for (const SensorBus::Exchange& e : record) {
        if (e.request.address == 2) {
            EXPECT_FALSE(e.taken >= spans[0].from && e.taken < spans[0].until) << "a request heard while off";
        }
    }
}

// Readdressed replies by sensor: with a share of 100 %, sensor 1's replies bear address 2 and
// sensor 2's address 1, each with its own values; a sensor no pair names takes `address`, and a
// reply that would bear its own sensor's address goes out as it is, not counted.
TEST_F(SimBus, ReaddressedRepliesOfEachSensorMayBearTheOthersAddress) {
    one->setReg(100, 1111);
    two->setReg(100, 2222);
    RawClient raw(bus.devicePath(), B9600);
    ASSERT_TRUE(raw.ok());
    const auto readFrom = [&raw](int address) -> std::pair<int, int> {
        raw.send(readRequest(address, 100, 1));
        const Bytes r = raw.receive(7);
        if (r.size() != 7 || modbusCrc(r.data(), 7) != 0) return {-1, -1};
        return {r[0], r[3] << 8 | r[4]};
    };
    const std::uint64_t readdressed = bus.repliesReaddressed();
    bus.setReaddressedReplies({100, 0, 1, -1, {{1, 2}, {2, 1}}});
    EXPECT_EQ(readFrom(1), std::make_pair(2, 1111));
    EXPECT_EQ(readFrom(2), std::make_pair(1, 2222));
    EXPECT_EQ(bus.repliesReaddressed() - readdressed, 2u);
    bus.setReaddressedReplies({100, 2, 1, -1, {{2, 7}}});
    EXPECT_EQ(readFrom(1), std::make_pair(2, 1111));
    EXPECT_EQ(readFrom(2), std::make_pair(7, 2222));
    bus.setReaddressedReplies({100, 2, 1});
    EXPECT_EQ(readFrom(2), std::make_pair(2, 2222)) << "its own address: as it is";
    EXPECT_EQ(bus.repliesReaddressed() - readdressed, 4u);
    bus.setReaddressedReplies({});
}

TEST_F(SimBus, AReplyHeldBackStillArrivesWhileTheSensorIsOffTheLine) {
    one->setReg(100, 4321);
    RawClient raw(bus.devicePath(), B9600);
    ASSERT_TRUE(raw.ok());
    bus.setLateReplies({100, 300, 300, 1});
    bus.setDropouts({{1, 2000}});
    const std::uint64_t received = bus.framesReceived();
    raw.send(readRequest(1, 100, 1));
    ASSERT_TRUE(testutil::waitUntil([&] { return bus.framesReceived() > received; }, std::chrono::seconds(2),
                                    "the first request read"));
    raw.send(readRequest(1, 100, 1));  // unheard: the dropout begins
    const Bytes r = raw.receive(14, std::chrono::milliseconds(1000));
    const std::vector<SensorBus::DropoutSpan> spans = bus.dropoutSpans();
    bus.setLateReplies({});
    bus.setDropouts({});
    ASSERT_EQ(r.size(), 7u) << "the held reply, and none to the unheard request";
    EXPECT_EQ(r[3] << 8 | r[4], 4321);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_GT(spans[0].until, raw.last) << "it came while the sensor was off the line";
}

TEST(SimBusPort, VanishesAndComesBackUnderItsStableName) {
    const testutil::TempDir dir("kavsim");
    const std::string stable = (dir / "ttySIM0").string();
    SensorBus bus;
    bus.addSensor(cfg(1));
    bus.setStablePath(stable);
    ASSERT_TRUE(bus.start());
    EXPECT_EQ(bus.devicePath(), stable);
    EXPECT_EQ(std::filesystem::read_symlink(stable).string(), bus.ptsPath());

    std::vector<std::uint16_t> regs(1);
    {
        ModbusClient client(stable);
        ASSERT_TRUE(client.connected());
        ASSERT_EQ(client.read(1, 5, regs), 1);

        const std::string before = bus.ptsPath();
        bus.vanish();
        EXPECT_FALSE(bus.present());
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stable)));
        EXPECT_EQ(client.read(1, 5, regs), -1) << "the old device is hung up";

        ASSERT_TRUE(bus.comeBack());
        EXPECT_NE(bus.ptsPath(), before) << "a new pseudo-terminal while the old one is still held";
    }
    ModbusClient again(stable);
    ASSERT_TRUE(again.connected());
    EXPECT_EQ(again.read(1, 5, regs), 1);
    bus.stop();
}

}  // namespace
}  // namespace sensorsim
