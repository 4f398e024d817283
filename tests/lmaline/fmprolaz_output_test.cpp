// The editor's line to snapshot files: the new snapshot that "FOT" writes, and what
// "FOT | DSP | CNF" leaves in the folder in the configuration and the production modes.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "editor_fixture.h"
#include "platform/dialogs.h"

namespace lmatest {
namespace {

namespace fs = std::filesystem;

// The names in the folder that begin with `prefix` (case as written).
std::vector<std::string> filesStarting(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n.rfind(prefix, 0) == 0) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int occurrences(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) ++n;
    return n;
}

class SnapshotOutput : public EditorTest {
protected:
    // Two snapshots, the first one shown in the editor.
    void SetUp() override {
        EditorTest::SetUp();
        put(1, Shot{340});
        put(2, Shot{340});
    }
    void showFirst(int mode = 0) {
        view(1, mode);
        openEditor();
    }
    // The snapshot file of this number as another reader finds it.
    std::unique_ptr<TFotFile> written(int index) const {
        auto r = std::make_unique<TFotFile>();
        r->SetPath(folder.path().string());
        EXPECT_EQ(r->LoadFromFile(index), 0) << index;
        return r;
    }
};

struct WritefotCase {
    const char* comment;   // the shown snapshot's comment
    bool batch;            // the batch timer runs
    const char* expected;  // the new file's comment
    int lastIndex;         // LastIndex afterwards
};

const WritefotCase kWritefotCases[] = {
    {"", false, " DodURO", 9},                     // the rescan finds ZAP9
    {"tank 3", false, "tank 3 DodURO", 9},         //
    {"tank 3 DodURO", false, "tank 3 DodURO", 9},  // marked once only
    {"tank 3", true, "tank 3 DodURO", 3},          // in the batch: no rescan, the new file is last
};

TEST_F(SnapshotOutput, WritefotMarksOnceWritesTheNextNumberAndClearsTheComment) {
    showFirst();
    for (const WritefotCase& c : kWritefotCases) {
        SCOPED_TRACE(c.comment + std::string(c.batch ? " in the batch" : ""));
        // ZAP9 comes into the folder behind the viewer's back (another program recording), so
        // that only a rescan knows it.
        fs::remove(folder / "ZAP3.FOT");
        fs::copy_file(folder / "ZAP2.FOT", folder / "ZAP9.FOT", fs::copy_options::overwrite_existing);
        fot_file->LastIndex = 2;
        fot_file->comment = c.comment;
        if (c.batch) {
            fmprolaz->tallfot->setInterval(3600 * 1000);
            fmprolaz->tallfot->start();
        }
        ASSERT_TRUE(fmprolaz->writefot());
        fmprolaz->tallfot->stop();
        EXPECT_TRUE(fot_file->comment.empty());
        EXPECT_EQ(fot_file->LastIndex, c.lastIndex);
        const auto f = written(3);
        EXPECT_EQ(f->comment, c.expected);
        EXPECT_EQ(occurrences(f->comment, "DodURO"), 1);
    }
}

TEST_F(SnapshotOutput, WritefotCarriesTheEditedLine) {
    showFirst();
    fmprolaz->edres[0]->setText("321");
    fmprolaz->edresk3->setText("77");
    ASSERT_TRUE(fmprolaz->writefot());
    const auto f = written(3);
    EXPECT_EQ(f->parWord(regmap::kk01), 321);
    EXPECT_EQ(f->parWord(regmap::kr3), 77);
}

struct WriteResCase {
    const char* name;
    double nver;       // the shown snapshot's format version
    int mode;          // the monitor's manufacture mode
    bool monitorStep;  // a step of the monitor's own batch runs
    bool files, dsp;   // a new snapshot and scripts; the DSP listing
};

const WriteResCase kWriteResCases[] = {
    {"no snapshot", 0.05, 0, false, false, false},
    {"configuration mode", 8.9, 0, false, true, false},
    {"production mode", 8.9, 1, false, true, true},
    {"production mode, the monitor's batch step", 8.9, 1, true, true, false},
    {"no snapshot in production mode", 0.05, 1, false, false, false},
};

class WriteRes : public SnapshotOutput, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(WriteRes, SnapshotScriptsAndListingByMode) {
    const WriteResCase& c = kWriteResCases[GetParam()];
    SCOPED_TRACE(c.name);
    platform::DialogResponder answers;
    fmprolaz->rbman->setChecked(c.mode > 0);
    showFirst(c.mode);
    fot_file->NVer = c.nver;
    fot_file->fl_pomeha_lock = true;
    Form7->fl_prlzbusy = c.monitorStep;
    fmprolaz->btWriteResClick();
    Form7->fl_prlzbusy = false;

    EXPECT_EQ(fs::exists(folder / "ZAP3.FOT"), c.files) << "the new snapshot after the last one";
    EXPECT_EQ(filesStarting(folder.path(), "d7_1234 ").size(), c.files ? 1u : 0u) << "the CNF script";
    EXPECT_EQ(filesStarting(folder.path(), "DSP").size(), c.dsp ? 1u : 0u) << "the DSP listing";
    EXPECT_EQ(fot_file->fl_pomeha_lock, !c.files);
    if (c.files) {
        const auto f = written(3);
        EXPECT_DOUBLE_EQ(f->NVer, 8.981) << "written as this program's version";
        EXPECT_NE(f->comment.find("DodURO"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteRes, ::testing::Range(std::size_t{0}, std::size(kWriteResCases)));

}  // namespace
}  // namespace lmatest
