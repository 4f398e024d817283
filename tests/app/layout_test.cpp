// The folders' one-way rule, read from the sources: the link and the platform include no window
// folder, and the windows outside the main window's folder see it only through its face (the
// program state and the few helpers that are no window). The window libraries link each other
// (the main window creates every window), so the linker cannot keep this rule; this test does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kWindowFolders[] = {"mainwindow",  "monitor", "service", "production",
                                      "testwindows", "lmaline", "app"};
const char* const kLowerWindowFolders[] = {"monitor", "service", "production", "testwindows", "lmaline"};
// What the lower windows may include from the main window's folder.
// memo_lines.h: the log memo the factory windows and the loader show their log in.
const std::set<std::string> kMainWindowFace = {"program_state.h", "busy_gate.h", "config_log.h",
                                               "cnf_writer.h", "memo_lines.h"};

struct Include {
    std::string file;
    int line;
    std::string folder;  // "mainwindow" of "mainwindow/main_form.h"
    std::string name;    // "main_form.h"
};

std::vector<Include> includesUnder(const fs::path& dir) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"/]+)/([^"]+)\")");
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::string text;
        for (int n = 1; std::getline(in, text); ++n) {
            std::smatch m;
            if (std::regex_search(text, m, kInclude))
                found.push_back({fs::relative(entry.path(), KAV_SOURCE_DIR).string(), n, m[1], m[2]});
        }
    }
    return found;
}

std::string where(const Include& inc) {
    return inc.file + ":" + std::to_string(inc.line) + " includes " + inc.folder + "/" + inc.name;
}

TEST(FolderRule, LinkAndPlatformIncludeNoWindowFolder) {
    const fs::path src = fs::path(KAV_SOURCE_DIR) / "src";
    int scanned = 0;
    for (const char* ground : {"platform", "link"}) {
        for (const Include& inc : includesUnder(src / ground)) {
            ++scanned;
            for (const char* window : kWindowFolders) EXPECT_NE(inc.folder, window) << where(inc);
        }
    }
    EXPECT_GT(scanned, 0) << "no sources found under " << src;
}

TEST(FolderRule, LowerWindowsSeeTheMainWindowOnlyThroughItsFace) {
    const fs::path src = fs::path(KAV_SOURCE_DIR) / "src";
    int scanned = 0;
    for (const char* lower : kLowerWindowFolders) {
        for (const Include& inc : includesUnder(src / lower)) {
            ++scanned;
            if (inc.folder == "mainwindow") {
                EXPECT_TRUE(kMainWindowFace.count(inc.name)) << where(inc);
            }
        }
    }
    EXPECT_GT(scanned, 0) << "no sources found under " << src;
}

}  // namespace
