#include "link/globals.h"

int fl_debug = 0;
std::atomic<bool> fl_suspend{false};
double pc_freq = 1000000.0;
char dec_sep = '.';
int delay_com = 50;

namespace {
int g_verBP = 0;
int g_devTip = 0;
int g_noHartFsk = 0;
}  // namespace

int currentVerBP() {
    return g_verBP;
}
int currentDevTip() {
    return g_devTip;
}
int currentNoHartFsk() {
    return g_noHartFsk;
}
void setCurrentDevice(int verBP, int devTip, int noHartFsk) {
    g_verBP = verBP;
    g_devTip = devTip;
    g_noHartFsk = noHartFsk;
}
