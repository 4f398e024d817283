// The link's port operations and settings: the code mapping of the constructor, open and close
// with the polling thread, the speed change, and the hand-over of log lines to the UI thread.
#include <gtest/gtest.h>

#include <thread>

#include "common/link_port_fixture.h"
#include "common/wait.h"
#include "link/tcol.h"

namespace linktest {
namespace {

TEST(TcolSettings, ConstructorMapsTheSettingsCodes) {
    struct Case {
        int baudCode;
        std::uint32_t baud;
    };
    // Codes 0 and 100, which name no speed, both give 9600; every other code maps to its own rate,
    // e.g. 16 gives 19200.
    const Case bauds[] = {{1, 1200},    {2, 2400},     {4, 4800},     {8, 9600},     {0, 9600},
                          {12, 14400},  {16, 19200},   {24, 28800},   {32, 38400},   {48, 57600},
                          {96, 115200}, {192, 230400}, {384, 460800}, {768, 921600}, {100, 9600}};
    for (const Case& c : bauds) EXPECT_EQ(baudFromCode(c.baudCode), c.baud) << "code " << c.baudCode;

    struct Code {
        int code;
        std::uint8_t windowsValue;
    };
    // Codes 0, 1 and 2 pass through unchanged for parity and for stop bits alike; the larger codes
    // tried here (5, and 7 for stop bits) give 2.
    for (const Code c : {Code{0, 0}, Code{1, 1}, Code{2, 2}, Code{5, 2}}) {
        EXPECT_EQ(parityFromCode(c.code), c.windowsValue) << "parity " << c.code;
        EXPECT_EQ(stopBitsFromCode(c.code), c.windowsValue) << "stop bits " << c.code;
    }
    EXPECT_EQ(stopBitsFromCode(7), 2);

    // Baud code 16 gives 19200 and the byte size is 8; parity code 1 and stop-bit code 0 are
    // stored as they are; the last argument becomes the flag word untouched.
    const tcol link(0, 16, 1, 0, 1, 0x1234);
    EXPECT_EQ(link.dcb.BaudRate, 19200u);
    EXPECT_EQ(link.dcb.ByteSize, 8);
    EXPECT_EQ(link.dcb.Parity, 1);
    EXPECT_EQ(link.dcb.StopBits, 0);
    EXPECT_EQ(link.dcb.Flags, 0x1234u) << "the flag word is taken unchanged";
    EXPECT_EQ(link.fl_fsk, 1);
    EXPECT_EQ(link.fl_bt, 0);
    EXPECT_EQ(tcol(0, 8, 2, 2, 2, 131).fl_bt, 1);

    // The stored settings carry over to the platform's serial settings: parity 1 becomes Odd, stop
    // bits 0 become One, the baud and flags stay as they are.
    const platform::SerialSettings s = serialSettings(link.dcb);
    EXPECT_EQ(s.baud, 19200u);
    EXPECT_EQ(s.parity, platform::Parity::Odd);
    EXPECT_EQ(s.stopBits, platform::StopBits::One);
    EXPECT_EQ(s.flags, 0x1234u);
}

// A successful open sets the connected state to 1, starts the polling thread and records the port
// number both on the link and on its port object.
TEST_F(LinkOnSim, OpenAndCloseMoveTheLinkState) {
    ASSERT_TRUE(link.opencom(kCom));
    EXPECT_EQ(link.t_connect, 1);
    EXPECT_EQ(link.fl_mth, 1);
    EXPECT_NE(link.mth, nullptr);
    EXPECT_EQ(link.ncomcur, kCom);
    ASSERT_NE(link.ccom, nullptr);
    EXPECT_EQ(link.ccom->ncom, kCom);
    EXPECT_TRUE(link.ccom->hCom());
    EXPECT_EQ(sim.bus.wireTiming().baud, 9600u);
    // A pseudo-terminal keeps no parity bit: start, 8 data bits and the two stop bits remain.
    EXPECT_EQ(sim.bus.wireTiming().bitsPerChar, 11);

    // The port object is kept so the refused second open can be shown to leave the same object in
    // place.
    const tcom* port = link.ccom.get();
    EXPECT_FALSE(link.opencom(kCom)) << "an open port is never reopened";
    EXPECT_EQ(link.ccom.get(), port);
    EXPECT_EQ(link.t_connect, 1);

    // Closing clears the state, the thread and the port, so the same device can be opened again at
    // once.
    link.closecom();
    EXPECT_EQ(link.t_connect, 0);
    EXPECT_EQ(link.fl_mth, 0);
    EXPECT_EQ(link.mth, nullptr);
    EXPECT_EQ(link.ccom, nullptr);
    EXPECT_TRUE(link.opencom(kCom)) << "the device was released";
}

// A failed open still records the port number asked for, but nothing else changes.
TEST_F(LinkOnSim, PortThatDoesNotOpenLeavesTheLinkClosed) {
    EXPECT_FALSE(link.opencom(kNoPort));
    EXPECT_EQ(link.ncomcur, kNoPort);
    EXPECT_EQ(link.t_connect, 0);
    EXPECT_EQ(link.fl_mth, 0);
    EXPECT_EQ(link.mth, nullptr);
    EXPECT_EQ(link.ccom, nullptr);
}

TEST_F(LinkOnSim, SetSpeedReopensThePortAtTheNewRate) {
    ASSERT_TRUE(link.opencom(kCom));
    // ncom0 is the port the speed change reopens; SetSpeed returns 0 when it reopens and keeps the
    // connected state (here 2).
    link.ncom0 = kCom;
    link.t_connect = 2;  // a device was found: the state survives the speed change
    EXPECT_EQ(link.SetSpeed(19200), 0);
    EXPECT_EQ(link.t_connect, 2);
    EXPECT_EQ(link.dcb.BaudRate, 19200u);
    EXPECT_EQ(sim.bus.wireTiming().baud, 19200u) << "the line itself runs at the new rate";
    EXPECT_EQ(link.fl_mth, 1);

    // With a port that does not open, SetSpeed returns 1 and leaves the link fully closed.
    link.ncom0 = kNoPort;
    EXPECT_EQ(link.SetSpeed(9600), 1);
    EXPECT_EQ(link.t_connect, 0);
    EXPECT_EQ(link.ccom, nullptr);
    EXPECT_EQ(link.mth, nullptr);
}

// Stop-bit code 1 is one and a half stop bits; opening logs exactly one line about it, and the
// line runs with two.
TEST_F(LinkOnSim, OneAndAHalfStopBitsAreSaidOnceWhenThePortOpens) {
    tcol odd(0, 8, 2, 1, 0, 131);
    odd.setlog(&captured);
    ASSERT_TRUE(odd.opencom(kCom));
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_FALSE(captured.lines[0].empty());
    EXPECT_EQ(sim.bus.wireTiming().bitsPerChar, 11) << "set as two (the pty drops the parity bit)";
}

// The program's default even parity on the simulator's pseudo-terminal, which keeps no parity
// bit: the port opens and works, and the link log says once, naming the device and the parity.
TEST_F(LinkOnSim, ParityThePseudoTerminalDropsIsSaidOnceAndTheLinkWorks) {
    tcol even(0, 8, 2, 2, 0, 131);
    even.setlog(&captured);
    ASSERT_TRUE(even.opencom(kCom)) << even.openErrorText;
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_NE(captured.lines[0].find("ttySIM41"), std::string::npos) << captured.lines[0];
    EXPECT_NE(captured.lines[0].find("чётность"), std::string::npos) << captured.lines[0];
    EXPECT_TRUE(even.openErrorText.empty());

    // Closing, reopening and a speed change must not log the parity line again.
    even.ncom0 = kCom;
    even.closecom();
    ASSERT_TRUE(even.opencom(kCom));
    EXPECT_EQ(even.SetSpeed(19200), 0);
    EXPECT_EQ(captured.lines.size(), 1u) << "said once, not at every reopening";
    std::uint16_t version = 0;
    // rr returns 0 and the value 350 once the port is open at the new speed.
    EXPECT_EQ(even.rr(5, 1, &version, 1), 0) << "the sensor answers";
    EXPECT_EQ(version, 350);
}

TEST(LinkLog, LinesFromAnotherThreadReachTheLogOnTheUiThreadInOrder) {
    CaptureLog captured;
    tcol link(0, 8, 2, 2, 0, 131);
    // This line goes nowhere: the count below holds only the worker's lines and the last one.
    link.logline("before any log is set");
    link.setlog(&captured);
    constexpr int kLines = 200;
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i) link.logline("line " + std::to_string(i));
    });
    worker.join();
    // A line added on the UI thread comes after those queued before it.
    link.logline("from the UI thread");
    ASSERT_EQ(captured.lines.size(), static_cast<std::size_t>(kLines + 1));
    for (int i = 0; i < kLines; ++i)
        EXPECT_EQ(captured.lines[static_cast<std::size_t>(i)], "line " + std::to_string(i));
    EXPECT_EQ(captured.lines.back(), "from the UI thread");
    // Each line is delivered on the test's thread, whichever thread logged it.
    for (const auto& id : captured.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(LinkLog, QueuedLinesAreDeliveredByTheEventLoop) {
    CaptureLog captured;
    tcol link(0, 8, 2, 2, 0, 131);
    link.setlog(&captured);
    std::thread worker([&] {
        link.logline("a");
        link.logline("b");
    });
    worker.join();
    // Right after the worker ends, nothing has arrived; the two lines come only while waitUntil
    // waits, in the order sent.
    EXPECT_TRUE(captured.lines.empty()) << "nothing is touched from the other thread";
    ASSERT_TRUE(testutil::waitUntil([&] { return captured.lines.size() == 2; }));
    EXPECT_EQ(captured.lines, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace linktest
