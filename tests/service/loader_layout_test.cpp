// The firmware loader as a user meets it in the started program: it lies within its page below
// the tabs, with every control of it and of the main window's address row within reach, the
// same size at every showing; a load says at once what it does; Enter in the file field opens no
// dialog; the page shown again behind an open monitor leaves the loader closed; the protocol has
// the page's room and keeps its newest line in view.
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>

#include "common/connect_fixture.h"
#include "common/layout_check.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "link/tlog.h"
#include "monitor/form7.h"
#include "platform/ui/memo_lines.h"
#include "service/prog.h"

namespace progtest {
namespace {

class LoaderLayout : public connecttest::ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        sensorsim::SensorConfig c = linktest::sensorAt(5);
        c.programSlots.transfer.eraseMs = 300;  // no test here times the erase
        c.sessionDelayMs = 20;                  // nor the session's opening
        sim.bus.addSensor(c);
        start();
        fl_ext = true;  // no password question on the page
    }
    void TearDown() override {
        fl_ext = false;
        ConnectTest::TearDown();
    }
    void openFlashPage() {
        form->show();
        form->pc1->setCurrentWidget(form->flash);
        form->tcloseTimer();
    }

    // The loader's pauses for the sensor's erase and restart at the scale.
    testutil::ProgramTimeScale pauses{0.1};
};

TEST_F(LoaderLayout, TheLoaderLiesWithinItsPageAndEveryControlIsReachable) {
    form->show();
    typeAddress("5");
    form->BitBtn1Click();
    openFlashPage();
    ASSERT_TRUE(Prog->isVisible());
    Prog->FormPaint();
    auto onScreen = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    const QRect loader = onScreen(Prog);
    EXPECT_TRUE(onScreen(form->flash).contains(loader)) << "within the page, below the tabs";
    EXPECT_FALSE(loader.intersects(onScreen(form->Memo1))) << "the main window's log stays free";
    EXPECT_FALSE(loader.intersects(onScreen(form->MaskEdit1)));
    EXPECT_FALSE(loader.intersects(onScreen(form->pc1->tabBar())));
    EXPECT_GE(Prog->width(), Prog->minimumSizeHint().width()) << "room for every control";
    EXPECT_GE(Prog->height(), Prog->minimumSizeHint().height());
    for (const std::string& f : layoutcheck::faults(Prog)) ADD_FAILURE() << "loader: " << f;
    layoutcheck::keepPicture(form, "main_window_on_the_firmware_page");
    layoutcheck::keepPicture(Prog, "loader");
    const QSize first = Prog->size();

    // Another page and back: the loader goes with its page and comes back at the same size.
    ASSERT_TRUE(form->pc1Changing());
    form->pc1->setCurrentWidget(form->config);
    EXPECT_FALSE(Prog->isVisible());
    openFlashPage();
    ASSERT_TRUE(Prog->isVisible());
    Prog->FormPaint();
    EXPECT_EQ(Prog->size(), first);
}

TEST_F(LoaderLayout, ALoadSaysAtOnceWhatItDoesAndEnterInTheFileFieldOpensNoDialog) {
    typeAddress("5");
    form->BitBtn1Click();
    openFlashPage();
    ASSERT_TRUE(Prog->isVisible());
    Prog->Edit1->setText(QStringLiteral("/nonexistent/image.bin"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(Prog->Edit1, &enter);
    EXPECT_TRUE(dialogs.fileRequests().empty()) << "Enter is no click of \"Обзор\"";

    ASSERT_TRUE(Prog->BTWrit->isEnabled());
    const std::size_t mark = oplog->str1().size();
    Prog->BTWrit->click();
    const std::vector<std::string> lines(oplog->str1().begin() + static_cast<std::ptrdiff_t>(mark),
                                         oplog->str1().end());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "") << "the load's lines stand apart from the previous ones";
    EXPECT_EQ(lines[1], "Reading the image /nonexistent/image.bin ...");
}

TEST_F(LoaderLayout, ThePageShownAgainBehindAnOpenMonitorLeavesTheLoaderClosed) {
    typeAddress("5");
    form->BitBtn1Click();
    openFlashPage();
    ASSERT_TRUE(Prog->isVisible());
    form->CloseFlesh();
    Prog->Close();
    Form7->show();
    Form7->activateWindow();
    testutil::waitUntil([&] { return !form->isActiveWindow(); }, std::chrono::seconds(1));
    if (form->isActiveWindow()) GTEST_SKIP() << "this platform keeps the main window active";
    form->tcloseTimer();
    EXPECT_FALSE(Prog->isVisible()) << "the loader stays closed while the monitor is in front";
    Form7->hide();
}

// Whether the memo's last line lies wholly within what the memo shows.
bool lastLineInView(const TMemo* m) {
    QTextCursor end(m->document());
    end.movePosition(QTextCursor::End);
    const QRect r = m->cursorRect(end);
    return r.top() >= 0 && r.bottom() < m->viewport()->height();
}

std::string lastLine(const TMemo* m) {
    return m->document()->lastBlock().text().toStdString();
}

// A small image the loader takes: one block of payload, one trailer record (version 360).
std::string smallImage() {
    std::string f{'\x01', '\x02', '\x03', '\x00', '\x00', '\x00', '\x7e', '\x00'};
    f += std::string(126, '\x5a');
    f += std::string{'\x68', '\x01', '\x00', '\x00'};
    return f;
}

TEST_F(LoaderLayout, TheProtocolShowsItsNewestLineAndTakesThePagesRoom) {
    // The start-up's command-line run is over: it would close the page under the test.
    ASSERT_TRUE(testutil::waitUntil([&] { return !form->tcmdln->isActive(); }));
    typeAddress("5");
    form->BitBtn1Click();
    openFlashPage();
    ASSERT_TRUE(Prog->isVisible());
    Prog->FormPaint();
    const TMemo* memo = Prog->Memo1;
    EXPECT_GE(memo->viewport()->height(), 10 * memo->fontMetrics().lineSpacing())
        << "the page is made large enough for the protocol";

    // A taller window gives its page, and the page its protocol, the room.
    const int page = form->flash->height(), memoHeight = memo->height();
    auto taller = [&](int by) {
        form->resize(form->width(), form->height() + by);
        Prog->FormPaint();
        QCoreApplication::processEvents();
    };
    taller(200);
    ASSERT_GT(form->flash->height(), page);
    EXPECT_EQ(memo->height() - memoHeight, form->flash->height() - page);

    // Each load's path is wider than the memo: drawn, it brings the horizontal scroll bar.
    testutil::TempDir top{"kavmemo"};
    const std::filesystem::path dir = top / std::string(200, 'd');
    std::filesystem::create_directories(dir);
    testutil::writeBytes(dir / "junk.bin", std::string(4000, '\x11'));
    testutil::writeBytes(dir / "kav.bin", smallImage());
    Prog->CBTryReset->setChecked(false);
    struct Case {
        const char* file;
        const char* last;
    };
    for (const Case& c : {Case{"junk.bin", "This file is not a firmware"},
                          Case{"kav.bin", "Firmware has been burned successfully"}}) {
        SCOPED_TRACE(c.file);
        Prog->Edit1->setText(QString::fromStdString((dir / c.file).string()));
        Prog->BTWrit->click();
        Prog->grab();  // what the user sees: the lines in view are drawn
        QCoreApplication::processEvents();
        EXPECT_EQ(lastLine(memo), c.last);
        EXPECT_TRUE(lastLineInView(memo)) << "the newest line is in view";
        EXPECT_EQ(Prog->size(), form->flash->size()) << "the load kept the loader within its page";
    }
    EXPECT_TRUE(memo->horizontalScrollBar()->isVisible());

    // The window made small again: the protocol loses lines at its top, never its newest.
    taller(-200);
    EXPECT_EQ(memo->height(), memoHeight);
    EXPECT_TRUE(lastLineInView(memo));
    layoutcheck::keepPicture(Prog, "loader_after_a_load");
}

}  // namespace
}  // namespace progtest
