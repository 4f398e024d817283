// The stand windows' "Waiting..." indicator as the factory steps raise it through the station: one
// more dot each second while it stands, and taken out again, by the 3D stand the last line only,
// by the KAV-8x window every line that holds it.
#include "stand_fixture.h"
#include "testwindows/fm_man3dch.h"
#include "testwindows/fm_man_pyxch.h"

namespace standtest {
namespace {

class StandWaiting : public StandOnSim {
protected:
    template <class W>
    void check(W& window, const char* confName, bool everyLine) {
        start(window, board(16), confName);
        w->mlog->Add("Waiting... an earlier line");
        const std::vector<std::string> before = memo();
        w->mlog->Add("RTC test");
        w->station.logwait(true);
        EXPECT_TRUE(w->tlog->isActive()) << "the dot timer runs while the indicator stands";
        w->tlogTimer();
        w->tlogTimer();
        EXPECT_EQ(memo().back(), "Waiting.....");
        w->station.logwait(false);
        EXPECT_FALSE(w->tlog->isActive());
        std::vector<std::string> left = before;
        if (everyLine) std::erase_if(left, [](const std::string& l) { return l.starts_with("Waiting..."); });
        left.push_back("RTC test");
        EXPECT_EQ(memo(), left);
        w->station.logwait(true);
        w->hide();
        EXPECT_FALSE(w->tlog->isActive()) << "no timer runs while the window is hidden";
    }
};

TEST_F(StandWaiting, ThreeDStandTakesOutTheLastLine) {
    check(fmMan3dch, "m3dconf.txt", false);
}

TEST_F(StandWaiting, Kav8xWindowTakesOutEveryLine) {
    check(fmManPYXch, "mpyxconf.txt", true);
}

}  // namespace
}  // namespace standtest
