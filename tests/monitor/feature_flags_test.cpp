/*
 * Tests GetXxxFlags, which reads configs/xxx.txt from the executable directory. Each key found
 * anywhere in a line sets its own bit, and a hispd line sets hispd_baud from the digits of that
 * line. The fixture points the executable directory at a temporary folder holding a configs
 * subfolder, and TearDown clears that redirection so other tests see the real directory.
 */
#include "monitor/feature_flags.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace {

namespace fs = std::filesystem;

class FeatureFlags : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = folder_.path();
        fs::create_directories(dir_ / "configs");
        platform::setExecutableDirForTesting(dir_);
    }
    void TearDown() override { platform::setExecutableDirForTesting({}); }
    testutil::TempDir folder_{"kavxxx"};
    fs::path dir_;
};

struct FlagCase {
    const char* what;
    std::vector<std::string> lines;
    int flags;
    int hispd;
};

TEST_F(FeatureFlags, SubstringKeysSetTheirBitsAndHispdTakesTheDigits) {
    const FlagCase cases[] = {
        {"a key twice sets its bit once", {"manufacture", "manufacture"}, 0x1, 0},
        {"keys anywhere in a line, several on one",
         {"mode: vexor + chman", "znum to flash"},
         0x2 | 0x8 | 0x4,
         0},
        {"keys are case-sensitive", {"Manufacture", "PCBTEST"}, 0, 0},
        {"board tests and tracking", {"pcbtest", "sled"}, 0x20 | 0x80, 0},
        {"the last keys",
         {"ball nolma ampsig minl pomeha tag"},
         0x200 | 0x400 | 0x800 | 0x1000 | 0x40 | 0x10,
         0},
        {"hispd with a rate", {"hispd=115200"}, 0, 115200},
        {"hispd alone", {"hispd"}, 0, 0},
        {"all digits of the line in order", {"hispd 57 600"}, 0, 57600},
        {"the last hispd line wins", {"hispd 38400", "hispd 9600"}, 0, 9600},
        {"a digit run beyond the integer range gives 0", {"hispd 99999999999"}, 0, 0},
    };
    // Each case rewrites the whole file, so no key carries over from one case to the next.
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::writeTextLines(dir_ / "configs" / "xxx.txt", c.lines));
        // -1 is set before each call, so every expected 0 shows that GetXxxFlags reset the rate
        // itself.
        hispd_baud = -1;
        EXPECT_EQ(GetXxxFlags(), c.flags) << c.what;
        EXPECT_EQ(hispd_baud, c.hispd) << c.what;
    }
}

TEST_F(FeatureFlags, MissingFileGivesNoFlags) {
    // A missing file still resets hispd_baud, here from 5 to 0.
    hispd_baud = 5;
    EXPECT_EQ(GetXxxFlags(), 0);
    EXPECT_EQ(hispd_baud, 0);
}

TEST_F(FeatureFlags, FileNameCaseDoesNotMatter) {
    // The upper-case file name is still found.
    ASSERT_TRUE(platform::writeTextLines(dir_ / "configs" / "XXX.TXT", {"manufacture"}));
    EXPECT_EQ(GetXxxFlags(), 0x1);
}

}  // namespace
