// configs/man_dev.txt: the DEV values of REG 1..4 for the kav57 line, for the kav26_8x line and
// the defaults, one set a line. Read here once for every window that needs them: the production
// window (its climatic run and L0 raise and restore them) and the source generator (the "+GHz"
// values of init.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace factory {

using DevSet = std::array<std::uint16_t, 5>;

struct ManDevResult {
    int linesRead = 0;
};
// The sets from the file's first three lines (four numbers each, split at blanks); a line with
// fewer ends the reading. memoLines receives each set read as the production memo shows it.
ManDevResult parseManDev(const std::vector<std::string>& lines, DevSet& adev, DevSet& adev2, DevSet& adev_def,
                         std::vector<std::string>* memoLines);

// Reads configs/man_dev.txt (found without regard to case): adev and adev2 start at 0 and
// adev_def at 960 in every word, then take the file's sets. False when the file cannot be read.
bool readManDev(DevSet& adev, DevSet& adev2, DevSet& adev_def, std::vector<std::string>* memoLines = nullptr);

// The sets a run can raise and restore: the first four words of adev and of adev_def non-zero.
bool manDevComplete(const DevSet& adev, const DevSet& adev_def);

// Told when the sets are missing or incomplete.
inline constexpr const char* kManDevWarning =
    "man_dev.txt не найден или испорчен. Климат, L0, init.cpp будут сделаны некорректно!";

}  // namespace factory
