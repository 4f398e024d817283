// The DSP parameter listing of the minimum-amplitude-line editor: the snapshot's firmware
// parameters in the notation of the firmware's parameter tables, after the init file of the
// snapshot's measuring mode. Works on the editor's values handed over in DspInput, so that it runs
// without the editor's window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TFotFile;

struct DspInput {
    std::array<std::string, 16> edres;  // the texts of edres0 .. edres15
    std::string edresk3;
    std::string edresk31;
    std::uint16_t prlz_nkr3 = 0;
    std::array<std::uint16_t, 16> prlz_kk01{};
    std::string cbsrc;       // the source folder's name (cbsrc.Text)
    bool monitorOn = false;  // the monitor window is live (TForm7::fl_MonitorOn)
};

struct DspResult {
    // False: a result field is not an integer; nothing was written.
    bool converted = false;
    // edresk3 and edresk31 as the editor keeps them (its prlz_kr3, prlz_kr31): whole 32-bit
    // integers, shown and handed on as typed.
    std::int32_t prlz_kr3 = 0;
    std::int32_t prlz_kr31 = 0;
    int initRez = -1;         // the generator's result, -1 when it was not called
    std::string listingPath;  // the listing written, empty when none
    std::string status;       // for the editor's status bar: why no listing was written
};

// Writes the init file (firmware 260 and later, a mode word of 1..5) and the listing; the register
// map is the one the snapshot's view had, afterwards as before.
DspResult writedsp(const DspInput& in, TFotFile& fot);

// The values the listing shows besides the parameter block's words.
struct DspListingValues {
    int R = 0, U = 0;
    int nkr3 = 0, kr3 = 0, kr31 = 0;
    std::array<std::uint16_t, 16> kk01{};
};
// The listing's lines (UTF-8) for the snapshot under the current register map.
std::vector<std::string> dspListingLines(const DspListingValues& v, const TFotFile& fot);
