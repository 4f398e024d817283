// The DIP switch test of the KAV-8x window: the operator sets the board's three DIP switches all
// on, then all off, as the panel's picture shows, and presses "Next"; the window's own 100 ms
// timer reads the switches back at every tick.
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <iterator>

#include "factory/dip_switches.h"
#include "testwindows/stand_frame.h"

namespace testwin {

namespace {
constexpr int kStopped = -256;
}

int StandFrame::dipTest() {
    std::string line = nowText() + "> DIP SW : ";
    const int r = switchCheck(Tdipsw);
    line += factory::dipVerdict(r);
    addrep(line);
    station.memo(line);
    return r == 0 ? 1 : r;
}

void StandFrame::TdipswTimer() {
    if (sw_lock > 0) return;
    sw_lock = 1;
    if (sw_step == 0) openPanel();
    if (Btnext->isEnabled()) Btnext->setFocus();
    int v = 0;
    if (!factory::readDipSwitches(v) || run.fl_abort()) {
        pnsw->hide();
        sw_err = kStopped;
        Btnext->setEnabled(true);
        Tdipsw->stop();
        sw_lock = 0;
        return;
    }
    const int steps = static_cast<int>(std::size(factory::kDipWanted));
    if (sw_step > 0 && sw_next) {
        sw_err = factory::dipError(v, factory::kDipWanted[std::min(sw_step, steps) - 1]);
        sw_next = false;
    }
    if (sw_step > 1 || sw_err < 0) {
        Tdipsw->stop();
        pnsw->hide();
    } else {
        showSwitches(factory::kDipLevers, factory::kDipWanted[sw_step], v);
    }
    Btnext->setEnabled(true);
    sw_lock = 0;
}

}  // namespace testwin
