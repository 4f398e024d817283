// The shared register access on the program's link against simulated sensors: address rules,
// the reconnecting read and write, block transfers with the speed negotiation and its fall-back,
// the CRC command, the spectrum range and the first-echo capture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "common/link_time_scale.h"
#include "search_fixture.h"

namespace linktest {
namespace {

using sensorsim::Faults;

TEST_F(SearchOnSim, ReadRegsResolvesItsAddress) {
    // Both sensors hold different values at register 100, and foundAt makes 7 the found device.
    // The cases show that nd -1 reads 7, nd 0 reads sensor 3's values, and explicit 3 or 7 read
    // that address.
    add(sensor(3)).setRegs(100, {33, 34});
    add(sensor(7)).setRegs(100, {77, 78});
    foundAt(7, 350, 1);
    struct Case {
        int nd;
        std::uint16_t expect;
    };
    for (const Case c : {Case{0, 33}, Case{-1, 77}, Case{3, 33}, Case{7, 77}}) {
        std::uint16_t data[2] = {};
        ASSERT_EQ(ReadRegs(100, 2, data, 3, c.nd), 0) << c.nd;
        EXPECT_EQ(data[0], c.expect) << c.nd;
        EXPECT_EQ(data[1], c.expect + 1) << c.nd;
    }
    std::uint16_t untouched[1] = {4242};
    // An address nobody answers makes ReadRegs return 1 and leaves the buffer as it was.
    EXPECT_EQ(ReadRegs(100, 1, untouched, 2, 9), 1) << "nobody at 9";
    EXPECT_EQ(untouched[0], 4242);
}

// Register 0 is where the map puts a register this firmware lacks: with mappedOnly neither a read
// nor a write nor a queued request is sent for it; without it 0 is the distance, read like any
// other register.
TEST_F(SearchOnSim, MappedOnlyRefusesRegisterZeroWithoutAsking) {
    sensorsim::SensorConfig c = sensor(5);
    c.distance = 0x0003'0007;
    sensorsim::Sensor& s = add(c);
    s.setRegs(100, {55});
    foundAt(5, 350, 1);
    const RegOptions mapped{.attempts = 2, .mappedOnly = true};
    const std::uint64_t frames = s.framesTaken();
    std::uint16_t v = 4242;
    const std::uint16_t one = 1;
    EXPECT_FALSE(readRegister(0, v, mapped));
    EXPECT_FALSE(writeRegister(0, 1, mapped));
    EXPECT_FALSE(writeRegisters(0, &one, 1, mapped));
    EXPECT_EQ(queueRead(0, 1, mapped), 0);
    EXPECT_EQ(queueWrite(0, &one, 1, mapped), 0);
    EXPECT_EQ(s.framesTaken(), frames) << "nothing was sent for register 0";
    EXPECT_EQ(v, 4242) << "a refused read leaves the value untouched";

    EXPECT_TRUE(readRegister(100, v, mapped)) << "a mapped register is read as usual";
    EXPECT_EQ(v, 55);
    std::uint16_t d[2] = {};
    // Without mappedOnly the same register 0 is read over the link.
    EXPECT_TRUE(readRegisters(0, d, 2, {.attempts = 2}));
    EXPECT_EQ(d[0], 3);
    EXPECT_EQ(d[1], 7);
}

TEST_F(SearchOnSim, ReadRegsRetryReconnectsToTheCurrentDevice) {
    // The unanswered requests wait out their reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::Sensor& s = add(sensor(5));
    s.setRegs(100, {55});
    tcol& l = foundAt(5, 350, 1);

    // One lost reply: the read fails, the search finds the device again, the second read works.
    s.setFaults({.dropReplies = 1});
    std::uint16_t v = 0;
    // nd -1 targets the current device. One dropped reply costs exactly one reconnection, after
    // which t_connect reads 2.
    EXPECT_EQ(ReadRegsRetry(100, 1, &v, 1, -1), 0);
    EXPECT_EQ(v, 55);
    EXPECT_EQ(opCount("> RECONNECT"), 1);
    EXPECT_EQ(l.t_connect, 2);

    // A device gone for good: the search for nd0 leaves the port open and the read fails.
    s.setFaults({.silent = true});
    // The silent device makes the retried read fail with 1, after one more reconnection, for a
    // total of 2.
    EXPECT_EQ(ReadRegsRetry(100, 1, &v, 1, -1), 1);
    EXPECT_EQ(opCount("> RECONNECT"), 2);
    EXPECT_EQ(l.t_connect, 1) << "the port is open again after the search";
}

// The last argument of WriteRegs asks for reconnection on failure. With it set, a write that keeps
// failing reconnects three times and then returns 1.
TEST_F(SearchOnSim, WriteRegsReconnectsAtMostThreeTimes) {
    // The unanswered requests wait out their reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::Sensor& s = add(sensor(5));
    foundAt(5, 350, 1);
    const std::uint16_t value = 9;
    EXPECT_EQ(WriteRegs(100, &value, 1, false, 2, true), 0);
    EXPECT_EQ(s.reg(100), 9);
    EXPECT_EQ(opCount("> RECONNECT"), 0);

    // Every search finds the sensor again, so each of the three reconnections logs t_connect = 2.
    s.setFaults({.silentWrites = true});  // reads answer, so every search finds it again
    EXPECT_EQ(WriteRegs(100, &value, 1, false, 2, true), 1);
    EXPECT_EQ(opCount("> RECONNECT"), 3);
    EXPECT_EQ(opCount("> t_connect = 2"), 3);

    EXPECT_EQ(WriteRegs(100, &value, 1, false, 2, false), 1);
    EXPECT_EQ(opCount("> RECONNECT"), 3) << "no reconnection unless asked";
}

// beamSensor adds sensor 8 as model 33 at version 350 with its port at 9600. reliableBaud, when
// not 0, sets the speed the simulated sensor handles reliably. pattern gives n consecutive values
// starting at 1000, so a word written to the wrong register shows up.
class BlockOnSim : public SearchOnSim {
protected:
    // The 64-beam model: its map has the speed registers.
    sensorsim::Sensor& beamSensor(unsigned reliableBaud = 0) {
        sensorsim::SensorConfig c = sensor(8, 33, 350);
        c.baud = 9600;
        c.reliableBaud = reliableBaud;
        sensorsim::Sensor& s = add(c);
        foundAt(8, 350, 33);
        // The speed negotiation needs the spd register. The regmap tests give it a number only for
        // model 33 from version 342, so this check catches a map that was not set up for the
        // model.
        EXPECT_NE(regmap::spd, 0);
        return s;
    }
    static std::vector<std::uint16_t> pattern(int n) {
        std::vector<std::uint16_t> v(static_cast<std::size_t>(n));
        std::iota(v.begin(), v.end(), std::uint16_t{1000});
        return v;
    }
    static constexpr std::uint16_t kBlock = 2000;
};

TEST_F(BlockOnSim, WriteBlockFastNegotiatesTheSpeedAndFallsBack) {
    struct Case {
        int baud;
        unsigned reliableBaud;
        const char* report;
        int spdLines;  // "Spd = ..." lines in the operation log
    };
    // 115200 with no limit succeeds at once. With a limit of 57600 the fast frame fails and one
    // step down is tried, so two speeds are reported. Asking 9600, the current speed, or 0
    // negotiates nothing.
    const Case cases[] = {
        {115200, 0, "115200; ", 1},
        {115200, 57600, "115200; 57600; ", 2},  // the fast frame fails: one step down
        {9600, 0, "", 0},
        {0, 0, "", 0},
    };
    for (const Case& c : cases) {
        opLines.lines.clear();
        // Each case builds its own bus and sensor, so the sensor carries that case's reliableBaud.
        MappedBus own{kCom, "ttySIM43b"};
        sensorsim::SensorConfig config = sensor(8, 33, 350);
        config.baud = 9600;
        config.reliableBaud = c.reliableBaud;
        sensorsim::Sensor& s = own.bus.addSensor(config);
        ASSERT_TRUE(own.bus.start());
        tcol& l = foundAt(8, 350, 33);
        const std::vector<std::uint16_t> data = pattern(300);
        // The report starts as "old", so the empty expectations show that WriteBlockFast clears it
        // even when no speed is tried.
        std::string report = "old";
        EXPECT_EQ(WriteBlockFast(kBlock, 300, data.data(), report, c.baud, 3, -1), 0) << c.baud;
        EXPECT_EQ(report, c.report);
        EXPECT_EQ(l.dcb.BaudRate, 9600u) << "the port ends at 9600";
        int spdLines = 0;
        // rfind at position 0 only matches at the start, so this counts lines that begin with "Spd
        // = ".
        for (const std::string& line : opLines.lines) spdLines += line.rfind("Spd = ", 0) == 0;
        EXPECT_EQ(spdLines, c.spdLines) << c.baud << " " << c.reliableBaud;
        for (int i = 0; i < 300; ++i) ASSERT_EQ(s.reg(static_cast<std::uint16_t>(kBlock + i)), data[i]) << i;
        // Only the cases without negotiation check that the sensor's speed register was never
        // written.
        if (c.spdLines == 0) {
            EXPECT_EQ(s.reg(static_cast<std::uint16_t>(s.layout().spd)), 0) << "no speed change was asked";
        }
        // The port is closed before the next case sets up its own bus and finds the sensor again.
        l.closecom();
    }
}

TEST_F(BlockOnSim, WriteBlockFastGivesUpWhenTheSlowestFrameFails) {
    sensorsim::Sensor& s = beamSensor();
    // Writes to the block start go unanswered at every speed, 9600 included, so there is no slower
    // frame to fall back to and the result is 1.
    s.setFaults({.silentWriteRegister = kBlock});
    const std::vector<std::uint16_t> data = pattern(10);
    std::string report;
    EXPECT_EQ(WriteBlockFast(kBlock, 10, data.data(), report, 9600, 2, -1), 1);
}

TEST_F(BlockOnSim, ReadBlockFastReadsAtTheRaisedSpeedAndReturnsToTheStart) {
    // The sensor is reliable only up to 57600. The read first tries 115200, then 57600, logging
    // one "Spd! = " line for each, and leaves the port back at 9600.
    sensorsim::Sensor& s = beamSensor(57600);
    const std::vector<std::uint16_t> data = pattern(300);
    s.setRegs(kBlock, data);
    std::vector<std::uint16_t> got;
    std::string report;
    EXPECT_EQ(ReadBlockFast(kBlock, 300, got, report, 115200, 3, -1), 0);
    EXPECT_EQ(got, data);
    EXPECT_EQ(report, "115200; 57600; ");
    EXPECT_EQ(opCount("Spd! = 115200"), 1);
    EXPECT_EQ(opCount("Spd! = 57600"), 1);
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
}

TEST_F(BlockOnSim, ReadBlockFastBelowTheCurrentSpeedStaysThere) {
    sensorsim::Sensor& s = add(sensor(8, 33, 350));  // listens at any speed
    s.setRegs(kBlock, {1, 2, 3});
    tcol& l = foundAt(8, 350, 33);
    // The port is raised to 19200 before the call. A request for 9600 is below that, so the read
    // sends no command, leaves spd at 0 and keeps the port at 19200.
    ASSERT_EQ(l.SetSpeed(19200), 0);
    std::vector<std::uint16_t> got(3);
    std::string report;
    EXPECT_EQ(ReadBlockFast(kBlock, 3, got, report, 9600, 3, -1), 0);
    EXPECT_EQ(got, (std::vector<std::uint16_t>{1, 2, 3}));
    EXPECT_EQ(report, "");
    EXPECT_EQ(l.dcb.BaudRate, 19200u);
    EXPECT_TRUE(s.commands().empty());
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(s.layout().spd)), 0);
}

TEST_F(SearchOnSim, CrcCommandReportsTheSensorsStatus) {
    sensorsim::SensorConfig c = sensor(5);
    // crcStatus is what the sensor answers after crcDelayMs. CrcCommand returns it and sends
    // command 89 exactly once.
    c.crcStatus = 0x2A;
    c.crcDelayMs = 60;
    sensorsim::Sensor& s = add(c);
    tcol& l = foundAt(5, 350, 1);
    EXPECT_EQ(CrcCommand(), 0x2A);
    EXPECT_EQ(s.commands(), std::vector<std::uint16_t>{89});

    const std::uint64_t frames = s.framesTaken();
    // With fl_nohartfsk set, CrcCommand returns -2 without sending a frame.
    l.fl_nohartfsk = 1;
    EXPECT_EQ(CrcCommand(), -2);
    EXPECT_EQ(s.framesTaken(), frames) << "no exchange on a model without the check";
}

TEST_F(SearchOnSim, CrcCommandTellsSilenceFromALinkError) {
    // The unanswered requests wait out their reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::SensorConfig c = sensor(5);
    // A status that never arrives within the polls gives 0. Unanswered writes give -1, which is
    // how the two failures are told apart.
    c.crcDelayMs = 60'000;  // never within the polls
    sensorsim::Sensor& s = add(c);
    foundAt(5, 350, 1);
    EXPECT_EQ(CrcCommand(), 0);
    s.setFaults({.silentWrites = true});
    EXPECT_EQ(CrcCommand(), -1);
}

TEST(RangeEnd, RoundsHalvesToEven) {
    struct Case {
        float x;
        std::uint16_t onekoef;
        std::int64_t expect;
    };
    // Each expected value is ten times x over onekoef, rounded half to even, plus 8. For example,
    // 25 and 100 give 2.5, which rounds to 2, so the result is 10; 35 gives 3.5, which rounds to
    // 4, so 12.
    const Case cases[] = {
        {30000, 50, 6008},
        {1000, 50, 208},
        {25, 100, 10},  // 2.5 -> 2
        {35, 100, 12},  // 3.5 -> 4
    };
    for (const Case& c : cases) EXPECT_EQ(rangeEndForDistance(c.x, c.onekoef), c.expect) << c.x;
}

TEST_F(SearchOnSim, SetRangeByDistanceWritesTheRangeOrRefuses) {
    struct Case {
        float x;
        std::uint16_t onekoef;
        int result;
        std::uint16_t nsp, n0, nmax;  // 0 0 0: nothing written
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A written range sets NSP, n0_mbuf and nmax_w. NaN and a step of 0 return 1 and write
    // nothing. A range end beyond 16 bits returns 3 with NSP and n0_mbuf already written but
    // nmax_w left at 0.
    const Case cases[] = {
        {30000, 50, 0, 1000, 90, 6008}, {1000, 50, 0, 400, 0, 208},
        {nan, 50, 1, 0, 0, 0},          {1000, 0, 1, 0, 0, 0},  // a step of 0 gives no range
        {1e9f, 1, 3, 1000, 90, 0},                              // beyond 16 bits
    };
    for (const Case& c : cases) {
        MappedBus own{kCom, "ttySIM43b"};
        sensorsim::SensorConfig config = sensor(5);
        config.onekoef = c.onekoef;
        sensorsim::Sensor& s = own.bus.addSensor(config);
        ASSERT_TRUE(own.bus.start());
        foundAt(5, 350, 1);
        EXPECT_EQ(SetRangeByDistance(c.x), c.result) << c.x;
        // man_onekoef holds the sensor's onekoef after every case, including the refused ones.
        EXPECT_EQ(man_onekoef, c.onekoef);
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::NSP)), c.nsp) << c.x;
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::n0_mbuf)), c.n0) << c.x;
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::nmax_w)), c.nmax) << c.x;
        link->closecom();
    }
}

TEST_F(SearchOnSim, CaptureFirstEchoByCommandOrByPulse) {
    // The decimal separator is set so the logged distance 123456 reads as "12345.6". The log shows
    // the order: clear the flag, log the distance, send command 88, log the distance again, set
    // the flag back.
    dec_sep = '.';
    sensorsim::SensorConfig c = sensor(5);
    c.distance = 123456;
    sensorsim::Sensor& s = add(c);
    foundAt(5, 350, 1);
    EXPECT_EQ(CaptureFirstEcho(), 0);
    EXPECT_EQ(s.firstEchoCaptures(), 1);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::fl_first_ech)), 1);
    EXPECT_EQ(opLines.lines,
              (std::vector<std::string>{"W FL_FirstEcho = 0;", "dist=12345.6", "w fl_my,88; Capture done;",
                                        "dist=12345.6", "W FL_FirstEcho = 1;"}));
}

TEST_F(SearchOnSim, CaptureFirstEchoOnOldFirmwarePulsesTheFlag) {
    // Version 300 firmware: the capture never sends command 88 and only toggles FL_FirstEcho,
    // leaving fl_zahv_alt at 0.
    sensorsim::Sensor& s = add(sensor(5, 1, 300));
    foundAt(5, 300, 1);
    EXPECT_EQ(CaptureFirstEcho(), 0);
    EXPECT_EQ(s.firstEchoCaptures(), 0) << "no command 88";
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::fl_zahv_alt)), 0);
    EXPECT_EQ(opLines.lines, (std::vector<std::string>{"W FL_FirstEcho = 0;", "W FL_FirstEcho = 1;"}));
}

TEST_F(SearchOnSim, CaptureFirstEchoFailureIsReportedAndTheFlagRestored) {
    // The unanswered requests wait out their reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::Sensor& s = add(sensor(5));
    tcol& l = foundAt(5, 350, 1);
    // The write to fl_my goes unanswered, so the capture returns 4 and logs one communication
    // error, yet fl_first_ech still ends at 1.
    s.setFaults({.silentWriteRegister = regmap::fl_my});
    EXPECT_EQ(CaptureFirstEcho(), 4);
    EXPECT_EQ(opCount("Communication ERROR"), 1);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::fl_first_ech)), 1);

    // With t_connect at 1 there is no device, so CaptureFirstEcho returns 1.
    l.t_connect = 1;
    EXPECT_EQ(CaptureFirstEcho(), 1) << "no device";
}

}  // namespace
}  // namespace linktest
