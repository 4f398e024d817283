// The factory station without any window: the step runner, the run log and report files, the
// folder layout and the run state's reset.
#include "factory/station.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/memo_reader.h"
#include "common/temp_dir.h"
#include "factory/runner.h"
#include "link/devtypes.h"
#include "link/tlog.h"
#include "platform/textfile.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh RunState with a Station built on it, so flags a step sets on the state
// are the ones the station reads; memo gathers the logged lines and labels gathers the label shown
// for each step.
class StationTest : public ::testing::Test {
protected:
    factory::RunState state;
    factory::Station st{state};
    VectorLog memo;
    std::vector<std::string> labels;
    void SetUp() override {
        // oplog is global; clearing it makes log() write to the memo, whatever an earlier test
        // left there.
        oplog = nullptr;
        st.setMemo(&memo);
        st.showStep = [this](const std::string& s) { labels.push_back(s); };
    }
};

TEST_F(StationTest, RunnerLabelsTheChosenStepsCatchesErrorsAndSumsUpFailedAndStopped) {
    bool endNow = false;
    std::vector<int> ran;
    // The action records n; ran is captured by reference and n by value, because the actions run
    // after done has returned.
    const auto done = [&](int n) {
        return [&ran, n] {
            ran.push_back(n);
            return StepResult::Done;
        };
    };
    // Step 2 is not chosen, so five steps count; step 5's extra flag makes it end the run, and its
    // two lines are logged.
    const std::vector<factory::Step> steps = {
        {1, "First", true, done(1)},
        {2, "Skipped", false, done(2)},
        {3, "Throws", true, [&]() -> StepResult { throw std::runtime_error("no folder"); }},
        {4, "Halts", true, [] { return StepResult::Stopped; }},
        {5, "Ends", true, [] { return StepResult::Failed; }, true, {"ОШИБКА", "Операция прервана."}},
        {6, "After", true, done(6)},
    };
    const factory::RunOutcome out = factory::runSteps(st, steps, endNow);
    EXPECT_EQ(ran, std::vector<int>{1});
    // Labels number only the chosen steps, out of five, and step 6 never starts, so it gets no
    // label.
    EXPECT_EQ(labels, (std::vector<std::string>{"1/5: First", "2/5: Throws", "3/5: Halts", "4/5: Ends"}));
    // A thrown exception counts as a failure, just like a Failed result. A Stopped result counts
    // as stopped, and so does step 6, which never ran.
    EXPECT_EQ(out.failed, (std::vector<std::string>{"3 Throws", "5 Ends"}));
    EXPECT_EQ(out.stopped, (std::vector<std::string>{"4 Halts", "6 After"}));
    // The exception's message comes first, then step 5's own lines, and last one summary line
    // joining both lists.
    EXPECT_EQ(memo.v,
              (std::vector<std::string>{"Step 3 Throws: no folder", "ОШИБКА", "Операция прервана.",
                                        "Failed steps: 3 Throws, 5 Ends; stopped steps: 4 Halts, 6 After"}));
}

TEST_F(StationTest, AStopRequestOrAnEndingStepLeavesTheRestStoppedAndACleanRunSaysNothing) {
    bool endNow = false;
    int ran = 0;
    const std::vector<factory::Step> steps = {
        {1, "Stops", true,
         [&] {
             ++ran;
             // man_stop on the shared state is a stop request, so step 2 never runs even though
             // step 1 was done.
             state.man_stop = true;
             return StepResult::Done;
         }},
        {2, "Next", true, [&] { return ++ran, StepResult::Done; }},
    };
    factory::runSteps(st, steps, endNow);
    EXPECT_EQ(ran, 1);
    // Without failures the summary holds only its stopped part, starting in lower case.
    EXPECT_EQ(memo.v, std::vector<std::string>{"stopped steps: 2 Next"});

    // The state outlives the run, so the stop request stays set until it is cleared here.
    state.man_stop = false;
    memo.v.clear();
    // endNow is read by reference, so a step can end the run by setting it; step 8 then counts as
    // stopped and ran stays at 1.
    const std::vector<factory::Step> ending = {
        {7, "Ends the run", true, [&] { return endNow = true, StepResult::Done; }},
        {8, "Never", true, [&] { return ++ran, StepResult::Done; }},
    };
    factory::runSteps(st, ending, endNow);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(memo.v, std::vector<std::string>{"stopped steps: 8 Never"});

    memo.v.clear();
    endNow = false;
    factory::runSteps(st, {{9, "Fine", true, [] { return StepResult::Done; }}}, endNow);
    // A run where every step is done writes no summary.
    EXPECT_TRUE(memo.v.empty());
}

TEST_F(StationTest, LogGoesToTheOperationLogWhileThereIsOneAndProgressLinesReplaceTheLast) {
    st.log("to memo");
    st.replaceLast("replaced");
    // After replaceLast turned "to memo" into "replaced", logwait(true) adds a waiting line that
    // logwait(false) removes.
    st.logwait(true);
    EXPECT_EQ(memo.v, (std::vector<std::string>{"replaced", "Waiting..."}));
    st.logwait(false);
    st.logwait(false);  // a second end takes no other line
    EXPECT_EQ(memo.v, std::vector<std::string>{"replaced"});

    testutil::TempDir dir;
    VectorLog shown;
    // While oplog points to this tlog, log and replaceLast show in shown instead of the memo, and
    // replaceLast turns "one" into "two" there.
    tlog log((dir.path() / "op.log").string(), &shown, nullptr);
    oplog = &log;
    st.log("zero");
    st.log("one");
    st.replaceLast("two");
    st.memo("memo only");
    // Cleared before log goes out of scope, so the global is not left pointing at a destroyed
    // tlog.
    oplog = nullptr;
    EXPECT_EQ(shown.v, (std::vector<std::string>{"zero", "two"}));
    EXPECT_EQ(memo.v, (std::vector<std::string>{"replaced", "memo only"}));
}

TEST_F(StationTest, ReportLinesAppendToTheNumberedReportOfAFolderMadeWhenMissing) {
    testutil::TempDir dir;
    const std::string unit = (dir.path() / "KAV/12").string();
    st.rep_add(unit, "first", 0);
    st.rep_add(unit, "second", 0);
    // Number 0 writes report.txt and number 2 writes report2.txt, each appending lines in call
    // order.
    st.rep_add(unit, "other", 2);
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(unit + "/report.txt", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(platform::readTextLines(unit + "/report2.txt", lines));
    EXPECT_EQ(lines, std::vector<std::string>{"other"});

    ASSERT_TRUE(platform::writeTextLines((dir.path() / "file").string(), {"x"}));
    // No folder can be made under a plain file, and rep_add throws runtime_error; an empty folder
    // name is passed over without throwing.
    EXPECT_THROW(st.rep_add((dir.path() / "file/sub").string(), "lost", 0), std::runtime_error);
    EXPECT_NO_THROW(st.rep_add("", "nowhere", 0));
}

TEST_F(StationTest, FolderLayoutFollowsTheModelFolderAndTheExperimentFlag) {
    const int code = devtypes[0].id;
    st.modelFolders = {"KAV-A", "KAV-B"};
    struct Case {
        int action, range;
        const char* dir;
        bool experiment;
        const char* want;
    } cases[] = {
        {1, 1, "ko", false, "/w/KAV-A/7/ko/u2/r3"},
        {1, 2, "okno", false, "/w/KAV-A/7/okno2/u2/r3"},
        {1, 1, "ko", true, "/w/ko/u2/r3"},
        {2, 2, "oslo", false, "/w/KAV-A/7/oslo2"},
        {14, 2, "ko", false, "/w/KAV-A/7/ko"},
        {4, 0, "", false, "/w/KAV-A/7"},
        {17, 0, "", false, "/w/KAV-A"},
        {99, 0, "", false, "/w/"},
    };
    // Action 1 gives the base, model folder KAV-A, serial 7, the dir name and u2/r3, with range 2
    // adding 2 to the name; an experiment drops the model and serial. Action 2 stops at the dir
    // with the suffix, 14 at the dir without it, 4 at the serial, 17 at the model folder, and 99
    // at the base with a trailing slash.
    for (const Case& c : cases) {
        // experiment is a callback that Get_Dir reads, so each case swaps in its own; taking c by
        // reference holds because the call stays inside the iteration.
        st.experiment = [&c] { return c.experiment; };
        EXPECT_EQ(st.Get_Dir("/w", c.dir, 7, c.action, c.range, code, 2, 3), c.want) << c.action << c.dir;
    }
    EXPECT_EQ(st.modelFolder(-5), "") << "a code outside the table has no folder";
}

TEST(RunState, ResetBringsBackTheStateOfAProgramJustStarted) {
    factory::RunState s;
    s.man_busy = s.man_stop = s.man_fskbusy = s.man_tlbusy = true;
    s.man_tip = 16;
    s.man_dist = 3.5f;
    s.man_fskn = 7;
    s.man_tol = 5;
    s.man_amperr = {1, 2};
    s.man_ops.set(opFot);
    s.reset();
    EXPECT_FALSE(s.man_busy || s.man_stop || s.man_fskbusy || s.man_tlbusy);
    EXPECT_EQ(s.man_tip, -1);
    EXPECT_EQ(s.man_dist, -1.0f);
    EXPECT_EQ(s.man_fskn, 50);
    EXPECT_EQ(s.man_tol, 100);
    EXPECT_TRUE(s.man_amperr.empty());
    EXPECT_TRUE(s.man_ops.none());
}

}  // namespace
