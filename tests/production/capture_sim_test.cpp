// The capture, the amplitude and zero-level calibration and the zero-level recalculation, run by
// the production window against a simulated sensor standing in front of a target: the files they
// leave, what they write into the sensor, and how they end when the sensor fails them.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "common/act_when.h"
#include "common/link_port_fixture.h"
#include "common/startup_fixture.h"
#include "common/wait.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/delphi.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "production/sim_fixture.h"

namespace prodtest {
namespace {

namespace fs = std::filesystem;

// Register addresses the tests read back or watch on the simulated sensor. kFlMy and kBuffer are
// used to make the sensor ignore writes to, or reads from, one register.
constexpr std::uint16_t kZl0 = 324, kUsil = 328, kDefConf = 1867, kSoftConf = 359, kReg = 326, kNks2 = 88,
                        kNumFot = 1792, kFlStop = 1795, kLApprox = 1793, kFlControlStatus = 1791,
                        kFlMy = 65022, kBuffer = 542;
// The serial number the simulated sensor reports. start() checks that the window picked it, and
// unitDir() builds its paths from it.
constexpr int kVnum = 1205;
constexpr int kOwnZl0 = 1234;  // the unit's own offset: the default of model 12 is 1200

// Each test adds one simulated sensor to sim's bus, then start() opens the window on it. Results
// are checked in the operator log, in the files under exeDir and in the sensor's registers and
// flash.
class CaptureOnSim : public prodtest::ProductionSimTest {
protected:
    static constexpr int kCom = 53;

    // The stand puts a target at distanceMm and gives the unit kOwnZl0 as its own offset, the
    // value a calibration is expected to find.
    static sensorsim::SensorConfig standSensor(int model = 12, double distanceMm = 2500) {
        sensorsim::SensorConfig c = sensor(7, model, 350, kVnum);
        c.stand.enabled = true;
        c.stand.distanceMm = distanceMm;
        c.stand.ownZl0 = kOwnZl0;
        return c;
    }
    void start() {
        startShown(sim.bus, kCom);
        // An ASSERT inside startShown only leaves that function, so the check here stops this one
        // as well.
        if (HasFatalFailure()) return;
        ASSERT_EQ(w->cbVnum->currentText().toInt(), kVnum);
    }
    // Always under model 12's name, so the model 4 test builds its own path.
    std::string unitDir() const { return (exeDir / getdevname(12) / std::to_string(kVnum)).string(); }
    std::vector<std::string> lines(const fs::path& p) const {
        std::vector<std::string> v;
        platform::readTextLines(p, v);
        return v;
    }
    // Gives 0 when rep.txt is missing: lines() ignores the read's failure, and readTextLines
    // leaves the vector empty on failure.
    int repLines() const { return static_cast<int>(lines(exeDir / "rep.txt").size()); }
    int logCount(const std::string& line) const {
        int n = 0;
        for (const auto& l : oplog->str1()) n += l == line ? 1 : 0;
        return n;
    }
    static bool fileHas(const fs::path& p, const std::string& text) {
        std::string bytes;
        return platform::readFileBytes(p, bytes) && bytes.find(text) != std::string::npos;
    }
    // The live readout's line once it shows, and its dl.
    double readoutDl() {
        std::string last;
        EXPECT_TRUE(testutil::waitUntil([&] {
            last = w->mlog->Get(w->mlog->GetCount() - 1);
            return last.rfind("> dl=", 0) == 0;
        }));
        return last.size() > 5 ? std::stod(last.substr(5)) : 1e9;
    }

    // The port number matches kCom.
    linktest::MappedBus sim{kCom, "ttyCAPT53"};
};

TEST_F(CaptureOnSim, CaptureWithL0AtKoFindsTheUnitsOwnOffset) {
    sensorsim::Sensor& s = sim.bus.addSensor(standSensor());
    start();
    // Points are {gain, REG}. REG 3 at gain 0 is the working point here, as the ZL0 line's "reg =
    // 3; usil = 0" shows.
    choose(kKo, {{0, 3}, {1, 3}}, {w->CBFot, w->cbAmp, w->cbl0});
    w->btDO->click();
    EXPECT_TRUE(logHas("mission accomplished."));
    EXPECT_FALSE(logHasPrefix("Failed steps"));
    // The working point averages 15 shots after its settling pause; the other one the count.
    EXPECT_TRUE(logHas("sleep 3sec..."));
    EXPECT_TRUE(logHas("r=3; u=0; L~=2500; fl_cs = 1; N = 15; "));
    EXPECT_TRUE(logHas("r=3; u=1; L~=2500; fl_cs = 1; N = 2; "));
    // The sensor keeps what was written last: the second point's count of 2.
    EXPECT_EQ(s.reg(kNumFot), 2);
    EXPECT_EQ(s.reg(kLApprox), 2500);
    EXPECT_EQ(s.reg(kFlControlStatus), 1);
    EXPECT_EQ(s.written().at(kFlStop), 0);
    EXPECT_EQ(s.averagings(), 2);
    // trunc(x + 0.5) of a negative difference: the readout is off by a tenth at most.
    const std::vector<std::string> ampl = lines(unitDir() + "/ko/ampl.txt");
    ASSERT_GE(ampl.size(), 7u);
    EXPECT_EQ(ampl[2], "ZL0 =  1233; (reg = 3; usil = 0; dl = 0.0)");
    EXPECT_EQ(ampl[4], "REG = 3; F0 = 24.5; Dev = 960; zl00 =     0; lz = 0;***********");
    EXPECT_EQ(ampl[5], "  Usil = 0; Amp =  1020; dA =  0%; L =  2623.4; dL = 0.0;");
    EXPECT_EQ(ampl[6], "  Usil = 1; Amp =  2020; dA =  0%; L =  2623.4; dL = 0.0;");
    // 1233, one below the stand's own 1234, is written and then saved to flash with SBP.
    EXPECT_TRUE(logHas("w ZL0,1233 ok"));
    EXPECT_TRUE(logHas("SBP ok"));
    EXPECT_EQ(s.reg(kZl0), 1233);
    EXPECT_EQ(s.flash().at(kZl0), 1233);
    // One rep.txt line per averaged point.
    EXPECT_EQ(repLines(), 2);
    int okShots = 0;
    for (int i = 0; i < w->mlog->GetCount(); ++i) {
        const std::string l = w->mlog->Get(i);
        okShots += l.find("ZAP1.FOT OK") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(okShots, 2) << "the shot's line marked good";
    for (int u : {0, 1}) {
        // Each point's shot goes to ko/u<gain>/r<REG>.
        const fs::path zap = unitDir() + "/ko/u" + std::to_string(u) + "/r3/ZAP1.FOT";
        EXPECT_TRUE(fileHas(zap, "Average spectrum: | ")) << zap;
    }
    // With L0 ticked, the live readout timer keeps running after the run ends.
    EXPECT_TRUE(w->tl->isActive());
    EXPECT_LE(std::abs(readoutDl()), 0.4) << "within the working point's tolerance";
}

TEST_F(CaptureOnSim, CalibrationWithL0WritesTheOffsetAndTheReadoutShowsNoDifference) {
    sensorsim::Sensor& s = sim.bus.addSensor(standSensor());
    start();
    choose(kKo, {{0, 3}, {1, 3}, {2, 4}}, {w->cbAmp, w->cbl0});
    w->btDO->click();
    // Without CBFot, the calibration first writes the model's default offset: 1200 for model 12,
    // as zl0def gives.
    EXPECT_TRUE(logHas("W zl0def,1200"));
    EXPECT_TRUE(logHas("R SSE =4321"));
    EXPECT_TRUE(logHas("Done"));
    EXPECT_FALSE(logHasPrefix("Failed steps"));
    const std::vector<std::string> ampl = lines(unitDir() + "/ko/ampl.txt");
    // Nine lines: date, header, ZL0 line, rule, then REG 3 with two gain lines and REG 4 with one.
    // Nothing follows the last gain line in this run.
    ASSERT_EQ(ampl.size(), 9u);
    EXPECT_EQ(ampl[8], "  Usil = 2; Amp =  3030; dA =  0%; L =  2503.4; dL = 0.0;");
    EXPECT_EQ(ampl[1], platform::Format("VNum=1205; Leica=  2500.0; SSE=4321; KU=%4.2f", w->ku));
    EXPECT_EQ(ampl[2], "ZL0 =  1234; (reg = 3; usil = 0; dl = 0.0)");
    EXPECT_EQ(ampl[4], "REG = 3; F0 = 24.5; Dev = 960; zl00 =  1200; lz = 0;***********");
    EXPECT_EQ(ampl[5], "  Usil = 0; Amp =  1020; dA =  0%; L =  2503.4; dL = 0.0;");
    EXPECT_EQ(ampl[6], "  Usil = 1; Amp =  2020; dA =  0%; L =  2503.4; dL = 0.0;");
    // Unlike the capture run above, this one lands on the stand's offset exactly.
    EXPECT_EQ(s.reg(kZl0), kOwnZl0);
    EXPECT_EQ(s.flash().at(kZl0), kOwnZl0);
    EXPECT_EQ(s.reg(kReg), 3) << "back at the working REG after REG 4";
    EXPECT_EQ(s.reg(kUsil), 0) << "and at its gain step";
    EXPECT_EQ(manRun.man_repfile, unitDir() + "/ko/ampl.txt");
    EXPECT_EQ(readoutDl(), 0.0);
    // A sensor that stops answering stops the readout; its line stays as last shown.
    sensorsim::Faults f;
    f.silent = true;
    s.setFaults(f);
    EXPECT_TRUE(testutil::waitUntil([&] { return !w->tl->isActive(); }, std::chrono::seconds(10)));
    EXPECT_EQ(w->mlog->Get(w->mlog->GetCount() - 1).rfind("> dl= 0.0; ZL0=1234; L=2500.0; Lref=2500.0;", 0),
              0u);
    s.setFaults({});
    // Unticking L0 stops the readout at its next tick.
    w->tl->start();
    SetCheckedSilent(w->cbl0, false);
    EXPECT_TRUE(testutil::waitUntil([&] { return !w->tl->isActive(); }));
}

TEST_F(CaptureOnSim, CalibrationReadingsJudgedUpToTheLastOne) {
    struct Case {
        const char* name;
        int driftReadings;
        std::string gainLine;
        bool unstable;
    };
    // Readings that settle after 279 are accepted in the window ending at the 300th reading, as in
    // the stability table test. With -1 they never settle, and the point is written in the -1
    // unstable form.
    const Case cases[] = {
        {"settles for the 300th reading", 279, "  Usil = 0; Amp =  1000; dA =  0%; L =  3200.9; dL = 0.0;",
         false},
        {"never settles", -1, "  Usil = 0; Amp =    -1; dA = 100%; L =    -1.0; dL = -0.1;", true},
    };
    sensorsim::Sensor& s = sim.bus.addSensor(standSensor());
    start();
    for (const Case& c : cases) {
        // The first case's sensor serves both cases; only its stand settings change.
        sensorsim::StandSettings st = s.config().stand;
        st.noise = sensorsim::StandSettings::Noise::Drifting;
        st.driftReadings = c.driftReadings;
        s.setStand(st);  // a fresh stand: its readings count from 0
        choose(kKo, {{0, 1}}, {w->cbAmp});
        dialogs.clear();
        dialogs.answer(platform::DialogAnswer::Yes);  // overwrite the file of the first case
        // A marker line is logged, then only the lines logged after it are searched, so the first
        // case's lines cannot satisfy the second.
        oplog->Add("-- " + std::string(c.name));
        const auto from = oplog->str1().size();
        w->btDO->click();
        const std::vector<std::string> got(oplog->str1().begin() + static_cast<std::ptrdiff_t>(from),
                                           oplog->str1().end());
        const auto has = [&](const std::string& l) {
            return std::find(got.begin(), got.end(), l) != got.end();
        };
        EXPECT_EQ(has("ERROR: Readings are not stable"), c.unstable) << c.name;
        EXPECT_EQ(has("!!!!! Разброс dL = 50.0mm."), c.unstable) << c.name;
        EXPECT_EQ(has("Failed steps: 5 AmplWriteErrors"), c.unstable) << c.name;
        const std::vector<std::string> ampl = lines(unitDir() + "/ko/ampl.txt");
        ASSERT_GE(ampl.size(), 6u) << c.name;
        EXPECT_EQ(ampl[5], c.gainLine) << c.name;
        // -20 is what zl0AtWorkingPoint gives when L0 is not ticked, and dl = -0.1 comes with it.
        EXPECT_EQ(ampl[2], "ZL0 =   -20; (reg = 3; usil = 0; dl = -0.1)") << "working point not ticked";
        if (c.unstable) {
            // The unstable readings raise the error whose summary line ends the file, and the
            // summary is shown as an Error.
            EXPECT_EQ(ampl.back(), "Разброс показаний;");
            ASSERT_FALSE(dialogs.asked().empty());
            EXPECT_EQ(dialogs.asked().back().kind, platform::DialogKind::Error);
        }
    }
}

TEST_F(CaptureOnSim, ExistingPointFolderAtOknoAnsweredYesNoCancel) {
    sensorsim::Sensor& s = sim.bus.addSensor(standSensor());
    start();
    const fs::path folder = unitDir() + "/okno/u0/r1";
    struct Case {
        platform::DialogAnswer answer;
        bool junkKept;
        std::vector<std::string> files;
        int averagings;
    };
    // Yes empties the folder before the shot. No adds ZAP2.FOT beside the kept file. Cancel takes
    // nothing and stops the step.
    const Case cases[] = {{platform::DialogAnswer::Yes, false, {"ZAP1.FOT"}, 1},
                          {platform::DialogAnswer::No, true, {"ZAP1.FOT", "ZAP2.FOT"}, 1},
                          {platform::DialogAnswer::Cancel, true, {"ZAP1.FOT"}, 0}};
    for (const Case& c : cases) {
        // Each case starts from a folder holding only a junk ZAP1.FOT.
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_TRUE(platform::writeFileAtomic(folder / "ZAP1.FOT", "junk"));
        choose(kOkno, {{0, 1}}, {w->CBFot});
        const int before = s.averagings();
        const int captures = s.firstEchoCaptures();
        dialogs.clear();
        dialogs.answer(c.answer);
        w->btDO->click();
        ASSERT_EQ(dialogs.texts().size(), 1u);
        EXPECT_EQ(dialogs.texts()[0],
                  "Папка: " + folder.string() + " существует.\nПереписать - YES;\nДописать   - NO;");
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        std::string first;
        platform::readFileBytes(folder / "ZAP1.FOT", first);
        EXPECT_EQ(first == "junk", c.junkKept);
        EXPECT_EQ(s.averagings() - before, c.averagings);
        EXPECT_EQ(s.firstEchoCaptures(), captures) << "no first-echo capture at okno";
        if (c.answer == platform::DialogAnswer::Cancel) {
            EXPECT_TRUE(logHas("stopped steps: 1 DoFot"));
        }
    }
}

TEST_F(CaptureOnSim, TimeOutThenSuccessOnTheRetryAndAPointWhoseAttemptsAllFail) {
    sensorsim::Sensor& s = sim.bus.addSensor(standSensor());
    start();
    sensorsim::StandSettings st = s.config().stand;
    // The stand uses one result per averaging, in order. The first run takes 2 then 1: a time-out,
    // then a successful retry. The second takes 2 then 3, and the last is logged as NoSLED.
    st.averagingResults = {2, 1, 2, 3};
    s.setStand(st);
    choose(kKo, {{0, 1}}, {w->CBFot, w->cbAmp});
    w->btDO->click();
    EXPECT_TRUE(logHas("!! TimeOut           !!"));
    EXPECT_TRUE(logHas("Повторная попытка..."));
    EXPECT_TRUE(logHas("mission accomplished."));
    EXPECT_FALSE(logHasPrefix("Failed steps"));
    EXPECT_EQ(s.averagings(), 2);
    EXPECT_EQ(repLines(), 1);
    EXPECT_TRUE(fileHas(unitDir() + "/ko/u0/r1/ZAP1.FOT", "Average spectrum: | "));

    // Both attempts fail: nothing of the point comes from the snapshot object's last shot.
    dialogs.answer(platform::DialogAnswer::No);   // keep the point's folder
    dialogs.answer(platform::DialogAnswer::Yes);  // overwrite ampl.txt
    manRun.man_rerun = false;  // the same points: no reconnection that would take the model's template
    w->btDO->click();
    EXPECT_TRUE(logHas("!! NoSLED            !!"));
    EXPECT_TRUE(logHas("Point r=1; u=0 failed"));
    EXPECT_TRUE(logHas("Failed steps: 1 DoFot"));
    EXPECT_EQ(s.averagings(), 4);
    EXPECT_EQ(repLines(), 1) << "no line for the failed point";
    EXPECT_FALSE(fs::exists(unitDir() + "/ko/u0/r1/ZAP2.FOT"));
    const std::vector<std::string> ampl = lines(unitDir() + "/ko/ampl.txt");
    // Only the date, header, ZL0 line and rule remain, because the failed point adds nothing.
    ASSERT_EQ(ampl.size(), 4u) << "no REG and no gain line";
}

TEST_F(CaptureOnSim, TrackingWord50ShowsThePllMessage) {
    sensorsim::SensorConfig c = standSensor();
    // Tracking word 50 is reported as the PLL error, in the log and in a dialog, but it fails no
    // step; only the shot's line loses its OK mark.
    c.stand.tracking = 50;
    sim.bus.addSensor(c);
    start();
    choose(kKo, {{0, 1}}, {w->CBFot});
    w->btDO->click();
    const std::string pll = "!!! Ошибка слежения ФАПЧ r=1;u=0 !!!";
    EXPECT_TRUE(logHas(pll));
    EXPECT_NE(std::find(dialogs.texts().begin(), dialogs.texts().end(), pll), dialogs.texts().end());
    EXPECT_FALSE(logHasPrefix("Failed steps"));
    int shots = 0;
    for (int i = 0; i < w->mlog->GetCount(); ++i) {
        const std::string l = w->mlog->Get(i);
        if (l.find("ZAP1.FOT") == std::string::npos) continue;
        ++shots;
        EXPECT_NE(l.substr(l.size() - 3), " OK") << l;
    }
    EXPECT_EQ(shots, 1);
}

TEST_F(CaptureOnSim, SensorSilencedDuringAveragingEndsTheStepAndANewRunCompletes) {
    sensorsim::SensorConfig c = standSensor();
    // A 300 ms averaging leaves time to silence the sensor while the second averaging runs.
    c.stand.averagingMs = 300;
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    start();
    choose(kKo, {{0, 1}, {1, 1}}, {w->CBFot});
    // Acts once, as soon as the second averaging has begun.
    const testutil::ActWhen silence(
        "the second averaging started", [&] { return s.averagings() == 2; },
        [&] {
            sensorsim::Faults f;
            f.silent = true;
            s.setFaults(f);
        });
    w->btDO->click();
    EXPECT_TRUE(silence.acted());
    EXPECT_TRUE(logHas("Communication ERROR"));
    EXPECT_TRUE(logHas("Point r=1; u=1 failed"));
    EXPECT_TRUE(logHasPrefix("Failed steps: 1 DoFot"));
    // The run finishes exactly once and man_busy is cleared, even though a point failed.
    EXPECT_EQ(logCount("===== FINISH ====="), 1);
    EXPECT_FALSE(manRun.man_busy);
    EXPECT_EQ(repLines(), 1);
    EXPECT_TRUE(fileHas(unitDir() + "/ko/u0/r1/ZAP1.FOT", "Average spectrum: | "));
    EXPECT_FALSE(fs::exists(unitDir() + "/ko/u1/r1/ZAP1.FOT"));

    s.setFaults({});
    dialogs.answer(platform::DialogAnswer::Yes);
    // Points are taken again without reconnecting, and Yes overwrites the first point's existing
    // folder.
    manRun.man_rerun = false;
    w->btDO->click();
    EXPECT_EQ(logCount("mission accomplished."), 1);
    // The one line kept from the failed run plus one new line per point.
    EXPECT_EQ(repLines(), 3) << "rep.txt keeps its lines";
    EXPECT_TRUE(fileHas(unitDir() + "/ko/u1/r1/ZAP1.FOT", "Average spectrum: | "));
}

TEST_F(CaptureOnSim, ZeroLevelRecalculatedAtTheReportDistance) {
    sensorsim::Sensor& s = sim.bus.addSensor(standSensor(12, 6000 + 10.0));  // the model's flange
    start();
    struct Case {
        const char* lrep;
        bool drifting;
        std::vector<std::string> lines;
        int zl0;
    };
    // Report distances outside 5 to 8 m are refused before the sensor is touched. Drifting
    // readings time out. Steady readings write the unit's own 1234 back and save it to flash.
    const Case cases[] = {
        {"4999,9", false, {"ERR: Lrep должно быть 5..8м"}, 0},
        {"8000,1", false, {"ERR: Lrep должно быть 5..8м"}, 0},
        {"6000", true, {"ERR: timeout"}, 0},
        {"6000", false, {"ZL0 = 1234;", "SBP OK", "OK: ZL0 succsessfully reset"}, kOwnZl0},
    };
    for (const Case& c : cases) {
        sensorsim::StandSettings st = s.config().stand;
        st.noise =
            c.drifting ? sensorsim::StandSettings::Noise::Drifting : sensorsim::StandSettings::Noise::Steady;
        s.setStand(st);
        choose(kKo, {{0, 3}}, {w->cbrepL0});
        // The comma is swapped for dec_sep, the separator the field reads.
        w->edlrep->setText(QString::fromLatin1(c.lrep).replace(',', QChar(dec_sep)));
        w->edlrepExit();
        // The frame count is kept to prove that a refused distance causes no traffic.
        const auto frames = s.framesTaken();
        const auto from = oplog->str1().size();
        w->btDO->click();
        const std::vector<std::string> got(oplog->str1().begin() + static_cast<std::ptrdiff_t>(from),
                                           oplog->str1().end());
        for (const std::string& l : c.lines)
            EXPECT_NE(std::find(got.begin(), got.end(), l), got.end()) << c.lrep << ": " << l;
        EXPECT_EQ(s.reg(kZl0), c.zl0) << c.lrep;
        const bool ok = c.zl0 != 0;
        EXPECT_EQ(std::find(got.begin(), got.end(), "Failed steps: 28 remakezl0") != got.end(), !ok)
            << c.lrep;
        if (c.lines[0].rfind("ERR: Lrep", 0) == 0) {
            EXPECT_EQ(s.framesTaken(), frames) << "the sensor is not touched";
            continue;
        }
        // Once the sensor has been used, REG and nks are put back to 1 and 5 whatever the outcome.
        EXPECT_EQ(s.reg(kReg), 1) << "REG restored";
        EXPECT_EQ(s.reg(kNks2), 5) << "nks restored";
        if (ok) {
            EXPECT_EQ(s.flash().at(kZl0), kOwnZl0);
        }
    }
}

TEST_F(CaptureOnSim, RecalculationFailsWhenTheSoftConfigurationCannotBeSet) {
    // Model 11 at 6010 mm gets no answer to any write of kFlMy. Setting Soft_conf = 3 therefore
    // fails, and the step fails with ZL0 still 0.
    sensorsim::SensorConfig c = standSensor(11, 6010);
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    start();
    sensorsim::Faults f;
    f.silentWriteRegister = kFlMy;
    s.setFaults(f);
    // Set directly because remakezl0 is called here without the report distance field.
    manRun.man_lrep = 6000;
    EXPECT_EQ(w->remakezl0(), StepResult::Failed);
    EXPECT_FALSE(logHas("Soft_conf = 3 ok"));
    EXPECT_TRUE(logHas("ERROR: Soft_conf = 3"));
    EXPECT_EQ(s.reg(kZl0), 0);
}

TEST_F(CaptureOnSim, ConfigurationQuestionsBeforeTheCapture) {
    sensorsim::Sensor& s = sim.bus.addSensor(standSensor());
    start();
    struct Case {
        std::uint16_t defConf, softConf;
        std::vector<platform::DialogAnswer> answers;
        std::vector<std::string> asked;
        int averagings;
    };
    // def_conf 3 with soft_conf 0 asks nothing. Any other def_conf is asked about by its name, or
    // by its number when it has no name. A nonzero soft_conf adds a second question, and a No to
    // either question takes no shot.
    const Case cases[] = {
        {3, 0, {}, {}, 1},
        {2,
         0,
         {platform::DialogAnswer::No},
         {"Warning! Снять fot c конфигурацией def_conf=Взрывозащищённая ?"},
         0},
        {0,
         5,
         {platform::DialogAnswer::Yes, platform::DialogAnswer::Yes},
         {"Warning! Снять fot c конфигурацией def_conf=ОШИБКА!!! defconf не определён ?",
          "Warning! Снять fot c конфигурацией soft_conf=5 ?"},
         1},
        {9,
         1,
         {platform::DialogAnswer::Yes, platform::DialogAnswer::No},
         {"Warning! Снять fot c конфигурацией def_conf=9 ?",
          "Warning! Снять fot c конфигурацией soft_conf=1 ?"},
         0},
    };
    for (const Case& c : cases) {
        s.setReg(kDefConf, c.defConf);
        s.setReg(kSoftConf, c.softConf);
        // Removing the unit's folder keeps the folder-exists question out of the recorded texts.
        fs::remove_all(unitDir());
        choose(kKo, {{0, 1}}, {w->CBFot});
        dialogs.clear();
        for (auto a : c.answers) dialogs.answer(a);
        const int before = s.averagings();
        w->btDO->click();
        EXPECT_EQ(dialogs.texts(), c.asked) << c.defConf << " " << c.softConf;
        EXPECT_EQ(s.averagings() - before, c.averagings) << c.defConf << " " << c.softConf;
    }
}

TEST_F(CaptureOnSim, OffsetOf10000OrMoreIsNotWrittenButTheReadoutStarts) {
    sensorsim::SensorConfig c = standSensor();
    // An own offset of 12000 drives the found ZL0 to 10000 or more.
    c.stand.ownZl0 = 12000;
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    start();
    choose(kKo, {{0, 3}}, {w->CBFot, w->cbAmp, w->cbl0});
    w->btDO->click();
    EXPECT_GE(w->AmplRecord.Zl0.ZL0, 10000);
    EXPECT_FALSE(logHasPrefix("w ZL0,"));
    EXPECT_EQ(s.reg(kZl0), 0);
    EXPECT_EQ(s.flashSaves(), 0);
    EXPECT_TRUE(w->tl->isActive());
}

TEST_F(CaptureOnSim, NoRangeTickedStillWritesTheAmplitudeFileFromTheClearedRecord) {
    sensorsim::Sensor& s = sim.bus.addSensor(standSensor());
    start();
    choose(kKo, {{0, 1}}, {w->CBFot, w->cbAmp});
    // With range 1 unticked no point is taken, yet the file still gets its four lines, with the
    // ZL0 line zeroed.
    SetCheckedSilent(w->cbrange1, false);
    w->btDO->click();
    EXPECT_EQ(s.averagings(), 0);
    const std::vector<std::string> ampl = lines(unitDir() + "/ko/ampl.txt");
    ASSERT_EQ(ampl.size(), 4u);
    EXPECT_EQ(ampl[2], "ZL0 =     0; (reg = 0; usil = 0; dl = 0.0)");
    EXPECT_TRUE(logHas("mission accomplished."));
}

TEST_F(CaptureOnSim, PointFolderThatCannotBeMadeEndsTheRun) {
    sim.bus.addSensor(standSensor());
    start();
    fs::create_directories(unitDir() + "/ko");
    // A file named u0 stands where the point's folder must go.
    ASSERT_TRUE(platform::writeFileAtomic(unitDir() + "/ko/u0", "a file where the folder goes"));
    choose(kKo, {{0, 1}}, {w->CBFot, w->cbrepL0});
    w->btDO->click();
    EXPECT_TRUE(logHas("Не удаётся создать " + unitDir() + "/ko/u0/r1"));
    // The run ends at DoFot, and every later step is listed as stopped, remakezl0 among them.
    EXPECT_TRUE(
        logHas("Failed steps: 1 DoFot; stopped steps: 2 man_amperr, 5 AmplWriteErrors, 7 CleanDevList, "
               "28 remakezl0"));
    EXPECT_FALSE(logHas("ERR: Lrep должно быть 5..8м")) << "no later step ran";
    EXPECT_FALSE(manRun.man_busy);
}

TEST_F(CaptureOnSim, Model4AtOsloMeasuresOnlyReg4IntoNewFilesAtKo) {
    sensorsim::SensorConfig c = standSensor(4);
    sim.bus.addSensor(c);
    start();
    const std::string ko = (exeDir / getdevname(4) / std::to_string(kVnum) / "ko").string();
    // Each later run answers No to the file-exists question, so its file takes the next free name:
    // ampl_osl1.txt, then ampl_osl2.txt.
    for (const char* name : {"ampl_osl.txt", "ampl_osl1.txt", "ampl_osl2.txt"}) {
        choose(kOslo, {{0, 1}, {0, 4}}, {w->cbAmp});
        dialogs.clear();
        dialogs.answer(platform::DialogAnswer::No);  // a new file beside the existing ones
        w->btDO->click();
        EXPECT_EQ(manRun.man_repfile, ko + "/" + name);
        const std::vector<std::string> ampl = lines(manRun.man_repfile);
        ASSERT_EQ(ampl.size(), 6u) << name;
        EXPECT_EQ(ampl[4], "REG = 4; F0 = 24.5; Dev = 960; zl00 =  1800; lz = 0;***********");
    }
    // REG 1 is never selected even though it is ticked, and REG 4 is set once per run.
    EXPECT_FALSE(logHas("W reg,1"));
    EXPECT_EQ(logCount("W reg,4"), 3);
}

TEST_F(CaptureOnSim, OldFirmwareTakesSeriesOfShotsWithoutAveraging) {
    sensorsim::SensorConfig c = standSensor();
    // Version 260 takes series of shots through Num_sl0 instead of averaging, so no averaging runs
    // and rep.txt gets no line.
    c.version = 260;
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    start();
    choose(kOkno, {{0, 1}}, {w->CBFot});
    w->btDO->click();
    EXPECT_TRUE(logHas("Num_sl0 = 1"));
    EXPECT_TRUE(logHas("r=1; u=0; "));
    EXPECT_TRUE(logHas("Num_sl0 = 16"));
    EXPECT_TRUE(logHas("mission accomplished."));
    EXPECT_EQ(s.averagings(), 0);
    EXPECT_EQ(repLines(), 0) << "no rep.txt line without averaging";
    for (const char* zap : {"ZAP1.FOT", "ZAP2.FOT"})
        EXPECT_TRUE(fs::exists(unitDir() + "/okno/u0/r1/" + zap)) << zap;
}

TEST_F(CaptureOnSim, FailedShotLeavesThePreviousSnapshotAndTheRecordAlone) {
    sensorsim::SensorConfig c = standSensor();
    c.stand.averagingMs = 200;
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    start();
    choose(kKo, {{0, 1}, {1, 1}}, {w->CBFot, w->cbAmp});
    // The second point's spectrum cannot be read: its shot fails after the averaging.
    const testutil::ActWhen unreadable(
        "the second averaging started", [&] { return s.averagings() == 2; },
        [&] {
            sensorsim::Faults f;
            // From the second averaging on, reads of the spectrum buffer go unanswered, so that
            // point's shot fails after its averaging.
            f.silentReadRegister = kBuffer;
            s.setFaults(f);
        });
    w->btDO->click();
    EXPECT_TRUE(unreadable.acted());
    EXPECT_TRUE(logHas("Point r=1; u=1 failed"));
    EXPECT_TRUE(logHasPrefix("Failed steps: 1 DoFot"));
    std::string first;
    ASSERT_TRUE(platform::readFileBytes(unitDir() + "/ko/u0/r1/ZAP1.FOT", first));
    EXPECT_NE(first.find("Average spectrum: | "), std::string::npos);
    // The first file holds its snapshot only once: the failed shot adds nothing to it.
    EXPECT_EQ(first.find("Average spectrum: | Average spectrum"), std::string::npos);
    EXPECT_FALSE(fs::exists(unitDir() + "/ko/u1/r1/ZAP1.FOT"));
    EXPECT_EQ(repLines(), 1);
    const std::vector<std::string> ampl = lines(unitDir() + "/ko/ampl.txt");
    ASSERT_EQ(ampl.size(), 6u);
    EXPECT_EQ(ampl[1].rfind("VNum=1205; Leica=  2500.0; SSE=4321;", 0), 0u)
        << "the header of the captured shot";
    EXPECT_EQ(ampl[4], "REG = 1; F0 = 24.5; Dev = 960; zl00 =     0; lz = 0;***********");
    EXPECT_EQ(ampl[5].rfind("  Usil = 0; Amp =  1000;", 0), 0u) << "only the point that was captured";
}

}  // namespace
}  // namespace prodtest

namespace prodtest {
namespace {

TEST_F(CaptureOnSim, ALineThatCouldNotReachRepTxtFailsTheStep) {
    sensorsim::SensorConfig c = standSensor();
    c.stand.averagingMs = 200;
    sim.bus.addSensor(c);
    start();
    // A folder named rep.txt makes writing the line fail.
    fs::create_directories(exeDir / "rep.txt");  // a folder where the lines go
    choose(kKo, {{0, 1}}, {w->CBFot});
    w->btDO->click();
    EXPECT_TRUE(logHas("ERROR: rep.txt not saved"));
    EXPECT_TRUE(logHasPrefix("Failed steps: 1 DoFot"));
    EXPECT_TRUE(fileHas(unitDir() + "/ko/u0/r1/ZAP1.FOT", "Average spectrum: | "))
        << "the shot itself is kept";
}

}  // namespace
}  // namespace prodtest
