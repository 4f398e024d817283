#include "link/globals.h"

#include "link/tcol.h"

int fl_debug = 0;
std::atomic<bool> fl_suspend{false};
double pc_freq = 1000000.0;
char dec_sep = '.';
int delay_com = 50;

// Defined here rather than with the link, so that the units that only read the current device's
// values (the snapshot reader among them) link without the link's code.
tcol* dev_link = nullptr;

namespace {
// What routines read while no link exists (start-up, snapshot viewers, tests).
int g_verBP = 0;
int g_devTip = 0;
int g_noHartFsk = 0;
}  // namespace

int currentVerBP() {
    return dev_link ? dev_link->VerBP : g_verBP;
}
int currentDevTip() {
    return dev_link ? dev_link->dTip : g_devTip;
}
int currentNoHartFsk() {
    return dev_link ? dev_link->fl_nohartfsk : g_noHartFsk;
}
void setCurrentDevice(int verBP, int devTip, int noHartFsk) {
    g_verBP = verBP;
    g_devTip = devTip;
    g_noHartFsk = noHartFsk;
    if (dev_link) {
        dev_link->VerBP = verBP;
        dev_link->dTip = devTip;
        dev_link->fl_nohartfsk = noHartFsk;
    }
}
