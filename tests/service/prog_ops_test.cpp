// The loader's operations through a pseudo-terminal against simulated sensors of both firmware
// generations: the information report and the window's lists, the boot program, the parameter
// sets, the factory settings, the restart, the first generation's flash service and raw block
// exchange, and the sensor's faults.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "common/connect_fixture.h"
#include "common/link_time_scale.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "mainwindow/cmdline.h"
#include "platform/ui/memo_lines.h"
#include "service/prog.h"
#include "service/prog_flash.h"

namespace progops {
namespace {

// INF blocks of the two generations.
constexpr std::uint16_t kInf = 64908;
constexpr std::uint16_t kInf1 = 64981;
constexpr std::uint16_t kRunning = 65500;
constexpr std::uint16_t kRunning1 = 64852;
constexpr std::uint16_t kResult2 = 65020;

class Loader : public connecttest::ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        cmdln_state = 1;
    }
    void TearDown() override {
        cmdln_state = 1;
        ConnectTest::TearDown();
    }
    sensorsim::Sensor& sensor(int address, int version,
                              const std::function<void(sensorsim::SensorConfig&)>& tweak = {}) {
        sensorsim::SensorConfig c = linktest::sensorAt(address, version);
        // No test here times the session's opening: within the link's pause at the scale.
        c.sessionDelayMs = 20;
        if (tweak) tweak(c);
        return sim.bus.addSensor(c);
    }
    // The program's own command-line timer would run the test binary's (empty) command line,
    // which closes the firmware window: the tests run the handlers themselves.
    void begin() {
        start();
        form->tcmdln->stop();
        form->TRemotectrl->stop();
    }
    void connectTo(int address) {
        typeAddress(std::to_string(address).c_str());
        form->BitBtn1Click();
        ASSERT_GE(dev_link->t_connect, 2);
        ASSERT_EQ(dev_link->nd0, address);
        mark = oplog->str1().size();
    }
    // The log lines since the last mark.
    std::vector<std::string> lines() const {
        return {oplog->str1().begin() + static_cast<std::ptrdiff_t>(mark), oplog->str1().end()};
    }
    bool logged(const std::string& line) const {
        const auto l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    void newMark() { mark = oplog->str1().size(); }

    std::size_t mark = 0;
    // The loader's pauses for the sensor's restart and erase at the scale.
    testutil::ProgramTimeScale pauses{0.1};
};

TEST_F(Loader, ShowingTheWindowReportsIntoItsMemoAndSetsTheLists) {
    sensor(5, 350);
    begin();
    connectTo(5);
    Prog->Show();
    ASSERT_TRUE(Prog->isVisible());
    EXPECT_TRUE(Prog->Memo1->toPlainText().contains(QStringLiteral("Bootable program: 1")))
        << Prog->Memo1->toPlainText().toStdString();
    EXPECT_TRUE(Prog->Memo1->toPlainText().contains(QString::fromUtf8("Firmware №1 version: 350")));
    EXPECT_EQ(Prog->CBSlpSec->currentIndex(), 1);
    EXPECT_EQ(Prog->boot_sec, 1);
    EXPECT_EQ(Prog->prog_buf.size(), 393217u);
    EXPECT_TRUE(Prog->BTInf->isEnabled());
    EXPECT_TRUE(form->isEnabled());
    Prog->Close();
    EXPECT_TRUE(Prog->prog_buf.empty());
    EXPECT_NE(oplog->str2, Prog->Memo1) << "the closed window no longer takes the log";
}

TEST_F(Loader, TwoWireSensorIsNotReportedOnShowing) {
    sensor(5, 350, [](auto& c) { c.model = 21; });
    begin();
    connectTo(5);
    Prog->Show();
    EXPECT_FALSE(logged(std::string(73, '*')));
    Prog->infa(5);
    EXPECT_TRUE(logged("Unable for 2 wire sensors"));
}

TEST_F(Loader, CurrentReportFailsOnAnInfBlockWithoutItsMarker) {
    auto& s = sensor(5, 350);
    begin();
    connectTo(5);
    s.setReg(kInf, 57);
    Prog->boot_sec = -1;
    EXPECT_NE(Prog->infa(5), 0);
    EXPECT_TRUE(logged("Error reading INF"));
    EXPECT_EQ(Prog->boot_sec, -1);
}

struct FirstReportCase {
    const char* name;
    std::function<void(sensorsim::FirstGenSettings&, int& boot)> tweak;
    std::vector<std::string> expected;  // lines the report holds
    int running, binding, bootSec;
    std::uint16_t reserveType;
};

TEST_F(Loader, FirstGenerationReportAndLists) {
    // Nothing here is timed on the line: the link's reply waits and polls at the scale.
    const testutil::LinkTimesScaled linkTimes;
    const std::vector<FirstReportCase> cases = {
        {"signed reserve, program 1 runs, 1 MBit",
         [](auto&, int&) {},
         {"Flash type: 1 MBit ", "Bootable program: №1", "Running program: №1",
          "  Name of the firmware: RESERVE", "  Name of the firmware: KAV-P1",
          "  Set of parameters for program №1"},
         1,
         2,
         2,
         15},
        {"4 MBit flash, program 2 boots",
         [](auto& f, int& boot) {
             f.fourMbit = true;
             boot = 2;
         },
         {"Flash type: 4 MBit ", "Running program: №2", "  Name of the firmware: KAV-P2"},
         2,
         3,
         4,
         15},
        {"flash kind unreadable: 1 MBit assumed, the report goes on",
         [](auto& f, int&) {
             f.fourMbit = true;
             f.flashKindFails = true;
         },
         {"Flash type: 1 MBit ", "Bootable program: №1"},
         1,
         2,
         2,
         15},
        {"unsigned reserve not running: slot 0 from the INF block",
         [](auto& f, int&) {
             f.programs[0].signature = false;
             f.programs[0].type = 9;
         },
         {"  The required type of the parameters set: 9", "  Name of the firmware: RESERVE"},
         1,
         2,
         2,
         0},
        {"unsigned reserve running: it names itself",
         [](auto& f, int& boot) {
             f.programs[0].signature = false;
             f.programs[0].type = 8;
             boot = 0;
         },
         {"Running program: №0", "  The required type of the parameters set: 8"},
         0,
         1,
         0,
         8},
    };
    int address = 10;
    for (const auto& c : cases) {
        sensor(address++, 150, [&c](auto& cfg) {
            int boot = 1;
            c.tweak(cfg.programSlots.firstGen, boot);
            cfg.programSlots.bootSlot = boot;
        });
    }
    begin();
    address = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reserve_ps_type = 0;
        connectTo(address++);
        ASSERT_EQ(Prog->infa(static_cast<std::uint16_t>(dev_link->nd0)), 0);
        for (const auto& line : c.expected) EXPECT_TRUE(logged(line)) << line;
        EXPECT_EQ(lines().back(), std::string(49, '='));
        EXPECT_EQ(Prog->CBSec->currentIndex(), c.running);
        EXPECT_EQ(Prog->CBBP->currentIndex(), c.binding);
        EXPECT_EQ(Prog->boot_sec, c.bootSec);
        EXPECT_EQ(reserve_ps_type, c.reserveType);
    }
}

TEST_F(Loader, FirstGenerationBootProgram) {
    // Nothing here is timed on the line: the link's reply waits and polls at the scale.
    const testutil::LinkTimesScaled linkTimes;
    auto& s = sensor(5, 150);
    auto& big = sensor(6, 150, [](auto& c) { c.programSlots.firstGen.fourMbit = true; });
    begin();
    connectTo(5);
    // Program 1 with its checksum: set, saved, and running after a restart.
    EXPECT_EQ(Prog->SLP(5, 2, 1), 0);
    EXPECT_TRUE(logged("-slp2"));
    EXPECT_TRUE(logged("Program 1 has been set as bootable"));
    EXPECT_EQ(cmdln_state, 0);
    EXPECT_EQ(Prog->resetDev(5), 0);
    EXPECT_EQ(s.reg(kRunning1), 512);

    // A wrong LRC in the INF block: nothing is written.
    cmdln_state = 1;
    connectTo(5);
    s.setReg(kInf1 + 15 + 9 * 2, 1234);
    EXPECT_EQ(Prog->SLP(5, 4, 1), 3);
    EXPECT_TRUE(logged("CRC does not match"));
    EXPECT_EQ(s.reg(kInf1 + 5), 1);
    EXPECT_EQ(cmdln_state, 1);
    // ... which without the check does not matter.
    EXPECT_EQ(Prog->SLP(5, 4, 0), 0);
    EXPECT_EQ(s.reg(kInf1 + 5), 2);
    // The reserve program is never checked.
    s.setReg(kInf1 + 15, 4321);
    EXPECT_EQ(Prog->SLP(5, 0, 1), 0);
    EXPECT_EQ(s.reg(kInf1 + 5), 0);

    // Program 2 on the 4 MBit flash: its sector code is 8.
    connectTo(6);
    EXPECT_EQ(Prog->SLP(6, 4, 1), 0);
    EXPECT_EQ(big.reg(64888), 8);
    EXPECT_EQ(big.reg(kInf1 + 5), 2);
}

TEST_F(Loader, FirstGenerationRefusedInfSaveIsAFailure) {
    // Nothing here is timed on the line: the link's reply waits and polls at the scale.
    const testutil::LinkTimesScaled linkTimes;
    auto& s = sensor(5, 150, [](auto& c) { c.programSlots.firstGen.infSaveRefused = true; });
    begin();
    connectTo(5);
    EXPECT_EQ(Prog->SLP(5, 4, 0), 1001);
    EXPECT_TRUE(logged("Error writing INF"));
    EXPECT_FALSE(logged("Program 2 has been set as bootable"));
    EXPECT_EQ(cmdln_state, 1);
    EXPECT_EQ(Prog->SBP(5, 2, 2, 0), 1001);
    const auto l = lines();
    EXPECT_EQ(std::count(l.begin(), l.end(), "Error writing INF"), 2);
    EXPECT_EQ(cmdln_state, 1);
    // Not saved: the restart brings back the old boot program.
    Prog->resetDev(5);
    EXPECT_EQ(s.reg(kInf1 + 5), 1);
    EXPECT_EQ(s.reg(kRunning1), 512);
}

TEST_F(Loader, FirstGenerationParameterSets) {
    // Nothing here is timed on the line: the link's reply waits and polls at the scale.
    const testutil::LinkTimesScaled linkTimes;
    auto& s = sensor(5, 150, [](auto& c) { c.programSlots.firstGen.setTypes = {15, 0, 16}; });
    begin();
    connectTo(5);
    struct Case {
        const char* name;
        std::uint16_t ns, nbp, bpTip;
        int result;
        std::vector<std::string> expected;
        std::uint16_t binding;  // INF record word +0 of the slot afterwards
    };
    const Case cases[] = {
        {"same type: bound",
         2,
         1,
         0,
         0,
         {"Set of parameters from program 0 was associated with program 1"},
         1},
        {"type differs, checked: refused, nothing written",
         2,
         3,
         0,
         0,
         {"Set of parameters version does not match  for this firmware"},
         1},
        {"type differs, unchecked: bound all the same",
         2,
         3,
         1,
         0,
         {"Set of parameters version does not match  for this firmware",
          "Set of parameters from program 2 was associated with program 1"},
         3},
        {"set that does not exist", 2, 2, 1, 131, {"Set of parameters for the 1 firmware does not exist"}, 3},
        {"disabled", 2, 0, 0, 0, {"Set of parameters for program 1 was disabled"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newMark();
        cmdln_state = 1;
        EXPECT_EQ(Prog->SBP(5, c.ns, c.nbp, c.bpTip), c.result);
        for (const auto& line : c.expected) EXPECT_TRUE(logged(line)) << line;
        EXPECT_EQ(s.reg(kInf1 + 8 + 9), c.binding);
        EXPECT_EQ(cmdln_state, c.result == 0 ? 0 : 1);
    }
}

// The reserve program's record may require no type: the type its signature gives stands in.
TEST_F(Loader, FirstGenerationReserveTypeStandsInForAnEmptyRecordType) {
    // Nothing here is timed on the line: the link's reply waits and polls at the scale.
    const testutil::LinkTimesScaled linkTimes;
    auto& s = sensor(5, 150, [](auto& c) {
        c.programSlots.firstGen.programs[0].type = 7;
        c.programSlots.firstGen.setTypes = {15, 7, 16};
    });
    begin();
    connectTo(5);
    ASSERT_EQ(Prog->infa(5), 0);
    ASSERT_EQ(reserve_ps_type, 7);
    s.setReg(kInf1 + 9, 0);  // slot 0 requires no type of its own
    newMark();
    EXPECT_EQ(Prog->SBP(5, 0, 1, 0), 0);
    EXPECT_TRUE(logged("Set of parameters version does not match  for this firmware")) << "15 is not 7";
    EXPECT_EQ(s.reg(kInf1 + 8), 1) << "the binding stayed";
    newMark();
    EXPECT_EQ(Prog->SBP(5, 0, 2, 0), 0);
    EXPECT_TRUE(logged("Set of parameters from program 1 was associated with program 0"));
    EXPECT_EQ(s.reg(kInf1 + 8), 2);
}

TEST_F(Loader, CurrentGenerationBootProgram) {
    auto& s = sensor(5, 350, [](auto& c) { c.programSlots.programs[2] = {360, 0x00010002, {1, 0, 0, 0}}; });
    begin();
    connectTo(5);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::uint8_t sec, lrc;
        int result;
        std::string line;
        int boot;
    };
    const Case cases[] = {
        {"slot 2 with its checksum", [] {}, 4, 1, 0, "Program 2 has been set as bootable", 2},
        {"sec 1 is slot 0", [] {}, 1, 0, 0, "Program 0 has been set as bootable", 0},
        {"sec 5 is slot 2", [] {}, 5, 0, 0, "Program 2 has been set as bootable", 2},
        {"a wrong CRC in the slot record, checked", [&s] { s.setReg(kInf + 37 + 12, 7); }, 2, 1, 1003,
         "Error: CRC does not match", 2},
        {"... not checked", [] {}, 2, 0, 0, "Program 1 has been set as bootable", 1},
        {"an empty slot", [&s] { s.setReg(kInf + 24 + 4, 150); }, 0, 0, 1001,
         "Error: This program does not exist", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        newMark();
        cmdln_state = 1;
        EXPECT_EQ(Prog->SLP(5, c.sec, c.lrc), c.result);
        EXPECT_TRUE(logged(c.line)) << c.line;
        EXPECT_EQ(s.reg(kInf + 4), c.boot);
        EXPECT_EQ(cmdln_state, c.result == 0 ? 0 : 1);
    }
    // The boot program runs after a restart.
    EXPECT_EQ(Prog->resetDev(5), 0);
    EXPECT_EQ(s.reg(kRunning), 1);
}

// A command the sensor never finishes: the 256 an earlier command left in the second result
// register must not be taken for its end.
TEST_F(Loader, CurrentGenerationCommandThatNeverFinishes) {
    // Nothing here is timed on the line: the link's reply waits and polls at the scale.
    const testutil::LinkTimesScaled linkTimes;
    auto& s = sensor(5, 350, [](auto& c) { c.programSlots.commandNeverFinishes = true; });
    begin();
    connectTo(5);
    s.setReg(kResult2, 256);
    EXPECT_EQ(Prog->SLP(5, 0, 0), 3);
    EXPECT_TRUE(logged("SLP timeout"));
    EXPECT_FALSE(logged("Program 0 has been set as bootable"));
    EXPECT_EQ(s.reg(kInf + 4), 1);
    EXPECT_EQ(cmdln_state, 1);
    // The binding reads and logs the register all the same: it still holds the argument.
    newMark();
    EXPECT_EQ(Prog->SBP(5, 1, 1, 1), 1000 + 257);
    EXPECT_TRUE(logged("Result = 257"));
    EXPECT_EQ(cmdln_state, 1);
}

TEST_F(Loader, CurrentGenerationParameterSets) {
    auto& s = sensor(5, 350);
    begin();
    connectTo(5);
    struct Case {
        const char* name;
        std::uint16_t ns, nbp, bpTip;
        int result;
        std::string line;
    };
    const Case cases[] = {
        {"version checked and different", 1, 1, 0, 1004,
         "Set of parameters version does not match  for this firmware"},
        {"unchecked", 1, 1, 1, 0, "For firmware 1: associated \r\nprograms 0 set of parameters"},
        {"no such target", 4, 1, 1, 1001, "Invalid destination program"},
        {"the set of an empty slot", 1, 3, 1, 1255, "Set of parameters does not exist"},
        {"disabled", 0, 0, 1, 0, "For firmware 0: set of parameters was disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newMark();
        cmdln_state = 1;
        EXPECT_EQ(Prog->SBP(5, c.ns, c.nbp, c.bpTip), c.result);
        EXPECT_TRUE(logged(c.line)) << c.line;
        EXPECT_EQ(cmdln_state, c.result == 0 ? 0 : 1);
    }
    EXPECT_EQ(s.reg(kInf + 37), 2);
    EXPECT_EQ(s.reg(kInf + 38), 5632);
    EXPECT_EQ(s.reg(kInf + 24), 0);
}

TEST_F(Loader, FactorySettingsOfATwoWireSensor) {
    auto& s = sensor(5, 350, [](auto& c) { c.model = 21; });
    begin();
    connectTo(5);
    const int restarts = s.restarts();
    Prog->btsbp0Click();
    for (const char* line :
         {"Set default params ok", "Waiting for reset...", "Set default amp. line ok", "SBP ok"})
        EXPECT_TRUE(logged(line)) << line;
    const auto cmds = s.commands();
    for (std::uint16_t code : {29, 79, 111})
        EXPECT_NE(std::find(cmds.begin(), cmds.end(), code), cmds.end()) << code;
    EXPECT_EQ(s.restarts(), restarts + 1);
    EXPECT_EQ(busy.sum(), 0);
}

// The boot slot a report read belongs to its sensor: the factory settings of another one ask
// that one's report.
TEST_F(Loader, FactorySettingsTakeTheBootProgramOfTheSensorAtHand) {
    auto& first = sensor(5, 350);
    auto& second = sensor(6, 350, [](auto& c) { c.programSlots.bootSlot = 0; });
    begin();
    connectTo(5);
    ASSERT_EQ(Prog->infa(5), 0);
    ASSERT_EQ(Prog->boot_sec, 1);
    connectTo(6);
    Prog->btsbp0Click();
    EXPECT_TRUE(logged("For firmware 0: set of parameters was disabled"));
    EXPECT_EQ(second.reg(kInf + 24), 0) << "the boot program of this sensor lost its set";
    EXPECT_EQ(second.reg(kInf + 37), 1) << "program 1 of this sensor kept its set";
    EXPECT_EQ(first.reg(kInf + 37), 1);
}

TEST_F(Loader, RestartFindsTheSensorAgainOrSaysItMoved) {
    auto& s = sensor(5, 350);
    sensor(6, 350, [](auto& c) { c.programSlots.addressAfterRestart = 9; });
    begin();
    connectTo(5);
    const int restarts = s.restarts();
    EXPECT_EQ(Prog->resetDev(5), 0);
    EXPECT_TRUE(logged("Reboot done"));
    EXPECT_EQ(s.restarts(), restarts + 1);
    connectTo(6);
    EXPECT_EQ(Prog->resetDev(6), 1);
    EXPECT_TRUE(logged("Sensor does not answer, modbus address was possibly changed"));
    EXPECT_FALSE(logged("Reboot done"));
}

TEST_F(Loader, FirstGenerationFlashServiceAndRawBlocks) {
    auto& s = sensor(5, 150);
    begin();
    connectTo(5);
    dev_link->sconnect(dev_link->ncom0, 5, tcol::SearchMode::DeviceConnection, 1, 0);
    ASSERT_EQ(dev_link->t_connect, 3);
    ASSERT_EQ(GetFlashType(), 1);
    EXPECT_EQ(flash_mult, 1);

    // Erase program 1: both its sectors on the 1 MBit flash.
    EXPECT_EQ(EraseProg(2), 0);
    EXPECT_TRUE(logged("Memory is cleared"));
    for (std::uint16_t code : {2, 3}) {
        const auto bytes = s.flashSector(code);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; }))
            << code;
    }
    EXPECT_NE(s.flashSector(0)[0], 0xFF) << "the reserve program stays";

    // The raw exchange: a flash read command by block write, its result by block read.
    ASSERT_TRUE(writeRegister(64888, 0, {.attempts = 10, .priority = 1, .address = 5}));
    ASSERT_TRUE(writeRegister(64882, 645, {.attempts = 10, .priority = 1, .address = 5}));
    ASSERT_TRUE(writeRegister(64878, 2, {.attempts = 10, .priority = 1, .address = 5}));
    const std::uint16_t command[] = {10};
    EXPECT_EQ(wblock(77, command, 1), 0) << "the block goes to the link's device whatever nd says";
    std::uint16_t words[3] = {};
    EXPECT_EQ(rblock(5, words, 3), 0);
    EXPECT_EQ(words[0], 256);
    EXPECT_EQ(words[1], 10);
    EXPECT_EQ(words[2] >> 4, 1024) << "the signature marker of the reserve program";
    EXPECT_EQ(rblock(6, words, 3), 1) << "nobody answers address 6";

    // A read longer than the reply buffer copies no further than the buffer.
    std::vector<std::uint16_t> many(500, 0xABCD);
    EXPECT_EQ(rblock(5, many.data(), 500), 2);
    EXPECT_EQ(many[0], 256);
    EXPECT_EQ(many[448], 0xABCD);
    EXPECT_EQ(many[499], 0xABCD);
}

}  // namespace
}  // namespace progops
