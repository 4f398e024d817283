// The monitor window as a user meets it: every control within the window at its default and at
// its least size on both faces, a minimise and restore that leaves the running monitor and the
// main window alone, and the texts and intervals the window starts with.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "common/layout_check.h"
#include "mainwindow/main_form.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/monitor_sim_fixture.h"

namespace monitortest {
namespace {

// The side panel lies over the image's right edge on purpose (the image gives up less room
// than the panel takes).
const layoutcheck::Allowed kAllowed = {{"viewimage", "pmemo"}};

class MonitorLayout : public MonitorOnSim {
protected:
    void startLive() {
        connect();
        Form7->CBType->setCurrentIndex(graphtype::kExtended);
        Form7->BTStart->click();
        ASSERT_TRUE(Form7->fl_MonitorOn);
        ASSERT_TRUE(testutil::waitUntil([] { return Form7->sum > 0 && fot_file->reg == 9; },
                                        std::chrono::seconds(10)));
    }
    // Every control within the window, none over another, at the size the window has and at its
    // least size.
    static void expectEveryControlReachable(const char* face) {
        for (const bool least : {false, true}) {
            if (least) Form7->resize(Form7->minimumSize());
            const std::string at = std::string(face) +
                                   (least ? " at the least size " : " at the default size ") +
                                   std::to_string(Form7->width()) + "x" + std::to_string(Form7->height());
            for (const std::string& f : layoutcheck::faults(Form7, kAllowed))
                ADD_FAILURE() << at << ": " << f;
            layoutcheck::keepPicture(
                Form7, (std::string("monitor_") + face + (least ? "_least" : "_default")).c_str());
        }
    }
};

TEST_F(MonitorLayout, TheLiveFaceShowsEveryControlAtItsDefaultAndLeastSize) {
    startLive();
    fl_xxx = 0;
    // The journal and snapshot marks show beside the info lines.
    Form7->lbgur->show();
    Form7->lbfot->show();
    ASSERT_TRUE(testutil::waitUntil([] { return !Form7->lbSred->text().isEmpty(); }));
    EXPECT_GE(Form7->minimumWidth(), 800);
    EXPECT_GE(Form7->minimumHeight(), 400);
    expectEveryControlReachable("live");
}

TEST_F(MonitorLayout, TheViewerFaceShowsEveryControlAtItsDefaultAndLeastSize) {
    connect();
    Form7->hide();
    Form7->fl_FotView = true;
    Form7->show();
    // The lines of an extended-spectrum snapshot with its status bits, the journal's marks showing.
    fot_file->reg = 9;
    fot_file->VerBP = 70;
    Form7->ShowFotInfo();
    ASSERT_FALSE(Form7->lbf2->text().isEmpty());
    Form7->lbgur->show();
    Form7->lbfot->show();
    Form7->lbSred->setText(QString::fromUtf8("Средняя амплитуда =  123.4;"));
    expectEveryControlReachable("viewer");
    Form7->hide();
    Form7->fl_FotView = false;
}

// A minimised monitor comes back as it went: still running, maximised, its lines kept; and the
// main window is not taken down with it.
TEST_F(MonitorLayout, RestoringTheMinimisedMonitorKeepsItRunningAndLeavesTheMainWindow) {
    startLive();
    Form7->showMaximized();
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->isMaximized(); }));
    const QString level = Form7->lbL->text();
    ASSERT_FALSE(Form7->lbHint->isVisibleTo(Form7));

    Form7->setWindowState(Form7->windowState() | Qt::WindowMinimized);
    ASSERT_TRUE(Form7->isMinimized());
    form->FormActivate();  // the window manager activates the main window
    EXPECT_FALSE(form->isMinimized()) << "the main window stays as it was";

    // The task bar restores the monitor: the window system shows it again.
    Form7->setWindowState(Form7->windowState() & ~Qt::WindowMinimized);
    EXPECT_FALSE(Form7->isMinimized());
    EXPECT_TRUE(Form7->isMaximized());
    EXPECT_TRUE(Form7->fl_MonitorOn);
    EXPECT_FALSE(Form7->lbHint->isVisibleTo(Form7)) << "no start hint while a sensor is connected";
    EXPECT_TRUE(Form7->lbL->isVisibleTo(Form7));
    EXPECT_EQ(Form7->lbL->text(), level);

    // The program's restore (its task bar button) gives the monitor the state it had.
    Form7->setWindowState(Qt::WindowMinimized);
    form->AppRestore();
    EXPECT_EQ(Form7->windowState(), Qt::WindowMaximized);
}

// After zooming, the live frames' status lines carry the new scale.
TEST_F(MonitorLayout, TheLiveStatusLineKeepsTheZoomedScale) {
    startLive();
    for (int i = 0; i < 3; ++i) Form7->BTZoomOut->click();
    EXPECT_DOUBLE_EQ(fotwiev->KMass, 1.3);
    const int before = Form7->sum;
    ASSERT_TRUE(testutil::waitUntil([&] { return Form7->sum > before + 2; }, std::chrono::seconds(10)));
    EXPECT_NE(statusBar().find("K= 1.3;"), std::string::npos) << statusBar();
}

struct TextCase {
    const char* what;
    std::string shown;
    std::string expected;
};

TEST_F(MonitorLayout, TextsAndIntervalsAreTheProgramsOwn) {
    connect();
    TFotWiev& v = *fotwiev;
    v.SetFotType(9);
    v.KMass = 1990;
    v.ZoomOutY();
    const double past = v.KMass;
    v.ZoomOutY();
    const TextCase cases[] = {
        {"caption", Form7->windowTitle().toStdString(), "Просмотр фотографий v.8.981"},
        {"first journal interval", std::to_string(Form7->TGur->interval()), "10000"},
        {"a step by 40 below the top", std::to_string(past), std::to_string(2030.0)},
        {"the top", std::to_string(v.KMass), std::to_string(2000.0)},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.shown, c.expected) << c.what;
}

}  // namespace
}  // namespace monitortest
