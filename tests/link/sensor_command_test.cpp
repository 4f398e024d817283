// The one register read and write, the command register sequence and the restart, against a
// simulated sensor: who is asked, how often, what a command reports and what a link failure gives.
#include <gtest/gtest.h>

#include "common/link_time_scale.h"
#include "common/sim_record.h"
#include "common/wait.h"
#include "search_fixture.h"

namespace linktest {
namespace {

constexpr std::uint16_t kResultRegister = 65021;
constexpr std::uint16_t kCommandRegister = 65022;

TEST_F(SearchOnSim, ReadAndWriteRegistersGoToTheSensorNamedOrTheCurrentOne) {
    sensorsim::Sensor& three = add(sensor(3));
    sensorsim::Sensor& seven = add(sensor(7));
    foundAt(7, 350, 1);
    const std::uint16_t values[2] = {11, 12};
    ASSERT_TRUE(writeRegisters(100, values, 2));
    ASSERT_TRUE(writeRegisters(100, values + 1, 1, {.attempts = 2, .address = 3}));
    EXPECT_EQ(seven.reg(100), 11);
    EXPECT_EQ(seven.reg(101), 12);
    EXPECT_EQ(three.reg(100), 12);

    std::uint16_t got[2] = {};
    ASSERT_TRUE(readRegisters(100, got, 2, {.priority = 1}));
    EXPECT_EQ(got[0], 11);
    EXPECT_EQ(got[1], 12);
    ASSERT_TRUE(readRegisters(100, got, 1, {.address = 3}));
    EXPECT_EQ(got[0], 12);

    std::uint16_t untouched = 4242;
    EXPECT_FALSE(readRegisters(100, &untouched, 1, {.attempts = 2, .address = 9})) << "nobody at 9";
    EXPECT_EQ(untouched, 4242);
    EXPECT_FALSE(writeRegisters(100, values, 1, {.attempts = 2, .address = 9}));
    EXPECT_FALSE(readRegisters(100, got, 0)) << "no register asked";
}

TEST_F(SearchOnSim, EveryAttemptIsSentToASilentSensor) {
    sensorsim::Sensor& s = add(sensor(5));
    foundAt(5, 350, 1);
    s.setFaults({.silent = true});
    struct Case {
        int attempts;
        bool write;
    };
    for (const Case c : {Case{1, false}, Case{3, false}, Case{4, true}}) {
        const std::uint64_t before = s.framesTaken();
        std::uint16_t v = 1;
        const bool ok = c.write ? writeRegisters(100, &v, 1, {.attempts = c.attempts})
                                : readRegisters(100, &v, 1, {.attempts = c.attempts});
        EXPECT_FALSE(ok);
        EXPECT_EQ(s.framesTaken() - before, static_cast<std::uint64_t>(c.attempts)) << c.attempts;
    }
}

TEST_F(SearchOnSim, SensorCommandGivesTheResultWord) {
    sensorsim::Sensor& s = add(sensor(5));
    foundAt(5, 350, 1);
    int waits = 0;
    const CommandResult saved = sensorCommand(sensorcmd::kSaveToFlash, 1, [&] { ++waits; });
    EXPECT_TRUE(saved.ok());
    EXPECT_TRUE(saved.done());
    EXPECT_EQ(saved.value, sensorcmd::kDone);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(s.commands(), std::vector<std::uint16_t>{sensorcmd::kSaveToFlash});

    // The same registers by their other names.
    const CommandResult address =
        sensorCommand(sensorcmd::kReadModbusAddress, 0, nullptr, {.alternateRegisters = true});
    EXPECT_TRUE(address.ok());
    EXPECT_FALSE(address.done());
    EXPECT_EQ(address.value, 5);
}

TEST_F(SearchOnSim, SensorCommandClearsTheResultOnlyWhenGivenAnArgument) {
    sensorsim::SensorConfig c = sensor(5);
    c.crcDelayMs = 60'000;  // the result register keeps what was written meanwhile
    sensorsim::Sensor& s = add(c);
    foundAt(5, 350, 1);
    s.setRegs(kResultRegister, {sensorcmd::kDone});
    const CommandResult stale = sensorCommand(sensorcmd::kCheckCrc, std::nullopt, nullptr);
    EXPECT_TRUE(stale.ok());
    EXPECT_EQ(stale.value, sensorcmd::kDone) << "an earlier command's done is read back";

    const CommandResult cleared = sensorCommand(sensorcmd::kCheckCrc, 0, nullptr);
    EXPECT_TRUE(cleared.ok());
    EXPECT_EQ(cleared.value, 0);
    EXPECT_FALSE(cleared.done());
}

TEST_F(SearchOnSim, SensorCommandPollsUntilTheSensorReports) {
    sensorsim::SensorConfig c = sensor(5);
    c.crcDelayMs = 60'000;  // the result register keeps what is written meanwhile
    sensorsim::Sensor& s = add(c);
    foundAt(5, 350, 1);
    // The sensor reports in the third wait, whenever the polls come: the first two read 0.
    int waits = 0;
    const CommandResult crc =
        sensorCommand(sensorcmd::kCheckCrc, 0,
                      [&] {
                          if (++waits == 3) s.setRegs(kResultRegister, {0x2A});
                      },
                      {.polls = 30, .finished = [](std::uint16_t v) { return v != 0; }});
    EXPECT_TRUE(crc.ok());
    EXPECT_EQ(crc.value, 0x2A);
    EXPECT_EQ(waits, 3) << "polled until the sensor reported, and no further";
}

TEST_F(SearchOnSim, SensorCommandWritesItsCompanionsBetweenArgumentAndCode) {
    sensorsim::Sensor& s = add(sensor(5));
    foundAt(5, 350, 1);
    bool argumentFirst = false;
    const CommandResult r = sensorCommand(sensorcmd::kSaveToFlash, 7, nullptr, {.beforeCode = [&] {
                                              argumentFirst =
                                                  s.reg(kResultRegister) == 7 && s.commands().empty();
                                              const std::uint16_t v = 9;
                                              return writeRegisters(100, &v, 1);
                                          }});
    EXPECT_TRUE(argumentFirst);
    EXPECT_EQ(s.reg(100), 9);
    EXPECT_TRUE(r.done());

    const CommandResult refused =
        sensorCommand(sensorcmd::kSaveToFlash, 1, nullptr, {.beforeCode = [] { return false; }});
    EXPECT_EQ(refused.failed, CommandResult::Failed::BeforeCode);
    EXPECT_EQ(s.commands().size(), 1u) << "no code after a failed companion";
}

TEST_F(SearchOnSim, SensorCommandReadingFirstWaitsOnlyAfterAnUnfinishedRead) {
    sensorsim::SensorConfig c = sensor(5);
    c.crcDelayMs = 60'000;
    add(c);
    foundAt(5, 350, 1);
    int waits = 0;
    const auto finished = [](std::uint16_t v) { return v == sensorcmd::kDone; };
    CommandResult r = sensorCommand(sensorcmd::kSaveToFlash, 1, [&] { ++waits; },
                                    {.polls = 3, .finished = finished, .readFirst = true});
    EXPECT_TRUE(r.done());
    EXPECT_EQ(waits, 0);
    r = sensorCommand(sensorcmd::kCheckCrc, 0, [&] { ++waits; },
                      {.polls = 3, .finished = finished, .readFirst = true});
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(r.done());
    EXPECT_EQ(waits, 3) << "a wait after each of the three unfinished reads";
}

TEST_F(SearchOnSim, SensorCommandNamesTheStepTheLinkFailedAt) {
    // The unanswered requests wait out their reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::Sensor& s = add(sensor(5));
    foundAt(5, 350, 1);
    using Failed = CommandResult::Failed;

    s.setFaults({.silentWriteRegister = kResultRegister});
    CommandResult r = sensorCommand(sensorcmd::kSaveToFlash, 1, nullptr, {.argumentAttempts = 2});
    EXPECT_EQ(r.failed, Failed::Argument);
    EXPECT_TRUE(s.commands().empty()) << "no code after a failed argument";

    s.setFaults({.silentWriteRegister = kCommandRegister});
    std::uint64_t before = s.framesTaken();
    r = sensorCommand(sensorcmd::kSaveToFlash, 1, nullptr, {.argumentAttempts = 2, .codeAttempts = 3});
    EXPECT_EQ(r.failed, Failed::Code);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(s.framesTaken() - before, 1u + 3u) << "the argument once, the code three times, no read";

    s.setFaults({.silentReadRegister = kResultRegister});
    before = s.framesTaken();
    int waits = 0;
    r = sensorCommand(sensorcmd::kSaveToFlash, 1, [&] { ++waits; }, {.readAttempts = 2, .polls = 5});
    EXPECT_EQ(r.failed, Failed::Result);
    EXPECT_EQ(waits, 1) << "a failed read ends the command";
    EXPECT_EQ(s.framesTaken() - before, 1u + 1u + 2u);

    before = s.framesTaken();
    waits = 0;
    r = sensorCommand(sensorcmd::kSaveToFlash, 1, [&] { ++waits; },
                      {.readAttempts = 1, .polls = 3, .pollThroughFailures = true});
    EXPECT_EQ(r.failed, Failed::Result);
    EXPECT_EQ(waits, 3) << "asked to, it polls on through failed reads";
    EXPECT_EQ(s.framesTaken() - before, 1u + 1u + 3u);

    dev_link = nullptr;
    EXPECT_EQ(sensorCommand(sensorcmd::kSaveToFlash, 1, nullptr).failed, Failed::Argument) << "no link";
}

TEST_F(SearchOnSim, SensorCommandWithItsReplyIgnoredOrTakenAfterTheWait) {
    using Reply = CommandOptions::CodeReply;
    sensorsim::Sensor& s = add(sensor(5));
    foundAt(5, 350, 1);
    int waits = 0;
    CommandResult r =
        sensorCommand(sensorcmd::kSaveToFlash, 1, [&] { ++waits; }, {.codeReply = Reply::Ignored});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.value, 0) << "nothing read";
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(testutil::waitUntil([&] { return s.commands().size() == 1; }, std::chrono::seconds(5)));

    // The wait runs while the link sends the code; its reply is taken afterwards.
    bool sentDuringTheWait = false;
    r = sensorCommand(sensorcmd::kSaveToFlash, 1,
                      [&] {
                          sentDuringTheWait = testutil::waitUntil([&] { return s.commands().size() == 2; },
                                                                  std::chrono::seconds(5));
                      },
                      {.codeReply = Reply::AfterTheWait});
    EXPECT_TRUE(sentDuringTheWait);
    EXPECT_TRUE(r.ok());

    s.setFaults({.silentWriteRegister = kCommandRegister});
    r = sensorCommand(sensorcmd::kSaveToFlash, 1, nullptr,
                      {.codeAttempts = 2, .codeReply = Reply::AfterTheWait});
    EXPECT_EQ(r.failed, CommandResult::Failed::Code);
}

TEST_F(SearchOnSim, SensorCommandSentAndLeftOrStoppedBetweenPolls) {
    // The frames are counted: the link's reply times at the scale, so that on the simulator's line
    // a reply still on its way when the wait runs out (a busy machine runs the simulator late) is
    // waited for rather than its frame sent again; the silent writes wait out the scaled times.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::SensorConfig c = sensor(5);
    c.crcDelayMs = 60'000;
    sensorsim::Sensor& s = add(c);
    foundAt(5, 350, 1);
    s.setRegs(kResultRegister, {4});
    std::uint64_t before = s.framesTaken();
    CommandResult r =
        sensorCommand(sensorcmd::kCheckCrc, std::nullopt, nullptr, CommandOptions::sendAndGo(3));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.value, 0) << "nothing read";
    EXPECT_EQ(s.framesTaken() - before, 1u) << "the code alone";
    EXPECT_EQ(s.reg(kResultRegister), 4) << "no argument written";
    EXPECT_EQ(s.commands(), std::vector<std::uint16_t>{sensorcmd::kCheckCrc});

    s.setFaults({.silentWriteRegister = kCommandRegister});
    before = s.framesTaken();
    r = sensorCommand(sensorcmd::kCheckCrc, std::nullopt, nullptr, CommandOptions::sendAndGo(3));
    EXPECT_EQ(r.failed, CommandResult::Failed::Code);
    EXPECT_EQ(s.framesTaken() - before, 3u);
    s.setFaults({});

    // The stop is asked after each wait; once it says so, the read the wait was for is not sent.
    for (const bool readFirst : {false, true}) {
        int waits = 0;
        before = s.framesTaken();
        r = sensorCommand(sensorcmd::kCheckCrc, 0, [&] { ++waits; },
                          {.polls = 10,
                           .finished = [](std::uint16_t v) { return v != 0; },
                           .readFirst = readFirst,
                           .stopped = [&] { return waits == 2; }});
        EXPECT_TRUE(r.stopped) << readFirst;
        EXPECT_TRUE(r.ok()) << readFirst;
        EXPECT_EQ(waits, 2) << readFirst;
        const std::uint64_t reads = readFirst ? 2u : 1u;
        EXPECT_EQ(s.framesTaken() - before, 2u + reads) << readFirst;
    }
}

TEST_F(SearchOnSim, SensorCommandWaitsOtherwiseBetweenPollsAndEndsOnARunOfFailedReads) {
    sensorsim::SensorConfig c = sensor(5);
    c.crcDelayMs = 60'000;  // the result stays 0: every poll is read
    sensorsim::Sensor& s = add(c);
    foundAt(5, 350, 1);
    const auto nonZero = [](std::uint16_t v) { return v != 0; };
    std::string waits;
    for (const bool readFirst : {false, true}) {
        waits.clear();
        const CommandResult r = sensorCommand(
            sensorcmd::kCheckCrc, 0, [&] { waits += 'F'; },
            {.polls = 3, .betweenPolls = [&] { waits += 'b'; }, .finished = nonZero, .readFirst = readFirst});
        EXPECT_TRUE(r.ok()) << readFirst;
        EXPECT_EQ(waits, readFirst ? "bbb" : "Fbb") << "the first wait only before the first read";
    }

    // Reads fail and answer as the waits before them say: a read that answers starts the count of
    // failures in a row anew.
    const std::string plan = "xoxx";  // x: the read fails
    std::size_t wait = 0;
    const std::uint64_t before = s.framesTaken();
    const CommandResult r =
        sensorCommand(sensorcmd::kSaveToFlash, 1,
                      [&] {
                          const bool fails = wait < plan.size() && plan[wait++] == 'x';
                          s.setFaults({.silentReadRegister = fails ? kResultRegister : -1});
                      },
                      {.readAttempts = 1,
                       .polls = 10,
                       .finished = [](std::uint16_t) { return false; },
                       .pollThroughFailures = true,
                       .failuresInARow = 2});
    EXPECT_EQ(r.failed, CommandResult::Failed::Result);
    EXPECT_EQ(wait, plan.size()) << "two failed reads in a row end the command";
    EXPECT_EQ(s.framesTaken() - before, 2u + 4u);
}

TEST_F(SearchOnSim, RestartSensorWaitedOrQueued) {
    // The restarts are counted: the link's reply times at the scale, so that on the simulator's
    // line a write's echo still on its way when the wait runs out (a busy machine runs the simulator
    // late) is waited for rather than the restart sent again; the silent tries wait out the scaled
    // times. A restart the sensor took and answered in time, sent again, is a restart too many.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::Sensor& s = add(sensor(5));
    foundAt(5, 350, 1);
    const auto from = platform::Clock::now();
    sim.bus.startRecord();
    const auto record = [&] { return testutil::describeRecord(sim.bus.record(), from); };
    EXPECT_TRUE(restartSensor(3)) << record();
    EXPECT_EQ(s.restarts(), 1) << "the restart written more than once: " << record();
    const testutil::RepeatedWrites again = testutil::repeatedWrites(
        sim.bus.record(), 5, sensorcmd::kRestartRegister, from, testutil::kScaledReplyWait);
    EXPECT_EQ(again.afterReplyInTime, 0) << "a restart the sensor answered in time sent again: " << record();

    EXPECT_GT(queueRestart(3, 1), 0);
    EXPECT_TRUE(testutil::waitUntil([&] { return s.restarts() >= 2; }, std::chrono::seconds(5))) << record();

    // A silent sensor still takes each try (it restarts, and its answer is lost); the queued
    // restart's tries are over once one waited for has gone after it.
    s.setFaults({.silent = true});
    const std::uint64_t before = s.framesTaken();
    EXPECT_FALSE(restartSensor(2)) << record();
    EXPECT_EQ(s.framesTaken() - before, 2u) << record();
    EXPECT_EQ(s.restarts(), 2 + 2) << "the queued restart written more than once: " << record();
}

}  // namespace
}  // namespace linktest
