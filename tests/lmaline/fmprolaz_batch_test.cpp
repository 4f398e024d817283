// The editor's snapshot batch, tick by tick: which snapshots of the folder it works on, what it
// writes, where it stops; and the monitor's own batch over a folder in production mode.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>

#include "editor_fixture.h"
#include "platform/dialogs.h"

namespace lmatest {
namespace {

namespace fs = std::filesystem;

int filesStarting(const fs::path& folder, const std::string& prefix) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
    return n;
}

class Batch : public EditorTest {
protected:
    void TearDown() override {
        prlzState.prlz_batchbusy = false;
        EditorTest::TearDown();
    }
    // Ticks until the batch stops (at most `limit`); the snapshots a step worked on, in order.
    std::vector<int> run(int limit = 1000) {
        std::vector<int> worked;
        // Only the ticks given here drive it.
        fmprolaz->tallfot->setInterval(3600 * 1000);
        for (int i = 0; i < limit && fmprolaz->tallfot->isActive(); ++i) {
            const int state = prlzState.prlz_batchstate, at = fot_file->FIndex;
            fmprolaz->tallfotTimer();
            if (state == 1 && prlzState.prlz_batchstate == 2) worked.push_back(at);
        }
        return worked;
    }
    void expectEnded() const {
        EXPECT_FALSE(fmprolaz->tallfot->isActive());
        EXPECT_EQ(prlzState.prlz_batchkind, 0);
        EXPECT_EQ(prlzState.prlz_batchstate, 0);
        EXPECT_FALSE(fmprolaz->cballfot->isChecked());
    }
    // The snapshots the editor wrote into the folder.
    std::vector<int> markedFiles() const {
        std::vector<int> marked;
        TFotFile r;
        r.SetPath(folder.path().string());
        r.SearchFot();
        for (int i = r.firstIndex; i <= r.LastIndex; ++i)
            if (r.LoadFromFile(i) == 0 && r.comment.find("DodURO") != std::string::npos) marked.push_back(i);
        return marked;
    }
    void start(int kind) {
        SetCheckedSilent(fmprolaz->cballfot, true);
        if (kind == 1)
            fmprolaz->btkr3->click();
        else
            fmprolaz->btautoClick(fmprolaz->btauto);
        ASSERT_TRUE(fmprolaz->tallfot->isActive());
        EXPECT_TRUE(prlzState.fl_newcnf) << "the scripts start afresh";
    }
};

struct BatchCase {
    const char* name;
    int kind;
    bool autocnf;
    std::vector<const char*> comments;  // the folder, from ZAP1
    const char* cursor = "30";
    int n01 = 16;
    bool cutball = false;
    std::vector<int> worked;  // the snapshots a step worked on
    std::vector<int> marked;  // the snapshots the editor wrote
    int shownAtEnd;           // the snapshot the monitor shows at the end
    int messages;             // messages at the screen centre
    bool script;              // the day's CNF script of the sensor is written
};

std::vector<BatchCase> batchCases() {
    return {
        {"far-zone levels", 1, false, {"", "", ""}, "30", 16, false, {1, 2, 3}, {4, 5, 6}, 4, 0, true},
        {"far-zone levels, Auto+CNF",
         1,
         true,
         {"", "", ""},
         "30",
         16,
         false,
         {1, 2, 3},
         {4, 5, 6},
         4,
         0,
         true},
        // Without Auto+CNF nothing is written: the folder's last snapshot is worked on too.
        {"automatic line", 2, false, {"", "", ""}, "30", 16, false, {1, 2, 3}, {}, 3, 0, false},
        {"automatic line, Auto+CNF",
         2,
         true,
         {"", "", ""},
         "30",
         16,
         false,
         {1, 2, 3},
         {4, 5, 6},
         4,
         0,
         true},
        {"the next snapshot carries DodURO",
         2,
         true,
         {"", "x DodURO", ""},
         "30",
         16,
         false,
         {1},
         {2, 4},
         2,
         0,
         true},
        // Refused before anything is calculated; the batch stops at its next tick.
        {"a cursor below 5", 2, true, {"", "", ""}, "4", 16, false, {1}, {}, 1, 1, false},
        // The line is written as it stands; the batch stops at its next tick.
        {"a failed CutBall", 2, true, {"", "", ""}, "30", 2, true, {1}, {4}, 1, 1, true},
    };
}

class BatchTable : public Batch, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(BatchTable, WorksUpToTheEndOrTheFirstMarkedSnapshot) {
    const BatchCase c = batchCases()[GetParam()];
    SCOPED_TRACE(c.name);
    platform::DialogResponder answers;
    for (std::size_t i = 0; i < c.comments.size(); ++i) {
        Shot s{340};
        s.comment = c.comments[i];
        s.n01 = c.n01;
        put(static_cast<int>(i) + 1, s);
    }
    view(1);
    openEditor();
    SetCheckedSilent(fmprolaz->cbautocnf, c.autocnf);
    SetCheckedSilent(fmprolaz->cbCutBall, c.cutball);
    fmprolaz->ednkoef->setText(c.cursor);
    fmprolaz->drawcursor();
    start(c.kind);
    EXPECT_EQ(run(), c.worked);
    expectEnded();
    EXPECT_EQ(markedFiles(), c.marked);
    EXPECT_EQ(fot_file->FIndex, c.shownAtEnd);
    EXPECT_EQ(static_cast<int>(answers.texts().size()), c.messages);
    EXPECT_EQ(fot_file->LastIndex, c.marked.empty() ? 3 : std::max(3, c.marked.back())) << "rescanned";
    EXPECT_EQ(filesStarting(folder.path(), "d7_1234 "), c.script ? 1 : 0) << "the day's script";
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchTable, ::testing::Range(std::size_t{0}, batchCases().size()));

// A tick that comes while a step runs (the step's waits deliver timer ticks) does nothing.
TEST_F(Batch, ATickDuringAStepDoesNothing) {
    put(1, Shot{340});
    put(2, Shot{340});
    view(1);
    openEditor();
    fmprolaz->ednkoef->setText("30");
    fmprolaz->drawcursor();
    start(2);
    fmprolaz->tallfot->setInterval(3600 * 1000);
    fmprolaz->tallfotTimer();
    ASSERT_EQ(prlzState.prlz_batchstate, 1);
    prlzState.prlz_batchbusy = true;
    for (int i = 0; i < 3; ++i) fmprolaz->tallfotTimer();
    EXPECT_EQ(prlzState.prlz_batchstate, 1);
    EXPECT_EQ(fot_file->FIndex, 1);
    EXPECT_TRUE(fmprolaz->tallfot->isActive());
    prlzState.prlz_batchbusy = false;
    EXPECT_EQ(run(), (std::vector<int>{1, 2}));
    expectEnded();
}

// "Last64": the batch starts at the first snapshot of the last run of channels 1..64, after an
// older run that broke off at channel 64.
TEST_F(Batch, Last64WorksOnTheLastRunOfChannels) {
    const int older[] = {63, 64};
    int index = 0;
    for (int reg : older) {
        Shot s{340};
        s.reg = reg;
        put(++index, s);
    }
    for (int reg = 1; reg <= 64; ++reg) {
        Shot s{340};
        s.reg = reg;
        put(++index, s);
    }
    view(1);
    openEditor();
    SetCheckedSilent(fmprolaz->cbautocnf, false);
    SetCheckedSilent(fmprolaz->cblast64, true);
    fmprolaz->ednkoef->setText("30");
    fmprolaz->drawcursor();
    start(2);
    std::vector<int> expected;
    for (int i = 3; i <= 66; ++i) expected.push_back(i);
    EXPECT_EQ(run(), expected);
    expectEnded();
}

// The monitor's batch in production mode: every snapshot of the folder calculated and written
// with its script, no DSP listing for any step, and the batch stops at the first snapshot it wrote.
TEST_F(Batch, MonitorsBatchWritesEverySnapshotOfTheFolderInProduction) {
    platform::DialogResponder answers;
    lma::Scheme twice;
    twice.name = "twice";
    twice.k.fill(2);
    writeConfig("prlz_sch.txt", lma::writeSchemes({twice}, '.'));
    for (int i = 1; i <= 3; ++i) put(i, Shot{340});
    fmprolaz->rbman->setChecked(true);
    view(1, 1);
    Form7->btapClick();
    ASSERT_TRUE(testutil::waitUntil([] { return !Form7->tprlz->isActive(); }, std::chrono::seconds(30)));
    EXPECT_EQ(markedFiles(), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(filesStarting(folder.path(), "DSP"), 0);
    EXPECT_EQ(filesStarting(folder.path(), "d7_1234 "), 1);
    TFotFile r;
    r.SetPath(folder.path().string());
    ASSERT_EQ(r.LoadFromFile(6), 0);
    EXPECT_GT(r.parWord(regmap::kk01), 100) << "the scheme's line over the leak-through, not the file's 40";
    EXPECT_TRUE(answers.texts().empty());
}

}  // namespace
}  // namespace lmatest
