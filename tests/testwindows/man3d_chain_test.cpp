// The 3D production window in the running program against the simulated stand: one whole do-all
// chain (SIGNAL TEST on the ceiling bench with the operator's absorber, the current calibration
// against the board, clock, M-RAM, Bluetooth, the finish), the inclinometer, the angles, the
// climatic run of a bus and the final report, with their files against the expected ones.
#include <gtest/gtest.h>

#include <QCheckBox>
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
#include <optional>
#include <string>
#include <vector>

#include "common/act_when.h"
#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "factory/bus.h"
#include "factory/log_lines.h"
#include "factory/man_io.h"
#include "factory/program_station.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/main_form.h"
#include "monitor/form7.h"
#include "platform/sound.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "sensorsim/firmware_registers.h"
#include "testwindows/bench_operator.h"
#include "testwindows/fm3dch.h"
#include "testwindows/fm_man3d.h"
#include "testwindows/golden_files.h"
#include "testwindows/request_record.h"
#include "testwindows/signal_test_step.h"
#include "testwindows/stop_chain.h"

namespace {

namespace fs = std::filesystem;
using testwintest::Judged;
using testwintest::Operator;
using testwintest::When;

class SoundLog final : public platform::SoundPlayer {
public:
    bool play(const fs::path& file) override {
        played.push_back(file.filename().string());
        return true;
    }
    void stop() override {}
    std::vector<std::string> played;
};

class Man3dChain : public factorytest::ProgramStation {
protected:
    static constexpr int kCom = 68, kAddress = 3, kZn = 1234, kVn = 77, kModel = 16;

    sensorsim::SensorConfig sensorConfig(int version = 350) const {
        return testwintest::ceilingBenchSensor(kAddress, version, kModel, kZn, kVn);
    }
    sensorsim::Sensor& start(const sensorsim::SensorConfig& c, bool board = true) {
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        if (board) sim.bus.addCalibrationBoard({});
        s.setReg(reg("dev", c.version), 3);
        return startProgramOn(s);
    }
    sensorsim::Sensor& startProgramOn(sensorsim::Sensor& s) {
        EXPECT_TRUE(sim.bus.start());
        writeConfig("curcode.txt", {"5500 57500", "5600 57600"});
        writeConfig("mconf.txt", {work.path().string(), "1500", "2,5", "500", "1800"});
        for (const char* f : {"done.mp3", "fail.mp3"})
            EXPECT_TRUE(platform::writeTextLines(exeDir / f, {"x"}));
        startProgram();
        form->TStart->stop();
        ncom_sel = kCom;
        manio::search(kCom, kAddress);
        w = fmMan3d;
        w->FormShow();
        EXPECT_EQ(w->run.workdir, work.path().string()) << "the folder of mconf.txt";
        previous = platform::setSoundPlayer(&sounds);
        playerSet = true;
        return s;
    }
    void TearDown() override {
        if (HasFailure()) dumpLog();
        if (playerSet) platform::setSoundPlayer(previous);
        factory::bus_sweep_bound = 255;
        ProgramStation::TearDown();
    }
    // The station's pauses at a third of the fixture's scale, for a case that catches nothing
    // between them: set before the sensor's settings are made (its session delay follows the
    // scale) and before the link opens.
    static void shorterPauses() { man_timescale = 0.008; }
    static std::uint16_t reg(const char* name, int version = 350) {
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(version, kModel).number(name));
    }
    static void expectGolden(const fs::path& file, const std::string& golden) {
        testwintest::expectGolden(file, golden);
    }
    std::string memoLast() const {
        const QStringList l = w->mlog->toPlainText().split('\n');
        return l.isEmpty() ? std::string() : l.back().toStdString();
    }
    bool memoHas(const std::string& line) const {
        for (const QString& l : w->mlog->toPlainText().split('\n'))
            if (l.toStdString() == line) return true;
        return false;
    }
    fs::path sensdir() const { return work.path() / "57K2_3D" / std::to_string(kVn); }
    fs::path cmpdir() const { return sensdir() / "cmp"; }

    // The link's time-outs, poll pauses and wire time at the station's scale: no test here times
    // the line.
    testutil::LinkTimesScaled linkTimes;
    linktest::MappedBus sim{kCom, "ttyMAN3DC68"};
    testutil::TempDir work{"kavwork3dc"};
    TfmMan3d* w = nullptr;
    SoundLog sounds;
    platform::SoundPlayer* previous = nullptr;
    bool playerSet = false;
};

// One whole chain: the ceiling bench's two passes with the absorber put and removed, the zero
// level, the settings back; the calibration against the board; clock, M-RAM, Bluetooth; the
// finish with done.mp3. Then the report, the inclinometer and the angles of the same sensor.
TEST_F(Man3dChain, WholeChainThenReportInclinometerAndAngles) {
    shorterPauses();
    sensorsim::SensorConfig c = sensorConfig();
    c.tiltOutput.gain = 1.005;
    c.tiltOutput.offsetUa = -10;
    sensorsim::Sensor& s = start(c);
    const std::uint16_t fdpf0Before = s.reg(reg("fdpf0"));
    // The sensor's nks2 as it reads there, other than what its write address reads.
    s.setReg(reg("nks2"), 7);
    ASSERT_NE(s.reg(reg("nks2_w_alt")), 7);
    Operator op(*w, s);
    w->btconClick();
    When progress(
        "the step \"R3, range 1\" shown", [&] { return w->lbStep->text() == "R3, range 1"; }, [] {});
    w->btgetClick();

    EXPECT_TRUE(progress.done) << "the mode and range under way shown";
    EXPECT_EQ(op.prompts, (std::vector<std::string>{"Put absorber", "Remove absorber"}));
    for (int n = 1; n <= 15; ++n)
        EXPECT_TRUE(fs::exists(cmpdir() / ("ZAP" + std::to_string(n) + ".FOT"))) << n;
    EXPECT_TRUE(logHas("ALL MODES SUCCESSFULL; L0 = 200;"));
    EXPECT_EQ(s.reg(reg("zl0")), 200);
    // The test settings put back, the first echo on.
    const auto written = s.written();
    EXPECT_EQ(written.at(reg("fdpf0")), fdpf0Before);
    EXPECT_EQ(written.at(reg("nks2_w_alt")), 7) << "nks2 put back as it was read";
    EXPECT_EQ(written.at(reg("fl_first_ech")), 1);
    EXPECT_EQ(written.at(reg("N0_w")), 3);
    EXPECT_EQ(written.at(reg("n0_mbuf")), 0);
    EXPECT_EQ(written.at(reg("sse")), 2);
    const auto cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 75), 1);
    // The calibration of this output stage: 1.005 x meant - 10 uA.
    EXPECT_TRUE(logHas("CUR4 = 4010;"));
    EXPECT_TRUE(logHas("CUR18 = 18080;"));
    EXPECT_EQ(s.reg(reg("cur4")), 4010);
    EXPECT_EQ(s.reg(reg("cur18")), 18080);
    EXPECT_TRUE(sim.bus.calibrationBoard()->writes().empty()) << "nothing written to the board";
    EXPECT_TRUE(logHasPart("> RTC OK;"));
    EXPECT_TRUE(logHasPart("> M-RAM  10 from 10 is OK"));
    EXPECT_TRUE(logHas("Set Bluetooth module name: KAV-1234 OK"));
    EXPECT_TRUE(logHas("FINISH - OK"));
    EXPECT_EQ(sounds.played, std::vector<std::string>{"done.mp3"});
    EXPECT_EQ(w->run.rez_code, 0);
    EXPECT_EQ(s.reg(reg("set_current")), 0) << "the output follows the measurement after the calibration";
    EXPECT_FALSE(w->run.fl_doall);
    expectGolden(cmpdir() / "cur.txt", "cur.txt");

    w->btrepClick();
    EXPECT_TRUE(memoHas("SD_ON=1, ok;"));
    const fs::path norm = work.path() / "Нормированные" / "57K2_3D";
    for (int r = 1; r <= 5; ++r) EXPECT_TRUE(fs::exists(norm / ("r" + std::to_string(r)) / "ZAP77.FOT")) << r;
    expectGolden(cmpdir() / "rep" / "final_rep.txt", "final_rep.txt");
    expectGolden(norm / "ZNM.txt", "ZNM.txt");

    w->btInclinClick();
    EXPECT_TRUE(logHas("Getting of angles: OK"));
    expectGolden(sensdir() / "incl.txt", "incl.txt");
    EXPECT_FALSE(fs::exists(cmpdir() / "incl.txt"));

    const QString mark = QString(QChar(dec_sep));
    w->eda2->setText("1" + mark + "5");
    w->eda3->setText("20");
    w->eda4->setText("0");
    w->eda5->setText("-0" + mark + "1");
    w->btwangClick();
    EXPECT_EQ(s.reg(reg("beam_angles") + 1), 15);
    EXPECT_EQ(s.reg(reg("beam_angles") + 2), 200);
    expectGolden(cmpdir() / "angl.txt", "angl.txt");
    expectGolden(cmpdir() / "report_man.txt", "report_man_chain.txt");
    w->eda2->clear();
    w->btrangClick();
    EXPECT_EQ(w->eda2->text(), "1" + mark + "5");
}

// The angles window of Ctrl+T: offered only with configs/3dset.txt, its inclinometer button only
// in the full version; reads and writes the current sensor's angles and zero into "angles 3d.txt".
TEST_F(Man3dChain, AnglesWindowThroughCtrlT) {
    sensorsim::Sensor& s = start(sensorConfig(), false);
    ASSERT_NE(fm3dch.get(), nullptr);
    Form7->check3dch();
    EXPECT_EQ(Form7->fmsm, nullptr) << "not offered without 3dset.txt";
    for (const char* first : {"angles", "full"}) {
        SCOPED_TRACE(first);
        writeConfig("3dset.txt", {first});
        Form7->check3dch();
        Form7->TWaitcon->stop();
        EXPECT_EQ(Form7->fmsm, fm3dch) << "the program's window, not one of its own";
        EXPECT_EQ(fm3dch->fl_full, std::string(first) == "full");
        fm3dch->show();
        EXPECT_EQ(fm3dch->btincl->isVisible(), fm3dch->fl_full);
        EXPECT_TRUE(fm3dch->Timer1->isActive());
        fm3dch->hide();
        EXPECT_FALSE(fm3dch->Timer1->isActive()) << "no raising while hidden";
    }
    manRun.man_tip = -1;
    fm3dch->FormShow();
    fm3dch->FormClose();
    fm3dch->btrangClick();
    EXPECT_EQ(fm3dch->eda2->text(), QString("0") + QChar(dec_sep) + "5");
    EXPECT_EQ(manRun.man_tip, kModel) << "the production window learns the model";
    const fs::path file = exeDir / "angles 3d.txt";
    fm3dch->eda2->setText("2");
    fm3dch->btwangClick();
    fm3dch->eda2->setText("20" + QString(QChar(dec_sep)) + "1");
    fm3dch->btwangClick();
    EXPECT_TRUE(fm3dch->mlog->toPlainText().contains("Unacceptable angle. Must be 0 to 20 deg."));
    EXPECT_EQ(s.reg(reg("beam_angles") + 1), 20);
    fm3dch->btinclClick();
    const auto lines = factorytest::fileLines(file);
    ASSERT_EQ(lines.size(), 2u) << "one line per write";
    EXPECT_NE(lines[0].find(" S/N=1234 > a2=20; a3=10; a4=15; a5=20;"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" S/N=1234 > X0=12; Y0=65506;"), std::string::npos) << lines[1];
    EXPECT_EQ(s.reg(reg("n_usr")), 20);
    EXPECT_TRUE(logHas("Set X0,Y0 ... wait 10secOK"));
}

TEST_F(Man3dChain, AnglesWindowOnlyFor3dSensors) {
    sensorsim::SensorConfig c = sensorConfig();
    c.model = 7;
    sensorsim::Sensor& s = start(c, false);
    fm3dch->btrangClick();
    EXPECT_EQ(fm3dch->mlog->toPlainText().toStdString(), "Only for 3d sensor");
    fm3dch->eda2->setText("2");
    fm3dch->btwangClick();
    EXPECT_EQ(fm3dch->mlog->toPlainText().toStdString(), "Only for 3d sensor");
    EXPECT_TRUE(s.written().empty()) << "nothing beyond the type read";
}

// The corridor bench: modes 30..34, one mode measured again after an unstable result, and the
// chain not started.
TEST_F(Man3dChain, CorridorBenchRetriesAModeAndDoesNotStartTheChain) {
    shorterPauses();
    sensorsim::SensorConfig c = sensorConfig();
    c.tiltOutput.angX = 100;
    c.stand.distanceMm = 39980;  // read through the sensor's zero offset
    c.stand.averagingResults = {1, 2, 1, 1, 1, 1};
    start(c);
    w->btconClick();
    w->btgetClick();
    EXPECT_TRUE(logHas("Corridor"));
    EXPECT_TRUE(logHas("L = 40000 mm."));
    EXPECT_EQ(w->run.rez_code, 0);
    EXPECT_TRUE(logHas("    NTry = 1; R2 > ST_ln = 0; fl_rez = 2"));
    for (int n = 30; n <= 34; ++n)
        EXPECT_TRUE(fs::exists(cmpdir() / ("ZAP" + std::to_string(n) + ".FOT"))) << n;
    EXPECT_TRUE(logHas("ALL MODES SUCCESSFULL;"));
    EXPECT_FALSE(logHasPart("Set L0: ERROR")) << "the corridor bench does not set L0";
    EXPECT_FALSE(logHasPart("4-20mA calibration"));
    EXPECT_FALSE(logHasPart("FINISH - "));
    EXPECT_TRUE(sounds.played.empty());
}

TEST_F(Man3dChain, CorridorGivesUpAfterThreeRetriesAndRefusesAFarTarget) {
    shorterPauses();
    sensorsim::SensorConfig c = sensorConfig();
    c.tiltOutput.angX = -100;
    c.stand.distanceMm = 40000;
    c.stand.averagingResults = std::vector<std::uint16_t>(10, 2);
    sensorsim::Sensor& s = start(c);
    w->btconClick();
    w->btgetClick();
    EXPECT_TRUE(logHas("    NTry = 3; R1 > ST_ln = 0; fl_rez = 2"));
    EXPECT_TRUE(logHas("ERROR #13;"));
    EXPECT_EQ(s.averagings(), 4);
    sensorsim::StandSettings far = s.config().stand;
    far.distanceMm = 105500;
    s.setStand(far);
    w->btgetClick();
    EXPECT_TRUE(logHas("Error: distance must be in range 37000-42000mm."));
    EXPECT_EQ(s.averagings(), 4) << "no mode measured";
}

// STOP at the absorber's prompt ends the signal test with its code and the chain with the finish.
TEST_F(Man3dChain, StopAtTheAbsorberPrompt) {
    shorterPauses();
    sensorsim::Sensor& s = start(sensorConfig());
    s.setReg(reg("fdpf0"), 7);
    const std::uint16_t fdpf0Before = 7;
    Operator op(*w, s);
    op.pressStop = true;
    w->btconClick();
    w->btgetClick();
    EXPECT_EQ(op.prompts, std::vector<std::string>{"Put absorber"});
    EXPECT_TRUE(logHas("TIMEOUT OR BREAK; L0 = 0;"));
    EXPECT_EQ(s.written().at(reg("fdpf0")), fdpf0Before) << "the settings put back";
    EXPECT_TRUE(logHas("FINISH - FAIL"));
    EXPECT_EQ(w->run.rez_code, 3) << "the report's code; the failed test adds nothing to it";
    EXPECT_FALSE(logHasPart("4-20mA calibration"));
    EXPECT_TRUE(w->btContinue->isHidden());
}

// STOP in the pause between the opening's two REG writes: nothing more of the opening reaches the
// sensor (REG := 1, N0, the line mode, L, KNorm, NumFot), the settings are put back, and the saves
// that follow commit none of the test's.
TEST_F(Man3dChain, StopInTheOpeningSettingsSetsNothingMore) {
    sensorsim::Sensor& s = start(sensorConfig());
    s.setReg(reg("fdpf0"), 7);
    // The application's mode, which the window puts back after the test.
    s.setReg(reg("reg"), 3);
    const testwintest::RegistersAsTheyCame later(
        s, {reg("fl_line_mode"), reg("l_approx"), reg("knorm"), reg("num_fot")});
    w->btconClick();
    // The pause between REG 2 and REG 1 long enough to be caught in (set once the link is up: the
    // sensor's session delay and the link's times stay at the fixture's scale).
    man_timescale = 0.2;
    s.startRequestRecord();
    std::optional<std::size_t> stopAt;
    bool inThePause = false;
    testutil::ActWhen stop(
        "REG := 2 of the opening taken by the sensor",
        [&] { return testwintest::wrote(s.requestRecord(), reg("reg_w"), 2); },
        [&] {
            const testwintest::RequestRecord r = s.requestRecord();
            stopAt = r.size();
            inThePause = !testwintest::wrote(r, reg("reg_w"), 1);
            w->btStopClick();
        });
    w->btgetClick();
    ASSERT_TRUE(stopAt.has_value());
    ASSERT_TRUE(inThePause) << "the stop came in the pause before REG := 1";
    // What reached the sensor after the stop: the settings put back, the application's mode put
    // back, the saves and the restart.
    const testwintest::RequestRecord record = s.requestRecord();
    EXPECT_FALSE(testwintest::wrote(record, reg("reg_w"), 1, *stopAt))
        << "the opening's REG := 1 after the stop";
    EXPECT_TRUE(testwintest::wrote(record, reg("reg_w"), 3, *stopAt)) << "the application's mode put back";
    later.expectLeftAloneFrom(s, *stopAt);
    EXPECT_EQ(s.reg(reg("fdpf0")), 7) << "put back";
    EXPECT_GT(s.flashSaves(), 0) << "the put-back saved";
    EXPECT_TRUE(logHasPrefix("TIMEOUT OR BREAK;"));
    EXPECT_FALSE(logHas("NumFot = 25 ok"));
}

// STOP once the corridor's opening has set NMax: nothing more of the opening reaches the sensor (no
// first echo captured after it, no L, line mode, KNorm, NumFot), the settings are put back, and
// the saves that follow commit none of the test's.
TEST_F(Man3dChain, StopInTheCorridorOpeningSetsNothingMore) {
    sensorsim::SensorConfig c = sensorConfig();
    c.tiltOutput.angX = 100;
    c.stand.distanceMm = 39980;
    sensorsim::Sensor& s = start(c);
    // Each reply a while coming: the window's messages are delivered between two writes. The
    // delay is the sensor's pace, which the link is told: a busy machine that runs either thread
    // late does not make a reply on its way miss the link's scaled wait.
    s.setReplyDelayMs(30, true);
    const testwintest::RegistersAsTheyCame later(
        s, {reg("l_approx"), reg("fl_line_mode"), reg("knorm"), reg("num_fot")});
    w->btconClick();
    s.startRequestRecord();
    std::optional<std::size_t> stopAt;
    bool beforeCapture = false, inTheOpening = false;
    testutil::ActWhen stop(
        "NMax of the corridor's opening taken by the sensor",
        [&] { return testwintest::wrote(s.requestRecord(), reg("nmax_w"), 280); },
        [&] {
            const testwintest::RequestRecord r = s.requestRecord();
            stopAt = r.size();
            // NMax the last write: the first echo capture not begun.
            beforeCapture = testwintest::registersWritten(r, 0).back() == reg("nmax_w");
            inTheOpening = !testwintest::wrote(r, reg("l_approx"));
            w->btStopClick();
        });
    w->btgetClick();
    ASSERT_TRUE(stopAt.has_value());
    ASSERT_TRUE(inTheOpening) << "the stop came before L was set";
    EXPECT_TRUE(logHas("Corridor"));
    // What reached the sensor after the stop: the settings put back, the application's mode put
    // back, the saves and the restart.
    const testwintest::RequestRecord record = s.requestRecord();
    // Stopped before the capture began, it is not begun after.
    if (beforeCapture) {
        EXPECT_FALSE(testwintest::wrote(record, reg("fl_my"), 88, *stopAt)) << "the first echo captured";
    }
    later.expectLeftAloneFrom(s, *stopAt);
    EXPECT_GT(s.flashSaves(), 0) << "the put-back saved";
    EXPECT_TRUE(logHasPrefix("TIMEOUT OR BREAK;"));
    EXPECT_FALSE(logHas("NumFot = 25 ok"));
}

// A snapshot that fails its check (the PLL lost in the first mode's) ends the test with its code
// and puts the settings back once: one restart, and besides the application's own put-back one
// save.
TEST_F(Man3dChain, FailedCaptureRestoresOnce) {
    shorterPauses();
    sensorsim::SensorConfig c = sensorConfig();
    c.stand.tracking = 5;
    sensorsim::Sensor& s = start(c);
    w->btconClick();
    // The signal test alone.
    w->cbdoall->setChecked(false);
    const int saves = s.flashSaves(), restarts = s.restarts();
    w->btgetClick();
    EXPECT_TRUE(logHas("!!! PLL ERROR r=1; !!!"));
    EXPECT_TRUE(logHasPrefix("ERROR of measuring unit;"));
    EXPECT_FALSE(logHasPart("4-20mA calibration")) << "the chain not run";
    EXPECT_EQ(s.restarts() - restarts, 1) << "restarts";
    EXPECT_EQ(s.flashSaves() - saves, 2) << "saves to flash: the settings' put-back and the application's";
    int resets = 0;
    for (const auto& l : oplog->str1()) resets += l == "Reset sensor ok";
    EXPECT_EQ(resets, 1) << "\"Reset sensor ok\" lines";
}

// A STOP while the board is searched, or once the calibration has begun, ends the calibration as
// stopped: no missing board, no "Done!", the output following the measurement again.
TEST_F(Man3dChain, CalibrationStoppedSaysSo) {
    sensorsim::Sensor& s = start(sensorConfig());
    w->btconClick();
    dialogs.answer(platform::DialogAnswer::Yes);
    for (const char* at : {"search", "started"}) {
        SCOPED_TRACE(at);
        const int before = w->mlog->GetCount();
        // The started calibration: the sensor at its 4 mA point.
        When stop(
            "the calibration searching, or at its 4 mA point",
            [&] {
                return std::string(at) == "search" ? w->run.fl_busy() : s.reg(reg("set_current")) == 4000;
            },
            [&] { w->btStopClick(); });
        w->btTokClick();
        EXPECT_TRUE(stop.done);
        const QStringList lines = w->mlog->toPlainText().split('\n').mid(before);
        EXPECT_TRUE(lines.contains("Aborted by user")) << lines.join('|').toStdString();
        EXPECT_FALSE(lines.contains("No Current calibration board"));
        EXPECT_FALSE(lines.contains("Done!"));
        EXPECT_EQ(s.reg(reg("set_current")), 0);
    }
}

// The sensor silent after the 18 mA reading: the calibration ends there, and nothing meant for
// the sensor reaches the board.
TEST_F(Man3dChain, SensorSilentAfter18mA) {
    // The sensor stays silent.
    const linktest::NoReplyDelay silentLine;
    sensorsim::Sensor& s = start(sensorConfig());
    w->btconClick();
    dialogs.answer(platform::DialogAnswer::Yes);
    When silent(
        "the set current at 18000 (the 20 mA point)", [&] { return s.reg(reg("set_current")) == 18000; },
        [&] {
            sensorsim::Faults f;
            f.silent = true;
            s.setFaults(f);
        });
    w->btTokClick();
    EXPECT_TRUE(silent.done);
    EXPECT_TRUE(logHas("Error: sensor disconnected"));
    const auto report = factorytest::fileLines(cmpdir() / "report_man.txt");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_NE(report[0].find("> 4-20mA calibration FAIL"), std::string::npos);
    EXPECT_TRUE(sim.bus.calibrationBoard()->writes().empty());
    EXPECT_EQ(factorytest::fileLines(cmpdir() / "cur.txt"), std::vector<std::string>{});
    EXPECT_EQ(w->run.rez_code, 1);
}

// The report of a sensor whose Bluetooth number is not its own, with "Set Bluetooth Name" off and
// old firmware for the SD test.
TEST_F(Man3dChain, ReportWithAForeignBluetoothNumberAndOldFirmware) {
    sensorsim::Sensor& s = start(sensorConfig(336));
    s.setReg(reg("NumBlueTooth", 336), 999);
    w->btconClick();
    w->cbDoBT->setChecked(false);
    w->btrepClick();
    auto lines = factorytest::fileLines(cmpdir() / "rep" / "final_rep.txt");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ERROR: NumBlueTooth = 999");
    w->cbDoBT->setChecked(true);
    w->btrepClick();
    lines = factorytest::fileLines(cmpdir() / "rep" / "final_rep.txt");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SetBTName > OK"), lines.end());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "SD test ERROR: vbp < 337");
}

// A reference snapshot that cannot be captured ends the report with its error and leaves the
// earlier reference in its place; a stopped report says so.
TEST_F(Man3dChain, ReportWithAFailedCaptureAndAStoppedOne) {
    // The stop comes while "8mA ok;" is the memo's last line: the line keeps its real pace.
    const testutil::LinkTimesScaled realTime{false};
    sensorsim::Sensor& s = start(sensorConfig());
    w->btconClick();
    const fs::path r1 = work.path() / "Нормированные" / "57K2_3D" / "r1";
    fs::create_directories(r1);
    ASSERT_TRUE(platform::writeTextLines(r1 / "ZAP77.FOT", {"earlier"}));
    sensorsim::Faults f;
    f.silentReadRegister = reg("buf_sp15");
    s.setFaults(f);
    w->btrepClick();
    auto lines = factorytest::fileLines(cmpdir() / "rep" / "final_rep.txt");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ERROR: capture REG = 1");
    EXPECT_EQ(factorytest::fileLines(r1 / "ZAP77.FOT"), std::vector<std::string>{"earlier"});

    s.setFaults({});
    const int before = w->mlog->GetCount();
    When stop(
        "\"8mA ok;\" the memo's newest line",
        [&] { return w->mlog->GetCount() > before && memoLast() == "8mA ok;"; }, [&] { w->btStopClick(); });
    w->btrepClick();
    EXPECT_TRUE(stop.done);
    lines = factorytest::fileLines(cmpdir() / "rep" / "final_rep.txt");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Aborted by user");
}

// A report stopped after its second reference snapshot leaves the unit's passed report, its
// snapshots and their normalised copies as they were; its own lines and snapshots go beside it.
TEST_F(Man3dChain, AStoppedReportLeavesThePassedOneInPlace) {
    sensorsim::Sensor& s = start(sensorConfig());
    w->btconClick();
    w->btrepClick();
    const fs::path rep = cmpdir() / "rep", failed = cmpdir() / "rep.failed";
    const fs::path norm = work.path() / "Нормированные" / "57K2_3D";
    const auto bytes = [](const fs::path& p) {
        std::string b;
        platform::readFileBytes(p, b);
        return b;
    };
    std::vector<std::pair<fs::path, std::string>> passed{
        {rep / "final_rep.txt", bytes(rep / "final_rep.txt")}};
    ASSERT_EQ(factorytest::fileLines(rep / "final_rep.txt").back(), "SD_ON=1, ok;");
    for (int n = 1; n <= 5; ++n) {
        const std::string zap = "ZAP" + std::to_string(n) + ".FOT";
        for (const fs::path& p : {rep / zap, norm / ("r" + std::to_string(n)) / "ZAP77.FOT"}) {
            passed.emplace_back(p, bytes(p));
            ASSERT_FALSE(passed.back().second.empty()) << p;
        }
    }
    // The echo moved: the stopped report's snapshots are not the passed one's.
    sensorsim::StandSettings moved = s.config().stand;
    moved.distanceMm = 2500;
    s.setStand(moved);
    // Stopped once its second snapshot is taken, the passed report set aside meanwhile.
    When stop(
        "the passed report set aside and the second snapshot taken",
        [&] { return fs::exists(cmpdir() / "rep.previous") && fs::exists(rep / "ZAP2.FOT"); },
        [&] { w->btStopClick(); });
    w->btrepClick();
    EXPECT_TRUE(stop.done);
    for (const auto& [p, b] : passed) EXPECT_TRUE(bytes(p) == b) << p;
    EXPECT_FALSE(fs::exists(cmpdir() / "rep.previous"));
    const auto lines = factorytest::fileLines(failed / "final_rep.txt");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Aborted by user");
    for (const char* zap : {"ZAP1.FOT", "ZAP2.FOT"}) {
        EXPECT_TRUE(fs::exists(failed / zap)) << zap;
        EXPECT_FALSE(bytes(failed / zap) == bytes(rep / zap)) << zap;
    }
    EXPECT_FALSE(fs::exists(failed / "ZAP5.FOT"));
    EXPECT_TRUE(memoHas("The report did not pass: saved in " + failed.string() +
                        "; the last passed report stays in " + rep.string()));
}

// A report cut short by the program's end (killed once its first snapshot's normalised copy is in),
// then a report stopped after its second snapshot: the passed report and the normalised copies
// beside it are that report's, not the cut run's.
TEST_F(Man3dChain, AReportCutShortThenAStoppedOneLeaveThePassedOnesCopies) {
    sensorsim::Sensor& s = start(sensorConfig());
    w->btconClick();
    w->btrepClick();
    const fs::path rep = cmpdir() / "rep";
    const fs::path r1 = work.path() / "Нормированные" / "57K2_3D" / "r1" / "ZAP77.FOT";
    const auto bytes = [](const fs::path& p) {
        std::string b;
        platform::readFileBytes(p, b);
        return b;
    };
    ASSERT_EQ(factorytest::fileLines(rep / "final_rep.txt").back(), "SD_ON=1, ok;");
    std::vector<std::pair<fs::path, std::string>> passed{
        {rep / "final_rep.txt", bytes(rep / "final_rep.txt")}};
    for (int n = 1; n <= 5; ++n)
        passed.emplace_back(r1.parent_path().parent_path() / ("r" + std::to_string(n)) / "ZAP77.FOT",
                            bytes(r1.parent_path().parent_path() / ("r" + std::to_string(n)) / "ZAP77.FOT"));
    ASSERT_FALSE(passed[1].second.empty());
    // The echo moved: the later reports' snapshots are not the passed one's.
    sensorsim::StandSettings moved = s.config().stand;
    moved.distanceMm = 2500;
    s.setStand(moved);

    // The kill: the files as they are once the cut run replaced the first copy; nothing the run
    // does after that moment reaches the disk.
    testutil::TempDir killed{"kavkilled"};
    testutil::ActWhen cut(
        "the cut run's first normalised copy", [&] { return bytes(r1) != passed[1].second; },
        [&] {
            fs::copy(work.path(), killed.path(), fs::copy_options::recursive);
            w->btStopClick();
        });
    w->btrepClick();
    ASSERT_TRUE(cut.acted());
    fs::remove_all(work.path());
    fs::copy(killed.path(), work.path(), fs::copy_options::recursive);
    ASSERT_TRUE(fs::exists(cmpdir() / "rep.previous")) << "the passed report set aside by the cut run";

    testutil::ActWhen stop(
        "the stopped report's second snapshot",
        [&] { return fs::exists(cmpdir() / "rep.previous") && fs::exists(rep / "ZAP2.FOT"); },
        [&] { w->btStopClick(); });
    w->btrepClick();
    ASSERT_TRUE(stop.acted());
    EXPECT_EQ(factorytest::fileLines(cmpdir() / "rep.failed" / "final_rep.txt").back(), "Aborted by user");
    for (const auto& [p, b] : passed) EXPECT_TRUE(bytes(p) == b) << p << " is not the passed report's";
    EXPECT_FALSE(fs::exists(cmpdir() / "rep.copies")) << "nothing kept once the outcome is known";
}

// The inclinometer of old firmware waits with dots in the memo only, until STOP.
TEST_F(Man3dChain, InclinometerOnOldFirmwareStopped) {
    sensorsim::Sensor& s = start(sensorConfig(260));
    w->btconClick();
    man_timescale = 0.0001;
    When stop(
        "\"Getting of angles:...\" the memo's newest line",
        [&] { return memoLast().rfind("Getting of angles:...", 0) == 0; }, [&] { w->btStopClick(); });
    w->btInclinClick();
    EXPECT_TRUE(stop.done);
    EXPECT_TRUE(logHas("Aborted by user"));
    const auto cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 36), 0) << "no zero taken";
    EXPECT_FALSE(fs::exists(sensdir() / "incl.txt"));
    EXPECT_FALSE(logHasPart("Getting of angles:.")) << "the dots stay in the memo";
}

// A bus in the climate chamber: a sensor that passes, a preliminary one, one with a broken
// thermal sensor, one that fails two pulse groups, and one that outlasts the run's time.
TEST_F(Man3dChain, ClimaticRunOfABus) {
    // The sweep's silent addresses and the sensor deaf to its start.
    const linktest::NoReplyDelay silentLine;
    auto chamber = std::make_shared<sensorsim::ClimateChamber>();
    chamber->set(235);
    const auto add = [&](int address, int zn, int code, int runMs) -> sensorsim::Sensor& {
        sensorsim::SensorConfig c = sensorConfig();
        c.address = address;
        c.factoryNumber = zn;
        c.selfTest.chamber = chamber;
        c.selfTest.code = code;
        c.selfTest.runMs = runMs;
        c.selfTest.rez = {0, 4, 2};
        return sim.bus.addSensor(c);
    };
    sensorsim::Sensor& first = add(3, 1234, 1005, 50);
    add(4, 400, 1000, 50);
    sensorsim::Sensor& thermal = add(5, 1236, 1000, 50);
    sensorsim::SelfTestSettings broken = thermal.config().selfTest;
    broken.thermalBroken = true;
    thermal.setSelfTest(broken);
    add(6, 1237, 1012, 50);
    add(7, 1238, 1000, 600000);
    // A sensor that does not take its start: its status of an earlier run is no result of this one.
    sensorsim::Sensor& deaf = add(8, 1239, 1000, 50);
    sensorsim::SelfTestSettings earlier = deaf.config().selfTest;
    earlier.initialStatus = 1005;
    deaf.setSelfTest(earlier);
    sensorsim::Faults f;
    f.silentWriteRegister = reg("fl_gloop_calc");
    deaf.setFaults(f);
    ASSERT_TRUE(platform::writeTextLines(work.path() / "climat+.txt", {"an earlier run"}));
    startProgramOn(first);
    // The run's sweep ends a little above the sensors, not at the end of the range.
    factory::bus_sweep_bound = 16;
    man_timescale = 0.002;  // the run's ten minutes in 1.2 s, the sensors' own runs 50 ms
    When progress(
        "the step \"Climatic pass 1: 3 sensor(s) left\" shown",
        [&] { return w->lbStep->text() == "Climatic pass 1: 3 sensor(s) left"; }, [] {});
    w->btclimatClick();
    EXPECT_TRUE(progress.done);
    EXPECT_TRUE(logHas("6 sensors found."));
    EXPECT_TRUE(logHas("Sensor Modb = 8. Communication error."));
    EXPECT_FALSE(logHasPart("S/N=1239")) << "not polled";
    EXPECT_TRUE(logHas("Sensor S/N=400 is preliminary. Climatic not supported."));
    EXPECT_TRUE(logHas("Time out; Some sensor(s) left connection;"));
    EXPECT_FALSE(w->tClimattimeout->isActive()) << "the run's timer ends with it";
    EXPECT_EQ(dev_link->ncon, 10);
    expectGolden(work.path() / "climat+.txt", "climat+.txt");
    EXPECT_EQ(factorytest::fileLines(work.path() / "climat-.txt").size(), 1u) << "the thermal line in both";
    expectGolden(work.path() / "1234" / "cmp" / "report_man1.txt", "report_man1.txt");
}

// A STOP that ended the signal test at its absorber prompt is not carried into the climatic run
// started next: the run polls its sensor to the end.
TEST_F(Man3dChain, AStopOfTheSignalTestIsNotCarriedIntoTheClimaticRun) {
    shorterPauses();
    auto chamber = std::make_shared<sensorsim::ClimateChamber>();
    chamber->set(235);
    sensorsim::SensorConfig c = sensorConfig();
    c.selfTest.chamber = chamber;
    c.selfTest.code = 1005;
    c.selfTest.runMs = 50;
    c.selfTest.rez = {0, 4, 2};
    sensorsim::Sensor& s = start(c);
    Operator op(*w, s);
    op.pressStop = true;
    w->btconClick();
    w->btgetClick();
    ASSERT_TRUE(logHas("TIMEOUT OR BREAK; L0 = 0;"));
    factory::bus_sweep_bound = 16;
    man_timescale = 0.005;
    w->btclimatClick();
    EXPECT_TRUE(logHas("1 sensors found."));
    EXPECT_FALSE(logHas("Aborted by user."));
    EXPECT_TRUE(logHasPart("S/N=1234") && logHasPart("OK : 1005"));
}

// The two windows as the operator sees them: the production window asking for the absorber, and
// the full angles window after a reading.
TEST_F(Man3dChain, WindowsAsTheOperatorSeesThem) {
    start(sensorConfig(), false);
    w->show();
    w->btconClick();
    w->btrangClick();
    const factory::AbsorberPrompt prompt = testwin::absorberPrompt(*w);
    prompt.show("Put absorber");
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->btContinue->isVisible());
    EXPECT_TRUE(w->Image1->isVisible());
    ASSERT_FALSE(w->Image1->pixmap().isNull()) << "the module picture";
    const QImage shot = w->grab().toImage();
    // The dialog's client area, with every button wide enough for its caption.
    EXPECT_EQ(shot.size(), QSize(792, 551));
    for (const QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isVisible()) {
            EXPECT_GE(b->width(), b->minimumSizeHint().width()) << b->objectName().toStdString();
        }
    if (const char* dir = std::getenv("KAV_SHOT_DIR"))
        shot.save(QString::fromUtf8(dir) + "/man3d_continue.png");
    prompt.hide();
    EXPECT_FALSE(w->tAmp->isActive());
    w->hide();

    fm3dch->fl_full = true;
    fm3dch->show();
    fm3dch->btrangClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fm3dch->btincl->isVisible());
    const QImage angles = fm3dch->grab().toImage();
    if (const char* dir = std::getenv("KAV_SHOT_DIR"))
        angles.save(QString::fromUtf8(dir) + "/fm3dch_full.png");
    fm3dch->hide();
}

// The bench by the sensor's inclinometer: a fault ends the signal test at once; models other than
// the 3D sensor take the ceiling procedure however they stand.
TEST_F(Man3dChain, InclinometerFaultAndModelsOtherThan3d) {
    sensorsim::Sensor& s = start(sensorConfig());
    s.setReg(reg("fl_status"), 0x100);
    w->btconClick();
    w->btgetClick();
    EXPECT_TRUE(logHas("Inclinometer does not work"));
    EXPECT_EQ(s.averagings(), 0);
    EXPECT_FALSE(logHasPart("FINISH - ")) << "no chain";
}

TEST_F(Man3dChain, Model7TiltedStillTakesTheCeiling) {
    shorterPauses();
    sensorsim::SensorConfig c = sensorConfig();
    c.model = 7;
    c.tiltOutput.angX = 100;
    c.stand.ownZl0 = 1800;
    sensorsim::Sensor& s = start(c);
    Operator op(*w, s);
    w->btconClick();
    w->cbdoall->setChecked(false);
    w->btgetClick();
    EXPECT_TRUE(logHas("Corridor")) << "as the inclinometer has it";
    EXPECT_TRUE(logHas("w zl0,1800")) << "the ceiling procedure with the model's zero level";
    EXPECT_TRUE(logHasPart("/cmp/ZAP15.FOT")) << "both series";
    EXPECT_EQ(op.prompts, (std::vector<std::string>{"Put absorber", "Remove absorber"}));
    EXPECT_FALSE(logHasPart("4-20mA calibration")) << "Do All unticked";
}

// STOP at each link of the ceiling opening's settings from N0 on (the line mode, L, KNorm, NumFot)
// and of the first range's (N0_mbuf, the control status): no later link and no measurement
// reaches the sensor after it.
TEST_F(Man3dChain, StopAtEachLinkOfTheCeilingSettingsSetsNoLaterOne) {
    sensorsim::Sensor& s = start(sensorConfig());
    // Each reply a while coming: the STOP is pressed while the program waits for it.
    s.setReplyDelayMs(30);
    w->btconClick();
    testwintest::stopAtEachLink(
        s, testwintest::ceilingChain(3), testwintest::ceilingThen(),
        [](const char* name) { return reg(name); }, [this] { w->btgetClick(); },
        [this] { w->btStopClick(); });
}

// STOP at each link of the corridor's settings after the distance (L, line mode, KNorm, NumFot,
// N0_mbuf and the noise borders): no later link and no measurement reaches the sensor after it.
TEST_F(Man3dChain, StopAtEachLinkOfTheCorridorSettingsSetsNoLaterOne) {
    sensorsim::SensorConfig c = sensorConfig();
    c.tiltOutput.angX = 100;
    c.stand.distanceMm = 39980;
    sensorsim::Sensor& s = start(c);
    // Each reply a while coming: the STOP is pressed while the program waits for it.
    s.setReplyDelayMs(30);
    w->btconClick();
    testwintest::stopAtEachLink(
        s,
        {{"l_approx", {}},
         {"fl_line_mode", 4},
         {"knorm", 40},
         {"num_fot", 25},
         {"n0_mbuf", 90, Judged::Word},
         {"n0_noise", 231, Judged::Word},
         {"nm_ns", 279, Judged::Word}},
        {{"fl_control_status", 1}, {"fl_my", 64, Judged::Word}}, [](const char* name) { return reg(name); },
        [this] { w->btgetClick(); }, [this] { w->btStopClick(); });
}

}  // namespace
