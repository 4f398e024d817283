// F0 tracking: the record file byte for byte, the report's texts and rules, and the test over a
// simulated bus in a climate chamber, by the station's sweep and by the sensors' own measurement.
#include <QCheckBox>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/act_when.h"
#include "common/sim_record.h"
#include "factory/bus_records.h"
#include "production/selftest_fixture.h"
#include "sensorsim/firmware_registers.h"

namespace prodtest {
namespace {

// Turns every two hex digits into one byte. An odd last digit is dropped by the `i + 1` bound, and
// `std::stoi` throws on a non-hex pair.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}
// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A record with negative edges (-1, -2) and a value in the last edge group, so the packed bytes
// cover signed fields and the record's far end.
TF0sled sampleRecord() {
    TF0sled r;
    r.nd = 7;
    r.VNum = 1205;
    r.coldT = -200;
    r.warmT = 250;
    r.coldTime = 46000.5;
    r.edge[0][0][0] = 246;
    r.edge[0][0][1] = 224;
    r.edge[0][1][0] = -1;
    r.edge[0][1][1] = -2;
    r.edge[4][0][0] = 0x01020304;
    return r;
}

// Packing must give the expected bytes, and unpacking those bytes and packing again must give them
// back. Together these show every field survives both directions in 104 bytes.
TEST(F0File, RecordIsPackedLittleEndianByteForByte) {
    const std::string expected = fromHex(
        "0700b50438fffa00000000001076e6400000000000000000f6000000e0000000fffffffffeffffff"
        "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "0000000004030201000000000000000000000000");
    ASSERT_EQ(expected.size(), 104u);
    EXPECT_EQ(packF0Record(sampleRecord()), expected);
    const TF0sled back = unpackF0Record(expected.data());
    EXPECT_EQ(packF0Record(back), expected);
}

TEST(F0File, SaveDropsEmptyRecordsAndLoadReadsThemBack) {
    testutil::TempDir dir("f0file");
    F0Table table(kF0TableSize);
    table[3] = sampleRecord();
    TF0sled second = sampleRecord();
    second.nd = 9;
    table[10] = second;
    const auto file = dir.path() / "F0_sled.dat";
    // Only the records at slots 3 and 10 are written, in table order and with no gaps between
    // them.
    ASSERT_TRUE(f0_save(file.string(), table));
    EXPECT_EQ(fileBytes(file), packF0Record(table[3]) + packF0Record(second));
    F0Table loaded;
    f0_load(file.string(), loaded);
    // Loading always fills a full `kF0TableSize` table. The saved records move to slots 0 and 1,
    // and every other slot is a fresh record with VNum 0 and coldT -1.
    ASSERT_EQ(loaded.size(), static_cast<std::size_t>(kF0TableSize));
    EXPECT_EQ(packF0Record(loaded[0]), packF0Record(table[3]));
    EXPECT_EQ(packF0Record(loaded[1]), packF0Record(second));
    EXPECT_EQ(loaded[2].VNum, 0);
    EXPECT_EQ(loaded[2].coldT, -1) << "fresh record";
    // A file that cannot be read is an empty table; a partial record at the end is not read.
    f0_load((dir.path() / "none.dat").string(), loaded);
    EXPECT_EQ(loaded[0].VNum, 0);
    // Three trailing bytes are too few for a record, so only the two whole records come back.
    std::ofstream(file, std::ios::binary | std::ios::app) << "xyz";
    f0_load(file.string(), loaded);
    EXPECT_EQ(loaded[1].nd, 9);
    EXPECT_EQ(loaded[2].VNum, 0);
}

TEST(F0Texts, SummaryLines) {
    // Entries 1 and 2 ticked: R1 and R2 in the summary's terms.
    const std::array<bool, 5> r1r2{false, true, true, false, false};
    TF0sled r;
    r.VNum = 55;
    r.edge[0][0][0] = 244, r.edge[0][0][1] = 227, r.edge[0][1][0] = 246, r.edge[0][1][1] = 224;
    r.edge[1][0][0] = 248, r.edge[1][0][1] = 226, r.edge[1][1][0] = 249, r.edge[1][1][1] = 225;
    // The summary takes the highest rising edge and the lowest falling edge over the ticked modes
    // and both halves. Rising: 244, 246, 248, 249 gives 249. Falling: 227, 224, 226, 225 gives
    // 224.
    EXPECT_EQ(f0SummaryLine(r, r1r2), "VNum = 55 : f0 =  249.. 224;");
    const std::array<bool, 5> r1r3{false, true, false, true, false};
    // R3 is ticked but its edges are all 0, so the record counts as incomplete.
    EXPECT_EQ(f0SummaryLine(r, r1r3), "VNum = 55 : Собраны не все данные;") << "R3 ticked, not measured";
    TF0sled n = r;
    n.edge[1][1][0] = -1;
    EXPECT_EQ(f0SummaryLine(n, r1r2), "VNum = 55 : f0 = NOSLED;");
    n.edge[0][0][1] = -2;  // earlier in the order, the later NOSLED wins
    EXPECT_EQ(f0SummaryLine(n, r1r2), "VNum = 55 : f0 = NOSLED;");
    n.edge[1][1][0] = 249;
    // With the -1 back to 249, only the -2 is left, and -2 alone makes the summary RESET.
    EXPECT_EQ(f0SummaryLine(n, r1r2), "VNum = 55 : RESET;");
}

TEST(F0Texts, CellsAndTemperatures) {
    struct Case {
        std::int32_t rising, falling;
        const char* text;
    };
    // Each cell is 10 characters wide: both edges, a lone -2 / -1 pairing or a double -1 as
    // no_sled, a double -2 as RESET, and 0/0 as blank. An unknown pairing such as -3/-3 returns
    // the text passed as the third argument unchanged.
    const Case cases[] = {
        {-2, 5, "  -2/   5;"}, {-2, -1, "  no_sled;"},   {-2, -2, "  RESET;  "}, {-1, -1, "  no_sled;"},
        {0, 0, "          "},  {246, 224, " 246/ 224;"}, {246, 0, " 246/   0;"}, {-3, -3, "previous"},
    };
    for (const Case& c : cases) EXPECT_EQ(f0CellText(c.rising, c.falling, "previous"), c.text) << c.rising;
    // A zero time prints as 20 blanks and a semicolon.
    EXPECT_EQ(f0TimeText(0), std::string(20, ' ') + ";");
    EXPECT_EQ(f0TimeText(46000.5), "09.12.2025 12:00:00");
}

TEST(F0Texts, DuplicateRule) {
    struct Case {
        std::int16_t cold, warm;
        std::uint16_t reading;
        bool duplicate;
    };
    // A reading above 32768 counts as cold and duplicates a record whose coldT is no longer -1.
    // Any other reading counts as warm and duplicates one with warmT set, as the rows below lay
    // out.
    const Case cases[] = {
        {-1, 0, 65336, false},    // nothing measured yet
        {-200, 0, 65336, true},   // cold again
        {-200, 0, 250, false},    // now warm
        {-1, 250, 300, true},     // warm again
        {-1, 250, 65336, false},  // now cold
        {-200, 0, 32768, false},  // not above 32768
    };
    for (const Case& c : cases) {
        TF0sled r;
        r.coldT = c.cold;
        r.warmT = c.warm;
        EXPECT_EQ(f0Duplicate(r, c.reading), c.duplicate) << c.cold << " " << c.warm << " " << c.reading;
    }
}

TEST(F0Texts, EdgeFollowsTheLastRunWithoutTracking) {
    // none, tracking, then none to the end
    const bool sled[] = {false, false, true, true, false, false, false};
    std::int32_t edge = -1;
    // The frequency steps 240..246 with tracking only at 242 and 243. The edge is set to 244, the
    // first frequency of the last run without tracking, and stays there through 245 and 246.
    for (int i = 0; i < 7; ++i) f0EdgeUpdate(edge, 240 + i, sled[i]);
    EXPECT_EQ(edge, 244);
    edge = -1;
    for (int i = 0; i < 5; ++i) f0EdgeUpdate(edge, 240 + i, true);
    EXPECT_EQ(edge, -1) << "tracking to the end";
}

TEST(F0Texts, RegisterValue) {
    struct Case {
        int f;
        std::uint32_t v;
    };
    // Values for f = 240, 1, 24 and 0. A frequency of 0 gives 0.
    for (const Case& c : {Case{240, 1258291}, Case{1, 5243}, Case{24, 125829}, Case{0, 0}})
        EXPECT_EQ(f0RegisterValue(c.f), c.v) << c.f;
    // The value splits into a high and a low 16-bit word: 19 * 65536 + 13107 = 1258291.
    EXPECT_EQ(f0RegisterValue(240) / 65536, 19u);
    EXPECT_EQ(f0RegisterValue(240) % 65536, 13107u);
}

// Fixture for the F0 tests over the simulated bus: a device table, a shared chamber, and helpers
// that run `SledF0()` and inspect what the simulator recorded.
class F0OnBus : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        // Model 14's line is missing: rows 0..13 only.
        std::vector<std::string> rows(14, "f0=240 f1=250 f2=220 f3=230");
        // Rows 0..13, every one with the same four frequencies.
        writeConfig("f0_dev.txt", rows);
    }
    void startF0(int model) {
        start();
        // Every pass sweeps the bus anew: the sweep ends just above the highest sensor these
        // tests give (9).
        factory::bus_sweep_bound = 10;
        w->f0dev_init();
        manRun.man_tip = model;
        // Clears every mode tick, then ticks entries 1 and 2 of the first row, which the reports
        // show as R1 and R2.
        for (auto& u : manRun.man_ur) u.fill(false);
        manRun.man_ur[0][1] = manRun.man_ur[0][2] = true;
    }
    // A sensor on firmware 270 that the station sweeps. Its cold and warm edge pairs for modes 1
    // and 2 come from the shared chamber's temperature.
    sensorsim::SensorConfig swept(int address, int vnum) {
        sensorsim::SensorConfig c = sensor(address, 12, 270, vnum);
        c.selfTest.chamber = chamber;
        c.selfTest.f0Meas = 655;
        c.selfTest.cold[1] = {228, 243};
        c.selfTest.cold[2] = {227, 247};
        c.selfTest.warm[1] = {225, 245};
        c.selfTest.warm[2] = {226, 248};
        return c;
    }
    // Runs the step until every sensor was done, then STOP with the answer given; gives up, and
    // stops all the same, after kRunLimit.
    StepResult runUntilDone(int sensors, platform::DialogAnswer rewrite) {
        // Counting the done lines first keeps a line logged by an earlier pass from stopping this
        // one at once.
        const std::string doneLine = std::to_string(sensors) + " devices done;";
        const int doneBefore = logCount(doneLine);
        dialogs.answer(rewrite);
        // `man_stop` is cleared before the run so an earlier stop does not end it, and cleared
        // again after so the next call starts clean.
        manRun.man_stop = false;
        const testutil::ActWhen stopper(
            "the line \"" + doneLine + "\" logged", [&] { return logCount(doneLine) > doneBefore; },
            [&] { manRun.man_stop = true; }, kRunLimit);
        const StepResult r = w->SledF0();
        manRun.man_stop = false;
        return r;
    }
    std::filesystem::path folder() const { return work / getdevname(12); }
    // The tunings of sensor s the program sent again, by the simulator's record from `from` on.
    // Only where the simulator's reply to a tuning may have come after the link's wait (a busy
    // machine can delay it that long) does the program send the same frame again, and the sensor
    // takes the same f0 a second time.
    testutil::RepeatedWrites repeatedTunings(const sensorsim::Sensor& s,
                                             testutil::SimClock::time_point from) {
        // The tuning register is one past f0_alt in the register map of firmware 270, model 12.
        const int tuned = sensorsim::FirmwareRegisters(270, 12).number("f0_alt") + 1;
        return testutil::repeatedWrites(sim.bus.record(), s.address(), tuned, from);
    }
    // Every sensor config holds this same chamber, so one `chamber->set()` changes the temperature
    // for all sensors at once.
    std::shared_ptr<sensorsim::ClimateChamber> chamber = std::make_shared<sensorsim::ClimateChamber>();
    // The longest an f0 run of these cases may take, on a machine whose cores are all busy.
    static constexpr std::chrono::seconds kRunLimit{30};
};

TEST_F(F0OnBus, SweepColdThenWarmGivesOneRecordWithBothHalves) {
    chamber->set(-200);
    sensorsim::Sensor& a = sim.bus.addSensor(swept(5, 1205));
    sensorsim::SensorConfig rc = swept(9, 1209);
    // The sensor at 9 restarts when tuned to 242. Its cold R1 cell becomes RESET, and one reset is
    // logged.
    rc.selfTest.restartAtF0 = 242;
    sim.bus.addSensor(rc);
    keepUsualReplyWait();
    startF0(12);
    const auto from = testutil::SimClock::now();
    // Recording starts after `from` is taken, so every recorded frame is newer than `from`.
    sim.bus.startRecord();
    EXPECT_EQ(runUntilDone(2, platform::DialogAnswer::Yes), StepResult::Done);
    EXPECT_TRUE(logHas("D5 R1:  244/ 227"));
    EXPECT_TRUE(logHas("ResetCount = 0 : 1"));
    EXPECT_TRUE(logHas("F0 sled Done"));
    const testutil::RepeatedWrites repeats = repeatedTunings(a, from);
    EXPECT_EQ(repeats.afterReplyInTime, 0) << "a tuning sent again after its reply had come";
    std::vector<int> tuned = a.tunedF0();
    EXPECT_EQ(repeats.frames, static_cast<int>(tuned.size())) << "every tuning the sensor took was recorded";
    // Each mode sweeps 240..250 up (11 steps) and 230..220 down (11 steps), 22 in all. Two modes
    // give 44, plus one repeat for each reply that came late.
    EXPECT_EQ(tuned.size(), 44u + repeats.afterLateReply) << "two modes, 240..250 up and 230..220 down";
    // `std::unique` drops the back-to-back repeats a late reply causes, leaving the 44 distinct
    // tunings. Index 10 is 250, index 11 starts the down sweep at 230, and index 21 ends mode one
    // at 220.
    tuned.erase(std::unique(tuned.begin(), tuned.end()), tuned.end());
    ASSERT_EQ(tuned.size(), 44u);
    EXPECT_EQ(tuned.front(), 240);
    EXPECT_EQ(tuned[10], 250);
    EXPECT_EQ(tuned[11], 230);
    EXPECT_EQ(tuned[21], 220);
    EXPECT_EQ(a.reg(326), 2) << "the last mode swept stays selected";

    // The warm pass fills the warm half of the same two records rather than adding new ones.
    chamber->set(250);
    EXPECT_EQ(runUntilDone(2, platform::DialogAnswer::Yes), StepResult::Done);
    const std::string blank(10, ' ');
    const std::vector<std::string> golden = {
        "VNum = 1205 : f0 =  249.. 224;",
        "VNum = 1209 : RESET;",
        "====================== Подробно =========================",
        "Диапазон определения F0 =  240.. 230",
        "************* Nd=5; VNum=1205; *************",
        "<time>  <time>",
        "Tmin= -20.0;           Tmax= 25.0;",
        "R1   244/ 227;         246/ 224;",
        "R2   248/ 226;         249/ 225;",
        "R3  " + blank + "        " + blank,
        "R4  " + blank + "        " + blank,
        "************* Nd=9; VNum=1209; *************",
        "<time>  <time>",
        "Tmin= -20.0;           Tmax= 25.0;",
        "R1    RESET;           246/ 224;",
        "R2   248/ 226;         249/ 225;",
        "R3  " + blank + "        " + blank,
        "R4  " + blank + "        " + blank,
    };
    // The report lists temperatures in tenths: -200 is printed as -20.0 and 250 as 25.0. The
    // unticked R3 and R4 rows stay blank.
    EXPECT_EQ(masked(lines(folder() / "F0_sled.txt")), golden);
    F0Table table;
    f0_load((folder() / "F0_sled.dat").string(), table);
    EXPECT_EQ(table[0].nd, 5);
    EXPECT_EQ(table[0].coldT, -200);
    EXPECT_EQ(table[0].warmT, 250);
    EXPECT_NE(table[0].coldTime, 0.0);
    EXPECT_NE(table[0].warmTime, 0.0);
    // Two sensors gave two records, so slot 2 is still fresh after both passes.
    EXPECT_EQ(table[2].VNum, 0) << "one record per sensor";
}

TEST_F(F0OnBus, OwnMeasurementDuplicateQuestionAndStopAnswers) {
    chamber->set(-150);
    // Sensors on firmware 350 run their own measurement. Each takes 100 ms and reports ten result
    // words, read in pairs per mode.
    const auto own = [&](int address, std::array<std::uint16_t, 10> rez) {
        sensorsim::SensorConfig c = sensor(address, 12, 350, 300 + address);
        c.selfTest.chamber = chamber;
        c.selfTest.runMs = 100;
        c.selfTest.rez = rez;
        return &sim.bus.addSensor(c);
    };
    sensorsim::Sensor* s3 = own(3, {300, 310, 320, 330, 0, 0, 0, 0, 0, 0});
    sensorsim::Sensor* s6 = own(6, {400, 410, 0, 0, 0, 0, 0, 0, 0, 0});
    startF0(12);
    EXPECT_EQ(runUntilDone(2, platform::DialogAnswer::Yes), StepResult::Done);
    EXPECT_EQ(s3->reg(1797), 30000) << "gloop_time";
    EXPECT_EQ(s3->selfTestRuns(), 1);
    EXPECT_TRUE(memoHas("Modb#3; "));
    EXPECT_TRUE(memoHas("D303 R1:  300/ 310"));
    // The sensor at 6 has 0 and 0 for R2's words, which shows as -1/-1.
    EXPECT_TRUE(memoHas("D306 R2:   -1/  -1"));
    const auto dat = folder() / "F0_sled.dat";
    const std::string before = fileBytes(dat);
    const auto txtBefore = lines(folder() / "F0_sled.txt");
    EXPECT_EQ(txtBefore[0], "VNum = 303 : Собраны не все данные;") << "the warm half is missing";

    // Cold again: the question comes for each; No is asked again on the next pass.
    dialogs.clear();
    // Four No answers are queued: enough for each duplicate question on two passes and for the
    // final rewrite question.
    for (int i = 0; i < 4; ++i) dialogs.answer(platform::DialogAnswer::No);
    int asked = 0;
    {
        const testutil::ActWhen stopper(
            "the rewrite of sensor 303 asked twice",
            [&] {
                asked = 0;
                for (const auto& t : dialogs.texts())
                    asked += t.find("ND=3, VNum=303") != std::string::npos ? 1 : 0;
                // Stops once the question for sensor 303 has come twice. This shows a No on one
                // pass does not stop it being asked on the next.
                return asked >= 2;
            },
            [&] { manRun.man_stop = true; }, kRunLimit);
        EXPECT_EQ(w->SledF0(), StepResult::Stopped) << "the rewrite question answered No";
    }
    manRun.man_stop = false;
    EXPECT_GE(asked, 2);
    EXPECT_EQ(dialogs.texts().front(),
              "Датчик ND=3, VNum=303, уже был опрошен,\r\nзаменить имеющуюся запись?");
    EXPECT_EQ(dialogs.texts().back(), "Переписать f0_sled.txt ?");
    EXPECT_TRUE(dialogs.asked().back().warning) << "a rewrite is asked under the warning sign";
    EXPECT_EQ(dialogs.asked().back().kind, platform::DialogKind::YesNoCancel);
    // With every answer No, the .dat file stays byte for byte as before and the sensor's test is
    // not started again.
    EXPECT_EQ(fileBytes(dat), before) << "No: no file changes";
    EXPECT_EQ(s3->selfTestRuns(), 1) << "not started again";

    // Yes to All: the cold half is measured anew.
    s3->setSelfTest([&] {
        auto s = s3->config().selfTest;
        s.rez = {350, 360, 0, 0, 0, 0, 0, 0, 0, 0};
        return s;
    }());
    dialogs.clear();
    // YesToAll answers the first duplicate question and covers the other sensor too. Only that
    // question and the rewrite (answered Yes by `runUntilDone`) are asked.
    dialogs.answer(platform::DialogAnswer::YesToAll);
    EXPECT_EQ(runUntilDone(2, platform::DialogAnswer::Yes), StepResult::Done);
    EXPECT_EQ(dialogs.asked().size(), 2u) << "asked once, then the rewrite";
    F0Table table;
    f0_load(dat.string(), table);
    EXPECT_EQ(table[0].edge[0][0][0], 350);
    EXPECT_EQ(table[0].edge[1][0][0], -1) << "R2: both words 0";
    // The sensor at 6 is measured again under YesToAll without a question of its own.
    EXPECT_EQ(s6->selfTestRuns(), 2);

    // Cancel ends the test at once; the table as far as it got is written without a question.
    dialogs.clear();
    dialogs.answer(platform::DialogAnswer::Cancel);
    // The report is removed so that finding it afterwards shows it was written again.
    std::filesystem::remove(folder() / "F0_sled.txt");
    const int abortedBefore = logCount("Aborted by user.");
    // Cancel still returns Done, with a single dialog and one more abort line.
    EXPECT_EQ(w->SledF0(), StepResult::Done);
    EXPECT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(logCount("Aborted by user."), abortedBefore + 1);
    EXPECT_TRUE(std::filesystem::exists(folder() / "F0_sled.txt"));
    f0_load(dat.string(), table);
    EXPECT_EQ(table[0].edge[0][0][0], 350) << "the cold half kept";
    EXPECT_EQ(table[1].nd, 6);
}

TEST_F(F0OnBus, OldFirmwareSetsTheLoopAroundTheSweep) {
    chamber->set(250);
    sensorsim::SensorConfig c = swept(4, 404);
    c.model = 3;
    c.version = 250;
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    startF0(3);
    // Only R1 stays ticked for this pass.
    manRun.man_ur[0][2] = false;
    EXPECT_EQ(runUntilDone(1, platform::DialogAnswer::Yes), StepResult::Done);
    // Model 3 is row 2 of the device table: 65 below the switch point, 166 from f0 245 and for
    // the downward sweep; its loop register is the sine level.
    EXPECT_EQ(logCount("loop set: 65"), 1);
    EXPECT_EQ(logCount("loop set: 166"), 2);
    // The loop register keeps 166, the value set for the downward sweep.
    EXPECT_EQ(s.reg(337), 166);
    EXPECT_TRUE(logHas("D4 R1:  246/ 224"));
}

TEST_F(F0OnBus, ModelWithoutBoundsIsNotSweptButMeasuresItself) {
    chamber->set(300);
    sensorsim::SensorConfig old = swept(4, 404);
    // A firmware-270 sensor of model 14. Its model has no row in the device table, so it cannot be
    // swept.
    old.model = 14;
    sensorsim::Sensor& o = sim.bus.addSensor(old);
    sensorsim::SensorConfig fresh = sensor(7, 14, 350, 407);
    fresh.selfTest.chamber = chamber;
    fresh.selfTest.runMs = 50;
    fresh.selfTest.rez = {500, 510, 520, 530, 0, 0, 0, 0, 0, 0};
    sensorsim::Sensor& n = sim.bus.addSensor(fresh);
    startF0(14);
    EXPECT_EQ(runUntilDone(2, platform::DialogAnswer::Yes), StepResult::Done);
    EXPECT_EQ(logCount("f0_dev.txt has no f0 range for this model: no sweep"), 1);
    EXPECT_TRUE(o.tunedF0().empty());
    EXPECT_EQ(n.selfTestRuns(), 1);
    const auto txt = lines(work / getdevname(14) / "F0_sled.txt");
    ASSERT_GE(txt.size(), 2u);
    EXPECT_EQ(txt[0], "VNum = 404 : Собраны не все данные;");
    EXPECT_EQ(txt[1], "VNum = 407 : Собраны не все данные;");
    EXPECT_NE(std::find(txt.begin(), txt.end(), "Tmin= - 0.0;           Tmax= 30.0;"), txt.end())
        << "no cold reading";
    F0Table table;
    f0_load((work / getdevname(14) / "F0_sled.dat").string(), table);
    // The chamber is at 300, so the result words go to the warm half. Word 0 (500) is R1's rising
    // edge and word 3 (530) is R2's falling edge.
    EXPECT_EQ(table[1].edge[0][1][0], 500) << "warm R1 from the sensor's own measurement";
    EXPECT_EQ(table[1].edge[1][1][1], 530);
}

}  // namespace
}  // namespace prodtest

namespace prodtest {
namespace {

TEST_F(F0OnBus, FullTableEndsTheTestAndIsWrittenWithoutAsking) {
    sim.bus.addSensor(sensor(3, 12, 350, 303));
    startF0(12);
    F0Table full(kF0TableSize);
    // Fills the usable slots with records for sensor 100, so the table has no free slot for the
    // sensor on the bus.
    for (int i = 0; i < kF0TableUsable; ++i) {
        full[static_cast<std::size_t>(i)].nd = 100;
        full[static_cast<std::size_t>(i)].VNum = static_cast<std::uint16_t>(1000 + i);
    }
    std::filesystem::create_directories(folder());
    ASSERT_TRUE(f0_save((folder() / "F0_sled.dat").string(), full));
    EXPECT_EQ(w->SledF0(), StepResult::Done);
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "999 devices are in the list, create new file");
    // The file still holds 999 records of 104 bytes; the new sensor was not added.
    EXPECT_EQ(std::filesystem::file_size(folder() / "F0_sled.dat"), 999u * 104u);
    EXPECT_TRUE(logHas("F0 sled Done"));
}

TEST_F(F0OnBus, AReportThatCouldNotBeSavedFailsTheStep) {
    sim.bus.addSensor(sensor(3, 12, 350, 303));
    startF0(12);
    F0Table full(kF0TableSize);
    for (int i = 0; i < kF0TableUsable; ++i) {
        full[static_cast<std::size_t>(i)].nd = 100;
        full[static_cast<std::size_t>(i)].VNum = static_cast<std::uint16_t>(1000 + i);
    }
    // A folder at the report's path makes writing the report fail, while the .dat file can still
    // be saved.
    std::filesystem::create_directories(folder() / "F0_sled.txt");  // a folder where the report goes
    ASSERT_TRUE(f0_save((folder() / "F0_sled.dat").string(), full));
    EXPECT_EQ(w->SledF0(), StepResult::Failed);
    const auto& lines = oplog->str1();
    // Exactly one ERROR line names the unsaved report, and the step does not log Done.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.rfind("ERROR: ", 0) == 0 &&
                                       l.find("F0_sled.txt not saved") != std::string::npos;
                            }),
              1);
    EXPECT_FALSE(logHas("F0 sled Done"));
}

}  // namespace
}  // namespace prodtest
