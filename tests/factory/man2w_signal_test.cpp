// The two-wire signal test's rules without a sensor: the summary block and its code (slot 3 not
// steady adds 48, no zero level on the bench that sets it adds 8), and the distance the window
// takes from the model's reference distance.
#include "factory/man2w_signal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "factory/man2w_calib.h"
#include "factory/reference_distances.h"
#include "factory/signal_kit.h"
#include "link/devtypes.h"
#include "link/regmap.h"
#include "link/tlog.h"
#include "log_lines.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/textfile.h"

namespace {

namespace fs = std::filesystem;

using factorytest::fileLines;
using factorytest::Lines;
using factorytest::masked;

// A station with no window and a signal run whose report folder and KNorm are set, so repfinish2w
// can write report_man.txt.
class TwoWireSummary : public ::testing::Test {
protected:
    void SetUp() override {
        oplog = nullptr;
        st.setMemo(&memo);
        run.cmpdir = (work.path() / "cmp").string();
        // The run's kn of 5.7 appears in the report as the line "KNorm = 5.7;".
        run.kn = 5.7;
    }

    testutil::TempDir work{"kav2wsum"};
    factory::RunState state;
    factory::Station st{state};
    Lines memo;
    factory::SignalRun run;
};

// The result code adds 48 when slot 3 is not steady and 8 when L0 is rejected on the corridor: 48
// + 8 = 56. A nonzero code given in, such as 4, 13 or 3, stays as it is.
TEST_F(TwoWireSummary, RepfinishAddsTheSlotAndZeroLevelCodes) {
    struct Case {
        const char* name;
        int code;
        bool withl0;
        factory::ModeResult slot3;
        std::uint16_t l0;
        int dl0;
        int rezCode;
        std::vector<std::string> block;  // after the header, up to the KNorm line
    };
    const factory::ModeResult steady{1, 0, 0}, unsteady{2, 0, 0}, badLine{1, 7, 0};
    const Case cases[] = {
        {"ceiling passed", 0, false, steady, 0, 0, 0, {"signal test SUCCESSFULL", "GET FOT ok"}},
        {"slot 3 unsteady",
         0,
         false,
         unsteady,
         0,
         0,
         48,
         {"Signal test FAILED", "Reg3; fl_rez= 2; status_line = #0; ", "GET FOT ok"}},
        {"slot 3 with a status line",
         0,
         false,
         badLine,
         0,
         0,
         48,
         {"Signal test FAILED", "Reg3; fl_rez= 1; status_line = #7; ", "GET FOT ok"}},
        {"corridor with L0",
         0,
         true,
         steady,
         1200,
         -450,
         0,
         {"signal test SUCCESSFULL", "GET FOT ok L0 = 1200;", "L0 = 1200;"}},
        {"corridor, L0 too near",
         0,
         true,
         steady,
         factory::kL0Rejected,
         1001,
         8,
         {"signal test SUCCESSFULL",
          "GET FOT ok Set L0: ERROR; dL0 = |1001| > 1000! Check and DECREASE distance.",
          "Set L0: ERROR. Check distance."}},
        {"corridor, L0 too far and slot 3 unsteady",
         0,
         true,
         unsteady,
         factory::kL0Rejected,
         -1001,
         56,
         {"Signal test FAILED", "Reg3; fl_rez= 2; status_line = #0; ",
          "GET FOT ok Set L0: ERROR; dL0 = |-1001| > 1000! Check and INCREASE distance.",
          "Set L0: ERROR. Check distance."}},
        {"unstable", 4, false, unsteady, 0, 0, 4, {"signal test FAIL: UNSTABLE SIGNAL;"}},
        {"too many tries", 13, false, steady, 0, 0, 13, {"signal test FAIL: error #13;"}},
        {"time-out on the corridor",
         3,
         true,
         steady,
         0,
         0,
         3,
         {"signal test FAIL: TIMEOUT OR BREAK; L0 = 0;", "Set L0: ERROR. Check distance."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The report folder is removed before each case, so the file holds only that case's block
        // between the stamped header, the KNorm line and the closing rule of 37 '='.
        fs::remove_all(run.cmpdir);
        memo.v.clear();
        run.clearModes();
        run.modrez[factory::kSlot2w] = c.slot3;
        run.l0 = c.l0;
        run.dl0 = c.dl0;
        factory::repfinish2w(st, run, c.code, c.withl0);
        EXPECT_EQ(run.rez_code, c.rezCode);
        const std::vector<std::string> file = fileLines(fs::path(run.cmpdir) / "report_man.txt");
        ASSERT_GE(file.size(), c.block.size() + 3);
        EXPECT_EQ(masked(file.front()), "===== <time>> TEST FINISHED =====");
        EXPECT_EQ(std::vector<std::string>(file.begin() + 1, file.end() - 2), c.block);
        EXPECT_EQ(file[file.size() - 2], "KNorm = 5.7;");
        EXPECT_EQ(file.back(), std::string(37, '='));
        // The log has the block but its file-only lines: L0 (where it was to be set), KNorm, the end.
        EXPECT_EQ(memo.v.size(), file.size() - (c.withl0 ? 3 : 2));
    }
}

// A register's line replaced where it first stands, later ones kept, and one "sbp" last.
TEST_F(TwoWireSummary, CnfLinesInPlaceAndTheSaveLast) {
    using platform::Format;
    // The line expected for the zero-level register: "w", its number and a comma, followed by the
    // value.
    const std::string zl0 = Format("w%d,", regmap::zl0);
    const struct {
        const char* name;
        std::vector<std::string> before, after;
    } cases[] = {
        {"no file", {}, {zl0 + "0", "sbp"}},
        {"in place, sbp moved last",
         {"w1,1", zl0 + "5", "sbp", zl0 + "7", "sbp x"},
         {"w1,1", zl0 + "0", zl0 + "7", "sbp"}},
        {"a register whose number begins another's is not it",
         {Format("w%d0,3", regmap::zl0)},
         {Format("w%d0,3", regmap::zl0), zl0 + "0", "sbp"}},
    };
    const fs::path file = work.path() / "vn12.cnf";
    TFotFile shot;
    // The snapshot's parameters run from znum to zl0 and are all zeros, so the register line
    // written reads "w<zl0>,0".
    shot.per.assign(static_cast<std::size_t>(regmap::zl0 - regmap::znum + 1), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (!c.before.empty()) {
            ASSERT_TRUE(platform::writeTextLines(file, c.before));
        }
        // Model 12 gives the file name vn12.cnf; each case's file is deleted or written fresh
        // first.
        EXPECT_TRUE(factory::makecnf(st, shot, work.path().string(), 12, false, true));
        EXPECT_EQ(fileLines(file), c.after);
        EXPECT_TRUE(memo.has("OK > " + work.path().string() + "/vn12.cnf"));
    }
}

TEST(TwoWireDistance, TheModelsReferenceDistanceOnTheCeilingBenchOnly) {
    // With the defaults, model 30's reference is 2821 and model 21's is 3202; then model 30's
    // entry, at its device index plus one, is raised to 15000.
    std::array<double, 39> lptlk = factory::lptlkDefaults();
    EXPECT_DOUBLE_EQ(factory::referenceDistance(lptlk, 30), 2821);
    EXPECT_DOUBLE_EQ(factory::referenceDistance(lptlk, 21), 3202);
    lptlk[static_cast<std::size_t>(getdevindexbycode(30) + 1)] = 15000;
    const double reference = factory::referenceDistance(lptlk, 30);
    const struct {
        double typed;
        bool corridor;
        double taken;
        // A typed distance above the reference is cut to it on the ceiling bench and kept on the
        // corridor. 15000.1 is taken without asking, while 15000.2 asks; 9000, below the
        // reference, is kept without asking.
        bool asked;  // the bench is asked only when the distance would change
    } cases[] = {{20000, false, 15000, true},
                 {20000, true, 20000, true},
                 {15000.1, false, 15000.1, false},
                 {15000.2, false, 15000, true},
                 {9000, false, 9000, false}};
    for (const auto& c : cases) {
        bool asked = false;
        const double taken = factory::clampedDistance(c.typed, reference, [&] {
            asked = true;
            return c.corridor;
        });
        EXPECT_DOUBLE_EQ(taken, c.taken) << c.typed << " " << c.corridor;
        EXPECT_EQ(asked, c.asked) << c.typed;
    }
}

}  // namespace
