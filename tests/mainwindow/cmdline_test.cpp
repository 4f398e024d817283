// The command-line forms, their dispatch to the firmware operations, the end of the program
// after them, the hand-over received from another copy, and the remote-control file.
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "cnf_fixture.h"
#include "common/wait.h"
#include "mainwindow/remote_control.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/instance_handover.h"
#include "service/prog.h"

namespace cnftest {
namespace {

// One row of the dispatch table: the words after the program name, the codes the fake fails with,
// docmdline's expected return, the calls expected in order, and whether the program ends.
struct DispatchCase {
    std::vector<std::string> line;
    std::map<std::string, int> failures;
    int result;
    std::vector<std::string> calls;
    bool ends;  // the program ends after the operation
};

// Fixture that uses the recording fake from CnfOnSim and creates a mixed-case file with a blank in
// its name to test name matching.
class CommandLine : public CnfOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    CommandLine() { scaleTimes(0.1); }

    void SetUp() override {
        CnfOnSim::SetUp();
        // The contents do not matter, because the fake never reads the file.
        std::ofstream(scripts / "Fw One.BIN") << "image";
    }
    std::string fw() const { return (scripts / "Fw One.BIN").string(); }
    int dispatch(const std::vector<std::string>& line) {
        CmdArgs a;
        a[0] = "kavcfg";
        for (std::size_t i = 0; i < line.size(); ++i) a[i + 1] = line[i];
        return docmdline(a);
    }
};

TEST_F(CommandLine, FormsRunTheirOperations) {
    const std::string base = (scripts / "fw one").string();  // the case differs from the file's
    const DispatchCase cases[] = {
        {{"5"}, {}, 0, {}, false},
        {{"5", base, "2"}, {}, 0, {"writ " + fw() + " 1 0 0"}, true},
        {{"5", base, "N", "A", "s"}, {}, 0, {"writ " + fw() + " 4 1 1"}, true},
        {{"5", base, "4", "s"}, {{"writ", 27}}, 27, {"writ " + fw() + " 2 0 1"}, false},
        {{"5", base, "7"}, {}, 1, {}, false},
        {{"5", base + "x", "2"}, {}, 21, {}, false},
        {{"5", "-SLP", "2"}, {}, 0, {"SLP 5 2 1"}, true},
        {{"5", "-slp", "4", "p"}, {{"SLP", 3}}, -1, {"SLP 5 4 0"}, false},
        {{"5", "-sbp"}, {}, 0, {"MakeBP"}, true},
        {{"5", "-sbp", "2", "1"}, {}, 0, {"SBP 5 2 1 1"}, true},
        {{"5", "-sbp", "2", "1", "p"}, {}, 0, {"SBP 5 2 1 0"}, true},
        {{"5", "-sbp", "2", "7"}, {}, 2, {}, false},
        {{"5", "-inf"}, {{"infa", 1}}, -1, {"infa 5"}, false},
        {{"5", "-xyz"}, {}, -2, {}, false},
        {{"abc"}, {}, -1, {}, false},
    };
    // Each row starts with a cleared fake record, a pending state and no loop ends.
    for (const auto& c : cases) {
        std::string text;
        for (const auto& s : c.line) text += s + " ";
        SCOPED_TRACE(text);
        firmware.calls.clear();
        firmware.gateDuringCalls.clear();
        firmware.failures = c.failures;
        cmdln_state = 1;
        loopEnds.clear();
        // A run that ends the program releases the instance mutex, so it is created again before
        // the next row.
        if (!hmutex->held()) {
            ASSERT_TRUE(hmutex->create("kavcfg0"));
        }
        EXPECT_EQ(dispatch(c.line), c.result);
        EXPECT_EQ(firmware.calls, c.calls);
        // Each operation records busy.sum() as it starts; zero would mean that the command line
        // ran without holding the gate.
        for (int gate : firmware.gateDuringCalls) EXPECT_NE(gate, 0) << "the gate was open during the run";
        EXPECT_EQ(!loopEnds.empty(), c.ends);
        // The running flag is cleared again after every form, including refused ones.
        EXPECT_EQ(fl_cmdln, 0);
    }
}

// Each refused address returns 1 before any connection and leaves the state pending; 0 and -3 log
// msg(4), while 300 logs its own text naming the value.
TEST_F(CommandLine, RefusedAddressesAreLoggedAndNothingConnects) {
    for (const std::string address : {"0", "-3", "300"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(dispatch({address, "-inf"}), 1);
        EXPECT_TRUE(firmware.calls.empty());
        EXPECT_EQ(cmdln_state, 1);
        EXPECT_TRUE(logHas(address == "300" ? "Недопустимый номер датчика \"300\"" : msg(4)));
        EXPECT_TRUE(loopEnds.empty());
    }
}

// No simulated sensor answers at 12 (they sit at 5, 7 and 9), so the result is a connection error
// with no firmware call.
TEST_F(CommandLine, AbsentSensorIsAConnectionError) {
    EXPECT_EQ(dispatch({"12", "-inf"}), 1);
    EXPECT_TRUE(logHas(msg(5)));
    EXPECT_TRUE(firmware.calls.empty());
}

TEST_F(CommandLine, ScriptOnTheCommandLineRunsAndEndsTheProgram) {
    const std::string file = writeScript({"d5", "w300,8"}, "Set Up.CNF");
    // The path is given in lower case while the file is "Set Up.CNF"; running it writes 8 to
    // register 300, ends the program once and releases the mutex.
    EXPECT_EQ(dispatch({(scripts / "set up.cnf").string()}), 0);
    EXPECT_EQ(sensor5->reg(300), 8);
    EXPECT_TRUE(logHas(msg(19) + file)) << "the file is found whatever the case of its name";
    EXPECT_EQ(loopEnds.size(), 1u);
    EXPECT_FALSE(hmutex->held());
}

// The firmware operations run through the dispatcher, which ends the program after a command
// line's script: that end waits for the script's last line.
TEST_F(CommandLine, ScriptOnTheCommandLineRunsEveryLineAfterItsFirmwareLines) {
    // Firmware lines alternate with register writes. "w missing 2" fails before any call, and
    // writes to 301 and 302 after the firmware lines show that the run continued past them.
    std::ofstream(scripts / "FW2.BIN") << "image";
    const std::string file =
        writeScript({"d5", "inf", "w300,1", "w fw2 2", "w301,2", "d5", "w missing 2", "d5", "w302,3"});
    EXPECT_EQ(dispatch({file}), 0);
    EXPECT_EQ(firmware.calls,
              (std::vector<std::string>{"infa 5", "writ " + (scripts / "FW2.BIN").string() + " 1 0 0"}));
    EXPECT_EQ(sensor5->reg(300), 1);
    EXPECT_EQ(sensor5->reg(301), 2);
    EXPECT_EQ(sensor5->reg(302), 3) << "the line after the failed firmware line's skip ran";
    EXPECT_FALSE(logHas(msg(34))) << "the run was not stopped";
    EXPECT_TRUE(logHas(msg(33) + file + ": 1")) << "the missing firmware file is the one failed line";
    EXPECT_EQ(loopEnds.size(), 1u) << "the program ends once, after the script";
}

// The end status is 0 when every line succeeded, 1 when any line failed, and 2 when the script is
// empty or absent.
TEST_F(CommandLine, ScriptOnTheCommandLineEndsTheProgramWithTheRunsOutcome) {
    struct Case {
        std::vector<std::string> lines;
        bool exists;
        int status;
    };
    const Case cases[] = {
        {{"d5", "w300,8"}, true, 0},
        {{"d5", "x", "w300,9"}, true, 1},        // a line that cannot be interpreted
        {{"d12", "w300,9"}, true, 1},            // no sensor at that address
        {{"d5", "w missing 2", "d5"}, true, 1},  // a firmware line that failed
        {{}, true, 2},                           // an empty script
        {{}, false, 2},                          // no such script
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const std::string file = (scripts / "job.cnf").string();
        // Removes the previous row's file, so the row without a script really finds none.
        std::filesystem::remove(file);
        if (c.exists) writeScript(c.lines, "job.cnf");
        loopEnds.clear();
        if (!hmutex->held()) {
            ASSERT_TRUE(hmutex->create("kavcfg0"));
        }
        dispatch({file});
        // Exactly one end, carrying that status.
        EXPECT_EQ(loopEnds, std::vector<int>{c.status});
    }
}

// The same unknown argument returns -2 after an address and -1 alone; both log one line, counted
// over the whole log.
TEST_F(CommandLine, UnknownArgumentsAreLogged) {
    EXPECT_EQ(dispatch({"5", "-xyz"}), -2);
    EXPECT_TRUE(logHas("Command line: unknown argument \"-xyz\", nothing done"));
    EXPECT_EQ(dispatch({"-xyz"}), -1);
    EXPECT_EQ(std::count(oplog->str1().begin(), oplog->str1().end(),
                         "Command line: unknown argument \"-xyz\", nothing done"),
              2);
}

TEST_F(CommandLine, FirmwareLinesOfAScriptTakeTheirFilesFromTheScriptsFolder) {
    std::ofstream(scripts / "FW2.BIN") << "image";
    // From the menu, "sbp 2 1" becomes "SBP 5 2 1 1"; the missing file's line is echoed in angle
    // brackets with msg(28).
    const auto log = run({"d5", "w fw2 2", "d5", "w missing 2", "d5", "slp 2", "d5", "inf", "sbp 2 1"});
    EXPECT_EQ(firmware.calls, (std::vector<std::string>{"writ " + (scripts / "FW2.BIN").string() + " 1 0 0",
                                                        "SLP 5 2 1", "infa 5", "SBP 5 2 1 1"}));
    EXPECT_TRUE(has(log, "<w missing 2>"));
    EXPECT_TRUE(has(log, msg(28)));
    EXPECT_TRUE(loopEnds.empty()) << "a script from the menu never ends the program";
}

// The fake fails SLP with 2 and infa with 1, so both lines fail and the summary counts 2.
TEST_F(CommandLine, FailedBootProgramAndInformationFailTheirLines) {
    firmware.failures = {{"SLP", 2}, {"infa", 1}};
    const auto log = run({"d5", "slp 0", "d5", "inf"});
    EXPECT_TRUE(has(log, "<slp 0>"));
    EXPECT_TRUE(has(log, "<inf>"));
    EXPECT_TRUE(has(log, msg(33) + (scripts / "script.cnf").string() + ": 2"));
}

// No "d" line comes first, so no sensor is chosen: no call is made and the line fails.
TEST_F(CommandLine, FirmwareLineWithoutASensorFails) {
    const auto log = run({"w fw2 2"});
    EXPECT_TRUE(firmware.calls.empty());
    EXPECT_TRUE(has(log, msg(33) + (scripts / "script.cnf").string() + ": 1"));
}

TEST_F(CommandLine, HandedOverLineArrivesWholeAndIsAcknowledged) {
    const std::string script = writeScript({"d5", "w305,3"}, "my script.cnf");
    // The socket path is derived from the program version; the argv carries a blank both in the
    // program path and in the script name.
    const auto sent = platform::sendHandover(platform::handoverSocketPath(kProgramVersion),
                                             {"/opt/kav cfg/kavcfg", script}, std::chrono::seconds(5));
    ASSERT_EQ(sent, platform::HandoverResult::Acknowledged);
    EXPECT_TRUE(fl_copydata);
    EXPECT_TRUE(logHas(msg(6) + "/opt/kav cfg/kavcfg " + script));
    EXPECT_EQ(cmdln_args[1], script);
    // The handed-over line is not run inline; the command-line timer is started to run it.
    EXPECT_TRUE(form->tcmdln->isActive());
    ASSERT_TRUE(testutil::waitUntil([&] { return sensor5->reg(305) == 3; }, std::chrono::seconds(20)));
    // Waits for both the command-line and script flags to clear, meaning that the whole run is
    // over.
    ASSERT_TRUE(testutil::waitUntil([&] { return fl_cmdln == 0 && fl_cnf == 0; }));
    EXPECT_TRUE(loopEnds.empty()) << "a handed-over command line never ends the program";
}

TEST_F(CommandLine, FirmwareOperationsRunOnTheFirmwarePageTheyOpened) {
    std::vector<std::string> seen;
    // The hook records, inside each operation, whether the menu tag, the flash page and the loader
    // window were in place.
    firmware.during = [&](const std::string& op) {
        seen.push_back(op + (form->MainMenu1Tag == 1 ? " tag" : "") +
                       (form->pc1->currentWidget() == form->flash ? " flash" : "") +
                       (Prog->Showing() ? " shown" : ""));
    };
    for (const auto& line : std::vector<std::vector<std::string>>{{"5", "-inf"}, {"5", "-sbp"}}) {
        if (!hmutex->held()) {
            ASSERT_TRUE(hmutex->create("kavcfg0"));
        }
        cmdln_state = 1;
        dispatch(line);
        // The run leaves the page again.
        EXPECT_EQ(form->MainMenu1Tag, 0);
        EXPECT_EQ(form->pc1->currentWidget(), form->config);
        EXPECT_FALSE(Prog->Showing());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"infa tag flash shown", "MakeBP tag flash shown"}))
        << "shown although the running command line holds the busy gate";
}

TEST_F(CommandLine, SnapshotFileOpensInTheMonitorAsItsViewer) {
    testutil::TempDir dir{"kavfot"};
    fot_file->SetPath(dir.path().string());
    fot_file->NVer = 8.981;
    fot_file->VerBP = 350;
    fot_file->reg = 2;
    // Writing record 7 creates ZAP7.FOT in the set folder, the file then opened by name.
    fot_file->SetSig_Len(300);
    ASSERT_EQ(fot_file->WriteToFile(7), 0);
    Form7->index = 0;
    EXPECT_EQ(openfotarg((dir.path() / "ZAP7.FOT").string()), 0);
    EXPECT_EQ(Form7->index, 7);
    EXPECT_TRUE(Form7->fl_FotView);
    EXPECT_TRUE(fl_viewmode);

    Form7->index = 0;
    Form7->fl_FotView = false;
    const std::string missing = (dir.path() / "ZAP8.FOT").string();
    EXPECT_NE(openfotarg(missing), 0);
    // A missing file shows one dialog with msg(0) and the path, and leaves Form7 as it was.
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{msg(0) + missing});
    EXPECT_EQ(Form7->index, 0);
    EXPECT_FALSE(Form7->fl_FotView);
    // The global view flag is cleared for the tests that follow.
    fl_viewmode = false;
}

TEST_F(CommandLine, HandedOverLineStopsARunningRegisterMonitor) {
    int stops = 0;
    // The click handler stands in for the button's stop and counts the clicks.
    const auto stop = QObject::connect(Form7->SBRegMonitor, &QPushButton::clicked, [&] {
        ++stops;
        Form7->fl_RegMonitor = false;
    });
    for (const bool running : {false, true}) {
        Form7->fl_RegMonitor = running;
        form->WMCopyData({"kavcfg", "5", "-inf"});
        // The timer is stopped so that the handed-over line is only received, not run.
        form->tcmdln->stop();
        EXPECT_FALSE(Form7->fl_RegMonitor);
    }
    EXPECT_EQ(stops, 1) << "clicked only while it ran";
    QObject::disconnect(stop);
}

// Fixture on the program without the simulated bus; the remote timer is stopped so that each test
// drives ticks itself, and the file-removal hook is saved and restored.
class RemoteControl : public startuptest::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        startProgram();
        form->stopRemoteControl();
    }
    void TearDown() override {
        remotectrl::removeFile = keepRemove;
        ProgramTest::TearDown();
    }
    void writeCmd(const std::vector<std::string>& lines) {
        ASSERT_TRUE(platform::writeTextLines(exeDir / "kav.cmd", lines));
    }
    decltype(remotectrl::removeFile) keepRemove = remotectrl::removeFile;
};

TEST_F(RemoteControl, CloseInAnyCaseEndsTheConfiguringCopy) {
    // "close" is matched in any case and anywhere in a line after other lines.
    for (const std::string line : {"please CLOSE now", "close"}) {
        loopEnds.clear();
        writeCmd({"status", line});
        // The flag is set on each round before the tick.
        fl_emul = true;
        form->TRemotectrlTimer();
        EXPECT_EQ(loopEnds.size(), 1u) << line;
        EXPECT_FALSE(std::filesystem::exists(exeDir / "kav.cmd"));
        // The end releases the instance mutex, which is recreated for the next round.
        EXPECT_FALSE(hmutex->held());
        ASSERT_TRUE(hmutex->create("kavcfg0"));
    }
}

TEST_F(RemoteControl, OtherLinesAndViewersLeaveTheFile) {
    writeCmd({"status", "open"});
    // An "open" line does not end the program.
    form->TRemotectrlTimer();
    writeCmd({"close"});
    // A viewer copy leaves even a "close" file alone.
    fl_viewmode = true;
    form->TRemotectrlTimer();
    fl_viewmode = false;
    EXPECT_TRUE(loopEnds.empty());
    EXPECT_TRUE(std::filesystem::exists(exeDir / "kav.cmd")) << "the configuring copy's to take";
}

TEST_F(RemoteControl, StaleCloseThatCannotBeDeletedIsLoggedOnceAndIgnored) {
    writeCmd({"close"});
    // The file is aged by one hour, so its close counts as stale.
    std::filesystem::last_write_time(exeDir / "kav.cmd",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    remotectrl::removeFile = [](const std::filesystem::path&, std::string& error) {
        error = "Permission denied";
        return false;
    };
    // Three ticks with failing removal give no end and, as counted below, a single log report.
    for (int tick = 0; tick < 3; ++tick) form->TRemotectrlTimer();
    EXPECT_TRUE(loopEnds.empty());
    int reports = 0;
    for (const auto& l : oplog->str1()) reports += l.find("kav.cmd cannot be deleted") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

TEST_F(RemoteControl, FreshCloseEndsEvenWhenTheFileStays) {
    writeCmd({"close"});
    remotectrl::removeFile = [](const std::filesystem::path&, std::string& error) {
        error = "Permission denied";
        return false;
    };
    // A fresh close ends the program even though removal fails, and the error text is logged.
    form->TRemotectrlTimer();
    EXPECT_EQ(loopEnds.size(), 1u);
    EXPECT_TRUE(logHasPrefix("") &&
                std::any_of(oplog->str1().begin(), oplog->str1().end(), [](const std::string& l) {
                    return l.find("kav.cmd cannot be deleted: Permission denied") != std::string::npos;
                }));
}

TEST_F(RemoteControl, UnreadableFileIsLogged) {
    // A directory under the file's name exists but cannot be read as text; the tick logs the
    // failure and does not end.
    std::filesystem::create_directory(exeDir / "kav.cmd");  // exists, but is no text file
    form->TRemotectrlTimer();
    EXPECT_TRUE(loopEnds.empty());
    EXPECT_TRUE(std::any_of(oplog->str1().begin(), oplog->str1().end(), [](const std::string& l) {
        return l.find(" Error open kav.cmd") != std::string::npos;
    }));
}

}  // namespace
}  // namespace cnftest
