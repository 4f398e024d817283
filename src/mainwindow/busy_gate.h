// The program's busy gate: one word per operation that talks to the sensor at length. A word is
// 1 while its operation runs; the gate is their 16-bit sum, and every handler that would start
// a device operation tests it first and does nothing (or waits for its next timer tick) while it
// is set. The message pumps inside the waits re-enter handlers; this is what keeps them apart.
#pragma once

#include <cstdint>

struct TBusyWords {
    std::uint16_t fl_sdswitch = 0;     // the SD-card switch handler
    std::uint16_t fl_getfot = 0;       // debug snapshots are collected
    std::uint16_t fl_gotohart = 0;     // the HART connection is being ended
    std::uint16_t fl_cmdln = 0;        // the command-line dispatcher
    std::uint16_t fl_flashpage = 0;    // the page worker opens the firmware page
    std::uint16_t fl_activate = 0;     // the activation worker
    std::uint16_t fl_diagpage = 0;     // the page worker opens the diagnostics page
    std::uint16_t fl_readconf = 0;     // a configuration page is read
    std::uint16_t fl_connect = 0;      // the OK button's connection
    std::uint16_t fl_search = 0;       // the search button
    std::uint16_t fl_writeconf = 0;    // the configuration is written
    std::uint16_t fl_sbpconf = 0;      // the parameter block is saved
    std::uint16_t fl_progsbp = 0;      // the firmware window's parameter-set button
    std::uint16_t fl_proginf = 0;      // ... its information button
    std::uint16_t fl_progreset = 0;    // ... its reset button
    std::uint16_t fl_progslp = 0;      // ... its boot-program button
    std::uint16_t fl_progwrit = 0;     // ... its write button
    std::uint16_t fl_monstarting = 0;  // the monitor window starts its live monitor
    std::uint16_t fl_regmonstart = 0;  // the monitor window starts or stops its register monitor
    std::uint16_t fl_emulswitch = 0;   // the diagnostics window switches the emulation on or off

    // The 16-bit sum of the words.
    std::uint16_t sum() const;
};

// The words of the whole program (the main window, the monitor and the firmware window set
// them).
extern TBusyWords busy;

// 1 while leaving a tab closes the diagnostics or firmware window. Not part of the sum: the page
// worker waits on it separately.
extern std::uint16_t fl_pagechange;

// Sets an operation's word for a scope and clears it however the scope is left.
class BusyWord {
public:
    explicit BusyWord(std::uint16_t& word) : word_(word) { word_ = 1; }
    ~BusyWord() { word_ = 0; }
    BusyWord(const BusyWord&) = delete;
    BusyWord& operator=(const BusyWord&) = delete;

private:
    std::uint16_t& word_;
};
