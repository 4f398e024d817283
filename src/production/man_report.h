// The final report's rules that need no sensor: the per-model tolerance and Bluetooth check, the
// register of reported units (ZNM.txt), and the texts made of the configuration name words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "factory/hwconfig.h"

// The zero-level tolerance of the report check, millimetres.
double reportZeroTolerance(int model);
// Models whose Bluetooth module number the report checks.
bool reportChecksBluetooth(int model);

// ZNM.txt after adding unit (znum, vnum). lines: the file as loaded (empty when there is none);
// damaged is set when a file of fewer than 4 lines was dropped. The unit's earlier line is
// replaced, the count follows the unit lines, and the lines are sorted case-insensitively in
// Windows-1251 order (the blank-led headings ahead of the units).
std::vector<std::string> updateZnm(std::vector<std::string> lines, const std::string& now,
                                   const std::string& model, int znum, int vnum, bool& damaged);

// "FZAG: " and the configuration name words as the sensor holds them: two characters a word, low
// byte first, blanks and zero bytes included.
std::string reportFzagLine(const std::uint16_t* words, int count);
