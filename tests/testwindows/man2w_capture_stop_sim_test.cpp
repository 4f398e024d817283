// The two-wire SIGNAL TEST stopped inside the first echo's capture (range 0 of the ceiling bench,
// the corridor's opening), at each of its requests: the flag turned off, the distance read, the
// capture command. After "STOP..." the sensor is sent the put-back alone (the settings, the save,
// the restart): no more of the capture, no Akr read, no first echo captured after the stop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bench_operator.h"
#include "common/act_when.h"
#include "common/wait.h"
#include "testwindows/man2w_signal_fixture.h"
#include "testwindows/request_record.h"

namespace {

using man2wtest::Man2wSignalOnSim;
using testwintest::RequestRecord;

// Which request of the capture the STOP comes at.
enum class At { FlagOff, DistanceRead, Command, AkrRead };

struct CaptureStop {
    const char* name;
    bool corridor;
    At at;
};

void PrintTo(const CaptureStop& c, std::ostream* os) {
    *os << c.name;
}

// The ceiling's range 0 (the capture, then Akr's reads) and the corridor's opening.
const CaptureStop kCaptureStops[] = {
    {"CeilingFlagOff", false, At::FlagOff},        {"CeilingDistanceRead", false, At::DistanceRead},
    {"CeilingCaptureCommand", false, At::Command}, {"CeilingAkrRead", false, At::AkrRead},
    {"CorridorFlagOff", true, At::FlagOff},        {"CorridorCaptureCommand", true, At::Command},
};

class Man2wCaptureStopOnSim : public Man2wSignalOnSim, public ::testing::WithParamInterface<CaptureStop> {
protected:
    // Whether frame q writes word to register r.
    static bool writes(const sensorsim::Request& q, std::uint16_t r, std::uint16_t word) {
        return q.function == 16 && testwintest::covers(q, r, static_cast<int>(q.values.size())) &&
               q.values[r - q.start] == word;
    }
    // The frame the capture begins with: its write of the first-echo flag off, the first after the
    // ceiling's control status or the corridor's NMax (the opening may have turned it off before).
    std::optional<std::size_t> captureStart(const RequestRecord& r) const {
        const bool corridor = GetParam().corridor;
        const std::uint16_t anchor = corridor ? reg("nmax_w") : reg("fl_control_status");
        const std::uint16_t anchorWord = corridor ? 150 : 1;
        bool anchored = false;
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (writes(r[i], anchor, anchorWord)) anchored = true;
            if (anchored && writes(r[i], reg("fl_first_ech"), 0)) return i;
        }
        return std::nullopt;
    }
    // The frame the STOP comes at, once the sensor has taken it.
    std::optional<std::size_t> stopFrame(const RequestRecord& r) const {
        const std::optional<std::size_t> start = captureStart(r);
        if (!start) return std::nullopt;
        for (std::size_t i = *start; i < r.size(); ++i) {
            const sensorsim::Request& q = r[i];
            switch (GetParam().at) {
                case At::FlagOff:
                    return i;
                case At::DistanceRead:
                    if (q.function == 3 && testwintest::covers(q, 0, q.count)) return i;
                    break;
                case At::Command:
                    if (writes(q, reg("fl_my"), 88)) return i;
                    break;
                case At::AkrRead:
                    if (q.function == 3 && testwintest::covers(q, reg("amp_a"), q.count)) return i;
                    break;
            }
        }
        return std::nullopt;
    }
};

TEST_P(Man2wCaptureStopOnSim, NothingOfTheCaptureAfterTheStopButThePutBack) {
    const CaptureStop& c = GetParam();
    start(c.corridor ? corridor() : sensor(), c.corridor ? "18000" : "2800");
    // Each reply a while coming, on its way (no frame is sent again): the STOP is pressed while
    // the program waits for it.
    s->setReplyDelayMs(30, true);
    testwintest::Operator op(*w, *s);
    const std::uint16_t nks2 = s->reg(reg("nks2"));
    // A run in which the machine let the program go past the request before the STOP goes again.
    constexpr int kRuns = 3;
    for (int run = 1;; ++run) {
        s->startRequestRecord();
        std::optional<std::size_t> stopAt;
        bool awaited = false;
        int capturesAtStop = 0;
        testutil::ActWhen stop(
            std::string("the sensor taking the capture's request ") + c.name,
            [&] { return stopFrame(s->requestRecord()).has_value(); },
            [&] {
                const RequestRecord r = s->requestRecord();
                stopAt = r.size();
                // Nothing after the chosen frame: the program still waits for its reply, or (the
                // flag's write) pauses for the sensor to settle.
                awaited = *stopFrame(r) + 1 == r.size();
                capturesAtStop = s->firstEchoCaptures();
                w->btStopClick();
            },
            std::chrono::seconds(60), [this] { w->btStopClick(); });
        w->btget->click();
        ASSERT_TRUE(stopAt.has_value()) << "the run ended without the capture's request";
        if (awaited) {
            const RequestRecord record = s->requestRecord();
            EXPECT_EQ(testwintest::wordsWritten(record, *stopAt), putBack(nks2, false))
                << "what the sensor was sent after the stop";
            // The capture's distance reads and the corridor's own (l_dist) alike.
            EXPECT_EQ(testwintest::readsOf(record, 0, *stopAt), 0) << "the distance read after the stop";
            EXPECT_EQ(testwintest::readsOf(record, reg("amp_a"), *stopAt), 0) << "Akr read after the stop";
            EXPECT_EQ(s->firstEchoCaptures(), capturesAtStop) << "captured after the stop";
            EXPECT_TRUE(memoHas("STOP...")) << testing::PrintToString(memo());
            EXPECT_TRUE(memoHasPart("signal test FAIL: TIMEOUT OR BREAK;")) << testing::PrintToString(memo());
            EXPECT_EQ(s->reg(reg("fl_first_ech")), 1) << "the first echo on again";
            return;
        }
        ASSERT_LT(run, kRuns) << "no STOP came while the capture's request was awaited";
        ASSERT_NO_FATAL_FAILURE(idleAgain());
    }
}

INSTANTIATE_TEST_SUITE_P(AtEachRequest, Man2wCaptureStopOnSim, ::testing::ValuesIn(kCaptureStops),
                         [](const ::testing::TestParamInfo<CaptureStop>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
