// The program started against a simulated bus whose port the link has open, with scripts run
// from a folder of the test's own.
#pragma once

#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/startup_fixture.h"
#include "common/temp_dir.h"
#include "link/msgtab.h"
#include "link/regmap.h"
#include "mainwindow/cmdline.h"
#include "sensorsim/bus.h"

namespace cnftest {

// Firmware operations that record their calls and answer as told.
class FakeFirmware : public FirmwareOps {
public:
    void disactiv() override { ++locks; }
    void activ() override { ++unlocks; }
    int writ(std::string& nam, int nprog, int fl_zap, int fl_spdw) override {
        calls.push_back("writ " + nam + " " + std::to_string(nprog) + " " + std::to_string(fl_zap) + " " +
                        std::to_string(fl_spdw));
        return result("writ");
    }
    int SLP(std::uint8_t nd, std::uint8_t sec, std::uint8_t lrc) override {
        calls.push_back("SLP " + std::to_string(nd) + " " + std::to_string(sec) + " " + std::to_string(lrc));
        return result("SLP");
    }
    int SBP(std::uint16_t nd, std::uint16_t ns, std::uint16_t nbp, std::uint16_t tip) override {
        calls.push_back("SBP " + std::to_string(nd) + " " + std::to_string(ns) + " " + std::to_string(nbp) +
                        " " + std::to_string(tip));
        return result("SBP");
    }
    int MakeBP() override {
        calls.push_back("MakeBP");
        return result("MakeBP");
    }
    int infa(std::uint16_t nd) override {
        calls.push_back("infa " + std::to_string(nd));
        return result("infa");
    }
    int resetDev(std::uint8_t nd) override {
        calls.push_back("resetDev " + std::to_string(nd));
        return result("resetDev");
    }
    // An operation named here fails with this code; the others succeed as the loader does,
    // turning a pending command-line state into a completed one.
    std::map<std::string, int> failures;
    std::vector<std::string> calls;
    int locks = 0, unlocks = 0;
    // The busy gate as each operation found it: a running command line must hold it.
    std::vector<int> gateDuringCalls;
    // Runs inside each operation, with the program as the operation finds it.
    std::function<void(const std::string& op)> during;

private:
    int result(const std::string& op) {
        gateDuringCalls.push_back(busy.sum());
        if (during) during(op);
        auto it = failures.find(op);
        if (it != failures.end()) return it->second;
        if (cmdln_state == 1) cmdln_state = 0;
        return 0;
    }
};

class CnfOnSim : public startuptest::ProgramTest {
protected:
    // The dispatcher's connection tries the ports from COM1 on: the bus is COM1.
    static constexpr int kCom = 1;

    void SetUp() override {
        ProgramTest::SetUp();
        setFirmwareOpsForTesting(&firmware);
        sensor5 = &sim.bus.addSensor(sensorConfig(5, 1, 350));
        sensor7 = &sim.bus.addSensor(sensorConfig(7, 33, 350));
        old = &sim.bus.addSensor(sensorConfig(9, 1, 300));
        ASSERT_TRUE(sim.bus.start());
        startProgram();
        runStartTimer();
        // The timers of the program would run the test binary's own command line and watch
        // the configs folder; the tests call the handlers themselves.
        form->tcmdln->stop();
        form->TRemotectrl->stop();
        ASSERT_TRUE(dev_link->opencom(kCom));
        dev_link->ncom0 = kCom;
        ncom_sel = kCom;
        cmdln_state = 1;
        fl_cmdcnf = fl_copydata = fl_cmdln_ack = false;
    }
    void TearDown() override {
        setFirmwareOpsForTesting(nullptr);
        ProgramTest::TearDown();
    }

    // A fixture whose tests check no wait's own length takes the program's pauses and the link's
    // times at the scale: call it in its constructor, before the sensors are made and the port opens.
    void scaleTimes(double scale) { scaled_.emplace(scale); }

    static sensorsim::SensorConfig sensorConfig(int address, int model, int version) {
        sensorsim::SensorConfig c = linktest::sensorAt(address, version);
        c.model = model;
        c.sessionDelayMs = 20;  // no test here times the session's opening
        return c;
    }

    std::string writeScript(const std::vector<std::string>& lines, const std::string& name = "script.cnf") {
        const auto file = scripts / name;
        EXPECT_TRUE(platform::writeTextLines(file, lines));
        return file.string();
    }
    // Runs the script; returns the log lines it added.
    std::vector<std::string> run(const std::vector<std::string>& lines) {
        const std::string file = writeScript(lines);
        const std::size_t before = oplog->str1().size();
        form->DoCnf(file);
        return {oplog->str1().begin() + static_cast<std::ptrdiff_t>(before), oplog->str1().end()};
    }
    static bool has(const std::vector<std::string>& log, const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    static std::ptrdiff_t count(const std::vector<std::string>& log, const std::string& line) {
        return std::count(log.begin(), log.end(), line);
    }

    linktest::MappedBus sim{kCom, "ttySIM1"};
    sensorsim::Sensor* sensor5 = nullptr;
    sensorsim::Sensor* sensor7 = nullptr;
    sensorsim::Sensor* old = nullptr;
    FakeFirmware firmware;
    testutil::TempDir scripts{"kavcnf dir"};  // a blank in the folder name, as users have them

private:
    std::optional<testutil::ScaledLinkTimes> scaled_;
};

}  // namespace cnftest
