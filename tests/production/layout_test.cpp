// The production window as a user meets it: every control within the window and none over
// another, opened as tall as its controls and a protocol of some lines want where the screen has
// the room, and the protocol memo taking whatever room the window gains.
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>

#include "common/layout_check.h"
#include "production/window_fixture.h"

namespace prodtest {
namespace {

TEST_F(WindowTest, EveryControlShowsAndTheProtocolTakesTheRoomThereIs) {
    w->show();
    for (int i = 0; i < 30; ++i) w->mlog->Add("line " + std::to_string(i));
    for (const std::string& f : layoutcheck::faults(w.get())) ADD_FAILURE() << f;
    layoutcheck::keepPicture(w.get(), "production");
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().height();
    EXPECT_GE(w->height(), std::min(w->sizeHint().height(), screen - 80)) << "opened at its least size";

    const int memo = w->mlog->height();
    const int pages = w->PgCtrlOperations->height();
    w->resize(w->width(), w->height() + 360);
    EXPECT_GE(w->mlog->height(), memo + 340) << "the protocol takes the room";
    EXPECT_EQ(w->PgCtrlOperations->height(), pages);
    for (const std::string& f : layoutcheck::faults(w.get())) ADD_FAILURE() << "taller: " << f;
}

}  // namespace
}  // namespace prodtest
