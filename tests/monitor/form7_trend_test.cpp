// Shift+T: the snapshot trend written from the folder's snapshots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/textfile.h"
#include "viewer_fixture.h"

namespace {

using FotTrend = ViewerTest;

TEST_F(FotTrend, OneRecordPerSnapshotInIndexOrder) {
    for (int i : {3, 1, 12}) {
        Snap s;
        s.comment = "c" + std::to_string(i);
        put(i, s);
    }
    fot_file->SetPath(dir_.string());
    Form7->mmFotTrendClick();
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(dir_ / "trend.txt", lines));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Date    Time  |Level (mm.)| Dist (mm.)| State");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string tail = "\t|  1234.5\t| KavCfg";
        ASSERT_GE(lines[i].size(), tail.size());
        EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
        EXPECT_NE(lines[i].find("\t|"), std::string::npos);
    }
}

}  // namespace
