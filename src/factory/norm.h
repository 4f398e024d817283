// Post-processing of captured snapshots: normalisation (each averaged snapshot gets the unit's
// measured amplitude as its AKor and the station's KU), the comparison copies the firmware-constants
// generator looks for in the unit's CMP folder, and the gain-step ratios of test.txt. No sensor
// traffic: everything works on the files earlier runs left in the work folder. Also the rules of
// normalisation and comparison that depend on nothing but their arguments.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "factory/station.h"

// Amplitude table of a unit: 4 gains x 4 modes, four values a cell, the first filled by readampl.
using TAmplTable = std::array<std::array<std::array<double, 4>, 4>, 4>;  // [U][R-1][k]

// Reads the amplitude lines of an amplitude file: 0 read, 1 no file, 2 a bad line.
int readampl(const std::string& fileName, TAmplTable& table);

// An existing file or folder found without regard to case, part by part, so that what is new is
// made inside the folders that exist; the missing parts keep the program's spelling.
std::filesystem::path findExisting(const std::string& path);
// The folder found as findExisting finds it, made with its parents when missing; nullopt when it
// could not be made.
std::optional<std::filesystem::path> folderMade(const std::string& path);

// The position names of the position list, by index (okno .. oslo); empty outside it.
std::string positionName(int index);

// The amplitude correction a snapshot of gain step u and REG r gets. selectedModel is the model
// chosen in the window, model the run's model code, amp and osl the unit's ampl.txt and
// ampl_osl.txt tables, loaded the snapshot's own value (kept when no rule applies).
std::int32_t normAKor(int selectedModel, int model, int u, int r, const TAmplTable& amp,
                      const TAmplTable& osl, std::int32_t loaded);

// The tag a comparison copy's comment gets, e.g. " okno_U1_R1;" or " oslo_2_U3_R4;". The
// firmware-constants generator finds the copies by it.
std::string cmpPositionTag(const std::string& dir, int rng, int u, int r);

// True when the snapshot of (dir, rng, u, r) of a model goes into the All folder: the range-1
// okno snapshot of gain step 1 at the model's working REG, for the models that keep one.
bool allFolderTakes(int tip, int rng, const std::string& dir, int u, int r);

// The three ratio lines of test.txt: "U1/U0 = %4.1f; %s" with the given decimal mark.
std::string testRatioLine(int k, double ratio, const std::string& folder, char decimalMark);

namespace factory {

// What the post-processing page decides for Norm and Test.
struct NormOptions {
    // The unit list, each item as a number (0 for an item that is none).
    std::vector<std::uint16_t> units;
    // Every unit of the list ("Обработать все VNum"), else the run's man_vnum alone.
    bool all = false;
    // Fixed snapshot indices in place of the folder's last ("Быстро").
    bool fast = false;
    // The whole comparison plan, not only its short list ("Полный список").
    bool fullList = false;
    // The model chosen in the window (its code), which decides some corrections.
    int selectedModel = -1;
    // The run model's okno U/R template, [U][R-1]: the okno points a unit is expected to have.
    std::array<std::array<bool, 4>, 4> oknoTemplate{};
};

// What one Norm run keeps from point to point: the unit's amplitude tables and the snapshot
// writes that failed (the step then fails).
struct NormRun {
    int selectedModel = -1;
    TAmplTable Amp{}, OslAmp{};
    int normWriteErrors = 0;
};

// Gives the snapshot loaded in the station's snapshot object its AKor and KUsil and writes it back
// in place.
void NormFot(Station& st, NormRun& nr, std::uint8_t u, std::uint8_t r);
// Writes the loaded snapshot into the normalised tree (dest 0), the All folder (dest 1) or the
// unit's CMP folder (dest 2); throws when the target folder cannot be made.
void CopyFile(Station& st, NormRun& nr, const std::string& root, std::uint16_t vnum, const std::string& dir,
              int rng, int tip, int r, int u, int dest, std::uint16_t cmpind);
// Normalises and compares the captured snapshots of one unit or of every unit of the list, as the
// run's operation set asks.
StepResult Norm(Station& st, const NormOptions& o);
// Gain-step ratios of the ko30/ko45 amplitude files into CMP/test.txt.
StepResult Test(Station& st, const NormOptions& o);

}  // namespace factory
