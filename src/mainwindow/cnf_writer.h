// The CNF script writers of the minimum-amplitude-line editor: they store the line tuned on a
// snapshot as scripts that replay the same register writes on the sensor later. The scripts
// describe the snapshot (its address, factory number, firmware version and model), not the
// sensor that happens to be connected.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What the writers read: the snapshot, the drawing's interference line, and the editor's fields
// and working values.
struct CnfWriterInput {
    // The snapshot (fot_file).
    int nd = 0;
    int VerBP = 0;
    int model = 0;
    std::string path;                // the snapshot folder
    std::vector<std::uint16_t> per;  // per[i] is register znum + i; per[0] the factory number
    bool fl_pomuse = false;
    std::array<std::uint16_t, 101> pack_pom{};
    int packpom_ln = 40;
    std::array<std::uint16_t, 2001> pomeha{};  // the drawing's interference line
    // The editor.
    std::array<std::string, 16> edres;  // kk01 multipliers as typed
    std::string edresk3, edresk31;      // far-zone levels as typed
    std::uint16_t nkr3 = 0;
    std::uint16_t n01 = 0;
    bool cbCutBall = false;
    bool cballfot = false;
    bool monitorOn = false;  // the live monitor runs: scripts go beside the program
    std::string date;        // the day in the file names (dd.MM.yyyy)
};

// The editor's values as the writers read them from its fields.
struct CnfEditorValues {
    std::array<std::uint16_t, 16> kk01{};
    std::uint16_t kr3 = 0;
    std::uint16_t kr31 = 0;
};

// Results of the writers.
constexpr int kCnfWritten = 0;
constexpr int kCnfOpenFailed = 1;  // an existing script could not be loaded; nothing written
constexpr int kCnfBadField = 2;    // a field is not an integer; nothing written
constexpr int kCnfSaveFailed = 3;
constexpr int kCnfNotApplicable = 4;  // writecnf3d: not a firmware 95+ model 16 or 33 snapshot

// The per-sensor script of the day (and for model 33 its fast twin). fl_newcnf starts the day's
// script afresh and is cleared. values receives what the fields held.
int writecnf(const CnfWriterInput& in, bool& fl_newcnf, CnfEditorValues& values);
// The channel-selecting script (models 16 and 33, firmware 95 and later).
int writecnf3d(const CnfWriterInput& in, CnfEditorValues& values);

// Puts line in place of the first line that holds key (as a whole token: "d5" does not match
// "d55") and deletes every further match; appends it when none matches. Returns its index.
int addcnfline(std::vector<std::string>& list, const std::string& key, const std::string& line);

// The script names of a snapshot.
std::string cnfMainName(int nd, int zn, const std::string& date);
std::string cnfFastName(int nd, int zn, const std::string& date);
std::string cnf3dName(int nd, int zn, const std::string& date);
// Today in the fixed form the names use.
std::string cnfToday();
