// The two-wire window's climatic walk: the channel lines as a table, and the walk headless against
// the simulated chamber: the channel switch at 255 on the RS-485 line, the two-wire sensors on its
// channels behind the FSK modem.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_operator.h"
#include "common/act_when.h"
#include "common/link_port_fixture.h"
#include "common/wait.h"
#include "factory/man2w_climat.h"
#include "link/devtypes.h"
#include "link/tcol.h"
#include "mainwindow/program_state.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "sensorsim/channel_switch.h"
#include "testwindows/fm_man2w.h"
#include "testwindows/modem_bench_fixture.h"

namespace {

namespace fs = std::filesystem;
using factory::AveragedReads;
using factory::averagedValue;

TEST(Man2wClimatLines, MeansRoundHalfUpWithoutTheSixteenBitWrap) {
    const struct {
        AveragedReads reads;
        int scale;
        std::uint16_t mean;
    } cases[] = {
        {{196, 10, 0}, 1, 20},        // 19.6 -> 20
        {{194, 10, 3}, 1, 19},        // 19.4 -> 19
        {{195, 10, 0}, 1, 20},        // a half goes up
        {{65540, 10, 0}, 1, 6554},    // ten reads of 6554 do not sum to 4
        {{0, 0, 20}, 1, 65535},       // no good read
        {{123, 10, 0}, 10, 123},      // the measuring time in tenths
        {{70000, 10, 0}, 10, 65535},  // ten times the mean beyond 16 bits
        {{6553, 1, 0}, 10, 65530},
    };
    for (const auto& c : cases)
        EXPECT_EQ(averagedValue(c.reads, c.scale), c.mean)
            << c.reads.sum << "/" << c.reads.good << " x" << c.scale;
}

TEST(Man2wClimatLines, TheTrackingMeanJudgesAndTheTemperatureWordPicksTheList) {
    const struct {
        std::uint16_t t, sled, tim;
        int sledErrors;
        const char* text;
        bool cold, passed;
    } cases[] = {
        {235, 19, 123, 0, "ZN= 1234; VN=   77; T=23.5; ConEr =  0; 0/10; SLED =    19; Tim=12.3 : OK", false,
         true},
        {999, 20, 123, 3, "ZN= 1234; VN=   77; T=99.9; ConEr =  3; 0/10; SLED =    20; Tim=12.3 : FAIL",
         false, false},
        {1000, 3, 123, 0, "ZN= 1234; VN=   77; T=-6453.6; ConEr =  0; 0/10; SLED =     3; Tim=12.3 : OK",
         true, true},
        {65336, 65535, 65535, 20,
         "ZN= 1234; VN=   77; T=-20.0; ConEr = 20; 0/10; SLED = 65535; Tim=6553.5 : FAIL", true, false},
    };
    for (const auto& c : cases) {
        const factory::ChannelReading r{
            .zn = 1234, .vn = 77, .t = c.t, .sled = c.sled, .tim = c.tim, .sledErrors = c.sledErrors};
        bool cold = !c.cold, passed = !c.passed;
        EXPECT_EQ(factory::channelResult(r, cold, passed), c.text);
        EXPECT_EQ(cold, c.cold) << c.t;
        EXPECT_EQ(passed, c.passed) << c.sled;
    }
    EXPECT_EQ(factory::channelPrefix("13.12.2026 10:00:00", 5), "13.12.2026 10:00:00 | ch5 > ");
}

class Man2wClimatOnSim : public testwintest::ModemBenchTest<TfmMan2w> {
protected:
    static constexpr int kCom = 81, kModemCom = 82, kModel = 30;

    Man2wClimatOnSim() : ModemBenchTest(kCom, kModemCom, "ttyM2WC81", "ttyM2WCMODEM") {}

    // A two-wire sensor on a channel of the switch, with what the chamber's walk reads of it.
    sensorsim::Sensor& onChannel(int channel, int zn, int vn, int temper, int sled, int tim) {
        sensorsim::SensorConfig c = linktest::sensorAt(1);
        c.model = kModel;
        c.factoryNumber = zn;
        c.production.vnum = static_cast<std::uint16_t>(vn);
        c.twoWire.on = true;
        c.twoWire.channel = channel;
        c.twoWire.measureTime = tim;
        c.diag.temperature = static_cast<std::int16_t>(temper);
        c.diag.tracking = static_cast<std::uint16_t>(sled);
        return sim.bus.addSensor(c);
    }
    void start() {
        sw = &sim.bus.addChannelSwitch();
        showOn(
            fmMan2w, kCom, "m2wconf.txt",
            {work.path().string(), "1000", "2500", std::to_string(kCom), std::to_string(kModemCom), "3500"});
    }
    fs::path modelDir() const { return work.path() / getdevname(kModel); }
    std::vector<std::string> lines(const fs::path& p) const {
        std::vector<std::string> v;
        platform::readTextLines(p, v);
        return v;
    }

    sensorsim::ChannelSwitch* sw = nullptr;
};

TEST_F(Man2wClimatOnSim, StopAtChannelThreeSetsTheSwitchBackSavesTheListsAndClosingPutsTheLinkBack) {
    // A cold sensor (the word 1000 is below zero) on channel 1, nothing on 2, one on 3 that STOP
    // cuts short, one on 4 that the walk never reaches.
    onChannel(1, 2001, 201, 1000, 3, 45);
    sensorsim::Sensor& third = onChannel(3, 2003, 203, 240, 2, 45);
    sensorsim::Sensor& fourth = onChannel(4, 2004, 204, 240, 2, 45);
    fs::create_directories(modelDir());
    ASSERT_TRUE(platform::writeTextLines(modelDir() / "climat-.txt", {"an earlier run"}));
    start();
    // The program's own port settings, other than the RS-485 preset the walk ends on, as the
    // window finds them.
    w->hide();
    com_par = TComPar{16, 0, 0, 3};
    w->show();
    w->btcon->click();  // the window's sensor (the one on channel 1) names the model
    ASSERT_EQ(w->run.id.sens_tip, kModel) << testing::PrintToString(memo());
    w->mlog->clear();

    std::string stepShown;
    const testutil::ActWhen stopper(
        "the third sensor polled on channel 3, STOP enabled",
        [&] { return sw->channel() == 3 && third.framesTaken() >= 3 && w->btStop->isEnabled(); },
        [&] {
            stepShown = w->lbStep->text().toStdString();
            w->btStop->click();
        },
        std::chrono::seconds(60), [&] { w->btStopClick(); });
    w->btclimat->click();

    EXPECT_EQ(stepShown, "ch 3/32");
    EXPECT_TRUE(memoHas("Убедись что в fsk модеме выключен резистор!")) << testing::PrintToString(memo());
    EXPECT_TRUE(memoHasPart("| ch2 >  no sensor;")) << testing::PrintToString(memo());
    EXPECT_EQ(sw->channelsWritten(), (std::vector<int>{1, 2, 3, 1})) << "back on channel 1";
    EXPECT_EQ(sw->channel(), 1);
    EXPECT_EQ(fourth.framesTaken(), 0u);
    EXPECT_TRUE(memoHas("CLIMAT DONE > 1 : OK; 0 : FAIL;")) << testing::PrintToString(memo());

    const std::vector<std::string> cold = lines(modelDir() / "climat-.txt");
    ASSERT_EQ(cold.size(), 2u) << testing::PrintToString(cold);
    EXPECT_EQ(cold[0], "an earlier run");
    EXPECT_NE(
        cold[1].find(" | ch1 > ZN= 2001; VN=  201; T=-6453.6; ConEr =  0; 0/10; SLED =     3; Tim=45.0 : OK"),
        std::string::npos)
        << cold[1];
    EXPECT_TRUE(lines(modelDir() / "climat+.txt").empty()) << "the channel STOP cut short is not judged";
    // Each line in its own unit's report.
    EXPECT_EQ(lines(modelDir() / "201" / "cmp" / "report_man1.txt"), std::vector<std::string>{cold[1]});
    EXPECT_FALSE(fs::exists(modelDir() / "203" / "cmp" / "report_man1.txt"));

    QCoreApplication::processEvents();
    // A channel's line is read whole, its verdict at the end included.
    const int room = w->mlog->viewport()->width();
    for (const std::string& l : memo())
        if (l.find(" | ch") != std::string::npos) {
            EXPECT_LE(w->mlog->fontMetrics().horizontalAdvance(QString::fromStdString(l)), room) << l;
        }
    if (const char* dir = std::getenv("KAV_SHOT_DIR"))
        w->grab().toImage().save(QString::fromUtf8(dir) + "/man2w_climat.png");

    // The link stays with the instruments.
    ASSERT_NE(dev_link, nullptr);
    EXPECT_EQ(dev_link->ncom0, kCom);
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
    EXPECT_FALSE(w->run.fl_abort());

    closeAndExpectTheProgramsLink(kCom, TComPar{16, 0, 0, 3}, 19200u);
}

// A STOP that ended the current calibration (here while its board was searched) is not carried
// into the next run: the climatic walk started next walks the channels.
TEST_F(Man2wClimatOnSim, AStopOfTheCalibrationIsNotCarriedIntoTheWalk) {
    onChannel(1, 2001, 201, 240, 3, 45);
    start();
    w->btcon->click();
    ASSERT_EQ(w->run.id.sens_tip, kModel);
    testwintest::When stop(
        "the climatic test running", [&] { return w->run.fl_busy(); }, [&] { w->btStopClick(); });
    w->btTok->click();
    ASSERT_TRUE(stop.done);
    EXPECT_TRUE(memoHas("FINISH - FAIL")) << testing::PrintToString(memo());
    w->mlog->clear();
    ASSERT_TRUE(testutil::waitUntil([this] {
        QCoreApplication::processEvents();
        return w->btclimat->isEnabled();
    }));
    // This walk's own STOP once channel 1 is done.
    testwintest::When next(
        "the switch on channel 2", [&] { return sw->channel() == 2; }, [&] { w->btStopClick(); });
    w->btclimat->click();
    EXPECT_TRUE(memoHas("CLIMAT DONE > 1 : OK; 0 : FAIL;")) << testing::PrintToString(memo());
    EXPECT_EQ(lines(modelDir() / "climat+.txt").size(), 1u);
}

TEST_F(Man2wClimatOnSim, WithoutTheSwitchNothingIsWalkedAndNothingSaved) {
    onChannel(1, 2001, 201, 240, 3, 45);
    start();
    w->btcon->click();
    ASSERT_EQ(w->run.id.sens_tip, kModel);
    w->com485 = 0;  // no RS-485 port: no link to make
    w->btclimat->click();
    EXPECT_TRUE(memoHas("rs485 con error")) << testing::PrintToString(memo());
    w->com485 = kCom;
    sw->setSilent(true);
    w->btclimat->click();
    EXPECT_EQ(memoCount("rs485 con error"), 2) << testing::PrintToString(memo());
    EXPECT_FALSE(memoHasPart("CLIMAT DONE")) << testing::PrintToString(memo());
    EXPECT_FALSE(fs::exists(modelDir() / "climat+.txt"));
    EXPECT_FALSE(fs::exists(modelDir() / "climat-.txt"));
    EXPECT_TRUE(sw->channelsWritten().empty());
}

}  // namespace
