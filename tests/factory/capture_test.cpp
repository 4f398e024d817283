// The capture, the amplitude and zero-level calibration, the averaged snapshot and the
// recalculation at the report distance, run on a station of their own (no production window)
// against a simulated sensor on the calibration stand, with the program's monitor capturing.
#include "factory/capture.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/memo_reader.h"
#include "common/startup_fixture.h"
#include "common/temp_dir.h"
#include "factory/ampl.h"
#include "factory/man_io.h"
#include "factory/program_station.h"
#include "factory/zero_level.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/main_form.h"
#include "monitor/fot_file.h"
#include "monitor/station_face.h"
#include "platform/delphi.h"
#include "platform/log_view.h"
#include "platform/textfile.h"

namespace {

namespace fs = std::filesystem;

// Register addresses on the simulated sensor that the tests read back through s.reg and s.flash,
// so each step's result is checked on the sensor itself as well as in the station's record.
constexpr std::uint16_t kZl0 = 324, kReg = 326, kNks2 = 88, kKk01 = 300;
constexpr int kModel = 12;  // working point: gain step 0 at REG 3
// The unit number, given both to the simulated sensor and to the run state, so the unit's files
// land under work/<model's folder>/1205.
constexpr int kVnum = 1205;
constexpr int kOwnZl0 = 1234;  // the unit's own offset: the model's default is 1200

// The program started on the simulated stand for its monitor; the steps run on a station and a
// run state of the test's own, never on the production window's.
class CaptureStation : public factorytest::ProgramStation {
protected:
    // The port number the mapped bus is opened on and the sensor's bus address; standOn gives the
    // sensor this address and searches for it on this port.
    static constexpr int kCom = 57;
    static constexpr int kAddress = 7;

    // Puts one sensor on the calibration stand at the given distance, starts the bus and the
    // program, and connects the link to the sensor by its address. It then wires the station's
    // memo and progress and fills the test's run state. The defaults reappear in the expected
    // report: 2500 mm as "Leica=  2500.0" and "L~=2500", and 4321 as "SSE=4321".
    sensorsim::Sensor& standOn(double distanceMm = 2500, std::uint16_t sse = 4321) {
        sensorsim::SensorConfig c;
        c.address = kAddress;
        c.model = kModel;
        c.version = 350;
        c.production.vnum = kVnum;
        c.stand.enabled = true;
        c.stand.distanceMm = distanceMm;
        c.stand.ownZl0 = kOwnZl0;
        c.stand.sse = sse;
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        EXPECT_TRUE(sim.bus.start());
        startProgram();
        form->TStart->stop();
        manio::search(kCom, kAddress);
        EXPECT_GE(dev_link->t_connect, 2) << "connected to the stand's sensor";

        // The station writes to the test's VectorLog and records every progress value, so steps
        // can be checked without a window.
        st.setMemo(&memo);
        st.showProgress = [this](int p) { progress.push_back(p); };
        // Every model's folder name is offered to the station, so unitDir can name the folder for
        // kModel.
        for (const tDevType& t : devtypes) st.modelFolders.push_back(t.dir_name);
        // Files are written under the temporary folder; the run state's model, unit number and
        // distance match the simulated sensor.
        state.man_dir = work.path().string();
        state.man_vnum = kVnum;
        state.man_tip = kModel;
        state.man_tipword = kModel;
        state.man_dist = static_cast<float>(distanceMm);
        state.man_numfot = 2;
        state.man_n01 = 3;
        state.man_nmax1 = 300;
        return s;
    }
    // Marks each (u, r) pair as chosen in man_ur, indexed by u first and then r; {0, 3} and {1, 3}
    // give the folders ko/u0/r3 and ko/u1/r3.
    void tick(std::initializer_list<std::pair<int, int>> points) {
        for (const auto& [u, r] : points)
            state.man_ur[static_cast<std::size_t>(u)][static_cast<std::size_t>(r)] = true;
    }
    // The folder the steps write for this unit: the temporary folder, then the model's device
    // name, then the unit number.
    fs::path unitDir() const { return work.path() / getdevname(kModel) / std::to_string(kVnum); }
    // The file's lines as readTextLines left them; the read's result is not checked, so an
    // unreadable file gives whatever the vector holds.
    static std::vector<std::string> lines(const fs::path& p) {
        std::vector<std::string> v;
        platform::readTextLines(p, v);
        return v;
    }
    // Searches the raw bytes, so a text is found even inside a binary snapshot file; an unreadable
    // file counts as not holding it.
    static bool fileHas(const fs::path& p, const std::string& text) {
        std::string bytes;
        return platform::readFileBytes(p, bytes) && bytes.find(text) != std::string::npos;
    }

    // The link's time-outs, poll pauses and wire time at the station's scale: no test here times
    // the line.
    testutil::LinkTimesScaled linkTimes;
    linktest::MappedBus sim{kCom, "ttyFCAP57"};
    testutil::TempDir work{"kavwork"};
    // The test's own run state. The production window's manRun is never handed to the station, and
    // the first test checks that it stays at zero.
    factory::RunState state;
    // The station gets the program's monitor face, so captures go through the running program's
    // monitor while writing into the test's state.
    factory::Station st{state, &stationMonitorFace()};
    VectorLog memo;
    std::vector<int> progress;
};

// DoFot runs the range capture, the amplitude and the offset together on the two ticked points at
// REG 3.
TEST_F(CaptureStation, CaptureWithL0FillsTheStationsRecordAndWritesTheOffset) {
    sensorsim::Sensor& s = standOn();
    state.man_pos = "ko";
    tick({{0, 3}, {1, 3}});
    int readouts = 0;
    factory::FotOptions o;
    o.range1 = o.amp = o.l0 = o.koPosition = true;
    // A comma as the decimal mark: "1,5" is read as 1.5 and written into the report as "KU=1.50".
    o.kuText = "1,5";
    o.startReadout = [&] { ++readouts; };
    EXPECT_EQ(factory::DoFot(st, o), StepResult::Done);
    EXPECT_TRUE(logHas("mission accomplished."));
    EXPECT_TRUE(logHas("r=3; u=0; L~=2500; fl_cs = 1; N = 15; ")) << "the working point averages 15";
    EXPECT_EQ(s.averagings(), 2);
    // With two points the progress climbs in halves of 1000 and is reset to 0 at the end.
    EXPECT_EQ(progress, (std::vector<int>{500, 1000, 0}));
    // The capture leaves 1233 in the station's record, the report, the register and flash alike.
    EXPECT_EQ(state.AmplRecord.Zl0.ZL0, 1233);
    EXPECT_EQ(manRun.AmplRecord.Zl0.ZL0, 0) << "the production window's record is not the station's";
    EXPECT_EQ(st.tables.ku, 1.5);
    const std::vector<std::string> ampl = lines(unitDir() / "ko/ampl.txt");
    ASSERT_GE(ampl.size(), 7u);
    EXPECT_EQ(ampl[1], "VNum=1205; Leica=  2500.0; SSE=4321; KU=1.50");
    EXPECT_EQ(ampl[2], "ZL0 =  1233; (reg = 3; usil = 0; dl = 0.0)");
    EXPECT_EQ(state.man_repfile, (unitDir() / "ko/ampl.txt").string());
    EXPECT_EQ(s.reg(kZl0), 1233);
    EXPECT_EQ(s.flash().at(kZl0), 1233);
    EXPECT_EQ(readouts, 1);
    // Each ticked point gets its own averaged snapshot, ZAP1.FOT, in its u and r folder.
    for (int u : {0, 1}) {
        const fs::path zap = unitDir() / ("ko/u" + std::to_string(u)) / "r3/ZAP1.FOT";
        EXPECT_TRUE(fileHas(zap, factory::kAveragedComment)) << zap;
    }
}

// GetAmpL0 asks raiseDev before anything else; afterFot and then the readout follow only when
// raiseDev agrees.
TEST_F(CaptureStation, CalibrationAsksTheDevPreparationFirstAndTheReadoutFollowsTheOffset) {
    sensorsim::Sensor& s = standOn();
    state.man_pos = "ko";
    tick({{0, 3}, {1, 3}});
    std::vector<std::string> calls;
    factory::AmplOptions o;
    o.chosenModel = kModel;
    o.l0 = true;
    o.afterFot = [&] { return calls.push_back("afterFot"), true; };
    o.startReadout = [&] { calls.push_back("readout"); };

    // A refused preparation ends the step before the sensor is touched.
    o.raiseDev = [&] { return calls.push_back("raiseDev"), false; };
    // The sensor's frame count is taken before the refused run, to prove that no frame went out.
    const auto frames = s.framesTaken();
    EXPECT_EQ(factory::GetAmpL0(st, o), StepResult::Stopped);
    EXPECT_EQ(s.framesTaken(), frames);
    EXPECT_EQ(calls, std::vector<std::string>{"raiseDev"});

    calls.clear();
    o.raiseDev = [&] { return calls.push_back("raiseDev"), true; };
    EXPECT_EQ(factory::GetAmpL0(st, o), StepResult::Done);
    EXPECT_EQ(calls, (std::vector<std::string>{"raiseDev", "afterFot", "readout"}));
    // The offset read back equals the unit's own 1234, not the model's default of 1200.
    EXPECT_EQ(state.AmplRecord.Zl0.ZL0, kOwnZl0);
    EXPECT_EQ(s.flash().at(kZl0), kOwnZl0);
    EXPECT_EQ(lines(unitDir() / "ko/ampl.txt").at(2), "ZL0 =  1234; (reg = 3; usil = 0; dl = 0.0)");

    // The readout turns its mark each tick; a silent sensor gives no line.
    EXPECT_EQ(factory::zeroLevelReadout(st), "> dl= 0.0; ZL0=1234; L=2500.0; Lref=2500.0; --");
    EXPECT_EQ(factory::zeroLevelReadout(st), "> dl= 0.0; ZL0=1234; L=2500.0; Lref=2500.0; \\");
    sensorsim::Faults f;
    f.silent = true;
    s.setFaults(f);
    EXPECT_FALSE(factory::zeroLevelReadout(st).has_value());
}

// The stand gets an SSE of 0. The five cases share one snapshot object, so each case sets the
// comment it starts from.
TEST_F(CaptureStation, AveragedShotTakesEachWindowsDifferences) {
    standOn(2500, 0);
    TFotFile& f = *st.monitor().snapshot();
    f.SetPath(work.path().string());
    std::uint16_t reg = 0;
    // The sensor's present REG is read so one case can expect it and another can expect a
    // different value.
    ASSERT_TRUE(readRegister(regmap::reg, reg, manio::kMapped));
    struct Case {
        const char* name;
        factory::AveragedShot shot;
        std::string commentBefore;
        bool noMinAmpLine;
        factory::ShotResult result;
        std::string fileComment;  // what the file of the shot holds; empty: no averaged comment
        std::string notInFile;
        double kUsil;
        bool commentCleared;
    };
    const Case cases[] = {
        {"production: the comment the capture left",
         {.index = 0, .kUsil = 2.5},
         "before",
         false,
         factory::ShotResult::Written,
         "Average spectrum: | ",
         "before",
         2.5,
         false},
        {"test window: the comment as it stood, cleared after",
         {.index = 11,
          .kUsil = 2.5,
          .akorFromAmp = true,
          .commentBeforeCapture = true,
          .clearCommentAfter = true},
         "smooth",
         false,
         factory::ShotResult::Written,
         "Average spectrum: | smooth",
         "",
         2.5,
         true},
        {"3D window: four times KUsil without SSE",
         {.index = 12, .kUsil = 2.5, .kUsilTimesFourWithoutSse = true, .expectedReg = reg},
         "",
         false,
         factory::ShotResult::Written,
         "Average spectrum: | ",
         "",
         10.0,
         false},
        {"wrong REG: the file stays as captured",
         {.index = 13, .expectedReg = reg + 1},
         "",
         false,
         factory::ShotResult::WrongReg,
         "",
         "",
         0,
         false},
        {"no minimum-amplitude line",
         {.index = 14, .needMinAmpLine = true},
         "",
         true,
         factory::ShotResult::NoMinAmpLine,
         "",
         "",
         0,
         false},
    };
    // Only the minimum-amplitude case writes 0 to kk01 first; this stays in place for any case run
    // after it.
    for (const Case& c : cases) {
        if (c.noMinAmpLine) {
            ASSERT_TRUE(writeRegister(regmap::kk01, 0, manio::kMapped));
        }
        f.comment = c.commentBefore;
        EXPECT_EQ(factory::captureAveraged(st, c.shot), c.result) << c.name;
        // A snapshot file is expected for every case, including the refused ones, which leave it
        // as captured without the averaged comment.
        const fs::path file = work.path() / ("ZAP" + std::to_string(f.FIndex) + ".FOT");
        // Index 0 lets the capture choose the file number, so FIndex is compared only when the
        // case names an index.
        if (c.shot.index > 0) {
            EXPECT_EQ(f.FIndex, c.shot.index) << c.name;
        }
        ASSERT_TRUE(fs::exists(file)) << c.name;
        EXPECT_EQ(fileHas(file, factory::kAveragedComment), !c.fileComment.empty()) << c.name;
        if (c.fileComment.empty()) continue;
        EXPECT_TRUE(fileHas(file, c.fileComment)) << c.name;
        if (!c.notInFile.empty()) {
            EXPECT_FALSE(fileHas(file, c.notInFile)) << c.name;
        }
        // The 3D window's 10.0 is four times the 2.5 given; the cases that fail have returned
        // before this check.
        EXPECT_EQ(f.KUsil, c.kUsil) << c.name;
        EXPECT_EQ(f.comment.empty(), c.commentCleared) << c.name;
        if (c.shot.akorFromAmp) {
            EXPECT_EQ(f.AKor, f.amp) << c.name;
        }
    }
    // Both refusals log a line; the wrong-REG line names the REG read and the one expected, reg +
    // 1.
    EXPECT_TRUE(logHas(platform::Format("!!! Wrong FOT REG = %d, expeсted %d !!!", reg, reg + 1)));
    EXPECT_TRUE(logHas("!!! No min. amp. line !!!"));
}

TEST_F(CaptureStation, RecalculationAtTheReportDistanceTakesTheStationsFlange) {
    // The stand is set at 6010 mm, the 6000 mm report distance plus the 10 mm flange given to
    // setFlange just below.
    sensorsim::Sensor& s = standOn(6000 + 10.0);
    ASSERT_TRUE(factory::setFlange(st, "10"));
    // A flange of 300,1 and a non-number are both refused, so the flange stays at 10.
    EXPECT_FALSE(factory::setFlange(st, "300,1"));
    EXPECT_FALSE(factory::setFlange(st, "ten"));
    factory::ZeroLevelOptions o;
    o.chosenModel = kModel;

    // 4999.9 mm falls below the 5..8 m range the log line names, and remakezl0 fails before
    // sending any frame.
    state.man_lrep = 4999.9f;
    const auto frames = s.framesTaken();
    EXPECT_EQ(factory::remakezl0(st, o), StepResult::Failed);
    EXPECT_TRUE(logHas("ERR: Lrep должно быть 5..8м"));
    EXPECT_EQ(s.framesTaken(), frames) << "the sensor is not touched";

    state.man_lrep = 6000;
    // At 6000 mm the recalculated offset comes out at the unit's own 1234, and the REG and nks
    // registers it changed are set back.
    EXPECT_EQ(factory::remakezl0(st, o), StepResult::Done);
    EXPECT_TRUE(logHas("ZL0 = 1234;"));
    EXPECT_TRUE(logHas("OK: ZL0 succsessfully reset"));
    EXPECT_EQ(s.flash().at(kZl0), kOwnZl0);
    EXPECT_EQ(s.reg(kReg), 1) << "REG restored";
    EXPECT_EQ(s.reg(kNks2), 5) << "nks restored";
    ASSERT_FALSE(memo.v.empty());
    EXPECT_EQ(memo.v.back().rfind("L[", 0), 0u) << "the samples count in place on the memo's last line";
}

}  // namespace
