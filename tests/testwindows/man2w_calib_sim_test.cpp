// The two-wire window's calibrations and settings: the CNF file's lines, the board's conversion
// with the two-wire limit, and headless against the simulated stand (the sensor behind the FSK
// modem, the calibration board on the RS-485 line): the current calibration with and without the
// board, the inclinometer, the SD card by firmware, the minimum current, the Bluetooth name and
// the do-all chain after the signal test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_operator.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "factory/calibration.h"
#include "factory/inclin_zero.h"
#include "factory/man2w_calib.h"
#include "factory/man2w_settings.h"
#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/textfile.h"
#include "sensorsim/firmware_registers.h"
#include "testwindows/fm_man2w.h"
#include "testwindows/golden_files.h"
#include "testwindows/modem_bench_fixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> fileLines(const fs::path& p) {
    std::vector<std::string> lines;
    EXPECT_TRUE(platform::readTextLines(p, lines)) << p;
    return lines;
}

// The CNF file: a register's line replaced where it first stands, one "sbp" last.
TEST(Man2wCnf, FirstMatchReplacedInPlaceAndOneSaveLast) {
    struct Case {
        std::vector<std::string> before;
        int reg, value;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {{"w1,2", "w300,5", "sbp", "w7,1"}, 300, 42, {"w1,2", "w300,42", "w7,1", "sbp"}},
        // The first line that names it; a later one stays as it was.
        {{"w300,1", "w300,2"}, 300, 9, {"w300,9", "w300,2", "sbp"}},
        // "w30," is not in "w300,5": appended.
        {{"w300,5"}, 30, 7, {"w300,5", "w30,7", "sbp"}},
        {{}, 12, 0, {"w12,0", "sbp"}},
        {{"sbp", "sbp", "w5,5"}, 5, 6, {"w5,6", "sbp"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = c.before;
        factory::putCnfValue(lines, c.reg, c.value);
        factory::saveLast(lines);
        EXPECT_EQ(lines, c.after) << testing::PrintToString(c.before);
    }
}

TEST(Man2wCnf, MakecnfTakesTheSnapshotsBlockIntoTheUnitsFile) {
    testutil::TempDir dir{"kavcnf"};
    TFotFile fot;
    factory::RunState run;
    factory::Station st{run};
    regmap::znum = 100;
    regmap::zl0 = 140;
    regmap::kk01 = 110;
    regmap::kr3 = 126;
    regmap::kr3_1 = 127;
    regmap::n_kr3 = 128;
    fot.per.assign(60, 0);
    for (std::size_t i = 0; i < fot.per.size(); ++i) fot.per[i] = static_cast<std::uint16_t>(1000 + i);
    const fs::path file = dir.path() / "vn77.cnf";
    ASSERT_TRUE(platform::writeTextLines(file, {"w5,1", "w140,3", "sbp", "w200,4"}));
    EXPECT_TRUE(factory::makecnf(st, fot, dir.path().string(), 77, false, true));
    EXPECT_EQ(fileLines(file), (std::vector<std::string>{"w5,1", "w140,1040", "w200,4", "sbp"}));

    EXPECT_TRUE(factory::makecnf(st, fot, dir.path().string(), 77, true, false));
    const auto lines = fileLines(file);
    ASSERT_EQ(lines.size(), 4u + 16u + 3u);
    EXPECT_EQ(lines[3], "w110,1010");
    EXPECT_EQ(lines[18], "w125,1025");
    EXPECT_EQ(lines[21], "w128,1028");
    EXPECT_EQ(lines.back(), "sbp");

    // A map that is not set up writes nothing.
    regmap::kr3 = 50;
    EXPECT_FALSE(factory::makecnf(st, fot, dir.path().string(), 78, true, false));
    EXPECT_FALSE(fs::exists(dir.path() / "vn78.cnf"));
    regmap::resetToProgramStart();
}

// FotCnf: each numbered unit of the model's folder with its third snapshot gets the line.
TEST(Man2wCnf, FotCnfRebuildsEachUnitsFileFromItsThirdSnapshot) {
    testutil::TempDir work{"kavfotcnf"};
    factory::RunState run;
    factory::Station st{run};
    {
        TFotFile shot;
        shot.NVer = 8.981;
        shot.VerBP = 350;
        shot.reg = 3;
        shot.SetModel(30);
        shot.perNum = 200;
        for (std::size_t i = 0; i < 200; ++i) shot.per[i] = static_cast<std::uint16_t>(i + 1);
        shot.SetSig_Len(400);
        for (const char* unit : {"5", "12"}) {
            fs::create_directories(work.path() / "83_2f" / unit / "cmp");
            shot.SetPath((work.path() / "83_2f" / unit / "cmp").string());
            ASSERT_EQ(shot.WriteToFile(3), 0);
        }
        fs::create_directories(work.path() / "83_2f" / "tmp" / "cmp");
        fs::create_directories(work.path() / "83_2f" / "7" / "cmp");  // no snapshot
    }
    TFotFile fot;
    const factory::CnfUnit u = factory::FotCnf(st, fot, work.path().string());
    EXPECT_EQ(u.sens_tip, 30);
    for (const char* unit : {"5", "12"}) {
        const fs::path file = work.path() / "83_2f" / unit / (std::string("vn") + unit + ".cnf");
        ASSERT_TRUE(fs::exists(file)) << file;
        const auto lines = fileLines(file);
        ASSERT_EQ(lines.size(), 16u + 3u + 1u);
        EXPECT_EQ(lines[0], platform::Format("w%d,%d", regmap::kk01, regmap::kk01 - regmap::znum + 1));
        EXPECT_EQ(lines.back(), "sbp");
    }
    EXPECT_FALSE(fs::exists(work.path() / "83_2f" / "7" / "vn7.cnf"));
    EXPECT_FALSE(fs::exists(work.path() / "83_2f" / "tmp" / "vn0.cnf"));
    regmap::resetToProgramStart();
}

// The board's codes in uA, and the two-wire output's wider limit.
TEST(Man2wCurrent, ConversionAndTheTwoWireLimit) {
    EXPECT_EQ(factory::boardCodeToUa(5500, 5500, 57000), 3996);
    EXPECT_EQ(factory::boardCodeToUa(57000, 5500, 57000), 18002);
    struct Case {
        int cur4, cur18;
        bool within;
    };
    const Case cases[] = {{3000, 18000, true},
                          {2999, 18000, false},
                          {5000, 17000, true},
                          {4000, 19001, false},
                          {4101, 18000, true}};
    for (const Case& c : cases)
        EXPECT_EQ(factory::currentWithinLimits(c.cur4, c.cur18, factory::kTwoWireCurrentLimitUa), c.within)
            << c.cur4 << " " << c.cur18;
    EXPECT_FALSE(factory::currentWithinLimits(4101, 18000)) << "the others' limit stays 100 uA";
}

class Man2wCalibOnSim : public testwintest::ModemBenchTest<TfmMan2w> {
protected:
    static constexpr int kCom = 77, kModemCom = 78, kZn = 1234, kVn = 77, kModel = 30;

    Man2wCalibOnSim() : ModemBenchTest(kCom, kModemCom, "ttyM2WC77", "ttyM2WCMODEM") {}

    void SetUp() override {
        ModemBenchTest::SetUp();
        // A reply the loop cannot carry is waited for once: no reply is lost on a simulated line.
        factory::mincur_attempts = 1;
    }
    void TearDown() override {
        factory::mincur_attempts = manio::kAttempts;
        ModemBenchTest::TearDown();
    }

    static sensorsim::SensorConfig twoWire(int version = 350) {
        sensorsim::SensorConfig c = linktest::factorySensorAt(1, version, kModel, kZn, kVn);
        c.twoWire.on = true;
        c.tiltOutput.angX = 12;
        c.tiltOutput.angY = -30;
        return c;
    }
    void start(const sensorsim::SensorConfig& c, bool board = true) {
        s = &sim.bus.addSensor(c);
        if (board) sim.bus.addCalibrationBoard({});
        writeConfig("curcode.txt", {"5500 57500", "5600 57600"});
        showOn(
            fmMan2w, kCom, "m2wconf.txt",
            {work.path().string(), "1000", "2500", std::to_string(kCom), std::to_string(kModemCom), "3500"});
        w->btcon->click();
        ASSERT_TRUE(memoHasPart("> Modbus=1; S/N=1234; ID=77;")) << testing::PrintToString(memo());
    }
    std::uint16_t reg(const char* name) const {
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(version, kModel).number(name));
    }
    fs::path sensdir() const { return work.path() / getdevname(kModel) / std::to_string(kVn); }
    fs::path cmpdir() const { return sensdir() / "cmp"; }
    std::vector<std::string> report() const {
        const fs::path p = cmpdir() / "report_man.txt";
        return fs::exists(p) ? fileLines(p) : std::vector<std::string>{};
    }
    bool reportHasPart(const std::string& part) const {
        const auto r = report();
        return std::any_of(r.begin(), r.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    // The enabling timer has run since the last operation ended: its tick run here at once rather
    // than waited for.
    void idle() {
        w->tflmuTimer();
        ASSERT_TRUE(testutil::waitUntil([this] {
            QCoreApplication::processEvents();
            return w->btcon->isEnabled() && w->btSD->isEnabled();
        }));
    }
    // Where a line stands in the memo (-1: nowhere).
    int memoIndex(const std::string& part) const {
        const auto v = memo();
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i].find(part) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

    int version = 350;
    sensorsim::Sensor* s = nullptr;
};

TEST_F(Man2wCalibOnSim, CalibrationAgainstTheBoardOnTheOtherPort) {
    sensorsim::SensorConfig c = twoWire();
    c.tiltOutput.gain = 1.005;
    c.tiltOutput.offsetUa = -10;
    start(c);
    w->run.rez_code = 0;
    w->btTok->click();
    EXPECT_TRUE(memoHas("CUR4 = 4010;")) << testing::PrintToString(memo());
    EXPECT_TRUE(memoHas("CUR18 = 18080;"));
    EXPECT_TRUE(memoHas("SBP ok"));
    EXPECT_TRUE(memoHas("Done!"));
    EXPECT_EQ(memoCount("> 4-20mA calibration"), 1) << "the window's calibration alone";
    EXPECT_EQ(s->reg(reg("cur4")), 4010);
    EXPECT_EQ(s->reg(reg("cur18")), 18080);
    EXPECT_TRUE(sim.bus.calibrationBoard()->writes().empty()) << "nothing written to the board";
    EXPECT_EQ(fileLines(sensdir() / "cur.txt"), (std::vector<std::string>{"4010", "18080"}));
    EXPECT_TRUE(reportHasPart("> 4-20mA calibration OK")) << testing::PrintToString(report());
    // The button finishes, and the changed parameters are saved after the finish line.
    EXPECT_TRUE(memoHas("FINISH - OK"));
    EXPECT_GT(memoIndex(" > SAVE 110OK"), memoIndex("FINISH - OK"));
    EXPECT_FALSE(w->fl_sbp);
    ASSERT_NE(dev_link, nullptr);
    EXPECT_EQ(dev_link->ncom0, kModemCom) << "the link back on the modem";
}

// A calibration from its own button after a run that failed is judged by itself, and leaves the
// output following the measurement, not at its last set point.
TEST_F(Man2wCalibOnSim, ButtonRunAfterAFailedRunIsJudgedByItselfAndFreesTheOutput) {
    start(twoWire());
    w->run.rez_code = 1;  // as a chain whose calibration failed left it
    w->btTok->click();
    EXPECT_TRUE(memoHas("Done!")) << testing::PrintToString(memo());
    EXPECT_TRUE(memoHas("FINISH - OK"));
    EXPECT_EQ(w->run.rez_code, 0);
    EXPECT_EQ(s->reg(reg("set_current")), 0) << "the output follows the measurement again";
    EXPECT_EQ(s->written().at(reg("set_current")), 0);
    for (QPushButton* b : {w->btSD, w->btSetBTName}) {
        SCOPED_TRACE(b->objectName().toStdString());
        w->run.rez_code = 1;
        w->mlog->clear();
        idle();
        b->click();
        EXPECT_TRUE(memoHas("FINISH - OK")) << testing::PrintToString(memo());
    }
}

// Without the board, or without the RS-485 port, nothing was calibrated: no calibration passed.
TEST_F(Man2wCalibOnSim, CalibrationWithoutTheBoard) {
    // No board answers on the RS-485 line.
    const linktest::NoReplyDelay silentLine;
    start(twoWire(), false);
    w->run.rez_code = 0;
    w->btTok->click();
    EXPECT_TRUE(memoHas("No Current calibration board")) << testing::PrintToString(memo());
    EXPECT_EQ(w->run.rez_code, 1) << "nothing was calibrated";
    EXPECT_FALSE(fs::exists(sensdir() / "cur.txt"));
    EXPECT_TRUE(memoHas("FINISH - FAIL"));

    // No RS-485 port: nothing to search.
    w->com485 = 0;
    w->mlog->clear();
    idle();
    w->btTok->click();
    EXPECT_TRUE(memoHas("ADC COM = 0; Check m2wconf.txt")) << testing::PrintToString(memo());
    EXPECT_FALSE(memoHasPart("calibration board"));
    EXPECT_TRUE(memoHas("FINISH - FAIL"));
    w->com485 = kCom;

    // Called with no board to answer, the calibration ends before anything is written.
    w->mlog->clear();
    EXPECT_FALSE(w->curcal());
    const auto texts = dialogs.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Ошибка подключения к плате калибровки."), texts.end());
    EXPECT_FALSE(fs::exists(sensdir() / "cur.txt"));
    EXPECT_FALSE(reportHasPart("4-20mA calibration"));
    EXPECT_FALSE(memoHasPart("4-20mA calibration")) << testing::PrintToString(memo());
}

// A calibration that did not run, or that the operator stopped as it began, ends in FAIL and says
// why: the sensor silent behind the modem, or the stop (no missing board or sensor then).
TEST_F(Man2wCalibOnSim, ACalibrationThatDidNotRunOrWasStoppedDoesNotPass) {
    start(twoWire());
    enum class Stop { None, BoardSearch, SensorSearch };
    struct Case {
        const char* what;
        bool silent;
        Stop stop;
        const char* line;
    };
    const Case cases[] = {
        {"no sensor", true, Stop::None, " no sensor;"},
        {"stopped as it began", false, Stop::BoardSearch, "Aborted by user"},
        {"stopped while the sensor is searched", true, Stop::SensorSearch, "Aborted by user"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        idle();
        w->mlog->clear();
        w->run.rez_code = 0;
        s->setFaults({.silent = k.silent});
        testwintest::When stop(
            "the search the case stops in",
            [&] {
                if (!w->run.fl_busy() || k.stop == Stop::None) return false;
                return k.stop == Stop::BoardSearch ||
                       (dev_link && dev_link->ncom0 == kModemCom && dev_link->fl_con);
            },
            [&] { w->btStopClick(); });
        w->btTok->click();
        EXPECT_EQ(stop.done, k.stop != Stop::None);
        s->setFaults({});
        EXPECT_TRUE(memoHas(k.line)) << testing::PrintToString(memo());
        if (k.stop != Stop::None) {
            EXPECT_FALSE(memoHas(" no sensor;"));
        }
        EXPECT_TRUE(memoHas("FINISH - FAIL"));
        EXPECT_FALSE(memoHas("FINISH - OK"));
        EXPECT_FALSE(memoHas("Done!"));
        EXPECT_FALSE(memoHasPart("calibration board"));
        EXPECT_EQ(s->reg(reg("set_current")), 0) << "no set current left in the loop";
    }
}

// A STOP inside the calibration says it was stopped: the output follows the measurement again, the
// sensor's constants and the earlier cur.txt stay, and the calibration did not pass.
TEST_F(Man2wCalibOnSim, AStopInsideTheCalibrationSaysSoAndKeepsTheEarlierFile) {
    start(twoWire());
    fs::create_directories(sensdir());
    ASSERT_TRUE(platform::writeTextLines(sensdir() / "cur.txt", {"4010", "18080"}));
    const auto flash = s->flash();
    w->mlog->clear();
    // Stopped once the measurement has begun: the sensor at its 4 mA point.
    testwintest::When stop(
        "the set current at 4000 (the 4 mA point)", [&] { return s->reg(reg("set_current")) == 4000; },
        [&] { w->btStopClick(); });
    w->btTok->click();
    EXPECT_TRUE(stop.done);
    EXPECT_TRUE(memoHas("Aborted by user")) << testing::PrintToString(memo());
    EXPECT_FALSE(memoHasPart("calibration board disconnected"));
    EXPECT_FALSE(memoHas("Done!"));
    EXPECT_FALSE(memoHasPart("CUR4 ="));
    EXPECT_TRUE(memoHas("FINISH - FAIL"));
    EXPECT_EQ(fileLines(sensdir() / "cur.txt"), (std::vector<std::string>{"4010", "18080"}));
    EXPECT_EQ(s->reg(reg("set_current")), 0) << "the output follows the measurement again";
    EXPECT_EQ(s->flash(), flash) << "nothing saved";
    EXPECT_TRUE(reportHasPart("> 4-20mA calibration FAIL")) << testing::PrintToString(report());
}

TEST_F(Man2wCalibOnSim, SensorLostOrNoLoopCurrentGiveTheFailLineAndAnEmptyFile) {
    start(twoWire());
    w->run.rez_code = 0;
    s->setFaults({.silent = true});
    w->btTok->click();
    EXPECT_TRUE(memoHas(" no sensor;")) << testing::PrintToString(memo());
    s->setFaults({});
    w->mlog->clear();
    w->setdir();
    s->setFaults({.silent = true});
    EXPECT_FALSE(w->curcal());
    EXPECT_TRUE(memoHas("Done!")) << testing::PrintToString(memo());
    EXPECT_FALSE(memoHasPart("> 4-20mA calibration ")) << "the header once the sensor answered";
    EXPECT_TRUE(fileLines(sensdir() / "cur.txt").empty());
    EXPECT_TRUE(reportHasPart("> 4-20mA calibration FAIL")) << testing::PrintToString(report());

    // A loop that carries no current: the same ending.
    s->setFaults({});
    ASSERT_TRUE(platform::writeTextLines(sensdir() / "cur.txt", {"1", "2"}));
    w->mlog->clear();
    sim.bus.calibrationBoard()->setSettings({.deadLoop = true});
    EXPECT_FALSE(w->curcal());
    EXPECT_TRUE(memoHas("No current, check wires!")) << testing::PrintToString(memo());
    EXPECT_TRUE(memoHas("Done!"));
    EXPECT_TRUE(fileLines(sensdir() / "cur.txt").empty());
    const auto r = report();
    EXPECT_EQ(std::count_if(r.begin(), r.end(),
                            [](const std::string& l) {
                                return l.find("> 4-20mA calibration FAIL") != std::string::npos;
                            }),
              2);
}

TEST_F(Man2wCalibOnSim, InclinometerZeroKeptSavedAndReported) {
    start(twoWire());
    w->btInclin->click();
    EXPECT_TRUE(memoHas("Getting of angles: OK")) << testing::PrintToString(memo());
    EXPECT_EQ(fileLines(sensdir() / "incl.txt"), (std::vector<std::string>{"12", "65506"}));
    EXPECT_FALSE(fs::exists(cmpdir() / "incl.txt"));
    EXPECT_TRUE(reportHasPart("> Inclinometer calibration OK;")) << testing::PrintToString(report());
    EXPECT_TRUE(memoHas("SBP ok"));
    EXPECT_TRUE(memoHasPart(" > SAVE 110OK"));
    EXPECT_EQ(s->reg(reg("n_usr")), 9000);

    // The stand windows' member: STOP ends its wait, and no zero is taken.
    fs::remove(sensdir() / "incl.txt");
    const auto before = s->commands();
    const auto commandsBefore = std::count(before.begin(), before.end(), 36);
    w->run.fl_abort() = true;
    EXPECT_FALSE(factory::inclinZero(w->station, factory::kInclinManPyx, sensdir().string(), nullptr));
    w->run.fl_abort() = false;
    const auto cmds = s->commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 36), commandsBefore);
    EXPECT_FALSE(fs::exists(sensdir() / "incl.txt"));
}

TEST_F(Man2wCalibOnSim, SdOnFirmware330PassesThenFails) {
    sensorsim::SensorConfig c = twoWire(330);
    c.boardTests.tests[104].perRun = {256, 7};
    version = 330;
    start(c);
    w->run.rez_code = 0;
    w->btSD->click();
    EXPECT_TRUE(memoHasPart("> SD OK")) << testing::PrintToString(memo());
    EXPECT_EQ(w->run.rez_code, 0);
    ASSERT_EQ(fileLines(sensdir() / "sd.txt").size(), 1u);
    EXPECT_NE(fileLines(sensdir() / "sd.txt")[0].find("> SD OK"), std::string::npos);
    EXPECT_TRUE(memoHas("> " + (sensdir() / "sd.txt").string()));
    // A 256 left in the result register is no passed card.
    idle();
    s->setReg(static_cast<std::uint16_t>(s->layout().fl_rez), 256);
    w->btSD->click();
    EXPECT_TRUE(memoHasPart("> SD Error: 7")) << testing::PrintToString(memo());
    EXPECT_EQ(w->run.rez_code, factory::kSdFailedCode);
    EXPECT_TRUE(memoHas("FINISH - FAIL"));
}

TEST_F(Man2wCalibOnSim, SdOnFirmware329IsNotThere) {
    version = 329;
    start(twoWire(329));
    w->run.rez_code = 0;
    w->btSD->click();
    EXPECT_TRUE(memoHas("Firmware 329 does not support SD")) << testing::PrintToString(memo());
    EXPECT_EQ(w->run.rez_code, factory::kSdMissingCode);
    EXPECT_FALSE(fs::exists(sensdir() / "sd.txt"));
    const auto cmds = s->commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 104), 0);
}

TEST_F(Man2wCalibOnSim, MinimumCurrentTheLoopCannotCarry) {
    sensorsim::SensorConfig c = twoWire();
    c.twoWire.lowestLoopUa = 3600;
    start(c);
    w->run.rez_code = 0;
    w->btmincur->click();
    EXPECT_TRUE(memoHas("Test min cur error")) << testing::PrintToString(memo());
    EXPECT_EQ(w->run.rez_code, 1);
    EXPECT_EQ(s->reg(reg("set_current")), 0) << "the current set back";
}

// A sensor that falls silent at the minimum current is not waited for once STOP is pressed: the
// test ends at its next send, says so, and sets the current back.
TEST_F(Man2wCalibOnSim, MinimumCurrentStopsAtTheNextSend) {
    sensorsim::SensorConfig c = twoWire();
    c.twoWire.lowestLoopUa = 3600;
    start(c);
    factory::mincur_attempts = manio::kAttempts;  // as on the bench: twenty sends a read
    std::uint64_t framesAtStop = 0;
    testwintest::When stop(
        "\"Rmbuf,125 : 0/5\" in the memo", [&] { return memoHasPart("Rmbuf,125 : 0/5"); },
        [&] {
            framesAtStop = modem.framesReceived();
            w->btStopClick();
        });
    w->btmincur->click();
    EXPECT_TRUE(stop.done);
    const std::vector<std::string> m = memo();
    const auto at = std::find(m.begin(), m.end(), "STOP...");
    ASSERT_NE(at, m.end()) << "the stop's own line stays: " << testing::PrintToString(m);
    EXPECT_EQ(std::vector<std::string>(at + 1, m.end()),
              (std::vector<std::string>{"Aborted by user", "Test min cur error"}));
    // The send under way and the current set back.
    EXPECT_LE(modem.framesReceived() - framesAtStop, 3u);
    EXPECT_EQ(s->reg(reg("set_current")), 0);
    EXPECT_EQ(w->run.rez_code, 1);
}

TEST_F(Man2wCalibOnSim, BluetoothNameFailsWhenItsWritesFail) {
    start(twoWire());
    struct Case {
        const char* name;
        int silentRegister;  // -1: none
        bool ok;
    };
    const Case cases[] = {
        {"taken", -1, true},
        // A 256 left in the result register must not pass for the name.
        {"argument not taken", s->layout().fl_rez, false},
        {"command not taken", s->layout().fl_my, false},
    };
    for (const Case& k : cases) {
        idle();
        w->mlog->clear();
        w->run.rez_code = 0;
        s->setReg(static_cast<std::uint16_t>(s->layout().fl_rez), 256);
        sensorsim::Faults f;
        f.silentWriteRegister = k.silentRegister;
        s->setFaults(f);
        w->btSetBTName->click();
        s->setFaults({});
        EXPECT_TRUE(memoHas("znum.txt ok")) << k.name;
        EXPECT_EQ(memoHas("Set Bluetooth module name: KAV-1234 OK"), k.ok)
            << k.name << testing::PrintToString(memo());
        EXPECT_EQ(memoHas("ERROR Bluetooth module name"), !k.ok) << k.name;
        EXPECT_EQ(w->run.rez_code, k.ok ? 0 : 1) << k.name;
        EXPECT_TRUE(memoHas(k.ok ? "FINISH - OK" : "FINISH - FAIL")) << k.name;
    }
    EXPECT_TRUE(reportHasPart("> Set Bluetooth module name: KAV-1234 OK"));
    EXPECT_TRUE(fs::exists(cmpdir() / "znum.txt"));
}

// The do-all chain after SIGNAL TEST (whose entry point says it is not there): the calibration
// against the board, SD, Bluetooth, Minimum Current, the finish with the save.
// The whole chain on the ceiling bench: SIGNAL TEST with the absorber and the CNF lines, the
// current calibration against the board, SD, the Bluetooth name, the minimum current and the
// finish with the save; the files it leaves as expected.
TEST_F(Man2wCalibOnSim, WholeChainOnTheCeilingBench) {
    sensorsim::SensorConfig c = twoWire();
    c.stand.enabled = true;
    c.stand.distanceMm = 2800;
    c.stand.ownZl0 = 750;
    start(c);
    testwintest::Operator op(*w, *s);
    w->edl->setText("2800");
    w->cbdoall->setChecked(true);
    w->cbDoBT->setChecked(true);
    w->cbcnf->setChecked(true);
    w->mlog->clear();
    w->btget->click();
    EXPECT_EQ(op.prompts, (std::vector<std::string>{"Put absorber", "Remove absorber"}));
    const std::vector<std::string> inOrder = {"signal test SUCCESSFULL",
                                              "CUR4 = 4000;",
                                              "CUR18 = 18000;",
                                              "> SD OK",
                                              "Set Bluetooth module name: KAV-1234 OK",
                                              "Test min cur ok",
                                              "FINISH - OK",
                                              " > SAVE 110OK"};
    int last = -1;
    for (const std::string& l : inOrder) {
        const int at = memoIndex(l);
        EXPECT_GT(at, last) << l << testing::PrintToString(memo());
        last = std::max(last, at);
    }
    EXPECT_EQ(w->run.rez_code, 0);
    EXPECT_FALSE(w->run.fl_doall);
    EXPECT_FALSE(w->fl_sbp);
    for (const auto& [file, golden] : {std::pair{cmpdir() / "report_man.txt", "man2w_report_man.txt"},
                                       {sensdir() / "cur.txt", "man2w_cur.txt"},
                                       {sensdir() / "sd.txt", "man2w_sd.txt"},
                                       {sensdir() / "vn77.cnf", "man2w_vn77.cnf"}})
        testwintest::expectGolden(file, golden);

    // Without the Bluetooth name the chain finishes after the SD test.
    w->cbDoBT->setChecked(false);
    idle();
    w->mlog->clear();
    w->btget->click();
    EXPECT_TRUE(memoHasPart("> SD OK")) << testing::PrintToString(memo());
    EXPECT_FALSE(memoHasPart("Bluetooth"));
    EXPECT_FALSE(memoHasPart("Test min cur"));
    EXPECT_TRUE(memoHas("FINISH - OK"));
}

}  // namespace
