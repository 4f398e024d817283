// The command line and scripts running the firmware loader's real operations against the
// simulated sensor: what the sensor is left with, the log, the command-line outcome and the
// script's line outcomes.
#include "cnf_fixture.h"
#include "service/prog.h"

namespace cnftest {
namespace {

constexpr std::uint16_t kInf = 64908;

class LoaderCommandLine : public CnfOnSim {
protected:
    void SetUp() override {
        CnfOnSim::SetUp();
        setFirmwareOpsForTesting(nullptr);  // the loader window's own operations
        mark = oplog->str1().size();
    }
    int dispatch(const std::vector<std::string>& line) {
        CmdArgs a;
        a[0] = "kavcfg";
        for (std::size_t i = 0; i < line.size(); ++i) a[i + 1] = line[i];
        return docmdline(a);
    }
    std::vector<std::string> lines() const {
        return {oplog->str1().begin() + static_cast<std::ptrdiff_t>(mark), oplog->str1().end()};
    }
    std::size_t mark = 0;
};

TEST_F(LoaderCommandLine, InformationIsReported) {
    EXPECT_EQ(dispatch({"5", "-inf"}), 0);
    EXPECT_TRUE(has(lines(), "Bootable program: 1"));
    EXPECT_TRUE(has(lines(), "Firmware №1 version: 350"));
}

TEST_F(LoaderCommandLine, InformationThatCannotBeReadFails) {
    sensor5->setReg(kInf, 0);  // no marker
    EXPECT_EQ(dispatch({"5", "-inf"}), -1);
    EXPECT_TRUE(has(lines(), "Error reading INF"));
}

TEST_F(LoaderCommandLine, BootProgramIsSetAndTheRunCompletes) {
    sensor5->setReg(kInf + 4, 0);
    EXPECT_EQ(dispatch({"5", "-slp", "2"}), 0);
    EXPECT_EQ(sensor5->reg(kInf + 4), 1);
    EXPECT_TRUE(has(lines(), "Program 1 has been set as bootable"));
    EXPECT_EQ(cmdln_state, 0);
    EXPECT_EQ(loopEnds.size(), 1u) << "a completed run ends the program";
}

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
    const auto sbp = std::find(log.begin(), log.end(), "-sbp");
    ASSERT_NE(sbp, log.end());
    EXPECT_NE(std::find(sbp, log.end(), "Set of parameters has been generated"), log.end());
    const auto cmds = sensor5->commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), 30), cmds.end());
    EXPECT_EQ(cmdln_state, 0);
}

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
    sensor5->setReg(kInf + 24 + 13 + 4, 150);  // slot 1 empty now
    const auto log = run({"d5", "slp 2", "d5", "inf"});
    EXPECT_TRUE(has(log, "Error: This program does not exist"));
    EXPECT_TRUE(has(log, "<slp 2>"));
    EXPECT_TRUE(has(log, msg(33) + (scripts / "script.cnf").string() + ": 1"));
}

}  // namespace
}  // namespace cnftest
