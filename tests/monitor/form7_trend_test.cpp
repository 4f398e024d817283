// Shift+T: the snapshot trend written from the folder's snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/textfile.h"
#include "viewer_fixture.h"

namespace {

using FotTrend = ViewerTest;

// Snapshots are put under indices 3, 1 and 12, out of order, so the trend has to follow index
// order rather than the order of writing; a header line plus one record per snapshot makes four
// lines.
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
        // Only the comment differs between the three snapshots, so every record must end in the
        // same distance and state fields.
        const std::string tail = "\t|  1234.5\t| KavCfg";
        ASSERT_GE(lines[i].size(), tail.size());
        EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
        EXPECT_NE(lines[i].find("\t|"), std::string::npos);
    }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Shift+F lists each sensor once per folder of the tree, sorted, and leaves the snapshot folder
// where it was.
TEST_F(FotTrend, DevicesListOneLinePerSensorAndFolder) {
    // Two snapshots share sensor number 1000 and one has 2000.
    for (auto [i, zn] : {std::pair{1, 1000}, std::pair{2, 1000}, std::pair{3, 2000}}) {
        Snap s;
        s.ndv = zn;
        put(i, s);
    }
    fs::create_directories(dir_ / "sub");
    // The copy in "sub" repeats sensor 1000 in a second folder, so there are three sensor and
    // folder pairs, and so three lines.
    fs::copy_file(dir_ / "ZAP1.FOT", dir_ / "sub" / "ZAP7.FOT");
    fot_file->SetPath(dir_.string());
    // Listing the devices walks the folder tree, so the snapshot path is taken here to check that
    // it is put back afterwards.
    const std::string before = fot_file->path;
    Form7->mmDevsClick();
    EXPECT_EQ(fot_file->path, before);
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(dir_ / "Devices.txt", lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    // rfind with position 0 is a prefix test: after sorting, the first line must belong to sensor
    // 1000.
    EXPECT_EQ(lines[0].rfind("Zn  1000; Vn", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(dir_.string() + " | "), std::string::npos) << lines[0];
    int inSub = 0;
    // Exactly one line may name the "sub" folder, the one for the copied ZAP1.
    for (const auto& l : lines) inSub += l.find((dir_ / "sub").string() + " | ") != std::string::npos;
    EXPECT_EQ(inSub, 1);
}

}  // namespace
