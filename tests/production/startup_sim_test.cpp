// The start-up page against a simulated new board: GO writes the configuration file chosen from
// the folder, gives the board its number and address, restarts it, and checks its clock, first
// readings and M-RAM; each failing check is named before the closing banner. The page's settings
// file configs/vl.txt is written and read back.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/field_events.h"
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
    EXPECT_FALSE(manRun.man_busy);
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
    if (std::string(GetParam().name) == "configuration") {
        ASSERT_TRUE(platform::writeTextLines(work.path() / "R2.fzg", {"fz.a = x;", "fz.b = 10;"}));
    }
    w->btvldo->click();
    if (GetParam().memoLine) {
        EXPECT_TRUE(memoHas(GetParam().memoLine)) << GetParam().name;
    }
    EXPECT_TRUE(memoHas(GetParam().failedLine)) << GetParam().name;
    EXPECT_TRUE(memoHas(kReady));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, StartupCheckFails,
    ::testing::Values(FailingCheck{"temperature",
                                   [](sensorsim::SensorConfig& c) { c.diag.temperature = 199; },
                                   "FAILED: check", "Термодатчик?"},
                      FailingCheck{"status", [](sensorsim::SensorConfig& c) { c.diag.status = 0x100; },
                                   "FAILED: check", "Инклинометр: ERROR"},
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
                      FailingCheck{"configuration", [](sensorsim::SensorConfig&) {},
                                   "FAILED: configuration write", nullptr},
                      FailingCheck{"checksum", [](sensorsim::SensorConfig& c) { c.crcStatus = 8; },
                                   "FAILED: checksum", "CRC ERROR. Reflash the sensor"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupOnSim, GoWhileBusyOnlyAsksForTheStop) {
    sim.bus.addSensor(board(12, 1205));
    prepare();
    manRun.man_busy = true;
    manRun.man_stop = false;
    w->btvldo->click();
    EXPECT_TRUE(manRun.man_stop);
    EXPECT_TRUE(manRun.man_busy) << "the run under way clears it when it ends";
    EXPECT_FALSE(memoHas(kReady));
    manRun.man_busy = manRun.man_stop = false;
}

TEST_F(StartupOnSim, SettingsFileRoundTrip) {
    sim.bus.addSensor(board(12, 1205));
    prepare(77);
    SetCheckedSilent(w->cbfsk, true);
    w->edpfsk->setText("7");
    w->edfskport->setText("57");
    manRun.man_fskn = 40;
    SetCheckedSilent(w->cbsd1, true);
    w->writeVl();
    EXPECT_EQ(vl(),
              (std::vector<std::string>{work.path().string(), "77", "R2.fzg", "-1", "7", "57", "40", "-1"}));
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

namespace prodtest {
namespace {

// The line's steps around the captures for one new board on the stand (RS-485 bus with the
// calibration board at 254, the modem's line): GO on the start-up page with a configuration
// file, the calibration page's Default set run (current output against the board,
// inclinometer, clock, M-RAM, configuration name, Bluetooth), and the final report with its FSK
// check. The per-sensor files are compared with what they must hold.
TEST_F(StartupOnSim, NewBoardThroughStartupCalibrationAndReport) {
    sensorsim::SensorConfig c = board(12);
    c.factoryNumber = 4321;
    c.tiltOutput.angX = 65535;
    c.tiltOutput.angY = 23;  // 2.3 degrees: within the start-up check's 5
    c.tiltOutput.gain = 1.005;
    c.tiltOutput.offsetUa = -10;
    c.tiltOutput.settleMs = 20;
    c.boardTests.tests[sensorsim::BoardTestSettings::kMram].result = 1;
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    sim.bus.addCalibrationBoard({});
    writeConfig("curcode.txt", {"5500 57500", "5600 57600"});
    ASSERT_TRUE(modem.start());
    prepare(1205);
    w->btvldo->click();
    ASSERT_TRUE(memoHas(kReady));
    for (int i = 0; i < w->mlog->GetCount(); ++i)
        EXPECT_NE(w->mlog->Get(i).rfind("FAILED:", 0), 0u) << w->mlog->Get(i);
    EXPECT_EQ(manRun.man_vnum, 1205);

    // The calibration page's Default set.
    w->PgCtrlOperations->setCurrentWidget(w->TabSheetCalibration);
    for (QCheckBox* b : w->findChildren<QCheckBox*>()) SetCheckedSilent(b, false);
    SetCheckedSilent(w->cbUR[0], true);
    manRun.man_tip = 12;
    w->btdefcb->click();
    manRun.man_rerun = false;
    w->btDO->click();
    EXPECT_FALSE(logHasPrefix("Failed steps")) << lastLog();
    const fs::path unit = fs::path(manRun.man_dir) / getdevname(12) / "1205";
    expectGolden(unit / "cur.txt", "cur.txt");
    std::vector<std::string> incl;
    ASSERT_TRUE(platform::readTextLines(unit / "incl.txt", incl));
    EXPECT_EQ(incl, (std::vector<std::string>{"65535", "23"}));
    expectGolden(unit / "rtc.txt", "rtc.txt");
    expectGolden(unit / "mram.txt", "mram.txt");
    std::vector<std::string> fzag;
    ASSERT_TRUE(platform::readTextLines(unit / "fzag.txt", fzag));
    EXPECT_EQ(fzag.at(1), "R2.fzg");

    // The final report with the FSK check through the modem.
    for (QCheckBox* b : w->findChildren<QCheckBox*>()) SetCheckedSilent(b, false);
    SetCheckedSilent(w->cbUR[0], true);
    SetCheckedSilent(w->cbrep, true);
    SetCheckedSilent(w->cbfsk2, true);
    w->edfskport->setText(QString::number(kModemCom));
    w->edlrep->setText("0");
    w->edlrepExit();
    w->btDO->click();
    std::vector<std::string> rep;
    ASSERT_TRUE(platform::readTextLines(unit / "CMP/rep/final_rep.txt", rep));
    ASSERT_FALSE(rep.empty());
    rep[0] = rep[0].substr(rep[0].find(" ZNum"));
    EXPECT_EQ(
        rep, (std::vector<std::string>{" ZNum = 4321; VNum = 1205;", "Tip = 57K2_UN; VBP = 350; Ver1 = 7", "",
                                       "FZAG: R2" + std::string(18, ' '), "DefConf = Лабораторная",
                                       "NumBlueTooth = 4321 : OK;", "ZNUM: 4321;", "fl_onemode = 0;",
                                       "FSK ok;", "<< OK >>"}));
    // The sensor's flash: the output's calibration and the unit's number.
    const sensorsim::FirmwareRegisters regs(350, 12);
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regs.number("cur4"))), 4010);
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regs.number("cur18"))), 18080);
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regs.number("vnum"))), 1205);
}

}  // namespace
}  // namespace prodtest

namespace prodtest {
namespace {

// The number field takes digits only, and a number the register cannot hold is refused before
// it reaches the settings file.
TEST_F(StartupOnSim, NumberFieldRefusesWhatTheRegisterCannotHold) {
    sim.bus.addSensor(board(12, 1205));
    prepare(77);
    w->writeVl();
    char16_t letter = u'a', digit = u'5';
    w->edvlvnKeyPress(letter);
    w->edvlvnKeyPress(digit);
    EXPECT_EQ(letter, 0);
    EXPECT_EQ(digit, u'5');
    dialogs.clear();
    w->edvlvn->setText("65535");
    w->edvlvnExit();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "Value must belong to range 0..65534");
    EXPECT_EQ(vl().at(1), "77");
    w->edvlvn->setText("65534");
    char16_t enter = platform::kEnter;
    w->edvlvnKeyPress(enter);
    EXPECT_EQ(vl().at(1), "65534");
}

}  // namespace
}  // namespace prodtest
