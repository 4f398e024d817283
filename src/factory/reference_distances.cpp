/*
 * Builds the table of reference distances by device-table row: first from the built-in defaults
 * chosen by model code, then from the lines of configs/lptlk.txt wherever a line holds an
 * acceptable number. Row r lives at element r + 1 and element 0 stays 0, so a lookup with row -1
 * lands on element 0. referenceDistance turns a model code into its row through getdevindexbycode.
 * Until lptlk_init has run, a caller's table holds only what it was given.
 */
#include "factory/reference_distances.h"

#include "link/devtypes.h"
#include "link/globals.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/textfile.h"

namespace factory {

namespace {
// A list shorter than this misses models of the device table.
constexpr std::size_t kFullList = 37;
}  // namespace

// The reference distance of each model code before lptlk.txt is read.
double lptlkDefault(int code) {
    // Codes share a distance by falling through; a code not listed gets 0.
    switch (code) {
        case 1:
            return 3203;
        case 2:
        case 3:
            return 3216;
        case 4:
        case 7:
            return 3094;
        case 5:
        case 6:
        case 9:
            return 3035;
        case 8:
        case 11:
        case 17:
        case 20:
        case 21:
            return 3202;
        case 10:
        case 16:
            return 10;
        case 12:
        case 13:
            return 2919;
        case 14:
        case 15:
            return 2822.6;
        case 18:
        case 19:
            return 3093.1;
        case 22:
            return 2831.5;
        case 23:
        case 25:
        case 27:
        case 29:
        case 42:
        case 44:
            return 3104.5;
        case 24:
        case 26:
        case 28:
        case 30:
        case 41:
        case 43:
            return 2821;
        case 39:
        case 40:
            return 3000;
        default:
            return 0;
    }
}

std::array<double, 39> lptlkDefaults() {
    std::array<double, 39> t{};
    // Element 0 is never written here, so it keeps the 0 of the value-initialised array.
    for (int row = 0; row < kDevTypeCount; ++row) t[row + 1] = lptlkDefault(devtypes[row].id);
    return t;
}

void parseDistanceTable(const std::vector<std::string>& lines, double* rowValues, int rows,
                        char decimalMark) {
    // Line i feeds row i. Lines beyond `rows` are ignored, and rows beyond the last line keep the
    // value they had.
    for (int i = 0; i < rows && i < static_cast<int>(lines.size()); ++i) {
        const std::string& line = lines[i];
        const auto semi = line.find(';');
        if (semi == std::string::npos) continue;
        std::string v = platform::Trim(line.substr(0, semi));
        // The other mark is swapped in, so "3203.5" becomes "3203,5" when the mark is ','. Only
        // the first occurrence is replaced.
        const char from = decimalMark == ',' ? '.' : ',';
        if (const auto at = v.find(from); at != std::string::npos) v[at] = decimalMark;
        double x = 0;
        // The bounds are exclusive: 0, 10000 and text that does not parse all leave the row's
        // earlier value.
        if (platform::TryStrToFloat(v, x, decimalMark) && x > 0 && x < 10000) rowValues[i] = x;
    }
}

void lptlk_init(std::array<double, 39>& lptlk) {
    lptlk = lptlkDefaults();
    std::vector<std::string> lines;
    if (!platform::readTextLines(exesubdir("configs") + "/lptlk.txt", lines)) return;
    // Passing data() + 1 puts the file's first line into element 1, which is row 0.
    parseDistanceTable(lines, lptlk.data() + 1, kDevTypeCount, dec_sep);
    // A short file's values are still kept; the message only warns.
    if (lines.size() < kFullList) platform::showMessage("Check lptlk.txt sensor list!");
}

double referenceDistance(const std::array<double, 39>& lptlk, int code) {
    const int row = getdevindexbycode(code);
    // An unknown code gives row -1 and so 0. The upper check keeps row + 1 inside the 39 elements.
    return row >= 0 && row + 1 < static_cast<int>(lptlk.size()) ? lptlk[static_cast<std::size_t>(row + 1)]
                                                                : 0;
}

}  // namespace factory
