// The 64-beam window closed while 'Amp+Prlz' runs, shown modally as the monitor shows it, against
// the simulated sensor and stand: the close box, or Escape anywhere in the window (its memo, each
// of its fields), stops the test as 'Stop' does. The stand's record holds nothing after the close
// but the park, nothing more is filed, the default register set is put back, and the window
// closes once the test has ended.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <optional>
#include <ostream>

#include "common/act_when.h"
#include "testwindows/fman64_fixture.h"
#include "testwindows/request_record.h"

namespace fman64test {
namespace {

struct CloseCase {
    const char* name;
    // The test under way when the close comes, as the window names it.
    const char* phase;
    // The control Escape is typed in; none: the close box.
    const char* control;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class Man64CloseOnSim : public Man64OnSim, public ::testing::WithParamInterface<CloseCase> {
protected:
    void closeOnce() {
        const char* control = GetParam().control;
        if (!control) {
            form->close();
            return;
        }
        auto* w = form->findChild<QWidget*>(control);
        ASSERT_NE(w, nullptr) << control;
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
        QCoreApplication::sendEvent(w, &esc);
    }
    int logCount(const std::string& line) const {
        const auto v = memo();
        return static_cast<int>(std::count(v.begin(), v.end(), line));
    }
    // The memo's last lines, for a message.
    std::string memoTail() const {
        const auto v = memo();
        std::string tail;
        for (std::size_t i = v.size() > 12 ? v.size() - 12 : 0; i < v.size(); ++i) tail += "\n  " + v[i];
        return tail;
    }
    // Whether `later` was logged after the last `first`.
    bool loggedAfter(const std::string& first, const std::string& later) const {
        const auto v = memo();
        const auto f = std::find(v.rbegin(), v.rend(), first);
        return f != v.rend() && std::find(v.rbegin(), f, later) != f;
    }
};

TEST_P(Man64CloseOnSim, StopsTheTestAsStopDoesAndClosesOnceItHasEnded) {
    const CloseCase& c = GetParam();
    sensorsim::Sensor& s = made(sensorConfig());
    std::optional<int> movesInPhase;
    std::size_t commandsAtClose = 0;
    bool shownAfterClose = false, shownOnceEnded = false;
    const testutil::ActWhen started(
        "the window shown modal", [&] { return QApplication::activeModalWidget() == form.get(); },
        [&] { form->btGetAmp->click(); }, std::chrono::seconds(30), [] {});
    // Between two beams: the stand has answered its last move, so that its record splits at the
    // close.
    const testutil::ActWhen closed(
        std::string("three beams of the ") + c.phase + " test pointed",
        [&] {
            if (!form->runState.man_busy || form->lbtest->text() != c.phase) return false;
            if (!movesInPhase) movesInPhase = positioner.moves();
            return positioner.moves() >= *movesInPhase + 3 && form->stand.busy == 0;
        },
        [&] {
            commandsAtClose = positioner.commands().size();
            s.startRequestRecord();
            closeOnce();
            shownAfterClose = form->isVisible();
            closeOnce();
        });
    // The test going on after the close shows at the first stand command that is not the park, or
    // at an amplitude written to the sensor: the case fails there, and 'Stop' ends the run, rather
    // than waiting out the whole test.
    std::string wentOn;
    const auto goingOn = [&] {
        const auto commands = positioner.commands();
        for (std::size_t i = commandsAtClose; i < commands.size(); ++i) {
            const sensorsim::StandCommand& k = commands[i];
            if (k.setCurrent || k.horizontal != 180 || k.vertical != 0 || i > commandsAtClose) {
                wentOn = "it sent the stand \"" + k.bytes + "\", its command " +
                         std::to_string(i - commandsAtClose + 1) +
                         " after the close, where only the park may come";
                return true;
            }
        }
        const std::vector<std::uint16_t> written = testwintest::registersWritten(s.requestRecord(), 0);
        for (const int r : {reg("mas_amp1"), reg("mas_amp1k")})
            if (std::count(written.begin(), written.end(), r) > 0) {
                wentOn = "it wrote an amplitude (register " + std::to_string(r) + ") to the sensor";
                return true;
            }
        return false;
    };
    // Looked at as long as the window runs; the waits around it bound the run.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!closed.acted() || !goingOn()) return;
        watch.stop();
        ADD_FAILURE() << "the program went on with the " << c.phase << " test after the close: " << wentOn;
        form->btstopClick();
    });
    watch.start();
    // A window that stays up once the test has ended is closed here, so that the modal loop ends.
    const testutil::ActWhen ended(
        "the test ended after the close", [&] { return closed.acted() && !form->runState.man_busy; },
        [&] {
            shownOnceEnded = form->isVisible();
            if (shownOnceEnded) form->done(QDialog::Rejected);
        });
    form->exec();
    ASSERT_TRUE(started.acted());
    ASSERT_TRUE(closed.acted());
    EXPECT_TRUE(shownAfterClose) << "the window waits for the test";
    EXPECT_FALSE(shownOnceEnded) << "the window closed once the test had ended";
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->runState.man_busy);

    const auto commands = positioner.commands();
    std::vector<std::string> after;
    for (std::size_t i = commandsAtClose; i < commands.size(); ++i) after.push_back(commands[i].bytes);
    ASSERT_EQ(after.size(), 1u) << "only the park after the close: " << testing::PrintToString(after);
    EXPECT_DOUBLE_EQ(commands.back().horizontal, 180);
    EXPECT_DOUBLE_EQ(commands.back().vertical, 0);
    EXPECT_FALSE(commands.back().setCurrent);

    EXPECT_EQ(logCount("Aborted by user"), 1) << "one stop for the two closes: " << memoTail();
    // The sensor as 'Stop' leaves it: the default register set, after the stop.
    EXPECT_TRUE(loggedAfter("Aborted by user", "Set Default: OK")) << memoTail();
    EXPECT_EQ(s.reg(reg("usil2")), 36);
    EXPECT_EQ(s.reg(reg("d3_modeview")), 0);
    EXPECT_EQ(s.reg(reg("sse")), 100);
    const std::vector<std::uint16_t> written = testwintest::registersWritten(s.requestRecord(), 0);
    for (const int r : {reg("mas_amp1"), reg("mas_amp1k")})
        EXPECT_EQ(std::count(written.begin(), written.end(), r), 0) << "no amplitudes set after the stop";

    const std::string vn = std::to_string(kVn);
    std::error_code ec;
    EXPECT_FALSE(fs::exists(unitDir() / "prolaz" / ("prolaz_" + vn + ".txt"), ec));
    EXPECT_EQ(zapFiles(unitDir() / "prolaz"), 0) << "no snapshots filed after the stop";
    if (std::string(c.phase) == "Amp") {
        EXPECT_FALSE(fs::exists(unitDir() / ("amp" + vn + ".txt"), ec));
        EXPECT_FALSE(fs::exists(unitDir() / ("ampXL" + vn + ".txt"), ec));
        EXPECT_TRUE(logged("AMP test: FAIL; "));
    } else {
        EXPECT_TRUE(logged("AMP test: OK; Test prolaz: FAIL"));
    }
}

INSTANTIATE_TEST_SUITE_P(ClosesAndEscapes, Man64CloseOnSim,
                         ::testing::Values(CloseCase{"CloseBoxInAmp", "Amp", nullptr},
                                           CloseCase{"CloseBoxInProlaz", "Prolaz", nullptr},
                                           CloseCase{"EscapeInTheMemoInAmp", "Amp", "mlog"},
                                           CloseCase{"EscapeInTheMemoInProlaz", "Prolaz", "mlog"},
                                           CloseCase{"EscapeInTheStandPort", "Amp", "edcomstend"},
                                           CloseCase{"EscapeInTheVn", "Amp", "edvn"},
                                           CloseCase{"EscapeInTheHorizontalAngle", "Amp", "edx"},
                                           CloseCase{"EscapeInTheVerticalAngle", "Prolaz", "Edy"},
                                           CloseCase{"EscapeInTheChannel", "Amp", "Edch"},
                                           CloseCase{"EscapeInTheOneChannel", "Amp", "edchone"},
                                           CloseCase{"EscapeInAkr", "Amp", "edakr"},
                                           CloseCase{"EscapeInCnt", "Amp", "edcnt"},
                                           CloseCase{"EscapeInCntmax", "Prolaz", "edcntmax"}),
                         [](const ::testing::TestParamInfo<CloseCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
}  // namespace fman64test
