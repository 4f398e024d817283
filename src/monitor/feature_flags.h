// The feature-flag file configs/xxx.txt: free text whose lines switch on production, developer,
// board-test and display options by the substrings they contain.
#pragma once

#include <cstdint>

// Bits of the flag word, by the key that sets them.
namespace xxxflag {
constexpr int manufacture = 0x1;
constexpr int vexor = 0x2;
constexpr int znumToFlash = 0x4;
constexpr int chman = 0x8;
constexpr int tag = 0x10;
constexpr int pcbtest = 0x20;
constexpr int pomeha = 0x40;
constexpr int sled = 0x80;
constexpr int ball = 0x200;
constexpr int nolma = 0x400;
constexpr int ampsig = 0x800;
constexpr int minl = 0x1000;
}  // namespace xxxflag

// The flag word the main window read at start; every window tests its bits.
extern int fl_xxx;

// The raised baud rate for scripts from the file's "hispd" line; 0 without one.
extern int hispd_baud;

// Reads configs/xxx.txt and returns its flag word (0 when the file is missing); sets hispd_baud.
int GetXxxFlags();
