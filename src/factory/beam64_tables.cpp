// The 64-beam window's tables: 7k20.txt (the stand position of each beam) and testampl.txt (each
// channel's amplitude multiplier and minimum amplitude).
#include <string_view>

#include "factory/beam64.h"
#include "link/devtypes.h"
#include "platform/delphi.h"
#include "platform/textfile.h"

namespace factory {

namespace {
constexpr int kAngleColumns = 3;  // each followed by a tab
constexpr std::size_t kTestamplLines = 2 * kBeamCount;

// The columns of a 7k20.txt line that a tab ends; the text after the last tab is no column.
std::vector<std::string> tabColumns(const std::string& line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', from)) {
        out.push_back(line.substr(from, tab - from));
        from = tab + 1;
    }
    return out;
}

// A testampl.txt value: the line up to its first blank, tab or ';'.
std::string valueOf(const std::string& line) {
    return line.substr(0, line.find_first_of(" \t;"));
}
}  // namespace

bool read7k20(const std::filesystem::path& file, Beam64Tables& t, std::vector<std::string>& messages) {
    for (BeamAngles& a : t.angles) a = {};
    std::vector<std::string> lines;
    if (!platform::readTextLines(file, lines)) {
        messages.push_back("Error: file 7k20.txt not found");
        return false;
    }
    if (lines.size() != static_cast<std::size_t>(kBeamCount)) {
        messages.push_back(
            platform::Format("Error: 7k20.txt %d lines of 64", static_cast<int>(lines.size())));
        return false;
    }
    for (int i = 0; i < kBeamCount; ++i) {
        const std::vector<std::string> cols = tabColumns(lines[static_cast<std::size_t>(i)]);
        double vertical = 0, horizontal = 0;
        if (cols.size() < static_cast<std::size_t>(kAngleColumns) || !strtofloatx(cols[1], vertical) ||
            !strtofloatx(cols[2], horizontal)) {
            messages.push_back(platform::Format("Error: 7k20.txt line %d", i + 1));
            return false;
        }
        t.angles[static_cast<std::size_t>(i)] = {horizontal, vertical};
    }
    return true;
}

bool readTestampl(const std::filesystem::path& file, Beam64Tables& t, std::vector<std::string>& messages) {
    std::vector<std::string> lines;
    if (!platform::readTextLines(file, lines)) {
        messages.push_back("Error: file testampl.txt not found");
        return false;
    }
    if (lines.size() < kTestamplLines) {
        messages.push_back(
            platform::Format("Error: testamp.txt %d lines of 128", static_cast<int>(lines.size())));
        return false;
    }
    bool ok = true;
    for (int c = 0; c < kBeamCount && ok; ++c) {
        const std::string& line = lines[static_cast<std::size_t>(c)];
        double k = 0;
        if (!strtofloatx(valueOf(line), k)) {
            messages.push_back("!!!! Testampl err: " + line);
            ok = false;
            break;
        }
        t.multiplier[static_cast<std::size_t>(c)] = k;
    }
    for (int c = 0; c < kBeamCount; ++c)
        t.threshold[static_cast<std::size_t>(c)] =
            platform::StrToIntDef(valueOf(lines[static_cast<std::size_t>(kBeamCount + c)]), 0);
    return ok;
}

}  // namespace factory
