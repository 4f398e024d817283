// The window with a long extra reply time set for a slow line: it goes on answering while it
// connects and reads, whether the sensor answers at once or a reply is still on its way.
#include <QLineEdit>
#include <chrono>

#include "common/connect_fixture.h"
#include "common/sim_record.h"
#include "common/stillness_watch.h"
#include "mainwindow/fm_com.h"
#include "platform/clock.h"

namespace connecttest {
namespace {

// The extra reply time a user of a line whose replies come up to 3 s late sets.
constexpr const char* kReplyTimeForASlowLine = "3500";

using testutil::kLongestStill;
using testutil::ms;
using testutil::StillnessWatch;

class SlowReplyTime : public ConnectTest {
protected:
    // "Опции" > "Настройки порта": the extra reply time typed in, then OK.
    void setReplyTime(const char* text) {
        fmCom->FormActivate();
        fmCom->edDelayCom->setText(QString::fromLatin1(text));
        fmCom->Button1Click();
        ASSERT_EQ(delay_com, std::stoi(text));
    }
    void TearDown() override {
        fl_rereadcfg = false;
        ConnectTest::TearDown();
    }
    StillnessWatch watch;
};

TEST_F(SlowReplyTime, ConnectAndReadLeaveTheWindowAnsweringOnACleanLine) {
    add(7);
    start();
    setReplyTime(kReplyTimeForASlowLine);
    fl_rereadcfg = true;
    typeAddress("7");

    const auto connecting = watch.during([&] { form->BitBtn1Click(); });
    ASSERT_EQ(dev_link->t_connect, 2);
    EXPECT_EQ(logCount("Config reading..."), 1) << "the connection read the open page";
    EXPECT_LT(connecting, kLongestStill) << "the window was still for " << ms(connecting) << " ms";

    sim.bus.startRecord();
    const auto reading = watch.during([&] { form->sbReadconfClick(); });
    EXPECT_EQ(logCount("Config reading..."), 2);
    EXPECT_LT(reading, kLongestStill) << "the window was still for " << ms(reading) << " ms";
    // The sensor answered every request at once: the line never lay idle for a reply time.
    const auto record = sim.bus.record();
    ASSERT_FALSE(record.empty());
    for (std::size_t i = 1; i < record.size(); ++i) {
        ASSERT_TRUE(record[i - 1].answered) << testutil::describeRecord(record, record.front().taken);
        EXPECT_LT(record[i].taken - *record[i - 1].answered, kLongestStill)
            << "no request for that long before request " << i << ": "
            << testutil::describeRecord(record, record.front().taken);
    }
}

TEST_F(SlowReplyTime, ConnectLeavesTheWindowAnsweringWhileAReplyIsStillOnItsWay) {
    // A request the link polls for the diagnostics gets no reply: its reply time is running when
    // the connection stops it.
    constexpr int kUnanswered = 300;
    sensorsim::Sensor& sensor = add(7);
    sensor.setFaults(sensorsim::Faults{.silentReadRegister = kUnanswered});
    start();
    setReplyTime(kReplyTimeForASlowLine);
    ASSERT_TRUE(dev_link->opencom(kCom));
    dev_link->ncom0 = kCom;
    sim.bus.startRecord();
    ASSERT_NE(dev_link->r(7, kUnanswered, 1, 1, 0, 0), 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return !sim.bus.record().empty(); }, std::chrono::seconds(10),
                                    "the unanswered request to go out"));
    typeAddress("7");

    const auto start = platform::Clock::now();
    const auto connecting = watch.during([&] { form->BitBtn1Click(); });
    ASSERT_EQ(dev_link->t_connect, 2);
    EXPECT_LT(connecting, kLongestStill) << "the window was still for " << ms(connecting) << " ms";
    // The connection did wait for the request in flight: its reply time was still running.
    EXPECT_GT(platform::Clock::now() - start, kLongestStill) << "no reply time was running";
}

}  // namespace
}  // namespace connecttest
