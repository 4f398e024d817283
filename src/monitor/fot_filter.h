// The snapshot viewer's filter: which snapshots of a folder the viewer shows, searches and
// averages.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

class TFotFile;

// The comment of every averaged snapshot begins with this text (the production and factory
// windows write it too).
inline const std::string avsp_prefix = "Average spectrum: ";

// The criteria as the view options and the monitor window hold them. An optional criterion
// applies only while its field in the options holds text.
struct FotFilter {
    std::bitset<256> types;  // snapshot kinds shown
    bool byAddress = false;
    std::uint8_t address = 0;
    bool byNumber = false;
    std::uint16_t number = 0;
    bool byF0 = false;
    std::int32_t f0 = 0;
    std::string commentPrefix;  // empty: any comment
    std::bitset<256> regs;      // measuring modes of extended spectra; none set: any
    bool averaging = false;     // averaged snapshots are not averaged again
};

// True when the snapshot passes every criterion.
bool fotMatches(const TFotFile& s, const FotFilter& f);

// The monitor window's filter applied to the snapshot now in fot_file.
bool FotMatchesFilter();
// The monitor window's filter as it stands.
FotFilter currentFotFilter();
