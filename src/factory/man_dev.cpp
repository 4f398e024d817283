/*
 * Fills three DEV sets from configs/man_dev.txt: readManDev presets them and parseManDev
 * overwrites them line by line, and manDevComplete tells whether adev and adev_def are usable.
 */
#include "factory/man_dev.h"

#include "link/devtypes.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace factory {

namespace {

// The default DEV of every REG, where the file gives none.
constexpr std::uint16_t kDefaultDev = 960;

// Each single space ends a field, so "1  2" gives "1", "" and "2", and an empty string gives one
// empty field; tabs do not split.
std::vector<std::string> splitBlanks(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

}  // namespace

ManDevResult parseManDev(const std::vector<std::string>& lines, DevSet& adev, DevSet& adev2, DevSet& adev_def,
                         std::vector<std::string>* memoLines) {
    static const char* const kLabels[] = {"DEV kav57   : ", "DEV kav26_8x: ", "DEV_DEF     : "};
    DevSet* sets[] = {&adev, &adev2, &adev_def};
    ManDevResult r;
    for (std::size_t i = 0; i < 3 && i < lines.size(); ++i) {
        const std::vector<std::string> f = splitBlanks(lines[i]);
        // A short line stops here: earlier sets keep what they read and later ones keep their
        // preset values; fields past the fourth are ignored.
        if (f.size() < 4) break;
        std::string shown = kLabels[i];
        for (int k = 0; k < 4; ++k) {
            (*sets[i])[k] = static_cast<std::uint16_t>(platform::StrToIntDef(f[k], 0));
            shown += f[k] + " ";
        }
        if (memoLines) memoLines->push_back(shown);
        ++r.linesRead;
    }
    return r;
}

bool readManDev(DevSet& adev, DevSet& adev2, DevSet& adev_def, std::vector<std::string>* memoLines) {
    adev.fill(0);
    adev2.fill(0);
    adev_def.fill(kDefaultDev);
    std::vector<std::string> lines;
    if (!platform::readTextLines(platform::resolveCaseInsensitive(exesubdir("configs") + "/man_dev.txt"),
                                 lines))
        return false;
    // The parse result is not checked, so a readable file with no valid line still returns true.
    parseManDev(lines, adev, adev2, adev_def, memoLines);
    return true;
}

bool manDevComplete(const DevSet& adev, const DevSet& adev_def) {
    // adev2 and word 4 play no part.
    const auto allSet = [](const DevSet& a) { return a[0] && a[1] && a[2] && a[3]; };
    return allSet(adev) && allSet(adev_def);
}

}  // namespace factory
