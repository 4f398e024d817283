// The reference distance of each model: the target distance its production tests are made at,
// by device-table row, from configs/lptlk.txt over the built-in defaults; and the distance a
// test window takes from it.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace factory {

// The reference distance of a model code before lptlk.txt is read (0: none).
double lptlkDefault(int code);
// The defaults by device-table row (element row + 1; element 0 serves a name outside the table).
std::array<double, 39> lptlkDefaults();
// lptlk.txt and flangew.txt: values into table[row + 1]; a line without ";" or with no number
// between 0 and 10000 keeps its row's value.
void parseDistanceTable(const std::vector<std::string>& lines, double* rowValues, int rows, char decimalMark);
// The defaults, then configs/lptlk.txt over them; a file of fewer than 37 lines says so.
void lptlk_init(std::array<double, 39>& lptlk);
// The reference distance of a model code from the table.
double referenceDistance(const std::array<double, 39>& lptlk, int code);
// The distance a two-wire test is made at: the one typed, or the model's reference distance when
// that is shorter by more than 0.1 mm and the sensor is not on the corridor bench (asked only
// then).
template <class CorridorCheck>
double clampedDistance(double typed, double reference, CorridorCheck onCorridor) {
    return reference < typed - 0.1 && !onCorridor() ? reference : typed;
}

}  // namespace factory
