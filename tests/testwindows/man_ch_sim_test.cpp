// The single-sensor window in the running program against the simulated stand: SIGNAL TEST
// through both ranges with its zero level and report block, its failures and STOP, the folder by
// serial number, the clock and F-RAM tests, the inclinometer and the climatic run.
#include <gtest/gtest.h>

#include <QCheckBox>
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
#include "testwindows/fm_man_ch.h"
#include "testwindows/golden_files.h"

namespace {

namespace fs = std::filesystem;

// Acts once, as soon as a condition holds (looked at while the window pumps its messages).
class When {
public:
    When(std::function<bool()> condition, std::function<void()> act)
        : condition_(std::move(condition)), act_(std::move(act)) {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (done || !condition_()) return;
            done = true;
            act_();
        });
        timer_.start();
    }
    bool done = false;

private:
    std::function<bool()> condition_;
    std::function<void()> act_;
    QTimer timer_;
};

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

}  // namespace
