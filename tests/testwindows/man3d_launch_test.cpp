// The 3D production window as the operator reaches it: the monitor's key arms the launcher, the
// window shows modal with its configuration read, and the monitor comes back when it closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <chrono>
#include <string>

#include "common/act_when.h"
#include "common/wait.h"
#include "monitor/monitor_sim_fixture.h"
#include "platform/ui/form.h"
#include "testwindows/fm_man3d.h"

namespace {

class Man3dLaunch : public monitortest::MonitorOnSim {};

TEST_F(Man3dLaunch, ShowsThroughTheMonitorsKeyWithItsConfiguration) {
    connect();
    writeConfig("xxx.txt", {"manufacture"});
    const std::string folder = exeDir.string();
    writeConfig("mconf.txt", {folder, "1500", "2,5", "3000", "2500"});
    Form7->hide();
    Form7->show();
    ASSERT_NE(fmMan3d.get(), nullptr);
    QString caption, distance, dir;
    const testutil::CloseEachShowing closer(
        "the 3D window shown modal", [] { return QApplication::activeModalWidget() == fmMan3d; },
        [&] {
            caption = fmMan3d->windowTitle();
            distance = fmMan3d->edl->text();
            dir = fmMan3d->dired1->text();
            fmMan3d->reject();
        },
        1, std::chrono::seconds(10), testutil::endActiveModal, std::chrono::milliseconds(10));
    ASSERT_TRUE(Form7->runShortcut(combo(Qt::ShiftModifier, Qt::Key_P)));
    EXPECT_EQ(Form7->fmsm, fmMan3d);
    ASSERT_TRUE(testutil::waitUntil([&] { return Form7->fmsm == nullptr; }, std::chrono::seconds(10)));
    EXPECT_EQ(closer.showings(), 1);
    EXPECT_EQ(caption, "Manufacture");
    EXPECT_EQ(distance, "1500");
    EXPECT_EQ(dir.toStdString(), folder);
}

}  // namespace
