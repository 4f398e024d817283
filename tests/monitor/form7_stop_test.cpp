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
    // Monitor reads the sensor took later than `after`, as the simulator recorded them.
    std::string readsTakenAfter(const std::map<std::int64_t, LiveRead>& reads,
                                platform::Clock::time_point after) {
        std::set<int> adrs;
        for (const auto& [id, r] : reads) adrs.insert(r.adr);
        std::string out;
        for (const sensorsim::SensorBus::Exchange& e : sim.bus.record())
            if (e.request.function == 3 && adrs.count(e.request.start) != 0 && e.taken > after)
                out += " register " + std::to_string(e.request.start) + " " +
                       std::to_string(ms(e.taken - after)) + " ms after";
        return out;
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
    const std::int64_t marker = dev_link->r(kAddress, kMarkerRegister, 1, kWeakestPriority, 0, 0);
    ASSERT_NE(marker, 0);
    EXPECT_TRUE(testutil::waitUntil(
        [&] {
            const auto record = sim.bus.record();
            return std::count_if(record.begin(), record.end(), [&](const sensorsim::SensorBus::Exchange& e) {
                       return e.request.start == kMarkerRegister && e.taken > after;
                   }) >= 3;
        },
        std::chrono::seconds(10), "three turns of the link's schedule after the stop"));
    dev_link->DelItem(marker);
    sim.bus.settle();
    const std::string late = readsTakenAfter(reads, after);
    EXPECT_TRUE(late.empty()) << "the stop returned, and the sensor still took:" << late;
    EXPECT_TRUE(liveReads().empty()) << liveReads().size() << " reads left polling";
}

// Start clicked again while the stop is between two of its deletions: the monitor runs once the
// stop is over, with reads of its own that nothing of the stop deletes, and none of the stopped
// run's left.
TEST_P(MonitorStop, AStartClickedDuringTheStopRunsOnceTheStopIsOver) {
    const std::map<std::int64_t, LiveRead> old = startFiveReads();
    if (HasFailure()) return;
    const auto betweenDeletions = [&] {
        const std::map<std::int64_t, LiveRead> live = liveReads();
        const auto n =
            std::count_if(old.begin(), old.end(), [&](const auto& r) { return live.count(r.first); });
        return n > 0 && static_cast<std::size_t>(n) < old.size();
    };
    {
        testutil::ActWhen again(
            "the stop between two deletions", betweenDeletions, [] { Form7->BTStart->click(); },
            std::chrono::seconds(10), [] {});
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

}  // namespace
}  // namespace monitortest
