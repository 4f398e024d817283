// The firmware loader as a user meets it in the started program: it lies within its page below
// the tabs, with every control of it and of the main window's address row within reach, the
// same size at every showing; a load says at once what it does; Enter in the file field opens no
// dialog; the page shown again behind an open monitor leaves the loader closed.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "common/connect_fixture.h"
#include "common/layout_check.h"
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
        add(5);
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

}  // namespace
}  // namespace progtest
