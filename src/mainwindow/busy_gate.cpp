/*
 * Defines the shared busy words and the separate page-change word, and sums the twenty operation
 * words into the gate's 16-bit total; fl_pagechange is left out.
 */
#include "mainwindow/busy_gate.h"

TBusyWords busy;
std::uint16_t fl_pagechange = 0;

std::uint16_t TBusyWords::sum() const {
    const std::uint16_t words[] = {
        fl_sdswitch,  fl_getfot,  fl_gotohart, fl_cmdln,       fl_flashpage,   fl_activate,   fl_diagpage,
        fl_readconf,  fl_connect, fl_search,   fl_writeconf,   fl_sbpconf,     fl_progsbp,    fl_proginf,
        fl_progreset, fl_progslp, fl_progwrit, fl_monstarting, fl_regmonstart, fl_emulswitch,
    };
    std::uint16_t total = 0;
    // Each step is cast back to 16 bits, so the total wraps modulo 65536.
    for (std::uint16_t w : words) total = static_cast<std::uint16_t>(total + w);
    return total;
}
