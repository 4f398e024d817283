// The model-34 window in the running program against the simulated stand: Connect with sensors
// of another model and preliminary ones, "Set", the ceiling bench with the operator's absorber
// through both passes to the finish, the corridor bench, STOP and no sensor.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/act_when.h"
#include "common/layout_check.h"
#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/message_loop.h"
#include "factory/log_lines.h"
#include "factory/man_io.h"
#include "factory/program_station.h"
#include "factory/signal_kit.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/main_form.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "sensorsim/firmware_registers.h"
#include "testwindows/bench_operator.h"
#include "testwindows/fm_man83fch.h"
#include "testwindows/golden_files.h"
#include "testwindows/request_record.h"
#include "testwindows/signal_test_step.h"
#include "testwindows/stop_chain.h"

namespace {

namespace fs = std::filesystem;
using testwintest::Judged;
using testwintest::Operator;

class Man83fchOnSim : public factorytest::ProgramStation {
protected:
    static constexpr int kCom = 70, kAddress = 3, kZn = 3456, kVn = 99, kModel = 34;

    sensorsim::SensorConfig sensorConfig(int model = kModel, int zn = kZn) const {
        sensorsim::SensorConfig c = linktest::factorySensorAt(kAddress, 350, model, zn, kVn);
        c.stand.enabled = true;
        c.stand.distanceMm = 1500;
        c.stand.ownZl0 = 950;
        return c;
    }
    sensorsim::Sensor& start(const sensorsim::SensorConfig& c, std::vector<std::string> conf = {}) {
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        s.setReg(reg("dev"), 3);
        EXPECT_TRUE(sim.bus.start());
        if (conf.empty()) conf = {work.path().string(), "1500.0", "2.5", "100", "2500", "ceil", "0"};
        writeConfig("mconf83fch.txt", conf);
        startProgram();
        form->TStart->stop();
        ncom_sel = kCom;
        manio::search(kCom, kAddress);
        w = fmMan83fch;
        w->FormShow();
        return s;
    }
    void TearDown() override {
        if (HasFailure()) dumpLog();
        ProgramStation::TearDown();
    }
    // The station's pauses at a smaller scale than the fixture's, for a case that catches nothing
    // between them: set before the sensor's settings are made (its session delay follows the
    // scale) and before the link opens.
    static void shorterPauses() { man_timescale = 0.008; }
    static std::uint16_t reg(const char* name) {
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(350, kModel).number(name));
    }
    fs::path cmpdir() const { return work.path() / "83_F_CH" / std::to_string(kVn) / "cmp"; }

    // The link's time-outs, poll pauses and wire time at the station's scale: no test here times
    // the line.
    testutil::LinkTimesScaled linkTimes;
    linktest::MappedBus sim{kCom, "ttyMAN83F70"};
    testutil::TempDir work{"kavwork83"};
    TfmMan83fch* w = nullptr;
};

// The ceiling bench: modes 1, 2, 5 near and 1, 4, 5 far, the absorber put and taken away, the
// zero level from the REG 2 snapshot, the second series, the settings back and the finish.
TEST_F(Man83fchOnSim, CeilingBenchThroughBothPassesToTheFinish) {
    shorterPauses();
    sensorsim::Sensor& s = start(sensorConfig());
    Operator op(*w, s);
    w->btconClick();
    EXPECT_TRUE(logHas("ZN 3456; VN 99; 83_F_CH"));
    w->tflmuTimer();
    ASSERT_TRUE(w->btget->isEnabled());
    dialogs.answer(platform::DialogAnswer::Yes);
    w->btgetClick();
    EXPECT_EQ(op.prompts, (std::vector<std::string>{"Put absorber", "Remove absorber"}));
    for (int n : {1, 2, 5, 6, 9, 10, 11, 12, 13, 14, 15})
        EXPECT_TRUE(fs::exists(cmpdir() / ("ZAP" + std::to_string(n) + ".FOT"))) << n;
    for (int n : {3, 4, 7, 8}) EXPECT_FALSE(fs::exists(cmpdir() / ("ZAP" + std::to_string(n) + ".FOT"))) << n;
    EXPECT_TRUE(logHas("FINISH - OK"));
    EXPECT_EQ(w->run.tpause, 200) << "raised by the ceiling procedure";
    testwintest::expectGolden(cmpdir() / "report_man.txt", "report_man_83fch.txt");
}

// STOP once the opening has set zl0: nothing more of the opening reaches the sensor (the line
// mode, L, KNorm, NumFot), the settings are put back, and the save that follows commits none of the
// test's.
TEST_F(Man83fchOnSim, StopInTheOpeningSettingsSetsNothingMore) {
    sensorsim::Sensor& s = start(sensorConfig());
    // Each reply a while coming: the window's messages are delivered between two writes.
    s.setReplyDelayMs(30);
    const testwintest::RegistersAsTheyCame later(
        s, {reg("fl_line_mode"), reg("l_approx"), reg("knorm"), reg("num_fot")});
    w->btconClick();
    w->tflmuTimer();
    ASSERT_TRUE(w->btget->isEnabled());
    dialogs.answer(platform::DialogAnswer::Yes);
    s.startRequestRecord();
    std::optional<std::size_t> stopAt;
    bool inTheOpening = false;
    int savesAtStop = 0;
    testutil::ActWhen stop(
        "zl0 of the opening taken by the sensor",
        [&] { return testwintest::wrote(s.requestRecord(), reg("zl0")); },
        [&] {
            const testwintest::RequestRecord r = s.requestRecord();
            stopAt = r.size();
            inTheOpening = !testwintest::wrote(r, reg("fl_line_mode"));
            savesAtStop = s.flashSaves();
            w->btStopClick();
        });
    w->btgetClick();
    ASSERT_TRUE(stopAt.has_value());
    ASSERT_TRUE(inTheOpening) << "the stop came before the line mode was set";
    // What reached the sensor after the stop: the settings put back, the saves and the restart.
    later.expectLeftAloneFrom(s, *stopAt);
    EXPECT_GT(s.flashSaves(), savesAtStop) << "the put-back saved";
    EXPECT_TRUE(logHasPrefix("TIMEOUT OR BREAK;"));
    EXPECT_FALSE(logHas("NumFot = 25 ok"));
}

// STOP at each link of the opening's settings from N0 on (the line mode, L, KNorm, NumFot) and of
// the first range's (N0_mbuf, the control status): no later link and no measurement reaches the
// sensor after it.
TEST_F(Man83fchOnSim, StopAtEachLinkOfTheOpeningSetsNoLaterOne) {
    sensorsim::Sensor& s = start(sensorConfig());
    // Each reply a while coming: the STOP is pressed while the program waits for it.
    s.setReplyDelayMs(30);
    w->btconClick();
    w->tflmuTimer();
    ASSERT_TRUE(w->btget->isEnabled());
    testwintest::stopAtEachLink(
        s, testwintest::ceilingChain(5), testwintest::ceilingThen(),
        [](const char* name) { return reg(name); },
        [this] {
            dialogs.answer(platform::DialogAnswer::Yes);
            w->btgetClick();
        },
        [this] { w->btStopClick(); });
}

// A snapshot that fails its check (the PLL lost in the first mode's) ends the test with its code
// and puts the settings back once: one save, one restart.
TEST_F(Man83fchOnSim, FailedCaptureRestoresOnce) {
    shorterPauses();
    sensorsim::SensorConfig c = sensorConfig();
    c.stand.tracking = 5;
    sensorsim::Sensor& s = start(c);
    w->btconClick();
    w->tflmuTimer();
    ASSERT_TRUE(w->btget->isEnabled());
    dialogs.answer(platform::DialogAnswer::Yes);
    const int saves = s.flashSaves(), restarts = s.restarts();
    w->btgetClick();
    EXPECT_TRUE(logHas("!!! PLL ERROR r=1; !!!"));
    EXPECT_TRUE(logHasPrefix("ERROR of measuring unit;"));
    EXPECT_EQ(s.flashSaves() - saves, 1) << "saves to flash";
    EXPECT_EQ(s.restarts() - restarts, 1) << "restarts";
    int sbp = 0;
    for (const auto& l : oplog->str1()) sbp += l == "SBP ok";
    EXPECT_EQ(sbp, 1) << "\"SBP ok\" lines";
}

// The window keeps its fixed size whether the absorber prompt shows or not, with every control
// inside it and the memo a few lines high.
TEST_F(Man83fchOnSim, FixedWindowWithAndWithoutTheAbsorberPrompt) {
    start(sensorConfig());
    w->show();
    QCoreApplication::processEvents();
    const QSize fixed(597, 251);
    EXPECT_EQ(w->size(), fixed);
    std::vector<std::string> faults = layoutcheck::faults(w);
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_GE(w->mlog->height(), 60) << "room for the memo's lines";
    layoutcheck::keepPicture(w, "man83fch");
    for (const char* prompt : {"Put absorber", "Remove absorber"}) {
        w->btContinue->setText(QString::fromUtf8(prompt));
        w->btContinue->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(w->size(), fixed) << prompt;
        faults = layoutcheck::faults(w, {{"btContinue", "mlog"}});
        EXPECT_TRUE(faults.empty()) << faults.front();
        EXPECT_GE(w->btContinue->width(), w->btContinue->sizeHint().width()) << "the caption whole";
        layoutcheck::keepPicture(w, "man83fch_prompt");
        w->btContinue->hide();
        QCoreApplication::processEvents();
        EXPECT_EQ(w->size(), fixed) << "after " << prompt;
    }
    w->hide();
}

// Connect with a sensor of another model: its name, "Model not supported", no test offered.
TEST_F(Man83fchOnSim, ConnectWithAModel33Sensor) {
    start(sensorConfig(33));
    w->btconClick();
    EXPECT_TRUE(logHas("ZN 3456; VN 99; 7k20"));
    EXPECT_TRUE(logHas("Model not supported"));
    w->tflmuTimer();
    EXPECT_FALSE(w->btget->isEnabled());
}

TEST_F(Man83fchOnSim, PreliminarySensorIsToldAtEveryConnect) {
    start(sensorConfig(kModel, 500));
    w->btconClick();
    w->btconClick();
    const auto lines = oplog->str1();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error: ZNum should be > 500"), 2);
    EXPECT_FALSE(w->btget->isEnabled());
}

// "Set": a number outside 1..65535 refused before anything is sent, 65535 written and saved.
TEST_F(Man83fchOnSim, SetWritesOnlyANumberOfTheRegistersRange) {
    sensorsim::Sensor& s = start(sensorConfig());
    w->btconClick();
    for (const char* typed : {"0", "65536", "65537", "x"}) {
        SCOPED_TRACE(typed);
        w->edVN->setText(typed);
        w->btsvnClick();
        EXPECT_EQ(w->edVN->text(), "");
        EXPECT_EQ(s.reg(reg("vnum")), kVn);
    }
    const auto lines = oplog->str1();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error: Vnum should be 1..65535"), 4);
    w->edVN->setText("65535");
    w->btsvnClick();
    EXPECT_EQ(s.reg(reg("vnum")), 65535);
    EXPECT_TRUE(logHas("W VNum = 65535 ok;"));
}

// No sensor on the bench: nothing tested, and the finish says so.
TEST_F(Man83fchOnSim, NoSensorFinishesFailed) {
    // The sensor stays silent.
    const linktest::NoReplyDelay silentLine;
    sensorsim::Sensor& s = start(sensorConfig());
    w->btconClick();
    sensorsim::Faults f;
    f.silent = true;
    s.setFaults(f);
    w->btgetClick();
    EXPECT_TRUE(logHas("Nobody online."));
    EXPECT_FALSE(logHas("============ TEST ============"));
    EXPECT_TRUE(logHas("FINISH - FAIL"));
    EXPECT_FALSE(logHas("FINISH - OK"));
}

// The corridor bench from the file: modes 4 and 5 with snapshots 33 and 34, their report lines.
TEST_F(Man83fchOnSim, CorridorBenchFromTheFile) {
    shorterPauses();
    sensorsim::SensorConfig c = sensorConfig();
    c.stand.distanceMm = 36000;
    start(c, {work.path().string(), "1500.0", "2.5", "100", "2500", "ko", "0"});
    EXPECT_TRUE(w->rbko->isChecked());
    w->btconClick();
    w->btgetClick();
    EXPECT_TRUE(logHas("L = 36095 mm."));
    for (int n : {33, 34}) EXPECT_TRUE(fs::exists(cmpdir() / ("ZAP" + std::to_string(n) + ".FOT"))) << n;
    EXPECT_TRUE(logHas("ALL MODES FOT DONE;"));
    EXPECT_TRUE(logHas("Reg4 ok; "));
    EXPECT_TRUE(logHas("FINISH - OK"));
    EXPECT_EQ(w->run.tpause, 100) << "the corridor takes the pause as it finds it";
}

// STOP at the absorber's prompt: the settings back, the report's code, the finish failed.
TEST_F(Man83fchOnSim, StopAtTheAbsorberPrompt) {
    shorterPauses();
    sensorsim::Sensor& s = start(sensorConfig());
    Operator op(*w, s);
    op.pressStop = true;
    w->btconClick();
    w->btgetClick();
    EXPECT_EQ(op.prompts, std::vector<std::string>{"Put absorber"});
    EXPECT_TRUE(logHas("TIMEOUT OR BREAK; L0 = 0;"));
    EXPECT_TRUE(logHas("FINISH - FAIL"));
    EXPECT_TRUE(w->btContinue->isHidden());
}

// The program's end (kav.cmd's close) at the absorber's prompt, the operator away, stops the run
// as STOP does, and the program, whose message loop runs for real here, ends.
TEST_F(Man83fchOnSim, TheProgramsEndAtTheAbsorberPromptStopsTheRun) {
    sensorsim::Sensor& s = start(sensorConfig());
    Operator op(*w, s);
    op.pressContinue = false;
    endsTheMessageLoop();
    // The close once the operator has seen the prompt: the program may end the run before a look
    // that comes later.
    testwintest::When prompted(
        "the operator shown a prompt", [&] { return !op.prompts.empty(); },
        [&] { ASSERT_TRUE(platform::writeTextLines(exeDir / "kav.cmd", {"close"})); });
    w->btconClick();
    testutil::runMessageLoopWith(
        [&] {
            w->btgetClick();
            if (!prompted.done) platform::quitMessageLoop(1);
        },
        std::chrono::seconds(60), "the end at the absorber's prompt");
    EXPECT_TRUE(prompted.done);
    EXPECT_EQ(loopEnds, std::vector<int>{0});
    EXPECT_TRUE(w->run.fl_abort()) << "the run was stopped, not given up by its own bound";
    EXPECT_EQ(op.prompts, std::vector<std::string>{"Put absorber"});
    EXPECT_TRUE(logHas("TIMEOUT OR BREAK; L0 = 0;"));
    EXPECT_TRUE(logHas("FINISH - FAIL"));
    EXPECT_TRUE(w->btContinue->isHidden());
}

// The file's bench and zero level: only "ko" is the corridor, and the bench follows the file;
// line 7 "0" or empty keeps the window's value.
TEST_F(Man83fchOnSim, ConfigurationRows) {
    start(sensorConfig(), {work.path().string(), "1500.0", "2.5", "100", "2500", "ko", "950"});
    EXPECT_TRUE(w->rbko->isChecked());
    EXPECT_EQ(w->run.zldefOwn, 950);
    for (const char* bench : {"KO", "ceil", "anything"}) {
        SCOPED_TRACE(bench);
        for (const char* zl0 : {"0", ""}) {
            writeConfig("mconf83fch.txt", {work.path().string(), "1500.0", "2.5", "100", "2500", bench, zl0});
            w->FormShow();
            EXPECT_TRUE(w->rbceil->isChecked());
            EXPECT_FALSE(w->rbko->isChecked());
            EXPECT_EQ(w->run.zldefOwn, 950);
        }
    }
    EXPECT_EQ(w->run.tpause, 100);
    writeConfig("mconf83fch.txt", {work.path().string(), "1500.0"});
    dialogs.clear();
    w->FormShow();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "There are only 2 parameters in mconf83fch.txt, must be 7.");
    w->rbko->click();
    const auto lines = factorytest::fileLines(configs() / "mconf83fch.txt");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5], "ko");
    EXPECT_EQ(lines[6], "950");
}

// The mean of five amplitude reads as the sensor gives them, rounded to the nearest; a read that
// fails gives no mean.
TEST_F(Man83fchOnSim, Getamp5MeanOfFiveReads) {
    // The sensor stays silent.
    const linktest::NoReplyDelay silentLine;
    sensorsim::Sensor& s = start(sensorConfig());
    w->btconClick();
    struct Case {
        std::vector<std::uint16_t> reads;
        std::uint16_t mean;
    };
    const Case cases[] = {
        {{20000, 20000, 20000, 20000, 19999}, 20000},
        {{3000, 3000, 3000, 3000, 3000}, 3000},
        {{0, 0, 0, 0, 2}, 0},
        {{0, 0, 0, 0, 3}, 1},
        {{65535, 65535, 65535, 65535, 65535}, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.reads));
        s.setAmpSequence(c.reads);
        std::uint16_t amp = 7;
        EXPECT_TRUE(factory::getamp5(w->station, w->kit(), amp));
        EXPECT_EQ(amp, c.mean);
    }
    sensorsim::Faults f;
    f.silent = true;
    s.setFaults(f);
    std::uint16_t amp = 7;
    EXPECT_FALSE(factory::getamp5(w->station, w->kit(), amp));
}

// The expected zero levels are read when the window is shown: zldef.txt over the built-in table
// for codes 0..16, and line 7 of the configuration file for the model's own (its "0" keeps the
// value of an earlier showing).
TEST_F(Man83fchOnSim, ZeroLevelsReadWhenShown) {
    writeConfig("zldef.txt", {"5", "6", "7"});
    start(sensorConfig(), {work.path().string(), "1500.0", "2.5", "100", "2500", "ceil", "950"});
    std::vector<std::uint16_t> expected(35, 0);
    expected[0] = 5;
    expected[1] = 6;
    expected[2] = 7;
    expected[7] = 1800;
    expected[8] = 1650;
    expected[10] = 1200;
    expected[16] = 200;
    expected[34] = 950;
    EXPECT_EQ(w->run.signal.zldef, expected);
    writeConfig("zldef.txt", {"8"});
    writeConfig("mconf83fch.txt", {work.path().string(), "1500.0", "2.5", "100", "2500", "ceil", "0"});
    w->FormShow();
    expected[0] = 8;
    expected[1] = expected[2] = 0;
    EXPECT_EQ(w->run.signal.zldef, expected);
}

// The window as the operator sees it: the folder, L, KNorm, Connect, VN with "Set", the bench,
// STOP and SIGNAL TEST; the absorber's prompt on Continue.
TEST_F(Man83fchOnSim, WindowAsTheOperatorSeesIt) {
    start(sensorConfig());
    w->show();
    w->btconClick();
    w->tflmuTimer();
    const factory::AbsorberPrompt prompt = testwin::absorberPrompt(*w);
    prompt.show("Put absorber");
    QCoreApplication::processEvents();
    for (QWidget* shown : std::initializer_list<QWidget*>{w->btcon, w->btsvn, w->rbko, w->rbceil, w->btStop,
                                                          w->btget, w->edVN, w->edl, w->edkn, w->btContinue})
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
    for (QWidget* hidden : std::initializer_list<QWidget*>{w->btclimat, w->btInclin, w->btTok, w->btrtc,
                                                           w->btfram, w->bt4ma, w->cbreg, w->btlink})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    EXPECT_EQ(w->edl->text(), QString("1500") + QChar(dec_sep) + "0");
    const QImage shot = w->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (const char* dir = std::getenv("KAV_SHOT_DIR")) shot.save(QString::fromUtf8(dir) + "/fmMan83fch.png");
    prompt.hide();
    w->hide();
}

}  // namespace
