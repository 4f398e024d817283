// CNF scripts run against simulated sensors: every command, the outcomes and their log blocks,
// skip mode, and what the run leaves behind.
#include "mainwindow/cnf_interpreter.h"

#include <unistd.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <cctype>
#include <iostream>
#include <optional>

#include "cnf_fixture.h"
#include "common/act_when.h"
#include "common/message_loop.h"
#include "common/wait.h"
#include "monitor/feature_flags.h"
#include "monitor/form5.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/ui/memo_lines.h"
#include "sensorsim/layout.h"

namespace cnftest {
namespace {

const std::string kDashes(50, '-');

struct ScriptCase {
    const char* name;
    std::vector<std::string> script;
    int errors;                                   // the summary's error count, 0 for "all done"
    std::vector<std::string> logged;              // lines the run logs
    std::vector<std::string> notLogged;           // lines it must not log
    std::map<std::uint16_t, std::uint16_t> regs;  // registers of sensor 5 afterwards
};

// Built when a test runs: the catalogue is filled at the program's start.
std::vector<ScriptCase> scriptCases() {
    return {
        {"writes, reads and block writes",
         {"D5 // sensor five", "w300,7", "w301,70000", "ww310(1,2,3)//(a,b; kk[16])", "ww320", "r300", "",
          "\t// note"},
         0,
         {"===КОМАНДА: D5 // sensor five ===", "W300,7", "W301,70000", "R300=7", "===КОМАНДА: \t// note ==="},
         {},
         {{300, 7}, {301, 4464}, {310, 1}, {311, 2}, {312, 3}}},
        {"a syntax error skips up to the next good d line",
         {"d5", "w300=7", "w301,5", "x1", "d5", "w302,9"},
         2,
         {msg(24), "<w300=7>", msg(25), kDashes, "<x1>", "===КОМАНДА: d5 ==="},
         {"===КОМАНДА: w301,5 ==="},
         {{301, 0}, {302, 9}}},
        {"negative values and letters in the register are syntax errors",
         {"d5", "w300,-1", "d5", "w3a0,1", "d5", "r", "d5", "delay 0", "d5", "ww99999999999(1)"},
         5,
         {"<w300,-1>", "<w3a0,1>", "<r>", "<delay 0>", "<ww99999999999(1)>"},
         {},
         {{300, 0}}},
        {"a bare d is a syntax error; addresses outside 1..255 fail the connection",
         {"d", "d5", "d0", "w300,1", "d5", "dx", "w301,1", "d5", "d256", "w302,1"},
         4,
         {"<d>", msg(25), "<d0>", msg(23), "<dx>", "<d256>"},
         {"W300,1", "W301,1", "W302,1"},
         {{300, 0}, {301, 0}, {302, 0}}},
        {"lines that need a sensor fail without one",
         {"r300", "d5", "w300,4", "sbp", "inf"},
         1,
         {msg(26), "<r300>", msg(27), "W300,4", "SaveBP : OK"},
         {},
         {{300, 4}}},
        {"delays log their text and keep to their numbers",
         {"delay", "delay 20", "d5", "w300,2"},
         0,
         {"Delay", "Delay 20", "W300,2"},
         {},
         {{300, 2}}},
        {"an unknown first letter fails even while skipping",
         {"d5", "q", "x", "w300,3"},
         2,
         {"<q>", "<x>"},
         {"W300,3"},
         {{300, 0}}},
    };
}

class CnfScripts : public CnfOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    CnfScripts() { scaleTimes(0.1); }
};

// A run that ends in a device connection keeps real time: the window's activation work, due during
// the script, must come before its search finds the sensor, as the link's pause for clearing its
// queue makes sure.
class CnfScriptsInRealTime : public CnfOnSim {};

TEST_F(CnfScripts, RunAsTheTableSays) {
    for (const auto& c : scriptCases()) {
        SCOPED_TRACE(c.name);
        dev_link->t_connect = 1;  // each script starts with no sensor found
        dev_link->nd0 = 0;
        for (std::uint16_t r = 300; r <= 320; ++r) sensor5->setReg(r, 0);
        const std::string file = (scripts / "script.cnf").string();
        const auto log = run(c.script);
        for (const auto& line : c.logged) EXPECT_TRUE(has(log, line)) << line;
        for (const auto& line : c.notLogged) EXPECT_FALSE(has(log, line)) << line;
        for (const auto& [reg, value] : c.regs) EXPECT_EQ(sensor5->reg(reg), value) << "register " << reg;
        if (c.errors == 0) {
            EXPECT_TRUE(has(log, msg(32, 0) + file + msg(32, 1)));
        } else {
            EXPECT_TRUE(has(log, msg(33) + file + ": " + std::to_string(c.errors)));
        }
        EXPECT_EQ(log.back(), std::string(51, '='));
        EXPECT_EQ(fl_cnf, 0);
        EXPECT_EQ(cmdln_state, 2);
        EXPECT_TRUE(form->file1->isEnabled());
    }
}

TEST_F(CnfScripts, SaveIsConfirmedByTheSensorFromFirmware201) {
    const auto log = run({"d5", "sbp"});
    EXPECT_TRUE(has(log, msg(21)));
    EXPECT_TRUE(has(log, "SaveBP : OK"));
    EXPECT_EQ(sensor5->flashSaves(), 1);
}

TEST_F(CnfScripts, ConnectingToAnAbsentSensorFailsTheLine) {
    const auto log = run({"d12", "w300,1"});
    EXPECT_TRUE(has(log, msg(22)));
    EXPECT_TRUE(has(log, "<d12>"));
    EXPECT_TRUE(has(log, msg(23)));
    EXPECT_FALSE(has(log, "W300,1"));
}

TEST_F(CnfScripts, RegistersPastTheLastOrMoreThanOneWriteCarriesAreRefusedUnsent) {
    auto values = [](std::size_t n) {
        std::string list;
        for (std::size_t i = 0; i < n; ++i) list += (i ? "," : "") + std::to_string(i % 10);
        return list;
    };
    const std::string refused[] = {
        "w70000,5",  // would wrap to register 4464
        "w65536,1",
        "r70000",
        "ww65536(1)",
        "ww65535(1,2)",  // the second value would go to register 0
        "ww21(" + values(124) + ")",
        "ww21(" + values(65537) + ")",  // a count that wraps to one register
    };
    for (const std::string& line : refused) {
        SCOPED_TRACE(line.substr(0, 20));
        run({"d5"});
        for (std::uint16_t r : {0, 4464, 21, 22}) sensor5->setReg(r, 77);
        const std::uint64_t frames = sim.bus.framesReceived();
        const auto log = run({line});
        EXPECT_TRUE(has(log, msg(24)));
        EXPECT_TRUE(has(log, "<" + line + ">"));
        EXPECT_EQ(sim.bus.framesReceived(), frames) << "nothing was sent";
        for (std::uint16_t r : {0, 4464, 21, 22}) EXPECT_EQ(sensor5->reg(r), 77) << "register " << r;
    }
    // The most one write carries still goes.
    const auto log = run({"d5", "ww21(" + values(123) + ")", "w65535,1"});
    EXPECT_FALSE(has(log, msg(24)));
    EXPECT_EQ(sensor5->reg(22), 1);
    EXPECT_EQ(sensor5->reg(143), 2);
}

TEST_F(CnfScripts, PortThatDoesNotOpenIsNamedWithItsReason) {
    constexpr int kOtherCom = 9;
    const std::filesystem::path noAccess = scripts / "no access";
    std::ofstream(noAccess) << "";
    std::filesystem::permissions(noAccess, std::filesystem::perms::none);
    const struct {
        std::string device;
        std::string reason;
        bool needsUser;  // root opens any file: only another user is refused
    } cases[] = {
        {(scripts / "ttyGONE").string(), "не найден", false},
        {"/dev/null", "не является последовательным портом", false},
        {noAccess.string(), "dialout", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        if (c.needsUser && ::geteuid() == 0) {
            std::cout << "[ SKIPPED  ] permission denied: root opens every file\n";
            continue;
        }
        dev_link->closecom();
        dev_link->ncom0 = kOtherCom;
        setenv(linktest::comVar(kOtherCom).c_str(), c.device.c_str(), 1);
        const auto log = run({"d5", "w300,1"});
        unsetenv(linktest::comVar(kOtherCom).c_str());
        const auto reason = std::find_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.rfind(msg(14) + ": ", 0) == 0 && l.find(c.device) != std::string::npos &&
                   l.find(c.reason) != std::string::npos;
        });
        EXPECT_NE(reason, log.end()) << "the log names the device and why it did not open";
        EXPECT_TRUE(has(log, msg(23)));
        EXPECT_FALSE(has(log, "W300,1"));
    }
}

TEST_F(CnfScripts, ClosingTheWindowDuringAPauseStopsTheScript) {
    sensor5->setReg(300, 0);
    // The operator closes the window while the script pauses.
    QTimer::singleShot(100, form, [this] { form->close(); });
    const auto log = run({"d5", "delay 2000", "w300,5"});
    EXPECT_EQ(sensor5->reg(300), 0) << "no line after the close was sent";
    EXPECT_FALSE(has(log, "W300,5"));
    EXPECT_TRUE(has(log, msg(34)));
    EXPECT_FALSE(has(log, msg(32, 0) + (scripts / "script.cnf").string() + msg(32, 1)));
    EXPECT_EQ(loopEnds, std::vector<int>{0});
}

TEST_F(CnfScripts, D255AddressesWhicheverSensorAnswersIt) {
    const auto log = run({"d255", "w300,6"});
    EXPECT_TRUE(has(log, "W300,6"));
    EXPECT_EQ(sensor5->reg(300), 6) << "the first sensor on the bus answers 255";
}

TEST_F(CnfScripts, GetlogWritesTheNextFreeFrameLogFile) {
    form->DirEd->setText(QString::fromStdString(scripts.path().string()));
    std::ofstream(scripts / "frd1.txt") << "1\r\n";
    std::ofstream(scripts / "FRD2.TXT") << "1\r\n";
    sensor5->setRegs(static_cast<std::uint16_t>(sensorsim::layoutFor(350, 1).fl_rez), {0});
    regmap_init(350, 1, 0);
    sensor5->setRegs(static_cast<std::uint16_t>(regmap::buf_param), {4, 11, 12, 13, 99});
    // 32 blocks of 125 registers: at a faster line the reply times are shorter.
    ASSERT_EQ(dev_link->SetSpeed(115200), 0);
    const auto log = run({"d5", "getlog"});
    EXPECT_TRUE(has(log, "FRAMLog > " + (scripts / "frd3.txt").string()));
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(scripts / "frd3.txt", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"4", "11", "12", "13"}));
}

TEST_F(CnfScripts, GetlogOnFirmwareWithoutFrameLogDoesNothing) {
    form->DirEd->setText(QString::fromStdString(scripts.path().string()));
    const auto log = run({"d9", "getlog"});
    EXPECT_TRUE(has(log, msg(32, 0) + (scripts / "script.cnf").string() + msg(32, 1)));
    EXPECT_FALSE(std::filesystem::exists(scripts / "frd1.txt"));
}

TEST_F(CnfScripts, GetlogWhoseCommandIsNotTakenFailsAndWritesNoFile) {
    form->DirEd->setText(QString::fromStdString(scripts.path().string()));
    sensorsim::Faults f;
    f.silentWrites = true;
    f.silentWriteRegister = sensorsim::layoutFor(350, 1).fl_my;
    sensor5->setFaults(f);
    const auto log = run({"d5", "getlog"});
    EXPECT_TRUE(has(log, msg(26)));
    EXPECT_TRUE(has(log, "<getlog>"));
    EXPECT_FALSE(std::filesystem::exists(scripts / "frd1.txt"));
}

TEST_F(CnfScripts, HispdSwitchesTheFastModelAndTheRunRestoresTheSpeed) {
    hispd_baud = 115200;
    // The search hands the model it found to whoever sets the register map for it.
    snapshotSetModel = [](int tip) { regmap_init(dev_link->VerBP, tip, 0); };
    const auto log = run({"d7", "hispd", "w300,1"});
    snapshotSetModel = nullptr;
    hispd_baud = 0;
    const auto layout = sensorsim::layoutFor(350, 33);
    ASSERT_NE(layout.spd, 0);
    EXPECT_EQ(sensor7->reg(static_cast<std::uint16_t>(layout.spd_delay)), 3000);
    EXPECT_EQ(sensor7->reg(static_cast<std::uint16_t>(layout.spd)), 1152);
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u) << "the port is back at the settings' speed";
}

TEST_F(CnfScripts, HispdOnAnotherModelDoesNothing) {
    hispd_baud = 115200;
    const auto log = run({"d5", "hispd"});
    hispd_baud = 0;
    EXPECT_TRUE(has(log, msg(32, 0) + (scripts / "script.cnf").string() + msg(32, 1)));
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
}

TEST_F(CnfScripts, SpectrumLinesRecordTheirCountUnseen) {
    testutil::TempDir folder{"kavfot"};
    fot_file->SetPath(folder.path().string());
    sensor5->setRegs(static_cast<std::uint16_t>(regmap::buf_sp15), {0xE001, (10 << 8) | 12});
    bool shown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { shown = shown || (Form5->isVisible() && Form5->tpb->isActive()); });
    watch.start(1);
    // A bare "fnspe=" records one snapshot.
    const auto log = run({"d5", "fnspe=2", "fnspe="});
    EXPECT_TRUE(has(log, msg(32, 0) + (scripts / "script.cnf").string() + msg(32, 1)));
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(std::filesystem::exists(folder / ("ZAP" + std::to_string(n) + ".FOT"))) << n;
    EXPECT_FALSE(std::filesystem::exists(folder / "ZAP4.FOT"));
    EXPECT_EQ(count(log, msg(14)), 0);
    EXPECT_EQ(form->RxKolFot->value(), 1);
    EXPECT_FALSE(shown) << "a script records unseen";
    EXPECT_FALSE(fl_fotpar);
}

TEST_F(CnfScripts, ASpectrumSeriesThatLosesTheSensorEndsAndFailsTheLine) {
    testutil::TempDir folder{"kavfot"};
    fot_file->SetPath(folder.path().string());
    const testutil::ActWhen lost(
        "the first snapshot written", [&] { return std::filesystem::exists(folder / "ZAP1.FOT"); },
        [] { dev_link->closecom(); }, std::chrono::seconds(30), {}, std::chrono::milliseconds(1));
    // Nobody could press Cancel on the unseen window: the run must go on to its end.
    const auto log = run({"d5", "fnspe=3", "w300,1"});
    EXPECT_TRUE(has(log, msg(26)));
    EXPECT_TRUE(has(log, "<fnspe=3>"));
    EXPECT_FALSE(has(log, "W300,1"));
    EXPECT_EQ(Form5->recorded, 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "ZAP2.FOT"));
    EXPECT_EQ(fl_cnf, 0);
}

TEST_F(CnfScripts, EmptyAndMissingFilesAreOpenErrors) {
    for (const std::string& file : {writeScript({}, "empty.cnf"), (scripts / "none.cnf").string()}) {
        SCOPED_TRACE(file);
        const std::size_t before = oplog->str1().size();
        form->DoCnf(file);
        const std::vector<std::string> log(oplog->str1().begin() + static_cast<std::ptrdiff_t>(before),
                                           oplog->str1().end());
        EXPECT_TRUE(has(log, "======" + file + " OPEN ERROR!"));
        EXPECT_FALSE(has(log, std::string(51, '=')));
        EXPECT_TRUE(form->file1->isEnabled());
        EXPECT_TRUE(form->bitbtn1->isEnabled());
        EXPECT_EQ(fl_cnf, 0);
    }
}

TEST_F(CnfScripts, LongLinesAreReadWhole) {
    std::string line = "ww400(";
    for (int i = 1; i <= 90; ++i) line += std::to_string(i) + (i < 90 ? "," : ")");
    ASSERT_GT(line.size(), 255u);
    run({"d5", line});
    EXPECT_EQ(sensor5->reg(400), 1);
    EXPECT_EQ(sensor5->reg(489), 90);
}

TEST_F(CnfScriptsInRealTime, RunEndingInADeviceConnectionGivesItsButtonsBack) {
    // The photo page's recording buttons.
    std::map<std::string, QPushButton*> recording;
    for (const char* name : {"RxSpeedButton3", "RxSpeedButton4", "RxSpeedButton5", "RxSP8"}) {
        recording[name] = form->foto->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(recording[name], nullptr) << name;
    }
    // The restart leaves the sensor in a device connection, as the loader's restart may.
    firmware.during = [](const std::string& op) {
        if (op == "resetDev")
            dev_link->sconnect(dev_link->ncom0, dev_link->nd0, tcol::SearchMode::DeviceConnection, 1, 26);
    };
    struct Case {
        const char* name;
        std::vector<std::string> script;
        bool deviceConnection;
    };
    const Case cases[] = {{"a sensor found", {"d5"}, false}, {"a device connection", {"d5", "reset"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& [name, b] : recording) b->setEnabled(true);
        form->BTSled->setEnabled(true);
        form->sbReadconf->setEnabled(false);
        form->MaskEdit1->clear();
        run(c.script);
        ASSERT_EQ(dev_link->t_connect, c.deviceConnection ? 3 : 2);
        EXPECT_FALSE(form->BTSled->isEnabled()) << "tracking stays off after a script";
        for (const char* name : {"RxSpeedButton3", "RxSpeedButton4", "RxSpeedButton5"})
            EXPECT_EQ(recording[name]->isEnabled(), c.deviceConnection) << name;
        EXPECT_FALSE(recording["RxSP8"]->isEnabled()) << "firmware 350 records no 7-bit spectrum";
        EXPECT_EQ(form->sbReadconf->isEnabled(), c.deviceConnection);
        EXPECT_EQ(form->MaskEdit1->text(), c.deviceConnection ? QStringLiteral("5") : QString());
    }
}

// A line that holds back 30 % of the replies by 150 to 700 ms, far past the reply time: a script
// writes fifteen registers with values of their own, then reads them forty times. A read's reply
// names no register: each read logged must give its own register's value.
TEST_F(CnfScriptsInRealTime, ReadsOnALineThatHoldsBackRepliesLogTheirOwnRegistersValues) {
    constexpr int kFirst = 300, kRegisters = 15, kReads = 40;
    std::vector<std::string> script{"d5"};
    for (int i = 0; i < kRegisters; ++i)
        script.push_back("w" + std::to_string(kFirst + i) + "," + std::to_string(5400 + 35 * i));
    for (int i = 0; i < kReads; ++i) script.push_back("r" + std::to_string(kFirst + 7 * i % kRegisters));
    sim.bus.setLateReplies({30, 150, 700, 1});
    const auto log = run(script);
    sim.bus.setLateReplies({});
    int reads = 0;
    for (const std::string& line : log) {
        const std::size_t eq = line.find('=');
        if (line.size() < 2 || line[0] != 'R' || !std::isdigit(static_cast<unsigned char>(line[1])) ||
            eq == std::string::npos)
            continue;
        const int reg = std::stoi(line.substr(1, eq - 1));
        EXPECT_EQ(line, "R" + std::to_string(reg) + "=" +
                            std::to_string(sensor5->reg(static_cast<std::uint16_t>(reg))));
        ++reads;
    }
    EXPECT_GT(reads, kReads / 2);
}

TEST_F(CnfScripts, MenuRunTakesTheChosenScriptThenReadsTheFirstSubPageQuietly) {
    form->setPage(form->foto);
    form->tcconf->setCurrentIndex(3);
    const std::string file = writeScript({"d5", "w300,9"});
    dialogs.answerFile(file);
    form->N5Click();

    const auto asked = dialogs.fileRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].filter, "cnf|*.cnf");
    EXPECT_EQ(asked[0].initialDir, std::filesystem::current_path().string());
    EXPECT_EQ(sensor5->reg(300), 9);
    EXPECT_EQ(form->pc1->currentWidget(), form->config);
    EXPECT_EQ(form->tcconf->currentIndex(), 0);

    // The page is read after the run: in the log, but not over the run's summary in the memo.
    const std::string summary = msg(32, 0) + file + msg(32, 1);
    const auto& lines = oplog->str1();
    const auto done = std::find(lines.begin(), lines.end(), summary);
    ASSERT_NE(done, lines.end());
    EXPECT_NE(std::find(done, lines.end(), "Config reading..."), lines.end());
    const std::string memo = form->Memo1->toPlainText().toStdString();
    EXPECT_NE(memo.find(summary), std::string::npos);
    EXPECT_EQ(memo.find("Config reading..."), std::string::npos);
    EXPECT_FALSE(oplog->fl_mute);
    EXPECT_EQ(form->fl_readconf, 0);
    EXPECT_TRUE(form->sbWritConf->isEnabled()) << "the sensor's configuration has been read";
}

TEST_F(CnfScripts, MenuRunStartsNothingWhenRefusedOrCancelled) {
    struct Case {
        const char* name;
        std::function<void(bool)> set;  // true: the refusing state, false: back to normal
        std::vector<std::string> dialogs;
        std::size_t fileRequests;
    };
    const Case cases[] = {
        {"live monitor", [](bool on) { Form7->fl_MonitorOn = on; }, {msg(38)}, 0},
        {"register monitor", [](bool on) { Form7->fl_RegMonitor = on; }, {msg(38)}, 0},
        {"calibration step", [this](bool on) { form->curcal_state = on ? 1 : 0; }, {}, 0},
        {"test current", [this](bool on) { form->fl_curtest = on; }, {}, 0},
        {"another operation", [](bool on) { busy.fl_search = on ? 1 : 0; }, {}, 0},
        {"no file chosen", [](bool) {}, {}, 1},
    };
    const std::string file = writeScript({"d5", "w300,9"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        if (c.fileRequests == 0) dialogs.answerFile(file);
        c.set(true);
        form->N5Click();
        c.set(false);
        EXPECT_EQ(dialogs.texts(), c.dialogs);
        EXPECT_EQ(dialogs.fileRequests().size(), c.fileRequests);
    }
    EXPECT_FALSE(logHasPrefix(msg(19)));
    // Register 300 has a value of its own in a live sensor: what counts is that nothing was written.
    EXPECT_EQ(sensor5->written().count(300), 0u);
}

// How the program is told to end while a script waits, and in which wait.
struct ScriptEnd {
    const char* name;
    bool busyWait;  // the script waits for a busy program, else it pauses in a long Delay
    bool byFile;    // kav.cmd's close, else the main window's close box
};

class CnfScriptsEnd : public CnfScripts, public ::testing::WithParamInterface<ScriptEnd> {};

// The program's end while a script waits (for another operation to end before it starts, or in a
// long Delay) ends that wait at once: nothing more goes to the sensor, the log says the script was
// stopped, and the program, whose message loop runs for real here, ends.
TEST_P(CnfScriptsEnd, TheProgramsEndEndsTheScriptsWait) {
    const ScriptEnd& c = GetParam();
    sensor5->setReg(300, 0);
    endsTheMessageLoop();
    const std::string file = writeScript({"d5", "delay 600000", "w300,5"});
    auto end = [&] {
        if (c.byFile) {
            ASSERT_TRUE(platform::writeTextLines(exeDir / "kav.cmd", {"close"}));
        } else
            QMetaObject::invokeMethod(
                form, [this] { form->close(); }, Qt::QueuedConnection);
    };
    // The end comes once the script waits: at once for the busy program, at the Delay's line.
    std::optional<testutil::ActWhen> look;
    if (c.busyWait) busy.fl_search = 1;
    const std::size_t before = oplog->str1().size();
    const int code = testutil::runMessageLoopWith(
        [&] {
            if (c.busyWait)
                end();
            else
                look.emplace(
                    "the script in its Delay", [&] { return logHas("Delay 600000"); }, end,
                    std::chrono::seconds(20));
            form->DoCnf(file);
        },
        std::chrono::seconds(30), c.name);
    busy.fl_search = 0;
    const std::vector<std::string> log(oplog->str1().begin() + static_cast<std::ptrdiff_t>(before),
                                       oplog->str1().end());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(loopEnds, std::vector<int>{0});
    EXPECT_EQ(sensor5->reg(300), 0) << "no line after the end was sent";
    EXPECT_TRUE(has(log, msg(34))) << testing::PrintToString(log);
    EXPECT_FALSE(has(log, msg(32, 0) + file + msg(32, 1)));
    EXPECT_EQ(has(log, "Delay 600000"), !c.busyWait);
    EXPECT_EQ(lastScriptExitStatus(), cnfexit::kSomeFailed);
}

INSTANTIATE_TEST_SUITE_P(Ends, CnfScriptsEnd,
                         ::testing::Values(ScriptEnd{"BusyKavCmd", true, true},
                                           ScriptEnd{"BusyCloseBox", true, false},
                                           ScriptEnd{"DelayKavCmd", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cnftest
