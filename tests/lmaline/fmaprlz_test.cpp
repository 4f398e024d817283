// The automatic-line window against the simulated sensor: one table of (firmware, model, height,
// distance, mode) with the messages the user sees and the commands the sensor gets, the factory
// and previous lines, and the fields.
#include "lmaline/fmaprlz.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>

#include "common/config_fixture.h"
#include "link/msgtab.h"
#include "lmaline/lma_tools.h"
#include "mainwindow/config_values.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/memo_lines.h"
#include "sensorsim/firmware_registers.h"

namespace {

using platform::DialogAnswer;

// One row of the automatic-line table. The sensor's firmware version, model, tank height, the
// distance typed in and the mode radio button chosen come first. Then come what the simulated
// sensor is set to do, the dialog answers queued in order, and what must come out: the dialog
// texts, the log pieces and the command codes the sensor recorded.
struct CalcCase {
    const char* name;
    int version, model, height, distance;
    bool levelMode;
    // The simulated sensor's automatic run for this case, most often built by line() below.
    sensorsim::AmpLineSettings line;
    std::uint16_t saveStatus;  // what the sensor's save reports
    // Queued before the click and taken one per dialog; an empty list goes with cases that must
    // stop before any question is answered.
    std::vector<DialogAnswer> answers;
    std::vector<std::string> shown;   // the dialogs' texts, in order
    std::vector<std::string> logged;  // lines the log gains, each a part of one line, in order
    std::vector<std::uint16_t> commands;
};

// Sensor settings with the distance reported after the automatic run and a status word. The values
// are in tenths of a millimetre, as in open(). With the 6000 mm tank and 3000 mm entered,
// line(25000) moves the level from 3000 to 3500, the 500 in the first case's report.
sensorsim::AmpLineSettings line(std::uint32_t after = 25000, std::uint16_t status = 0) {
    sensorsim::AmpLineSettings a;
    a.distanceAfterAuto = after;
    a.statusAfterAuto = status;
    return a;
}

// The expected text of the last dialog. It holds the before and after lines for level or distance
// mode, the change line, and one line per warning entry, each ended by CR LF. The closing entry
// comes last with no line end, so the comparison is exact.
std::string report(bool level, int before, int after, const std::string& change,
                   const std::vector<int>& warnings = {}) {
    std::string t = platform::Format(msg(level ? 140 : 145), before) + "\r\n" +
                    platform::Format(msg(level ? 141 : 146), after) + "\r\n" + change + "\r\n";
    for (int w : warnings) t += msg(w) + "\r\n";
    return t + msg(152);
}

// Fixture for the automatic-line window on a connected simulated sensor; each test opens the
// sensor, fills the fields and clicks a button.
class AutoLineWindow : public configtest::ConfigOnSim {
protected:
    // No reply time is under test here, and the sensor always answers: a long one, so that a reply
    // a busy machine makes late is not a command sent again, which the sensor would take twice.
    linktest::ReplyDelay noReplyMissed{300};

    // Every test runs with lma_timescale at 0.05; TearDown sets it back to 1.0 so later tests see
    // the usual value.
    void SetUp() override {
        configtest::ConfigOnSim::SetUp();
        lma_timescale = 0.05;
    }
    void TearDown() override {
        lma_timescale = 1.0;
        // built() is checked first so that a test that never showed the window does not create it
        // just to hide it.
        if (fmaprlz.built() != nullptr) fmaprlz->hide();
        configtest::ConfigOnSim::TearDown();
    }
    // The simulated sensor is configured before connecting: its distance reads 3000 mm in every
    // test, and saveStatus is what its save reports (256 unless a case sets another).
    sensorsim::Sensor& open(int version, int model, int height, const sensorsim::AmpLineSettings& a,
                            std::uint16_t saveStatus = 256) {
        sensorsim::SensorConfig c = sensorConfig(version, model);
        c.distance = 30000;    // 3000 mm
        c.sessionDelayMs = 0;  // the session opens at once: the wait for it is not under test here
        c.ampLine = a;
        c.params.saveStatus = saveStatus;
        sensorsim::Sensor& s = connectTo(c);
        // c_height must be set before show(); FieldsFollowEachOther reads it back from the caption
        // the shown window builds.
        c_height = static_cast<std::uint16_t>(height);
        fmaprlz->show();
        return s;
    }
    // eddistExit is called directly because setText alone does not run the field's exit handling,
    // which the window uses to derive the level.
    void enterDistance(int distance, bool levelMode) {
        fmaprlz->eddist->setText(QString::number(distance));
        fmaprlz->eddistExit();
        (levelMode ? fmaprlz->rbl : fmaprlz->rbd)->setChecked(true);
    }
    // The texts of every dialog asked, in the order asked, for a whole-list comparison.
    static std::vector<std::string> texts(const platform::DialogResponder& r) {
        std::vector<std::string> t;
        for (const auto& a : r.asked()) t.push_back(a.text);
        return t;
    }
    std::vector<std::string> logSince(std::size_t from) const { return logFrom(from); }
    // Each expected piece in a line of its own, in order.
    static void expectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& pieces,
                              const char* name) {
        auto at = lines.begin();
        for (const std::string& p : pieces) {
            at = std::find_if(at, lines.end(),
                              [&](const std::string& l) { return l.find(p) != std::string::npos; });
            ASSERT_NE(at, lines.end()) << name << ": " << p;
            ++at;
        }
    }
};

std::vector<CalcCase> calcCases() {
    // The save's final log line; a case whose save fails expects another entry in its place.
    const std::string ok = "OK.";
    return {
        {"level mode, the level rose, both status bits",
         340,
         1,
         6000,
         3000,
         true,
         line(25000, 0x804),
         256,
         {DialogAnswer::Yes, DialogAnswer::Yes},
         {platform::Format(msg(136), "3000", 6000),
          report(true, 3000, 3500, platform::Format(msg(142), 500), {150, 151})},
         {msg(138), msg(130), msg(139), ok},
         {85, 88, 30}},
        {"distance mode, the distance grew",
         340,
         1,
         6000,
         3000,
         false,
         line(32000),
         256,
         {DialogAnswer::Yes, DialogAnswer::Yes},
         {platform::Format(msg(137), "3000"), report(false, 3000, 3200, platform::Format(msg(147), 200))},
         {msg(138), msg(130), msg(139), ok},
         {85, 88, 30}},
        {"no change",
         340,
         1,
         6000,
         3000,
         true,
         line(30000),
         256,
         {DialogAnswer::Yes, DialogAnswer::Yes},
         {platform::Format(msg(136), "3000", 6000), report(true, 3000, 3000, msg(144))},
         {ok},
         {85, 88, 30}},
        {"answer 3: the product too near",
         340,
         1,
         6000,
         3000,
         true,
         [] {
             auto a = line();
             // A near limit of 5000 mm, beyond the 3000 mm entered: after the first command the
             // run stops with no report dialog and no save.
             a.nearLimitMm = 5000;
             return a;
         }(),
         256,
         {DialogAnswer::Yes},
         {platform::Format(msg(136), "3000", 6000)},
         {msg(130), msg(154)},
         {85}},
        {"the sensor never leaves 0",
         340,
         1,
         6000,
         3000,
         true,
         [] {
             auto a = line();
             // With the run never ending, only the first command is sent and the log gains the
             // entry formatted with 0.
             a.autoNeverEnds = true;
             return a;
         }(),
         256,
         {DialogAnswer::Yes},
         {platform::Format(msg(136), "3000", 6000)},
         {platform::Format(msg(129), 0)},
         {85}},
        {"3D sensor: capture by fl_zahv, No goes back",
         340,
         16,
         6000,
         3000,
         true,
         line(30000),
         256,
         {DialogAnswer::Yes, DialogAnswer::No},
         {platform::Format(msg(136), "3000", 6000), report(true, 3000, 3000, msg(144))},
         {msg(153), ok},
         {85, 81}},
        {"Yes with a failing save",
         340,
         1,
         6000,
         3000,
         true,
         line(30000),
         1003,
         {DialogAnswer::Yes, DialogAnswer::Yes},
         {platform::Format(msg(136), "3000", 6000), report(true, 3000, 3000, msg(144))},
         {msg(195)},
         {85, 88, 30}},
        {"two-wire model: 900 mm is far enough",
         340,
         21,
         6000,
         900,
         false,
         line(30000),
         256,
         {DialogAnswer::Yes, DialogAnswer::Yes},
         {platform::Format(msg(137), "900"), report(false, 3000, 3000, msg(149))},
         {msg(138), msg(130), msg(139), ok},
         {85, 88, 30}},
        {"refused in distance mode", 340, 1, 6000, 1000, false, line(), 256, {}, {msg(127, 0)}, {}, {}},
        {"refused in level mode",
         340,
         1,
         6000,
         1000,
         true,
         line(),
         256,
         {},
         {platform::Format(msg(127, 1), 4500)},
         {},
         {}},
        {"a tank lower than the limit",
         340,
         1,
         1200,
         1000,
         true,
         line(),
         256,
         {},
         {platform::Format(msg(135), 1500)},
         {},
         {}},
        {"firmware 310: no model code, so 900 mm is too near",
         310,
         21,
         6000,
         900,
         false,
         line(),
         256,
         {},
         {msg(127, 0)},
         {},
         {}},
        {"firmware 297", 297, 1, 6000, 3000, true, line(), 256, {}, {msg(133)}, {}, {}},
        {"the user says No",
         340,
         1,
         6000,
         3000,
         true,
         line(),
         256,
         {DialogAnswer::No},
         {platform::Format(msg(136), "3000", 6000)},
         {},
         {}},
    };
}

// The cases are built when the test runs: the catalogue's texts are filled at the program's start.
class CalculationTable : public AutoLineWindow, public ::testing::WithParamInterface<std::size_t> {};

// initmsgs runs before calcCases() because the table's texts come from the message catalogue; the
// table is rebuilt in each test and indexed by the parameter.
TEST_P(CalculationTable, MessagesAndCommands) {
    initmsgs();
    const CalcCase c = calcCases()[GetParam()];
    SCOPED_TRACE(c.name);
    platform::DialogResponder answers;
    // Answers go in before open(), so any dialog the window shows as it opens already finds its
    // answer.
    for (DialogAnswer a : c.answers) answers.answer(a);
    sensorsim::Sensor& s = open(c.version, c.model, c.height, c.line, c.saveStatus);
    enterDistance(c.distance, c.levelMode);
    // The log size is taken after open and entry, so only the lines the click adds are matched
    // against the case.
    const std::size_t from = logSize();
    fmaprlz->btautoClick();
    EXPECT_EQ(texts(answers), c.shown);
    expectInOrder(logSince(from), c.logged, c.name);
    EXPECT_EQ(s.commands(), c.commands);
}

// The count is read when the suite is registered, before any initmsgs call; this needs only the
// row count, never the texts.
INSTANTIATE_TEST_SUITE_P(Cases, CalculationTable, ::testing::Range(std::size_t{0}, calcCases().size()));

class ModeBack : public AutoLineWindow, public ::testing::WithParamInterface<bool> {};

// Firmware 310: mode 2 for the calculation, the old mode back afterwards, also when the sensor
// refuses.
TEST_P(ModeBack, OldFirmwareGetsItsCalculationModeBackOnEveryWayOut) {
    // Run twice: once with the automatic run ending normally, once with the sensor refusing.
    const bool refused = GetParam();
    {
        platform::DialogResponder answers;
        answers.answer(DialogAnswer::Yes);
        answers.answer(DialogAnswer::Yes);
        sensorsim::AmpLineSettings a = line(30000);
        // With this near limit the sensor refuses after the run has started, the way out that must
        // still restore the mode.
        if (refused) a.nearLimitMm = 5000;
        sensorsim::Sensor& s = open(310, 1, 6000, a);
        // The mode register's number for firmware 310, model 1, set to 7 as the mode in use before
        // the click.
        const int mode = sensorsim::FirmwareRegisters(310, 1).number("aprlz_mode");
        s.setReg(static_cast<std::uint16_t>(mode), 7);
        enterDistance(3000, true);
        fmaprlz->btautoClick();
        // The sensor records the mode at the moment of the automatic run: 2 for the calculation,
        // then back to 7 when the click returns.
        EXPECT_EQ(s.ampLine().modeAtAuto(), 2) << refused;
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(mode)), 7) << refused;
    }
}

INSTANTIATE_TEST_SUITE_P(Refused, ModeBack, ::testing::Bool());

// factory picks btdefClick over btundoClick; answerMs is how long the simulated sensor takes to
// answer; done says whether the log must end with "OK".
struct LineCase {
    bool factory;
    int answerMs;
    bool done;
    std::vector<std::uint16_t> commands;
};

// With 600000 ms the sensor does not answer in time: only the first command goes out and the log
// ends with the entry formatted with 0.
const LineCase kLineCases[] = {{true, 20, true, {79, 30}},
                               {false, 20, true, {81, 30}},
                               {true, 600000, false, {79}},
                               {false, 600000, false, {81}}};

class ReturnLine : public AutoLineWindow, public ::testing::WithParamInterface<std::size_t> {};

// The 256 of the last save stands in fl_rez: it is not taken for the command's "done".
TEST_P(ReturnLine, FactoryAndPreviousLineWithAStale256) {
    initmsgs();
    const LineCase& c = kLineCases[GetParam()];
    {
        const std::string logged = c.done ? std::string("OK") : platform::Format(msg(129), 0);
        sensorsim::AmpLineSettings a;
        a.answerMs = c.answerMs;
        sensorsim::Sensor& s = open(340, 1, 6000, a);
        // fl_rez already reads 256 before the click; the slow cases must still log the failure, so
        // that value alone must not end the wait as done.
        s.setReg(static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(340, 1).number("fl_rez")), 256);
        const std::size_t from = logSize();
        if (c.factory)
            fmaprlz->btdefClick();
        else
            fmaprlz->btundoClick();
        const auto lines = logSince(from);
        ASSERT_FALSE(lines.empty());
        // The first new log line names the action: entry 132 for the factory line, 131 for the
        // previous one.
        EXPECT_NE(lines.front().find(msg(c.factory ? 132 : 131)), std::string::npos);
        // An exact match: the line ends in "OK", not the save's "OK." of the calculation.
        EXPECT_EQ(lines.back(), logged) << c.factory << " " << c.answerMs;
        EXPECT_EQ(s.commands(), c.commands);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReturnLine, ::testing::Range(std::size_t{0}, std::size(kLineCases)));

// No sensor is connected here: only the fields' arithmetic against the 6000 mm height and, at the
// end, the buttons' refusal.
TEST_F(AutoLineWindow, FieldsFollowEachOther) {
    platform::DialogResponder answers;
    startProgram();
    c_height = 6000;
    fmaprlz->show();
    EXPECT_EQ(fmaprlz->lbchght->text().toStdString(), msg(126) + "6000" + msg(67));
    // A level of 7000 exceeds the 6000 mm height: one dialog, and the field is emptied.
    fmaprlz->edlvl->setText("7000");
    fmaprlz->edlvlExit();
    EXPECT_EQ(texts(answers), std::vector<std::string>{msg(65)});
    EXPECT_TRUE(fmaprlz->edlvl->text().isEmpty());
    // A distance of 7000 gives a level of 0, not the negative 6000 - 7000.
    fmaprlz->eddist->setText("7000");
    fmaprlz->eddistExit();
    EXPECT_EQ(fmaprlz->edlvl->text(), "0");
    // The level 1000 gives the distance 6000 - 1000 = 5000, both in the field and in aprlz_dist.
    fmaprlz->edlvl->setText("1000");
    fmaprlz->edlvlExit();
    EXPECT_EQ(fmaprlz->eddist->text(), "5000");
    EXPECT_EQ(fmaprlz->aprlz_dist, 5000);
    // Keys: digits pass, letters are dropped, Enter takes the value.
    fmaprlz->edlvl->clear();
    // The letter is dropped as it is typed; Enter then yields the distance 6000 - 12 = 5988.
    type(fmaprlz->edlvl, "1a2");
    EXPECT_EQ(fmaprlz->edlvl->text(), "12");
    enter(fmaprlz->edlvl);
    EXPECT_EQ(fmaprlz->eddist->text(), "5988");
    // Not connected: the three buttons say so.
    fmaprlz->btautoClick();
    EXPECT_EQ(texts(answers).back(), msg(128));
}

}  // namespace

namespace {

// The window after a kept calculation: the log in Memo1 ends with the save's "OK.". With
// KAV_SHOT_DIR set its picture is kept there for a look.
TEST_F(AutoLineWindow, LogOfAReportShowsInTheWindow) {
    // A kept calculation in level mode, from 3000 mm to 2500 mm.
    initmsgs();
    platform::DialogResponder answers;
    answers.answer(DialogAnswer::Yes);
    answers.answer(DialogAnswer::Yes);
    open(340, 1, 6000, line(25000, 0x4));
    enterDistance(3000, true);
    fmaprlz->btautoClick();
    // If the memo's text ended with a line break, the last element would be empty and the check
    // would fail; trimmed() ignores only trailing whitespace, such as a carriage return.
    const QStringList lines = fmaprlz->Memo1->toPlainText().split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.back().trimmed(), "OK.");
    EXPECT_TRUE(fmaprlz->Memo1->toPlainText().contains(QString::fromStdString(msg(139))));
    // The help text must show from its first line after the calculation.
    EXPECT_EQ(fmaprlz->mmprlz->verticalScrollBar()->value(), 0) << "the help from its first line";
    EXPECT_LE(fmaprlz->rbd->sizeHint().width(), fmaprlz->rbd->width()) << "the distance caption whole";
    // The distance field starts to the right of the distance radio button, so the two do not
    // overlap.
    EXPECT_GT(fmaprlz->eddist->x(), fmaprlz->rbd->geometry().right());
    const QImage shot = fmaprlz->grab().toImage();
    // grab() gives an image in device pixels, so its width is the window's width times the ratio.
    EXPECT_EQ(shot.width(), fmaprlz->width() * shot.devicePixelRatio());
    if (const char* dir = std::getenv("KAV_SHOT_DIR"))
        shot.save(QString::fromUtf8(dir) + "/aprlz-report.png");
}

}  // namespace
