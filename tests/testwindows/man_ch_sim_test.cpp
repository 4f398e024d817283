// The single-sensor window in the running program against the simulated stand: SIGNAL TEST
// through both ranges with its zero level and report block, its failures and STOP, the folder by
// serial number, the clock and F-RAM tests, the inclinometer and the climatic run.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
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
        sensorsim::SensorConfig c = linktest::sensorAt(kAddress, version);
        c.model = model;
        c.factoryNumber = kZn;
        c.production.vnum = kVn;
        for (auto& [code, t] : c.boardTests.tests) t.durationMs = 0;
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
        ProgramStation::TearDown();
    }
    static std::uint16_t reg(const char* name, int version = 350, int model = 22) {
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(version, model).number(name));
    }
    bool logged(const std::string& line) const { return logHas(line); }
    bool loggedContaining(const std::string& part) const {
        if (!oplog) return false;
        for (const auto& l : oplog->str1())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    void dumpLog() const {
        if (!oplog) return;
        for (const auto& l : oplog->str1()) fprintf(stderr, "LOG %s\n", l.c_str());
    }
    fs::path sensdir() const { return work.path() / std::to_string(kZn); }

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
    EXPECT_TRUE(loggedContaining("> Modbus=3; S/N=2345; ID=88;"));
    w->tflmuTimer();
    ASSERT_TRUE(w->btget->isEnabled());
    w->btgetClick();
    for (int n = 1; n <= 15; ++n)
        EXPECT_TRUE(fs::exists(sensdir() / ("ZAP" + std::to_string(n) + ".FOT"))) << n;
    EXPECT_FALSE(fs::exists(sensdir() / "ZAP16.FOT"));
    EXPECT_TRUE(loggedContaining("ALL DONE; L0 = "));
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
    EXPECT_TRUE(logged("ALL DONE; Set L0: ERROR; dL0 = |1650| > 200! Check and DECREASE distance."));
    EXPECT_TRUE(logged("Set L0: ERROR. Check distance."));
    EXPECT_EQ(s.reg(reg("zl0", 350, 7)), 150) << "not written";
}

// STOP during a mode's wait, and the 30 s wait for the averaging: both end with the same line,
// the application put back; each in the folder of the sensor on the bench, though Connect was
// never pressed.
TEST_F(ManChOnSim, StopAndTheThirtySecondWait) {
    sensorsim::SensorConfig c = sensorConfig();
    sensorsim::Sensor& s = start(c);
    When stop([&] { return loggedContaining("R2 StLn"); }, [&] { w->btStopClick(); });
    w->btgetClick();
    EXPECT_TRUE(stop.done);
    EXPECT_TRUE(logged("TIMEOUT OR BREAK;"));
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
    EXPECT_FALSE(loggedContaining("TEST"));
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

// The inclinometer's zero in the serial number's folder.
TEST_F(ManChOnSim, InclinometerInTheSerialFolder) {
    start(sensorConfig());
    w->btInclinClick();
    EXPECT_TRUE(fs::exists(sensdir() / "incl.txt"));
    EXPECT_TRUE(fs::exists(sensdir() / "report.txt"));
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
