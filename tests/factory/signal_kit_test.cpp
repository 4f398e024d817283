// The signal-test kit of the factory test windows on a station without a window: the mode
// measurement and its snapshot against the simulated sensor on the stand (the program's monitor
// capturing), the zero level, the amplitude, the restore, and the files the kit keeps.
#include "factory/signal_kit.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/act_when.h"
#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/startup_fixture.h"
#include "common/temp_dir.h"
#include "factory/capture.h"
#include "factory/man_io.h"
#include "factory/program_station.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "log_lines.h"
#include "mainwindow/main_form.h"
#include "monitor/fot_file.h"
#include "monitor/station_face.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace {

namespace fs = std::filesystem;

using factory::SignalKit;
using factory::SignalRun;
using factorytest::fileLines;
using factorytest::Lines;
using factorytest::masked;

// The read's result is ignored and bytes starts empty; callers only search or compare the returned
// bytes.
std::string fileBytes(const fs::path& file) {
    std::string bytes;
    platform::readFileBytes(file, bytes);
    return bytes;
}

// ASSERT_TRUE in a void helper ends only touch on failure; the calling test keeps running but is
// marked failed.
void touch(const fs::path& file) {
    ASSERT_TRUE(platform::writeFileAtomic(file, "x"));
}

// The kit's files and tables: no sensor needed.
class SignalKitFiles : public ::testing::Test {
protected:
    void SetUp() override {
        oplog = nullptr;
        platform::setExecutableDirForTesting(exeDir.path());
        fs::create_directories(exeDir.path() / "configs");
        st.setMemo(&memo);
        run.cmpdir = (work.path() / "cmp").string();
    }
    void TearDown() override { platform::setExecutableDirForTesting({}); }

    testutil::TempDir exeDir{"kavexe"};
    testutil::TempDir work{"kavwork"};
    factory::RunState state;
    factory::Station st{state};
    Lines memo;
    SignalRun run;
};

// Each case removes the lower-case name and writes ZLDEF.TXT in capitals, so readzldef has to find
// the file whatever the case of its name.
TEST_F(SignalKitFiles, ZldefTakesTheFileOverTheRowsDefaults) {
    struct Case {
        const char* name;
        const SignalKit& kit;
        std::vector<std::string> file;  // empty: no file
        std::vector<std::pair<int, int>> expect;
    };
    // Thirty lines of 7 fill codes 0..29 of the two-wire table.
    const std::vector<std::string> thirty(30, "7");
    const Case cases[] = {
        {"no file: the defaults",
         factory::kitMan3d(),
         {},
         {{0, 0}, {7, 1800}, {8, 1650}, {10, 1200}, {16, 200}}},
        {"3 lines set codes 0..2 only; no number gives 0",
         factory::kitMan3d(),
         {"5", "x", " 9 "},
         {{0, 5}, {1, 0}, {2, 9}, {3, 0}, {7, 1800}, {16, 200}}},
        {"the model-34 table keeps its own entry", factory::kitMan83fch(), {"1", "2"}, {{0, 1}, {34, 900}}},
        {"two-wire: 30 lines, codes 30.. keep the defaults",
         factory::kitMan2w(),
         thirty,
         {{29, 7}, {30, 750}, {44, 1200}}},
        {"the single-sensor window never reads the file", factory::kitManCh(), {"5"}, {{0, 0}, {21, 660}}},
    };
    for (const Case& c : cases) {
        fs::remove(exeDir.path() / "configs/zldef.txt");
        if (!c.file.empty()) {
            ASSERT_TRUE(platform::writeTextLines(exeDir.path() / "configs/ZLDEF.TXT", c.file));
        }
        SignalRun r;
        factory::readzldef(st, r, c.kit);
        // The table size follows the kit's defaults whether the file is missing, shorter or
        // longer. In case two, "x" reads as 0 and " 9 " as 9.
        ASSERT_EQ(r.zldef.size(), c.kit.zldefDefaults.size()) << c.name;
        for (const auto& [model, l0] : c.expect)
            EXPECT_EQ(r.zldef.at(static_cast<std::size_t>(model)), l0) << c.name;
        fs::remove(exeDir.path() / "configs/ZLDEF.TXT");
    }
    // A missing file changes nothing of a table already read.
    SignalRun r;
    // Seventeen entries of 42 read earlier, with no file present now.
    r.zldef.assign(17, 42);
    factory::readzldef(st, r, factory::kitMan3d());
    EXPECT_EQ(r.zldef[16], 42);
}

// Snapshot names mix letter cases. ZAPX.FOT and notes.txt carry no number and are never deleted.
// Equal bounds delete every snapshot for the Man3d kit but only that number for two-wire.
TEST_F(SignalKitFiles, DelfotsDeletesTheRangeWhateverTheCase) {
    const fs::path dir = work.path() / "snaps";
    struct Case {
        const char* name;
        const SignalKit& kit;
        int first, last;
        bool result;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"30..35 keeps 29 and 36",
         factory::kitMan3d(),
         30,
         35,
         true,
         {"ZAP29.FOT", "ZAP36.FOT", "notes.txt", "ZAPX.FOT"}},
        {"0..0 deletes every snapshot", factory::kitMan3d(), 0, 0, true, {"notes.txt"}},
        {"equal bounds delete every snapshot", factory::kitMan3d(), 5, 5, true, {"notes.txt"}},
        {"two-wire: only 0..0 deletes all",
         factory::kitMan2w(),
         29,
         29,
         true,
         {"zap30.fot", "Zap31.Fot", "ZAP32.FOT", "ZAP33.FOT", "ZAP34.FOT", "ZAP35.FOT", "ZAP36.FOT",
          "notes.txt", "ZAPX.FOT"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* name : {"ZAP29.FOT", "zap30.fot", "Zap31.Fot", "ZAP32.FOT", "ZAP33.FOT", "ZAP34.FOT",
                                 "ZAP35.FOT", "ZAP36.FOT", "notes.txt", "ZAPX.FOT"})
            touch(dir / name);
        // The bounds are passed as 16-bit words, as the function takes them.
        EXPECT_EQ(factory::delfots(dir.string(), static_cast<std::uint16_t>(c.first),
                                   static_cast<std::uint16_t>(c.last), c.kit),
                  c.result)
            << c.name;
        std::vector<std::string> left;
        // Names are collected and sorted on both sides, so the comparison ignores directory order.
        for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        std::vector<std::string> kept = c.kept;
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(left, kept) << c.name;
    }
    // A folder without snapshots, or none at all.
    fs::remove_all(dir);
    fs::create_directories(dir);
    touch(dir / "notes.txt");
    // False both for a folder holding no snapshot and for a folder that does not exist.
    EXPECT_FALSE(factory::delfots(dir.string(), 0, 0, factory::kitMan3d()));
    EXPECT_FALSE(factory::delfots((work.path() / "none").string(), 0, 0, factory::kitMan3d()));
}

TEST_F(SignalKitFiles, AddrepWritesTheRowsReportWhole) {
    struct Case {
        const SignalKit& kit;
        int n;
        const char* file;
    };
    // Man3d and model-34 kits write report_man, the single-sensor kit writes report, and a nonzero
    // n is appended to the name.
    const Case cases[] = {
        {factory::kitMan3d(), 0, "report_man.txt"},    {factory::kitMan3d(), 1, "report_man1.txt"},
        {factory::kitMan83fch(), 0, "report_man.txt"}, {factory::kitManCh(), 0, "report.txt"},
        {factory::kitManCh(), 1, "report1.txt"},
    };
    for (const Case& c : cases) {
        fs::remove_all(run.cmpdir);
        // Two calls append to one file. It then holds the first line as the bytes shown rather
        // than its UTF-8 text, then "second", each ended by CR LF.
        factory::addrep(st, run, c.kit, "первая", c.n);
        factory::addrep(st, run, c.kit, "second", c.n);
        const fs::path file = fs::path(run.cmpdir) / c.file;
        EXPECT_EQ(fileBytes(file), "\xEF\xE5\xF0\xE2\xE0\xFF\r\nsecond\r\n") << c.file;
        // Exactly one file in the folder, so no second spelling of the name was made.
        EXPECT_EQ(std::distance(fs::directory_iterator(run.cmpdir), fs::directory_iterator{}), 1) << c.file;
    }
    // A report an installation wrote in capitals is the one appended to.
    fs::remove_all(run.cmpdir);
    fs::create_directories(run.cmpdir);
    // A report already written in capitals.
    ASSERT_TRUE(platform::writeTextLines(fs::path(run.cmpdir) / "REPORT_MAN.TXT", {"old"}));
    factory::addrep(st, run, factory::kitMan3d(), "new", 0);
    EXPECT_EQ(fileLines(fs::path(run.cmpdir) / "REPORT_MAN.TXT"), (std::vector<std::string>{"old", "new"}));
    EXPECT_FALSE(fs::exists(fs::path(run.cmpdir) / "report_man.txt"));

    // No folder: nothing. A folder that cannot be made: the error names it.
    SignalRun none;
    // An empty cmpdir makes addrep do nothing and throw nothing.
    factory::addrep(st, none, factory::kitMan3d(), "lost", 0);
    // A plain file named "file" makes work/file/cmp impossible to create, so the second addrep
    // must throw with that path in the message.
    touch(work.path() / "file");
    none.cmpdir = (work.path() / "file/cmp").string();
    try {
        factory::addrep(st, none, factory::kitMan3d(), "lost", 0);
        ADD_FAILURE() << "no error for a folder that cannot be made";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Coud not create " + none.cmpdir);
    }
}

// rez_code is the code, plus 8 when a full check rejects L0, plus 16 × mode number for each
// failing mode the kit considers. Mode 2's failed test with L0 rejected gives 8 + 32 = 40; modes 1
// and 5 failing in a corridor run give 16 + 80.
TEST_F(SignalKitFiles, RepfinishSumsTheCodeAndWritesTheBlock) {
    struct Case {
        const char* name;
        const SignalKit& kit;
        int code;
        bool fullcheck;
        std::uint16_t l0;
        int dl0;
        std::vector<std::pair<int, factory::ModeResult>> modes;  // the others stable and passed
        int rezCode;
        std::vector<std::string> block;  // between the header and the KNorm line
    };
    // The five mode lines of a run where every mode passed.
    const std::vector<std::string> allOk = {"Reg1 ok; ", "Reg2 ok; ", "Reg3 ok; ", "Reg4 ok; ", "Reg5 ok; "};
    // Appends tail to a copy of head, to build expected blocks.
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // A nonzero code replaces the mode lines. Code 3 still reports an accepted L0 and adds no 8;
    // code 13 has no name of its own. The model-34 kit weighs only modes 4 and 5, so mode 1's
    // failure adds nothing. The single-sensor kit's unset L0 is 0.
    const Case cases[] = {
        {"all passed",
         factory::kitMan3d(),
         0,
         true,
         1600,
         200,
         {},
         0,
         with(with({"ALL MODES SUCCESSFULL; L0 = 1600;"}, allOk), {"L0 = 1600;"})},
        {"L0 too far and mode 2's test failed",
         factory::kitMan3d(),
         0,
         true,
         0xFFFF,
         201,
         {{2, {1, 0, 5}}},
         8 + 32,
         {"ALL MODES SUCCESSFULL; Set L0: ERROR; dL0 = |201| > 200! Check and DECREASE distance.",
          "Reg1 ok; ", "Reg2 ERROR rez_test = #5; ", "Reg3 ok; ", "Reg4 ok; ", "Reg5 ok; ",
          "Set L0: ERROR. Check distance."}},
        {"L0 too near",
         factory::kitMan3d(),
         0,
         true,
         0xFFFF,
         -300,
         {},
         8,
         with(with({"ALL MODES SUCCESSFULL; Set L0: ERROR; dL0 = |-300| > 200! Check and INCREASE distance."},
                   allOk),
              {"Set L0: ERROR. Check distance."})},
        {"no distance for L0: rejected without a difference",
         factory::kitMan3d(),
         0,
         true,
         0xFFFF,
         0,
         {},
         8,
         with(with({"ALL MODES SUCCESSFULL;"}, allOk), {"Set L0: ERROR. Check distance."})},
        {"corridor: status lines and stability",
         factory::kitMan3d(),
         0,
         false,
         0,
         0,
         {{1, {0, 0, 0}}, {5, {1, 3, 0}}},
         16 + 80,
         {"ALL MODES SUCCESSFULL;", "Reg1 ERROR: fl_rez= 0; status_line = #0; ", "Reg2 ok; ", "Reg3 ok; ",
          "Reg4 ok; ", "Reg5 ERROR: fl_rez= 1; status_line = #3; "}},
        {"time-out: no mode lines",
         factory::kitMan3d(),
         3,
         true,
         1500,
         300,
         {},
         3,
         {"TIMEOUT OR BREAK; L0 = 1500;", "L0 = 1500;"}},
        {"an unnamed code", factory::kitMan3d(), 13, false, 0, 0, {}, 13, {"ERROR #13;"}},
        {"model-34 corridor: modes 4 and 5 only",
         factory::kitMan83fch(),
         0,
         false,
         0,
         0,
         {{1, {0, 9, 0}}},
         0,
         {"ALL MODES FOT DONE;", "Reg4 ok; ", "Reg5 ok; "}},
        {"single sensor: L0 set",
         factory::kitManCh(),
         0,
         true,
         150,
         -150,
         {},
         0,
         with(with({"ALL DONE; L0 = 150;"}, allOk), {"L0 = 150;"})},
        {"single sensor: L0 too far, its unset L0 is 0, mode 3's test failed",
         factory::kitManCh(),
         0,
         true,
         0,
         600,
         {{3, {1, 0, 7}}},
         8 + 48,
         {"ALL DONE; Set L0: ERROR; dL0 = |600| > 200! Check and DECREASE distance.", "Reg1 ok; ",
          "Reg2 ok; ", "Reg3 Test ERROR #7; ", "Reg4 ok; ", "Reg5 ok; ", "Set L0: ERROR. Check distance."}},
        {"single sensor: link lost",
         factory::kitManCh(),
         1,
         true,
         0,
         0,
         {},
         1 + 8,
         {"COMMUNICATION ERROR;", "Set L0: ERROR. Check distance."}},
    };
    for (const Case& c : cases) {
        fs::remove_all(run.cmpdir);
        // Written first, so repfinish must append after an existing line.
        factory::addrep(st, run, c.kit, "before", 0);
        // Each case works on its own copy of run.
        SignalRun r = run;
        r.kn = 2.5;
        r.l0 = c.l0;
        r.dl0 = c.dl0;
        // rez 1, status 0 and a zero third field: a passing mode unless the case overrides it.
        for (int i = 1; i <= 5; ++i) r.modrez[static_cast<std::size_t>(i)] = {1, 0, 0};
        for (const auto& [i, m] : c.modes) r.modrez[static_cast<std::size_t>(i)] = m;
        memo.v.clear();
        factory::repfinish(st, r, c.kit, c.code, c.fullcheck);
        EXPECT_EQ(r.rez_code, c.rezCode) << c.name;
        // Header with the masked time, the case's block, KNorm from kn 2.5, then a rule of 37 '='
        // characters.
        std::vector<std::string> expect = {"before", "===== <time>> TEST FINISHED ====="};
        expect.insert(expect.end(), c.block.begin(), c.block.end());
        expect.push_back("KNorm = 2.5;");
        expect.push_back(std::string(37, '='));
        std::vector<std::string> got =
            fileLines(fs::path(run.cmpdir) / (std::string(c.kit.reportName) + ".txt"));
        for (std::string& l : got) l = masked(l);
        EXPECT_EQ(got, expect) << c.name;
        // Every report line except "before" is also written to the memo.
        EXPECT_EQ(memo.v.size(), expect.size() - 1) << c.name << ": every line logged as well";
    }
}

// The program on the simulated stand for its monitor; the kit runs on a station of its own.
class SignalKitStation : public factorytest::ProgramStation {
protected:
    static constexpr int kCom = 58;
    static constexpr int kAddress = 7;
    static constexpr int kModel = 7;  // the model's L0 default is 1800

    // Builds a stand-enabled sensor at the fixture's address, starts the bus and the program,
    // connects, points the monitor's snapshots at cmp and fills run for the model.
    sensorsim::Sensor& standOn(const sensorsim::StandSettings& extra = {}) {
        sensorsim::SensorConfig c;
        c.address = kAddress;
        c.model = kModel;
        c.version = 350;
        c.stand = extra;
        c.stand.enabled = true;
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        EXPECT_TRUE(sim.bus.start());
        startProgram();
        // The program's TStart timer is stopped right after start, before the search.
        form->TStart->stop();
        manio::search(kCom, kAddress);
        EXPECT_GE(dev_link->t_connect, 2) << "connected to the stand's sensor";
        fs::create_directories(cmp);
        // Snapshots are written into cmp, which is where shotFiled and fileOf look.
        st.monitor().snapshot()->SetPath(cmp.string());
        run.cmpdir = cmp.string();
        run.sens_tip = kModel;
        run.kn = 2.5;
        // Defaults from the Man3d table, so model 7's L0 default is in run.zldef.
        factory::readzldef(st, run, factory::kitMan3d());
        // The mode the sensor measures in: the snapshot's REG.
        EXPECT_TRUE(writeRegister(regmap::reg, 3, manio::kMapped));
        // Matches the REG written above, so measmode's REG check passes.
        run.cur_reg = 3;
        return s;
    }
    // True only when ZAP<n>.FOT holds kAveragedComment, that is, after it was rewritten. A file as
    // the capture first wrote it gives false.
    bool shotFiled(int n) const {
        return fileBytes(cmp / ("ZAP" + std::to_string(n) + ".FOT")).find(factory::kAveragedComment) !=
               std::string::npos;
    }
    // Checks only that the file exists, whether rewritten or not.
    bool fileOf(int n) const { return fs::exists(cmp / ("ZAP" + std::to_string(n) + ".FOT")); }

    // The link's time-outs, poll pauses and wire time at the station's scale: no test here times
    // the line.
    testutil::LinkTimesScaled linkTimes;
    linktest::MappedBus sim{kCom, "ttyFSIG58"};
    testutil::TempDir work{"kavwork"};
    const fs::path cmp = work.path() / "7/1205/cmp";
    factory::RunState state;
    // Uses the program's monitor face, so snapshots come from the program's monitor.
    factory::Station st{state, &stationMonitorFace()};
    SignalRun run;
};

TEST_F(SignalKitStation, MeasmodeFilesTheStableModesSnapshotAndRearms) {
    sensorsim::StandSettings stand;
    // Status 7 and test word 9 only in the third entry, the mode of REG 3.
    stand.statusLine = {0, 0, 7, 0, 0};
    stand.testResult = {0, 0, 9, 0, 0};
    sensorsim::Sensor& s = standOn(stand);
    st.monitor().snapshot()->comment = "smooth";
    ASSERT_EQ(run.cur_reg, 3) << "the sensor measures in REG 3";
    // measmode returns 0 even with status 7; repfinish judges the status later.
    EXPECT_EQ(factory::measmode(st, run, factory::kitMan3d(), 8), 0);
    EXPECT_EQ(run.modrez[3].rez, 1);
    EXPECT_EQ(run.modrez[3].stln, 7);
    EXPECT_EQ(run.stln_text, "    StLn = 7; rez = 1;");
    EXPECT_TRUE(shotFiled(8));
    // The comment set before measmode follows the averaged text, and afterwards the snapshot's
    // comment is empty.
    EXPECT_NE(fileBytes(cmp / "ZAP8.FOT").find("Average spectrum: | smooth"), std::string::npos);
    EXPECT_TRUE(st.monitor().snapshot()->comment.empty());
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::fl_stop)), 0) << "re-armed";
    std::uint16_t tests[5] = {};
    ASSERT_TRUE(readRegisters(regmap::rez_test, tests, 5, manio::kMapped));
    EXPECT_EQ(tests[2], 9) << "the mode's test word";

    // The single-sensor window adds the status to the mode's text.
    run.stln_text = "R3 ";
    EXPECT_EQ(factory::measmode(st, run, factory::kitManCh(), 0), 0);
    EXPECT_EQ(run.stln_text, "R3 StLn = 7; rez = 1 ");

    // The model-34 window puts SSE back after the re-arm.
    ASSERT_TRUE(writeRegister(regmap::sse, 77, manio::kMapped));
    EXPECT_EQ(factory::measmode(st, run, factory::kitMan83fch(), 9), 0);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::sse)), 2);
}

TEST_F(SignalKitStation, MeasmodeEndsWithTheCodeOfWhatWentWrong) {
    sensorsim::StandSettings stand;
    stand.enabled = true;
    sensorsim::Sensor& s = standOn(stand);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int nfot;
        int code;
        const char* line;
        bool filed;  // the snapshot rewritten with the averaged comment
    };
    // Codes: 13 for a wrong REG, 14 for kk01 0 with a snapshot in 11..15 (snapshot 10 is exempt),
    // 2 for tracking 5 on snapshot 5, and 4 for an unstable signal.
    const Case cases[] = {
        {"wrong REG", [&] { run.cur_reg = 2; }, 3, 13, "!!! Wrong FOT REG = 3, expeсted 2 !!!", false},
        {"no minimum-amplitude line in 11..15",
         [&] { ASSERT_TRUE(writeRegister(regmap::kk01, 0, manio::kMapped)); }, 11, 14,
         "!!! No min. amp. line !!!", false},
        {"snapshot 10 needs no line", [&] { ASSERT_TRUE(writeRegister(regmap::kk01, 0, manio::kMapped)); },
         10, 0, nullptr, true},
        {"sled 4 passes",
         [&] {
             stand.tracking = 4;
             s.setStand(stand);
         },
         4, 0, nullptr, true},
        {"sled 5 is a PLL error",
         [&] {
             stand.tracking = 5;
             s.setStand(stand);
         },
         5, 2, "!!! PLL ERROR r=3; !!!", true},
        {"unstable signal",
         [&] {
             // One result per averaging plus one, all 1 except the last, so the final reading
             // differs from the rest.
             stand.averagingResults =
                 std::vector<std::uint16_t>(static_cast<std::size_t>(s.averagings() + 1), 1);
             stand.averagingResults.back() = 2;
             s.setStand(stand);
         },
         6, 4, "Signal unstable;", false},
    };
    for (const Case& c : cases) {
        // Every case starts from tracking 0, no averaging results, kk01 5, a re-armed fl_stop and
        // REG 3.
        stand.tracking = 0;
        stand.averagingResults.clear();
        s.setStand(stand);
        ASSERT_TRUE(writeRegister(regmap::kk01, 5, manio::kMapped));
        ASSERT_TRUE(writeRegister(regmap::fl_stop, 0, manio::kMapped));
        run.cur_reg = 3;
        c.arrange();
        EXPECT_EQ(factory::measmode(st, run, factory::kitMan3d(), c.nfot), c.code) << c.name;
        if (c.line) {
            EXPECT_TRUE(logHas(c.line)) << c.name;
        }
        // Only the passing cases and the PLL error leave a rewritten snapshot.
        EXPECT_EQ(shotFiled(c.nfot), c.filed) << c.name;
        // The test that measures puts its settings back, once: a failed snapshot leaves them to it.
        EXPECT_FALSE(logHas("SBP ok")) << c.name;
    }
}

TEST_F(SignalKitStation, GetfotChecksAndFilesAsTheRowSays) {
    sensorsim::StandSettings stand;
    // With SSE 0 the 3D sensor's KUsil is four times KNorm: 4 × 2.5 = 10.
    stand.sse = 0;
    standOn(stand);
    TFotFile& f = *st.monitor().snapshot();
    // kk01 0 makes the 3D kit's check of snapshots 11..15 fail.
    ASSERT_TRUE(writeRegister(regmap::kk01, 0, manio::kMapped));
    run.sens_tip = 16;  // the 3D sensor: KUsil four times KNorm without SSE
    struct Case {
        const char* name;
        const SignalKit& kit;
        int nfot, reg, code;
        int filedAs;  // 0: not rewritten
        double kUsil;
        std::string commentLeft;
    };
    // nfot 0 asks the single-sensor kit for a number; with ZAP2, ZAP3 and ZAP11 in cmp it takes
    // 12, one past the highest. Other kits keep KUsil equal to KNorm, 2.5.
    const Case cases[] = {
        {"3D: the wrong REG", factory::kitMan3d(), 2, 2, 13, 0, 0, ""},
        {"3D: no line in 11..15", factory::kitMan3d(), 11, 3, 14, 0, 0, ""},
        {"3D: filed", factory::kitMan3d(), 3, 3, 0, 3, 10.0, ""},
        // ZAP2 and ZAP11 are there as the capture wrote them.
        {"single sensor: the next free number, nothing checked, the comment kept", factory::kitManCh(), 0, 2,
         0, 12, 2.5, factory::kAveragedComment},
        {"two-wire: nothing checked", factory::kitMan2w(), 14, 2, 0, 14, 2.5, ""},
    };
    for (const Case& c : cases) {
        run.cur_reg = static_cast<std::uint16_t>(c.reg);
        // Cleared per case, so commentLeft shows only what getfot left.
        f.comment.clear();
        EXPECT_EQ(factory::getfot(st, run, c.kit, c.nfot), c.code) << c.name;
        if (c.filedAs == 0) {
            EXPECT_FALSE(shotFiled(c.nfot)) << c.name;
            continue;
        }
        // FIndex is the number the snapshot was filed under.
        EXPECT_EQ(f.FIndex, c.filedAs) << c.name;
        EXPECT_TRUE(shotFiled(c.filedAs)) << c.name;
        EXPECT_EQ(f.KUsil, c.kUsil) << c.name;
        EXPECT_EQ(f.comment, c.commentLeft) << c.name;
    }
}

TEST_F(SignalKitStation, FailedCaptureJudgesNothingAndRewritesNothing) {
    sensorsim::Sensor& s = standOn();
    // A good snapshot of this mode first: the snapshot object holds it.
    EXPECT_EQ(factory::getfot(st, run, factory::kitMan3d(), 1), 0);
    ASSERT_TRUE(shotFiled(1));
    sensorsim::Faults f;
    // Reads of buf_sp15 go unanswered, so the capture fails.
    f.silentReadRegister = regmap::buf_sp15;
    s.setFaults(f);
    // Re-armed so that the measurement itself starts, not its arming.
    ASSERT_TRUE(writeRegister(regmap::fl_stop, 0, manio::kMapped));
    EXPECT_EQ(factory::measmode(st, run, factory::kitMan3d(), 2), 1);
    EXPECT_FALSE(shotFiled(2)) << "the previous snapshot is not filed as this one";
    EXPECT_FALSE(fileOf(2));
    // The snapshot object still holds snapshot 1.
    EXPECT_EQ(st.monitor().snapshot()->FIndex, 1);
}

TEST_F(SignalKitStation, StopAndTimeOutEndTheStabilityWaitWithCode3) {
    sensorsim::StandSettings stand;
    // With this averaging time, the wait can only end by a stop or a time-out.
    stand.averagingMs = 600000;  // the averaging never ends
    standOn(stand);
    // Each wait ends by a stop or by the window's time-out long before this give-up, which stops
    // it as the window's STOP would.
    auto measmode = [&](const std::string& endedBy) {
        const testutil::GiveUpAfter deadline("the stability wait ended by " + endedBy,
                                             std::chrono::seconds(20),
                                             [&] { run.fl_abort = run.fl_break = true; });
        return factory::measmode(st, run, factory::kitMan3d(), 1);
    };
    // STOP while the wait pumps messages.
    QTimer::singleShot(100, [&] { run.fl_abort = run.fl_break = true; });
    EXPECT_EQ(measmode("STOP"), 3);
    EXPECT_FALSE(fileOf(1));
    // The window's time-out (60 s, scaled).
    run.fl_break = false;
    EXPECT_EQ(measmode("the window's time-out"), 3);
    EXPECT_TRUE(run.fl_abort);
    EXPECT_FALSE(run.fl_break);
    // The station's stop does the same.
    state.man_stop = true;
    EXPECT_EQ(measmode("the station's stop"), 3);
}

TEST_F(SignalKitStation, Setl0AcceptsTwoHundredFromTheDefault) {
    sensorsim::Sensor& s = standOn();
    ASSERT_EQ(factory::getfot(st, run, factory::kitMan3d(), 1), 0);
    TFotFile& f = *st.monitor().snapshot();
    struct Case {
        const char* name;
        const SignalKit& kit;
        int model;
        double distL;
        int snapdist, zl0Param;
        int result;
        std::uint16_t l0;
        int l0raw, dl0;
    };
    // l0raw = snapdist − 10 × distL + the snapshot's zl0 word, and dl0 = the model's default − L0.
    // For example, 11000 − 10000 + 600 = 1600 and 1800 − 1600 = 200, which is accepted; 599 gives
    // 201, rejected with 11. No snapshot distance gives 10.
    const Case cases[] = {
        {"no snapshot distance", factory::kitMan3d(), 7, 1000, 0, 0, 10, 0xFFFF, 0, 0},
        {"200 below the default", factory::kitMan3d(), 7, 1000, 11000, 600, 0, 1600, 1600, 200},
        {"200 above", factory::kitMan3d(), 7, 1000, 11500, 500, 0, 2000, 2000, -200},
        {"201 below: rejected", factory::kitMan3d(), 7, 1000, 11000, 599, 11, 0xFFFF, 1599, 201},
        {"negative: 0, within 200 of the 3D default", factory::kitMan3d(), 16, 1000, 5000, 100, 0, 0, -4900,
         200},
        {"negative: 0, far from model 7's", factory::kitMan3d(), 7, 1000, 5000, 100, 11, 0xFFFF, -4900, 1800},
        {"the distance cut to whole tenths", factory::kitMan3d(), 7, 1000.04, 11600, 0, 11, 0xFFFF, 1599,
         201},
        {"model 34: rounded", factory::kitMan83fch(), 7, 1000.04, 11600, 0, 0, 1600, 1600, 200},
        {"model 34's own default", factory::kitMan83fch(), 34, 1000, 10900, 0, 0, 900, 900, 0},
        {"single sensor: 2000.5 mm at L 0 is 20005", factory::kitManCh(), 22, 0, 20005, 0, 11, 0, 20005,
         -20005},
        {"single sensor: model 22 within 200 of 0", factory::kitManCh(), 22, 1000, 10150, 0, 0, 150, 150,
         -150},
        {"single sensor: 200 below model 7's", factory::kitManCh(), 7, 1000, 11000, 600, 0, 1600, 1600, 200},
        {"single sensor: 201 below, not set", factory::kitManCh(), 7, 1000, 11000, 599, 11, 0, 1599, 201},
        {"single sensor: the low 16 bits of a negative L0", factory::kitManCh(), 7, 1000, 5000, 100, 11, 0,
         -4900, 1800 - 60636},
    };
    for (const Case& c : cases) {
        // 1234 before each case, so the register shows afterwards whether setl0 wrote.
        ASSERT_TRUE(writeRegister(regmap::zl0, 1234, manio::kMapped));
        SignalRun r = run;
        // Defaults come from the case's kit, so each kit's model table applies.
        factory::readzldef(st, r, c.kit);
        r.sens_tip = static_cast<std::uint16_t>(c.model);
        // 1000.04 gives 11600 − 10000.4 = 1599.6. The Man3d kit cuts it to 1599 (dl0 201), while
        // the model-34 kit rounds it to 1600 (dl0 200). A negative l0raw counts as 0 for Man3d;
        // the single-sensor kit takes its low 16 bits, so −4900 becomes 60636.
        r.dist_l = c.distL;
        r.snapdist = static_cast<std::uint16_t>(c.snapdist);
        // The snapshot's zl0 parameter word enters the sum.
        f.setParWord(regmap::zl0, c.zl0Param);
        EXPECT_EQ(factory::setl0(st, r, c.kit), c.result) << c.name;
        EXPECT_EQ(r.l0, c.l0) << c.name;
        // Without a distance, only the result and the untouched l0 are checked.
        if (c.snapdist == 0) continue;
        EXPECT_EQ(r.l0raw, c.l0raw) << c.name;
        EXPECT_EQ(r.dl0, c.dl0) << c.name;
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(regmap::zl0)), c.result == 0 ? c.l0 : 1234) << c.name;
    }
    // A write the sensor never answers.
    sensorsim::Faults fault;
    // No write is answered, so setl0 returns 1 and logs the communication error.
    fault.silentWrites = true;
    s.setFaults(fault);
    run.snapdist = 11000;
    run.dist_l = 1000;
    f.setParWord(regmap::zl0, 600);
    EXPECT_EQ(factory::setl0(st, run, factory::kitMan3d()), 1);
    EXPECT_TRUE(logHas("communication error"));
}

TEST_F(SignalKitStation, Getamp5AveragesFiveReadsAsTheRowSays) {
    sensorsim::StandSettings stand;
    stand.amplitude[0] = {1003, 1003, 1003, 1003};
    // The same four values for all four entries.
    stand.amplitude[1] = stand.amplitude[2] = stand.amplitude[3] = stand.amplitude[0];
    sensorsim::Sensor& s = standOn(stand);
    // amp_sig holds the same 1003 the stand reports.
    ASSERT_TRUE(writeRegister(regmap::amp_sig, 1003, manio::kMapped));
    std::uint16_t amp = 0;
    EXPECT_TRUE(factory::getamp5(st, factory::kitMan3d(), amp));
    EXPECT_EQ(amp, 1003) << "the mean of amp_sig";
    EXPECT_TRUE(factory::getamp5(st, factory::kitMan2w(), amp));
    EXPECT_EQ(amp, 1005) << "five times amp_a / 5 rounded";
    sensorsim::Faults f;
    f.silent = true;
    s.setFaults(f);
    // Set to 7 before a read the sensor never answers; only the false result is checked.
    amp = 7;
    EXPECT_FALSE(factory::getamp5(st, factory::kitMan3d(), amp));
}

TEST_F(SignalKitStation, RestoreparLeavesTheFirstEchoOnAndRestartsTheSensor) {
    sensorsim::Sensor& s = standOn();
    // Zero before the restore, which leaves it 1 in flash.
    ASSERT_TRUE(writeRegister(regmap::fl_first_ech, 0, manio::kMapped));
    ASSERT_TRUE(writeRegister(regmap::n0_noise, 11, manio::kMapped));
    run.sv_n0noise = 231;
    // sv_fdpf0 0 leaves fdpf0 at the 4 written next.
    run.sv_fdpf0 = 0;  // not saved: left as it is
    ASSERT_TRUE(writeRegister(regmap::fdpf0, 4, manio::kMapped));
    // The restart count before the call, to see exactly one restart.
    const int restarts = s.restarts();
    factory::restorepar(st, run, factory::kitMan83fch());
    EXPECT_EQ(s.restarts(), restarts + 1);
    EXPECT_TRUE(logHas("Reset sensor ok"));
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regmap::fl_first_ech)), 1);
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regmap::n0_noise)), 231);
    // N0_w 3, nmax_w 500 and, for the model-34 kit, sse 2 are written and saved.
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regmap::N0_w)), 3);
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regmap::nmax_w)), 500);
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regmap::sse)), 2);
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regmap::fdpf0)), 4);
    EXPECT_TRUE(logHas("SBP ok"));

    // A write the sensor does not take is named, and the writes after it are still made.
    sensorsim::Faults f;
    // Only writes to N0_w go unanswered.
    f.silentWriteRegister = regmap::N0_w;
    s.setFaults(f);
    // 77 first, so finding 500 shows the write after the unanswered one was made.
    ASSERT_TRUE(writeRegister(regmap::nmax_w, 77, manio::kMapped));
    factory::restorepar(st, run, factory::kitMan3d());
    EXPECT_TRUE(logHas("CHECK N0 !!!"));
    EXPECT_FALSE(logHas("CHECK NMAX!!!"));
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(regmap::nmax_w)), 500);
    EXPECT_FALSE(logHas("CHECK SSE !!!")) << "the 3D window leaves SSE";
    // A restart the sensor did not take is left to the operator.
    f.silentWriteRegister = 25;
    s.setFaults(f);
    // Same kit, with only the unanswered register changed, and the log must ask for a manual
    // reset.
    factory::restorepar(st, run, factory::kitMan3d());
    EXPECT_TRUE(logHas("communication error, reset sensor manually!"));
}

}  // namespace
