/*
 * Copies every snapshot file found under the photo folder into a folder chosen by the snapshot's
 * own model code and version number. Each file is loaded into a private TFotFile, its model code
 * is read from the low byte of the tip parameter word, and the file is copied under src_out_.
 * Failures become text lines in the report.
 */
#include "monitor/fot_source_copy.h"

#include <filesystem>
#include <system_error>

#include "link/regmap.h"
#include "monitor/fot_collect.h"
#include "monitor/fot_file.h"
#include "platform/textfile.h"

namespace fotcollect {
namespace {

namespace fs = std::filesystem;

}  // namespace

CopyReport copySourceTree(const std::string& photoFolder, const std::vector<std::string>& modelNames,
                          const std::function<void(int, int)>& progress) {
    CopyReport report;
    findfotfiles(photoFolder, "zap", "fot", report.files);
    const int n = static_cast<int>(report.files.size());
    // A snapshot object of its own: the program's keeps its folder and its loaded snapshot.
    TFotFile snapshot;
    for (int i = 0; i < n; ++i) {
        if (progress) progress(i, n);
        const fs::path source(report.files[static_cast<std::size_t>(i)]);
        snapshot.SetPath(source.parent_path().string());
        snapshot.SearchFot();
        // A file that does not load is skipped without an error line.
        if (snapshot.LoadFromFile(source.string()) != 0) continue;
        const int code = snapshot.parWord(regmap::tip) & 0xFF;
        if (code < 1 || code > static_cast<int>(modelNames.size())) {
            report.errors.push_back("err model > " + source.string());
            continue;
        }
        // For example, code 2 and version word 17 give
        // photoFolder/src_out_/modelNames[1]/17/cmp/fot.
        const fs::path target = fs::path(photoFolder) / "src_out_" /
                                modelNames[static_cast<std::size_t>(code - 1)] /
                                std::to_string(snapshot.parWord(regmap::vnum, snapshot.vnum)) / "cmp" / "fot";
        std::error_code ec;
        fs::create_directories(target, ec);
        if (ec || !fs::is_directory(target)) {
            report.errors.push_back("err create > " + target.string());
            continue;
        }
        // With copy_options::none an existing target file makes the copy fail, so it is logged
        // rather than overwritten.
        if (!fs::copy_file(source, target / source.filename(), fs::copy_options::none, ec) || ec)
            report.errors.push_back("err copy > " + source.string());
    }
    if (progress) progress(n, n);
    // The lists are the copy's only record; a failed write leaves the previous list whole.
    platform::writeTextLines(fs::path(photoFolder) / "fotlist.txt", report.files);
    if (!report.errors.empty())
        platform::writeTextLines(fs::path(photoFolder) / "error_log.txt", report.errors);
    return report;
}

}  // namespace fotcollect
