/*
 * Describes each positional configuration file as a table and moves values between that table and
 * the file. confDefaults gives the starting values, readConf overwrites them from a file only when
 * it has the table's required line count, and confLines formats them back one line each, which
 * writeConf hands to the writer whole. Values are matched to lines by index, so a table's line
 * order is the file's.
 */
#include "testwindows/frame_config.h"

#include "link/devtypes.h"
#include "platform/delphi.h"
#include "platform/textfile.h"

namespace testwin {

const ConfTable kMan3dConf = {"mconf.txt",
                              {{LineKind::Text, ""},
                               {LineKind::Integer, "%d", 0},
                               {LineKind::Decimal, "%3.1f", 0},
                               {LineKind::Integer, "%d", 3000},
                               {LineKind::Integer, "%d", 2500}},
                              5,
                              "There are only %d parameters in mconf.txt, must be %d."};

// Three lines, all required, and an empty message, so a short file is refused with nothing shown.
const ConfTable kManChConf = {
    "mconf.txt",
    {{LineKind::Text, ""}, {LineKind::Integer, "%d", 0}, {LineKind::Decimal, "%3.1f", 0}},
    3,
    ""};

// Two lines here fall back differently from their defaults: a non-numeric second line gives 3000
// though it starts at 1000, and a non-numeric last line gives 0 though it starts at 3500.
const ConfTable kMan2wConf = {"m2wconf.txt",
                              {{LineKind::Text, ""},
                               {LineKind::Integer, "%d", 1000, 3000},
                               {LineKind::Integer, "%d", 2500},
                               {LineKind::Integer, "%d", 0},
                               {LineKind::Integer, "%d", 0},
                               {LineKind::Integer, "%d", 3500, 0}},
                              6,
                              "There are only %d parameters in m2wconf.txt, must be %d."};
const ConfTable kMan83fchConf = {"mconf83fch.txt",
                                 {{LineKind::Text, ""},
                                  {LineKind::Decimal, "%5.1f", 0},
                                  {LineKind::Decimal, "%3.1f", 0},
                                  {LineKind::Integer, "%d", 3000},
                                  {LineKind::Integer, "%d", 2500},
                                  {LineKind::Text, ""},
                                  {LineKind::Integer, "%d", 0}},
                                 7,
                                 "There are only %d parameters in mconf83fch.txt, must be %d."};

// Text lines take the caller's text; every line takes its table number, so kMan2wConf gives 1000
// for its second line.
ConfValues confDefaults(const ConfTable& table, const std::string& defaultText) {
    ConfValues v;
    for (const ConfLine& l : table.lines)
        v.push_back({l.kind == LineKind::Text ? defaultText : "", l.number});
    return v;
}

ConfRead readConf(const ConfTable& table, const std::filesystem::path& file, ConfValues& values) {
    ConfRead r;
    std::vector<std::string> lines;
    if (!platform::readTextLines(file, lines)) return r;
    r.lines = static_cast<int>(lines.size());
    // A short file returns its count so the caller can fill tooShort, for example 4 of 5 for
    // mconf.txt.
    if (r.lines < table.required) return r;
    // Grows values to one entry per table line, leaving the entries already there untouched.
    values.resize(table.lines.size());
    for (std::size_t i = 0; i < table.lines.size() && i < lines.size(); ++i) {
        const ConfLine& l = table.lines[i];
        switch (l.kind) {
            case LineKind::Text:
                values[i].text = lines[i];
                break;
            case LineKind::Integer:
                // A non-numeric line falls back to notNumber when it is set, else to the line's
                // default.
                values[i].number = platform::StrToIntDef(
                    lines[i], static_cast<std::int32_t>(l.notNumber.value_or(l.number)));
                break;
            case LineKind::Decimal:
                values[i].number = strtofloatdefx(lines[i], l.notNumber.value_or(l.number));
                break;
        }
    }
    r.taken = true;
    return r;
}

std::vector<std::string> confLines(const ConfTable& table, const ConfValues& values, char decimalMark) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < table.lines.size(); ++i) {
        const ConfLine& l = table.lines[i];
        // Values missing from the vector are written as empty text or zero.
        const ConfValue v = i < values.size() ? values[i] : ConfValue{};
        switch (l.kind) {
            case LineKind::Text:
                out.push_back(v.text);
                break;
            case LineKind::Integer:
                // The number is cast to int32, dropping any fraction: 2500.7 writes 2500.
                out.push_back(platform::Format(l.form, static_cast<std::int32_t>(v.number)));
                break;
            case LineKind::Decimal:
                out.push_back(platform::FormatV(l.form, {v.number}, decimalMark));
                break;
        }
    }
    return out;
}

bool writeConf(const ConfTable& table, const std::filesystem::path& file, const ConfValues& values,
               char decimalMark, std::string* error) {
    return platform::writeTextLines(file, confLines(table, values, decimalMark), error);
}

}  // namespace testwin
