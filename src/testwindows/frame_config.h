// The factory test windows' configuration files: one value a line, by position. Each file is a
// table of its lines (what a line holds, how it is written, its default), how many lines must be
// there for the file to be taken, and the message shown when there are fewer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testwin {

enum class LineKind { Text, Integer, Decimal };

struct ConfLine {
    LineKind kind;
    // How the value is written: "%d", "%3.1f" (with the decimal mark in use); text as it is.
    const char* form;
    // The value before the file is read and of a line that is no number.
    double number = 0;
    // A line that is no number gives this instead, when it differs from the value before.
    std::optional<double> notNumber = std::nullopt;
};

struct ConfTable {
    const char* fileName;
    std::vector<ConfLine> lines;
    // A file of fewer lines is not taken.
    int required;
    // Shown when the file has fewer lines (number read, number required); empty: nothing shown.
    const char* tooShort;
};

// One value of each line: the text of a text line, the number of the others.
struct ConfValue {
    std::string text;
    double number = 0;
};
using ConfValues = std::vector<ConfValue>;

// The defaults of the table; a text line's default is given by the caller.
ConfValues confDefaults(const ConfTable& table, const std::string& defaultText = {});

// What reading a file came to: the lines it had (0 for a missing file) and whether it was taken.
struct ConfRead {
    int lines = 0;
    bool taken = false;
};
// Reads the file into values when it has the required lines; values stay as they were otherwise.
ConfRead readConf(const ConfTable& table, const std::filesystem::path& file, ConfValues& values);
// The lines of the file as written.
std::vector<std::string> confLines(const ConfTable& table, const ConfValues& values, char decimalMark);
// Writes the whole file through the crash-safe writer: false (error filled) when it failed.
bool writeConf(const ConfTable& table, const std::filesystem::path& file, const ConfValues& values,
               char decimalMark, std::string* error = nullptr);

// mconf.txt as the 3D window keeps it (folder, L, KNorm, pause, Akr) and as the single-sensor
// window does (its first three lines, no message).
extern const ConfTable kMan3dConf;
extern const ConfTable kManChConf;
// m2wconf.txt of the two-wire window: folder, pause, Akr, the RS-485 and FSK modem ports, the
// minimum-current test's set point.
extern const ConfTable kMan2wConf;
// mconf83fch.txt of the model-34 window: folder, L (a decimal), KNorm, pause, Akr, the bench
// ("ko" the corridor) and the model's expected zero level (0: the one the window has).
extern const ConfTable kMan83fchConf;

}  // namespace testwin
