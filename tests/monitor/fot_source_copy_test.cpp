// The snapshot-tree copy over a fixture photo folder: the tree by model and version number, no
// overwrite, the file and error lists, and the program's snapshot folder left alone.
#include "monitor/fot_source_copy.h"

#include "fot_fixture.h"
#include "platform/textfile.h"

namespace {

namespace fs = std::filesystem;

class SourceCopy : public FotTest {
protected:
    // A snapshot of model `code` and version number `vnum` as ZAP<n>.FOT in `folder`.
    void snapshot(const fs::path& folder, int n, int code, int vnum) {
        fs::create_directories(folder);
        TFotFile s;
        s.SetPath(folder.string());
        s.NVer = 8.981;
        s.VerBP = 350;
        s.reg = 2;
        s.SetModel(code);  // the register map of the snapshot's firmware
        s.perNum = static_cast<std::uint16_t>(regmap::par_kol);
        s.setParWord(regmap::tip, code);
        s.vnum = static_cast<std::uint16_t>(vnum);
        s.SetSig_Len(300);
        ASSERT_EQ(s.WriteToFile(n), 0);
        TFotFile back;
        back.SetPath(folder.string());
        back.SearchFot();
        ASSERT_EQ(back.LoadFromFile((folder / ("ZAP" + std::to_string(n) + ".FOT")).string()), 0);
        ASSERT_EQ(back.parWord(regmap::tip), code);
    }
    std::vector<std::string> lines(const fs::path& file) const {
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            out.push_back(l);
        }
        return out;
    }
    const std::vector<std::string> models{"KAV-1", "KAV-2", "KAV-3"};
};

TEST_F(SourceCopy, CopiesEverySnapshotIntoItsModelAndVersionFolder) {
    const fs::path photo = dir_;
    snapshot(photo / "fot" / "4321_7", 1, 1, 11);
    snapshot(photo / "fot" / "4321_7", 2, 1, 11);
    snapshot(photo / "old", 5, 3, 40);
    snapshot(photo / "odd", 1, 9, 40);  // no such model
    std::ofstream(photo / "old" / "zap6.bak") << "not a snapshot";
    fot().SetPath((photo / "somewhere").string());
    std::vector<std::pair<int, int>> steps;

    const auto report =
        fotcollect::copySourceTree(photo.string(), models, [&](int i, int n) { steps.emplace_back(i, n); });

    EXPECT_EQ(report.files.size(), 4u);
    EXPECT_TRUE(fs::exists(photo / "src_out_" / "KAV-1" / "11" / "cmp" / "fot" / "ZAP1.FOT"));
    EXPECT_TRUE(fs::exists(photo / "src_out_" / "KAV-1" / "11" / "cmp" / "fot" / "ZAP2.FOT"));
    EXPECT_TRUE(fs::exists(photo / "src_out_" / "KAV-3" / "40" / "cmp" / "fot" / "ZAP5.FOT"));
    EXPECT_EQ(lines(photo / "fotlist.txt"), report.files);
    EXPECT_EQ(lines(photo / "error_log.txt"),
              (std::vector<std::string>{"err model > " + (photo / "odd" / "ZAP1.FOT").string()}));
    EXPECT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps.back(), std::make_pair(4, 4));
    EXPECT_EQ(fot().path.find((photo / "somewhere").string()), 0u) << "the snapshot folder is left as it was";

    // A second copy finds the copies' tree skipped and overwrites nothing.
    const auto target = photo / "src_out_" / "KAV-3" / "40" / "cmp" / "fot" / "ZAP5.FOT";
    std::ofstream(target, std::ios::app) << "mark";
    const auto size = fs::file_size(target);
    const auto again = fotcollect::copySourceTree(photo.string(), models);
    EXPECT_EQ(again.files.size(), 4u) << "src_out_ is not searched";
    EXPECT_EQ(fs::file_size(target), size);
    int copyErrors = 0;
    for (const std::string& e : again.errors) copyErrors += e.rfind("err copy > ", 0) == 0;
    EXPECT_EQ(copyErrors, 3);
}

TEST_F(SourceCopy, WithoutFailuresNoErrorLogIsWritten) {
    snapshot(dir_ / "a", 1, 2, 7);
    const auto report = fotcollect::copySourceTree(dir_.string(), models);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_TRUE(fs::exists(dir_ / "fotlist.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "error_log.txt"));
}

// The lists are text files as the installations keep them: Windows-1251 with CR LF, whatever
// the folder's name holds.
TEST_F(SourceCopy, ListsAreWrittenInTheProgramsCodePage) {
    const fs::path photo = dir_ / "Фото";
    snapshot(photo / "цех", 1, 9, 7);  // no such model: one error line
    const auto report = fotcollect::copySourceTree(photo.string(), models);
    ASSERT_EQ(report.files.size(), 1u);
    std::string bytes;
    ASSERT_TRUE(platform::readFileBytes(photo / "fotlist.txt", bytes));
    EXPECT_EQ(bytes, platform::utf8ToCp1251((photo / "цех" / "ZAP1.FOT").string()) + "\r\n");
    ASSERT_TRUE(platform::readFileBytes(photo / "error_log.txt", bytes));
    EXPECT_EQ(bytes, platform::utf8ToCp1251("err model > " + (photo / "цех" / "ZAP1.FOT").string()) + "\r\n");
}

}  // namespace
