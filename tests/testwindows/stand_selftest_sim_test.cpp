// The board self-tests of the stand windows against the simulated test stand: each passing and
// failing, the FSK loop's round trip with its stop and its modem port that will not open, the
// 4-20 mA check and the supply current through the analog module.

#include "common/act_when.h"
#include "factory/stand_tests.h"
#include "link/globals.h"
#include "stand_fixture.h"
#include "testwindows/fm_man3dch.h"
#include "testwindows/fm_man_pyxch.h"

namespace standtest {
namespace {

// connect3d and connectPyx show the 3D or the KAV-8x window. ready() then connects, requires
// t_connect of at least 2, and creates the board's folder so report files have somewhere to go.
class SelfTestOnSim : public StandOnSim {
protected:
    // The window of the model's stand shown, the board identified and its folder made.
    void connect3d(const sensorsim::SensorConfig& c) {
        start(fmMan3dch, c, "m3dconf.txt");
        ready();
    }
    void connectPyx(const sensorsim::SensorConfig& c) {
        start(fmManPYXch, c, "mpyxconf.txt");
        ready();
    }
    void ready() {
        // A fatal ASSERT inside start() returns only from that helper, so this check keeps ready()
        // from clicking on a window that was never shown.
        if (HasFatalFailure()) return;
        w->btconClick();
        ASSERT_GE(dev_link->t_connect, 2);
        folder();
    }
    // Reads a named file from the board's folder; the result is empty if the file cannot be read.
    std::vector<std::string> report(const char* name) const {
        std::vector<std::string> v;
        platform::readTextLines(fs::path(w->run.sensdir) / name, v);
        return v;
    }
};

TEST_F(SelfTestOnSim, ClockBitsNameTheFailedFields) {
    sensorsim::SensorConfig c = board(16);
    // The first run returns 0 and passes. The second returns 0x05, which has two bits set, and the
    // memo names two failed fields.
    c.boardTests.tests[84].perRun = {0, 0x05};
    connect3d(c);
    factory::StandBench b = stand();
    EXPECT_TRUE(factory::rtctest(b));
    EXPECT_TRUE(memoHasPart("> RTC OK;"));
    EXPECT_FALSE(factory::rtctest(b));
    EXPECT_TRUE(memoHasPart("> RTC ERROR:  secconds fail; hours fail;"));
    EXPECT_EQ(report("report_man.txt").size(), 2u);
}

TEST_F(SelfTestOnSim, ClockStoppedBeforeItsResultLogsNoLine) {
    connect3d(board(16));
    // With fl_abort already set, rtctest returns false and logs neither an RTC line nor a leftover
    // "Waiting..." line.
    w->run.fl_abort() = true;
    factory::StandBench b = stand();
    EXPECT_FALSE(factory::rtctest(b));
    EXPECT_FALSE(memoHasPart("> RTC"));
    EXPECT_FALSE(memoHasPart("Waiting..."));
}

TEST_F(SelfTestOnSim, SdCardWithAndWithoutSdOn) {
    connectPyx(board(34));
    factory::StandBench b = stand();
    // SD OFF never writes sd_on. SD ON writes 1 and adds exactly one flash save.
    EXPECT_TRUE(factory::sdtest(b, false));
    EXPECT_TRUE(memoHasPart("> SD OK; SD OFF;"));
    EXPECT_EQ(s->written().count(reg("sd_on")), 0u) << "SD OFF leaves sd_on alone";
    const int saves = s->flashSaves();
    EXPECT_TRUE(factory::sdtest(b, true));
    EXPECT_TRUE(memoHasPart("> SD OK; SD ON;"));
    EXPECT_EQ(s->reg(reg("sd_on")), 1);
    EXPECT_EQ(s->flashSaves(), saves + 1) << "SD ON is saved to flash";
}

TEST_F(SelfTestOnSim, SdCardFailureAndOldFirmware) {
    sensorsim::SensorConfig c = board(16);
    // Result 7 is shown as the error code; the 3D window's line carries two '>' marks.
    c.boardTests.tests[104].result = 7;
    connect3d(c);
    factory::StandBench b = stand();
    EXPECT_FALSE(factory::sdtest(b, true));
    EXPECT_TRUE(memoHasPart("SD Error: 7"));
    // The 3D copy puts a second time stamp in front.
    bool twice = false;
    for (const auto& l : memo())
        if (l.find("SD Error: 7") != std::string::npos)
            twice = l.find(">", l.find(">") + 1) != std::string::npos;
    EXPECT_TRUE(twice);
    // The version is set on the link itself, one below the 329 the message asks for.
    dev_link->VerBP = 328;
    EXPECT_FALSE(factory::sdtest(b, true));
    EXPECT_TRUE(memoHas("ERROR: SD test needs firmware ver.329 or higher"));
}

TEST_F(SelfTestOnSim, HardwareResetPassesOnACleanColdStart) {
    connectPyx(board(34));
    factory::StandBench b = stand();
    const int restarts = s->restarts();
    EXPECT_TRUE(factory::hrsttest(b));
    EXPECT_TRUE(memoHasPart("> Hardware reset done : OK"));
    // A pass takes exactly two restarts.
    EXPECT_EQ(s->restarts(), restarts + 2) << "the restart register, then the cold start";
}

TEST_F(SelfTestOnSim, HardwareResetFailsWhenTheRunCountSurvives) {
    sensorsim::SensorConfig c = board(16);
    // The run count survives the cold start, so the reset is reported as failed.
    c.standBoard.coldStartClears = false;
    connect3d(c);
    factory::StandBench b = stand();
    EXPECT_FALSE(factory::hrsttest(b));
    EXPECT_TRUE(memoHasPart("> Power reset fail"));
}

// x and y are raw register values in tenths of a degree (31 shows as 3.1). result is 0 for a pass
// and -1 for out of limits.
struct AngleCase {
    bool pyx;
    std::int16_t x, y;
    int result;
};

TEST_F(SelfTestOnSim, InclinometerLimitsOfEachWindow) {
    const AngleCase cases[] = {
        {false, -100, 0, 0}, {false, 101, 0, -1}, {false, 0, -101, -1},  // 3D: 10 degrees
        {true, 30, -30, 0},  {true, 31, 0, -1},                          // KAV-8x: 3 degrees
    };
    connect3d(board(16));
    for (const AngleCase& a : cases) {
        // The window here is the 3D one, so only the 3D cases run against the board; the KAV-8x
        // cases are checked further down.
        if (a.pyx) continue;
        // The cast stores negative angles in two's complement, so -100 becomes 65436.
        s->setReg(reg("ang_x"), static_cast<std::uint16_t>(a.x));
        s->setReg(reg("ang_y"), static_cast<std::uint16_t>(a.y));
        factory::StandBench b = stand();
        EXPECT_EQ(factory::incltest(b), a.result) << a.x << " " << a.y;
    }
    EXPECT_TRUE(memoHasPart("> Inclinometer test : X:10.0; Y:0.0; OK"));
    EXPECT_TRUE(memoHasPart("> Inclinometer test : Error -1"));
    // The KAV-8x limits through the pure rule.
    for (const AngleCase& a : cases)
        if (a.pyx) {
            // inclErrors counts errors as a positive number, so it is negated: 31 gives 1, which
            // is compared with -1.
            EXPECT_EQ(-factory::inclErrors(true, 0, true, a.x, true, a.y, 3), a.result) << a.x << " " << a.y;
        }
}

TEST_F(SelfTestOnSim, InclinometerOfTheKav8xNamesTheAnglesAndReportsThem) {
    connectPyx(board(34));
    s->setReg(reg("ang_x"), 31);
    s->setReg(reg("ang_y"), static_cast<std::uint16_t>(-5));
    bool calibrated = false;
    factory::StandBench b = stand();
    b.inclCalibration = [&] { calibrated = true; };
    // 3.1 degrees is over the limit, so the test returns -1 and does not call the calibration
    // hook; the limit message is the report line just before the CRC line.
    EXPECT_EQ(factory::incltest(b), -1);
    EXPECT_FALSE(calibrated);
    EXPECT_TRUE(memoHasPart("X:3.1; Y:-0.5;"));
    EXPECT_TRUE(memoHasPart("Check PCB position!"));
    const auto rep = report("report_mch.txt");
    ASSERT_GE(rep.size(), 4u) << "the line's three lines and the CRC line";
    EXPECT_EQ(rep[rep.size() - 2], "Angles should be less then 3 deg Error -1");
    s->setReg(reg("ang_x"), 30);
    // 30, which is 3.0 degrees, passes, so the limit is inclusive.
    EXPECT_EQ(factory::incltest(b), 0);
    EXPECT_TRUE(calibrated) << "a pass goes on to the calibration";
}

TEST_F(SelfTestOnSim, InclinometerStatusFaultAndSilentBoard) {
    connect3d(board(16));
    s->setReg(reg("fl_status"), 0x100);
    factory::StandBench b = stand();
    // Status 0x100 comes back negated, as -256.
    EXPECT_EQ(factory::incltest(b), -256);
    s->setFaults({.silent = true});
    EXPECT_EQ(factory::incltest(b), -3) << "unread: read failure and out of limits";
}

class FskOnStand : public SelfTestOnSim {
protected:
    // Once the board is identified, the ports opened, the modem's first, take their times at a
    // tenth: each request of the loop is one HART read, and a reply missed at a time-out
    // shortened further (a late simulator on a busy machine) is a loss the test counts. The modem
    // answers at once, so only the replies it loses on purpose wait their time-outs out.
    static void modemAtATenth() { man_timescale = 0.1; }
};

// One reply lost out of 50 still passes with "49 из 50". The board is switched back with fsk_delay
// written as 500.
TEST_F(FskOnStand, OneLostRequestOfFiftyPasses) {
    connect3d(board(16));
    modemAtATenth();
    modem.loseNext(1);
    factory::StandBench b = stand();
    EXPECT_EQ(factory::fsktest(b), 1);
    EXPECT_TRUE(memoHasPart("> FSK :   49 из 50;"));
    EXPECT_TRUE(memoHas("Переключение интерфейса на RS-485..."));
    EXPECT_EQ(s->reg(reg("fsk_delay")), 500) << "the RS-485 timing back";
    EXPECT_EQ(s->written().at(reg("fsk_delay")), 500);
    expectBackOnRs485();
}

TEST_F(FskOnStand, SecondLossEndsTheLoopAtOnce) {
    connect3d(board(16));
    modemAtATenth();
    modem.loseNext(2);
    factory::StandBench b = stand();
    // A second loss ends the loop and returns -50. fskLoopPasses below puts the pass line between
    // 49 and 48 of 50.
    EXPECT_EQ(factory::fsktest(b), -50);
    EXPECT_TRUE(memoHasPart("> FSK :   0 из 50;"));
    expectBackOnRs485();
    EXPECT_TRUE(factory::fskLoopPasses(49, 50));
    EXPECT_FALSE(factory::fskLoopPasses(48, 50));
}

TEST_F(FskOnStand, Kav8xShowsTheCountInTheMemoAndReportsThePass) {
    connectPyx(board(34));
    modemAtATenth();
    factory::StandBench b = stand();
    EXPECT_EQ(factory::fsktest(b), 1);
    // The substring starting at the first '>' removes the time stamp.
    EXPECT_EQ(memo().back().substr(memo().back().find('>')), "> FSK : OK");
    EXPECT_EQ(memoCount("of 10;"), 0) << "the count line replaced by the result";
    EXPECT_FALSE(memoHasPart("Waiting..."));
    EXPECT_TRUE(report("report_mch.txt")[0].ends_with("> FSK : OK"));
    // On the KAV-8x, the count line is replaced by the result line, and fsk_delay is written
    // exactly once.
    EXPECT_EQ(s->written().count(reg("fsk_delay")), 1u);
    expectBackOnRs485();
}

TEST_F(FskOnStand, StopInTheLoopStillBringsTheBoardBack) {
    connect3d(board(16));
    modemAtATenth();
    const testutil::ActWhen stop(
        "three frames through the modem", [&] { return modem.framesReceived() >= 3; },
        [&] { w->run.fl_abort() = true; }, std::chrono::seconds(30), {}, std::chrono::milliseconds(1));
    factory::StandBench b = stand();
    // Aborting after three frames returns -256, but the board is still switched back to RS-485
    // with fsk_delay at 500.
    EXPECT_EQ(factory::fsktest(b), -256);
    EXPECT_TRUE(memoHasPart("> FSK : Error = -256"));
    expectBackOnRs485();
    EXPECT_EQ(s->reg(reg("fsk_delay")), 500);
}

// A STOP that ended a test outside the chain (the FSK loop) is not carried into the next test
// started from its button, which would otherwise be passed over without a word.
TEST_F(FskOnStand, AStopIsNotCarriedIntoTheNextTest) {
    connect3d(board(16));
    // The condition also requires fl_busy, so the click lands while the test runs and acts as STOP
    // rather than starting the chain.
    const testutil::ActWhen stop(
        "three frames through the modem during the test",
        [&] { return modem.framesReceived() >= 3 && w->run.fl_busy(); },
        [&] { w->btDoAllClick(); },  // STOP while the test runs
        std::chrono::seconds(30), {}, std::chrono::milliseconds(1));
    w->runStep(testwin::StandTest::Fsk);
    EXPECT_TRUE(memoHasPart("> FSK : Error = -256"));
    // The next test started from its button has to run to its own result, not be skipped because
    // of the earlier STOP.
    w->runStep(testwin::StandTest::Rtc);
    EXPECT_TRUE(memoHasPart("> RTC OK;")) << testing::PrintToString(memo());
}

TEST_F(FskOnStand, ModemPortThatWillNotOpenLeavesTheBoardOnRs485) {
    connectPyx(board(34));
    // Port 250 cannot be opened, so fsktest returns -10 after one dialog, and set_interface is
    // never written.
    w->ports.comfsk = 250;
    dialogs.clear();
    factory::StandBench b = stand();
    EXPECT_EQ(factory::fsktest(b), -10);
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "Open COM250 error.\r\nCheck FSK modem");
    EXPECT_EQ(s->written().count(reg("set_interface")), 0u) << "the board never left RS-485";
    expectBackOnRs485();
}

TEST_F(FskOnStand, NoModemPortConfigured) {
    connect3d(board(16));
    w->ports.comfsk = 0;
    factory::StandBench b = stand();
    EXPECT_EQ(factory::fsktest(b), 0);
    EXPECT_TRUE(memoHas("check line 3 of m3dconf.txt for FSK com port"));
}

class ModuleOnStand : public SelfTestOnSim {};

TEST_F(ModuleOnStand, LoopCurrentLimits) {
    struct Case {
        double errorUa;
        int result;
        const char* part;
    };
    // Against 4000 µA, an error of -502 reads 3498 and +502 reads 4502, and both fail, while -500
    // passes; the tolerance lies between 500 and 502 µA.
    const Case cases[] = {
        {-500, 1, "> Out 4-20mA : ok;"},
        {-502, -1, ": 3498 <> 4000uА : ERR;"},
        {+502, -1, ": 4502 <> 4000uА : ERR;"},
    };
    connect3d(board(16));
    for (const Case& k : cases) {
        sensorsim::AnalogModuleSettings m;
        m.loopErrorUa = k.errorUa;
        module->setSettings(m);
        factory::StandBench b = stand();
        EXPECT_EQ(factory::toktest(b), k.result) << k.errorUa;
        EXPECT_TRUE(memoHasPart(k.part)) << k.part;
        // However the check ends, the loop follows the measurement again.
        EXPECT_EQ(s->reg(reg("set_current")), 0) << k.errorUa;
    }
}

TEST_F(ModuleOnStand, PassWritesCurTxtAndTheCalibration) {
    connectPyx(board(34));
    sensorsim::AnalogModuleSettings m;
    m.loopErrorUa = -100;
    module->setSettings(m);
    factory::StandBench b = stand();
    EXPECT_EQ(factory::toktest(b), 1);
    // Both points are shifted by the -100 µA error: 4000 becomes 3900 and 18000 becomes 17900. The
    // same values go to cur.txt and to cur4 and cur18.
    EXPECT_EQ(report("cur.txt"), (std::vector<std::string>{"3900", "17900"}));
    EXPECT_EQ(s->reg(reg("cur4")), 3900);
    EXPECT_EQ(s->reg(reg("cur18")), 17900);
    EXPECT_TRUE(memoHasPart("> Out 4-20mA : OK"));
    EXPECT_EQ(s->written().count(reg("fl_calc_cur")), 0u) << "the calculation switch is not touched";
}

// The currents are measured and written to the sensor, but cur.txt cannot be written (a folder
// stands where it goes): no "OK", and the line says why.
TEST_F(ModuleOnStand, CurTxtThatCannotBeWrittenFailsTheCheck) {
    connectPyx(board(34));
    // A folder at the cur.txt path makes writing the file fail, so toktest returns -4 and names
    // the path.
    fs::create_directories(fs::path(w->run.sensdir) / "cur.txt" / "in the way");
    factory::StandBench b = stand();
    EXPECT_EQ(factory::toktest(b), -4);
    EXPECT_FALSE(memoHasPart("> Out 4-20mA : OK"));
    EXPECT_TRUE(memoHasPart(": ERR > Write " + (fs::path(w->run.sensdir) / "cur.txt").string()));
}

TEST_F(ModuleOnStand, SilentModuleRestoresTheReplyTime) {
    connect3d(board(16));
    // delay_com is set before the check so the test can confirm that a silent module still leaves
    // it at 50 when toktest returns -2.
    delay_com = 50;
    sensorsim::AnalogModuleSettings m;
    m.silent = true;
    module->setSettings(m);
    factory::StandBench b = stand();
    EXPECT_EQ(factory::toktest(b), -2);
    EXPECT_TRUE(memoHasPart(": ERR > ADC communication error"));
    EXPECT_EQ(delay_com, 50);
}

TEST_F(ModuleOnStand, OneFailedTryIsRetried) {
    connect3d(board(16));
    sensorsim::AnalogModuleSettings m;
    m.failReads = 30;  // every attempt of the first try
    module->setSettings(m);
    std::uint16_t v = 0;
    // Every read of the first try fails, but moduleRead retries and returns Ok; the value then
    // converts to 200 mA.
    EXPECT_EQ(factory::moduleRead(w->station, 257, v, false), factory::ModuleRead::Ok);
    EXPECT_EQ(factory::supplyMa(v), 200);
}

TEST_F(ModuleOnStand, SupplyCurrentOfTheStandWindows) {
    connectPyx(board(34));
    sensorsim::AnalogModuleSettings m;
    m.supplyMa = 150;
    module->setSettings(m);
    // The report callback passes the pass line to addrep, so it reaches report_mch.txt.
    EXPECT_EQ(factory::supplyCurrent(w->station, factory::kManPyxchSupply, 1, 34,
                                     [this](const std::string& l) { w->addrep(l); }),
              1);
    EXPECT_TRUE(memoHasPart("> Consumption current : OK; I = 150 mA"));
    EXPECT_TRUE(report("report_mch.txt")[0].ends_with("Consumption current : OK; I = 150 mA"));
    m.supplyMa = 401;
    module->setSettings(m);
    // 401 mA fails and the result is the current negated. No report callback is given here.
    EXPECT_EQ(factory::supplyCurrent(w->station, factory::kMan3dchSupply, 0, 16), -401);
    EXPECT_TRUE(memoHasPart("> Consumption current = 401мА : fail;"));
}

}  // namespace
}  // namespace standtest
