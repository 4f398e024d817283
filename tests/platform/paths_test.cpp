/*
 * Checks that platform::resolveCaseInsensitive finds files and folders whose names differ only in
 * letter case, including Cyrillic, and hands back the path as asked when nothing matches.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(CaseInsensitivePath, FindsFilesAndFoldersOfAnySpelling) {
    testutil::TempDir dir;
    fs::create_directories(dir.path() / "Configs" / "Отчёты");
    std::ofstream(dir.path() / "Configs" / "Kav.cfg") << "x";
    std::ofstream(dir.path() / "Configs" / "Отчёты" / "Итог.TXT") << "x";
    struct Case {
        const char* asked;
        const char* found;  // empty: not found, the path comes back as asked
    };
    const Case cases[] = {
        {"configs/kav.cfg", "Configs/Kav.cfg"},
        {"CONFIGS/KAV.CFG", "Configs/Kav.cfg"},
        {"configs/ОТЧЁТЫ/итог.txt", "Configs/Отчёты/Итог.TXT"},
        {"configs/missing.txt", ""},
        {"configs/отчеты/итог.txt", ""},  // е is not ё
    };
    for (const Case& c : cases) {
        const fs::path asked = dir.path() / c.asked;
        // An empty found string expects the asked path unchanged: for "configs/missing.txt" the
        // result stays dir/configs/missing.txt, not dir/Configs/missing.txt with only the folder
        // corrected.
        const fs::path expected = *c.found ? dir.path() / c.found : asked;
        EXPECT_EQ(platform::resolveCaseInsensitive(asked), expected) << c.asked;
    }
}

}  // namespace
