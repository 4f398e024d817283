// The current output's calibration against the simulated calibration board at 254, the
// set-current field and buttons, and the inclinometer's zero.
#include <malloc.h>

#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <iterator>

#include "common/act_when.h"
#include "factory_fixture.h"
#include "platform/ui/field_events.h"

namespace prodtest {
namespace {

namespace fs = std::filesystem;

// Fixture for the current-output tests. `stand()` adds the sensor, and the board unless asked not
// to. `board` stays null when no board is added, so only tests that add one may call
// `board->writes()`.
class CurrentOnSim : public FactoryOnSim {
protected:
    // An output stage 0.5 % steep and 10 uA low: 4010 uA at 4 mA, 18080 uA at 18 mA.
    sensorsim::Sensor& stand(bool withBoard = true) {
        sensorsim::SensorConfig c = sensor(12);
        // With gain 1.005 and offset -10 uA, a request of 4000 uA gives 4000 * 1.005 - 10 = 4010
        // uA. A request of 18000 uA gives 18090 - 10 = 18080 uA. These are the values the
        // calibration is expected to read back and store.
        c.tiltOutput.gain = 1.005;
        c.tiltOutput.offsetUa = -10;
        c.tiltOutput.settleMs = 20;  // well within the program's shortened settling wait
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        if (withBoard) board = &sim.bus.addCalibrationBoard({});
        // The calibration test reads its two codes from the first line of this file (5500 and
        // 57500). The refusal test shows that a file with one line, or with 5000 as the first
        // code, is rejected.
        writeConfig("curcode.txt", {"5500 57500", "5600 57600"});
        return s;
    }
    // Compares each recorded dialog text whole, so a dialog whose text only contains `text` does
    // not count as asked.
    bool asked(const std::string& text) const {
        for (const std::string& t : dialogs.texts())
            if (t == text) return true;
        return false;
    }
    sensorsim::CalibrationBoard* board = nullptr;
    // Register numbers checked through `s.reg()` and `s.flash()`: the two stored calibration
    // points, the calibration-mode flag and the set current.
    static constexpr std::uint16_t kCur4 = 379, kCur18 = 380, kCalcCur = 460, kSetCurrent = 488;
};

TEST_F(CurrentOnSim, CalibrationAgainstTheBoardCorrectsTheOutput) {
    sensorsim::Sensor& s = stand();
    start();
    // Every test connects by broadcast first; the code reads and `GetTok()` below run on that
    // connection.
    ASSERT_TRUE(w->ConBroadcast());
    std::uint16_t code4 = 0, code18 = 0;
    ASSERT_TRUE(ReadCurCode(code4, code18));
    EXPECT_EQ(code4, 5500);
    EXPECT_EQ(code18, 57500);
    EXPECT_EQ(dev_link->nd0, 254) << "the link stays on the board";
    ASSERT_TRUE(w->GetTok());
    EXPECT_TRUE(memoHas("CUR4 = 4010;"));
    EXPECT_TRUE(memoHas("CUR18 = 18080;"));
    EXPECT_TRUE(memoHas("Done!"));
    EXPECT_EQ(s.reg(kCur4), 4010);
    EXPECT_EQ(s.reg(kCur18), 18080);
    // The flash holds the same values as the registers, so the calibration survives a restart, not
    // just the live registers.
    EXPECT_EQ(s.flash().at(kCur4), 4010) << "saved";
    EXPECT_EQ(s.flash().at(kCur18), 18080);
    EXPECT_EQ(s.reg(kCalcCur), 1) << "left in calibration mode";
    EXPECT_EQ(s.reg(kSetCurrent), 0) << "the output follows the measurement again";
    // Guarded with `count()` first because no flash entry for the set current is expected at all;
    // a missing entry is treated as 0.
    EXPECT_EQ(s.flash().count(kSetCurrent) ? s.flash().at(kSetCurrent) : 0, 0) << "no set current saved";
    // The board is only read during calibration; nothing is written to it.
    EXPECT_TRUE(board->writes().empty());
    expectGolden(unitDir() / "cur.txt", "cur.txt");

    // The calibrated output makes the current typed.
    w->edsetcur->setText("12000");
    // `edsetcurKeyPress` takes the key by reference and may change it (the field test sees a
    // rejected key set to 0), so a variable is passed rather than the constant.
    char16_t enter = platform::kEnter;
    w->edsetcurKeyPress(enter);
    EXPECT_TRUE(memoHas("Set current = 12000"));
    EXPECT_EQ(s.reg(kSetCurrent), 12000);
    // Within 1 uA of 12000 shows the calibration is applied. Without it the stage would give 12000
    // * 1.005 - 10 = 12050 uA.
    ASSERT_TRUE(testutil::waitUntil([&] { return std::abs(s.loopCurrentUa() - 12000) < 1; }));
}

// One sensor and one board serve all three cases. Only the board's settings change between them,
// and dialogs and memo are cleared so each case sees only its own texts.
TEST_F(CurrentOnSim, BoardFaultsEndTheCalibrationBeforeAnyCalibrationIsWritten) {
    struct Case {
        const char* name;
        sensorsim::CalBoardSettings board;
        std::string dialog, memo;
    };
    sensorsim::CalBoardSettings wrongNumber, dead, silent;
    wrongNumber.boardNumber = 3;
    dead.deadLoop = true;
    silent.silent = true;
    const Case cases[] = {
        {"wrong number", wrongNumber, "znum=3; недопустимый номер калибровочной платы", ""},
        {"dead loop", dead, "", "Токовый выход неисправен"},
        {"silent", silent, "Ошибка подключения к плате калибровки.", ""},
    };
    sensorsim::Sensor& s = stand();
    start();
    ASSERT_TRUE(w->ConBroadcast());
    for (const Case& c : cases) {
        board->setSettings(c.board);
        dialogs.clear();
        w->mlog->clear();
        EXPECT_FALSE(w->GetTok()) << c.name;
        // An empty dialog or memo string means that case checks no text of that kind.
        if (!c.dialog.empty()) {
            EXPECT_TRUE(asked(c.dialog)) << c.name;
        }
        if (!c.memo.empty()) {
            EXPECT_TRUE(memoHas(c.memo)) << c.name;
        }
        // For every fault nothing is persisted: no cur.txt, no flash save on the sensor, no write
        // to the board.
        EXPECT_FALSE(fs::exists(unitDir() / "cur.txt")) << c.name;
        EXPECT_EQ(s.flashSaves(), 0) << c.name;
        EXPECT_TRUE(board->writes().empty()) << c.name;
    }
    EXPECT_EQ(dev_link->nd0, 7) << "a dead loop is reported with the link back on the sensor";
}

TEST_F(CurrentOnSim, RefusedSaveFailsTheCalibration) {
    // Built by hand instead of through `stand()` because the sensor's save status must be set
    // before it is added to the bus.
    sensorsim::SensorConfig c = sensor(12);
    c.params.saveStatus = 2;
    sim.bus.addSensor(c);
    board = &sim.bus.addCalibrationBoard({});
    writeConfig("curcode.txt", {"5500 57500", "5600 57600"});
    start();
    ASSERT_TRUE(w->ConBroadcast());
    EXPECT_FALSE(w->GetTok());
    EXPECT_TRUE(memoHas("Ошибка сохранения"));
    EXPECT_FALSE(memoHas("Done!"));
    EXPECT_FALSE(fs::exists(unitDir() / "cur.txt"));
}

TEST_F(CurrentOnSim, MissingOrBadCurcodeIsRefused) {
    stand();
    start();
    ASSERT_TRUE(w->ConBroadcast());
    // The full path is taken from `configs()` because the expected dialog quotes it exactly.
    const std::string path = (configs() / "curcode.txt").string();
    // Two bad files: a single line, and a first line whose first code is 5000 instead of 5500.
    for (const std::vector<std::string>& lines :
         {std::vector<std::string>{"5500 57500"}, std::vector<std::string>{"5000 57500", "5600 57600"}}) {
        writeConfig("curcode.txt", lines);
        dialogs.clear();
        EXPECT_FALSE(w->GetTok());
        EXPECT_TRUE(asked("Error: check \"" + path + "\"")) << lines[0];
    }
}

TEST_F(CurrentOnSim, SensorSilentAtTheReconnectAfterTheHighReadingsGetsNothingWritten) {
    sensorsim::Sensor& s = stand();
    start();
    ASSERT_TRUE(w->ConBroadcast());
    // Once the board is read for the 18 mA point, the sensor falls silent.
    int codeReads = 0;
    const testutil::ActWhen silence(
        "the sensor at its 18 mA point for four looks",
        [&] { return s.reg(kSetCurrent) == 18000 && ++codeReads > 3; },
        [&] {
            sensorsim::Faults f;
            f.silent = true;
            s.setFaults(f);
        },
        std::chrono::seconds(30), {}, std::chrono::milliseconds(1));
    EXPECT_FALSE(w->GetTok());
    EXPECT_TRUE(silence.acted());
    EXPECT_TRUE(memoHas("Не удалось связвться с датчиком"));
    EXPECT_TRUE(board->writes().empty()) << "the board got none of the sensor's calibration";
    EXPECT_FALSE(fs::exists(unitDir() / "cur.txt"));
    EXPECT_EQ(s.reg(kCur4), 4000) << "the neutral value stays";
    EXPECT_EQ(s.flashSaves(), 0);
}

TEST_F(CurrentOnSim, SetCurrentFieldAndButtons) {
    // No board is needed: setting the current writes to the sensor only.
    sensorsim::Sensor& s = stand(false);
    start();
    ASSERT_TRUE(w->ConBroadcast());
    struct Case {
        QRadioButton* button;
        std::uint16_t value;
    };
    // The field is filled with "123" before each click to show that the button writes its own
    // value and resets the field to "uA", ignoring what was typed.
    for (const Case& c : {Case{w->rbi4, 4000}, Case{w->rbi20, 20000}, Case{w->rbi0, 0}}) {
        w->edsetcur->setText("123");
        c.button->click();
        EXPECT_EQ(s.reg(kSetCurrent), c.value);
        EXPECT_TRUE(memoHas("Set current = " + std::to_string(c.value)));
        EXPECT_EQ(w->edsetcur->text(), "uA");
    }
    char16_t key = u'x';
    w->edsetcurKeyPress(key);
    EXPECT_EQ(key, 0) << "only digits, Backspace and Enter";
    // Beyond 16 bits: 70000 would be written as 4464.
    w->edsetcur->setText("70000");
    // The rejected value leaves the register at 0, written by the "Выкл." click that ended the
    // loop above.
    key = platform::kEnter;
    w->edsetcurKeyPress(key);
    EXPECT_EQ(s.reg(kSetCurrent), 0);
    EXPECT_TRUE(asked("Value must belong to range 0..65535"));
    // 0 with "Выкл." not selected selects it, whose click writes 0.
    w->rbi4->click();
    w->edsetcur->setText("");
    key = platform::kEnter;
    w->edsetcurKeyPress(key);
    EXPECT_TRUE(w->rbi0->isChecked());
    EXPECT_EQ(s.reg(kSetCurrent), 0);
}

TEST_F(FactoryOnSim, InclinometerZeroOnCurrentFirmware) {
    sensorsim::SensorConfig c = sensor(12, 261);
    // Non-zero tilt readings on both axes, so a zero really has something to take.
    c.tiltOutput.angX = 65535;
    c.tiltOutput.angY = 123;
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    start();
    ASSERT_TRUE(w->ConBroadcast());
    // Run twice to show that a second zeroing gives the same golden file. The two runs account for
    // the two flash saves checked below.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(w->Setincl()) << run;
        expectGolden(unitDir() / "incl.txt", "incl.txt");
    }
    EXPECT_TRUE(logHas("N_usr = 9000;"));
    EXPECT_TRUE(logHas("Set X0,Y0 OK"));
    EXPECT_TRUE(logHas((unitDir() / "incl.txt").string() + " OK"));
    EXPECT_EQ(s.flashSaves(), 2);
    // The register holds the same 9000 the log reports as N_usr.
    EXPECT_EQ(s.reg(422), 9000);
}

TEST_F(FactoryOnSim, InclinometerOnOldFirmwareWaitsAndCanBeStopped) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(12, 250));
    start();
    ASSERT_TRUE(w->ConBroadcast());
    // Ties the log to the memo, so the memo holds what the shown window would.
    oplog->setlines2(w->mlog);  // the memo as the shown window has it
    man_timescale = 0.0001;     // the hour and a half in cycles that take no time
    const testutil::ActWhen stop(
        "\"Set X0,Y0 .....\" the memo's newest line",
        [&] {
            const int last = w->mlog->GetCount() - 1;
            // Stops once the wait line has begun to fill with dots, so the wait has started but no
            // zero has been taken.
            return last >= 0 && w->mlog->Get(last).starts_with("Set X0,Y0 .....");
        },
        [&] { manRun.man_stop = true; }, std::chrono::seconds(30), {}, std::chrono::milliseconds(1));
    EXPECT_FALSE(w->Setincl());
    EXPECT_TRUE(logHas("Aborted by user"));
    // The operation log holds one "Set X0" line while the memo's line keeps growing; the
    // expectation's message says which.
    const auto& log = oplog->str1();
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Set X0"); }),
        1)
        << "the dots grow in the memo only";
    const auto cmds = s.commands();
    // The sensor never received command 36.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 36), 0) << "no zero taken";
    EXPECT_FALSE(fs::exists(unitDir() / "incl.txt"));
}

TEST_F(FactoryOnSim, InclinometerOnOldFirmwareLogsTheWaitOnceAndItsEnd) {
    sim.bus.addSensor(sensor(12, 250));
    start();
    ASSERT_TRUE(w->ConBroadcast());
    oplog->setlines2(w->mlog);
    man_timescale = 0.0001;
    // Each of the 10800 cycles lays the memo's growing line out anew; the large buffers that
    // frees would go back to the system and be taken again every cycle (a heap trimmed and grown
    // thousands of times, most of this test's time). Kept, they are taken again at no cost.
    // Only for this test: the executable may run other tests after it in the same process.
    struct KeptHeap {
        // Raises the glibc trim threshold to 256 MiB so freed buffers stay in the heap. The
        // destructor puts it back to 128 KiB even when an ASSERT leaves the test early.
        KeptHeap() { mallopt(M_TRIM_THRESHOLD, 256 << 20); }
        ~KeptHeap() { mallopt(M_TRIM_THRESHOLD, 128 << 10); }  // glibc's default
    } kept;
    ASSERT_TRUE(w->Setincl());
    // 10800 dots, one for each cycle of the wait, then "OK" on the same line.
    const std::string end = "Set X0,Y0 " + std::string(10800, '.') + "OK";
    std::vector<std::string> waits;
    std::copy_if(oplog->str1().begin(), oplog->str1().end(), std::back_inserter(waits),
                 [](const std::string& l) { return l.starts_with("Set X0"); });
    // The log holds exactly two wait lines: the opening one with no dots and the finished one. The
    // memo holds the finished line once.
    EXPECT_EQ(waits, (std::vector<std::string>{"Set X0,Y0 ", end}));
    const std::vector<std::string> shown = memo();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), end), 1);
}

TEST_F(FactoryOnSim, InclinometerWithARefusedSaveFails) {
    sensorsim::SensorConfig c = sensor(12, 261);
    // A sensor that answers its save with status 2: the zero is taken but not kept, and
    // `Setincl()` must fail.
    c.params.saveStatus = 2;
    sim.bus.addSensor(c);
    start();
    ASSERT_TRUE(w->ConBroadcast());
    EXPECT_FALSE(w->Setincl());
    EXPECT_TRUE(logHas("Save failed: the zero is not kept over a restart"));
}

}  // namespace
}  // namespace prodtest
