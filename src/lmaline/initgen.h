// The init.cpp generator: a sensor's firmware constants file made from a template init.cpp of a
// firmware source folder, the firmware's register header and the sensor's parameter block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lmaline/initgen_header.h"
#include "lmaline/initgen_lines.h"

// (key, line) pairs; a template line of the case block whose lower-case text holds the key is
// replaced by the line. The list ends at the first empty key.
using InitKeyLines = std::vector<std::pair<std::string, std::string>>;

// The generator's inputs, in the order and under the names its callers know them by. Folders end
// with '/' or not; paths are joined with one '/'.
struct WriteInitArgs {
    bool fl_ask = false;  // ask before using an older header; name the output init.cpp
    std::string src_sub;  // template sub-folder of src_dir (may be empty)
    std::string src_dir;
    std::string hdr_dir;  // folder of modbus<ver>.h when ver is nonzero
    std::string out_dir;
    std::string out_dir2;  // receives a copy named init.cpp; empty for none
    std::string fzag_name;
    std::uint16_t ver = 0;  // the parameter block's firmware version; 0: the header of the template folder
    // The parameter block: word i is register znum + i. The soft_conf word may be changed in it.
    std::span<std::uint16_t> per;
    std::span<const std::uint16_t> present;  // nonzero: that position's value may be written
    std::uint16_t per_count = 0;
    std::array<const initgen::SmArray*, 5> sm{};  // slot 1..5, null when absent
    std::array<const initgen::SnArray*, 5> sn{};
    const initgen::LoopGains* glp = nullptr;
    const InitKeyLines* keylines = nullptr;
};

struct WriteInitTexts {
    std::string vbp_line;
    std::string verbp1_line;
    std::string msg;
};

// Result codes.
namespace initrez {
constexpr std::uint16_t kOk = 0;
constexpr std::uint16_t kNoTemplate = 1;
constexpr std::uint16_t kCannotWrite = 2;
constexpr std::uint16_t kSoftConf = 3;
constexpr std::uint16_t kCopyFailed = 4;
constexpr std::uint16_t kOlderHeaderRefused = 9;
constexpr std::uint16_t kNoHeader = 10;
constexpr std::uint16_t kNoFzag = 13;
constexpr std::uint16_t kShortFzag = 14;
constexpr std::uint16_t kNoFzagEnd = 15;
constexpr std::uint16_t kBadDefine = 255;
}  // namespace initrez

// Makes the init file. Besides the files it sets the register map for the header's version (the
// caller puts its own map back), logs two lines and refills hdr_params. The output is written
// whole after the line pass: a failed generation leaves no new file and an older one whole.
std::uint16_t writeinit(const WriteInitArgs& a, WriteInitTexts& out);
