// The final check and report run by the production window against a simulated finished sensor:
// final_rep.txt, znum.txt, ZNM.txt and the snapshots it leaves, what it writes into the sensor,
// and how it ends when the sensor refuses or fails a step.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "common/link_port_fixture.h"
#include "common/startup_fixture.h"
#include "common/wait.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/delphi.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "production/sim_fixture.h"
#include "sensorsim/firmware_registers.h"

namespace prodtest {
namespace {

namespace fs = std::filesystem;

// These numbers come back in the report heading, in ZNM.txt and in the snapshot name ZAP1205.FOT;
// model 12 is printed as 57K2_UN.
constexpr int kVnum = 1205, kZnum = 4321, kModel = 12;
constexpr int kLrep = 2490;  // with the flange's 10 mm the target stands at 2500 mm

class ReportOnSim : public prodtest::ProductionSimTest {
protected:
    // The same port number opens the simulated bus below and the window's link in start().
    static constexpr int kCom = 54;

    // A sensor ready to leave the line. The 7 comes back in the report as Ver1 = 7 and the version
    // as VBP. Distance is in tenths of a millimetre, so 25000 is the L=2500.0 of the report and
    // matches the reference.
    static sensorsim::SensorConfig finished(int model = kModel, int version = 350) {
        sensorsim::SensorConfig c = sensor(7, model, version, kVnum);
        c.factoryNumber = kZnum;
        c.distance = 25000;
        return c;
    }
    // Register numbers always come from the map for version 350 and model 12, whatever model the
    // sensor in the test was built with.
    int reg(const char* name) const { return sensorsim::FirmwareRegisters(350, kModel).number(name); }
    void start() {
        startShown(sim.bus, kCom);
        // startShown may stop with a fatal failure, which returns only from that helper; this
        // check keeps the test from going on with a window that did not start.
        if (HasFatalFailure()) return;
        // The window must have read the sensor's number 1205 into its number box before any run.
        ASSERT_EQ(w->cbVnum->currentText().toInt(), kVnum);
    }
    // The final report alone, with the finishing options given.
    void runReport(std::initializer_list<QCheckBox*> options = {}) {
        // Every box is unticked without its handlers running, so only the first point, the report
        // and the given options are set for the run.
        for (QCheckBox* b : w->findChildren<QCheckBox*>()) SetCheckedSilent(b, false);
        SetCheckedSilent(w->cbUR[0], true);
        SetCheckedSilent(w->cbrep, true);
        for (QCheckBox* b : options) SetCheckedSilent(b, true);
        w->cbDevType->setCurrentIndex(getdevindexbycode(kModel));
        w->edlrep->setText(QString::number(kLrep));
        // Called after setText, so the typed length is taken in as it would be when the field is
        // left.
        w->edlrepExit();
        manRun.man_rerun = false;
        w->btDO->click();
    }
    fs::path unitDir() const { return exeDir / getdevname(kModel) / std::to_string(kVnum); }
    fs::path normDir() const { return exeDir / "Нормированные" / getdevname(kModel); }
    std::vector<std::string> lines(const fs::path& p) const {
        std::vector<std::string> v;
        platform::readTextLines(p, v);
        return v;
    }
    // final_rep.txt with its date masked.
    std::vector<std::string> report() const {
        // Only the first line is changed, and only when it holds " ZNum = "; a report that ends
        // before its heading, like ERROR: read Ver1, is returned as it is.
        std::vector<std::string> v = lines(unitDir() / "CMP/rep/final_rep.txt");
        if (!v.empty()) {
            const auto at = v[0].find(" ZNum = ");
            if (at != std::string::npos) v[0] = "<date>" + v[0].substr(at);
        }
        return v;
    }

    linktest::MappedBus sim{kCom, "ttyREP54"};
};

TEST_F(ReportOnSim, GoldenReportOfAFinishedSensor) {
    sensorsim::Sensor& s = sim.bus.addSensor(finished());
    start();
    // nks2_w is read before the run, so the end of the test can show that the report put back the
    // value it found.
    const auto nks2 = static_cast<std::uint16_t>(reg("nks2_w"));
    const std::uint16_t nksFound = s.reg(nks2);
    runReport();
    EXPECT_EQ(report(),
              (std::vector<std::string>{
                  "<date> ZNum = 4321; VNum = 1205;", "Tip = 57K2_UN; VBP = 350; Ver1 = 7", "",
                  "FZAG отсутствует", "DefConf = Лабораторная", "NumBlueTooth = 4321 : OK;", "ZNUM: 4321;",
                  "fl_onemode = 0;", "zl0: OK > L=2500.0; LRef=2500.0; dl =  0.0", "<< OK >>"}));
    // A run that passes adds no Failed steps line to the log.
    EXPECT_FALSE(logHasPrefix("Failed steps"));
    const auto znum = lines(unitDir() / "CMP/znum.txt");
    ASSERT_EQ(znum.size(), 1u);
    // Only the end of the line is checked; whatever stands ahead of " > " is not.
    EXPECT_TRUE(znum[0].ends_with(" > ZNUM = 4321;")) << znum[0];
    const auto znm = lines(normDir() / "ZNM.txt");
    ASSERT_EQ(znm.size(), 4u);
    EXPECT_EQ(znm[1], " 57K2_UN");
    EXPECT_EQ(znm[2], " Количество = 1 шт.");
    EXPECT_EQ(znm[3], "ZN 4321 : VN 1205;");
    // One snapshot per REG in the report folder and, under the unit number, in the REG's folder.
    for (int r = 1; r <= 5; ++r) {
        EXPECT_TRUE(fs::exists(unitDir() / "CMP/rep" / ("ZAP" + std::to_string(r) + ".FOT"))) << r;
        EXPECT_TRUE(fs::exists(normDir() / ("r" + std::to_string(r)) / "ZAP1205.FOT")) << r;
    }
    // The sensor as the report leaves it: 8 mA, REG, num_sl0 and fl_onemode as found.
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(reg("set_current"))), 8000);
    EXPECT_EQ(s.reg(nks2), nksFound);
    EXPECT_EQ(s.written().at(nks2), nksFound) << "3 for the check, then back";
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(reg("usil"))), 0);
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(reg("reg_w"))), 1);
}

TEST_F(ReportOnSim, SecondReportKeepsOneLineAndReplacesTheFolder) {
    sim.bus.addSensor(finished());
    start();
    runReport();
    // A file planted between the runs shows that the second run clears the report folder rather
    // than adding to it.
    testutil::writeBytes(unitDir() / "CMP/rep/old.txt", "from the first report");
    runReport();
    EXPECT_FALSE(fs::exists(unitDir() / "CMP/rep/old.txt"));
    EXPECT_FALSE(fs::exists(unitDir() / "CMP/rep.previous"));
    EXPECT_EQ(report().back(), "<< OK >>");
    const auto znm = lines(normDir() / "ZNM.txt");
    // The same unit reported twice keeps a single line, and the count stays at 1.
    EXPECT_EQ(std::count(znm.begin(), znm.end(), "ZN 4321 : VN 1205;"), 1);
    EXPECT_EQ(znm[2], " Количество = 1 шт.");
}

TEST_F(ReportOnSim, JumperSetRefusesTheSensorAndWritesNothing) {
    sensorsim::SensorConfig c = finished();
    // Both switch fields are set on the sensor, which is the case the report refuses.
    c.production.flSwc = 1;
    c.diag.reserveSwitch = 1;
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    start();
    const auto before = s.written();
    runReport();
    EXPECT_EQ(report(), (std::vector<std::string>{"<date> ZNum = 4321; VNum = 1205;",
                                                  "Tip = 57K2_UN; VBP = 350; Ver1 = 7", "",
                                                  "ERROR: включён джампер \"Резервная программа\""}));
    // Nothing was written to the sensor: its write record equals the one taken before the run.
    EXPECT_EQ(s.written(), before);
    EXPECT_TRUE(memoHas("!!!!!!!!!  FAIL - read report  !!!!!!"));
    // The report is listed as step 17 among the failed steps.
    EXPECT_TRUE(logHasPrefix("Failed steps: 17 makerep"));
}

TEST_F(ReportOnSim, MetrologyIsSwitchedOffThenOnWhenTicked) {
    sensorsim::SensorConfig c = finished();
    c.finalCheck.metrology = 1;
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    start();
    const auto setMetrolog = static_cast<std::uint16_t>(reg("set_metrolog"));
    // Without the box: the mode found on is switched off, saved and restarted.
    const int restarts = s.restarts();
    runReport();
    EXPECT_EQ(report().back(), "<< OK >>");
    // Two restarts happen during this run, and both the register and its flash copy end at 0.
    EXPECT_EQ(s.restarts(), restarts + 2);
    EXPECT_EQ(s.reg(setMetrolog), 0);
    EXPECT_EQ(s.flash().at(setMetrolog), 0);
    EXPECT_TRUE(memoHas("w set_metrolog = 0 ok; SBP ok"));
    // With it: switched on at the end and saved, so that it holds over a restart.
    runReport({w->cbmetrolog});
    const auto rep = report();
    ASSERT_GE(rep.size(), 2u);
    EXPECT_EQ(rep[rep.size() - 2], "w set_metrolog = 1 ok; SBP : ok;");
    EXPECT_EQ(rep.back(), "<< OK >>");
    // The flash copy holds 1, and after a power cycle the register reads 1 again.
    EXPECT_EQ(s.flash().at(setMetrolog), 1);
    s.powerCycle();
    EXPECT_EQ(s.reg(setMetrolog), 1);
}

TEST_F(ReportOnSim, FailedZeroLevelCheckFailsTheReport) {
    sensorsim::SensorConfig c = finished();
    c.distance = 25100;  // 10 mm beyond the reference
    sim.bus.addSensor(c);
    start();
    runReport();
    const auto rep = report();
    ASSERT_GE(rep.size(), 2u);
    // The failed check stands as the second-to-last line and again as the last, in place of << OK
    // >>: 2510.0 against 2500.0 leaves dl = 10.0.
    EXPECT_EQ(rep[rep.size() - 2], "zl0: FAIL >L=2510.0; LRef=2500.0; dl = 10.0");
    EXPECT_EQ(rep.back(), "zl0: FAIL >L=2510.0; LRef=2500.0; dl = 10.0");
    EXPECT_TRUE(memoHas("!!!!!!!!!  FAIL - read report  !!!!!!"));
    EXPECT_TRUE(logHasPrefix("Failed steps: 17 makerep"));
}

TEST_F(ReportOnSim, FailedCaptureIsNotFiledUnderItsReg) {
    sensorsim::Sensor& s = sim.bus.addSensor(finished());
    start();
    sensorsim::Faults f;
    // The sensor stays silent on this one register, so the capture of REG 1 fails and the report
    // ends there.
    f.silentReadRegister = reg("buf_sp15");
    s.setFaults(f);
    runReport();
    EXPECT_EQ(report().back(), "ERROR: capture REG = 1");
    // No r1 folder is made in the normed tree for a capture that failed.
    EXPECT_FALSE(fs::exists(normDir() / "r1"));
    s.setFaults({});
    // The sensor is left in the REG it was found in.
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(reg("reg_w"))), 1);
}

TEST_F(ReportOnSim, HartModeIsSetAndSaved) {
    sensorsim::Sensor& s = sim.bus.addSensor(finished());
    start();
    runReport({w->cbsethart});
    const auto rep = report();
    ASSERT_GE(rep.size(), 2u);
    EXPECT_EQ(rep[rep.size() - 2], "Set HART ok;");
    // The HART setting is in flash, not only in the register.
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(reg("set_HART"))), 1);
}

TEST_F(ReportOnSim, ReportEndingBeforeItsFolderIsKnownGoesToTheUnitsFolder) {
    sensorsim::Sensor& s = sim.bus.addSensor(finished());
    start();
    // A snapshot from an earlier report is planted where this run would make its own.
    fs::create_directories(unitDir() / "CMP/rep");
    testutil::writeBytes(unitDir() / "CMP/rep/ZAP1.FOT", "an earlier report's snapshot");
    sensorsim::Faults f;
    // Ver1 is read before the report folder is set up, so the run ends with only the error line in
    // the unit's report file.
    f.silentReadRegister = reg("Ver1");
    s.setFaults(f);
    runReport();
    s.setFaults({});
    EXPECT_EQ(report(), (std::vector<std::string>{"ERROR: read Ver1"}));
    EXPECT_TRUE(fs::exists(unitDir() / "CMP/rep/ZAP1.FOT")) << "made without deleting";
    EXPECT_TRUE(memoHas("!!!!!!!!!  FAIL - read report  !!!!!!"));
}

// Model 22 captures only REG 5, model 11 only REG 1.
class OneSnapshotModel : public ReportOnSim, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(OneSnapshotModel, CapturesItsOneReg) {
    // Each parameter is a model code and the one REG that a snapshot folder is made for.
    const auto [model, regNo] = GetParam();
    sim.bus.addSensor(finished(model));
    start();
    // Set up as runReport does, but with this model and a length of 0.
    for (QCheckBox* b : w->findChildren<QCheckBox*>()) SetCheckedSilent(b, false);
    SetCheckedSilent(w->cbUR[0], true);
    SetCheckedSilent(w->cbrep, true);
    w->cbDevType->setCurrentIndex(getdevindexbycode(model));
    w->edlrep->setText("0");
    w->edlrepExit();
    w->btDO->click();
    std::vector<std::string> folders;
    // Every directory under the model's normed folder is listed, and exactly one is expected: r
    // followed by the REG number.
    for (const auto& e : fs::directory_iterator(exeDir / "Нормированные" / getdevname(model)))
        if (e.is_directory()) folders.push_back(e.path().filename().string());
    EXPECT_EQ(folders, std::vector<std::string>{"r" + std::to_string(regNo)});
    std::vector<std::string> rep;
    platform::readTextLines(exeDir / getdevname(model) / std::to_string(kVnum) / "CMP/rep/final_rep.txt",
                            rep);
    ASSERT_FALSE(rep.empty());
    EXPECT_EQ(rep.back(), "<< OK >>");
}

INSTANTIATE_TEST_SUITE_P(Models, OneSnapshotModel, ::testing::Values(std::pair{22, 5}, std::pair{11, 1}));

}  // namespace
}  // namespace prodtest
