// The final report and the post-processing on a factory station without any window: the report of
// a simulated finished sensor into a unit folder an earlier report left, the report's checks as
// another window takes them with its own choices, and the normalisation of prepared snapshots.
#include "factory/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/temp_dir.h"
#include "factory/man_tables.h"
#include "factory/norm.h"
#include "factory/runner.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "sensorsim/firmware_registers.h"

namespace {

namespace fs = std::filesystem;

// The window log: lines as the steps add them.
class Lines : public linktest::CaptureLog {
public:
    bool has(const std::string& s) const { return std::find(lines.begin(), lines.end(), s) != lines.end(); }
};

std::vector<std::string> lines(const fs::path& p) {
    std::vector<std::string> v;
    platform::readTextLines(p, v);
    return v;
}

// A snapshot with a spectrum, as a capture fills it.
void fill(TFotFile& f, const std::string& comment) {
    f.NVer = 8.981;
    f.VerBP = 350;
    f.perNum = 128;
    f.comment = comment;
    f.AKor = f.akor_def;
    for (int i = 0; i < 100; ++i) f.GrData[i] = i;
    f.SetGr_Len(100);
    f.PackSp();
}

// The monitor as a station without windows has it: the sensor's own save to flash, and a capture
// that files one snapshot, named by the REG the sensor reports, as the next of its folder.
class BenchMonitor final : public factory::MonitorFace {
public:
    int sbp() override {
        constexpr std::uint16_t kSaveArgument = 100;
        const CommandResult saved = sensorCommand(sensorcmd::kSaveToFlash, kSaveArgument, pauseFor(50));
        return saved.ok() && saved.value == sensorcmd::kDone ? 0 : 1;
    }
    bool DoFot(int) override {
        std::uint16_t reg = 0;
        if (!readRegisters(regmap::reg, &reg, 1, {.attempts = 5})) return false;
        if (reg == failingReg) return false;
        fill(fot, "REG " + std::to_string(reg) + run);
        fot.SearchFot();
        fot.FIndex = fot.LastIndex + 1;
        ++captures;
        return fot.WriteToFile(fot.FIndex) == 0;
    }
    bool fl_FotView() const override { return false; }
    void SearchFiltr(int, std::uint8_t, bool) override {}
    TFotFile* snapshot() override { return &fot; }

    TFotFile fot;
    int captures = 0;
    // The REG whose capture fails (0: none), and what tells one report's snapshots from another's.
    int failingReg = 0;
    std::string run;
};

constexpr int kCom = 61, kAddress = 7, kVnum = 1205, kZnum = 4321, kModel = 12;

// The built-in tables, as the production window fills them when it is made.
void fillTables() {
    fillWorkUR(man_workur);
    fillCmpPlan(cmp_plan);
}

class ReportStation : public ::testing::Test {
protected:
    void SetUp() override {
        fillTables();
        man_timescale = 0.01;
        oplog = nullptr;
        regmap::resetToProgramStart();
        st.setMemo(&memo);
        for (const tDevType& t : devtypes)
            if (!t.dir_name.empty()) st.modelFolders.push_back(t.dir_name);
        state.man_dir = (tmp.path() / "work").string();
        state.man_vnum = kVnum;
        state.man_lrep = 2490;  // with the flange's 10 mm the target stands at 2500 mm
        st.tables.flangeW.fill(10.0);
    }
    void TearDown() override {
        link.closecom();
        regmap::resetToProgramStart();
        man_timescale = 1.0;
    }
    // The finished sensor on the bus, found as the station's search finds it.
    sensorsim::Sensor& connect(sensorsim::SensorConfig c) {
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        EXPECT_TRUE(sim.bus.start());
        link.sconnect(kCom, kAddress, tcol::SearchMode::Search, 0, 1);
        EXPECT_EQ(link.t_connect, 2);
        return s;
    }
    static sensorsim::SensorConfig finished() {
        sensorsim::SensorConfig c;
        c.address = kAddress;
        c.model = kModel;
        c.production.vnum = kVnum;
        c.factoryNumber = kZnum;
        c.distance = 25000;
        return c;
    }
    int reg(const char* name) const { return sensorsim::FirmwareRegisters(350, kModel).number(name); }
    fs::path work() const { return tmp.path() / "work"; }
    fs::path unitDir() const { return work() / getdevname(kModel) / std::to_string(kVnum); }
    fs::path normDir() const { return work() / "Нормированные" / getdevname(kModel); }

    testutil::TempDir tmp{"kav-factory-report"};
    linktest::MappedBus sim{kCom, "ttyFRP61"};
    tcol link{0, 8, 0, 2, 0, 131};
    linktest::ProgramLink programLink{link};
    factory::RunState state;
    BenchMonitor monitor;
    factory::Station st{state, &monitor};
    Lines memo;
};

TEST_F(ReportStation, ReportOfAFinishedSensorIntoTheUnitFolderAnEarlierReportLeft) {
    // What the unit's folder holds from before: an earlier report, and the model's register with
    // another unit in it.
    fs::create_directories(unitDir() / "CMP/rep");
    testutil::writeBytes(unitDir() / "CMP/rep/old.txt", "from the first report");
    fs::create_directories(normDir());
    ASSERT_TRUE(platform::writeTextLines(
        normDir() / "ZNM.txt",
        {" 01.01.2026 1:00:00", " 57K2_UN", " Количество = 1 шт.", "ZN 999 : VN 1100;"}));
    sensorsim::Sensor& s = connect(finished());
    factory::ReportOptions o;
    o.chosenModel = kModel;

    EXPECT_EQ(factory::makerep(st, o), StepResult::Done);

    std::vector<std::string> rep = lines(unitDir() / "CMP/rep/final_rep.txt");
    ASSERT_FALSE(rep.empty());
    rep[0] = rep[0].substr(rep[0].find(" ZNum = "));
    EXPECT_EQ(
        rep, (std::vector<std::string>{" ZNum = 4321; VNum = 1205;", "Tip = 57K2_UN; VBP = 350; Ver1 = 7", "",
                                       "FZAG отсутствует", "DefConf = Лабораторная",
                                       "NumBlueTooth = 4321 : OK;", "ZNUM: 4321;", "fl_onemode = 0;",
                                       "zl0: OK > L=2500.0; LRef=2500.0; dl =  0.0", "<< OK >>"}));
    EXPECT_EQ(state.man_tip, kModel) << "the run follows the sensor it reported";
    EXPECT_FALSE(fs::exists(unitDir() / "CMP/rep/old.txt"));
    EXPECT_FALSE(fs::exists(unitDir() / "CMP/rep.previous"));
    const auto znm = lines(normDir() / "ZNM.txt");
    ASSERT_EQ(znm.size(), 5u);
    EXPECT_EQ(znm[2], " Количество = 2 шт.");
    EXPECT_EQ(std::vector<std::string>(znm.begin() + 3, znm.end()),
              (std::vector<std::string>{"ZN 4321 : VN 1205;", "ZN 999 : VN 1100;"}));
    // Each REG's snapshot, taken after the sensor was switched to it, under that REG's folder.
    EXPECT_EQ(monitor.captures, 5);
    for (int r = 1; r <= 5; ++r) {
        TFotFile f;
        ASSERT_EQ(f.LoadFromFile((normDir() / ("r" + std::to_string(r)) / "ZAP1205.FOT").string()), 0) << r;
        EXPECT_EQ(f.comment, "REG " + std::to_string(r));
    }
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(reg("set_current"))), 8000);
    EXPECT_TRUE(memo.has("8mA ok;"));
}

TEST_F(ReportStation, AReportThatCannotBeSavedPutsTheEarlierOneBack) {
    fs::create_directories(unitDir() / "CMP/rep");
    testutil::writeBytes(unitDir() / "CMP/rep/final_rep.txt", "the earlier report\r\n");
    // The new report's folder is taken away before the save.
    factory::Report rep(st);
    ASSERT_TRUE(factory::reportFolder(rep, (unitDir() / "CMP/rep").string()));
    EXPECT_FALSE(fs::exists(unitDir() / "CMP/rep/final_rep.txt")) << "set aside while the report runs";
    fs::remove_all(rep.folder);
    testutil::writeBytes(rep.folder, "a file where the folder was");
    rep.fail("ERROR: read ZNum");
    EXPECT_FALSE(factory::saveReport(rep, rep.folder));
    EXPECT_EQ(lines(unitDir() / "CMP/rep/final_rep.txt"), std::vector<std::string>{"the earlier report"});
    EXPECT_TRUE(memo.has("!!!!!!!!!  FAIL - read report  !!!!!!"));
}

// Runs that end before their save (the program closed, the power gone) leave a folder without a
// report: the last complete report stays set aside through any number of them, comes back when a
// later save fails, and goes only when a new report is saved.
TEST_F(ReportStation, TheLastCompleteReportOutlivesInterruptedRunsAndAFailedSave) {
    const fs::path dir = unitDir() / "CMP/rep";
    fs::create_directories(dir);
    testutil::writeBytes(dir / "final_rep.txt", "the complete report\r\n");
    for (int run = 1; run <= 2; ++run) {
        factory::Report rep(st);
        ASSERT_TRUE(factory::reportFolder(rep, dir.string())) << run;
        testutil::writeBytes(dir / "snapshot.txt", "left by an interrupted run");
        EXPECT_EQ(lines(unitDir() / "CMP/rep.previous/final_rep.txt"),
                  std::vector<std::string>{"the complete report"})
            << run;
    }
    factory::Report failing(st);
    ASSERT_TRUE(factory::reportFolder(failing, dir.string()));
    EXPECT_FALSE(fs::exists(dir / "snapshot.txt")) << "what the interrupted run left is not kept";
    fs::remove_all(failing.folder);
    testutil::writeBytes(failing.folder, "a file where the folder was");
    EXPECT_FALSE(factory::saveReport(failing, failing.folder));
    EXPECT_EQ(lines(dir / "final_rep.txt"), std::vector<std::string>{"the complete report"});

    // Interrupted once more, then a report saved: it replaces the one set aside.
    factory::Report interrupted(st);
    ASSERT_TRUE(factory::reportFolder(interrupted, dir.string()));
    factory::Report saved(st);
    ASSERT_TRUE(factory::reportFolder(saved, dir.string()));
    saved.lines = {"the new report"};
    EXPECT_TRUE(factory::saveReport(saved, saved.folder));
    EXPECT_EQ(lines(dir / "final_rep.txt"), (std::vector<std::string>{"the new report", "<< OK >>"}));
    EXPECT_FALSE(fs::exists(unitDir() / "CMP/rep.previous"));
    // A complete report found beside one set aside (its removal failed once) is the newer one.
    fs::create_directories(unitDir() / "CMP/rep.previous");
    testutil::writeBytes(unitDir() / "CMP/rep.previous/final_rep.txt", "older\r\n");
    factory::Report next(st);
    ASSERT_TRUE(factory::reportFolder(next, dir.string()));
    EXPECT_EQ(lines(unitDir() / "CMP/rep.previous/final_rep.txt"),
              (std::vector<std::string>{"the new report", "<< OK >>"}));
}

// A report that does not pass never takes the place of the unit's passed one: it goes beside it
// with the snapshots it took, and the passed report, its snapshots and the normalised copies of
// them stay as they were. A passed report takes the place again and the failed one goes.
TEST_F(ReportStation, AReportThatDoesNotPassIsKeptBesideThePassedOne) {
    sensorsim::Sensor& s = connect(finished());
    factory::ReportOptions o;
    o.chosenModel = kModel;
    monitor.run = " passed";
    ASSERT_EQ(factory::makerep(st, o), StepResult::Done);
    const fs::path rep = unitDir() / "CMP/rep", failed = unitDir() / "CMP/rep.failed";
    const auto bytes = [](const fs::path& p) {
        std::string b;
        platform::readFileBytes(p, b);
        return b;
    };
    std::vector<std::pair<fs::path, std::string>> passed;
    for (int r = 1; r <= 5; ++r) {
        const std::string zap = "ZAP" + std::to_string(r) + ".FOT";
        for (const fs::path& p : {rep / zap, normDir() / ("r" + std::to_string(r)) / "ZAP1205.FOT"}) {
            passed.emplace_back(p, bytes(p));
            ASSERT_FALSE(passed.back().second.empty()) << p;
        }
    }
    passed.emplace_back(rep / "final_rep.txt", bytes(rep / "final_rep.txt"));
    const auto expectPassedReportKept = [&](const char* what) {
        for (const auto& [p, b] : passed) EXPECT_TRUE(bytes(p) == b) << what << ": " << p;
        EXPECT_FALSE(fs::exists(rep / "ZAP6.FOT")) << what;
        EXPECT_FALSE(fs::exists(unitDir() / "CMP/rep.previous")) << what;
    };

    // Cut short at the third snapshot, after two were taken and copied.
    monitor.run = " failed";
    monitor.failingReg = 3;
    EXPECT_EQ(factory::makerep(st, o), StepResult::Failed);
    expectPassedReportKept("a failed capture");
    std::vector<std::string> f = lines(failed / "final_rep.txt");
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back(), "ERROR: capture REG = 3");
    TFotFile shot;
    ASSERT_EQ(shot.LoadFromFile((failed / "ZAP2.FOT").string()), 0);
    EXPECT_EQ(shot.comment, "REG 2 failed") << "the snapshots the failed report took are beside it";
    EXPECT_FALSE(fs::exists(failed / "ZAP3.FOT"));
    EXPECT_TRUE(std::any_of(memo.lines.begin(), memo.lines.end(), [&](const std::string& l) {
        return l.find("The report did not pass: saved in " + failed.string()) == 0;
    })) << "the operator is told where";

    // A sensor that does not answer: the report ends before its folder is made anew.
    monitor.failingReg = 0;
    s.setFaults({.silent = true});
    EXPECT_EQ(factory::makerep(st, o), StepResult::Failed);
    expectPassedReportKept("no answer");
    EXPECT_EQ(lines(failed / "final_rep.txt"), std::vector<std::string>{"ERROR: read ZNum"});
    EXPECT_FALSE(fs::exists(failed / "ZAP2.FOT")) << "the earlier failed report replaced whole";

    // A report that passes takes the place, and the failed one is gone.
    s.setFaults({});
    monitor.run = " again";
    EXPECT_EQ(factory::makerep(st, o), StepResult::Done);
    EXPECT_EQ(lines(rep / "final_rep.txt").back(), "<< OK >>");
    ASSERT_EQ(shot.LoadFromFile((normDir() / "r1/ZAP1205.FOT").string()), 0);
    EXPECT_EQ(shot.comment, "REG 1 again");
    EXPECT_FALSE(fs::exists(failed));
}

// The Bluetooth check as the production line and the 3D line each make it.
TEST_F(ReportStation, BluetoothNumberOtherThanTheFactoryNumberByTheWindowsChoice) {
    sensorsim::SensorConfig c = finished();
    c.finalCheck.bluetoothNumber = 77;
    connect(c);
    struct Case {
        const char* what;
        factory::BluetoothCheck check;
        bool passes;
        std::string line;  // the report's line, or the status it ends with
    };
    int named = 0;
    const auto name = [&named](int result) {
        return [&named, result](bool classic) {
            EXPECT_TRUE(classic);
            ++named;
            return result;
        };
    };
    const Case cases[] = {
        {"reported", {false, false, nullptr}, true, "NumBlueTooth = 77; No checkbox"},
        {"refused", {false, true, nullptr}, false, "ERROR: NumBlueTooth = 77"},
        {"renamed", {true, true, name(0)}, true, "SetBTName > OK"},
        {"rename failed", {true, false, name(1)}, false, "ERROR: SetBlueTooth Name"},
        {"nothing to rename with", {true, false, nullptr}, false, "ERROR: SetBlueTooth Name"},
    };
    for (const Case& k : cases) {
        factory::Report rep(st);
        factory::Identity id;
        id.znum = kZnum;
        EXPECT_EQ(factory::reportBluetooth(rep, id, k.check), k.passes) << k.what;
        EXPECT_EQ(rep.ok, k.passes) << k.what;
        EXPECT_EQ(k.passes ? rep.lines.back() : rep.status, k.line) << k.what;
    }
    EXPECT_EQ(named, 2);
}

TEST_F(ReportStation, SdRecordingOnAsEitherWindowReportsIt) {
    sensorsim::SensorConfig c = finished();
    c.boardTests.tests[sensorsim::BoardTestSettings::kSd] = {0, sensorsim::cmd::kDone};  // at once
    sensorsim::Sensor& s = connect(c);
    factory::Report old(st);
    EXPECT_FALSE(factory::reportSd(old, 336));
    EXPECT_EQ(old.lines, std::vector<std::string>{"SD test ERROR: vbp < 337"});
    EXPECT_EQ(old.status, "SD test ERROR: vbp < 337");

    factory::Report production(st);
    EXPECT_TRUE(factory::reportSd(production, 350));
    EXPECT_EQ(production.lines, std::vector<std::string>{"SD_ON=1, ok;"});
    EXPECT_EQ(production.status, "<< OK >>");
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(reg("sd_on"))), 1) << "saved to flash";

    factory::Report threeD(st);
    EXPECT_TRUE(factory::reportSd(threeD, 350, true));
    EXPECT_EQ(threeD.status, "SD_ON=1, ok;");
    EXPECT_TRUE(threeD.ok);
}

TEST_F(ReportStation, SnapshotPlanOfAnotherWindowWithoutTheZeroLevelCheck) {
    connect(finished());
    state.man_tip = kModel;
    factory::Report rep(st);
    ASSERT_TRUE(factory::reportFolder(rep, (unitDir() / "CMP/rep").string()));
    factory::SnapshotPlan plan;
    plan.first = 2;
    plan.last = 3;
    ASSERT_TRUE(factory::reportSnapshots(rep, plan, normDir().string(), kVnum, 350));
    EXPECT_EQ(rep.lines, std::vector<std::string>{"fl_onemode = 0;"}) << "no zero-level line";
    EXPECT_EQ(monitor.captures, 2);
    EXPECT_TRUE(fs::exists(normDir() / "r2/ZAP1205.FOT"));
    EXPECT_TRUE(fs::exists(normDir() / "r3/ZAP1205.FOT"));
    EXPECT_FALSE(fs::exists(normDir() / "r1"));
    EXPECT_TRUE(rep.ok);
}

// Normalisation and comparison of snapshots a capture left, on a station with a snapshot object
// and no window.
class NormStation : public ::testing::Test {
protected:
    void SetUp() override {
        fillTables();
        oplog = nullptr;
        st.setMemo(&memo);
        for (const tDevType& t : devtypes)
            if (!t.dir_name.empty()) st.modelFolders.push_back(t.dir_name);
        fs::create_directories(exe);
        platform::setExecutableDirForTesting(exe);
        setCurrentDevice(350, 0, 0);
        regmap_init(350, 0, 0);
        state.man_dir = work.string();
        state.man_pos = "okno";
        state.man_vnum = 12;
        st.tables.ku = 2.5;
    }
    void TearDown() override {
        platform::setExecutableDirForTesting({});
        regmap::resetToProgramStart();
        setCurrentDevice(0, 0, 0);
    }
    static void snapshot(const fs::path& dir, int index, const std::string& comment) {
        fs::create_directories(dir);
        TFotFile f;
        f.SetPath(dir.string());
        fill(f, comment);
        ASSERT_EQ(f.WriteToFile(index), 0);
    }
    fs::path point(int model, const std::string& pos, int u, int r) const {
        return st.Get_Dir(work.string(), pos, 12, 1, 1, model, u, r);
    }

    testutil::TempDir tmp{"kav-factory-norm"};
    fs::path work = tmp.path() / "work", exe = tmp.path() / "exe";
    factory::RunState state;
    BenchMonitor monitor;
    factory::Station st{state, &monitor};
    Lines memo;
};

TEST_F(NormStation, PreparedSnapshotsAreNormalisedAndCompared) {
    constexpr int kSevenTwo = 3;  // its whole comparison plan is copied
    state.man_tip = kSevenTwo;
    state.man_ops.set(opNorm);
    state.man_ops.set(opCMP);
    state.man_ops.set(opRange1);
    const fs::path unit = work / getdevname(kSevenTwo) / "12";
    fs::create_directories(unit / "ko");
    ASSERT_TRUE(platform::writeTextLines(unit / "ko/ampl.txt",
                                         {"", "", "", "", "REG = 3;", "  Usil = 1; Amp =  1234;"}));
    snapshot(point(kSevenTwo, "okno", 1, 3), 1, "one shot");
    snapshot(point(kSevenTwo, "okno", 1, 3), 2, "Average spectrum: | point");
    snapshot(point(kSevenTwo, "okno", 0, 1), 1, "one shot only");

    factory::NormOptions o;
    o.units = {12};
    o.selectedModel = kSevenTwo;
    o.oknoTemplate[1][0] = true;  // okno U1 R1 is expected, and missing
    EXPECT_EQ(factory::Norm(st, o), StepResult::Failed);

    TFotFile f;
    ASSERT_EQ(f.LoadFromFile((point(kSevenTwo, "okno", 1, 3) / "ZAP2.FOT").string()), 0);
    EXPECT_EQ(f.AKor, 1234) << "the unit's amplitude";
    EXPECT_DOUBLE_EQ(f.KUsil, 2.5) << "the station's KU";
    const fs::path normalised = work / "Нормированные";
    ASSERT_EQ(f.LoadFromFile((normalised / getdevname(kSevenTwo) / "okno/u1/r3/ZAP12.FOT").string()), 0);
    EXPECT_EQ(f.AKor, 1234);
    EXPECT_TRUE(fs::exists(normalised / "All" / getdevname(kSevenTwo) / "ZAP12.FOT")) << "the working point";
    // Normalised once: the comparison copies it as the normalisation left it, with its tag.
    ASSERT_EQ(f.LoadFromFile((unit / "CMP/ZAP12.FOT").string()), 0);
    EXPECT_EQ(f.AKor, 1234);
    EXPECT_TRUE(f.comment.ends_with(" okno_U1_R3;")) << f.comment;
    EXPECT_TRUE(memo.has("CMP> VNum = 12, файлов = 1;"));
    // The single shot without an average, and the expected okno point missing in both passes.
    ASSERT_GE(memo.lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(memo.lines.end() - 5, memo.lines.end()),
              (std::vector<std::string>{"VNum: 12 - ошибки:", "Усреднённый спектр не найден",
                                        "Папка не найдена", "ОШИБКИ CMP:", "Папка не найдена"}));
}

TEST_F(NormStation, WithoutASnapshotObjectTheStepEndsWithItsError) {
    factory::Station bare{state};
    bare.setMemo(&memo);
    bare.modelFolders = st.modelFolders;
    state.man_tip = 3;
    state.man_ops.set(opNorm);
    snapshot(point(3, "okno", 1, 3), 1, "Average spectrum: | point");
    factory::NormOptions o;
    o.units = {12};
    bool endNow = false;
    const factory::RunOutcome out =
        factory::runSteps(bare, {{6, "Norm", true, [&] { return factory::Norm(bare, o); }}}, endNow);
    EXPECT_EQ(out.failed, std::vector<std::string>{"6 Norm"});
    EXPECT_TRUE(memo.has("Step 6 Norm: No snapshot object"));
}

}  // namespace
