// The rules of normalisation and comparison that depend on nothing but their arguments, so the
// tables of the production line can be checked without a window or a work tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "production/fm_manufacture.h"

// An existing file or folder found without regard to case, part by part, so that what is new is
// made inside the folders that exist; the missing parts keep the program's spelling.
std::filesystem::path findExisting(const std::string& path);
// The folder found as findExisting finds it, made with its parents when missing; nullopt when it
// could not be made.
std::optional<std::filesystem::path> folderMade(const std::string& path);

// The model's name as the model list shows it; empty for a code outside the list.
std::string modelListName(const QComboBox& list, int model);

// The position names of the position list, by index (okno .. oslo); empty outside it.
std::string positionName(int index);

// True when the model's okno gain/mode template ticks gain step u at REG r (the points a unit of
// the model is expected to have at okno).
bool oknoTemplateMarks(int model, int u, int r);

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
