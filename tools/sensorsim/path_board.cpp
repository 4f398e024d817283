/*
 * The receive-path model of a KAV-8x board: the constructor looks up the path registers in the
 * firmware tables and marks the board present only when the model and all four path registers fit.
 * `init` then puts the board on its start path, and `written` moves it on writes of 1 to path_next
 * or path_reset; both show the path in path_num. `overlay` patches the amplitude word into a
 * register read while path_mode holds 1, taking the path's table value or, on path 10, the one for
 * the current usil gain.
 */
#include "sensorsim/path_board.h"

#include <cmath>

namespace sensorsim {

namespace {
// The amplitudes a sound board shows on its twelve paths, and on path 10 at gain 0..3.
constexpr std::array<int, PathBoard::kPaths> kPathAmplitude{475,  827, 975, 810, 478,  870,
                                                            1090, 882, 540, 940, 1200, 886};
// Indexed by the usil value, and used only while the board is on path 10.
constexpr std::array<int, 4> kGainAmplitude{113, 1198, 3055, 8975};
constexpr int kKav8x = 28, kKav8xHart = 34;
// The amplitude is the distance block's third word.
constexpr int kAmplitudeWord = 2;

// A register not in the map reads as 0, so a write that was never stored never counts as a 1.
int word(const std::map<std::uint16_t, std::uint16_t>& regs, int number) {
    const auto it = regs.find(static_cast<std::uint16_t>(number));
    return it == regs.end() ? 0 : it->second;
}
}  // namespace

PathBoard::PathBoard(const FirmwareRegisters& f, int model)
    : mode_(f.number("path_mode")),
      next_(f.number("path_next")),
      num_(f.number("path_num")),
      reset_(f.number("path_reset")),
      usil_(f.number("usil")),
      amp_(f.number("l_dist") + kAmplitudeWord) {
    const int m = model & 0xFF;
    // Needs a model low byte of 28 or 34 and nonzero numbers for path_num, path_next, path_reset
    // and path_mode; otherwise every other method does nothing.
    present_ = (m == kKav8x || m == kKav8xHart) && num_ != 0 && next_ != 0 && reset_ != 0 && mode_ != 0;
}

void PathBoard::init(std::map<std::uint16_t, std::uint16_t>& regs) {
    if (!present_) return;
    path_ = settings_.startPath;
    resetsIgnored_ = settings_.resetsIgnored;
    showPath(regs);
}

void PathBoard::written(std::uint16_t number, std::map<std::uint16_t, std::uint16_t>& regs) {
    if (!present_) return;
    const int n = number;
    // The value is read back from `regs`, so the caller must store the write before calling this.
    const bool one = word(regs, n) == 1;
    if (n == reset_ && one) {
        // While this count is above zero, a reset only uses up one count: the path and path_num
        // stay as they are.
        if (resetsIgnored_ > 0) {
            --resetsIgnored_;
            return;
        }
        path_ = 0;
    } else if (n == next_ && one) {
        // With stuckAtPath 3, the path stops at 3; without it, it stops at path 11.
        const bool stuck = settings_.stuckAtPath >= 0 && path_ >= settings_.stuckAtPath;
        if (!stuck && path_ < kPaths - 1) ++path_;
    } else {
        return;
    }
    showPath(regs);
}

void PathBoard::showPath(std::map<std::uint16_t, std::uint16_t>& regs) const {
    regs[static_cast<std::uint16_t>(num_)] = static_cast<std::uint16_t>(path_);
}

int PathBoard::amplitude(const std::map<std::uint16_t, std::uint16_t>& regs) const {
    const int gain = word(regs, usil_);
    // On path 10 with usil 2 and ratio 1 this gives 3055; on path 0 with ratio 0.5 it gives
    // lround(237.5) = 238.
    if (path_ == kGainPath && gain >= 0 && gain < 4)
        return static_cast<int>(std::lround(kGainAmplitude[gain] * settings_.gainRatio[gain]));
    return static_cast<int>(std::lround(kPathAmplitude[path_] * settings_.pathRatio[path_]));
}

void PathBoard::overlay(std::uint16_t start, std::vector<std::uint16_t>& values,
                        const std::map<std::uint16_t, std::uint16_t>& regs) const {
    if (!present_ || word(regs, mode_) != 1) return;
    // With amp_ 102, start 100 and four values, index 2 is replaced; a read that misses the word
    // is left as it is.
    const int at = amp_ - start;
    if (at < 0 || at >= static_cast<int>(values.size())) return;
    values[static_cast<std::size_t>(at)] = static_cast<std::uint16_t>(amplitude(regs));
}

}  // namespace sensorsim
