// The start-up page against a simulated new board: GO writes the configuration file chosen from
// the folder, gives the board its number and address, restarts it, and checks its clock, first
// readings and M-RAM; each failing check is named before the closing banner. The page's settings
// file configs/vl.txt is written and read back.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "production/factory_fixture.h"
#include "sensorsim/firmware_registers.h"

namespace prodtest {
namespace {

namespace fs = std::filesystem;

class StartupOnSim : public FactoryOnSim {
protected:
    // A new board whose firmware checksum is right.
    static sensorsim::SensorConfig board(int model, int vnum = 0) {
        sensorsim::SensorConfig c = sensor(model, 350, vnum);
        c.crcStatus = 256;
        return c;
    }
    void prepare(int number = 1400) {
        start();
        w->show();
        ASSERT_TRUE(w->Showing());
        ASSERT_TRUE(platform::writeTextLines(work.path() / "R2.fzg", {"fz.a = 9;", "fz.b = 10;"}));
        w->dirfz->setText(QString::fromStdString(work.path().string()));
        w->cbfz->setCurrentIndex(w->cbfz->findText("R2.fzg"));
        w->edvlvn->setText(number < 0 ? QString() : QString::number(number));
        SetCheckedSilent(w->cbfsk, false);
        SetCheckedSilent(w->cbsd1, false);
    }
    std::vector<std::string> vl() const {
        std::vector<std::string> v;
        platform::readTextLines(configs() / "vl.txt", v);
        return v;
    }
    static constexpr const char* kReady = "==============< Г О Т О В О >===============";
};

TEST_F(StartupOnSim, GoConfiguresNumbersAndChecksANewBoard) {
    sensorsim::Sensor& s = sim.bus.addSensor(board(12));
    prepare(1400);
    const int restarts = s.restarts();
    w->btvldo->click();
    EXPECT_TRUE(memoHas("FZAG создан из: R2.fzg"));
    EXPECT_TRUE(memoHas("Modbus = 200 :         11001000"));
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(350, 12).number("vnum"))), 1400);
    EXPECT_GE(s.restarts(), restarts + 1);
    EXPECT_EQ(w->edvlvn->text(), "1401");
    ASSERT_EQ(vl().size(), 8u);
    EXPECT_EQ(vl()[1], "1401");
    EXPECT_EQ(vl()[2], "R2.fzg");
    EXPECT_TRUE(memoHas("Инклинометр, термодатчик: ОК"));
    EXPECT_FALSE(memoHasPrefix("FAILED:"));
    EXPECT_TRUE(memoHas(kReady));
    EXPECT_EQ(w->btvldo->text(), "GO");
    EXPECT_FALSE(man_busy);
}

TEST_F(StartupOnSim, EmptyNumberSkipsNumberingAndRestart) {
    sensorsim::Sensor& s = sim.bus.addSensor(board(12, 1205));
    prepare(-1);
    w->cbfz->setCurrentIndex(-1);  // and no configuration chosen
    const int restarts = s.restarts();
    w->btvldo->click();
    EXPECT_EQ(s.restarts(), restarts);
    EXPECT_FALSE(memoHasPrefix("Modbus = "));
    EXPECT_FALSE(memoHasPrefix("Пишем FZAG"));
    EXPECT_TRUE(memoHas(kReady));
}

struct FailingCheck {
    const char* name;
    std::function<void(sensorsim::SensorConfig&)> spoil;
    const char* failedLine;
    const char* memoLine;
};

class StartupCheckFails : public StartupOnSim, public ::testing::WithParamInterface<FailingCheck> {};

TEST_P(StartupCheckFails, IsNamedBeforeTheBanner) {
    sensorsim::SensorConfig c = board(12);
    GetParam().spoil(c);
    sim.bus.addSensor(c);
    prepare(1400);
    if (std::string(GetParam().name) == "configuration")
        ASSERT_TRUE(platform::writeTextLines(work.path() / "R2.fzg", {"fz.a = x;", "fz.b = 10;"}));
    w->btvldo->click();
    if (GetParam().memoLine) EXPECT_TRUE(memoHas(GetParam().memoLine)) << GetParam().name;
    EXPECT_TRUE(memoHas(GetParam().failedLine)) << GetParam().name;
    EXPECT_TRUE(memoHas(kReady));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, StartupCheckFails,
    ::testing::Values(
        FailingCheck{"temperature", [](sensorsim::SensorConfig& c) { c.diag.temperature = 199; }, "FAILED: check",
                     "Термодатчик?"},
        FailingCheck{"status", [](sensorsim::SensorConfig& c) { c.diag.status = 0x100; }, "FAILED: check",
                     "Инклинометр: ERROR"},
        FailingCheck{"clock",
                     [](sensorsim::SensorConfig& c) {
                         c.boardTests.tests[sensorsim::BoardTestSettings::kClock].result = 33;
                     },
                     "FAILED: clock", nullptr},
        FailingCheck{"mram",
                     [](sensorsim::SensorConfig& c) {
                         c.boardTests.tests[sensorsim::BoardTestSettings::kMram].result = 6;
                     },
                     "FAILED: M-RAM", nullptr},
        FailingCheck{"configuration", [](sensorsim::SensorConfig&) {}, "FAILED: configuration write",
                     nullptr},
        FailingCheck{"checksum", [](sensorsim::SensorConfig& c) { c.crcStatus = 8; }, "FAILED: checksum",
                     "CRC ERROR. Reflash the sensor"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupOnSim, GoWhileBusyOnlyAsksForTheStop) {
    sim.bus.addSensor(board(12, 1205));
    prepare();
    man_busy = true;
    man_stop = false;
    w->btvldo->click();
    EXPECT_TRUE(man_stop);
    EXPECT_TRUE(man_busy) << "the run under way clears it when it ends";
    EXPECT_FALSE(memoHas(kReady));
    man_busy = man_stop = false;
}

TEST_F(StartupOnSim, SettingsFileRoundTrip) {
    sim.bus.addSensor(board(12, 1205));
    prepare(77);
    SetCheckedSilent(w->cbfsk, true);
    w->edpfsk->setText("7");
    w->edfskport->setText("57");
    man_fskn = 40;
    SetCheckedSilent(w->cbsd1, true);
    w->writeVl();
    EXPECT_EQ(vl(), (std::vector<std::string>{work.path().string(), "77", "R2.fzg", "-1", "7", "57", "40", "-1"}));
    w->edvlvn->clear();
    SetCheckedSilent(w->cbfsk, false);
    SetCheckedSilent(w->cbsd1, false);
    w->edfskport->clear();
    w->lpr();
    EXPECT_EQ(w->dirfz->text().toStdString(), work.path().string());
    EXPECT_EQ(w->edvlvn->text(), "77");
    EXPECT_EQ(w->cbfz->currentText(), "R2.fzg");
    EXPECT_TRUE(w->cbfsk->isChecked());
    EXPECT_EQ(w->edfskport->text(), "57");
    EXPECT_EQ(w->edfskn->text(), "40");
    EXPECT_TRUE(w->cbsd1->isChecked());
    // A file of two lines leaves the folder and number empty and the list as it was.
    ASSERT_TRUE(platform::writeTextLines(configs() / "vl.txt", {"/elsewhere", "5"}));
    w->lpr();
    EXPECT_TRUE(w->dirfz->text().isEmpty());
    EXPECT_TRUE(w->edvlvn->text().isEmpty());
    EXPECT_EQ(w->cbfz->currentText(), "R2.fzg");
    // Three lines leave the FSK fields and the SD box as they are.
    ASSERT_TRUE(platform::writeTextLines(configs() / "vl.txt", {work.path().string(), "9", "R2.fzg"}));
    w->lpr();
    EXPECT_EQ(w->edvlvn->text(), "9");
    EXPECT_EQ(w->edfskport->text(), "57");
    EXPECT_TRUE(w->cbsd1->isChecked());
}

TEST_F(StartupOnSim, Model11HasNoClockOrMramTest) {
    sensorsim::Sensor& s = sim.bus.addSensor(board(11));
    prepare(-1);
    w->btvldo->click();
    for (std::uint16_t code : s.commands()) {
        EXPECT_NE(code, sensorsim::BoardTestSettings::kClock);
        EXPECT_NE(code, sensorsim::BoardTestSettings::kMram);
    }
    EXPECT_TRUE(memoHas(kReady));
}

}  // namespace
}  // namespace prodtest
