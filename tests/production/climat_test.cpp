// The climate test of a bus: the classes and lines of the climate lists, and the test over a
// simulated bus in a climate chamber (a cold 3D sensor started late, a time-out, a sensor that
// drops off, a DEV restore, a sensor whose type cannot be read).
#include <QCheckBox>
#include <QPushButton>

#include "common/act_when.h"
#include "factory/bus_records.h"
#include "production/selftest_fixture.h"

namespace prodtest {
namespace {

// Each case sits at a boundary the classifier must keep. 999 and 1000 split Running from Passed,
// 1009 and 1010 split Passed from Failed, and 3999 and 4000 split Failed from Flash. 1019 is the
// one failing code here that maps to Jumper.
TEST(ClimateLines, Classes) {
    struct Case {
        int status;
        ClimateClass cls;
    };
    for (const Case& c : {Case{999, ClimateClass::Running}, Case{1000, ClimateClass::Passed},
                          Case{1009, ClimateClass::Passed}, Case{1010, ClimateClass::Failed},
                          Case{1019, ClimateClass::Jumper}, Case{3999, ClimateClass::Failed},
                          Case{4000, ClimateClass::Flash}})
        EXPECT_EQ(climateClass(c.status), c.cls) << c.status;
}

// The reading prints in tenths of a degree: 850 gives "+85.0", and 65336, which is −200 as a
// 16-bit two's-complement value, gives "-20.0". The failing flags in g print as R names for models
// 16 and 22, and for model 12 when its tipword carries 0x1000. With a plain model 12 tipword the
// flags print as time names instead.
TEST(ClimateLines, ResultLines) {
    struct Case {
        int status;
        std::uint16_t reading;
        int model, tipword;
        std::array<std::uint16_t, 5> g;
        bool cold;
        const char* line;
    };
    const Case cases[] = {
        {1005, 850, 12, 12, {}, false, "T> modb#3; S/N=12; Climatic (+85.0)  OK : 1005"},
        {1012,
         65336,
         22,
         22,
         {0, 0, 1, 0, 0},
         true,
         "T> ERROR:1012; modb#3; S/N=12; Climatic (-20.0)  FAILS in: R3; "},
        {1012,
         200,
         12,
         0x1000 | 12,
         {1, 0, 1, 1, 0},
         false,
         "T> ERROR:1012; modb#3; S/N=12; Climatic (+20.0)  FAILS in: R1; R3; R4; "},
        {1012,
         200,
         12,
         12,
         {1, 1, 1, 1, 0},
         false,
         "T> ERROR:1012; modb#3; S/N=12; Climatic (+20.0)  FAILS in: 1.5ms5ms20ms"},
        {1012,
         200,
         12,
         12,
         {0, 1, 0, 0, 0},
         false,
         "T> ERROR:1012; modb#3; S/N=12; Climatic (+20.0)  FAILS in: 5ms"},
        {1011,
         999,
         16,
         16,
         {1, 0, 0, 0, 1},
         false,
         "T> ERROR:1011; modb#3; S/N=12; Climatic (+99.9)  FAILS in: R1; R5; "},
        {4003, 1000, 12, 12, {}, true, "T> ERROR:4003 (flash) modb#3; S/N=12; Climatic (-6453.6) "},
    };
    for (const Case& c : cases) {
        // cold starts at the opposite of the expected value, so the check below proves
        // climateResultLine writes its out-parameter rather than leaving it untouched.
        bool cold = !c.cold;
        EXPECT_EQ(climateResultLine("T", c.status, 3, 12, c.reading, c.model, c.tipword, c.g, cold), c.line);
        EXPECT_EQ(cold, c.cold) << c.line;
    }
    EXPECT_EQ(climateJumperLine("T", 1019, 4, 9),
              "T> ERROR:1019: modb#4; Vnum=9; Reserve program switch is ON;");
    EXPECT_EQ(climateThermalLine("T", 4, 9), "T> ERROR: Modb#4; Vnum=9; Thermal sensor does not work;");
    // The cold and warm no-result lines differ in more than the sign ("Nd" against "Modb",
    // "TimeOut;" against "Timeout"), and the file contents compared in the bus test rely on these
    // exact spellings.
    EXPECT_EQ(climateNoResultLine("T", 4, 9, true), "T> Climatic(-) fails; Nd4, S/N=9; TimeOut;");
    EXPECT_EQ(climateNoResultLine("T", 4, 9, false), "T> Climatic(+) fails; Modb#4, S/N=9; Timeout");
}

// Adds simulated sensors that all see one climate chamber, each with its own self-test offset,
// duration, result code and flag registers.
class ClimateOnBus : public BusTest {
protected:
    sensorsim::Sensor& add(int address, int model, int offset, int runMs, int code,
                           std::array<std::uint16_t, 10> rez = {}) {
        // The serial number is 300 plus the address, which is where S/N=303 for address 3 in the
        // expected lines comes from.
        sensorsim::SensorConfig c = sensor(address, model, 350, 300 + address);
        c.selfTest.chamber = chamber;
        c.selfTest.temperOffset = offset;
        c.selfTest.runMs = runMs;
        c.selfTest.code = code;
        c.selfTest.rez = rez;
        return sim.bus.addSensor(c);
    }
    // Shared by every sensor added through add, so one set call on it moves all of them together.
    std::shared_ptr<sensorsim::ClimateChamber> chamber = std::make_shared<sensorsim::ClimateChamber>();
};

// Registers read back from the sensors after the run: the status the program writes, the climate
// flag left on a finished warm sensor, and the clock register.
constexpr std::uint16_t kStatus = 1800, kClimatFlag = 1854, kSclk = 368;

TEST_F(ClimateOnBus, MixedBusWithLateColdStartTimeOutAndLostSensor) {
    // Each sensor's reading is this chamber value plus its offset. The warm sensor's 1050 gives
    // 850, printed as +85.0 in climat+.txt, while an offset of 0 leaves −200, printed as −20.0 in
    // climat-.txt.
    chamber->set(-200);
    sensorsim::Sensor& warm = add(3, 12, 1050, 0, 1005);
    sensorsim::Sensor& cold3d = add(4, 16, 0, 0, 1012, {1, 0, 0, 0, 1});
    // A start reading of exactly 1000 counts as cold in both places: deferred, then started.
    sensorsim::Sensor& edge3d = add(5, 16, 1200, 0, 1000);
    add(6, 22, 0, 0, 1012, {0, 0, 1, 0, 0});
    // A 600000 ms run outlasts the shortened time-out; at −200 this sensor is cold, so it ends as
    // the "Nd7 ... TimeOut;" line in climat-.txt.
    sensorsim::Sensor& slow = add(7, 12, 0, 600000, 1000);
    // Offset 400 makes this sensor warm (200), so once it goes silent it is reported in
    // climat+.txt and gets the HI DEV memo.
    sensorsim::Sensor& dropping = add(8, 12, 400, 600000, 1000);
    // Code 1019 classes as Jumper and yields the reserve-switch line in place of a result line.
    sensorsim::Sensor& jumper = add(9, 14, 0, 0, 1019);
    sensorsim::Sensor& thermal = add(10, 12, 0, 100, 1000);
    sensorsim::SelfTestSettings broken = thermal.config().selfTest;
    broken.thermalBroken = true;
    thermal.setSelfTest(broken);
    // Register 319 stays unanswered on this sensor, so reading its type fails and the sensor is
    // skipped without its status being written.
    sensorsim::Sensor& typeless = add(12, 12, 0, 100, 1000);
    sensorsim::Faults noType;
    noType.silentReadRegister = 319;
    typeless.setFaults(noType);
    // Built without add, so its serial number is 0; with offset 400 and a long run it ends as the
    // warm "S/N=0" time-out.
    sensorsim::SensorConfig unnumbered = sensor(13, 12, 350, 0);
    unnumbered.selfTest.chamber = chamber;
    unnumbered.selfTest.temperOffset = 400;
    unnumbered.selfTest.runMs = 600000;
    sim.bus.addSensor(unnumbered);
    start();
    // The sensors that finish do so in the run's first pass, far inside its time-out, which runs
    // out at a shorter scale; the cold 3D sensors' heating wait is not looked at.
    const testutil::ProgramTimeScale shorterTimeOut{0.003};
    // The seeded line shows that climat+.txt is appended to, not replaced. climat-.txt is not
    // seeded and holds only this run's lines.
    ASSERT_TRUE(platform::writeTextLines(work / "climat+.txt", {"earlier"}));
    // The sensor goes silent only after its self-test has started, so it is lost in the middle of
    // the run rather than before it.
    const testutil::ActWhen drop(
        "the dropping sensor's self-test started", [&] { return dropping.selfTestRuns() > 0; },
        [&] {
            sensorsim::Faults silent;
            silent.silent = true;
            dropping.setFaults(silent);
        },
        std::chrono::seconds(30), {}, std::chrono::milliseconds(2));
    w->cbUR[0]->setChecked(true);
    // The boxes are set without running their handlers; the run clears both at its end, unlike the
    // sensorless run below.
    SetCheckedSilent(w->cbclimat130, true);
    SetCheckedSilent(w->cb3g, true);
    w->btDO->click();

    EXPECT_EQ(cold3d.selfTestRuns(), 1) << "the cold 3D sensor was started late, after a 12 on the bus";
    EXPECT_EQ(edge3d.selfTestRuns(), 1);
    EXPECT_EQ(warm.selfTestRuns(), 1) << "the late start is for the deferred sensors only";
    EXPECT_EQ(warm.reg(kClimatFlag), 1);
    EXPECT_EQ(typeless.selfTestRuns(), 0) << "a sensor without its type is skipped";
    EXPECT_EQ(typeless.written().count(kStatus), 0u);
    EXPECT_TRUE(logHas("Modb = 12. TIP read error."));
    EXPECT_TRUE(logHas("Time out; Some sensor(s) left connection;"));
    EXPECT_EQ(jumper.reg(kSclk), 3) << "model 14 gets its clock back whatever model came last";
    EXPECT_EQ(slow.reg(kSclk), 0);
    EXPECT_TRUE(memoHas("!!! ERR: ND8; HI DEV !!!"));
    EXPECT_FALSE(memoHas("!!! ERR: ND7; HI DEV !!!"));
    EXPECT_FALSE(w->cbclimat130->isChecked());
    EXPECT_FALSE(w->cb3g->isChecked());
    // Addresses 3 to 10, 12 and 13 make 10 sensors, the typeless one included.
    EXPECT_EQ(dev_link->ncon, 10);
    EXPECT_TRUE(logHas((work / "climat-.txt").string()));

    // The warm results and time-outs go here, and the thermal failure line is written to both
    // files.
    const std::vector<std::string> plus = {
        "earlier",
        "<time>> ERROR: Modb#10; Vnum=310; Thermal sensor does not work;",
        "<time>> modb#3; S/N=303; Climatic (+85.0)  OK : 1005",
        "<time>> Climatic(+) fails; Modb#8, S/N=308; Timeout",
        "<time>> Climatic(+) fails; Modb#13, S/N=0; Timeout",
    };
    EXPECT_EQ(masked(lines(work / "climat+.txt")), plus);
    const std::vector<std::string> minus = {
        "<time>> ERROR: Modb#10; Vnum=310; Thermal sensor does not work;",
        "<time>> ERROR:1012; modb#4; S/N=304; Climatic (-20.0)  FAILS in: R1; R5; ",
        "<time>> modb#5; S/N=305; Climatic (-6453.6)  OK : 1000",
        "<time>> ERROR:1012; modb#6; S/N=306; Climatic (-20.0)  FAILS in: R3; ",
        "<time>> ERROR:1019: modb#9; Vnum=309; Reserve program switch is ON;",
        "<time>> Climatic(-) fails; Nd7, S/N=307; TimeOut;",
    };
    EXPECT_EQ(masked(lines(work / "climat-.txt")), minus);
    // The report holds the result lines in address order, then the cold time-out before the warm
    // ones; it leaves out the thermal lines and the seeded line.
    const std::vector<std::string> report = {
        "<time>> modb#3; S/N=303; Climatic (+85.0)  OK : 1005",
        "<time>> ERROR:1012; modb#4; S/N=304; Climatic (-20.0)  FAILS in: R1; R5; ",
        "<time>> modb#5; S/N=305; Climatic (-6453.6)  OK : 1000",
        "<time>> ERROR:1012; modb#6; S/N=306; Climatic (-20.0)  FAILS in: R3; ",
        "<time>> ERROR:1019: modb#9; Vnum=309; Reserve program switch is ON;",
        "<time>> Climatic(-) fails; Nd7, S/N=307; TimeOut;",
        "<time>> Climatic(+) fails; Modb#8, S/N=308; Timeout",
        "<time>> Climatic(+) fails; Modb#13, S/N=0; Timeout",
    };
    EXPECT_EQ(masked(lines(work / getdevname(12) / "report1.txt")), report);
}

// With no sensor on the bus the step fails before writing either file and leaves its box checked.
TEST_F(ClimateOnBus, NoSensorWritesNothingAndKeepsTheBoxes) {
    start();
    SetCheckedSilent(w->cbclimat130, true);
    EXPECT_EQ(w->climat130(), StepResult::Failed);
    EXPECT_TRUE(logHas("0 sensors found."));
    EXPECT_FALSE(std::filesystem::exists(work / "climat+.txt"));
    EXPECT_FALSE(std::filesystem::exists(work / "climat-.txt"));
    EXPECT_TRUE(w->cbclimat130->isChecked());
}

}  // namespace
}  // namespace prodtest
