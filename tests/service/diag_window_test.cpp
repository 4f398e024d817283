// The diagnostics window in the started program against simulated sensors on a pseudo-terminal:
// live values, the stop when the page is left, emulation of a level, a power loss during
// emulation, forced output currents released on every way out, the 3D model's grid and a slow
// first read; and the redraw's edge cases headless.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "common/connect_fixture.h"
#include "common/layout_check.h"
#include "common/link_time_scale.h"
#include "common/stillness_watch.h"
#include "link/msgtab.h"
#include "link/titem.h"
#include "link/tlog.h"
#include "mainwindow/link_bridge.h"
#include "platform/messages.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "service/fm_diag.h"
#include "service/fm_diag_ui.h"

namespace diagtest {
namespace {

using testutil::waitUntil;

constexpr int kSetCurrent = 488;
constexpr int kEmulMode = 32;
constexpr std::uint32_t kRed = 0x0000FF, kBlack = 0;

QString u(const char* s) {
    return QString::fromUtf8(s);
}

class DiagWindow : public connecttest::ConnectTest {
protected:
    // The emulation's settle pauses and the release's bound at the program's end at the scale, and
    // the link's reply waits and polls with them, taken when the port opens; a case that times
    // the line itself (the slow first read) keeps the line's own times.
    testutil::ProgramTimeScale pauses{0.1};
    testutil::LinkTimesScaled linkTimes;

    sensorsim::Sensor& addSensor(int address, int model, int version = 350) {
        sensorsim::SensorConfig c = linktest::sensorAt(address, version);
        c.model = model;
        c.onekoef = 2000;    // Lmax = 60 × 2000 / 10 = 12000 mm
        c.distance = 45000;  // 4500 mm in a tank of 10000 mm
        return sim.bus.addSensor(c);
    }
    void connectTo(const char* address) {
        typeAddress(address);
        form->BitBtn1Click();
        ASSERT_GE(dev_link->t_connect, 2);
    }
    void openDiagPage() {
        form->pc1->setCurrentWidget(form->diag);
        form->tcloseTimer();
        ASSERT_TRUE(fl_diag);
        ASSERT_TRUE(FmDiag->Showing());
    }
    static bool shows(QLabel* l, const char* text) { return l->text() == u(text); }
    // Where a control stands in the main window.
    QRect inMainWindow(const QWidget* w) const { return {w->mapTo(form, QPoint(0, 0)), w->size()}; }
    // Every group of the window lies inside the diagnostics page, and the window leaves the log
    // under the page free; empty when so, else what is out of place.
    std::string outOfPage() const {
        const QRect page = inMainWindow(form->diag);
        std::string out;
        for (const char* name :
             {"GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4", "GroupBox5", "GroupBox6"}) {
            const QWidget* g = FmDiag->findChild<QWidget*>(QString::fromLatin1(name));
            if (g == nullptr || !page.contains(inMainWindow(g))) out += std::string(name) + " ";
        }
        if (inMainWindow(FmDiag).intersects(inMainWindow(form->Memo1))) out += "over the log";
        return out;
    }
    std::string lostEmulation() const { return msg(85, 0) + "\n" + msg(85, 1) + "\n" + msg(85, 2); }
    int askedCount(const std::string& text) const {
        int n = 0;
        for (const auto& t : dialogs.texts()) n += t == text;
        return n;
    }
};

TEST_F(DiagWindow, PageShowsTheSensorsChangingValuesAndLeavingItStopsThePolling) {
    auto& sensor = addSensor(5, 1);
    start();
    connectTo("5");
    const int heightBefore = form->height();
    openDiagPage();
    EXPECT_EQ(FmDiag->parentWidget(), form) << "a child of the main window";
    EXPECT_EQ(FmDiag->pos(), form->diag->mapTo(form, QPoint(0, 0))) << "over the page, its tabs free";
    EXPECT_TRUE(FmDiag->autoFillBackground());
    EXPECT_LT(form->width(), 1200) << "narrow without the grid";
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbl, "4500.0 мм"); }));
    EXPECT_TRUE(shows(FmDiag->LBH, "5500.0 мм"));
    EXPECT_TRUE(shows(FmDiag->LBZNum, "Заводской номер 1005"));
    EXPECT_TRUE(shows(FmDiag->lbnd, "ModBus #5"));
    EXPECT_TRUE(shows(FmDiag->lbVbp, "ПО KAV №01.350.007"));
    // 4 mA at 500 mm, 20 mA at 9000 mm: 4500 mm gives 11.529 mA.
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbIOut, "11.529 mA."); }));
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbu, "24.0 В"); }));
    EXPECT_TRUE(shows(FmDiag->lbt, "23.5"));
    EXPECT_TRUE(shows(FmDiag->lbx, "1.2"));
    EXPECT_TRUE(FmDiag->lbampok->isVisibleTo(FmDiag));
    EXPECT_TRUE(waitUntil([&] { return FmDiag->cbrel1->isChecked(); }));
    EXPECT_FALSE(FmDiag->PBReser->value() == 0);
    // The groups are laid out inside the page, the main window grown as far as they need; the
    // log's lines under the page stay in sight.
    EXPECT_TRUE(waitUntil([&] { return outOfPage().empty(); })) << outOfPage();
    EXPECT_GT(form->height(), heightBefore);
    layoutcheck::keepPicture(form, "main_window_on_the_diagnostics_page");

    sensor.setRegs(0, {0, 30000});
    sensor.setReg(37, 0x0002);  // measurement fault
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbl, "3000.0 мм"); }));
    ASSERT_TRUE(waitUntil([&] { return diagui::colourOf(FmDiag->lbfl[1]) == kRed; }));
    EXPECT_TRUE(FmDiag->lbflstatus->text().endsWith(u("2 [00000000 00000010]")));

    form->pc1->setCurrentWidget(form->config);
    EXPECT_FALSE(fl_diag);
    EXPECT_FALSE(FmDiag->Showing());
    EXPECT_EQ(linkQueueCount(*dev_link), 0) << "nothing left queued";
}

TEST_F(DiagWindow, SecondStartChangesNothing) {
    addSensor(5, 1);
    start();
    connectTo("5");
    openDiagPage();
    // The last request id the link gave out: what the window queues moves it, where the turn's
    // length also moves with the link thread's own rebuilds.
    auto lastId = [] {
        const std::lock_guard q(dev_link->cs_queue);
        return dev_link->ind_current;
    };
    const std::int64_t before = lastId();
    EXPECT_EQ(FmDiag->StartDiag(), 1);
    EXPECT_EQ(lastId(), before) << "the second start queued a request";
}

TEST_F(DiagWindow, EmulationMovesTheSensorsDistanceToTheTypedLevelAndEnds) {
    auto& sensor = addSensor(5, 1);
    start();
    connectTo("5");
    openDiagPage();
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbl, "4500.0 мм"); }));
    FmDiag->sbEmul->click();
    EXPECT_TRUE(fl_emul);
    EXPECT_TRUE(FmDiag->sbEmul->isChecked());
    EXPECT_EQ(sensor.reg(kEmulMode), 1);
    EXPECT_TRUE(FmDiag->edl->isVisibleTo(FmDiag));
    EXPECT_EQ(FmDiag->edl->text(), "4500");

    FmDiag->LBHClick();
    ASSERT_TRUE(FmDiag->edH->isVisibleTo(FmDiag));
    FmDiag->edH->setText("3000");
    FmDiag->edHEnter();
    EXPECT_EQ(FmDiag->LBH->text(), "3000") << "the typed text until the next answer";
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbl, "7000.0 мм"); }));
    EXPECT_EQ(sensor.reg(0) * 65536 + sensor.reg(1), 70000);

    // A typed distance below the nearest allowed one emulates 200 mm.
    FmDiag->lblClick();
    FmDiag->edl->setText("100");
    FmDiag->edlEnter();
    EXPECT_EQ(FmDiag->lbl->text(), "100");
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbl, " 200.0 мм"); }));

    FmDiag->sbEmul->click();
    EXPECT_FALSE(fl_emul);
    EXPECT_FALSE(FmDiag->sbEmul->isChecked());
    EXPECT_EQ(sensor.reg(kEmulMode), 0);
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbl, "4500.0 мм"); }))
        << FmDiag->lbl->text().toStdString() << " " << sensor.reg(0) << " " << sensor.reg(1) << " " << fl_diag
        << " " << linkQueueCount(*dev_link);
}

// The sensor taken out of emulation with its whole settle pause, by a connect made with the page
// open and by the switch: the window answers all through the pause (its timers tick), and what
// re-enters meanwhile (a second connect, leaving the page) is refused, so that no write reaches the
// sensor during the settle and the window stays. Judged by the simulator's record of the switch's
// two writes.
TEST_F(DiagWindow, TheWindowAnswersThroughTheSettleAfterEmulationAndRefusesWhatWouldCutIn) {
    using Clock = std::chrono::steady_clock;
    constexpr int kCapture = 15;
    const auto settle = std::chrono::milliseconds(2000);  // the sensor's settle after leaving emulation
    auto& sensor = addSensor(5, 1);
    start();
    connectTo("5");
    openDiagPage();
    testutil::ProgramTimeScale fullPauses{1.0};
    // The switch's writes of 0 as the sensor took them: emul_mode's answered, fl_zahv's taken;
    // 1 while between the two.
    auto switchOff = [&](Clock::time_point* offAnswered, Clock::time_point* captureTaken) {
        bool off = false, capture = false;
        for (const auto& e : sim.bus.record()) {
            const auto& r = e.request;
            if (r.function != 16 || r.values.empty() || r.values[0] != 0) continue;
            if (r.start == kEmulMode && e.answered && !off) {
                off = true;
                if (offAnswered) *offAnswered = *e.answered;
            } else if (r.start == kCapture && off && !capture) {
                capture = true;
                if (captureTaken) *captureTaken = e.taken;
            }
        }
        return off && !capture ? 1 : off && capture ? 2 : 0;
    };
    const std::pair<const char*, std::function<void()>> kWays[] = {
        {"a connect", [&] { form->BitBtn1Click(); }},
        {"the switch", [&] { FmDiag->sbEmul->click(); }},
    };
    for (const auto& [way, act] : kWays) {
        SCOPED_TRACE(way);
        if (std::string(way) == "the switch") {
            FmDiag->sbEmul->click();
            ASSERT_TRUE(fl_emul);
        }
        sim.bus.startRecord();
        std::vector<Clock::time_point> ticks;
        bool reentered = false;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            ticks.push_back(Clock::now());
            if (reentered || switchOff(nullptr, nullptr) != 1) return;
            reentered = true;
            form->BitBtn1Click();
            form->pc1->setCurrentWidget(form->config);
        });
        ticker.start();
        act();
        ticker.stop();

        Clock::time_point off, capture;
        ASSERT_EQ(switchOff(&off, &capture), 2) << "the switch-off";
        EXPECT_GE(capture - off, settle) << "the settle pause is kept";
        EXPECT_TRUE(reentered);
        for (const auto& e : sim.bus.record())
            EXPECT_FALSE(e.taken > off && e.taken < capture && e.request.function != 3)
                << "a write of register " << e.request.start << " during the settle";
        // The longest stretch of the settle without a tick.
        Clock::duration still{};
        Clock::time_point last = off;
        for (Clock::time_point t : ticks) {
            if (t <= off || t >= capture) continue;
            still = std::max(still, t - last);
            last = t;
        }
        still = std::max(still, capture - last);
        EXPECT_LT(still, (capture - off) / 2)
            << "the window stood still for "
            << std::chrono::duration_cast<std::chrono::milliseconds>(still).count() << " ms of the settle";
        EXPECT_EQ(sensor.reg(kEmulMode), 0);
        EXPECT_EQ(sensor.reg(kCapture), 0);
        EXPECT_EQ(form->pc1->currentWidget(), form->diag) << "the page was left under the switch-off";
        EXPECT_TRUE(FmDiag->Showing());
        EXPECT_TRUE(fl_diag) << "the polling runs after it";
    }
}

TEST_F(DiagWindow, PowerLossDuringEmulationEndsItWithTheMessage) {
    auto& sensor = addSensor(5, 1);
    start();
    connectTo("5");
    openDiagPage();
    FmDiag->sbEmul->click();
    ASSERT_TRUE(fl_emul);
    sensor.powerCycle();
    ASSERT_TRUE(waitUntil([&] { return asked(lostEmulation()); }, std::chrono::seconds(10)));
    ASSERT_TRUE(
        waitUntil([&] { return !fl_emul && !FmDiag->sbEmul->isChecked(); }, std::chrono::seconds(10)));
    EXPECT_EQ(askedCount(lostEmulation()), 1);
}

TEST_F(DiagWindow, TwoWireCurrentIsReleasedWhenTheWindowClosesAndWhenTheProgramCloses) {
    auto& sensor = addSensor(5, 30);
    start();
    connectTo("5");
    openDiagPage();
    EXPECT_TRUE(FmDiag->rg2wemul->isVisibleTo(FmDiag));
    EXPECT_FALSE(FmDiag->sbEmul->isVisibleTo(FmDiag));
    FmDiag->rg2wemulItems[2]->click();
    EXPECT_EQ(sensor.reg(kSetCurrent), 20000);
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbIOut, "20.000 mA."); }));

    form->pc1->setCurrentWidget(form->config);
    EXPECT_EQ(sensor.reg(kSetCurrent), 0) << "released with the window";
    EXPECT_EQ(FmDiag->rg2wemulIndex(), 0);

    form->pc1->setCurrentWidget(form->diag);
    form->tcloseTimer();
    FmDiag->rg2wemulItems[1]->click();
    EXPECT_EQ(sensor.reg(kSetCurrent), 4000);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(sensor.reg(kSetCurrent), 0) << "released on the program's way out";
}

TEST_F(DiagWindow, ThreeDModelGridWideWindowAndItsCurrentReleasedAtTheEnd) {
    auto& sensor = addSensor(5, 16);
    start();
    connectTo("5");
    openDiagPage();
    EXPECT_EQ(form->width(), 1200);
    EXPECT_TRUE(FmDiag->sg3d->isVisibleTo(FmDiag));
    EXPECT_TRUE(waitUntil([&] { return outOfPage().empty(); })) << outOfPage();
    EXPECT_EQ(FmDiag->sg3d->item(1, 2)->text(), "4");
    EXPECT_EQ(FmDiag->sg3d->item(0, 0)->text(), u("Канал"));
    EXPECT_TRUE(shows(FmDiag->lbh0, "Высота установки: 1000 см;"));
    ASSERT_TRUE(waitUntil([&] { return FmDiag->sg3d->item(4, 1)->text() == "450"; }));
    EXPECT_EQ(FmDiag->sg3d->item(5, 1)->text(), "550");
    EXPECT_EQ(FmDiag->sg3d->item(6, 1)->text(), "450");
    // Beam 4's fault count is at the tracking limit: written red.
    ASSERT_TRUE(waitUntil([&] { return FmDiag->sg3d->item(3, 4)->text() == "30"; }));
    EXPECT_EQ(FmDiag->sg3d->item(3, 4)->foreground().color(), QColor(255, 0, 0));
    layoutcheck::keepPicture(form, "main_window_with_the_3d_grid");

    FmDiag->sbEmul->click();
    EXPECT_TRUE(fl_emul);
    EXPECT_EQ(sensor.reg(kSetCurrent), 4000);
    EXPECT_EQ(sensor.reg(kEmulMode), 0) << "the 3D model's emulation is a forced current only";
    EXPECT_TRUE(FmDiag->ediout->isVisibleTo(FmDiag));
    FmDiag->ediout->setText("99999");
    FmDiag->edioutEnter();
    EXPECT_EQ(FmDiag->ediout->text(), "21000");
    EXPECT_EQ(sensor.reg(kSetCurrent), 21000);

    form->endProgram();
    EXPECT_EQ(sensor.reg(kSetCurrent), 0);
    EXPECT_EQ(loopEnds, std::vector<int>{0});
}

// A 3D sensor driven at 20000 µA from the window; the line then drops while the operator leaves
// the page, so the release written on the way finds no sensor. The release and the search after
// it wait out every reply time-out of the dead line, at the fixture's scale.
class ForcedCurrentLineDrop : public DiagWindow {
protected:
    // The 3D sensor at 5, its output forced to 20000 µA from the diagnostics page.
    sensorsim::Sensor& forceTwentyMilliamps() {
        auto& sensor = addSensor(5, 16);
        start();
        connectTo("5");
        openDiagPage();
        FmDiag->sbEmul->click();
        FmDiag->ediout->setText("20000");
        FmDiag->edioutEnter();
        EXPECT_EQ(sensor.reg(kSetCurrent), 20000);
        return sensor;
    }
    sensorsim::Sensor& forceThenLeaveWithTheLineDown() {
        auto& sensor = forceTwentyMilliamps();
        sensor.setFaults(sensorsim::Faults{.dropReplies = 1000000});
        form->pc1->setCurrentWidget(form->config);
        EXPECT_EQ(sensor.reg(kSetCurrent), 20000) << "the release did not get through";
        EXPECT_TRUE(FmDiag->releasePending());
        return sensor;
    }
    bool logged(const std::string& part) const {
        for (const std::string& l : oplog->str1())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    static constexpr const char* kNotReleased =
        "Принудительный ток выхода датчика 5 (20000 мкА) не снят: нет связи.";
};

TEST_F(ForcedCurrentLineDrop, ReleaseIsWrittenAgainWhenTheLineReturns) {
    auto& sensor = forceThenLeaveWithTheLineDown();
    // The retry's period is not what is checked here: its next turn comes sooner.
    FmDiag->tRelease->setInterval(200);
    sensor.setFaults({});
    // The sensor takes the release before the program has its echo: the program's side is waited for.
    ASSERT_TRUE(waitUntil([&] { return !FmDiag->releasePending(); }, std::chrono::seconds(10)))
        << "the release written again once the line returned";
    EXPECT_EQ(sensor.reg(kSetCurrent), 0);
    EXPECT_FALSE(fl_emul) << "the 3D model's emulation ended with its current";
    EXPECT_FALSE(FmDiag->sbEmul->isChecked());
    EXPECT_TRUE(logged("Принудительный ток выхода датчика 5 снят."));
}

TEST_F(ForcedCurrentLineDrop, ReleaseIsWrittenBeforeTheProgramEnds) {
    auto& sensor = forceThenLeaveWithTheLineDown();
    sensor.setFaults({});
    form->endProgram();
    EXPECT_EQ(sensor.reg(kSetCurrent), 0);
    EXPECT_FALSE(asked(kNotReleased));
    EXPECT_EQ(loopEnds, std::vector<int>{0});
}

TEST_F(ForcedCurrentLineDrop, ReleaseThatNeverGetsThroughIsLoggedAndShownToTheUserWhoCloses) {
    auto& sensor = forceThenLeaveWithTheLineDown();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(sensor.reg(kSetCurrent), 20000);
    EXPECT_TRUE(logged(kNotReleased));
    EXPECT_TRUE(asked(kNotReleased));
    EXPECT_EQ(loopEnds, std::vector<int>{0}) << "the program still ends";
    sensor.setFaults({});
}

// An unattended end (the command line's runner, kav.cmd) has nobody to answer a box: what it
// could not release is logged, and the program ends.
TEST_F(ForcedCurrentLineDrop, UnattendedEndLogsWhatItCouldNotReleaseAndAsksNothing) {
    auto& sensor = forceThenLeaveWithTheLineDown();
    form->endProgram();
    EXPECT_EQ(sensor.reg(kSetCurrent), 20000);
    EXPECT_TRUE(logged(kNotReleased));
    EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().front();
    EXPECT_EQ(loopEnds, std::vector<int>{0});
    sensor.setFaults({});
}

// The port itself goes (an adapter pulled out): leaving the page searches the sensor, finds no
// port and leaves the link closed. Nothing else opens it again; the release does.
class ForcedCurrentPortLoss : public ForcedCurrentLineDrop {
protected:
    sensorsim::Sensor& forceThenLoseThePort() {
        auto& sensor = forceTwentyMilliamps();
        sim.bus.vanish();
        form->pc1->setCurrentWidget(form->config);
        form->tcloseTimer();
        EXPECT_EQ(dev_link->t_connect, 0) << "the link closed with its port";
        EXPECT_TRUE(FmDiag->releasePending());
        return sensor;
    }
    void closeByKavCmd() {
        ASSERT_TRUE(platform::writeTextLines(exeDir / "kav.cmd", {"close"}));
        form->TRemotectrlTimer();
    }
};

TEST_F(ForcedCurrentPortLoss, ReleaseOpensTheLinkAgainWhenThePortReturns) {
    auto& sensor = forceThenLoseThePort();
    ASSERT_TRUE(sim.bus.comeBack());
    // The sensor takes the release before the program has its echo: the program's side is waited for.
    ASSERT_TRUE(waitUntil([&] { return !FmDiag->releasePending(); }, std::chrono::seconds(10)))
        << "the release written again once the line returned";
    EXPECT_EQ(sensor.reg(kSetCurrent), 0);
    EXPECT_GE(dev_link->t_connect, 1);
    EXPECT_TRUE(logged("Принудительный ток выхода датчика 5 снят."));
}

TEST_F(ForcedCurrentPortLoss, KavCmdCloseReleasesThroughTheReturnedPortAndEndsWithoutAQuestion) {
    auto& sensor = forceThenLoseThePort();
    ASSERT_TRUE(sim.bus.comeBack());
    FmDiag->tRelease->stop();  // the end itself, not the retry on its turn, releases
    closeByKavCmd();
    EXPECT_EQ(sensor.reg(kSetCurrent), 0);
    EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().front();
    EXPECT_EQ(loopEnds, std::vector<int>{0});
}

TEST_F(ForcedCurrentPortLoss, KavCmdCloseWithThePortStillGoneLogsItAndEndsWithoutAQuestion) {
    auto& sensor = forceThenLoseThePort();
    closeByKavCmd();
    EXPECT_EQ(sensor.reg(kSetCurrent), 20000);
    EXPECT_TRUE(logged(kNotReleased));
    EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().front();
    EXPECT_EQ(loopEnds, std::vector<int>{0});
}

TEST_F(DiagWindow, FailedThreeDCurrentWriteLeavesTheButtonUp) {
    auto& sensor = addSensor(5, 16);
    start();
    connectTo("5");
    openDiagPage();
    sensor.setFaults(sensorsim::Faults{.silentWriteRegister = kSetCurrent});
    FmDiag->sbEmul->click();
    EXPECT_FALSE(fl_emul);
    EXPECT_FALSE(FmDiag->sbEmul->isChecked());
    EXPECT_TRUE(FmDiag->sbEmul->isEnabled());
    EXPECT_FALSE(FmDiag->ediout->isVisibleTo(FmDiag));
    EXPECT_TRUE(asked(msg(14)));
}

TEST_F(DiagWindow, SlowFirstReadGivesItsMessageOnce) {
    // The first reads are timed on the line's own times.
    const testutil::LinkTimesScaled realTime{false};
    auto& sensor = addSensor(5, 1);
    start();
    connectTo("5");
    dev_link->fl_bt = 1;  // 1500 ms for the first reads
    // Some thirty first reads at 70 ms each and their line time: well past the 1500 ms.
    sensor.setReplyDelayMs(70);
    openDiagPage();
    const std::string slow = msg(14) + "\n" + msg(27);
    EXPECT_EQ(askedCount(slow), 1);
    dev_link->fl_bt = 0;
}

// A slow line's extra reply time: the diagnostics polling waits some 3.5 s for a reply that is
// lost. Leaving the page stops the polling, and the window waits for the stop's fixed pause only.
TEST_F(DiagWindow, LeavingThePageWhileAReplyIsLostKeepsTheWindowStillOnlyForTheStop) {
    // The reply time is the user's, on the line's own times.
    const testutil::LinkTimesScaled realTime{false};
    const testutil::ProgramTimeScale realPauses{1.0};
    auto& sensor = addSensor(5, 1);
    start();
    connectTo("5");
    const linktest::ReplyDelay slowLine{3500};
    openDiagPage();
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbl, "4500.0 мм"); }));
    // The read of the first block (from register 0) gets no reply.
    sensor.setFaults(sensorsim::Faults{.silentReadRegister = 0});
    sim.bus.startRecord();
    const auto lostRead = [&] {
        const auto r = sim.bus.record();
        return !r.empty() && r.back().request.start == 0 && !r.back().answered;
    };
    ASSERT_TRUE(waitUntil(lostRead, std::chrono::seconds(20), "a read of register 0 on the slow line"));
    const auto taken = sim.bus.record().back().taken;

    testutil::StillnessWatch watch;
    const auto start = platform::Clock::now();
    const auto still = watch.during([&] { form->pc1->setCurrentWidget(form->config); });
    ASSERT_LT(start, taken + std::chrono::seconds(3)) << "the page was left after the read's reply time";
    EXPECT_FALSE(fl_diag);
    EXPECT_LT(still, testutil::kLongestStill) << "the window was still for " << testutil::ms(still) << " ms";
}

TEST_F(DiagWindow, WithoutASpectralStepNothingIsEmulatedAndTheUserIsTold) {
    sensorsim::SensorConfig c = linktest::sensorAt(5, 350);
    c.onekoef = 0;
    c.distance = 45000;
    auto& sensor = sim.bus.addSensor(c);
    start();
    connectTo("5");
    openDiagPage();
    FmDiag->sbEmul->click();
    ASSERT_TRUE(fl_emul);
    FmDiag->lblClick();
    FmDiag->edl->setText("3000");
    FmDiag->edlEnter();
    EXPECT_TRUE(asked(msg(14)));
    EXPECT_TRUE(FmDiag->edl->isVisibleTo(FmDiag)) << "the edit stays open";
    EXPECT_EQ(sensor.reg(40), 0);
    EXPECT_EQ(sensor.reg(41), 0);
}

TEST_F(DiagWindow, FirmwareBelow56ReadsTheOldBlocks) {
    auto& sensor = addSensor(5, 1, 55);
    start();
    connectTo("5");
    sensor.setRegs(0, {1, 0});
    openDiagPage();
    // No forced-current register before firmware 70: the start's switch-off writes nothing to
    // register 0, which holds the distance's high word.
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbl, "6553.6 мм"); }));
    sensor.setRegs(0, {0, 45000});
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbIOut, "11.530 mA."); }));
    ASSERT_TRUE(waitUntil([&] { return shows(FmDiag->lbu, "24.0 В"); }));
    EXPECT_EQ(FmDiag->lbflstatus->text(), u("СТАТУС              :"));
    EXPECT_EQ(diagui::colourOf(FmDiag->lbflstatus), 0x808080u);
    EXPECT_EQ(FmDiag->lbset4->text(), u("Маска сигнала 4  mA  :"));
}

TEST_F(DiagWindow, FirmwareBelow30CalibratesItsStepAgainstTheReadBack) {
    sensorsim::SensorConfig c = linktest::sensorAt(5, 29);
    c.distance = 45000;
    c.diag.legacyStep = 1480;  // the sensor's true step; the program assumes 1500
    sim.bus.addSensor(c);
    start();
    connectTo("5");
    openDiagPage();
    EXPECT_DOUBLE_EQ(FmDiag->ds.onekoef, 1500.0);
    EXPECT_DOUBLE_EQ(FmDiag->ds.lmax, 9000.0);
    FmDiag->sbEmul->click();
    ASSERT_TRUE(fl_emul);
    EXPECT_NEAR(FmDiag->ds.onekoef, 1480.0, 0.5);
}

// The redraw's edge cases, headless: a started program whose link reports the version.
class DiagRedraw : public startuptest::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        startProgram();
        w = FmDiag;
        w->ds = TDiagState{};
        w->ds.h0 = 10000;
        w->ds.barMax = 1000;
        w->ds.lcur4 = 500;
        w->ds.lcur20 = 9000;
    }
    void version(int v) { dev_link->VerBP = v; }
    TFmDiag* w = nullptr;
};

TEST_F(DiagRedraw, DistanceAndLevelTexts) {
    version(296);
    w->ds.fl_cm = 1;
    w->ds.h0 = 2000;
    w->ds.L = 12345;
    w->refreshdiag();
    EXPECT_EQ(w->lbl->text(), u("1234.5 см"));
    version(350);
    w->ds.fl_cm = 0;
    w->ds.h0 = 10000;
    w->ds.L = 10000;
    w->refreshdiag();
    EXPECT_EQ(w->LBH->text(), u("0 мм"));
    w->ds.iout = 12;
    w->refreshdiag();
    EXPECT_TRUE(w->GroupBox6->title().endsWith(u(" 4-20mA: 50.000%")));
}

TEST_F(DiagRedraw, TemperatureOfFirmware51IsLeftAsItWas) {
    version(51);
    w->ds.setstatus = 0x0440;
    w->ds.temper = 20;
    w->lbt->setText("x");
    w->refreshdiag();
    EXPECT_EQ(w->lbt->text(), "x");
    version(52);
    w->refreshdiag();
    EXPECT_EQ(w->lbt->text(), "20.0");
}

TEST_F(DiagRedraw, SupplyWithoutConfigurationBit7StaysBlankButItsMarkFollowsTheThreshold) {
    version(350);
    w->ds.setstatus = 0;
    w->ds.upower = 24;
    w->ds.kr_power = 18;
    w->refreshdiag();
    EXPECT_TRUE(w->lbu->text().isEmpty());
    EXPECT_TRUE(w->lbuok->isVisibleTo(w));
    w->ds.kr_power = 30;
    w->refreshdiag();
    EXPECT_FALSE(w->lbuok->isVisibleTo(w));
}

TEST_F(DiagRedraw, ErrorsBlinkWhileTheyRiseAndRisingErrorsHideTheOkMarks) {
    version(350);
    w->ds.amp = 500;
    w->ds.kr4 = 100;
    std::vector<std::uint32_t> seen;
    for (int errors : {1, 2, 3, 3, 3}) {
        w->ds.errors = static_cast<std::uint64_t>(errors);
        w->refreshdiag();
        seen.push_back(diagui::colourOf(w->lbErr));
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{kRed, kBlack, kRed, kBlack, kBlack}));
    EXPECT_TRUE(w->lbampok->isVisibleTo(w)) << "no new errors";
    w->ds.errors = 4;
    w->refreshdiag();
    EXPECT_FALSE(w->lbampok->isVisibleTo(w));
}

TEST_F(DiagRedraw, UnchangedStatusWordLeavesTheLineAlone) {
    version(350);
    w->ds.status = 5;
    w->ds.lastStatus = -1;
    w->refreshdiag();
    EXPECT_TRUE(w->lbflstatus->text().endsWith(u("5 [00000000 00000101]")));
    w->lbflstatus->setText("kept");
    w->refreshdiag();
    EXPECT_EQ(w->lbflstatus->text(), "kept");
}

TEST_F(DiagRedraw, BarErrorTextForEqualPoints) {
    version(350);
    w->ds.lcur20 = w->ds.lcur4;
    w->refreshdiag();
    EXPECT_FALSE(w->lbIerr->isHidden());
    EXPECT_EQ(w->PBReser->value(), 0);
    w->ds.lcur20 = 9000;
    w->ds.L = 4000;
    w->refreshdiag();
    EXPECT_TRUE(w->lbIerr->isHidden());
    EXPECT_EQ(w->PBReser->value(), 600);
}

TEST_F(DiagRedraw, AnswersAreCountedByStatusAndTheCountersStartAgainTogether) {
    version(350);
    auto post = [this](int status) {
        auto* rez = new trez;
        rez->fl_rezdop = status;
        ASSERT_TRUE(platform::postMessage(w->handle(), WM_DIAG3, reinterpret_cast<platform::WParam>(rez), 1));
        platform::processMessages();
    };
    w->ds.transfers = 999;
    w->ds.errors = 4;
    post(0);
    EXPECT_EQ(w->lbTransfer->text(), "1");
    EXPECT_EQ(w->lbErr->text(), "0");
    for (int status : {3, 4, 5}) post(status);
    EXPECT_EQ(w->ds.transfers + w->ds.errors + w->ds.crcerrors, 1u) << "other statuses are not counted";
    w->lbTransfer->clear();
    post(4);
    EXPECT_EQ(w->lbTransfer->text(), "1") << "but redrawn";
}

TEST_F(DiagRedraw, EmulationSwitchWithoutAConnectionOnlyChangesItsLook) {
    dev_link->t_connect = 0;
    w->sbEmul->setEnabled(true);
    w->sbEmul->click();
    EXPECT_TRUE(w->sbEmul->isChecked());
    EXPECT_FALSE(fl_emul);
}

// Counts the paint events of a window and of everything inside it.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintCount() override { qApp->removeEventFilter(this); }
    std::map<std::string, int> painted;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* wd = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::Paint && wd != nullptr && (wd == window_ || window_->isAncestorOf(wd)))
            ++painted[wd->objectName().toStdString()];
        return false;
    }

private:
    QWidget* window_;
};

TEST_F(DiagRedraw, AnAnswerThatChangesNothingRepaintsNothing) {
    version(350);
    form->show();
    w->show();
    w->ds.setstatus = 0x04C0;  // supply, temperature and tilt shown
    w->ds.relays = 1;
    w->ds.L = 4000;
    w->ds.upower = 24;
    w->ds.temper = 21;
    w->ds.incl_ok = 1;
    w->ds.kr_angle = 5;
    w->ds.kr_tmax = 60;
    w->ds.status = 3;
    w->refreshdiag();
    w->refreshdiag();
    QCoreApplication::processEvents();
    {
        PaintCount count(w);
        w->refreshdiag();
        w->tbtfTimer();  // the placement timer keeps the window where it is, no more
        QCoreApplication::processEvents();
        EXPECT_TRUE(count.painted.empty()) << count.painted.begin()->first;
    }
    // What an answer does change is painted again, and the rest of the window is not.
    PaintCount count(w);
    w->ds.L = 3000;
    w->refreshdiag();
    QCoreApplication::processEvents();
    EXPECT_TRUE(count.painted.count("lbl") && count.painted.count("PbIout"));
    EXPECT_FALSE(count.painted.count("lbu") || count.painted.count("lbfk") ||
                 count.painted.count("lbflstatus"));
}

TEST_F(DiagRedraw, EditsKeepDigitsOnlyPastedTextIncluded) {
    w->edH->show();
    w->edH->setFocus();
    w->edH->insert("12a3 4");
    EXPECT_EQ(w->edH->text(), "1234");
}

}  // namespace
}  // namespace diagtest
