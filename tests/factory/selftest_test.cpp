// The board self-tests and the calibrations on a factory station without any window, against the
// simulated sensor (and the simulated calibration board at 254): the production window's
// defaults and the options a factory test window runs them with.
#include "factory/selftest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/temp_dir.h"
#include "factory/calibration.h"
#include "factory/man_io.h"
#include "factory/station.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "log_lines.h"
#include "mainwindow/program_state.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace {

namespace fs = std::filesystem;

using factorytest::fileLines;
using factorytest::Lines;
using factorytest::masked;
using factorytest::SavingMonitor;

// Each test gets a simulated bus on COM 45 and a station whose memo and monitor are the fixture's
// own, with a unit folder under a temporary work folder. Sensors are added first; connect() then
// starts the bus and searches for one. TearDown puts back the globals that SetUp changed.
class StationOnSim : public ::testing::Test {
protected:
    // kVnum and kModel go into the run state that the station reads. The FSK test looks for a file
    // named after kVnum. kAddress is the default address for config() and connect().
    static constexpr int kCom = 45, kAddress = 7, kVnum = 1205, kModel = 12;

    void SetUp() override {
        regmap::resetToProgramStart();
        oplog = nullptr;
        ncom_sel = kCom;
        // man_timescale is a global that shortens the station's waits to a hundredth, so TearDown
        // has to set it back to 1.0 for later tests.
        man_timescale = 0.01;
        platform::setExecutableDirForTesting(exeDir.path());
        // The configs folder must exist before a test writes curcode.txt into it.
        fs::create_directories(exeDir.path() / "configs");
        st.setMemo(&memo);
        st.setMonitor(&monitor);
        // One folder name per devtypes entry, in devtypes order, taken from getdevname.
        for (const tDevType& d : devtypes) st.modelFolders.push_back(getdevname(d.id));
        state.man_dir = work.path().string();
        state.man_vnum = kVnum;
        state.man_tip = kModel;
    }
    void TearDown() override {
        // The port is closed while the link still exists and before dev_link is cleared; the link
        // itself goes away with the fixture.
        if (link) link->closecom();
        dev_link = nullptr;
        man_timescale = 1.0;
        platform::setExecutableDirForTesting({});
        // Reset again so register map changes made by one test do not carry into the next.
        regmap::resetToProgramStart();
    }

    // A sensor of the model at address, its board tests finishing at once.
    static sensorsim::SensorConfig config(int version = 350, int address = kAddress) {
        // Every board test the config lists gets durationMs 0, so the MRAM and clock tests answer
        // without a wait.
        sensorsim::SensorConfig c = linktest::sensorAt(address, version);
        c.model = kModel;
        for (auto& [code, test] : c.boardTests.tests) test.durationMs = 0;
        return c;
    }
    // Sensors must be on the bus before connect(), which starts the bus.
    sensorsim::Sensor& add(const sensorsim::SensorConfig& c = config()) { return sim.bus.addSensor(c); }
    // The link made the program's link and connected to the sensor, as an identification leaves it.
    bool connect(int address = kAddress) {
        address_ = address;
        // The bus starts only once; later connects, as in the two-sensor test, reuse it.
        if (!sim.bus.running() && !sim.bus.start()) return false;
        // The first connect creates the link, and later connects keep it, so it is one link per
        // fixture.
        if (!link) link = std::make_unique<tcol>(0, 8, 2, 2, 0, 131);
        dev_link = link.get();
        return identify();
    }
    bool identify() {
        manio::search(kCom, address_);
        // Success needs the link connected (t_connect at least 2) with nd0 equal to the address
        // asked for. A search that settles on another sensor therefore counts as a failure.
        return dev_link && dev_link->t_connect >= 2 && dev_link->nd0 == address_;
    }
    fs::path unitDir() const { return st.unitFolder(); }

    linktest::MappedBus sim{kCom, "ttySIM45"};
    testutil::TempDir exeDir{"kavexe"}, work{"kavwork"};
    std::unique_ptr<tcol> link;
    factory::RunState state;
    factory::Station st{state};
    SavingMonitor monitor;
    Lines memo;
    platform::DialogResponder dialogs;

private:
    // connect() sets this, so identify() (which CurOptions also calls back) searches the address
    // of the last connect.
    int address_ = kAddress;
};

// M-RAM and clock

struct BoardCase {
    // The result words the simulated board reports for each test and the verdicts they must give.
    // The file each verdict goes to, and the opposite verdict's file, which is planted beforehand
    // to check that it gets removed.
    const char* name;
    int address;
    std::uint16_t mram, clock;
    bool mramPassed, clockPassed;
    const char *mramFile, *staleMramFile, *clockFile, *staleClockFile;
    const char* clockLine;
};

// Both sensors are added before either connect. Results 1 and 0 pass; 6 and 33 fail, and 33 yields
// both the seconds and the years texts.
TEST_F(StationOnSim, MramAndClockPassAndFailAsTheBoardReportsThemEachKeepingItsOneVerdictFile) {
    const BoardCase cases[] = {
        {"both pass", 7, 1, 0, true, true, "mram.txt", "mramERR.txt", "rtc.txt", "rtcERR.txt",
         "<time>> RTC OK;"},
        {"both fail", 8, 6, 33, false, false, "mramERR.txt", "mram.txt", "rtcERR.txt", "rtc.txt",
         "<time>> RTC ERROR:  seconds fail; years fail;"},
    };
    for (const BoardCase& c : cases) {
        sensorsim::SensorConfig cfg = config(350, c.address);
        cfg.boardTests.tests[sensorsim::BoardTestSettings::kMram].result = c.mram;
        cfg.boardTests.tests[sensorsim::BoardTestSettings::kClock].result = c.clock;
        add(cfg);
    }
    for (const BoardCase& c : cases) {
        // A connect with a new address reuses the running bus and link and only searches again.
        ASSERT_TRUE(connect(c.address)) << c.name;
        // A verdict of an earlier run must not stand beside this one.
        fs::create_directories(unitDir());
        for (const char* old : {c.staleMramFile, c.staleClockFile})
            ASSERT_TRUE(platform::writeTextLines(unitDir() / old, {"x"}));
        // Cleared so that memo.has below sees only this round's lines.
        memo.v.clear();

        const factory::MramOutcome mram = factory::MRAMTest(st);
        EXPECT_EQ(mram.allPassed(), c.mramPassed) << c.name;
        // The default run makes two passes, and each stored value is the board's result word.
        EXPECT_EQ(mram.values, std::vector<std::uint16_t>(2, c.mram)) << c.name;
        const std::vector<std::string> passLines = fileLines(unitDir() / c.mramFile);
        // The verdict file holds two lines; the second is the masked time followed by mramLine of
        // the result.
        ASSERT_EQ(passLines.size(), 2u) << c.name;
        EXPECT_EQ(masked(passLines[1]), "<time>" + factory::mramLine(c.mram)) << c.name;
        EXPECT_TRUE(memo.has(":>" + (unitDir() / c.mramFile).string())) << c.name;

        const factory::TestOutcome clock = factory::RTCTest(st);
        EXPECT_EQ(clock.passed, c.clockPassed) << c.name;
        EXPECT_EQ(masked(clock.line), c.clockLine) << c.name;
        // The clock verdict file holds just the outcome's line and nothing else.
        EXPECT_EQ(fileLines(unitDir() / c.clockFile), std::vector<std::string>{clock.line}) << c.name;
        for (const char* stale : {c.staleMramFile, c.staleClockFile})
            EXPECT_FALSE(fs::exists(unitDir() / stale)) << c.name << " " << stale;
    }
}

TEST_F(StationOnSim, AStandWindowsClockAndMramCopiesWordTheirOwnLinesAndKeepNoFile) {
    sensorsim::SensorConfig cfg = config();
    // The same failing word 33 as in the default case, now worded with the stand's four bit texts
    // only.
    cfg.boardTests.tests[sensorsim::BoardTestSettings::kClock].result = 33;
    sensorsim::Sensor& s = add(cfg);
    ASSERT_TRUE(connect());
    // The stand windows' clock test: the alternate command register, no argument, four bit texts.
    factory::RtcOptions stand;
    stand.argument = std::nullopt;
    stand.alternateRegisters = true;
    stand.rounds = 11;
    stand.waitMs = 300;
    stand.bitTexts = {" secconds fail;", " minutes fail;", " hours fail;", " days fail;"};
    stand.okText = ": OK";
    stand.keepFile = false;
    stand.showWaiting = true;
    const factory::TestOutcome clock = factory::RTCTest(st, stand);
    EXPECT_FALSE(clock.passed);
    EXPECT_EQ(masked(clock.line), "<time>> RTC ERROR:  secconds fail;") << "bit 32 has no text there";
    EXPECT_FALSE(memo.has("Waiting...")) << "the indicator goes again";
    // written() counts writes per register number. The layout's fl_rez must have none, because
    // argument is nullopt.
    EXPECT_EQ(s.written().count(static_cast<std::uint16_t>(s.layout().fl_rez)), 0u) << "no argument written";

    // Ten passes without a line each and without files.
    const factory::MramOutcome mram = factory::MRAMTest(
        st, {.passes = 10, .keepFiles = false, .pollMs = 100, .readFirst = true, .linePerPass = false});
    // With linePerPass and keepFiles both false, the outcome still counts all ten passes.
    EXPECT_TRUE(mram.allPassed());
    EXPECT_EQ(mram.passed(), 10);
    // The unit folder would sit under the work folder at the model's device name; keepFiles false
    // creates none of it.
    EXPECT_FALSE(fs::exists(work.path() / getdevname(kModel))) << "no unit folder made";
    const auto cmds = s.commands();
    // One kMram command per pass, ten in all, so no pass was skipped.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), sensorsim::BoardTestSettings::kMram), 10);
}

TEST_F(StationOnSim, AStopEndsAStoppableClockWaitWithoutALineAndTheMramBetweenPasses) {
    sensorsim::Sensor& s = add();
    ASSERT_TRUE(connect());
    // The stop is set before either test starts, so both see it at their first check.
    state.man_stop = true;
    factory::RtcOptions stoppable;
    stoppable.stoppable = true;
    stoppable.rounds = 11;
    const factory::TestOutcome clock = factory::RTCTest(st, stoppable);
    EXPECT_FALSE(clock.passed);
    // A stopped clock test gives an empty line and writes no rtcERR.txt.
    EXPECT_TRUE(clock.line.empty());
    EXPECT_FALSE(fs::exists(unitDir() / "rtcERR.txt"));

    const factory::MramOutcome mram = factory::MRAMTest(st, {.passes = 10, .stopBetweenPasses = true});
    EXPECT_FALSE(mram.allPassed()) << "a stopped test is no pass";
    const auto cmds = s.commands();
    // Only the first pass's command goes out; the stop is seen before the second pass.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), sensorsim::BoardTestSettings::kMram), 1);
}

// The current output

class CurrentOnStation : public StationOnSim {
protected:
    // An output stage 0.5 % steep and `offset` uA off: 4010 uA at 4 mA, 18080 uA at 18 mA for -10.
    sensorsim::Sensor& stand(double offset) {
        // With gain 1.005 and offset -10: 4000 × 1.005 − 10 = 4010, and 18000 × 1.005 − 10 =
        // 18080.
        sensorsim::SensorConfig c = config();
        c.tiltOutput.gain = 1.005;
        c.tiltOutput.offsetUa = offset;
        c.tiltOutput.settleMs = 20;
        sensorsim::Sensor& s = add(c);
        // A calibration board with default settings; GetTok measures through it and, per the check
        // in the first test, writes nothing to it.
        board = &sim.bus.addCalibrationBoard({});
        // GetTok's codes file in the configs folder: two lines of two numbers each.
        platform::writeTextLines(exeDir.path() / "configs" / "curcode.txt", {"5500 57500", "5600 57600"});
        return s;
    }
    factory::CurOptions options() {
        // The callback lets GetTok search for the sensor at the fixture's last address again after
        // talking to the board.
        return {.identify = [this] { return identify(); }};
    }
    sensorsim::CalibrationBoard* board = nullptr;
    // The register numbers where the tests read back CUR4 and CUR18.
    static constexpr std::uint16_t kCur4 = 379, kCur18 = 380;
};

TEST_F(CurrentOnStation, GetTokMeasuresThroughTheBoardAndKeepsTheCalibration) {
    sensorsim::Sensor& s = stand(-10);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(factory::GetTok(st, options()));
    // The memo holds exactly these four lines, in this order.
    EXPECT_EQ(memo.v, (std::vector<std::string>{"Снятие токов начато...", "CUR4 = 4010;", "CUR18 = 18080;",
                                                "Done!"}));
    EXPECT_EQ(s.reg(kCur4), 4010);
    // Reading flash rather than the register shows that the value was saved as well as written.
    EXPECT_EQ(s.flash().at(kCur18), 18080);
    EXPECT_EQ(fileLines(unitDir() / "cur.txt"), (std::vector<std::string>{"4010", "18080"}));
    EXPECT_EQ(dev_link->nd0, kAddress) << "the link ends on the sensor";
    EXPECT_TRUE(board->writes().empty());
}

TEST_F(CurrentOnStation, AFaultyOutputIsReportedInTheWindowsOwnWordsAndNothingIsKept) {
    // 0.5 % steep and 100 uA high: 4120 uA at the 4 mA point.
    sensorsim::Sensor& s = stand(100);
    ASSERT_TRUE(connect());
    factory::CurOptions o = options();
    // A single reading: 4000 × 1.005 + 100 = 4120, which GetTok rejects.
    o.readings = 1;
    o.texts.faulty = "CURRENT OUTPUT IS FAULTY";
    o.folder = (work.path() / "cmp").string();
    EXPECT_FALSE(factory::GetTok(st, o));
    EXPECT_TRUE(memo.has("CUR4 = 4120;"));
    EXPECT_TRUE(memo.has("CURRENT OUTPUT IS FAULTY"));
    EXPECT_EQ(s.reg(kCur4), 4000) << "the neutral value stays";
    // A rejected output leads to no flash save on the sensor and no save through the monitor.
    EXPECT_EQ(s.flashSaves(), 0);
    EXPECT_EQ(monitor.saves, 0);
    // o.folder is where cur.txt would go if the values were kept.
    EXPECT_FALSE(fs::exists(work.path() / "cmp" / "cur.txt"));
}

TEST_F(CurrentOnStation, WithoutABoardNothingIsMeasured) {
    add();
    // curcode.txt is present, so only the missing board can stop GetTok.
    platform::writeTextLines(exeDir.path() / "configs" / "curcode.txt", {"5500 57500", "5600 57600"});
    ASSERT_TRUE(connect());
    EXPECT_FALSE(factory::GetTok(st, options()));
    // The failure goes out as one dialog text, and the memo stays empty.
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Ошибка подключения к плате калибровки."});
    EXPECT_TRUE(memo.v.empty());
}

// The inclinometer

TEST_F(StationOnSim, SetinclTakesTheZeroKeepsItAndSavesIt) {
    sensorsim::SensorConfig c = config(261);
    // 65535 checks that the zero is taken as the unsigned word read, not as a negative number.
    c.tiltOutput.angX = 65535;
    c.tiltOutput.angY = 123;
    sensorsim::Sensor& s = add(c);
    ASSERT_TRUE(connect());
    const factory::InclOutcome zero = factory::Setincl(st);
    ASSERT_TRUE(zero.ok);
    EXPECT_EQ(zero.x0, 65535) << "unsigned as read";
    EXPECT_EQ(zero.y0, 123);
    const std::string path = (unitDir() / "incl.txt").string();
    // Averaging line first, then the zero, then the file written in the unit folder.
    EXPECT_EQ(memo.v, (std::vector<std::string>{"N_usr = 9000;", "Set X0,Y0 OK", path + " OK"}));
    EXPECT_EQ(fileLines(path), (std::vector<std::string>{"65535", "123"}));
    // Exactly one flash save, and register 422 holds the N_usr value logged.
    EXPECT_EQ(s.flashSaves(), 1);
    EXPECT_EQ(s.reg(422), 9000);
}

TEST_F(StationOnSim, SetinclWithAWindowsOptionsAndARefusedSave) {
    sensorsim::SensorConfig c = config(261);
    // saveStatus 2 makes the simulated sensor refuse the save.
    c.params.saveStatus = 2;
    sensorsim::Sensor& s = add(c);
    ASSERT_TRUE(connect());
    factory::InclOptions o;
    o.averaging = 20;
    o.logAveraging = false;
    o.waitingText = "Getting of angles:";
    o.folder = work.path().string();
    o.saveFailed = "SBP ERROR";
    o.saved = "SBP ok";
    const factory::InclOutcome zero = factory::Setincl(st, o);
    EXPECT_FALSE(zero.ok) << "the zero is not kept over a restart";
    // The averaging of 20 is still written to register 422, even though logAveraging hides its
    // memo line.
    EXPECT_EQ(s.reg(422), 20);
    const std::string path = (work.path() / "incl.txt").string();
    // waitingText joined with OK, the file line in o.folder, then the saveFailed text last.
    EXPECT_EQ(memo.v, (std::vector<std::string>{"Getting of angles:OK", path + " OK", "SBP ERROR"}));
    EXPECT_TRUE(fs::exists(path));
}

// The FSK test without a sensor

TEST_F(StationOnSim, FskTestWithoutASensorEndsAtItsFirstTickAndFails) {
    // com_par is global and the FSK tick may change it, so it is put back right after the tick,
    // before any check.
    const TComPar savedPar = com_par;
    // Set beforehand so that the check that it is cleared means something.
    state.man_busy = true;
    int ended = 0, identified = 0;
    factory::fskStart(st);
    // With no sensor on the bus, this first tick ends the FSK test.
    const bool over = factory::fskTick(st, {.port = 1,
                                            .threshold = 5,
                                            .identify = [&] { return ++identified, true; },
                                            .onEnd = [&] { ++ended; }});
    com_par = savedPar;
    EXPECT_TRUE(over);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(identified, 1);
    // 8888 is what the count holds after this failure.
    EXPECT_EQ(state.man_fskcnt, 8888);
    EXPECT_FALSE(state.man_busy);
    EXPECT_FALSE(state.man_fskbusy);
    EXPECT_TRUE(memo.has("FSK тестирование не прошёл"));
    EXPECT_EQ(memo.v.back(), "==============< Г О Т О В О >===============");
    // No result file named after kVnum is written in the executable folder.
    EXPECT_FALSE(fs::exists(exeDir.path() / "1205.fsk"));
}

}  // namespace
