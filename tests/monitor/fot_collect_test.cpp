// The collection's plan over measuring modes, the archive's name and contents, and the snapshot
// file finder over a fixture tree.
#include "monitor/fot_collect.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using fotcollect::Recording;

// One planning case: the device's model, firmware, current reg and the allowed-modes bit mask,
// with the expected recordings.
struct PlanCase {
    const char* what;
    int model, firmware, reg, modeConf;
    // (value written, snapshots) per recording in order
    std::vector<std::pair<int, int>> recordings;
};

TEST(FotCollectPlan, RecordingsPerModelFirmwareAndMode) {
    // The mask 0b1011 has bits 0, 1 and 3 set, so modes 1, 2 and 4 are allowed; REG 2 starts at
    // its own mode with 10 snapshots, then takes the other allowed modes upward and wraps to 1
    // with 2 each; a mask of 0 allows all five; -1 as the value means recording at the current
    // mode without writing one.
    const PlanCase cases[] = {
        {"REG 2, modes 1, 2, 4 allowed", 1, 350, 2, 0b1011, {{2, 10}, {4, 2}, {1, 2}}},
        {"REG 2, every mode allowed", 1, 350, 2, 0, {{2, 10}, {3, 2}, {4, 2}, {5, 2}, {1, 2}}},
        {"mode_conf ignored before 308", 1, 307, 2, 0b1011, {{2, 10}, {3, 2}, {4, 2}, {5, 2}, {1, 2}}},
        {"REG 1 starts at 1", 1, 350, 1, 0, {{1, 10}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
        {"REG 4: one recording at the current mode", 1, 350, 4, 0, {{-1, 10}}},
        {"two-wire model", 29, 350, 2, 0, {{-1, 10}}},
        {"model 16 sweeps 1..5 with 10 each", 16, 300, 4, 0, {{1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}}},
        {"model 16 of old firmware records once", 16, 200, 4, 0, {{-1, 10}}},
    };
    // The firmware of 307 shows that the mask is only used from firmware 308 on, and models 16 and
    // 29 follow their own plans.
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<int, int>> got;
        const auto plan = fotcollect::planPasses(c.model, c.firmware, c.reg, c.modeConf);
        for (const Recording& r : plan) got.emplace_back(r.value, r.count);
        EXPECT_EQ(got, c.recordings);
        ASSERT_FALSE(plan.empty());
        // Only the first pass carries the USE! comment, and for models 16 and 33 not even that
        // one.
        EXPECT_EQ(plan[0].useComment, c.model != 16 && c.model != 33) << "USE! on the first pass only";
        for (std::size_t i = 1; i < plan.size(); ++i) EXPECT_FALSE(plan[i].useComment);
    }
}

TEST(FotCollectPlan, Model33BelowFirmware349SweepsItsChannels) {
    // The channel sweep of model 33 ends between firmware 348 and 349.
    EXPECT_TRUE(fotcollect::sweepsChannels(33, 348));
    EXPECT_FALSE(fotcollect::sweepsChannels(33, 349));
    // The sweep is 64 passes, channel i+1 with 2 snapshots each, and only the pass for channel 32
    // sets cycleViewMode.
    const auto plan = fotcollect::planPasses(33, 300, 0, 0);
    ASSERT_EQ(plan.size(), 64u);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(plan[static_cast<std::size_t>(i)].value, i + 1);
        EXPECT_EQ(plan[static_cast<std::size_t>(i)].count, 2);
        EXPECT_EQ(plan[static_cast<std::size_t>(i)].cycleViewMode, i + 1 == 32);
    }
}

// Creates any missing parent folders, then writes the text into the file.
void touch(const fs::path& p, const std::string& text = {}) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

TEST(FotCollectArchive, NameTakesTheFirstFreeNumber) {
    struct Case {
        const char* what;
        std::vector<std::string> existing;
        std::string expected;  // empty: none
        bool warn;
    };
    // upTo99 holds fot.zip and fot (1).zip to fot (99).zip; all goes on to fot (1000).zip.
    std::vector<std::string> upTo99{"fot.zip"}, all{"fot.zip"};
    for (int j = 1; j <= 99; ++j) upTo99.push_back("fot (" + std::to_string(j) + ").zip");
    for (int j = 1; j <= 1000; ++j) all.push_back("fot (" + std::to_string(j) + ").zip");
    // The warning starts once numbers 1 to 99 are taken; with every number up to 1000 taken no
    // name is given, an empty path.
    const Case cases[] = {
        {"empty folder", {}, "fot.zip", false},
        {"fot.zip and fot (1).zip", {"fot.zip", "fot (1).zip"}, "fot (2).zip", false},
        {"1..99 taken", upTo99, "fot (100).zip", true},
        {"all taken", all, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir dir{"kavzip"};
        for (const std::string& n : c.existing) touch(dir / n, "old");
        const auto a = fotcollect::archiveName(dir.path().string());
        EXPECT_EQ(a.path, c.expected.empty() ? "" : (dir / c.expected).string());
        EXPECT_EQ(a.warnOldArchives, c.warn);
        // Every existing archive was written with "old", three bytes, so a size of 3 shows that
        // probing for a name never opened one for writing.
        for (const std::string& n : c.existing) EXPECT_EQ(fs::file_size(dir / n), 3u) << "never truncated";
    }
}

TEST(FotCollectArchive, PackedArchiveReadsBackEqualToTheFolder) {
    testutil::TempDir dir{"kavzip"};
    const fs::path src = dir / "fot";
    // The 5004-byte repetitive file is there to be compressed, and the sensor subfolders check
    // that relative paths are kept inside the archive.
    const std::map<std::string, std::string> files{
        {"4321_7/ZAP1.FOT", std::string(5000, 'a') + "tail"},
        {"4321_7/ZAP2.FOT", "second"},
        {"99_3/ZAP1.FOT", "other sensor"},
    };
    for (const auto& [name, text] : files) touch(src / name, text);
    const std::string archive = (dir / "fot.zip").string();
    // The archive name already exists as an empty file; packFolder has to write over it, and an
    // empty returned string means success.
    touch(archive);  // the name reserved as the collection does
    ASSERT_EQ(fotcollect::packFolder(src.string(), archive), "");

    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    std::map<std::string, std::string> back;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st), 0);
        const std::string name = st.name;
        // Folder entries end in '/' and are skipped, so only files are compared with the source.
        if (name.back() == '/') continue;
        if (name == "4321_7/ZAP1.FOT") {
            // The large repetitive file has to be stored deflated, not just stored.
            EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
        }
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        ASSERT_NE(f, nullptr);
        std::string text(st.size, '\0');
        EXPECT_EQ(zip_fread(f, text.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(f);
        back[name] = text;
    }
    zip_close(z);
    EXPECT_EQ(back, files);
}

TEST(FotCollectArchive, FailedPackingRemovesTheReservedFile) {
    testutil::TempDir dir{"kavzip"};
    // The parent folder "missing" does not exist, so packing fails with a message and must not
    // leave the reserved file behind.
    const std::string archive = (dir / "missing" / "fot.zip").string();
    touch(dir / "fot" / "ZAP1.FOT", "x");
    EXPECT_NE(fotcollect::packFolder((dir / "fot").string(), archive), "");
    EXPECT_FALSE(fs::exists(archive));
}

TEST(FotCollectFind, TakesSnapshotFilesAndSkipsTheCopyTree) {
    testutil::TempDir dir{"kavfind"};
    const fs::path root = dir.path();
    // Names match in any case; zap.fot.bak is taken while zap12.bak, notes.txt and fot.zap are
    // not, and nothing under a folder named src_out_ in any case, at any depth, is taken.
    for (const char* n :
         {"ZAP12.FOT", "zap12.bak", "a/zap1.fot", "a/b/ZAP3.FOT", "a/b/notes.txt", "zap.fot.bak",
          "SRC_OUT_/m/1/cmp/fot/ZAP1.FOT", "src_out_/ZAP2.FOT", "x/Src_Out_/ZAP9.FOT", "fot.zap"})
        touch(root / n);
    // The folder link to "a" must not make a's snapshots appear a second time.
    fs::create_directory_symlink(root / "a", root / "link");
    std::vector<std::string> list;
    fotcollect::findfotfiles(root.string(), "zap", "fot", list);
    std::vector<std::string> rel;
    // Paths are made relative and sorted so that the comparison does not depend on the order of
    // the scan.
    for (const std::string& p : list) rel.push_back(fs::relative(p, root).generic_string());
    std::sort(rel.begin(), rel.end());
    EXPECT_EQ(rel, (std::vector<std::string>{"ZAP12.FOT", "a/b/ZAP3.FOT", "a/zap1.fot", "zap.fot.bak"}));
}

}  // namespace
