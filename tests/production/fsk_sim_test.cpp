// The FSK link test through the simulated HART modem: the sensor switched to HART, the link moved
// to the modem's port at 1200 Bd and back, the reads counted, and the sensor on RS-485 again
// after every outcome.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "common/act_when.h"
#include "factory_fixture.h"
#include "mainwindow/program_state.h"
#include "platform/timescale.h"

namespace prodtest {
namespace {

namespace fs = std::filesystem;

class FskOnSim : public FactoryOnSim {
protected:
    static constexpr double kModemScale = 0.1;
    void SetUp() override {
        FactoryOnSim::SetUp();
        s = &sim.bus.addSensor(sensor(12));
        ASSERT_TRUE(modem.start());
        start();
        ASSERT_TRUE(w->ConBroadcast());
        // The ports the test opens from here on, the modem's first, take their times at a tenth:
        // each read is one HART request, and a reply missed at a time-out shortened further (a
        // late simulator on a busy machine) is an error the test counts. The modem answers at
        // once, so only the replies it loses on purpose wait their time-outs out.
        man_timescale = kModemScale;
        w->edfskport->setText(QString::number(kModemCom));
        w->edpfsk->setText("5");
    }
    bool runToEnd() {
        return testutil::waitUntil([&] { return !w->tfsk->isActive(); }, std::chrono::seconds(60));
    }
    // After the test: the program's link back on RS-485 with the sensor answering there.
    void expectBackOnRs485() {
        EXPECT_FALSE(s->hartOnly());
        ASSERT_NE(dev_link, nullptr);
        EXPECT_GE(dev_link->t_connect, 2);
        EXPECT_EQ(dev_link->ncom0, kCom);
        EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
        EXPECT_EQ(dev_link->dcb.Parity, 2);
        EXPECT_EQ(dev_link->dcb.StopBits, 2);
        EXPECT_EQ(com_par.fl_spd, 8);
        EXPECT_FALSE(manRun.man_busy);
    }
    fs::path passFile() const { return exeDir / "1205.fsk"; }
    sensorsim::Sensor* s = nullptr;
};

TEST_F(FskOnSim, PassingFromTheSequencer) {
    manRun.man_fskn = 10;
    w->cbUR[0]->setChecked(true);
    SetCheckedSilent(w->cbfsk1, true);
    w->btDO->click();
    EXPECT_TRUE(logHas("FSK test..."));
    EXPECT_TRUE(manRun.man_busy) << "the test runs on after the run";
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(logHas("FSK read: 10 ok; 0 err;  0.0%"));
    EXPECT_TRUE(logHas("fsk_w 1818 ok"));
    EXPECT_TRUE(logHas("fsk_w 93,2 goto rs485"));
    EXPECT_EQ(lastLog().rfind("ND=", 0), 0u) << "reconnected after the final line";
    EXPECT_TRUE(logHas("==============< Г О Т О В О >==============="));
    EXPECT_TRUE(fs::exists(passFile()));
    EXPECT_EQ(fs::file_size(passFile()), 0u);
    EXPECT_EQ(modem.repliesSent(), 12u) << "ten reads, the unlock and the interface";
    EXPECT_EQ(w->btDO->text(), QString::fromUtf8("Сделать"));
    EXPECT_EQ(w->btvldo->text(), "GO");
    expectBackOnRs485();
}

TEST_F(FskOnSim, FailingEveryReadEndsAtTheEleventh) {
    manRun.man_fskn = 50;
    modem.loseNext(11);
    w->startFskTest();
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(logHas("FSK read: 0 ok; 11 err; 100.0%"));
    EXPECT_EQ(manRun.man_fskcnt, 11);
    EXPECT_TRUE(logHas("FSK тестирование не прошёл"));
    EXPECT_FALSE(fs::exists(passFile()));
    expectBackOnRs485();
}

TEST_F(FskOnSim, StoppedByTheOperator) {
    manRun.man_fskn = 50;
    fs::remove(passFile());
    const testutil::ActWhen stop(
        "three FSK exchanges counted", [&] { return manRun.man_fskcnt >= 3; },
        [&] { manRun.man_stop = true; }, std::chrono::seconds(30), {}, std::chrono::milliseconds(1));
    w->startFskTest();
    ASSERT_TRUE(runToEnd());
    EXPECT_LT(manRun.man_fskcnt, 50);
    EXPECT_TRUE(logHas("FSK test aborted by user"));
    EXPECT_FALSE(fs::exists(passFile()));
    expectBackOnRs485();
}

TEST_F(FskOnSim, ModemPortThatWillNotOpen) {
    manRun.man_fskn = 50;
    w->edfskport->setText("250");
    w->startFskTest();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(manRun.man_fskcnt, 8888);
    EXPECT_EQ(manRun.man_fskerr, 8888);
    EXPECT_TRUE(logHas("fsk_w 1818 err"));
    EXPECT_TRUE(logHas("FSK тестирование не прошёл"));
    const auto written = s->written();
    EXPECT_EQ(written.count(93), 0u) << "the sensor was never told to leave RS-485";
    expectBackOnRs485();
}

TEST_F(FskOnSim, OneShotCheckSwitchesTheSensorBack) {
    EXPECT_FALSE(fskcheck(static_cast<std::uint8_t>(kModemCom))) << "the sensor answered";
    EXPECT_FALSE(s->hartOnly());
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
    EXPECT_LT(dev_link->t_connect, 2) << "the caller reconnects";
    ASSERT_TRUE(w->ConBroadcast());
    EXPECT_TRUE(fskcheck(250)) << "no modem";
    EXPECT_FALSE(s->hartOnly());
}

TEST_F(FskOnSim, ReadCountField) {
    for (const auto& [typed, taken] : std::vector<std::pair<QString, int>>{{"", 10}, {"x", 10}, {"7", 7}}) {
        w->edfskn->setText(typed);
        w->edfsknExit();
        EXPECT_EQ(manRun.man_fskn, taken);
        EXPECT_EQ(w->edfskn->text(), QString::number(taken));
    }
    // A count of 0 makes one read, without a division by it.
    manRun.man_fskn = 0;
    w->startFskTest();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(manRun.man_fskcnt, 1);
    EXPECT_TRUE(fs::exists(passFile()));
    expectBackOnRs485();
}

}  // namespace
}  // namespace prodtest
