// The link's port object on a real pseudo-terminal: opening by COM name, the read policy of
// the RS-485 and FSK links, the frame trace, and recovery when the port vanishes.
#include "link/tcom.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/wait.h"
#include "platform/clock.h"
#include "sensorsim/bus.h"
#include "sensorsim/frame.h"

namespace linktest {
namespace {

TEST(DoCrc, ReturnsTheModbusCrcWithItsBytesExchanged) {
    const std::string abc = "abc";
    EXPECT_EQ(tcom::do_crc(reinterpret_cast<const std::uint8_t*>(abc.data()), 3), 0x4957);
    // Stored high byte first, a frame followed by its CRC checks to 0, as the executor tests replies.
    std::vector<std::uint8_t> frame{0x07, 0x10, 0xFD, 0xFE, 0x00, 0x01, 0x02, 0x00, 0x18};
    const std::uint16_t crc = tcom::do_crc(frame.data(), static_cast<int>(frame.size()));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    EXPECT_EQ(tcom::do_crc(frame.data(), static_cast<int>(frame.size())), 0);
    EXPECT_EQ(sensorsim::modbusCrc(frame.data(), frame.size() - 2),
              static_cast<std::uint16_t>(crc << 8 | crc >> 8))
        << "the simulator's independent CRC agrees";
}

TEST(TraceBytes, RendersTwoUpperCaseDigitsAndABlankPerByte) {
    const std::uint8_t bytes[] = {0x01, 0xA0};
    EXPECT_EQ(traceBytes(bytes, 2), "01 A0 ");
    EXPECT_EQ(traceBytes(bytes, 0), "");
}

TEST_F(LinkOnSim, InitParsesTheComNumberAndReportsAFailedOpen) {
    setenv(comVar(12).c_str(), sim.bus.devicePath().c_str(), 1);
    struct Case {
        const char* name;
        bool ok;
        int res;
        int ncom;
    };
    const Case cases[] = {{"COM12", true, 0, 12}, {"COM42", false, -1, 0}, {"LPT1", false, -1, 0}};
    for (const Case& c : cases) {
        tcom port(link);
        int res = 99;
        EXPECT_EQ(port.init(c.name, res), c.ok) << c.name;
        EXPECT_EQ(res, c.res) << c.name;
        EXPECT_EQ(port.ncom, c.ncom) << c.name;
        EXPECT_EQ(port.hCom(), c.ok) << c.name;
    }
    unsetenv(comVar(12).c_str());
}

// Each exchange waits until the simulator has answered (or read the request it ignores), so the
// first read finds the whole of what will come at once. Then a reply whose last two bytes come
// 60 ms after the rest, read from once its head is in: on the RS-485 link the further reads, each
// waiting 20 ms for a byte, collect the tail.
TEST_F(LinkOnSim, ReadPolicyOfTheTwoLinkKinds) {
    struct Case {
        const char* name;
        int fsk;
        sensorsim::Faults faults;
        bool ok;
        int len;
        int reads;
    };
    const Case cases[] = {
        {"RS-485, whole reply: no further read", 0, {}, true, 7, 1},
        {"RS-485, nothing came: no further read", 0, {.silent = true}, false, 0, 1},
        {"RS-485, short reply: ten further reads", 0, {.dropLastBytes = 2}, false, 5, 11},
        {"FSK, whole reply: no further read", 1, {}, true, 7, 1},
        {"FSK, silent line: ten further reads", 1, {.silent = true}, false, 0, 11},
    };
    ASSERT_TRUE(link.opencom(kCom));
    const std::vector<std::uint8_t> request = versionRequest();
    const auto send = [&] {
        return link.ccom->Send(request.data(), static_cast<std::uint32_t>(request.size()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.fl_fsk = c.fsk;
        sensor->setFaults(c.faults);
        const auto frames = sim.bus.framesReceived();
        const auto replies = sim.bus.repliesSent();
        ASSERT_TRUE(send());
        if (c.faults.silent) {
            ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.framesReceived() > frames; },
                                            std::chrono::seconds(10), "the request read by the simulator"));
        } else {
            ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.repliesSent() > replies; },
                                            std::chrono::seconds(10), "the reply sent"));
        }
        std::uint8_t buf[7 + 20] = {};
        int len = -1;
        EXPECT_EQ(link.ccom->rece(buf, 7, len), c.ok);
        EXPECT_EQ(len, c.len);
        EXPECT_EQ(link.ccom->readsInLastRece(), c.reads);
        if (c.ok) {
            EXPECT_EQ(sensorsim::Bytes(buf, buf + 7), sensorsim::modbusReadReply(1, {350}));
        }
    }

    // Read from once the simulator's record shows the head handed to the line, the first read
    // finds it at once, and the further reads then span at least 220 ms: eight waits of 20 ms for
    // a byte, the pause of 20 ms, two more waits. A tail written within that of the rece's start
    // must be collected. A busy machine may hold the simulator's tail past that span (the link
    // then rightly gives up), have it send the reply whole, or hold the link's first read until
    // the tail is in: such a run tells nothing of the further reads, and goes again.
    SCOPED_TRACE("RS-485, tail 60 ms late: still collected");
    constexpr auto kFurtherReadsSpan = std::chrono::milliseconds(8 * 20 + 20 + 2 * 20);
    const auto ms = [](platform::Clock::duration d) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
    };
    link.fl_fsk = 0;
    sensor->setFaults({.lateBytes = 2, .lateMs = 60});
    bool judged = false;
    testutil::Deadline deadline("a run in which the simulator wrote the tail within the link's further reads",
                                std::chrono::seconds(60));
    while (!judged && !deadline.passed()) {
        sim.bus.startRecord();
        const platform::Clock::time_point sent = platform::Clock::now();
        ASSERT_TRUE(send());
        std::vector<sensorsim::SensorBus::Exchange> record;
        ASSERT_TRUE(testutil::waitUntil(
            [&] {
                record = sim.bus.record();
                return !record.empty() && (record[0].brokeOff || record[0].written);
            },
            std::chrono::seconds(10), "the reply's head written to the line"));
        std::uint8_t buf[7 + 20] = {};
        int len = -1;
        const platform::Clock::time_point start = platform::Clock::now();
        const bool ok = link.ccom->rece(buf, 7, len);
        const platform::Clock::time_point end = platform::Clock::now();
        ASSERT_TRUE(testutil::waitUntil(
            [&] {
                record = sim.bus.record();
                return record.size() == 1 && record[0].written;
            },
            std::chrono::seconds(10), "the reply's tail written to the line"));
        const sensorsim::SensorBus::Exchange& e = record[0];
        const int reads = link.ccom->readsInLastRece();
        const bool wholeAtFirstRead = reads == 1 && len == 7;
        judged = e.brokeOff && *e.written < start + kFurtherReadsSpan && !wholeAtFirstRead;
        if (!judged) {
            link.ccom->discardInput();  // a tail too late for the reads
            continue;
        }
        const std::string told = "; the rece ran from +" + ms(start - sent) + " to +" + ms(end - sent) +
                                 " in " + std::to_string(reads) +
                                 " reads, the simulator wrote the head by +" + ms(*e.brokeOff - sent) +
                                 " and the tail by +" + ms(*e.written - sent);
        EXPECT_TRUE(ok && len == 7) << "the tail not collected: " << len << " bytes read" << told;
        EXPECT_EQ(sensorsim::Bytes(buf, buf + 7), sensorsim::modbusReadReply(1, {350})) << told;
    }
}

TEST_F(LinkOnSim, TraceShowsEveryFrameSentAndTheFirstReadOfEachReply) {
    link.setlog(&captured);
    fl_debug = 1;
    ASSERT_TRUE(link.opencom(kCom));
    const std::vector<std::uint8_t> request = versionRequest();
    ASSERT_TRUE(link.ccom->Send(request.data(), static_cast<std::uint32_t>(request.size())));
    ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.repliesSent() == 1; }));
    std::uint8_t buf[27];
    int len = 0;
    ASSERT_TRUE(link.ccom->rece(buf, 7, len));
    const sensorsim::Bytes reply = sensorsim::modbusReadReply(1, {350});
    EXPECT_EQ(captured.lines, (std::vector<std::string>{"Send(0):01 03 00 05 00 01 94 0B ",
                                                        "Recive(ok,7,7)" + traceBytes(reply.data(), 7)}));

    captured.lines.clear();
    fl_debug = 0;
    ASSERT_TRUE(link.ccom->Send(request.data(), static_cast<std::uint32_t>(request.size())));
    EXPECT_TRUE(captured.lines.empty()) << "no trace with the switch off";
}

TEST_F(LinkOnSim, FailedWriteIsTracedWithItsErrorCode) {
    link.setlog(&captured);
    fl_debug = 1;
    ASSERT_TRUE(link.opencom(kCom));
    sim.bus.vanish();
    const std::uint8_t frame[] = {0x01, 0xA0};
    EXPECT_FALSE(link.ccom->Send(frame, 2));
    const std::string code = std::to_string(EIO);
    EXPECT_EQ(captured.lines, (std::vector<std::string>{"Send ERR=" + code, "Send ERR=" + code,
                                                        "Send(" + code + "):01 A0 "}));
}

TEST_F(LinkOnSim, PortThatVanishedRecoversOnTheNextFrameOnceItIsBack) {
    ASSERT_TRUE(link.opencom(kCom));
    const std::vector<std::uint8_t> request = versionRequest();
    const auto size = static_cast<std::uint32_t>(request.size());
    sim.bus.vanish();
    EXPECT_FALSE(link.ccom->Send(request.data(), size));
    EXPECT_FALSE(link.ccom->hCom()) << "the reopen found no port: closed, no stale handle";
    std::uint8_t buf[27];
    int len = -1;
    EXPECT_FALSE(link.ccom->rece(buf, 7, len));
    EXPECT_EQ(len, 0);

    ASSERT_TRUE(sim.bus.comeBack());
    ASSERT_TRUE(link.ccom->Send(request.data(), size)) << "the next frame reopens the port";
    EXPECT_TRUE(link.ccom->hCom());
    EXPECT_EQ(link.ccom->ncom, kCom);
    ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.repliesSent() == 1; }));
    EXPECT_TRUE(link.ccom->rece(buf, 7, len));
    EXPECT_EQ(len, 7);
}

// While the search scans ports, ncom0 names another port than the one the object has open.
TEST_F(LinkOnSim, FailedWriteReopensThePortsOwnNumberNotNcom0) {
    MappedBus other(43, "ttySIM43");
    other.bus.addSensor(sensorAt(1));
    ASSERT_TRUE(other.bus.start());
    ASSERT_TRUE(link.opencom(kCom));
    link.ncom0 = 43;
    const std::vector<std::uint8_t> request = versionRequest();
    const auto size = static_cast<std::uint32_t>(request.size());

    sim.bus.vanish();
    ASSERT_TRUE(sim.bus.comeBack());
    EXPECT_FALSE(link.ccom->Send(request.data(), size)) << "the frame on the hung-up device is lost";
    EXPECT_TRUE(link.ccom->hCom()) << "reopened at once";
    ASSERT_TRUE(link.ccom->Send(request.data(), size));
    ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.repliesSent() == 1; }));
    EXPECT_EQ(other.bus.framesReceived(), 0u);
    EXPECT_EQ(link.ccom->ncom, kCom);
}

TEST_F(LinkOnSim, NothingMovesWhileTheComputerSuspends) {
    ASSERT_TRUE(link.opencom(kCom));
    sensor->setReg(6, 1234);
    std::vector<std::uint8_t> other{0x01, 0x03, 0x00, 0x06, 0x00, 0x01};
    sensorsim::appendCrc(other);
    fl_suspend = true;
    EXPECT_FALSE(link.ccom->Send(other.data(), static_cast<std::uint32_t>(other.size())));
    std::uint8_t buf[27];
    int len = -1;
    EXPECT_FALSE(link.ccom->rece(buf, 7, len));
    EXPECT_EQ(len, 0);
    fl_suspend = false;

    // The bus answers in order: had the first frame gone out, its reply would come first.
    const std::vector<std::uint8_t> request = versionRequest();
    ASSERT_TRUE(link.ccom->Send(request.data(), static_cast<std::uint32_t>(request.size())));
    ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.repliesSent() >= 1; }));
    ASSERT_TRUE(link.ccom->rece(buf, 7, len));
    EXPECT_EQ(sensorsim::Bytes(buf, buf + 7), sensorsim::modbusReadReply(1, {350}));
    EXPECT_EQ(sim.bus.framesReceived(), 1u);
}

}  // namespace
}  // namespace linktest
