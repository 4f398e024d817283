// The sensor's CNF setup script vn<VN>.cnf in its folder: the zero level and the minimum-amplitude
// line block written as "w<register>,<value>" lines from the snapshot's parameter block, each in
// place of the first line for its register, and one "sbp" as the last line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "factory/station.h"

class TFotFile;

namespace factory {

// The script's lines with value set for register reg: the first line holding "w<reg>," replaced,
// else the line appended.
void setCnfLine(std::vector<std::string>& lines, int reg, int value);
// zl0line: zl0; block: kk01 .. kk01 + 15, kr3, kr3_1, n_kr3; with the values of shot.
void makecnf(Station& st, const std::string& sensdir, std::uint16_t sens_vn, const TFotFile& shot, bool block,
             bool zl0line);

}  // namespace factory
