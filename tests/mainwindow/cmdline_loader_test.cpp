// The command line and scripts running the firmware loader's real operations against the
// simulated sensor: what the sensor is left with, the log, the command-line outcome and the
// script's line outcomes.
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

#include "cnf_fixture.h"
#include "common/act_when.h"
#include "common/link_time_scale.h"
#include "common/wait.h"
#include "service/prog.h"

namespace cnftest {
namespace {

// Base register of the sensor's information block in the simulator; fields are reached by offsets
// from it, and kInf+4 reads back as the bootable program number, so "slp 2" leaves 1 there.
constexpr std::uint16_t kInf = 64908;

// Fixture that runs the loader window's real operations against sensor5 rather than a fake, and
// keeps a log mark so that each test sees only the lines it added.
class LoaderCommandLine : public CnfOnSim {
protected:
    void SetUp() override {
        CnfOnSim::SetUp();
        // This must come after CnfOnSim::SetUp, which installs the recording fake; null makes the
        // dispatcher reach the real loader.
        setFirmwareOpsForTesting(nullptr);  // the loader window's own operations
        // No test here times the erase.
        sensor5->setTransferFaults(sensorsim::TransferFaults{.eraseMs = 300});
        // The mark is taken after startup, so the program's opening lines never count; tests with
        // a second phase move it again.
        mark = oplog->str1().size();
    }
    // Builds argv as the program's own command line would, with "kavcfg" in slot 0 and the words
    // from slot 1 on, and returns docmdline's code.
    int dispatch(const std::vector<std::string>& line) {
        CmdArgs a;
        a[0] = "kavcfg";
        for (std::size_t i = 0; i < line.size(); ++i) a[i + 1] = line[i];
        return docmdline(a);
    }
    // Copies the log from the mark to its end.
    std::vector<std::string> lines() const {
        return {oplog->str1().begin() + static_cast<std::ptrdiff_t>(mark), oplog->str1().end()};
    }
    std::size_t mark = 0;
    // The loader's pauses for the sensor's restart, erase and trial boot at the scale.
    testutil::ProgramTimeScale pauses{0.1};
};

// The window starts hidden, so the operation shows it itself; the exact count of one catches a
// second report printed when the window appears.
TEST_F(LoaderCommandLine, InformationIsReportedOnceOnAFreshWindow) {
    ASSERT_FALSE(Prog->isVisible());
    EXPECT_EQ(dispatch({"5", "-inf"}), 0);
    const auto log = lines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Bootable program: 1"), 1)
        << "not once for the show as well";
    EXPECT_TRUE(has(lines(), "Firmware №1 version: 350"));
}

TEST_F(LoaderCommandLine, InformationThatCannotBeReadFails) {
    // With the marker cleared the loader cannot read the block, and the command line answers -1.
    sensor5->setReg(kInf, 0);  // no marker
    EXPECT_EQ(dispatch({"5", "-inf"}), -1);
    EXPECT_TRUE(has(lines(), "Error reading INF"));
}

TEST_F(LoaderCommandLine, BootProgramIsSetAndTheRunCompletes) {
    // Zeroed first, so the 1 read afterwards proves that the sensor was written.
    sensor5->setReg(kInf + 4, 0);
    EXPECT_EQ(dispatch({"5", "-slp", "2"}), 0);
    EXPECT_EQ(sensor5->reg(kInf + 4), 1);
    EXPECT_TRUE(has(lines(), "Program 1 has been set as bootable"));
    EXPECT_EQ(cmdln_state, 0);
    EXPECT_EQ(loopEnds.size(), 1u) << "a completed run ends the program";
}

// A refused operation returns nonzero, leaves cmdln_state pending at 1 and does not end the
// program.
TEST_F(LoaderCommandLine, ParameterSetTheSensorRefusesLeavesTheRunOpen) {
    // Slot 2 of this sensor holds no program: the sensor names no valid target.
    EXPECT_NE(dispatch({"5", "-sbp", "2", "1"}), 0);
    EXPECT_TRUE(has(lines(), "Invalid destination program"));
    EXPECT_EQ(cmdln_state, 1);
    EXPECT_TRUE(loopEnds.empty());
}

TEST_F(LoaderCommandLine, ParameterSetIsGenerated) {
    EXPECT_EQ(dispatch({"5", "-sbp"}), 0);
    const auto log = lines();
    // The success line is searched only after the "-sbp" echo, so a line logged earlier cannot
    // satisfy the check.
    const auto sbp = std::find(log.begin(), log.end(), "-sbp");
    ASSERT_NE(sbp, log.end());
    EXPECT_NE(std::find(sbp, log.end(), "Set of parameters has been generated"), log.end());
    const auto cmds = sensor5->commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), 30), cmds.end());
    EXPECT_EQ(cmdln_state, 0);
}

// The final check builds the summary from msg(32) around the script path; that line is the one
// logged when no line of the script failed.
TEST_F(LoaderCommandLine, ScriptRestartsSetsTheBootProgramAndReports) {
    sensor5->setReg(kInf + 4, 0);
    const int restarts = sensor5->restarts();
    const auto log = run({"d5", "reset", "slp 2", "inf"});
    EXPECT_EQ(sensor5->restarts(), restarts + 1);
    EXPECT_TRUE(has(log, "Reboot done"));
    EXPECT_TRUE(has(log, "Program 1 has been set as bootable"));
    EXPECT_TRUE(has(log, "Bootable program: 1"));
    EXPECT_EQ(sensor5->reg(kInf + 4), 1);
    EXPECT_TRUE(has(log, msg(32, 0) + (scripts / "script.cnf").string() + msg(32, 1))) << "no line failed";
}

TEST_F(LoaderCommandLine, ScriptLinesTheSensorRefusesFail) {
    // This uses the layout checked after the slot-2 load, where kInf+24+13*slot+4 holds that
    // slot's version; writing 150 into slot 1's field leaves the sensor with no program 1.
    sensor5->setReg(kInf + 24 + 13 + 4, 150);  // slot 1 empty now
    // "slp 2" now targets the missing program and fails; the second "d5" selects the sensor again
    // so that "inf" still runs, and the summary counts one failed line.
    const auto log = run({"d5", "slp 2", "d5", "inf"});
    EXPECT_TRUE(has(log, "Error: This program does not exist"));
    EXPECT_TRUE(has(log, "<slp 2>"));
    EXPECT_TRUE(has(log, msg(33) + (scripts / "script.cnf").string() + ": 1"));
}

// A current-generation image file: the length field, L payload bytes, the version record.
std::string imageBytes(std::uint32_t length, std::uint16_t version) {
    // The length goes in little-endian order in bytes 6 and 7, keeping only 16 bits; for example,
    // 1260 gives 0xEC then 0x04.
    std::string f{'\x01',
                  '\x02',
                  '\x03',
                  '\x00',
                  '\x00',
                  '\x00',
                  static_cast<char>(length & 0xFF),
                  static_cast<char>(length >> 8 & 0xFF)};
    // Payload bytes follow i*5+1 wrapped to a byte, so i=0 gives 1 and i=51 gives 0; the slot
    // check therefore detects shifted or dropped bytes.
    for (std::uint32_t i = 0; i < length; ++i) f += static_cast<char>(i * 5 + 1);
    // Five 16-bit values, the version first, each little-endian and padded with two zero bytes: 20
    // bytes in all, so the default image is 8+1260+20 = 1288 bytes.
    for (std::uint16_t v :
         {version, std::uint16_t{1}, std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{0}}) {
        f += static_cast<char>(v & 0xFF);
        f += static_cast<char>(v >> 8);
        f += std::string(2, '\0');
    }
    return f;
}

class LoaderLoads : public LoaderCommandLine {
protected:
    // Writes stem.bin into the scripts folder and returns the path without its extension, the form
    // the command line and script lines take; the bytes are kept for slotHolds.
    std::string image(const std::string& stem, std::uint32_t length = 126 * 10, std::uint16_t version = 371) {
        bytes = imageBytes(length, version);
        testutil::writeBytes(scripts / (stem + ".bin"), bytes);
        return (scripts / stem).string();
    }
    // Reads L back from bytes 6 and 7 of the last image written and compares L bytes from file
    // offset 4 with the start of the slot. Only the latest image() call counts.
    bool slotHolds(int slot) const {
        const std::vector<std::uint8_t> held = sensor5->slotImage(slot);
        const std::uint32_t L = static_cast<std::uint8_t>(bytes[6]) | static_cast<std::uint8_t>(bytes[7])
                                                                          << 8;
        return std::equal(bytes.begin() + 4, bytes.begin() + 4 + L, held.begin(),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    }
    std::string bytes;
};

TEST_F(LoaderLoads, CommandLineLoadEndsCompleted) {
    // The log is printed on failure, so a refused load shows the loader's own reason.
    EXPECT_EQ(dispatch({"5", image("fw"), "n", "a", "s"}), 0) << testing::PrintToString(lines());
    EXPECT_TRUE(has(lines(), "Firmware has been burned successfully"));
    EXPECT_TRUE(slotHolds(2));
    EXPECT_EQ(sensor5->reg(kInf + 4), 2) << "trial boot confirmed";
    EXPECT_EQ(cmdln_state, 0);
    EXPECT_EQ(loopEnds.size(), 1u) << "a completed run ends the program";
    // After the load the link is back at 9600 baud.
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
}

// The fake returns each nonzero code, and the state is reset to pending every round; a state still
// nonzero afterwards shows that only a 0 result completes a run.
TEST_F(LoaderLoads, OnlyZeroCountsAsCompleted) {
    FakeFirmware fake;
    setFirmwareOpsForTesting(&fake);
    for (int refused : {1024, 256, 23}) {
        fake.failures["writ"] = refused;
        cmdln_state = 1;
        dispatch({"5", image("fw"), "2"});
        EXPECT_NE(cmdln_state, 0) << refused;
    }
    EXPECT_TRUE(loopEnds.empty());
    // Back to the real operations for whatever runs before TearDown.
    setFirmwareOpsForTesting(nullptr);
}

TEST_F(LoaderLoads, ScriptLineLoadsTheImage) {
    image("fw");
    // The script names the file without folder or extension; it is looked up in the scripts folder
    // and lands in slot 1.
    const auto log = run({"d5", "w fw 2"});
    EXPECT_TRUE(has(log, "Firmware has been burned successfully")) << testing::PrintToString(log);
    EXPECT_TRUE(has(log, msg(32, 0) + (scripts / "script.cnf").string() + msg(32, 1))) << "no line failed";
    EXPECT_TRUE(slotHolds(1));
}

TEST_F(LoaderLoads, WindowLoadAtHighSpeedThenCommandLineAtNineSixHundredWithProgressSeen) {
    // 126*60 = 7560 payload bytes, enough blocks for the 20 ms timer to sample the bar several
    // times.
    const std::string stem = image("fw", 126 * 60);
    Prog->Show();
    form->MaskEdit1->setText(QStringLiteral("5"));
    Prog->Edit1->setText(QString::fromStdString(stem + ".bin"));
    Prog->RadioGroup1Items[0]->setChecked(true);
    Prog->RadioGroup2Items[1]->setChecked(true);
    Prog->CBTryReset->setChecked(false);
    // A timer of the UI thread sees the share of blocks grow while the load runs.
    std::vector<int> seen;
    // The timer can only fire if the load keeps the UI event loop running; samples are kept only
    // while a load is under way.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (Prog->loading()) seen.push_back(Prog->pbLoad->value());
    });
    watch.start(20);
    // Set after Show, so the lines logged when the window opens are excluded.
    mark = oplog->str1().size();
    Prog->BTWritClick();
    watch.stop();
    EXPECT_TRUE(has(lines(), "speed: 57600"));
    EXPECT_TRUE(has(lines(), "Firmware has been burned successfully")) << testing::PrintToString(lines());
    ASSERT_GE(seen.size(), 2u);
    EXPECT_LT(seen.front(), seen.back());
    // The bar never moves backwards during one load.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_FALSE(Prog->pbLoad->isVisible()) << "shown only during a load";
    EXPECT_TRUE(slotHolds(1));

    // Second phase: the command line loads a smaller image with version 372, and slotHolds now
    // compares against fw2.
    mark = oplog->str1().size();
    EXPECT_EQ(dispatch({"5", image("fw2", 126 * 5, 372), "4"}), 0) << testing::PrintToString(lines());
    EXPECT_TRUE(has(lines(), "speed: 9600"));
    EXPECT_TRUE(slotHolds(2));
    // Slot 2's version field reports the new image's version.
    EXPECT_EQ(sensor5->reg(kInf + 24 + 13 * 2 + 4), 372);
}

TEST_F(LoaderLoads, CloseDuringALoadWaitsForItsClosingLine) {
    // 126*20 = 2520 bytes, so blocks are still going out when the close arrives.
    const std::string stem = image("fw", 126 * 20);
    Prog->Show();
    form->MaskEdit1->setText(QStringLiteral("5"));
    Prog->Edit1->setText(QString::fromStdString(stem + ".bin"));
    Prog->RadioGroup1Items[0]->setChecked(true);
    Prog->CBTryReset->setChecked(false);
    // The window's close and the remote close arrive while blocks are still going out.
    bool asked = false;
    // Polls every 10 ms for up to 30 s, then closes the window and asks the program to end while
    // the load is running.
    const testutil::ActWhen closer(
        "the load under way with a block sent", [] { return Prog->loading() && Prog->pbLoad->value() > 0; },
        [&] {
            asked = true;
            form->close();
            form->endProgram();
        },
        std::chrono::seconds(30), [] {}, std::chrono::milliseconds(10));
    mark = oplog->str1().size();
    Prog->BTWritClick();
    ASSERT_TRUE(asked) << "the close came during the load";
    EXPECT_TRUE(has(lines(), "Firmware has been burned successfully")) << testing::PrintToString(lines());
    EXPECT_TRUE(slotHolds(1)) << "the load was not cut short";
    // Checked right after BTWritClick returns: the end was held back for as long as the load ran.
    EXPECT_TRUE(loopEnds.empty()) << "nothing ended while the load ran";
    // The postponed end arrives within 5 s once the load has finished.
    EXPECT_TRUE(testutil::waitUntil([&] { return !loopEnds.empty(); }, std::chrono::seconds(5)))
        << "the close runs once the load has ended";
}

}  // namespace
}  // namespace cnftest
