// The receive paths of a KAV-8x board (models 28 and 34) on the test stand: in path mode the
// firmware switches its receiver through twelve signal paths, one on at each write of 1 to
// path_next, back to the first at a write of 1 to path_reset, and shows the path in path_num;
// the amplitude word of the distance block (its third word) gives the path's amplitude, and on
// path 10 the receiver gain usil 0..3 sets it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

struct PathBoardSettings {
    // Each path's amplitude against its nominal one (1: nominal), and each gain setting's on
    // path 10.
    std::array<double, 12> pathRatio{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<double, 4> gainRatio{1, 1, 1, 1};
    // A board whose receiver never gets past this path (-1: none).
    int stuckAtPath = -1;
    // A board that comes up on a later path and lets this many resets pass unheard.
    int startPath = 0;
    int resetsIgnored = 0;
};

class PathBoard {
public:
    static constexpr int kPaths = 12;
    // The path whose amplitude the receiver gain sets.
    static constexpr int kGainPath = 10;

    PathBoard(const FirmwareRegisters& firmware, int model);
    // Whether the board has path mode at all (a KAV-8x board on firmware that knows it).
    bool present() const { return present_; }
    void setSettings(const PathBoardSettings& s) { settings_ = s; }
    // Power on: the path the board comes up on.
    void init(std::map<std::uint16_t, std::uint16_t>& regs);
    void written(std::uint16_t number, std::map<std::uint16_t, std::uint16_t>& regs);
    // A read of `start`.. with the amplitude word of the path under way, in path mode.
    void overlay(std::uint16_t start, std::vector<std::uint16_t>& values,
                 const std::map<std::uint16_t, std::uint16_t>& regs) const;
    int path() const { return path_; }
    // The amplitude the board shows now.
    int amplitude(const std::map<std::uint16_t, std::uint16_t>& regs) const;

private:
    void showPath(std::map<std::uint16_t, std::uint16_t>& regs) const;

    PathBoardSettings settings_;
    bool present_;
    int mode_, next_, num_, reset_, usil_, amp_;
    int path_ = 0;
    int resetsIgnored_ = 0;
};

}  // namespace sensorsim
