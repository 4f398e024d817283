// Loop-gain calibration of a bus: the protocol lines, the run over simulated sensors (one lost,
// one whose start is not heard), and the GLoop values taken from a unit's comparison snapshots.
#include <QCheckBox>
#include <QPushButton>

#include "common/act_when.h"
#include "factory/bus_records.h"
#include "link/regmap_guard.h"
#include "monitor/fot_file.h"
#include "production/selftest_fixture.h"

namespace prodtest {
namespace {

// Each status gives the address and unit line plus a remark: 1000 OK, 1001–1005 warnings,
// 1011–1015 errors, and 4000+n a flash error numbered n; 1006–1010, 1016 and 4000 get no remark.
TEST(GloopLines, StatusClasses) {
    struct Case {
        int status;
        const char* line;
    };
    // Flash error numbers are right-aligned in four places after one space: 5 prints as "    5",
    // and 12 as "   12".
    const Case cases[] = {
        {1000, "Modb#3; Vnum=12;GLOOP calibration OK;"},
        {1001, "Modb#3; Vnum=12; WARNING 1001;"},
        {1005, "Modb#3; Vnum=12; WARNING 1005;"},
        {1006, "Modb#3; Vnum=12;"},
        {1010, "Modb#3; Vnum=12;"},  // no remark
        {1011, "Modb#3; Vnum=12; ERROR 1011;"},
        {1015, "Modb#3; Vnum=12; ERROR 1015;"},
        {1016, "Modb#3; Vnum=12;"},
        {4000, "Modb#3; Vnum=12;"},
        {4005, "Modb#3; Vnum=12;FLASH ERROR    5;"},
    };
    for (const Case& c : cases) EXPECT_EQ(gloopStatusLine(3, 12, c.status), c.line) << c.status;
    // The collector line differs: OK gives only the address, and 1010, which gets no remark in the
    // status line, is an error here.
    EXPECT_EQ(gloopCollectorLine(7, 1000), "Modb#7; ");
    EXPECT_EQ(gloopCollectorLine(7, 1010), "Modb#7;  ERROR 1010;");
    EXPECT_EQ(gloopCollectorLine(7, 1003), "Modb#7;  WARNING 1003;");
    EXPECT_EQ(gloopCollectorLine(7, 4012), "Modb#7; FLASH ERROR   12;");
}

TEST(GloopLines, ModeAndOneF0Lines) {
    // The ten words are read as pairs per REG: (120,130) for REG1; (0,0) for REG2, which gives no
    // line; (140,0) for REG3, which shows GLP1 only; and (0,150) for REG4, which pads GLP2 into
    // its column; the last pair, 9 and 9, prints nothing.
    const std::array<std::uint16_t, 10> w{120, 130, 0, 0, 140, 0, 0, 150, 9, 9};
    EXPECT_EQ(gloopResultLines(false, w),
              (std::vector<std::string>{"REG1 GLP1= 120; GLP2= 130;", "REG3 GLP1= 140;",
                                        "REG4            GLP2= 150;"}));
    EXPECT_TRUE(gloopResultLines(false, {}).empty()) << "both words 0: no line";
    // In one-f0 mode the same call gives a single Climatic line: {1,0,1} names R1 and R4, {0,2,0}
    // names R3, and the second line ends with a space.
    EXPECT_EQ(gloopResultLines(true, {1, 0, 1}),
              std::vector<std::string>{"Climatic fails in: 1.5ms(R1); 20ms(R4);"});
    EXPECT_EQ(gloopResultLines(true, {0, 2, 0}), std::vector<std::string>{"Climatic fails in: 5ms(R3); "});
}

class GloopOnBus : public BusTest {
protected:
    // A sensor whose self-test outlasts whatever the test waits for, and how long a test waits
    // for the others before it stops the run itself.
    static constexpr int kLongerThanTheTestMs = 90000;
    static constexpr std::chrono::seconds kStopperLimit{45};

    sensorsim::Sensor& add(int address, int runMs, int code, std::array<std::uint16_t, 10> rez) {
        // Model 12 on firmware 350, with unit number 300 plus the address, so address 3 shows as
        // Vnum=303 in the protocol.
        sensorsim::SensorConfig c = sensor(address, 12, 350, 300 + address);
        c.selfTest.runMs = runMs;
        c.selfTest.code = code;
        c.selfTest.rez = rez;
        return sim.bus.addSensor(c);
    }
};

TEST_F(GloopOnBus, CalibratesEveryAnsweringSensorAndGivesUpALostOne) {
    // Sensor 3 finishes at once with OK, sensor 5 with warning 1003 and REG2 words, and sensor 8
    // with 1010 and only words 8 and 9 set, so its entry has no result lines.
    sensorsim::Sensor& a = add(3, 0, 1000, {120, 130, 0, 0, 140, 0, 0, 150, 0, 0});
    add(5, 0, 1003, {0, 0, 200, 210, 0, 0, 0, 0, 0, 0});
    add(8, 0, 1010, {0, 0, 0, 0, 0, 0, 0, 0, 7, 7});
    // Sensor 11 runs for 60 s and is silenced by the trigger below once its self-test has started.
    sensorsim::Sensor& lost = add(11, 60000, 1000, {});
    // An earlier calibration left 1000; this one's start is not heard.
    sensorsim::SensorConfig deaf = sensor(14, 12, 350, 314);
    deaf.selfTest.initialStatus = 1000;
    sensorsim::Sensor& d = sim.bus.addSensor(deaf);
    sensorsim::Faults f;
    // Writes to register 1800 get no answer from sensor 14, and the test expects its self-test
    // never to run.
    f.silentWriteRegister = 1800;
    d.setFaults(f);
    // Every address is swept, and the protocol must report all five sensors as found.
    sweepWholeRange();
    start();
    // The protocol file already holds a line; the run must append after it, not replace it.
    ASSERT_TRUE(platform::writeTextLines(work / "gloop.txt", {"earlier run"}));
    // As soon as sensor 11 has started its self-test it goes silent, so it is found and started
    // but its result is never read; the trigger waits up to 30 s.
    const testutil::ActWhen vanish(
        "the lost sensor's self-test started", [&] { return lost.selfTestRuns() > 0; },
        [&] {
            sensorsim::Faults silent;
            silent.silent = true;
            lost.setFaults(silent);
        },
        std::chrono::seconds(30), {}, std::chrono::milliseconds(2));
    // man_glp1f0 false selects normal calibration, which must leave fl_climat at 0.
    manRun.man_glp1f0 = false;
    EXPECT_EQ(w->SetGloop(), StepResult::Done);
    EXPECT_TRUE(memoHas("11 Read error")) << "the lost sensor ends the step";
    EXPECT_TRUE(memoHas("14 Write error"));
    EXPECT_EQ(d.selfTestRuns(), 0);
    EXPECT_EQ(a.reg(1854), 0) << "fl_climat: normal calibration";
    EXPECT_TRUE(logHas("GLOOP Done"));
    EXPECT_EQ(dev_link->MaxNum, 245);
    EXPECT_EQ(dev_link->ncon, 2);
    // Only sensors 3, 5 and 8 get protocol entries; the lost and the deaf sensor are counted as
    // found but are reported only in the memo; the time line is masked.
    const std::vector<std::string> golden = {
        "earlier run",
        std::string(48, '='),
        "<time>",
        "5 devices found;",
        "",
        "Modb#3; Vnum=303;GLOOP calibration OK;",
        "REG1 GLP1= 120; GLP2= 130;",
        "REG3 GLP1= 140;",
        "REG4            GLP2= 150;",
        "",
        "Modb#5; Vnum=305; WARNING 1003;",
        "REG2 GLP1= 200; GLP2= 210;",
        "",
        "Modb#8; Vnum=308;",
    };
    EXPECT_EQ(masked(lines(work / "gloop.txt")), golden);
}

TEST_F(GloopOnBus, OneF0RunFromTheRunButtonAppendsAndStopSavesWhatCame) {
    // Sensor 3 ends OK and sensor 6 with flash status 4005, each with one-f0 words; sensor 9 runs
    // past any wait.
    add(3, 0, 1000, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    add(6, 0, 4005, {0, 2, 0, 0, 0, 0, 0, 0, 0, 0});
    // Runs far longer than the test waits for the two fast ones.
    sensorsim::Sensor& slow = add(9, kLongerThanTheTestMs, 1000, {});
    start();
    // The unit box and the one-f0 box are ticked, so the run button performs the one-f0
    // calibration.
    w->cbUR[0]->setChecked(true);
    SetCheckedSilent(w->cbglp1f0, true);
    // Once both fast sensors' Climatic lines are in the memo, the run button is clicked again,
    // which stops the run; the stopper gives up after 45 s.
    const testutil::ActWhen stopper(
        "two \"Climatic fails in:\" lines in the memo",
        [&] {
            int results = 0;
            for (const auto& l : memo()) results += l.rfind("Climatic fails in:", 0) == 0 ? 1 : 0;
            return results >= 2;
        },
        [&] { w->btDO->click(); },  // STOP
        kStopperLimit);
    // Starts the run; the stopper's second click arrives while the run is still going.
    w->btDO->click();
    // The stopped sensor was still set to one-f0 mode, so fl_climat is 1.
    EXPECT_EQ(slow.reg(1854), 1) << "fl_climat: one-f0 calibration";
    EXPECT_TRUE(logHas("Aborted by user."));
    EXPECT_TRUE(logHas("GLOOP Done"));
    EXPECT_TRUE(logHas("stopped steps: 13 SetGloop"));
    // The file had no earlier content; the slow sensor, still running at the stop, has no entry,
    // while both finished sensors are saved.
    const std::vector<std::string> golden = {
        std::string(48, '='),
        "<time>",
        "3 devices found;",
        "",
        "Modb#3; Vnum=303;GLOOP calibration OK;",
        "Climatic fails in: 1.5ms(R1); 20ms(R4);",
        "",
        "Modb#6; Vnum=306;FLASH ERROR    5;",
        "Climatic fails in: 5ms(R3); ",
    };
    EXPECT_EQ(masked(lines(work / "gloop.txt")), golden);
}

TEST_F(GloopOnBus, NoSensorLeavesTheProtocolAlone) {
    start();
    ASSERT_TRUE(platform::writeTextLines(work / "gloop.txt", {"kept"}));
    // With no sensor on the bus the step fails, and the protocol file keeps its single line:
    // neither separator nor header is appended.
    EXPECT_EQ(w->SetGloop(), StepResult::Failed);
    EXPECT_EQ(lines(work / "gloop.txt"), std::vector<std::string>{"kept"});
    EXPECT_FALSE(logHas("GLOOP Done"));
}

}  // namespace
}  // namespace prodtest

namespace prodtest {
namespace {

class CmpGloop : public BusTest {
protected:
    // A comparison snapshot of firmware `version` with the mode and GLoop words of its block.
    static void writeZap(const std::filesystem::path& dir, int index, int version, int reg, int gloop) {
        // Writes ZAP<index>.FOT in dir using the register map of firmware `version` for model 12,
        // so setParWord puts the mode and GLoop values at that map's words.
        std::filesystem::create_directories(dir);
        // Spans the regmap_init call for the snapshot's firmware; the second test checks that
        // regmap::reg is back at 326 afterwards.
        RegmapGuard keep;
        regmap_init(version, 12, 0);
        TFotFile f;
        f.SetPath(dir.string());
        f.NVer = 8.981;
        f.VerBP = static_cast<std::uint16_t>(version);
        f.reg = 2;
        f.SetSig_Len(300);
        f.perNum = 128;
        f.setParWord(regmap::reg, reg);
        f.setParWord(regmap::gloop, gloop);
        ASSERT_EQ(f.WriteToFile(index), 0);
    }
    // The GLoop word of REG n's record is 109 + (n−1)·31 + 14: 123 for REG1, 154 for REG2 and 216
    // for REG4.
    static constexpr std::uint16_t kRegtab = 109, kLen = 31, kGloopWord = 14;
    static std::uint16_t gloopOf(int mode) {
        return static_cast<std::uint16_t>(kRegtab + (mode - 1) * kLen + kGloopWord);
    }
};

TEST_F(CmpGloop, ValuesGoIntoTheModesRecordsAndAreSaved) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 12, 350, 1205));
    // Register 326 is the map's mode word, which the second test reads through regmap::reg; here
    // it selects REG 2 as the working mode.
    s.setReg(326, 2);  // REG 2 selected
    start();
    const auto cmp = work / getdevname(12) / "1205" / "CMP";
    // Snapshots with modes 1, 2 and 4 carry GLoop 111, 222 and 444; the two after them have mode 0
    // and mode 11 and must change nothing.
    writeZap(cmp, 1, 350, 1, 111);
    writeZap(cmp, 2, 350, 2, 222);
    writeZap(cmp, 3, 350, 4, 444);
    writeZap(cmp, 4, 350, 0, 999);   // no mode: ignored
    writeZap(cmp, 5, 350, 11, 998);  // beyond the modes: ignored
    w->cbUR[0]->setChecked(true);
    w->cbVnum->setEditText("1205");
    SetCheckedSilent(w->cbgetglp, true);
    w->btDO->click();
    EXPECT_TRUE(logHas("OK"));
    // Register 316 takes the selected mode's value, 222, from snapshot 2.
    EXPECT_EQ(s.reg(316), 222);
    EXPECT_EQ(s.reg(gloopOf(2)), 222) << "the working GLoop lands in the selected mode's record";
    EXPECT_EQ(s.reg(gloopOf(1)), 111);
    EXPECT_EQ(s.reg(gloopOf(4)), 444);
    // No snapshot has REG 3, so the GLoop of its record stays 0.
    EXPECT_EQ(s.reg(gloopOf(3)), 0);
    // All values reach flash with a single save.
    EXPECT_EQ(s.flashSaves(), 1);
    EXPECT_TRUE(memoHas("REG2 Gloop = 222;"));
    EXPECT_TRUE(memoHas("REG4 Gloop = 444;"));
    EXPECT_TRUE(memoHas("SBP"));

    // With the CMP folder gone, the next run logs exactly once that no materials were found.
    std::filesystem::remove_all(cmp);
    w->btDO->click();
    EXPECT_TRUE(logHas("Материалы не найдены"));
    EXPECT_EQ(logCount("Материалы не найдены"), 1);
    sensorsim::Faults silent;
    silent.silent = true;
    s.setFaults(silent);
    // A silent sensor makes the run fail with "Nobody online.", and no second not-found line is
    // added.
    w->btDO->click();
    EXPECT_TRUE(logHas("Nobody online."));
    EXPECT_EQ(logCount("Материалы не найдены"), 1) << "a missing sensor keeps its own line";
    EXPECT_TRUE(logHas("Failed steps: 22 getCMPGlp"));
}

TEST_F(CmpGloop, SnapshotOfOtherFirmwareLeavesTheSensorsMap) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 12, 350, 1205));
    start();
    // Firmware 20 has neither the mode nor the record registers: read with its map the sensor
    // would have no REG to ask for.
    writeZap(work / getdevname(12) / "1205" / "CMP", 1, 20, 0, 0);
    // The firmware-20 snapshot gives nothing to apply, so getCMPGlp returns 0 and regmap::reg is
    // back at the sensor's 326.
    EXPECT_EQ(w->getCMPGlp(), 0);
    EXPECT_EQ(regmap::reg, 326);
    // A single flash save still happens, and no communication error is logged.
    EXPECT_EQ(s.flashSaves(), 1);
    EXPECT_FALSE(memoHas("Communication error"));
}

}  // namespace
}  // namespace prodtest
