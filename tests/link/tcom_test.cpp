// The link's port object on a real pseudo-terminal: opening by COM name, the read policy of
// the RS-485 and FSK links, the frame trace, and recovery when the port vanishes.
#include "link/tcom.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/link_port_fixture.h"
#include "common/wait.h"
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
// first read finds the whole of what will come at once.
TEST_F(LinkOnSim, ReadPolicyOfTheTwoLinkKinds) {
    struct Case {
        const char* name;
        int fsk;
        sensorsim::Faults faults;
        bool ok;
        int len;
        int reads;  // -1: not fixed
    };
    const Case cases[] = {
        {"RS-485, whole reply: no further read", 0, {}, true, 7, 1},
        {"RS-485, nothing came: no further read", 0, {.silent = true}, false, 0, 1},
        {"RS-485, short reply: ten further reads", 0, {.dropLastBytes = 2}, false, 5, 11},
        {"RS-485, tail 60 ms late: still collected", 0, {.lateBytes = 2, .lateMs = 60}, true, 7, -1},
        {"FSK, whole reply: no further read", 1, {}, true, 7, 1},
        {"FSK, silent line: ten further reads", 1, {.silent = true}, false, 0, 11},
    };
    ASSERT_TRUE(link.opencom(kCom));
    const std::vector<std::uint8_t> request = versionRequest();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.fl_fsk = c.fsk;
        sensor->setFaults(c.faults);
        const auto frames = sim.bus.framesReceived();
        const auto replies = sim.bus.repliesSent();
        ASSERT_TRUE(link.ccom->Send(request.data(), static_cast<std::uint32_t>(request.size())));
        if (c.faults.silent) {
            ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.framesReceived() > frames; }));
        } else if (c.faults.lateBytes == 0) {
            ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.repliesSent() > replies; }));
        }
        std::uint8_t buf[7 + 20] = {};
        int len = -1;
        EXPECT_EQ(link.ccom->rece(buf, 7, len), c.ok);
        EXPECT_EQ(len, c.len);
        if (c.reads >= 0) {
            EXPECT_EQ(link.ccom->readsInLastRece(), c.reads);
        }
        if (c.ok) {
            EXPECT_EQ(sensorsim::Bytes(buf, buf + 7), sensorsim::modbusReadReply(1, {350}));
        }
        ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.repliesSent() > replies || c.faults.silent; }));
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
