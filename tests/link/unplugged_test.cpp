// A sensor unplugged on a line that has held replies back for seconds, end to end through the
// pseudo-terminal against the simulated sensor: what each command costs once the address has
// fallen silent, and a prompt reply's cost, told by the simulator's own record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/wait.h"
#include "link/globals.h"
#include "link/tcol.h"

namespace linktest {
namespace {

using std::chrono::milliseconds;

// A one-register read waits 84 ms for its reply with the extra reply time of 50 ms; a
// one-register write's echo as long.
constexpr auto kReplyTime = milliseconds(84);
constexpr int kTries = 5;

class Unplugged : public LinkOnSim {
protected:
    void SetUp() override {
        LinkOnSim::SetUp();
        sensor->setReg(12, 1212);
        ASSERT_TRUE(link.opencom(kCom));
    }
    void TearDown() override {
        link.closecom();
        LinkOnSim::TearDown();
    }
    int read(int reg, int tries) {
        last = RequestBuffer{};
        return waitFor(link.r(1, reg, 1, 0, tries, 0), &last);
    }
    // The line shows that it holds replies back: register 21's reply comes `ms` after its frame,
    // while nothing is sent, and is found before the next read of register 12.
    void showLateness(int ms) {
        ASSERT_EQ(read(12, 1), rezstatus::kOk) << "the sensor answers on the line";
        sensorsim::Faults f;
        f.holdRegister = 21;
        f.holdMs = ms;
        sensor->setFaults(f);
        const std::uint64_t sent = sim.bus.repliesSent();
        ASSERT_EQ(read(21, 1), rezstatus::kNoReply) << "register 21's reply held back";
        ASSERT_TRUE(testutil::waitUntil([&] { return sim.bus.repliesSent() > sent; },
                                        std::chrono::seconds(10), "register 21's held-back reply sent"));
        sensor->setFaults({});
        ASSERT_EQ(read(12, 1), rezstatus::kOk);
        ASSERT_EQ(last[0], 1212);
    }

    ReplyDelay replyDelay{50};
    ProgramLink programLink{link};
    RequestBuffer last{};
};

// Once a command has found the address silent, the next commands to it, reads and writes, cost
// each try its reply time only, as at any silent address: the sensor unplugged costs no seconds a
// command.
TEST_F(Unplugged, CommandsAfterTheAddressFellSilentCostATryItsReplyTime) {
    showLateness(2500);
    sensorsim::Faults f;
    f.silent = true;
    sensor->setFaults(f);
    EXPECT_EQ(read(12, kTries), rezstatus::kNoReply) << "the read that finds the address silent";
    sim.bus.startRecord();
    const std::uint16_t value = 77;
    EXPECT_EQ(read(12, kTries), rezstatus::kNoReply);
    EXPECT_EQ(waitFor(link.w(1, 40, 1, &value, 0, kTries, 0), &last), rezstatus::kNoReply);
    EXPECT_EQ(read(30, kTries), rezstatus::kNoReply);
    const std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
    ASSERT_EQ(record.size(), 3u * kTries);
    for (std::size_t i = 1; i < record.size(); ++i)
        EXPECT_LT(record[i].taken - record[i - 1].taken, kReplyTime + milliseconds(500))
            << "frame " << i + 1 << " after the address fell silent";
}

}  // namespace
}  // namespace linktest
