// The board-test stand's Signals test: the receiver settings (modes) of a mode file per model and
// board revision, an averaged capture per mode filed as a snapshot in the boards' folders, the
// echo amplitude against the mode's window and the tracking count, and the amplitudes of modes
// that differ only in gain against their expected ratios.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "factory/board_kit.h"
#include "factory/kept_files.h"
#include "factory/station.h"

namespace factory {

struct SignalMode {
    int R = -1, U = -1, P = -1, dev = -1, min = -1, max = -1, amp = -1, sled = -1;
    double ku = -1.0;
};
constexpr int kSignalModes = 13;
struct SignalModes {
    std::array<SignalMode, kSignalModes> m{};
    // Kept from file to file when a file has no knorm line.
    double knorm = 0;
};

// The mode file's name for the kit: <model name>_<revision>.txt, the revision of the processor
// board for model 11 and of the microwave board for the others; the slot that gives it.
int modeRevisionSlot(int model);
std::string modeFileName(const KitSlots& kit);

// Reading a mode file's lines into the modes (set to their defaults first). The message is the
// one the operator is shown (empty: none); the modes read before it stay.
struct ModeFileRead {
    std::string message;
};
ModeFileRead readModeLines(const std::vector<std::string>& lines, const std::string& path, SignalModes& modes,
                           char decimalMark);

// The ratio check of the gain groups: 1 passed or not enough data, -2 failed; text says which.
int relamp(const SignalModes& modes, std::string& text);

// What the Signals test works on.
struct SignalBench {
    Station& st;
    const KitSlots& kit;
    const KitFolders& folders;
    SignalModes& modes;
    std::vector<std::string>& siglines;
    // A folder that could not be made: shown to the operator (false ends the test).
    std::function<void(const std::string&)> folderFailed;
    // The snapshots the test replaces, kept as they were (none: not kept), so that a run whose
    // result does not stand can put back those of the result that does.
    KeptFiles* replaced = nullptr;
};
// 1 passed, the negated error bits failed, -4 no mode file, 0 not run (line mode refused),
// kStoppedResult stopped by the operator.
int testSignal(SignalBench& b);

}  // namespace factory
