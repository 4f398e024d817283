// The line pass of the init.cpp generator: the template copied line by line, with the marked
// lines rewritten from the sensor's values. Works on the template's bytes; only the lines it
// writes itself are Windows-1251.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lmaline/initgen.h"

namespace initgen {

// A hardware description of this many lines or fewer (its comment line counted) is not a whole
// one: an init.cpp without its hardware block would build and run wrongly.
constexpr std::size_t kFzagMinLines = 100;

struct PassInput {
    const WriteInitArgs& args;
    const std::vector<std::string>& tpl;
    // The fzag list with its comment line first; null when there is none.
    const std::vector<std::string>* fzag = nullptr;
    int V0 = 0, V1 = 0;     // the template's init version
    int F0 = 0, F1 = 0;     // the fzag file's version
    std::string appMarker;  // "#ifdef SH_…", empty when no application is chosen
    std::uint16_t tipWord = 0;
};

// The lines to write; result 0, or 15 (msg set) when a fzag block finds no "fzag end".
std::uint16_t linePass(const PassInput& in, std::vector<std::string>& out, std::string& msg);

// The parameter-substitution rule on one line. The case block's form also respects a comment
// (`comment`: 1-based position of the template line's first "//", 0 for none) before the match and
// the map's parameter count.
std::string substituteParam(const WriteInitArgs& a, std::string line, bool caseBlock,
                            std::size_t comment = 0);

// The parameter-block word at a position, 0 beyond the block.
std::uint16_t perWord(const WriteInitArgs& a, int position);
bool isPresent(const WriteInitArgs& a, int position);

}  // namespace initgen
