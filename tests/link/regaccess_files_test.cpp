// The folder copy and delete of the shared routines, on a scratch folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/temp_dir.h"
#include "link/regaccess.h"
#include "platform/dialogs.h"

namespace {

namespace fs = std::filesystem;

// Fixture for the folder routines. Each test starts with work/src holding a.txt and cmp/b.txt, and
// with a sibling folder outside/keep.txt that no call may touch. The dialogs member lets a test
// set the answer to a question and count the questions asked.
class FolderRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "work" / "src" / "cmp");
        fs::create_directories(root / "outside");
        put(root / "work" / "src" / "a.txt", "a");
        put(root / "work" / "src" / "cmp" / "b.txt", "b");
        put(root / "outside" / "keep.txt", "keep");
    }
    // std::ofstream truncates by default, so put replaces any earlier contents of the file.
    static void put(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    static std::string get(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testutil::TempDir folder{"kavdir"};
    // Members are built in declaration order, so folder must stay declared above root, or root
    // would read the path of a TempDir that does not exist yet.
    const fs::path root = folder.path();
    platform::DialogResponder dialogs;
};

// Copying into dst, which does not exist yet, must create it and the nested cmp folder. A source
// that does not exist makes CopyDir return false.
TEST_F(FolderRoutines, CopyDirCopiesTheTreeIntoANewFolder) {
    EXPECT_TRUE(CopyDir((root / "work" / "src").string(), (root / "work" / "dst").string(), true));
    EXPECT_EQ(get(root / "work" / "dst" / "a.txt"), "a");
    EXPECT_EQ(get(root / "work" / "dst" / "cmp" / "b.txt"), "b");
    EXPECT_FALSE(CopyDir((root / "missing").string(), (root / "work" / "dst").string(), true));
}

// With the third argument false, an existing file leads to one question. The answer No keeps the
// old contents and still counts as success. With true, the file is overwritten and no further
// question is asked, so the count stays at 1.
TEST_F(FolderRoutines, CopyDirReplacesAnExistingFileOnlyWhenAllowed) {
    fs::create_directories(root / "work" / "dst");
    put(root / "work" / "dst" / "a.txt", "old");
    dialogs.answer(platform::DialogAnswer::No);
    EXPECT_TRUE(CopyDir((root / "work" / "src").string(), (root / "work" / "dst").string(), false));
    EXPECT_EQ(get(root / "work" / "dst" / "a.txt"), "old") << "the user kept it";
    EXPECT_EQ(dialogs.asked().size(), 1u);
    EXPECT_TRUE(CopyDir((root / "work" / "src").string(), (root / "work" / "dst").string(), true));
    EXPECT_EQ(get(root / "work" / "dst" / "a.txt"), "a");
    EXPECT_EQ(dialogs.asked().size(), 1u) << "no question without confirmation";
}

TEST_F(FolderRoutines, CopyDirKeepsModificationTimesAlsoWhenReplacing) {
    // make rebuilds what looks newer than its object: a copy stamped "now" would rebuild it all.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    // b.txt is stamped one hour earlier than a.txt, so each copy is checked for its own time and
    // not for a single shared one.
    fs::last_write_time(root / "work" / "src" / "a.txt", old);
    fs::last_write_time(root / "work" / "src" / "cmp" / "b.txt", old - std::chrono::hours(1));
    fs::create_directories(root / "work" / "dst");
    // The target a.txt already exists with a current time, so the replacing path must also set the
    // old time back.
    put(root / "work" / "dst" / "a.txt", "newer");
    EXPECT_TRUE(CopyDir((root / "work" / "src").string(), (root / "work" / "dst").string(), true));
    EXPECT_EQ(fs::last_write_time(root / "work" / "dst" / "a.txt"), old);
    EXPECT_EQ(fs::last_write_time(root / "work" / "dst" / "cmp" / "b.txt"), old - std::chrono::hours(1));
}

// work/link is a symlink into outside. Each case pairs a folder with the folder it must lie
// within. The refusals are: an empty path, the root, a sibling folder, a path whose .. parts lead
// out, the link, and a folder that does not exist. Only real subfolders are deleted.
TEST_F(FolderRoutines, DeleteDirStaysInsideItsFolder) {
    fs::create_symlink(root / "outside", root / "work" / "link");
    const std::string work = (root / "work").string();
    struct Case {
        std::string folder;
        std::string within;
        bool deleted;
    };
    const Case cases[] = {
        {"", work, false},
        {"/", "/", false},
        {(root / "outside").string(), work, false},
        {(root / "work" / "src" / ".." / ".." / "outside").string(), work, false},
        {(root / "work" / "link").string(), work, false},  // leads outside
        {(root / "work" / "nothing").string(), work, false},
        {(root / "work" / "src" / "cmp").string(), work, true},
        {(root / "work" / "src").string() + "/", work + "/", true},
    };
    // cmp is deleted before src, so the trailing-slash case still finds src there to delete.
    for (const Case& c : cases) EXPECT_EQ(DeleteDir(c.folder, c.within), c.deleted) << c.folder;
    EXPECT_EQ(get(root / "outside" / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(root / "work" / "src"));
    EXPECT_TRUE(fs::exists(root / "work"));
}

}  // namespace
