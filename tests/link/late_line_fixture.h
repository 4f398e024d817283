// A link open on the simulated sensor for the cases of a line that delivers replies late: the
// registers the cases read hold values of their own (101 times the register), so that a reply
// taken for another register's read shows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/sim_record.h"
#include "common/wait.h"
#include "link/tcol.h"

namespace linktest {

// A one-register read waits 84 ms for its reply with the extra reply time of 50 ms.
inline constexpr auto kReplyTime = std::chrono::milliseconds(84);

class LateLinkOnSim : public LinkOnSim {
protected:
    explicit LateLinkOnSim(std::vector<int> registers) : registers_(std::move(registers)) {}
    void SetUp() override {
        LinkOnSim::SetUp();
        for (int reg : registers_) sensor->setReg(static_cast<std::uint16_t>(reg), 101 * reg);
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
    // The simulator's record since startRecord, for a message.
    std::string recorded() const { return testutil::describeRecord(sim.bus.record(), recordFrom); }
    void startRecord() {
        recordFrom = platform::Clock::now();
        sim.bus.startRecord();
    }
    // Whether the reply to the frame `i` of the record went out within 10 s.
    testutil::WaitResult replySent(std::size_t i, const std::string& what) {
        return testutil::waitUntil(
            [&] {
                const std::vector<sensorsim::SensorBus::Exchange> r = sim.bus.record();
                return r.size() > i && r[i].answered.has_value();
            },
            std::chrono::seconds(10), what);
    }

    RequestBuffer last{};  // the last read's or write's values
    ReplyDelay replyDelay{50};
    ProgramLink programLink{link};
    platform::Clock::time_point recordFrom{};

private:
    std::vector<int> registers_;
};

}  // namespace linktest
