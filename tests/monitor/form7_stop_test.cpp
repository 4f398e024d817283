// Stopping the live monitor end to end against the simulated sensor, on the program's and the
// link's real times: each of the run's requests is deleted with the link's fixed pause while the
// window goes on answering, none of them reaches the sensor once the stop is over, and a start
// clicked while the stop still deletes them runs once it is over. Judged by the simulator's record
// of the frames it took, the link's queue and the program's clock.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "common/act_when.h"
#include "common/config_fixture.h"
#include "common/stillness_watch.h"
#include "common/wait.h"
#include "link/tcol.h"
#include "monitor/form7.h"

namespace monitortest {
namespace {

using std::chrono::milliseconds;
using testutil::ms;

// The link's fixed pause for each request deleted.
constexpr int kStopPauseMs = 100;
// The extended spectrum runs five reads on these sensors: the spectrum, the version and the
// parameter block, with the amplitude and the tracking count below firmware 30, with the
// interference line and the view mode on a 3D sensor.
constexpr std::size_t kFiveReads = 5;
// A register none of the monitor's reads starts at, read once the stop is over, at the weakest
// priority of the link's schedule.
constexpr int kMarkerRegister = 40;
constexpr int kWeakestPriority = 10;

struct FiveReadsCase {
    const char* name;
    int version, model;
};

void PrintTo(const FiveReadsCase& c, std::ostream* os) {
    *os << c.name;
}

const FiveReadsCase kFiveReadsCases[] = {
    {"Firmware29", 29, 1},
    {"Firmware314On3dSensor", 314, 16},
};

// The link's requests that post to a window and have not been told to stop.
struct LiveRead {
    int adr = 0;
    int replyMs = 0;  // the reply time of its last send
};

std::map<std::int64_t, LiveRead> liveReads() {
    std::map<std::int64_t, LiveRead> out;
    std::lock_guard lk(dev_link->cs_queue);
    for (const auto& it : dev_link->items)
        if (it && it->fl_Stop == 0 && it->msg != 0) out[it->ind1] = {it->adr, it->per3};
    return out;
}

std::set<std::int64_t> monitorIds() {
    std::set<std::int64_t> ids;
    for (std::int64_t id : {Form7->id_graph, Form7->id_amp, Form7->id_sled, Form7->id_param,
                            Form7->id_nograph, Form7->id_vbp, Form7->id_pom, Form7->id_d3m})
        if (id > 0) ids.insert(id);
    return ids;
}

// Lets the link's schedule at `address` turn three times after `from` (`what` happened then), waiting at most
// `within`: a cyclic read of the weakest priority has one entry in each turn and every read still
// polling at least one, so that by the marker's third frame a read left polling has gone out.
void letTheScheduleTurn(sensorsim::SensorBus& bus, int address, platform::Clock::time_point from,
                        std::chrono::seconds within, const std::string& what) {
    const std::int64_t marker = dev_link->r(address, kMarkerRegister, 1, kWeakestPriority, 0, 0);
    ASSERT_NE(marker, 0);
    EXPECT_TRUE(testutil::waitUntil(
        [&] {
            const auto record = bus.record();
            return std::count_if(record.begin(), record.end(), [&](const sensorsim::SensorBus::Exchange& e) {
                       return e.request.start == kMarkerRegister && e.taken > from;
                   }) >= 3;
        },
        within, "three turns of the link's schedule after " + what));
    dev_link->DelItem(marker);
    bus.settle();
}

// Monitor reads the sensor took later than `after`, as the simulator recorded them.
std::string readsTakenAfter(const sensorsim::SensorBus& bus, const std::map<std::int64_t, LiveRead>& reads,
                            platform::Clock::time_point after) {
    std::set<int> adrs;
    for (const auto& [id, r] : reads) adrs.insert(r.adr);
    std::string out;
    for (const sensorsim::SensorBus::Exchange& e : bus.record())
        if (e.request.function == 3 && adrs.count(e.request.start) != 0 && e.taken > after)
            out += " register " + std::to_string(e.request.start) + " " +
                   std::to_string(ms(e.taken - after)) + " ms after";
    return out;
}

// The stop's pauses are under test: no time scale.
class MonitorStop : public configtest::ConfigOnSim, public ::testing::WithParamInterface<FiveReadsCase> {
protected:
    void TearDown() override {
        if (Form7.built() && Form7->fl_MonitorOn) Form7->StopMonitor();
        configtest::ConfigOnSim::TearDown();
    }

    // The extended spectrum started on the case's sensor, with every one of its five reads seen by
    // the sensor; returns them.
    std::map<std::int64_t, LiveRead> startFiveReads() {
        const FiveReadsCase& c = GetParam();
        connectTo(sensorConfig(c.version, c.model));
        Form7->show();
        Form7->EdNd->setText(QString::number(kAddress));
        Form7->CBType->setCurrentIndex(graphtype::kExtended);
        sim.bus.startRecord();
        Form7->BTStart->click();
        EXPECT_TRUE(Form7->fl_MonitorOn) << "the monitor did not start";
        const std::map<std::int64_t, LiveRead> reads = liveReads();
        EXPECT_EQ(reads.size(), kFiveReads);
        EXPECT_EQ(monitorIds().size(), kFiveReads);
        for (const auto& [id, r] : reads)
            EXPECT_NE(r.adr, kMarkerRegister) << "the marker register is one of the monitor's";
        EXPECT_TRUE(testutil::waitUntil(
            [&] {
                std::set<int> seen;
                for (const sensorsim::SensorBus::Exchange& e : sim.bus.record()) seen.insert(e.request.start);
                return std::all_of(reads.begin(), reads.end(),
                                   [&](const auto& r) { return seen.count(r.second.adr); });
            },
            std::chrono::seconds(10), "every read of the monitor to reach the sensor"));
        return liveReads();
    }
    // The stop's fixed pause, as the link scales it on its port.
    static milliseconds stopPause() {
        return std::chrono::ceil<milliseconds>(dev_link->ccom->scaled(kStopPauseMs));
    }
};

TEST_P(MonitorStop, EachReadKeepsItsPauseTheWindowAnswersAndNoneGoesOutAgain) {
    const std::map<std::int64_t, LiveRead> reads = startFiveReads();
    if (HasFailure()) return;
    int replyMs = 0;
    for (const auto& [id, r] : reads) replyMs = std::max(replyMs, r.replyMs);

    testutil::StillnessWatch watch;
    const auto start = platform::Clock::now();
    const auto still = watch.during([] { Form7->BTStart->click(); });
    const auto stopped = platform::Clock::now();
    EXPECT_FALSE(Form7->fl_MonitorOn);
    EXPECT_TRUE(monitorIds().empty());
    EXPECT_EQ(Form7->fl_mu, 0);
    EXPECT_LT(still, testutil::kLongestStill) << "the window was still for " << ms(still) << " ms";
    EXPECT_GE(stopped - start, static_cast<int>(reads.size()) * stopPause())
        << "the stop of " << reads.size() << " reads took " << ms(stopped - start) << " ms";

    // A cyclic read of the weakest priority has one entry in each turn of the link's schedule,
    // and every read still polling at least one: by its third frame after the stop, a monitor read
    // left polling has gone out after its first.
    const auto after = stopped + milliseconds(replyMs);
    ASSERT_NO_FATAL_FAILURE(
        letTheScheduleTurn(sim.bus, kAddress, after, std::chrono::seconds(10), "the stop"));
    const std::string late = readsTakenAfter(sim.bus, reads, after);
    EXPECT_TRUE(late.empty()) << "the stop returned, and the sensor still took:" << late;
    EXPECT_TRUE(liveReads().empty()) << liveReads().size() << " reads left polling";
}

// Start clicked again while the stop keeps its pauses, the run's reads stopped and at least one
// pause to come: the monitor runs once the stop is over, with reads of its own that nothing of the
// stop deletes, and none of the stopped run's left.
TEST_P(MonitorStop, AStartClickedDuringTheStopRunsOnceTheStopIsOver) {
    const std::map<std::int64_t, LiveRead> old = startFiveReads();
    if (HasFailure()) return;
    std::optional<platform::Clock::time_point> stopClicked;
    const auto betweenPauses = [&] {
        if (!stopClicked || Form7->fl_MonitorOn || Form7->fl_mu == 0) return false;
        const std::map<std::int64_t, LiveRead> live = liveReads();
        const bool stopped =
            std::none_of(old.begin(), old.end(), [&](const auto& r) { return live.count(r.first) > 0; });
        return stopped && platform::Clock::now() + stopPause() <
                              *stopClicked + static_cast<int>(old.size()) * stopPause();
    };
    {
        testutil::ActWhen again(
            "the stop between two of its pauses", betweenPauses, [] { Form7->BTStart->click(); },
            std::chrono::seconds(10), [] {});
        stopClicked = platform::Clock::now();
        Form7->BTStart->click();
        ASSERT_TRUE(again.acted());
    }
    EXPECT_TRUE(Form7->fl_MonitorOn) << "the monitor shows stopped, with " << liveReads().size()
                                     << " reads polling";
    EXPECT_TRUE(Form7->BTStart->isChecked());
    EXPECT_EQ(Form7->fl_mu, 0);
    const std::set<std::int64_t> ids = monitorIds();
    EXPECT_EQ(ids.size(), kFiveReads);
    std::set<std::int64_t> live;
    for (const auto& [id, r] : liveReads()) live.insert(id);
    EXPECT_EQ(live, ids) << "the link's live reads are not the running monitor's";
    for (const auto& [id, r] : old) EXPECT_EQ(live.count(id), 0u) << "a read of the stopped run still polls";
    // The new run's results are taken.
    const int before = Form7->sum;
    EXPECT_TRUE(testutil::waitUntil([&] { return Form7->sum > before + 2; }, std::chrono::seconds(10),
                                    "results of the new run"));
}

INSTANTIATE_TEST_SUITE_P(FiveReads, MonitorStop, ::testing::ValuesIn(kFiveReadsCases),
                         [](const ::testing::TestParamInfo<FiveReadsCase>& i) {
                             return std::string(i.param.name);
                         });

// What runs in the monitor window: the live monitor (the extended spectrum's five reads), the
// register monitor (one cyclic read), or both.
enum class Running { Live, Register, LiveAndRegister };
// How the run ends: the window's close box, or the start button up again.
enum class Ending { CloseBox, StartButton };
// What became of the reply to the read on the line when the run ends: lost, or broken off (its last
// bytes lost, so that the reply already coming is never whole); or nothing, on a line without extra
// reply time.
enum class LastReply { Lost, BrokenOff, Answered };

struct EndingCase {
    const char* name;
    Running running;
    Ending ending;
    int extraReplyMs;  // "Доп. задержка мс."
    LastReply reply;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

// A slow line's extra reply time, as the README advises for replies up to 3 s late.
constexpr int kSlowLineMs = 3500;
// The register monitor's register: none of the live monitor's reads starts there, nor the marker.
constexpr int kMonitoredRegister = 400;
const EndingCase kEndingCases[] = {
    {"CloseBoxReplyLostOnASlowLine", Running::Live, Ending::CloseBox, kSlowLineMs, LastReply::Lost},
    {"CloseBoxReplyBrokenOffOnASlowLine", Running::Live, Ending::CloseBox, kSlowLineMs, LastReply::BrokenOff},
    {"CloseBoxNoExtraReplyTime", Running::Live, Ending::CloseBox, 0, LastReply::Answered},
    {"CloseBoxBothMonitorsNoExtraReplyTime", Running::LiveAndRegister, Ending::CloseBox, 0,
     LastReply::Answered},
    {"CloseBoxRegisterMonitorReplyBrokenOffOnASlowLine", Running::Register, Ending::CloseBox, kSlowLineMs,
     LastReply::BrokenOff},
    {"StartButtonReplyBrokenOffOnASlowLine", Running::Live, Ending::StartButton, kSlowLineMs,
     LastReply::BrokenOff},
    {"StartButtonNoExtraReplyTime", Running::Live, Ending::StartButton, 0, LastReply::Answered},
};

// The run ends 0.1 s after a read of the window went out, on the line's own times and the user's
// extra reply time: however long the reply time, and whatever became of that read's reply, the
// window stays answering, and no read of the window's reaches the sensor once the run was ended.
class MonitorEnding : public configtest::ConfigOnSim, public ::testing::WithParamInterface<EndingCase> {
protected:
    void TearDown() override {
        if (Form7.built() && Form7->fl_MonitorOn) Form7->StopMonitor();
        if (Form7.built() && Form7->fl_RegMonitor) Form7->StopRegMonitor();
        configtest::ConfigOnSim::TearDown();
    }
};

TEST_P(MonitorEnding, TheWindowAnswersAndNoReadOfTheWindowGoesOutOnceItEnds) {
    const EndingCase& c = GetParam();
    const bool live = c.running != Running::Register, registerMonitor = c.running != Running::Live;
    sensorsim::Sensor& sensor = connectTo(sensorConfig(314, 16));
    const linktest::ReplyDelay replyTime{c.extraReplyMs};
    Form7->show();
    Form7->EdNd->setText(QString::number(kAddress));
    if (live) {
        Form7->CBType->setCurrentIndex(graphtype::kExtended);
        Form7->BTStart->click();
        ASSERT_TRUE(Form7->fl_MonitorOn) << "the monitor did not start";
        ASSERT_EQ(liveReads().size(), kFiveReads);
        ASSERT_TRUE(
            testutil::waitUntil([] { return Form7->sum > 2; }, std::chrono::seconds(20), "the run's frames"));
    }
    if (registerMonitor) {
        Form7->EdReadReg->setText(QString::number(kMonitoredRegister));
        Form7->SBRegMonitor->click();
        ASSERT_TRUE(Form7->fl_RegMonitor) << "the register monitor did not start";
        ASSERT_TRUE(testutil::waitUntil([] { return !Form7->edReadVal->text().isEmpty(); },
                                        std::chrono::seconds(20), "the register monitor's values"));
        // The start keeps the search button off for a moment, and the window from closing.
        ASSERT_TRUE(testutil::waitUntil([] { return Form7->BTSearch->isEnabled(); }, std::chrono::seconds(5),
                                        "the search button on again"));
    }
    const std::map<std::int64_t, LiveRead> reads = liveReads();
    ASSERT_EQ(reads.size(), (live ? kFiveReads : 0) + (registerMonitor ? 1 : 0));

    // The next read the sensor takes is the one on the line when the run ends.
    sim.bus.startRecord();
    if (c.reply == LastReply::Lost) sensor.setFaults(sensorsim::Faults{.dropReplies = 1});
    if (c.reply == LastReply::BrokenOff) sensor.setFaults(sensorsim::Faults{.dropLastBytes = 2});
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            const auto record = sim.bus.record();
            return !record.empty() && (c.reply != LastReply::BrokenOff || record.front().answered);
        },
        std::chrono::seconds(20), "a read of the window on the line"));
    // Only that reply is broken off: the link does not send again before its reply time is over.
    if (c.reply == LastReply::BrokenOff) sensor.setFaults({});
    const auto sent = sim.bus.record().front().taken;
    testutil::waitUntil([&] { return platform::Clock::now() >= sent + milliseconds(kStopPauseMs); },
                        std::chrono::seconds(5));

    testutil::StillnessWatch watch;
    const auto ended = platform::Clock::now();
    const auto still = watch.during([&] {
        if (c.ending == Ending::CloseBox) {
            Form7->close();
            // The window goes once the stop is over, on the tick of its close timer.
            EXPECT_TRUE(testutil::waitUntil([] { return !Form7->isVisible(); }, std::chrono::seconds(20),
                                            "the monitor window closed"));
        } else {
            Form7->BTStart->click();
        }
    });
    if (c.extraReplyMs > 0) {
        ASSERT_LT(ended, sent + milliseconds(c.extraReplyMs)) << "the run ended after the read's reply time";
    }
    EXPECT_FALSE(Form7->fl_MonitorOn);
    EXPECT_TRUE(monitorIds().empty());
    if (c.ending == Ending::CloseBox) {
        EXPECT_FALSE(Form7->fl_RegMonitor);
        EXPECT_EQ(Form7->id_readreg, -1);
    }
    EXPECT_LE(still, testutil::kLongestStill) << "the window was still for " << ms(still) << " ms";

    // A cyclic read of the weakest priority has one entry in each turn of the link's schedule, and
    // every read still polling at least one: by its third frame, a read of the window left polling
    // has gone out. The frame handed to the port when the run ended reaches the sensor well within
    // the stop's fixed pause.
    ASSERT_NO_FATAL_FAILURE(letTheScheduleTurn(sim.bus, kAddress, platform::Clock::time_point{},
                                               std::chrono::seconds(20), "the run ended"));
    const std::string late = readsTakenAfter(sim.bus, reads, ended + milliseconds(kStopPauseMs));
    EXPECT_TRUE(late.empty()) << "the run was ended, and the sensor still took:" << late;
}

INSTANTIATE_TEST_SUITE_P(Endings, MonitorEnding, ::testing::ValuesIn(kEndingCases),
                         [](const ::testing::TestParamInfo<EndingCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
}  // namespace monitortest
