// The 64-beam window headless against the simulated sensor and stand: Connect, the photo of all
// beams, the Oslo and Prolaz tests, the amplitude test and one whole 'Amp+Prlz' run.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <optional>

#include "common/act_when.h"
#include "common/link_time_scale.h"
#include "common/wait.h"
#include "link/sensorcmd.h"
#include "testwindows/fman64_fixture.h"

namespace fman64test {
namespace {

TEST_F(Man64OnSim, ShowOpensTheStandAndConnects) {
    start();
    ASSERT_FALSE(memo().empty());
    EXPECT_EQ(memo()[0], "7k20.txt testampl.txt ok") << "the memo starts afresh";
    EXPECT_TRUE(logged("Open stend COM: ok"));
    EXPECT_TRUE(logged("Connection ok"));
    EXPECT_EQ(form->edvn->text(), QString::number(kVn));
    EXPECT_EQ(form->edcomstend->text(), QString::number(kStandCom));
    EXPECT_EQ(form->id.model, 33);
    // Index 9 is beam 10: horizontal -30 + 7.5 * (9 % 8) = -22.5, as written to 7k20.txt.
    EXPECT_DOUBLE_EQ(form->tables.angles[9].horizontal, beamAngles(10).horizontal);
    // The first line of testampl.txt is "1.5 ; k", so the multiplier is the number before the
    // semicolon.
    EXPECT_DOUBLE_EQ(form->tables.multiplier[0], 1.5);
    EXPECT_EQ(form->tables.threshold[63], 500);
}

// The sensor starts with manuf_conf at 0, so Connect must write 1, save it with SBP and restart
// the sensor before it reports a good connection.
TEST_F(Man64OnSim, ConnectSetsTheFactoryConfigurationSavesAndRestarts) {
    sensorsim::SensorConfig c = sensorConfig();
    c.beam64.manufConf = 0;
    sensorsim::Sensor& s = start(c);
    EXPECT_TRUE(logged("Ahtung!! Manuf_conf = 0"));
    EXPECT_TRUE(logged("w manuf_conf,1; SBP ok"));
    EXPECT_TRUE(logged("Connection ok"));
    EXPECT_EQ(s.reg(reg("manuf_conf")), 1);
    // The register alone would be lost on restart; the flash copy shows the save took place before
    // the sensor restarted.
    EXPECT_EQ(s.flash().at(reg("manuf_conf")), 1) << "saved";
    EXPECT_GE(s.restarts(), 1);
}

// Model 16 rather than the fixture's 33 fails Connect, so no test button may move the stand or
// create a result folder.
TEST_F(Man64OnSim, AnotherModelIsRefusedAndNoTestRuns) {
    sensorsim::SensorConfig c = sensorConfig(16);
    start(c);
    EXPECT_TRUE(logged("Error: model not 7k20"));
    EXPECT_TRUE(logged("Connection fail"));
    const int moves = positioner.moves();
    // Each button's handler runs at once here, so the move count read afterwards shows nothing
    // started.
    for (QPushButton* b : {form->btGetAmp, form->btoslo, form->btprolaz, form->btfot}) b->click();
    EXPECT_EQ(positioner.moves(), moves) << "nothing ran";
    std::error_code ec;
    EXPECT_FALSE(fs::exists(work.path() / "7k20", ec));
    EXPECT_FALSE(fs::exists(work.path() / "57K2_3D", ec));
}

// Ten zap files already exist, so the 64 beams are numbered on from 11: 11 + 63 = 74 for the last
// beam.
TEST_F(Man64OnSim, PhotoIsNumberedAfterTheSnapshotsThere) {
    sensorsim::Sensor& s = start();
    const fs::path dir = unitDir();
    fs::create_directories(dir);
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(platform::writeTextLines(dir / ("zap" + std::to_string(i) + ".fot"), {"x"}));
    form->btfotClick();
    EXPECT_EQ(s.beamBuffers(), 1);
    EXPECT_TRUE(logged("R buffer_fot: OK"));
    EXPECT_TRUE(loggedContaining("ZAP11.FOT..ZAP74.FOT"));
    // zapFiles counts both ".fot" and ".FOT", so 10 old files plus 64 new ones gives 74.
    EXPECT_EQ(zapFiles(dir), 74);
    // Each file is its own beam.
    TFotFile back;
    back.SetPath(dir.string());
    // Loading number 74 reads the last beam's file back and checks that it carries the sensor's
    // model.
    ASSERT_EQ(back.LoadFromFile(74), 0);
    EXPECT_EQ(back.model, 33);
}

// Stop comes as soon as the sensor has counted a buffer request, before the transfer can finish,
// so no zap file may appear.
TEST_F(Man64OnSim, StopDuringThePhotoFilesNothing) {
    sensorsim::Sensor& s = start();
    const testutil::ActWhen stop(
        "the buffer requested", [&] { return s.beamBuffers() > 0; }, [&] { form->btstopClick(); },
        std::chrono::seconds(30));
    form->btfotClick();
    EXPECT_TRUE(stop.acted());
    EXPECT_EQ(zapFiles(unitDir()), 0);
    EXPECT_FALSE(loggedContaining("ZAP1.FOT..ZAP64.FOT"));
}

// A negative bufferMs means the sensor's buffer never fills, so photo is called directly and its
// -2 stands with the time-out in the log.
TEST_F(Man64OnSim, BufferThatNeverFillsWritesNothing) {
    sensorsim::SensorConfig c = sensorConfig();
    c.beam64.bufferMs = -1;
    start(c);
    // setdir must return false here, and it fills resultdir, which photo then writes into.
    ASSERT_FALSE(form->setdir({}));
    EXPECT_EQ(form->testRun().photo(form->resultdir), -2);
    EXPECT_TRUE(logged("Wait fot timeout"));
    EXPECT_EQ(zapFiles(unitDir()), 0);
}

TEST_F(Man64OnSim, OsloWithAllBeamsPassing) {
    start();
    form->btosloClick();
    EXPECT_TRUE(logged("====== All beams test OK ======"));
    EXPECT_TRUE(logged("Test Oslo: OK"));
    EXPECT_TRUE(logged("Set Default: OK"));
    const fs::path file = unitDir() / "oslo" / ("oslo_" + std::to_string(kVn) + ".txt");
    // One line per beam, with "0" for a beam that passed, and one snapshot per beam in the oslo
    // folder.
    EXPECT_EQ(factorytest::fileLines(file), std::vector<std::string>(64, "0"));
    EXPECT_EQ(zapFiles(unitDir() / "oslo"), 64);
    expectGolden(file, "oslo_4321.txt");
    // The stand's last command parks it at horizontal 180 once the test ends.
    const auto last = positioner.commands().back();
    EXPECT_DOUBLE_EQ(last.horizontal, 180) << "parked";
}

TEST_F(Man64OnSim, OsloWithTwoFailingBeamsFails) {
    sensorsim::SensorConfig c = sensorConfig();
    c.beam64.failingBeams = {7, 40};
    start(c);
    form->btosloClick();
    EXPECT_TRUE(logged("Beam 7 test fail"));
    EXPECT_TRUE(logged("Beam 40 test fail"));
    EXPECT_FALSE(logged("====== All beams test OK ======"));
    EXPECT_TRUE(logged("Test Oslo: FAIL"));
    const auto lines = factorytest::fileLines(unitDir() / "oslo" / ("oslo_" + std::to_string(kVn) + ".txt"));
    ASSERT_EQ(lines.size(), 64u);
    EXPECT_EQ(lines[6], "1");
    EXPECT_EQ(lines[39], "1");
}

// A ten-minute capture never ends by itself here, so only Stop can end the test; the stand must
// not move beyond the park it made first.
TEST_F(Man64OnSim, StopDuringTheOsloCaptureEndsWhereTheStandIs) {
    sensorsim::SensorConfig c = sensorConfig();
    c.beam64.captureMs = 600000;
    start(c);
    const testutil::ActWhen stop(
        "the Oslo test under way", [&] { return form->runState.man_busy && form->lbtest->text() == "Oslo"; },
        [&] { form->btstopClick(); }, std::chrono::seconds(30));
    const std::size_t before = positioner.commands().size();
    form->btosloClick();
    EXPECT_TRUE(stop.acted());
    EXPECT_TRUE(logged("Test Oslo: FAIL"));
    EXPECT_EQ(positioner.commands().size(), before + 1) << "only the park before the capture";
    // A stopped capture must not also be reported as a time-out.
    EXPECT_FALSE(logged("Ch: getusrfot timeout;"));
}

// A one-minute capture would outlast the test at normal pace, so the poll pauses are shortened
// only after the start command appears, leaving Connect and the park at their own pace.
TEST_F(Man64OnSim, OsloCaptureThatTakesTooLongTimesOut) {
    sensorsim::SensorConfig c = sensorConfig();
    c.beam64.captureMs = 60000;
    sensorsim::Sensor& s = start(c);
    // The time-out is a count of polls, not a time: once the capture has been started (the stand
    // parked before it), the pauses between the polls run at a tenth of the window's scale, up to
    // the time-out's line. The link keeps the times it opened with.
    const std::size_t commandsBefore = s.commands().size();
    std::optional<testutil::ProgramTimeScale> polling;
    std::optional<testutil::ActWhen> timedOut;
    const testutil::ActWhen polled(
        "the capture started",
        [&] {
            const auto cmds = s.commands();
            // The search starts at the command count taken before the click, clamped by min so the
            // iterator never passes the end of a shorter list.
            return std::find(
                       cmds.begin() + static_cast<std::ptrdiff_t>(std::min(commandsBefore, cmds.size())),
                       cmds.end(), sensorcmd::kStartAveraging) != cmds.end();
        },
        [&] {
            // At the fixture's 0.03 the poll pauses run at 0.003 until the time-out is logged,
            // when the second ActWhen resets the scale.
            polling.emplace(man_timescale / 10);
            timedOut.emplace(
                "the capture's time-out logged", [&] { return logged("Ch: getusrfot timeout;"); },
                [&] { polling.reset(); }, std::chrono::seconds(30), [] {}, std::chrono::milliseconds(1));
        },
        std::chrono::seconds(30), [] {}, std::chrono::milliseconds(1));
    form->btosloClick();
    // timedOut goes before polling because its action resets polling.
    timedOut.reset();
    polling.reset();
    EXPECT_TRUE(polled.acted()) << "the capture started";
    EXPECT_TRUE(logged("Ch: getusrfot timeout;"));
    EXPECT_TRUE(logged("Test Oslo: FAIL"));
    std::error_code ec;
    // A timed-out capture leaves no Oslo result file.
    EXPECT_FALSE(fs::exists(unitDir() / "oslo" / ("oslo_" + std::to_string(kVn) + ".txt"), ec));
}

// The reserve-program flag is set only after the first Connect succeeded, so it is the second
// Connect that must fail and end the log.
TEST_F(Man64OnSim, ReserveProgramSwitchFailsTheConnect) {
    sensorsim::Sensor& s = start();
    s.setReg(reg("fl_swc"), 1);
    form->btconClick();
    EXPECT_TRUE(logged("ERROR: Reserve program switch is ON;"));
    EXPECT_EQ(memo().back(), "Connection fail");
}

// Channel 5 is beam 5 at horizontal -30 + 7.5 * 4 = 0, and Prolaz points 15 below its vertical
// 0.25, at -14.75.
TEST_F(Man64OnSim, ProlazOnOneChannelPointsBelowItsBeam) {
    start();
    form->edchone->setText("5");
    form->edchoneExit();
    const std::size_t before = positioner.commands().size();
    form->btprolazClick();
    // The stand's thread takes the park in its own time.
    EXPECT_TRUE(testutil::waitUntil([&] { return positioner.commands().size() >= before + 2; }));
    const auto cmds = positioner.commands();
    ASSERT_EQ(cmds.size(), before + 2)
        << "the channel's move and the park " << testing::PrintToString(memo());
    EXPECT_DOUBLE_EQ(cmds[before].horizontal, beamAngles(5).horizontal);
    EXPECT_DOUBLE_EQ(cmds[before].vertical, beamAngles(5).vertical - 15);
    // One line per channel tested, with 0 for a pass.
    EXPECT_EQ(factorytest::fileLines(unitDir() / "prolaz" / ("prolaz_" + std::to_string(kVn) + ".txt")),
              std::vector<std::string>{"ch 5 : 0"});
    EXPECT_TRUE(logged("All beams test OK"));
    EXPECT_TRUE(logged("Test prolaz: OK"));
    EXPECT_TRUE(logged("Ch5"));
    EXPECT_FALSE(loggedContaining(" > Prolaz...")) << "only channel 1 opens a line of its own";
}

// The failing beam turns the channel's line from 0 to 1 and fails the whole Prolaz test.
TEST_F(Man64OnSim, ProlazWithAFailingBeamFails) {
    sensorsim::SensorConfig c = sensorConfig();
    c.beam64.failingBeams = {5};
    start(c);
    form->edchone->setText("5");
    form->edchoneExit();
    form->btprolazClick();
    EXPECT_TRUE(logged("Beam 5 test fail"));
    EXPECT_FALSE(logged("All beams test OK"));
    EXPECT_TRUE(logged("Test prolaz: FAIL"));
    EXPECT_EQ(factorytest::fileLines(unitDir() / "prolaz" / ("prolaz_" + std::to_string(kVn) + ".txt")),
              std::vector<std::string>{"ch 5 : 1"});
}

// A stand that never answers fails the set-position step, and with it the amplitude test, before
// any beam test reaches the sensor.
TEST_F(Man64OnSim, SilentStandEndsTheAmplitudeTest) {
    sensorsim::Sensor& s = start();
    sensorsim::PositionerSettings quiet;
    quiet.silent = true;
    positioner.setSettings(quiet);
    form->edchone->setText("3");
    form->edchoneExit();
    form->btGetAmpClick();
    EXPECT_TRUE(loggedContaining("Error set position"));
    EXPECT_TRUE(logged("FAIL"));
    EXPECT_TRUE(logged("AMP test: FAIL; "));
    EXPECT_EQ(s.beamTests(), 0) << "no Prolaz after a failed amplitude test";
}

// ivrWork 0x8001 sets bits 15 and 0, which the log and the board file show as the 16-digit string
// 1000000000000001.
TEST_F(Man64OnSim, TrackingAtTheStartAsksAndRecordsTheBoard) {
    sensorsim::SensorConfig c = sensorConfig();
    c.beam64.sled.fill(3);
    c.beam64.ivrWork = 0x8001;
    sensorsim::Sensor& s = start(c);
    EXPECT_TRUE(logged("!!!!!      SLED       !!!!!"));
    // Answering No to the tracking prompt breaks the test, so no second pass writes mas_amp1.
    dialogs.answer(platform::DialogAnswer::No);
    const auto written = s.written();
    form->btGetAmpClick();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].text, "NO SLED! Press \"Yes\" to continue, \"No\" to break");
    EXPECT_TRUE(logged("ivr_work = 1000000000000001"));
    const auto board = factorytest::fileLines(unitDir() / ("NOsled_pcb" + std::to_string(kVn) + ".txt"));
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[1], "ivr_work = 1000000000000001");
    EXPECT_TRUE(logged("FAIL"));
    EXPECT_TRUE(logged("AMP test: FAIL; "));
    const auto after = s.written();
    EXPECT_EQ(after.count(reg("mas_amp1")), written.count(reg("mas_amp1"))) << "no values of another pass";
}

// Zero amplitudes make every sample disagree, so only Stop ends the sampling; it is tried over all
// channels and over channel 64 alone.
TEST_F(Man64OnSim, StopDuringSamplingParksAndWritesNothing) {
    sensorsim::SensorConfig c = sensorConfig();
    c.beam64.amplitude.fill(0);
    c.beam64.offTarget = 0;
    start(c);
    // These three values are set on the form before getamp is called directly, outside any button.
    form->cnt = 3;
    form->akr = 1;
    form->cntmax = 100;
    // The samples never agree (all 0: the mean is never above the spread); Stop comes once a
    // sample is taken, from a timer the register reads pump. Stopped in the last channel, the
    // test has no next channel to end it at.
    factory::ChannelSet lastOnly;
    lastOnly.set(63);
    for (const factory::ChannelSet& channels : {factory::allChannels(), lastOnly}) {
        SCOPED_TRACE(channels.count());
        factory::Beam64Run r = form->testRun();
        r.channels = channels;
        ASSERT_FALSE(form->setdir({}));
        r.folder = form->resultdir;
        form->runState.man_stop = false;
        // getamp is called without a button, so the busy flag a button would set is set here and
        // cleared after.
        form->runState.man_busy = true;
        form->arrays.clear();
        const auto& samples = form->arrays.samples;
        const testutil::ActWhen stop(
            "the sampling under way",
            [&] {
                return std::any_of(samples.begin(), samples.end(), [](std::uint16_t n) { return n > 0; });
            },
            [&] { form->btstopClick(); }, std::chrono::seconds(30));
        // getamp returns 1 when stopped, and the stand must still end parked with neither
        // amplitude file written.
        EXPECT_EQ(factory::getamp(r, form->arrays), 1);
        form->runState.man_busy = false;
        EXPECT_TRUE(stop.acted());
        EXPECT_DOUBLE_EQ(positioner.commands().back().horizontal, 180) << "parked";
        std::error_code ec;
        EXPECT_FALSE(fs::exists(unitDir() / ("amp" + std::to_string(kVn) + ".txt"), ec));
        EXPECT_FALSE(fs::exists(unitDir() / ("ampXL" + std::to_string(kVn) + ".txt"), ec));
    }
}

// With the cycle counter stopped, reading the sum fails and the amplitude test ends.
TEST_F(Man64OnSim, StoppedCycleCounterEndsTheTest) {
    sensorsim::SensorConfig c = sensorConfig();
    c.beam64.cyclesStop = true;
    sensorsim::Sensor& s = start(c);
    // The sensor is already running, so its 64-beam settings are pushed to it again.
    s.setBeam64(c.beam64);
    form->edchone->setText("2");
    form->edchoneExit();
    form->btGetAmpClick();
    EXPECT_TRUE(logged("error r sum1"));
    EXPECT_TRUE(logged("AMP test: FAIL; "));
}

// The amplitude test on one channel, without Prolaz.
class Man64OneChannel : public Man64OnSim {
protected:
    // With Amp+Prlz unchecked, only the amplitude test runs, on the one channel typed in.
    void runAmp(int ch) {
        form->cbaprlz->setChecked(false);
        form->edchone->setText(QString::number(ch));
        form->edchoneExit();
        form->btGetAmpClick();
    }
};

// Channel 7 reads 800 + 7 = 807, and its odd-channel multiplier 1.5 gives 1210.5, rounded to 1211,
// at offset 6.
TEST_F(Man64OneChannel, ChannelIsWrittenSinglyAndSaved) {
    sensorsim::Sensor& s = start();
    const auto before = s.written();
    runAmp(7);
    EXPECT_TRUE(logged("Successfully done"));
    EXPECT_TRUE(logged("AMP test: OK; "));
    EXPECT_EQ(s.reg(reg("mas_amp1") + 6), 807);
    EXPECT_EQ(s.reg(reg("mas_amp1k") + 6), 1211);
    const auto after = s.written();
    // An unchanged count at mas_amp1 and no write to channel 6's word show that only channel 7's
    // word was written.
    EXPECT_EQ(after.count(reg("mas_amp1")), before.count(reg("mas_amp1"))) << "no block of 64";
    EXPECT_EQ(after.count(reg("mas_amp1") + 5), 0u);
    // Two moves: the channel's position, then the park.
    EXPECT_EQ(positioner.moves(), 2) << "the channel and the park";
}

// Thresholds of 800 + c with multiplier 1 put channel 4's amplitude of 804 exactly on its
// threshold, and that still passes.
TEST_F(Man64OneChannel, AmplitudeAtItsThresholdPasses) {
    std::vector<std::string> ampl(64, "1");
    for (int c = 1; c <= 64; ++c) ampl.push_back(std::to_string(800 + c));
    writeConfig("testampl.txt", ampl);
    start();
    runAmp(4);
    EXPECT_TRUE(loggedContaining("; A =   804; Sled =    0 cnt =   2;"));
    EXPECT_FALSE(loggedContaining("FAIL A"));
    EXPECT_TRUE(logged("Successfully done"));
    const auto amp = factorytest::fileLines(unitDir() / ("amp" + std::to_string(kVn) + ".txt"));
    ASSERT_FALSE(amp.empty());
    // No channel failed, so the FAIL line lists none.
    EXPECT_EQ(amp.back(), "Amp FAIL ch: ");
}

TEST_F(Man64OneChannel, RefusedSaveFailsTheTest) {
    start();
    // A nonzero refusal makes sbp return 1003, so the save fails and the test never reports
    // success.
    monitor.refusal = 1003;
    runAmp(2);
    EXPECT_TRUE(logged("SBP ERROR"));
    EXPECT_FALSE(logged("w mas_amp1 ok; sbp ok"));
    EXPECT_TRUE(logged("FAIL"));
    EXPECT_FALSE(logged("Successfully done"));
}

// Tracking is lost on every read; after 20 losses channel 2 fails with amplitude 0 and a count of
// 0.
TEST_F(Man64OneChannel, LostTrackingOnEveryReadFailsAfterTwenty) {
    sensorsim::SensorConfig c = sensorConfig();
    c.beam64.sled.fill(1);
    start(c);
    dialogs.answer(platform::DialogAnswer::Yes);
    runAmp(2);
    EXPECT_TRUE(logged("Ch 2: FAIL A =     0; NumSLED =    20;"));
    EXPECT_TRUE(logged("NoSled > ch2:20;"));
    EXPECT_TRUE(logged("FAIL"));
    const auto amp = factorytest::fileLines(unitDir() / ("amp" + std::to_string(kVn) + ".txt"));
    // Three lines in the file: one before, the channel's line and the FAIL list.
    ASSERT_EQ(amp.size(), 3u);
    EXPECT_EQ(amp[1], "Ch 2 : A =     0; SLED =   20; cnt =   0");
    EXPECT_EQ(amp[2], "Amp FAIL ch:  2; ");
}

// Index 2 is channel 3; a mode differing from the others ends the test before any amplitude write
// or file.
TEST_F(Man64OnSim, ChannelInAnotherModeEndsTheTestWithoutFiles) {
    sensorsim::SensorConfig c = sensorConfig();
    c.beam64.channelNmod[2] = 5;
    sensorsim::Sensor& s = start(c);
    const auto before = s.written();
    form->btGetAmpClick();
    EXPECT_TRUE(logged("Ch3 > Error: different NMOD"));
    EXPECT_TRUE(logged("AMP test: FAIL; "));
    EXPECT_EQ(s.written().count(reg("mas_amp1")), before.count(reg("mas_amp1")));
    std::error_code ec;
    EXPECT_FALSE(fs::exists(unitDir() / ("amp" + std::to_string(kVn) + ".txt"), ec));
}

// Two runs leave six lines in amp, three per run appended, while ampXL holds only the last run's
// two lines.
TEST_F(Man64OneChannel, AmpRecordRunsOnAndTheXlRecordIsNew) {
    start();
    runAmp(1);
    runAmp(1);
    const std::string vn = std::to_string(kVn);
    const auto amp = factorytest::fileLines(unitDir() / ("amp" + vn + ".txt"));
    EXPECT_EQ(amp.size(), 6u) << "two runs";
    EXPECT_EQ(factorytest::fileLines(unitDir() / ("ampXL" + vn + ".txt")).size(), 2u);
}

// One whole run of 'Amp+Prlz' over all 64 channels.
TEST_F(Man64OnSim, AmpPlusProlazOverAllChannels) {
    sensorsim::Sensor& s = start();
    ASSERT_TRUE(form->cbaprlz->isChecked());
    const std::size_t before = positioner.commands().size();
    // The button's own click goes through the signal, not straight to the handler.
    form->btGetAmp->click();
    EXPECT_TRUE(logged("w mas_amp1 ok; sbp ok"));
    EXPECT_TRUE(logged("Successfully done"));
    EXPECT_TRUE(logged("AMP test: OK; Test prolaz: OK"));
    EXPECT_TRUE(logged("Ch64")) << "the channel under way ends at the last";
    EXPECT_FALSE(logged("Ch63"));
    // 64 moves for the amplitudes, the park, 64 for Prolaz, its park.
    EXPECT_EQ(positioner.commands().size(), before + 130);
    for (int ch = 1; ch <= 64; ++ch) {
        EXPECT_EQ(s.reg(reg("mas_amp1") + ch - 1), 800 + ch) << ch;
        // Odd channels use 1.5 and even ones 2: channel 1 gives 801 * 1.5 = 1201.5, rounded to
        // 1202, and channel 2 gives 1604.
        const double k = ch % 2 ? 1.5 : 2;
        EXPECT_EQ(s.reg(reg("mas_amp1k") + ch - 1), static_cast<int>((800 + ch) * k + 0.5)) << ch;
    }
    // Channel 64 is 800 + 64 = 864, and the flash copy shows the block was saved.
    EXPECT_EQ(s.flash().at(reg("mas_amp1") + 63), 864) << "saved";
    // Prolaz runs one beam test for each of the 64 channels.
    EXPECT_EQ(s.beamTests(), 64);
    const std::string vn = std::to_string(kVn);
    expectGolden(unitDir() / ("amp" + vn + ".txt"), "amp4321.txt");
    expectGolden(unitDir() / ("ampXL" + vn + ".txt"), "ampXL4321.txt");
    expectGolden(unitDir() / "prolaz" / ("prolaz_" + vn + ".txt"), "prolaz_4321.txt");
    EXPECT_EQ(zapFiles(unitDir() / "prolaz"), 64);
    EXPECT_TRUE(logged("Set Default: OK"));
}

}  // namespace
}  // namespace fman64test
