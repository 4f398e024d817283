// SIGNAL TEST of the two-wire window headless against the simulated stand, the sensor behind the
// FSK modem: the ceiling bench with the absorber put and taken away and the default line, model 21
// in range 0 only, the corridor bench with an unsteady measurement before a steady one and the
// zero level, the zero level's limit, a corridor too short, and the distance the window takes from
// the model's reference distance.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bench_operator.h"
#include "common/act_when.h"
#include "common/link_port_fixture.h"
#include "common/wait.h"
#include "factory/signal_kit.h"
#include "link/devtypes.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "sensorsim/firmware_registers.h"
#include "testwindows/fm_man2w.h"
#include "testwindows/golden_files.h"
#include "testwindows/man2w_signal_fixture.h"
#include "testwindows/request_record.h"

namespace {

namespace fs = std::filesystem;
using man2wtest::Man2wSignalOnSim;

TEST_F(Man2wSignalOnSim, CeilingBenchMeasuresBothRangesAndInstallsTheDefaultLine) {
    start(sensor());
    w->cbcnf->setChecked(true);
    testwintest::Operator op(*w, *s);
    w->btget->click();
    EXPECT_EQ(op.prompts, (std::vector<std::string>{"Put absorber", "Remove absorber"}));
    for (int n : {1, 2, 3}) EXPECT_TRUE(shot(n)) << n;
    EXPECT_FALSE(shot(4));
    for (const char* line :
         {"Ceiling", "w zl0,750", "w n0,2", "L = 2800.0;", "KNorm = 5.7;", "Akr = 200", "setDefLine ok",
          "Reset ok", "signal test SUCCESSFULL", "GET FOT ok", "FINISH - OK"})
        EXPECT_TRUE(memoHas(line)) << line;
    EXPECT_NE(s->reg(reg("kk01")), 0) << "the default line installed";
    EXPECT_EQ(s->reg(reg("nmax_w")), 319) << "the settings restored";
    EXPECT_EQ(s->reg(reg("N0_w")), 2);
    EXPECT_EQ(w->run.tpause, 500) << "raised for the ceiling bench";
    // The line block into the CNF file, from the last snapshot.
    const std::vector<std::string> cnf = cnfLines();
    ASSERT_EQ(cnf.size(), 16u + 3 + 1) << testing::PrintToString(cnf);
    EXPECT_EQ(cnf.front(), platform::Format("w%d,%d", reg("kk01"), s->reg(reg("kk01"))));
    EXPECT_EQ(cnf.back(), "sbp");
    EXPECT_TRUE(memoHasPart(" > SAVE 110OK")) << "the finish saves what the default line changed";
    EXPECT_TRUE(reportHas("signal test SUCCESSFULL"));
    EXPECT_TRUE(reportHas("KNorm = 5.7;"));
    EXPECT_FALSE(reportHas("Set L0: ERROR. Check distance.")) << "the ceiling bench sets no L0";
    EXPECT_EQ(w->run.rez_code, 0);
    // nks2 put back as it was read, 0 included.
    ASSERT_EQ(s->reg(reg("nks2")), 0);
    EXPECT_EQ(s->written().at(reg("nks2_w_alt")), 0);
}

TEST_F(Man2wSignalOnSim, Model21IsMeasuredInRangeZeroOnlyWithoutTheAbsorber) {
    start(sensor(21));
    testwintest::Operator op(*w, *s);
    w->btget->click();
    EXPECT_TRUE(op.prompts.empty()) << testing::PrintToString(op.prompts);
    EXPECT_TRUE(shot(1));
    EXPECT_FALSE(shot(2));
    EXPECT_TRUE(shot(3));
    EXPECT_FALSE(memoHas("Set range 1 ok")) << testing::PrintToString(memo());
    EXPECT_TRUE(memoHas("FINISH - OK")) << testing::PrintToString(memo());
}

TEST_F(Man2wSignalOnSim, CorridorTriesAgainAfterAnUnsteadyMeasurementAndSetsL0) {
    sensorsim::SensorConfig c = corridor();
    c.stand.averagingResults = {2, 1};
    start(c, "18000");
    w->cbcnf->setChecked(true);
    w->btget->click();
    EXPECT_TRUE(memoHas("Corridor")) << testing::PrintToString(memo());
    EXPECT_EQ(cnfLines(), (std::vector<std::string>{platform::Format("w%d,750", reg("zl0")), "sbp"}));
    EXPECT_TRUE(memoHas("L = 18075 mm."));
    EXPECT_EQ(memoCount("NTry = "), 1);
    EXPECT_TRUE(memoHas("    NTry = 1; R3 > ST_ln = 0; fl_rez = 2"));
    EXPECT_TRUE(memoHas("<<<  ZL0=750;  >>>")) << testing::PrintToString(memo());
    EXPECT_EQ(s->reg(reg("zl0")), 750);
    EXPECT_TRUE(shot(4));
    EXPECT_FALSE(shot(1));
    EXPECT_TRUE(memoHas("GET FOT ok L0 = 750;"));
    EXPECT_TRUE(memoHas("FINISH - OK"));
    testwintest::expectGolden(cmpdir() / "report_man.txt", "report_man_2w_corridor.txt");
}

// |dL0| up to 1000 is taken; 1001 is refused, said in the report and fails the finish. The
// distance's difference is rounded as trunc(x + 0.5): 25.1 mm short reads as 250 tenths.
TEST_F(Man2wSignalOnSim, CorridorZeroLevelWithinItsLimitOnly) {
    start(corridor(), "18000");
    const struct {
        int ownZl0, l0raw;
        bool taken;
    } cases[] = {{1750, 1750, true}, {1751, 1751, false}, {-252, -251, false}, {-251, -250, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ownZl0);
        sensorsim::StandSettings stand = corridor().stand;
        stand.ownZl0 = c.ownZl0;
        s->setStand(stand);
        // The buttons open again once the enabling timer has seen the window idle.
        ASSERT_TRUE(testutil::waitUntil([this] {
            QCoreApplication::processEvents();
            return w->btget->isEnabled();
        }));
        w->mlog->clear();
        w->btget->click();
        const int dl0 = 750 - c.l0raw;
        if (c.taken) {
            EXPECT_TRUE(memoHas(platform::Format("GET FOT ok L0 = %d;", std::max(c.l0raw, 0))));
            EXPECT_TRUE(memoHas("FINISH - OK"));
        } else {
            EXPECT_TRUE(memoHas(platform::Format("ERROR: ZL=%d; out of range", c.l0raw)));
            EXPECT_TRUE(memoHas(platform::Format(
                dl0 > 0 ? "GET FOT ok Set L0: ERROR; dL0 = |%d| > 1000! Check and DECREASE distance."
                        : "GET FOT ok Set L0: ERROR; dL0 = |%d| > 1000! Check and INCREASE distance.",
                dl0)));
            EXPECT_TRUE(memoHas("FINISH - FAIL"));
            EXPECT_EQ(w->run.signal.rez_code, 8) << "the summary's code";
        }
    }
}

TEST_F(Man2wSignalOnSim, CorridorTooShortIsRefused) {
    sensorsim::SensorConfig c = corridor();
    c.stand.distanceMm = 14900;  // read as 14975 mm: the sensor's zero offset is not yet its own
    start(c, "14900");
    w->btget->click();
    EXPECT_TRUE(memoHas("Error: distance must be in range 15-22m.")) << testing::PrintToString(memo());
    EXPECT_TRUE(memoHas("signal test FAIL: COMMUNICATION ERROR; L0 = 0;"));
    EXPECT_TRUE(memoHas("Reset ok")) << "the settings restored and the sensor restarted";
    EXPECT_TRUE(memoHas("FINISH - FAIL"));
}

// A test not made is no test passed: the inclinometer's fault.
TEST_F(Man2wSignalOnSim, InclinometerFaultSkipsTheTestAndFailsTheFinish) {
    start(sensor());
    s->setReg(reg("fl_status"), 0x100);
    w->btget->click();
    EXPECT_TRUE(memoHas("Inclinometer does not work")) << testing::PrintToString(memo());
    EXPECT_FALSE(memoHas("============ TEST ============"));
    EXPECT_TRUE(memoHas("FINISH - FAIL"));
    EXPECT_FALSE(shot(1));
}

// STOP during the opening settings: once the sensor has taken zl0, nothing more of the opening
// reaches it; the settings are put back and the save that follows commits none of the test's.
TEST_F(Man2wSignalOnSim, StopInTheOpeningSettingsSetsNothingMore) {
    start(sensor());
    // Each reply a while coming: the window's messages are delivered between two writes.
    s->setReplyDelayMs(30);
    const testwintest::RegistersAsTheyCame later(
        *s, {reg("fl_line_mode"), reg("l_approx"), reg("knorm"), reg("num_fot")});
    s->startRequestRecord();
    std::optional<std::size_t> stopAt;
    bool inTheOpening = false;
    int savesAtStop = 0;
    testutil::ActWhen stop(
        "zl0 of the opening taken by the sensor",
        [&] { return testwintest::wrote(s->requestRecord(), reg("zl0")); },
        [&] {
            const testwintest::RequestRecord r = s->requestRecord();
            stopAt = r.size();
            inTheOpening = !testwintest::wrote(r, reg("fl_line_mode"));
            savesAtStop = s->flashSaves();
            w->btStopClick();
        });
    w->btget->click();
    ASSERT_TRUE(stopAt.has_value());
    ASSERT_TRUE(inTheOpening) << "the stop came before the line mode was set";
    // What reached the sensor after the stop: the settings put back, the save and the restart.
    later.expectLeftAloneFrom(*s, *stopAt);
    EXPECT_EQ(s->flashSaves(), savesAtStop + 1) << "the put-back saved once";
    EXPECT_EQ(s->reg(reg("nmax_w")), 319) << "put back";
    EXPECT_FALSE(memoHas("NumFot = 25 ok")) << testing::PrintToString(memo());
    EXPECT_TRUE(memoHas("signal test FAIL: TIMEOUT OR BREAK;"));
}

// STOP once the corridor's opening has set NMax: nothing more of the opening reaches the sensor (no
// first echo captured after it, no L, line mode, KNorm, NumFot); the settings are put back and the
// save that follows commits none of the test's.
TEST_F(Man2wSignalOnSim, StopInTheCorridorOpeningSetsNothingMore) {
    start(corridor(), "18000");
    // Each reply a while coming: the window's messages are delivered between two writes.
    s->setReplyDelayMs(30);
    const testwintest::RegistersAsTheyCame later(
        *s, {reg("l_approx"), reg("fl_line_mode"), reg("knorm"), reg("num_fot")});
    s->startRequestRecord();
    std::optional<std::size_t> stopAt;
    bool beforeCapture = false, inTheOpening = false;
    int savesAtStop = 0;
    testutil::ActWhen stop(
        "NMax of the corridor's opening taken by the sensor",
        [&] { return testwintest::wrote(s->requestRecord(), reg("nmax_w"), 150); },
        [&] {
            const testwintest::RequestRecord r = s->requestRecord();
            stopAt = r.size();
            // NMax the last write: the first echo capture not begun.
            beforeCapture = testwintest::registersWritten(r, 0).back() == reg("nmax_w");
            inTheOpening = !testwintest::wrote(r, reg("l_approx"));
            savesAtStop = s->flashSaves();
            w->btStopClick();
        });
    w->btget->click();
    ASSERT_TRUE(stopAt.has_value());
    ASSERT_TRUE(inTheOpening) << "the stop came before L was set";
    EXPECT_TRUE(memoHas("Corridor")) << testing::PrintToString(memo());
    const testwintest::RequestRecord record = s->requestRecord();
    // Stopped before the capture began, it is not begun after.
    if (beforeCapture) {
        EXPECT_FALSE(testwintest::wrote(record, reg("fl_my"), 88, *stopAt)) << "the first echo captured";
    }
    // What reached the sensor after the stop: the settings put back, the save and the restart.
    later.expectLeftAloneFrom(*s, *stopAt);
    EXPECT_GT(s->flashSaves(), savesAtStop) << "the put-back saved";
    EXPECT_FALSE(memoHas("NumFot = 25 ok")) << testing::PrintToString(memo());
    EXPECT_TRUE(memoHas("signal test FAIL: TIMEOUT OR BREAK; L0 = 0;"));
}

// STOP at each step of the ceiling test's ranges and of the corridor's settings after the distance,
// pressed while the sensor's reply to the step's write is awaited: after it the sensor is sent the
// settings put back, the save and the restart alone (no further setting, capture or command, no
// read of the echo), and no prompt is shown nor snapshot filed.
struct StopStep {
    const char* name;
    bool corridor;
    // The STOP comes at the nth write of value to register reg.
    const char* reg;
    std::uint16_t value;
    int nth;
    // The default line went out before the stop: the finish saves what it changed.
    bool lineSaved = false;
};

const StopStep kStopSteps[] = {
    {"RangeZeroSet", false, "n0_mbuf", 0, 1},
    {"RangeZeroControlStatus", false, "fl_control_status", 1, 1},
    {"FirstEchoCaptured", false, "fl_first_ech", 1, 1},
    {"RangeZeroMeasured", false, "fl_stop", 0, 1},
    {"RangeOneSet", false, "n0_mbuf", 90, 1},
    {"RangeOneControlStatus", false, "fl_control_status", 0, 1},
    {"RangeOneMeasured", false, "fl_stop", 0, 2},
    {"LineFromTheSeries", false, "fl_my", 75, 1},
    {"DefaultLine", false, "fl_my", 77, 1, true},
    {"CorridorL", true, "l_approx", 18075, 1},
    {"CorridorLineMode", true, "fl_line_mode", 4, 1},
    {"CorridorKNorm", true, "knorm", 40, 1},
    {"CorridorNumFot", true, "num_fot", 25, 1},
};

class Man2wStopOnSim : public Man2wSignalOnSim, public ::testing::WithParamInterface<StopStep> {};

void PrintTo(const StopStep& m, std::ostream* os) {
    *os << m.name;
}

TEST_P(Man2wStopOnSim, AStopAtAStepBeginsNoFurtherOne) {
    const StopStep& m = GetParam();
    start(m.corridor ? corridor() : sensor(), m.corridor ? "18000" : "2800");
    // Each reply a while coming: the STOP is pressed while the program waits for it.
    s->setReplyDelayMs(30);
    testwintest::Operator op(*w, *s);
    const std::uint16_t nks2 = s->reg(reg("nks2"));
    const std::pair<std::uint16_t, std::uint16_t> at{reg(m.reg), m.value};
    // A run in which the machine let the program go past the write before the STOP goes again.
    constexpr int kRuns = 3;
    for (int run = 1;; ++run) {
        s->startRequestRecord();
        std::optional<std::size_t> stopAt;
        bool awaited = false;
        int promptsAtStop = 0;
        std::uint64_t echoAtStop = 0;
        std::vector<bool> shotsAtStop;
        testutil::ActWhen stop(
            std::string("the sensor taking the write of ") + m.name,
            [&] {
                const auto v = sent(s->requestRecord(), 0);
                return std::count(v.begin(), v.end(), at) >= m.nth;
            },
            [&] {
                const testwintest::RequestRecord r = s->requestRecord();
                stopAt = r.size();
                awaited = testwintest::wordsWritten(r, r.size() - 1) ==
                          std::vector<std::pair<std::uint16_t, std::uint16_t>>{at};
                promptsAtStop = memoCount(" absorber");
                echoAtStop = s->echoFrames();
                for (int n = 1; n <= 4; ++n) shotsAtStop.push_back(shot(n));
                w->btStopClick();
            },
            std::chrono::seconds(60), [this] { w->btStopClick(); });
        w->btget->click();
        ASSERT_TRUE(stopAt.has_value()) << "the run ended without the write";
        if (awaited) {
            const testwintest::RequestRecord record = s->requestRecord();
            // The stopped write's own repeats went out after the stop too.
            std::vector<std::pair<std::uint16_t, std::uint16_t>> after = sent(record, *stopAt);
            if (!after.empty() && after.front() == at) after.erase(after.begin());
            EXPECT_EQ(after, putBack(nks2, m.lineSaved)) << "what the sensor was sent after the stop";
            EXPECT_EQ(testwintest::readsOf(record, reg("amp_a"), *stopAt), 0) << "the echo's amplitude read";
            EXPECT_EQ(s->echoFrames(), echoAtStop) << "the echo read after the stop";
            // A prompt is logged as it shows, however soon the stop ends it.
            EXPECT_EQ(memoCount(" absorber"), promptsAtStop) << "a prompt shown after the stop";
            for (int n = 1; n <= 4; ++n) EXPECT_EQ(shot(n), shotsAtStop[n - 1]) << "ZAP" << n;
            EXPECT_TRUE(memoHasPart("signal test FAIL: TIMEOUT OR BREAK;")) << testing::PrintToString(memo());
            return;
        }
        ASSERT_LT(run, kRuns) << "no STOP came while the reply to the write was awaited";
        ASSERT_NO_FATAL_FAILURE(idleAgain());
    }
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, Man2wStopOnSim, ::testing::ValuesIn(kStopSteps),
                         [](const ::testing::TestParamInfo<StopStep>& i) {
                             return std::string(i.param.name);
                         });

// The window closed while slot 3 of range 0 is measured, in its wait for the result or while its
// snapshot is read: the memo says STOP, not a time-out, and no capture; nothing of the
// measurement (the end flag's reads, the restart count, the re-arm) reaches the sensor after it.
class Man2wCloseOnSim : public Man2wSignalOnSim, public ::testing::WithParamInterface<bool> {};

TEST_P(Man2wCloseOnSim, CloseDuringTheMeasurementEndsItThere) {
    const bool inCapture = GetParam();
    sensorsim::SensorConfig c = sensor();
    // In the wait the result comes only after the close; for the snapshot it comes at once.
    c.stand.averagingMs = inCapture ? 40 : 600000;
    start(c);
    s->startRequestRecord();
    const std::uint64_t echoAtStart = s->echoFrames();
    std::optional<std::size_t> closedAt;
    testutil::ActWhen close(
        inCapture ? "the snapshot's echo read" : "the wait for the result",
        [&] {
            const testwintest::RequestRecord r = s->requestRecord();
            if (inCapture)
                return testwintest::readsOf(r, reg("fl_statusline")) > 0 && s->echoFrames() > echoAtStart;
            return testwintest::wrote(r, reg("fl_my"), 64) && testwintest::readsOf(r, reg("fl_rez")) > 0;
        },
        [&] {
            closedAt = s->requestRecord().size();
            w->close();
        });
    w->btget->click();
    ASSERT_TRUE(closedAt.has_value());
    const testwintest::RequestRecord record = s->requestRecord();
    EXPECT_EQ(testwintest::readsOf(record, reg("fl_stop"), *closedAt), 0)
        << "the end flag read after the stop";
    EXPECT_EQ(testwintest::readsOf(record, reg("reset_count2"), *closedAt), 0)
        << "the restart count read after the stop";
    EXPECT_FALSE(testwintest::wrote(record, reg("fl_stop"), std::nullopt, *closedAt))
        << "re-armed after the stop";
    EXPECT_TRUE(memoHas("STOP...")) << testing::PrintToString(memo());
    EXPECT_FALSE(memoHas("60sec TimeOUT;"));
    EXPECT_FALSE(memoHas("get FOT"));
    EXPECT_TRUE(memoHas("signal test FAIL: TIMEOUT OR BREAK;"));
    EXPECT_FALSE(shot(1)) << "nothing filed";
    EXPECT_TRUE(testutil::waitUntil(
        [this] {
            QCoreApplication::processEvents();
            return !w->isVisible();
        },
        std::chrono::seconds(30), "the window closed once the run ended"));
}

INSTANTIATE_TEST_SUITE_P(InTheWaitAndInTheSnapshot, Man2wCloseOnSim, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "InTheSnapshot" : "InTheWaitForTheResult");
                         });

// Escape stops a run from the S/N field, where the focus sits during a run, as from the memo.
TEST_F(Man2wSignalOnSim, EscapeInTheSnFieldStopsTheRun) {
    start(sensor());
    testwintest::Operator op(*w, *s);
    s->startRequestRecord();
    testutil::ActWhen escape(
        "the averaging of range 0 started",
        [&] { return testwintest::wrote(s->requestRecord(), reg("fl_my"), 64); },
        [&] {
            w->edzn->setFocus();
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
            QCoreApplication::sendEvent(w->edzn, &esc);
        });
    w->btget->click();
    EXPECT_TRUE(escape.acted());
    EXPECT_TRUE(memoHas("STOP...")) << testing::PrintToString(memo());
    EXPECT_TRUE(memoHas("signal test FAIL: TIMEOUT OR BREAK;"));
    EXPECT_TRUE(op.prompts.empty()) << "the far range not begun";
}

// Connect takes the model's reference distance for a longer one typed, on the ceiling bench
// only, and the model's KNorm.
class Man2wDistanceOnSim : public Man2wSignalOnSim {
protected:
    void connectWithTyped(const sensorsim::SensorConfig& c, const char* typed) {
        show(c);
        w->station.tables.lptlk[static_cast<std::size_t>(getdevindexbycode(kModel) + 1)] = 15000;
        // Typed and left: the window's distance.
        w->edl->setText(typed);
        w->edlExit();
        w->btcon->click();
    }
};

TEST_F(Man2wDistanceOnSim, CeilingBenchTakesTheReferenceDistance) {
    connectWithTyped(sensor(), "20000");
    EXPECT_TRUE(memoHas("Ceiling"));
    EXPECT_EQ(w->edl->text(), "15000.0");
    EXPECT_DOUBLE_EQ(w->dist_l, 15000);
    EXPECT_EQ(w->edkn->text(), "5.7");
}

TEST_F(Man2wDistanceOnSim, CorridorBenchKeepsTheDistanceTyped) {
    connectWithTyped(corridor(), "20000");
    EXPECT_TRUE(memoHas("Corridor"));
    EXPECT_EQ(w->edl->text(), "20000.0");
    EXPECT_EQ(w->edkn->text(), "5.7");
}

// The current buttons reach the sensor behind the modem; the S/N field takes digits only.
TEST_F(Man2wSignalOnSim, CurrentButtonsAndTheSnField) {
    start(sensor());
    const struct {
        QPushButton* button;
        std::uint16_t current;
        const char* line;
    } cases[] = {{w->bt4ma, 4000, "Output current = 4.000 mA;"},
                 {w->bt18ma, 18000, "Output current = 18.000 mA;"},
                 {w->btcurdef, 0, "Output current = readings;"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(testutil::waitUntil([this, &c] {
            QCoreApplication::processEvents();
            return c.button->isEnabled() && w->btcon->isEnabled();
        }));
        c.button->click();
        EXPECT_EQ(s->reg(reg("set_current")), c.current);
        EXPECT_TRUE(memoHas(c.line)) << c.line;
    }
    w->edzn->clear();
    for (const QChar c : QString("12a.,3-")) {
        QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w->edzn, &e);
    }
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(w->edzn, &back);
    EXPECT_EQ(w->edzn->text(), "12");
}

}  // namespace
