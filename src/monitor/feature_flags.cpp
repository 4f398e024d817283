#include "monitor/feature_flags.h"

#include <string>
#include <vector>

#include "link/devtypes.h"
#include "platform/paths.h"
#include "platform/textfile.h"

int fl_xxx = 0;

int hispd_baud = 0;

namespace {

struct FlagKey {
    const char* key;  // case-sensitive, anywhere in a line
    int bit;
};
constexpr FlagKey kFlagKeys[] = {
    {"manufacture", xxxflag::manufacture},
    {"vexor", xxxflag::vexor},
    {"znum to flash", xxxflag::znumToFlash},
    {"chman", xxxflag::chman},
    {"tag", xxxflag::tag},
    {"pcbtest", xxxflag::pcbtest},
    {"pomeha", xxxflag::pomeha},
    {"sled", xxxflag::sled},
    {"ball", xxxflag::ball},
    {"nolma", xxxflag::nolma},
    {"ampsig", xxxflag::ampsig},
    {"minl", xxxflag::minl},
};

// All decimal digits of the line in their order, read as one number. A run of digits too long
// for an int gives 0 rather than a wrapped value.
int digitsOf(const std::string& line) {
    long long value = 0;
    for (char c : line) {
        if (c < '0' || c > '9') continue;
        value = value * 10 + (c - '0');
        if (value > 0x7FFFFFFF) return 0;
    }
    return static_cast<int>(value);
}

}  // namespace

int GetXxxFlags() {
    hispd_baud = 0;
    const auto file = platform::resolveCaseInsensitive(exesubdir("configs") + "/xxx.txt");
    std::vector<std::string> lines;
    if (!platform::readTextLines(file, lines)) return 0;
    int flags = 0;
    for (const auto& line : lines) {
        for (const auto& k : kFlagKeys)
            if (line.find(k.key) != std::string::npos) flags |= k.bit;
        if (line.find("hispd") != std::string::npos) hispd_baud = digitsOf(line);
    }
    return flags;
}
