// The single-sensor window in the running program against the simulated stand: SIGNAL TEST
// through both ranges with its zero level and report block, its failures and STOP, the folder by
// serial number, the clock and F-RAM tests, the inclinometer and the climatic run.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "factory/bus.h"
#include "factory/log_lines.h"
#include "factory/man_io.h"
#include "factory/program_station.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/main_form.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "sensorsim/firmware_registers.h"
#include "testwindows/bench_operator.h"
#include "testwindows/fm_man_ch.h"
#include "testwindows/golden_files.h"

namespace {

namespace fs = std::filesystem;
using testwintest::When;

class ManChOnSim : public factorytest::ProgramStation {
protected:
    static constexpr int kCom = 69, kAddress = 3, kZn = 2345, kVn = 88;

    sensorsim::SensorConfig sensorConfig(int model = 22, int version = 350) const {
        sensorsim::SensorConfig c = linktest::factorySensorAt(kAddress, version, model, kZn, kVn);
        c.stand.enabled = true;
        c.stand.distanceMm = 2000;
        c.stand.ownZl0 = 150;
        return c;
    }
    sensorsim::Sensor& start(const sensorsim::SensorConfig& c) {
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        s.setReg(reg("dev", c.version, c.model), 3);
        return startProgramOn(s);
    }
    sensorsim::Sensor& startProgramOn(sensorsim::Sensor& s) {
        EXPECT_TRUE(sim.bus.start());
        writeConfig("mconf.txt", {work.path().string(), "2000", "2,5"});
        startProgram();
        form->TStart->stop();
        ncom_sel = kCom;
        manio::search(kCom, kAddress);
        w = fmManCh;
        w->FormShow();
        EXPECT_EQ(w->run.workdir, work.path().string()) << "the folder of mconf.txt";
        return s;
    }
    void TearDown() override {
        if (HasFailure()) dumpLog();
        factory::bus_sweep_bound = 255;
        ProgramStation::TearDown();
    }
    static std::uint16_t reg(const char* name, int version = 350, int model = 22) {
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(version, model).number(name));
    }
    fs::path sensdir() const { return work.path() / std::to_string(kZn); }

    // The link's time-outs, poll pauses and wire time at the station's scale: no test here times
    // the line.
    testutil::LinkTimesScaled linkTimes;
    linktest::MappedBus sim{kCom, "ttyMANCH69"};
    testutil::TempDir work{"kavworkch"};
    TfmManCh* w = nullptr;
};

// One whole SIGNAL TEST of a model-22 sensor: ten averaged modes in two ranges, the zero level
// within 200 of the model's 0 written, the second series, the application back and the report
// block in report.txt of the serial number's folder.
TEST_F(ManChOnSim, WholeSignalTestOfAModel22Sensor) {
    sensorsim::Sensor& s = start(sensorConfig());
    s.setReg(reg("soft_conf"), 3);
    s.setReg(reg("reg"), 2);
    w->btconClick();
    EXPECT_TRUE(logHasPart("> Modbus=3; S/N=2345; ID=88;"));
    w->tflmuTimer();
    ASSERT_TRUE(w->btget->isEnabled());
    w->btgetClick();
    for (int n = 1; n <= 15; ++n)
        EXPECT_TRUE(fs::exists(sensdir() / ("ZAP" + std::to_string(n) + ".FOT"))) << n;
    EXPECT_FALSE(fs::exists(sensdir() / "ZAP16.FOT"));
    EXPECT_TRUE(logHasPart("ALL DONE; L0 = "));
    testwintest::expectGolden(sensdir() / "report.txt", "report_ch.txt");
    EXPECT_EQ(s.reg(reg("zl0")), 150);
    const auto cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 75), 1);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 65), 2) << "the application off and back";
    EXPECT_GE(std::count(cmds.begin(), cmds.end(), 30), 2) << "saved after the series and after the restore";
    EXPECT_EQ(s.written().at(reg("l_approx")), 2000);
    EXPECT_EQ(s.written().at(reg("knorm")), 25);
    EXPECT_FALSE(w->run.fl_busy());
}

// A model-7 sensor whose zero level is far from its table's: the L0 not written, the report names
// the difference and the way to move.
TEST_F(ManChOnSim, Model7WithTheZeroLevelOutside200) {
    sensorsim::Sensor& s = start(sensorConfig(7));
    s.setReg(reg("zl0", 350, 7), 150);
    w->btgetClick();
    EXPECT_TRUE(logHas("ALL DONE; Set L0: ERROR; dL0 = |1650| > 200! Check and DECREASE distance."));
    EXPECT_TRUE(logHas("Set L0: ERROR. Check distance."));
    EXPECT_EQ(s.reg(reg("zl0", 350, 7)), 150) << "not written";
}

// STOP during a mode's wait, and the 30 s wait for the averaging: both end with the same line,
// the application put back; each in the folder of the sensor on the bench, though Connect was
// never pressed.
TEST_F(ManChOnSim, StopAndTheThirtySecondWait) {
    sensorsim::SensorConfig c = sensorConfig();
    sensorsim::Sensor& s = start(c);
    When stop(
        "\"R2 StLn\" logged", [&] { return logHasPart("R2 StLn"); }, [&] { w->btStopClick(); });
    w->btgetClick();
    EXPECT_TRUE(stop.done);
    EXPECT_TRUE(logHas("TIMEOUT OR BREAK;"));
    EXPECT_FALSE(fs::exists(sensdir() / "ZAP4.FOT"));
    sensorsim::StandSettings slow = s.config().stand;
    slow.averagingMs = 60000;
    s.setStand(slow);
    const auto earlier = s.commands();
    const auto before = std::count(earlier.begin(), earlier.end(), 65);
    w->btgetClick();
    const auto cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 65), before + 2) << "the application off and back";
    const auto report = factorytest::fileLines(sensdir() / "report.txt");
    EXPECT_EQ(std::count(report.begin(), report.end(), "TIMEOUT OR BREAK;"), 2);
    EXPECT_FALSE(fs::exists(sensdir() / "ZAP1.FOT")) << "the old snapshots deleted, none taken";
    EXPECT_FALSE(fs::exists(work.path() / "0"));
}

// A STOP once the test's own save went out (the flash then holds the application off): the
// application put back is saved all the same, and the run is reported stopped, not passed.
TEST_F(ManChOnSim, StopAfterTheTestsOwnSaveSavesTheApplicationBack) {
    sensorsim::Sensor& s = start(sensorConfig());
    s.setReg(reg("soft_conf"), 3);
    s.setReg(reg("reg"), 2);
    const int saves = s.flashSaves();
    const std::size_t commandsBefore = s.commands().size();
    int savesAtStop = 0;
    When stop(
        "the test's own save taken by the sensor", [&] { return s.flashSaves() > saves; },
        [&] {
            savesAtStop = s.flashSaves();
            w->btStopClick();
        });
    w->btgetClick();
    ASSERT_TRUE(stop.done);
    ASSERT_EQ(savesAtStop, saves + 1) << "the stop came before the window's own save";
    const auto cmds = s.commands();
    const auto ownSave =
        std::find(cmds.begin() + static_cast<std::ptrdiff_t>(commandsBefore), cmds.end(), 30);
    ASSERT_NE(ownSave, cmds.end());
    EXPECT_EQ(std::vector<std::uint16_t>(ownSave + 1, cmds.end()), (std::vector<std::uint16_t>{65, 30}))
        << "after the test's save: the application back, and saved";
    EXPECT_EQ(s.flash().at(reg("soft_conf")), 3) << "the application in flash";
    EXPECT_EQ(s.flash().at(reg("reg")), 2);
    EXPECT_TRUE(logHas("TIMEOUT OR BREAK; L0 = 150;")) << "the zero level set, the run stopped all the same";
    EXPECT_FALSE(logHasPart("ALL DONE"));
    const auto report = factorytest::fileLines(sensdir() / "report.txt");
    const auto verdicts = [&](const std::string& verdict) {
        return std::count_if(report.begin(), report.end(),
                             [&](const std::string& l) { return l.rfind(verdict, 0) == 0; });
    };
    EXPECT_EQ(verdicts("TIMEOUT OR BREAK;"), 1);
    EXPECT_EQ(verdicts("ALL DONE;"), 0);
    EXPECT_FALSE(w->run.fl_busy());
}

// A STOP in the far range: the settings the test changed go back to the sensor's working
// registers, unsaved, so that "Set Application" afterwards saves the sensor's own values and not
// the stopped test's.
TEST_F(ManChOnSim, StopInTheFarRangePutsTheSettingsBackForTheNextSave) {
    sensorsim::Sensor& s = start(sensorConfig());
    s.setReg(reg("soft_conf"), 3);
    s.setReg(reg("reg"), 2);
    const std::vector<std::pair<std::string, std::uint16_t>> own = {
        {"fl_line_mode", 1}, {"l_approx", 777}, {"knorm", 33},
        {"num_fot", 7},      {"n0_mbuf", 12},   {"fl_control_status", 2}};
    for (const auto& [name, v] : own) s.setReg(reg(name.c_str()), v);
    const auto flashBefore = s.flash();
    const int saves = s.flashSaves();
    std::size_t atStop = 0;
    sim.bus.startRecord();
    When stop(
        "\"R2, range 1\" shown", [&] { return w->lbStep->text() == "R2, range 1"; },
        [&] {
            sim.bus.settle();
            atStop = sim.bus.record().size();
            w->btStopClick();
        });
    w->btgetClick();
    ASSERT_TRUE(stop.done);
    for (const auto& [name, v] : own) EXPECT_EQ(s.reg(reg(name.c_str())), v) << name << " back in the sensor";
    EXPECT_EQ(s.flashSaves(), saves) << "nothing saved";
    EXPECT_EQ(s.flash(), flashBefore);
    std::vector<std::string> after;
    const auto record = sim.bus.record();
    for (std::size_t i = atStop; i < record.size(); ++i)
        if (record[i].request.function == 16) {
            const auto names = s.namesOf(record[i].request.start);
            after.push_back(names.empty() ? std::to_string(record[i].request.start)
                                          : std::string(names.front()));
        }
    EXPECT_EQ(after, (std::vector<std::string>{"fl_line_mode", "l_approx", "knorm", "num_fot", "n0_mbuf",
                                               "fl_control_status", "zl0", "fl_rez", "fl_my", "reg_w"}))
        << "after the stop: the settings put back, then the application (its argument and command, and REG)";
    EXPECT_TRUE(logHas("TIMEOUT OR BREAK;"));

    w->cbreg->setCurrentIndex(2);
    w->btSetRegClick();
    EXPECT_TRUE(logHas("Application set OK;"));
    EXPECT_EQ(s.flashSaves(), saves + 1);
    for (const auto& [name, v] : own)
        EXPECT_EQ(s.flash().at(reg(name.c_str())), v) << name << " saved as the sensor had it";
}

// Without mconf.txt the window starts with no folder and writes the three-line file; SIGNAL TEST
// then makes no folder at the root and tests nothing.
TEST_F(ManChOnSim, NoWorkingFolderRefusesTheTest) {
    sensorsim::Sensor& s = start(sensorConfig());
    fs::remove(configs() / "mconf.txt");
    w->FormShow();
    EXPECT_EQ(w->dired1->text(), "");
    EXPECT_EQ(factorytest::fileLines(configs() / "mconf.txt"),
              (std::vector<std::string>{"", "0", std::string("0") + dec_sep + "0"}));
    dialogs.clear();
    w->btgetClick();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "Could not create /2345");
    EXPECT_FALSE(fs::exists("/2345"));
    EXPECT_FALSE(logHasPart("TEST"));
    const auto cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 65), 0) << "nothing sent";
    EXPECT_FALSE(w->run.fl_busy());
}

// The clock and F-RAM tests: one command, the wait, one read; their lines in report.txt.
TEST_F(ManChOnSim, ClockAndFramLines) {
    sensorsim::SensorConfig c = sensorConfig();
    c.boardTests.tests[84].result = 48;
    c.boardTests.tests[83].result = 0;
    start(c);
    w->btconClick();
    w->btrtcClick();
    w->btframClick();
    const auto report = factorytest::fileLines(sensdir() / "report.txt");
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(factorytest::masked(report[0]), "<time>> RTC ERROR:  months fail; years fail;");
    EXPECT_EQ(factorytest::masked(report[1]), "<time>> F-RAM OK;");
}

// The inclinometer's zero in the serial number's folder, saved to flash without a line for it.
TEST_F(ManChOnSim, InclinometerInTheSerialFolder) {
    sensorsim::Sensor& s = start(sensorConfig());
    const int saves = s.flashSaves();
    w->btInclinClick();
    EXPECT_TRUE(fs::exists(sensdir() / "incl.txt"));
    EXPECT_TRUE(fs::exists(sensdir() / "report.txt"));
    EXPECT_GT(s.flashSaves(), saves);
    EXPECT_FALSE(logHasPart("SBP"));
}

// The serial folder replaced by a file while the sensor averages: the error raised in this
// window's wording ends the step, with nothing written and the window free again.
TEST_F(ManChOnSim, InclinometerFolderThatCannotBeMade) {
    start(sensorConfig());
    When inTheWay(
        "\"Getting of angles:\" logged", [&] { return logHasPart("Getting of angles:"); },
        [&] {
            fs::remove_all(sensdir());
            platform::writeTextLines(sensdir(), {"in the way"});
        });
    dialogs.clear();
    w->btInclinClick();
    ASSERT_TRUE(inTheWay.done);
    const std::string error = "Coud not create " + sensdir().string();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], error);
    EXPECT_TRUE(logHas(error));
    EXPECT_FALSE(logHasPart("Inclinometer calibration OK"));
    EXPECT_FALSE(w->run.fl_busy());
}

// "Set Application": the application set and saved to flash, without a line for the save.
TEST_F(ManChOnSim, SetApplicationSavesWithoutItsLine) {
    sensorsim::Sensor& s = start(sensorConfig());
    s.setReg(reg("soft_conf"), 3);
    w->btconClick();
    w->cbreg->setCurrentIndex(2);
    const int saves = s.flashSaves();
    w->btSetRegClick();
    EXPECT_TRUE(logHas("Application set OK;"));
    EXPECT_EQ(s.reg(reg("soft_conf")), 1) << "the preset";
    EXPECT_EQ(s.flashSaves(), saves + 1);
    EXPECT_FALSE(logHasPart("SBP"));
}

// "Get info": the sensor identified without its VNum and its serial folder made; with nobody on
// the bench the folder of the serial number last identified is made all the same.
TEST_F(ManChOnSim, GetInfoWithoutTheSensorNumber) {
    sensorsim::Sensor& s = start(sensorConfig());
    w->btconClick();
    ASSERT_EQ(w->run.id.sens_vn, kVn);
    w->btlinkClick();
    EXPECT_TRUE(logHasPart("> Modbus=3; S/N=2345; ID=0;"));
    EXPECT_EQ(w->run.id.sens_vn, 0);
    EXPECT_TRUE(fs::is_directory(sensdir()));
    fs::remove_all(sensdir());
    sensorsim::Faults f;
    f.silent = true;
    s.setFaults(f);
    w->btlinkClick();
    EXPECT_TRUE(logHas("Nobody online."));
    EXPECT_TRUE(fs::is_directory(sensdir()));
}

// The distance and KNorm typed are taken when SIGNAL TEST starts; leaving the fields neither
// takes nor saves them.
TEST_F(ManChOnSim, LeavingTheDistanceAndKnormSavesNothing) {
    start(sensorConfig());
    const auto before = factorytest::fileLines(configs() / "mconf.txt");
    w->edl->setText("1500");
    w->edkn->setText(QString("3") + QChar(dec_sep) + "5");
    w->edlExit();
    w->edknExit();
    EXPECT_EQ(factorytest::fileLines(configs() / "mconf.txt"), before);
    EXPECT_EQ(w->run.dist_l, 2000);
}

// The Bluetooth name: Classic mode only from firmware 329, else the hint to this window's
// firmware; the lines that passed in report.txt of the serial folder, no znum.txt.
struct BtNameCase {
    int version;
    bool classic;
    std::vector<std::string> report;
};

void PrintTo(const BtNameCase& c, std::ostream* os) {
    *os << "firmware " << c.version;
}

class ManChBtName : public ManChOnSim, public ::testing::WithParamInterface<BtNameCase> {};

TEST_P(ManChBtName, ClassicModeFromFirmware329) {
    const BtNameCase& c = GetParam();
    sensorsim::Sensor& s = start(sensorConfig(22, c.version));
    w->btlinkClick();
    w->btSetBTNameClick();
    const auto cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 73), 1);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 96), c.classic ? 1 : 0);
    EXPECT_EQ(logHas(std::to_string(c.version) + " firmware may not set BT Classic mode"), !c.classic);
    EXPECT_EQ(logHas("Use vbp.329.4 or higher"), !c.classic);
    std::vector<std::string> report;
    for (const std::string& l : factorytest::fileLines(sensdir() / "report.txt"))
        report.push_back(factorytest::masked(l));
    EXPECT_EQ(report, c.report);
    EXPECT_FALSE(fs::exists(sensdir() / "znum.txt"));
    EXPECT_EQ(w->run.rez_code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ManChBtName,
    ::testing::Values(BtNameCase{328, false, {"<time>> Set Bluetooth module name: KAV-2345 OK"}},
                      BtNameCase{329,
                                 true,
                                 {"<time>> Set Bluetooth module name: KAV-2345 OK",
                                  "<time>> set Bluetooth Classic OK"}}),
    [](const ::testing::TestParamInfo<BtNameCase>& i) {
        return "Firmware" + std::to_string(i.param.version);
    });

// The climatic run from this window: every sensor's application command with the argument 0,
// though the sensor last identified is a 3D one; each sensor's line in report1.txt of its serial
// folder; the save made without its line.
TEST_F(ManChOnSim, ClimaticRunFilesBySerialNumber) {
    auto chamber = std::make_shared<sensorsim::ClimateChamber>();
    chamber->set(235);
    struct Unit {
        int address, zn, model;
        sensorsim::Sensor* s = nullptr;
    };
    std::vector<Unit> units = {{kAddress, kZn, 16}, {4, 2346, 22}};
    for (Unit& u : units) {
        sensorsim::SensorConfig c = sensorConfig(u.model);
        c.address = u.address;
        c.factoryNumber = u.zn;
        c.selfTest.chamber = chamber;
        c.selfTest.code = 1005;
        c.selfTest.runMs = 50;
        u.s = &sim.bus.addSensor(c);
        u.s->setReg(reg("dev", c.version, u.model), 3);
        u.s->setReg(reg("soft_conf", c.version, u.model), 3);
    }
    startProgramOn(*units[0].s);
    w->btconClick();
    ASSERT_EQ(w->run.id.sens_tip, 16);
    int saves = 0;
    for (const Unit& u : units) saves += u.s->flashSaves();
    // The run's sweep ends a little above the sensors, not at the end of the range.
    factory::bus_sweep_bound = 16;
    man_timescale = 0.005;
    w->btclimatClick();
    EXPECT_TRUE(logHas("2 sensors found."));
    for (const Unit& u : units) {
        SCOPED_TRACE(u.zn);
        EXPECT_EQ(u.s->reg(reg("soft_conf", 350, u.model)), 0) << "the argument 0";
        const fs::path folder = work.path() / std::to_string(u.zn);
        const auto lines = factorytest::fileLines(folder / "report1.txt");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::to_string(u.zn) + "; Climatic (+23.5)  OK : 1005"), std::string::npos)
            << lines[0];
        EXPECT_FALSE(fs::exists(folder / "cmp"));
        saves -= u.s->flashSaves();
    }
    EXPECT_LT(saves, 0) << "the sensor last connected saved";
    EXPECT_FALSE(logHasPart("SBP"));
    EXPECT_TRUE(fs::exists(work.path() / "climat+.txt"));
}

// The window as the operator sees it after a Connect: its own controls, the F-RAM test and the
// 3D window's others not shown.
TEST_F(ManChOnSim, WindowAsTheOperatorSeesIt) {
    start(sensorConfig());
    w->show();
    w->btconClick();
    w->tflmuTimer();
    QCoreApplication::processEvents();
    for (QWidget* shown :
         std::initializer_list<QWidget*>{w->btcon, w->btget, w->btclimat, w->btrtc, w->btInclin,
                                         w->btSetBTName, w->btlink, w->cbreg, w->bt4ma})
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{w->btfram, w->btTok, w->btrang, w->cbdoall, w->eda2})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    const QImage shot = w->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (const char* dir = std::getenv("KAV_SHOT_DIR")) shot.save(QString::fromUtf8(dir) + "/fmManCh.png");
    w->hide();
}

}  // namespace
