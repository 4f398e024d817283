/*
 * Rewrites a sensor's vn<VN>.cnf script from the snapshot's parameter words. makecnf refuses to
 * run when any needed register address lies below znum. Otherwise it loads the existing lines if
 * the file exists, and for each chosen register setCnfLine replaces the first line containing
 * "w<reg>," or appends one. It then drops every line containing "sbp", appends a single "sbp" as
 * the last line, writes the file back and logs the outcome.
 */
#include "factory/man2w_cnf.h"

#include <algorithm>
#include <filesystem>

#include "link/regmap.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace factory {

namespace {
// Width of the minimum-amplitude block: registers kk01 through kk01 + 15.
constexpr int kLineWords = 16;
constexpr const char* kSave = "sbp";
}  // namespace

void setCnfLine(std::vector<std::string>& lines, int reg, int value) {
    const std::string key = platform::Format("w%d,", reg);
    const std::string line = platform::Format("w%d,%d", reg, value);
    // For reg 12 and value 300 the key is "w12," and the line is "w12,300"; a later call for reg
    // 12 finds and overwrites that same line.
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(key) != std::string::npos; });
    if (at != lines.end())
        *at = line;
    else
        lines.push_back(line);
}

void makecnf(Station& st, const std::string& sensdir, std::uint16_t sens_vn, const TFotFile& shot, bool block,
             bool zl0line) {
    // The block's registers lie above znum in the parameter block; a map not set up has them at 0.
    for (int reg : {regmap::zl0, regmap::kk01, regmap::kr3, regmap::kr3_1, regmap::n_kr3})
        if (reg < regmap::znum) {
            st.log("Make CNF err, modb addresses does not init");
            return;
        }
    const std::string path = sensdir + platform::Format("/vn%d.cnf", sens_vn);
    const fs::path file = platform::resolveCaseInsensitive(path);
    std::vector<std::string> lines;
    if (fs::exists(file) && !platform::readTextLines(file, lines)) st.log("Error open : " + path);
    if (zl0line) setCnfLine(lines, regmap::zl0, shot.parWord(regmap::zl0));
    if (block) {
        for (int i = 0; i < kLineWords; ++i)
            setCnfLine(lines, regmap::kk01 + i, shot.parWord(regmap::kk01 + i));
        for (int reg : {regmap::kr3, regmap::kr3_1, regmap::n_kr3}) setCnfLine(lines, reg, shot.parWord(reg));
    }
    std::erase_if(lines, [](const std::string& l) { return l.find(kSave) != std::string::npos; });
    lines.push_back(kSave);
    st.log(platform::writeTextLines(file, lines) ? "OK > " + path : "CNF ERROR: " + path);
}

}  // namespace factory
