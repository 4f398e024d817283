// The source generator's rules on plain values: the settings file, the defaults by model and the
// presets, the sensor folders, and the readers of one sensor's factory results. The window
// (source_gen.h) feeds its controls through these, so every rule is testable without a window.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace srcgen {

// ---- settings file configs/srcdir.txt ----

constexpr int kSettingsLines = 19;

// The values the settings file keeps, as the window's edits and check boxes hold them.
struct Settings {
    std::string dirsource, dirwork;
    std::string reg, n0, nmax, lmin, nsp, height, ma4, ma20, leveldac;
    bool rtc = false;
    std::string dirsource2;
    bool cbin = false, cbout = false, cballvnum = false;
    std::string dirrab;
    bool cbrv = false;
};

// An edit's number, -1 when the text is not a (non-negative) number.
int editNumber(const std::string& text);
// A negative number empties the edit; a number outside lo..hi becomes def, or empties the edit
// when def is negative.
std::string ClampEdit(const std::string& text, int lo, int hi, int def);
// Checks and clamps the values in place, then gives the 19 lines of the file.
std::vector<std::string> SavePar(Settings& s);
// Applies line i only when there are more than i lines; NSP and the reserved line are not read.
void LoadPar(const std::vector<std::string>& lines, Settings& s);
// The list loading works on when the file is missing: both roots at the program's folder.
std::vector<std::string> defaultSettingsLines(const std::string& exeDir);
// "-1" (or any non-zero number, or "true") reads as true; anything else as false.
bool settingsBool(const std::string& text);

// ---- defaults by model and presets ----

// Model codes of the device-model table that the generator treats apart.
namespace model {
constexpr int k57HF = 13, k26HF = 15, k57K2_LC = 11, k3d = 16, k26HFF = 19, k57HFF = 20, k57K2_MS = 22,
              k81S = 23, k7k20 = 33, k83FCH = 34, k7_2new = 8, k39new = 6, kKav26_2 = 9;
}  // namespace model

struct ManualValues {
    std::string reg, n0, nmax, lmin, nsp;
};
// REG, N0, NMax, LMin and NSP as a model change sets them (NMax kept below NSP).
void modelDefaults(int model, bool onemode, ManualValues& v);
// The models whose REG is 2 while "Один режим" is clear.
bool isHighFrequencyModel(int model);

// One preset of the window. Model texts are names of the device-model table ("" none).
struct Preset {
    const char* name;
    const char* dsse;
    const char* model;
    const char* model2;
    const char* use;
    const char* define;
    bool cbNoFF, cbznt, cbvnzn, cbf3d, cbpyxch, cbUuse, cbrtc, cbother, cbIgnore, cbwfz, cbzpl;
};
extern const std::array<Preset, 6> kPresets;
// Boxes every preset clears and every preset checks, by control name.
extern const std::array<const char*, 7> kPresetOff;
extern const std::array<const char*, 8> kPresetOn;

// ---- sensor folders ----

struct FolderRule {
    std::string root;       // work root with a trailing '/'
    std::string modelName;  // text of the model list
    bool accepted = false;  // "Принятые"
    bool tmp = false;       // "..\tmp\" (wins over accepted)
};
std::string modelDir(const FolderRule& r);     // dir1
std::string acceptedDir(const FolderRule& r);  // dir2
std::string tmpDir(const FolderRule& r);       // dir3
// The folder holding the sensor folders, by the check boxes (with a trailing '/').
std::string sensorsDir(const FolderRule& r);
// The sensor folder of number n, found without regard to case when it exists.
std::string sensorFolder(const FolderRule& r, int n);
// A sub-path of a folder, found without regard to case ("CMP" and "cmp" are one folder).
std::string subPath(const std::string& folder, const std::string& rel);

constexpr int kMaxSensorNumbers = 1000;
// A sensor number is the 16-bit VN that init.cpp and the release names carry.
constexpr int kMaxSensorNumber = 65535;
// The sensor number of a folder name: plain decimal digits without a leading zero, 1..65535.
std::optional<int> sensorNumberOf(const std::string& name);
// The entries of a folder whose names are sensor numbers, ascending. Other names that read as a
// number ("016", "+16", "0x10", "$10", "70000") are passed over with a line to log.
std::vector<int> sensorNumbers(const std::filesystem::path& folder,
                               const std::function<void(const std::string&)>& log = {});

// ---- readers of one sensor's results ----

// Digits of the text in order, blanks and tabs skipped; "err" for any other character.
std::string DigitsOnly(const std::string& text);
// The zero offset of a line: the number between the first "=" and the next ";" (from the
// line's start without "="), -1 when missing or outside 201..9999.
int zl0FromLine(const std::string& line);

struct Zl0Source {
    std::string path;
    int line = 0;
};
// The file and line the zero offset is read from (ko6, else ko; report_man.txt for PyxCH).
Zl0Source zl0Source(const std::string& sensorDir, bool pyxch);
// -1 when the file, its line or a valid value is missing.
int readZl0(const std::string& sensorDir, bool pyxch);

// Lines 0 and 1 of cur.txt or incl.txt through DigitsOnly; nullopt when the file is missing,
// shorter than two lines or either line gives "err".
std::optional<std::pair<std::string, std::string>> readDigitPair(const std::string& path);
bool readRtcOk(const std::string& path);

// True when the line holds "VNum=" followed by the whole sensor number.
bool fzagIsFor(const std::string& line0, const std::string& vn);
// Index of the first item from the second on whose text contains the name (ignoring case), -1.
int matchFzItem(const std::vector<std::string>& items, const std::string& name);

// ZNum of a znum.txt line: -3 when it holds no positive number.
int znFromZnumLine(const std::string& line);
// ZNum of a sensor's cmp/znum.txt: -2 missing file, -3 no number.
int readZnumTxt(const std::string& sensorDir);

struct GetznInput {
    int n = 0;
    bool cond = false;    // the ZNum-file condition
    bool cbvnzn = false;  // ZNum=VNum
    bool cbznt = false;   // use znum.txt
    std::string sensorDir;
};
struct GetznResult {
    int zn = -1;
    bool showInEdit = false;  // the value goes into the ZNum edit
    bool fileExists = false;  // clears "FOT"
};
GetznResult getzn(const GetznInput& in);

// The ZNum that an init.cpp holds in "mo.znum1 = ...;", -1 when missing or not positive.
int GetZnFromInit(const std::string& path);

struct AutoZnumResult {
    int zn = 0;
    bool set = false;       // ZNum shown and its flag set
    bool clearZn0 = false;  // the ZNum0 field is emptied
};
// Numbering from ZNum0: k is the sensor's position in the list (-1 none).
AutoZnumResult AutoZnum(int zn0, int k, bool noFF);
// With "NoFF" a ZNum whose low byte is 0xFF is raised by one.
int skipFF(int zn);

// nmax1 limits by model code 0..44 and mode slot 1..5: [0] minimum, [1] default.
using Nmax1Table = std::array<std::array<std::array<std::uint16_t, 2>, 6>, 45>;
Nmax1Table parseNmax1(const std::vector<std::string>& lines);

// One line "<when> > ZNUM = <zn>;" into folder/znum.txt, the folder made when missing.
// False with error "Could not create <folder>" or the writer's error.
bool WriteZNTxt(const std::string& folder, int zn, const std::string& when, std::string* error);

}  // namespace srcgen
