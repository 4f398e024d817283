// The quality-estimate line sets of configs/prlzln.txt read into the echo view.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/globals.h"
#include "monitor/fmv_options.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

// Points the executable directory at a fresh temporary folder so that GetProlazLn reads
// configs/prlzln.txt from there. Swaps the global fotwiev and fot_file for the fixture's own
// objects; TearDown restores them with dec_sep.
class ProlazLn : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kavprlz-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, which is why the writable string buffer is passed.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "configs");
        platform::setExecutableDirForTesting(dir_);
        savedView_ = fotwiev;
        savedFot_ = fot_file;
        savedSep_ = dec_sep;
        fotwiev = &view_;
        fot_file = &fot_;
    }
    void TearDown() override {
        fotwiev = savedView_;
        fot_file = savedFot_;
        dec_sep = savedSep_;
        platform::setExecutableDirForTesting({});
        std::error_code ec;
        // The error_code overload keeps cleanup from throwing when removal fails.
        fs::remove_all(dir_, ec);
    }
    void file(const std::vector<std::string>& lines) {
        // Binary mode keeps the written CR LF ends as they are.
        std::ofstream out(dir_ / "configs" / "prlzln.txt", std::ios::binary);
        for (const auto& l : lines) out << l << "\r\n";
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> v;
        // Entry 0 is the blank " " item that is present even when no set is read.
        for (int i = 0; i < dlg_.cbPrlzLn->count(); ++i)
            v.push_back(dlg_.cbPrlzLn->itemText(i).toStdString());
        return v;
    }

    fs::path dir_;
    TFotWiev view_;
    TFotFile fot_;
    TFMVOptions dlg_;
    TFotWiev* savedView_ = nullptr;
    TFotFile* savedFot_ = nullptr;
    char savedSep_ = '.';
};

TEST_F(ProlazLn, FileCases) {
    std::vector<std::string> hundredTwenty = {"name=A", "kred=2.5"};
    // 120 values after the name: value i goes to point i-1 while points last, so point 99 holds
    // 100 and point 100 stays 0.
    for (int i = 1; i <= 120; ++i) hundredTwenty.push_back(std::to_string(i));

    struct Case {
        const char* what;
        char sep;
        std::vector<std::string> lines;
        std::vector<std::string> entries;
        float x0, y0, z0;
        // sep becomes dec_sep. x0, y0 and z0 are the kred, krm and krmas factors of set 0, -1
        // where the file gives none.
        std::vector<std::pair<int, float>> points0;  // point of set 0 and its value
    } cases[] = {
        {"120 numbers fill points 0..99 and stop",
         '.',
         hundredTwenty,
         {" ", "A"},
         2.5f,
         -1,
         -1,
         {{0, 1}, {99, 100}, {100, 0}}},
        {"a number first: nothing read", '.', {"5", "name=A", "7"}, {" "}, -1, -1, -1, {{0, 0}}},
        {"comma system mark",
         ',',
         {"name=B", "kred=2.5", "krm=x", "1,25", "1.5"},
         {" ", "B"},
         2.5f,
         1.0f,
         -1,
         {{0, 1.25f}, {1, 1.5f}}},
        {"point system mark",
         '.',
         {"name=B", "krmas=8", "1,25", "junk"},
         {" ", "B"},
         -1,
         -1,
         8.0f,
         {{0, 1.25f}, {1, 0.0f}}},
        {"an empty name neither starts a set nor restarts the points",
         '.',
         {"name=C", "1", "name=", "2"},
         {" ", "C"},
         -1,
         -1,
         -1,
         {{0, 1}, {1, 2}}},
        {"keywords before the first name are ignored",
         '.',
         {"kred=9", "name=D", "3"},
         {" ", "D"},
         -1,
         -1,
         -1,
         {{0, 3}}},
    };
    for (const auto& c : cases) {
        dec_sep = c.sep;
        file(c.lines);
        // Prefilled with 42 so that a point still 0 afterwards shows that reading cleared the set.
        view_.prolazLines[0].fill(42.0f);
        dlg_.GetProlazLn();
        EXPECT_EQ(entries(), c.entries) << c.what;
        EXPECT_FLOAT_EQ(view_.prolazLnK[0].x, c.x0) << c.what;
        EXPECT_FLOAT_EQ(view_.prolazLnK[0].y, c.y0) << c.what;
        EXPECT_FLOAT_EQ(view_.prolazLnK[0].z, c.z0) << c.what;
        for (const auto& [pt, v] : c.points0)
            EXPECT_FLOAT_EQ(view_.prolazLines[0][pt], v) << c.what << " point " << pt;
    }
}

TEST_F(ProlazLn, SetsFlagsAndTheChosenScheme) {
    file({"name=A", "flag=0", "1", "name=B", "flag=1", "2", "name=C", "3"});
    dlg_.PrlzSchInd = 2;
    dlg_.GetProlazLn();
    EXPECT_EQ(entries(), (std::vector<std::string>{" ", "A", "B", "C"}));
    // flag=0 and a set without a flag both give true; flag=1 gives false.
    EXPECT_TRUE(view_.fl_useReduce[0]);
    EXPECT_FALSE(view_.fl_useReduce[1]);
    EXPECT_TRUE(view_.fl_useReduce[2]);
    EXPECT_FLOAT_EQ(view_.prolazLines[1][0], 2);
    EXPECT_FLOAT_EQ(view_.prolazLines[2][0], 3);
    // Combo index 2 is set B, the second set, stored as 1; index 0, the blank entry, gives -1.
    EXPECT_EQ(view_.PrlzSch, 1);
    dlg_.PrlzSchInd = 0;
    dlg_.GetProlazLn();
    EXPECT_EQ(view_.PrlzSch, -1);
}

TEST_F(ProlazLn, MissingFileLeavesTheBlankEntryAndEmptySets) {
    view_.prolazLines[3][5] = 9.0f;
    view_.prolazLnK[3].x = 4.0f;
    dlg_.GetProlazLn();
    EXPECT_EQ(entries(), (std::vector<std::string>{" "}));
    // Without a file, set 3's old point becomes 0 and its factor -1.
    EXPECT_EQ(view_.prolazLines[3][5], 0.0f);
    EXPECT_EQ(view_.prolazLnK[3].x, -1.0f);
}

TEST_F(ProlazLn, ConfirmedFactorsGoBackIntoFieldsSnapshotAndView) {
    dlg_.reduce = 120.0f;
    dlg_.kredmul = 2.5f;
    dlg_.kredmulAverage = -1.0f;
    dlg_.kusil = 3.0f;
    dlg_.edkredmulas->setText(QStringLiteral("8"));
    dlg_.GetProlazLn();
    EXPECT_EQ(dlg_.edkReduce->text(), QStringLiteral("120.0"));
    EXPECT_EQ(dlg_.edkmulred->text(), QStringLiteral("2.5"));
    EXPECT_EQ(dlg_.edkredmulas->text(), QStringLiteral("8"));
    EXPECT_EQ(dlg_.edkusil->text(), QStringLiteral("3.0"));
    EXPECT_FLOAT_EQ(fot_.kred, 120.0f);
    EXPECT_FLOAT_EQ(fot_.kredmul, 2.5f);
    // The -1 average factor arrives in the snapshot as 1, while the field keeps its own "8".
    EXPECT_FLOAT_EQ(fot_.kredmulAverage, 1.0f);
    EXPECT_FLOAT_EQ(view_.kusil2, 3.0f);
}

}  // namespace
