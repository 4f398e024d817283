// The bus sweep and poll of the bus-wide steps on a station without any window, against a
// simulated bus: the sweep finds every sensor and each pass asks each pending one, the stop where
// a step looks at it, and the loop gain and the F0 tracking of a two-sensor bus.
#include "factory/bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/sim_record.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "factory/bus_steps.h"
#include "factory/station.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/log_view.h"
#include "platform/textfile.h"
#include "sensorsim/firmware_registers.h"

namespace {

namespace fs = std::filesystem;

// The station's memo; a line may raise the stop, as the operator would on seeing it.
class Lines : public LogView {
public:
    std::vector<std::string> v;
    std::function<void(const std::string&)> onAdd;
    int Add(const std::string& S) override {
        v.push_back(S);
        if (onAdd) onAdd(S);
        return static_cast<int>(v.size()) - 1;
    }
    void Delete(int i) override { v.erase(v.begin() + i); }
    std::string Get(int i) const override { return v[static_cast<std::size_t>(i)]; }
    void Put(int i, const std::string& S) override { v[static_cast<std::size_t>(i)] = S; }
    int GetCount() const override { return static_cast<int>(v.size()); }
    bool has(const std::string& s) const { return std::find(v.begin(), v.end(), s) != v.end(); }
};

class BusOnSim : public ::testing::Test {
protected:
    static constexpr int kCom = 57;
    // Above every address these tests give their sensors.
    static constexpr std::uint8_t kSweepBound = 16;

    void SetUp() override {
        saved_ = {delay_com, ncom_sel, oplog, man_timescale};
        regmap::resetToProgramStart();
        regmap_init(0, 0, 0);
        oplog = nullptr;
        ncom_sel = kCom;
        // Short pauses, and a sweep that ends a little above the sensors.
        man_timescale = 0.005;
        factory::bus_sweep_bound = kSweepBound;
        st.setMemo(&memo);
        state.man_dir = work.path().string();
    }
    void TearDown() override {
        if (link) link->closecom();
        dev_link = nullptr;
        std::tie(delay_com, ncom_sel, oplog, man_timescale) = saved_;
        factory::bus_sweep_bound = 255;
        regmap::resetToProgramStart();
    }

    static sensorsim::SensorConfig sensor(int address, int version, int vnum) {
        sensorsim::SensorConfig c;
        c.address = address;
        c.model = 12;
        c.version = version;
        c.production.vnum = vnum;
        return c;
    }
    // The bus started and the station's link on it. A short reply time on the fast line: the link
    // still waits for a frame the simulated bus has yet to take or is answering, however late a
    // busy machine runs it, so only the addresses nobody answers end sooner.
    void startLink(bool usualReplyWait = false) {
        ASSERT_TRUE(sim.bus.start());
        link = std::make_unique<tcol>(0, 8, 2, 2, 0, 131);
        link->dcb.BaudRate = 115200;
        dev_link = link.get();
        if (!usualReplyWait) delay_com = kShortReplyDelayMs;
    }
    static constexpr int kShortReplyDelayMs = 5;

    // The steps sweep the address range: its silent addresses are waited for at the scale.
    testutil::LinkTimesScaled linkTimes;
    linktest::MappedBus sim{kCom, "ttyBUS57"};
    std::unique_ptr<tcol> link;
    testutil::TempDir work{"factorybus"};
    factory::RunState state;
    factory::Station st{state};
    Lines memo;

private:
    std::tuple<int, int, tlog*, double> saved_;
};

TEST_F(BusOnSim, SweepFindsEverySensorAndEachPassAsksEachPendingOneInBusOrder) {
    // The whole address range swept.
    factory::bus_sweep_bound = 255;
    for (int nd : {2, 5, 9}) sim.bus.addSensor(sensor(nd, 350, 300 + nd));
    sensorsim::Sensor& leaving = sim.bus.addSensor(sensor(12, 350, 312));
    startLink();
    ASSERT_FALSE(HasFatalFailure());
    link->ncon = 10;
    const std::vector<int> found = factory::sweepBus(kCom);
    EXPECT_EQ(found, (std::vector<int>{2, 5, 9, 12}));
    EXPECT_EQ(link->MaxNum, 245);
    EXPECT_EQ(link->ncon, 2) << "a single address asked with the bus's probes";
    EXPECT_FALSE(link->fl_loop);

    sensorsim::Faults silent;
    silent.silent = true;
    leaving.setFaults(silent);
    std::vector<int> asked, connectedTo, unreachable;
    std::map<int, int> turns;
    factory::BusSet pending = factory::busSet(found);
    int passes = 0;
    factory::pollBus(st, found, pending,
                     {.unreachable =
                          [&](int nd) {
                              unreachable.push_back(nd);
                              return true;
                          },
                      .poll =
                          [&](int nd) {
                              asked.push_back(nd);
                              connectedTo.push_back(dev_link->nd0);
                              // Each sensor takes one more pass than the one before it.
                              return factory::Polled{.done = ++turns[nd] > (nd == 2 ? 0 : nd == 5 ? 1 : 2)};
                          }},
                     [&] { return ++passes, true; });
    EXPECT_EQ(asked, (std::vector<int>{2, 5, 9, 5, 9, 9}));
    EXPECT_EQ(connectedTo, asked) << "each sensor is asked connected";
    EXPECT_EQ(unreachable, std::vector<int>{12}) << "a silent sensor leaves once given up";
    EXPECT_EQ(passes, 3);
    EXPECT_TRUE(pending.none());
}

TEST_F(BusOnSim, AStopEndsAPassWhereTheStepLooksAtIt) {
    for (int nd : {2, 5, 9}) sim.bus.addSensor(sensor(nd, 350, 300 + nd));
    startLink();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<int> found = factory::sweepBus(kCom);
    ASSERT_EQ(found.size(), 3u);
    // Only 2 is pending, and its turn raises the stop.
    struct Case {
        bool stopFirst, looks;
        factory::PassEnd end;
        int stopsTold, progress;
    } cases[] = {
        {false, true, factory::PassEnd::Complete, 0, 3},  // nobody pending after 2: no stop told
        {true, true, factory::PassEnd::Stopped, 1, 2},    // seen at the next address whatever it is
        {true, false, factory::PassEnd::Complete, 0, 3},  // a pass without a stop handler runs out
    };
    for (const Case& c : cases) {
        state.man_stop = false;
        factory::BusSet pending;
        pending.set(2);
        int told = 0, progress = 0;
        factory::BusPoll p{.stopFirst = c.stopFirst,
                           .progress = [&](std::size_t, std::size_t) { ++progress; },
                           .poll =
                               [&](int) {
                                   state.man_stop = true;
                                   return factory::Polled{.done = true};
                               }};
        if (c.looks) p.onStop = [&] { ++told; };
        EXPECT_EQ(factory::pollPass(st, found, pending, p), c.end) << c.stopFirst << c.looks;
        EXPECT_EQ(told, c.stopsTold) << c.stopFirst << c.looks;
        EXPECT_EQ(progress, c.progress) << c.stopFirst << c.looks;
    }
}

TEST_F(BusOnSim, GloopCalibratesATwoSensorBusWithoutAWindow) {
    sensorsim::SensorConfig a = sensor(3, 350, 303);
    a.selfTest.runMs = 50;
    a.selfTest.rez = {120, 130, 0, 0, 0, 0, 0, 0, 0, 0};
    sensorsim::SensorConfig b = sensor(7, 350, 307);
    b.selfTest.runMs = 150;
    b.selfTest.code = 1012;
    sim.bus.addSensor(a);
    sim.bus.addSensor(b);
    startLink();
    ASSERT_FALSE(HasFatalFailure());
    state.man_glp1f0 = false;
    EXPECT_EQ(factory::SetGloop(st), StepResult::Done);
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(work.path() / "gloop.txt", lines));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[2], "2 devices found;");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{"", "Modb#3; Vnum=303;GLOOP calibration OK;",
                                        "REG1 GLP1= 120; GLP2= 130;", "", "Modb#7; Vnum=307; ERROR 1012;"}));
    EXPECT_TRUE(memo.has("Modb#7; Vnum=307; ERROR 1012;")) << "the protocol shows in the memo";
    EXPECT_TRUE(memo.has("GLOOP Done"));
}

TEST_F(BusOnSim, F0MeasuresATwoSensorBusBySweepAndByOwnMeasurement) {
    auto chamber = std::make_shared<sensorsim::ClimateChamber>();
    chamber->set(-200);
    sensorsim::SensorConfig swept = sensor(5, 270, 1205);
    swept.selfTest.chamber = chamber;
    swept.selfTest.f0Meas = 655;
    swept.selfTest.cold[1] = {228, 243};
    sensorsim::SensorConfig own = sensor(8, 350, 1208);
    own.selfTest.chamber = chamber;
    own.selfTest.runMs = 100;
    own.selfTest.rez = {300, 310, 0, 0, 0, 0, 0, 0, 0, 0};
    sensorsim::Sensor& s5 = sim.bus.addSensor(swept);
    sensorsim::Sensor& s8 = sim.bus.addSensor(own);
    // The bus's record is read against the link's usual scaled reply wait.
    startLink(true);
    ASSERT_FALSE(HasFatalFailure());
    state.man_tip = 12;
    state.man_ur[0][1] = true;  // mode 1 only
    st.tables.f0dev[12] = {240, 250, 230, 220};
    // The operator stops once both are done, or gives up after a bound far past the run's time:
    // each pass logs its count of sensors done.
    testutil::Deadline bothDone("the line \"2 devices done;\" logged", std::chrono::seconds(30));
    memo.onAdd = [&](const std::string& line) {
        if (line == "2 devices done;" || bothDone.passed()) state.man_stop = true;
    };
    F0Table table(kF0TableSize);
    const auto from = testutil::SimClock::now();
    sim.bus.startRecord();
    factory::GetF0(st, table);
    // Each tuning once. Only where the simulator's reply to it may have come after the link's
    // wait (a busy machine can delay it that long) is the same frame sent again, and the sensor
    // takes the same f0 a second time.
    const testutil::RepeatedWrites repeats = testutil::repeatedWrites(
        sim.bus.record(), 5, sensorsim::FirmwareRegisters(270, 12).number("f0_alt") + 1, from);
    EXPECT_EQ(repeats.afterReplyInTime, 0) << "a tuning sent again after its reply had come";
    EXPECT_EQ(repeats.frames, static_cast<int>(s5.tunedF0().size()))
        << "every tuning the sensor took was recorded";
    EXPECT_EQ(s5.tunedF0().size(), 22u + repeats.afterLateReply)
        << "mode 1 swept 240..250 up and 230..220 down";
    EXPECT_EQ(s8.selfTestRuns(), 1) << "the newer sensor measures itself";
    EXPECT_TRUE(memo.has("Опрошено 2 датчиков"));
    // Sorted by address; the empty records first.
    const TF0sled& r5 = table[kF0TableSize - 2];
    const TF0sled& r8 = table[kF0TableSize - 1];
    EXPECT_EQ(r5.nd, 5);
    EXPECT_EQ(r5.VNum, 1205);
    EXPECT_EQ(r5.coldT, -200);
    EXPECT_EQ(r5.edge[0][0][0], 244);
    EXPECT_EQ(r5.edge[0][0][1], 227);
    EXPECT_EQ(r8.nd, 8);
    EXPECT_EQ(r8.edge[0][0][0], 300) << "cold mode 1 from the sensor's own result";
    EXPECT_EQ(r8.edge[0][0][1], 310);
    EXPECT_EQ(r8.edge[1][0][0], 0) << "mode 2 not ticked";
    EXPECT_EQ(link->ncon, 10);
}

}  // namespace
