// The snapshot viewer's filter, its walks through a folder with gaps, a file deleted behind the
// scan, STOP and a second search, and the averaging of spectra into a new snapshot read back
// from the file it wrote.
#include <QImage>
#include <QLabel>
#include <cmath>

#include "monitor/fot_filter.h"
#include "monitor/view_image.h"
#include "platform/delphi.h"
#include "viewer_fixture.h"

namespace {

// ---------------------------------------------------------------- the filter

struct FilterCase {
    // kind goes to the snapshot's reg field, nd and ndv to its address and number, and mode to the
    // word at regmap::reg. criteria edits the base filter before fotMatches is asked.
    const char* what;
    int kind;
    int nd, ndv;
    double f0;
    std::string comment;
    int mode;
    std::function<void(FotFilter&)> criteria;
    bool passes;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.what;
}

// The four kinds and modes 1 to 64 that an empty options window yields; the ViewerTest case below
// checks the counts 4 and 64.
FotFilter baseFilter() {
    FotFilter f;
    for (int k : {2, 3, 4, 9}) f.types.set(static_cast<std::size_t>(k));
    for (int m = 1; m <= 64; ++m) f.regs.set(static_cast<std::size_t>(m));
    return f;
}

const auto kNone = [](FotFilter&) {};
// Starts with avsp_prefix, as the comment of an averaged snapshot does.
const std::string kAveraged = avsp_prefix + "| tank";

// The F0 rows show that f0 is rounded half to even before comparing: 24.6 and 25.4 give 25 and
// pass, while 25.5 gives 26 and 24.5 gives 24, so both fail. The comment prefix is case-sensitive
// and must fit whole. Mode 0 fails for kind 9 but passes for kind 3. An empty mode set lets mode
// 300 through.
const FilterCase kFilterCases[] = {
    {"NoCriteria", 9, 8, 1000, 12.0, "", 1, kNone, true},
    {"KindNone", 0, 8, 1000, 12.0, "", 1, kNone, false},
    {"KindNotChosen", 4, 8, 1000, 12.0, "", 1, [](FotFilter& f) { f.types.reset(4); }, false},
    {"AddressEqual", 9, 7, 1000, 12.0, "", 1, [](FotFilter& f) { f.byAddress = true, f.address = 7; }, true},
    {"AddressOther", 9, 8, 1000, 12.0, "", 1, [](FotFilter& f) { f.byAddress = true, f.address = 7; }, false},
    {"AddressFieldEmpty", 9, 8, 1000, 12.0, "", 1, [](FotFilter& f) { f.address = 7; }, true},
    {"NumberEqual", 9, 8, 1000, 12.0, "", 1, [](FotFilter& f) { f.byNumber = true, f.number = 1000; }, true},
    {"NumberOther", 9, 8, 1001, 12.0, "", 1, [](FotFilter& f) { f.byNumber = true, f.number = 1000; }, false},
    {"F0Nearest", 9, 8, 1000, 24.6, "", 1, [](FotFilter& f) { f.byF0 = true, f.f0 = 25; }, true},
    {"F0HalfUpToEven", 9, 8, 1000, 25.5, "", 1, [](FotFilter& f) { f.byF0 = true, f.f0 = 25; }, false},
    {"F0HalfDownToEven", 9, 8, 1000, 24.5, "", 1, [](FotFilter& f) { f.byF0 = true, f.f0 = 25; }, false},
    {"F0Below", 9, 8, 1000, 25.4, "", 1, [](FotFilter& f) { f.byF0 = true, f.f0 = 25; }, true},
    {"CommentPrefix", 3, 8, 1000, 12.0, "Tank 3", 0, [](FotFilter& f) { f.commentPrefix = "Tank"; }, true},
    {"CommentCase", 3, 8, 1000, 12.0, "tank 3", 0, [](FotFilter& f) { f.commentPrefix = "Tank"; }, false},
    {"CommentShorter", 3, 8, 1000, 12.0, "Tan", 0, [](FotFilter& f) { f.commentPrefix = "Tank"; }, false},
    {"ModeOutside", 9, 8, 1000, 12.0, "", 65, kNone, false},
    {"ModeZero", 9, 8, 1000, 12.0, "", 0, kNone, false},
    {"ModeAnyWithoutSet", 9, 8, 1000, 12.0, "", 300, [](FotFilter& f) { f.regs.reset(); }, true},
    {"ModeOnlyForSpectra", 3, 8, 1000, 12.0, "", 0, kNone, true},
    {"AveragedWhileAveraging", 9, 8, 1000, 12.0, kAveraged, 1, [](FotFilter& f) { f.averaging = true; },
     false},
    {"AveragedOtherwise", 9, 8, 1000, 12.0, kAveraged, 1, kNone, true},
    {"PrefixInsideWhileAveraging", 9, 8, 1000, 12.0, "x " + avsp_prefix, 1,
     [](FotFilter& f) { f.averaging = true; }, true},
};

class Filter : public FotTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(Filter, Case) {
    const FilterCase& c = GetParam();
    // Sets up version 350's map so that regmap::reg names the mode word written below.
    regmap_init(350, 0, 0);
    TFotFile& s = fot();
    s.reg = static_cast<std::uint16_t>(c.kind);
    s.nd = static_cast<std::uint16_t>(c.nd);
    s.ndv = static_cast<std::uint16_t>(c.ndv);
    s.f0 = c.f0;
    s.comment = c.comment;
    s.perNum = 128;
    s.setParWord(regmap::reg, c.mode);
    FotFilter f = baseFilter();
    c.criteria(f);
    EXPECT_EQ(fotMatches(s, f), c.passes);
}

INSTANTIATE_TEST_SUITE_P(Criteria, Filter, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase>& info) {
                             return std::string(info.param.what);
                         });

// Values held in ShowMB, ShowZN and ShowF0 do not count while the option fields are empty. Text in
// the fields turns the matching criteria on, and cbssp turns on averaging.
TEST_F(ViewerTest, FilterTakesTheOptionsFieldsOnlyWhileTheyHoldText) {
    form_->ShowMB = 7;
    form_->ShowZN = 1000;
    form_->ShowF0 = 25;
    FotFilter f = currentFotFilter();
    EXPECT_FALSE(f.byAddress || f.byNumber || f.byF0);
    EXPECT_TRUE(f.types.test(2) && f.types.test(3) && f.types.test(4) && f.types.test(9));
    EXPECT_EQ(f.types.count(), 4u);
    EXPECT_EQ(f.regs.count(), 64u);
    options_->EdMB->setText("7");
    options_->EdZN->setText("1000");
    options_->edF0->setText("25");
    options_->edComment->setText("Tank");
    options_->cbssp->setChecked(true);
    f = currentFotFilter();
    EXPECT_TRUE(f.byAddress && f.byNumber && f.byF0 && f.averaging);
    EXPECT_EQ(f.address, 7);
    EXPECT_EQ(f.number, 1000);
    EXPECT_EQ(f.f0, 25);
    EXPECT_EQ(f.commentPrefix, "Tank");
}

// ---------------------------------------------------------------- the walks

class Walks : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        makeFolder();
    }
};

// The cases show the kinds: 0 loads the start or walks forward from the first, 1 first, 2 last, 3
// previous, 4 next, 5 and 6 ten back and forward, 7 and 8 a hundred back and forward. Every walk
// must leave the search flags, the STOP button, the timer and fl_mu at rest.
TEST_F(Walks, EveryKindFindsTheNearestPassingSnapshot) {
    struct Case {
        int from, kind, found;
    };
    const Case cases[] = {
        {13, 0, 13},  // loads the start, which passes
        {1, 0, 2},    // the start fails: forward from the first
        {99, 0, 2},   // no such file
        {40, 1, 2},  {2, 2, 40}, {13, 3, 5}, {5, 4, 13}, {17, 4, 30}, {2, 3, -1},  // nothing passes below
        {40, 4, -1},                                                               // nothing passes above
        {40, 5, 30},             // the tenth existing below 40
        {2, 6, 13},              // the tenth existing above 2
        {30, 6, 40}, {5, 5, 5},  // fewer than ten below: the step stays, the snapshot in hand passes
        {40, 7, 40},             // fewer than a hundred below
        {2, 8, 2},               // fewer than a hundred above
        {11, 5, -1},             // fewer than ten below an index that fails: the walk ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " from " << c.from);
        EXPECT_EQ(form_->SearchFiltr(c.from, static_cast<std::uint8_t>(c.kind), false), c.found);
        if (c.found >= 0) {
            EXPECT_EQ(fot().FIndex, c.found) << "the match stays loaded";
            EXPECT_EQ(fot().comment, "n" + std::to_string(c.found));
        }
        EXPECT_FALSE(form_->fl_sf);
        EXPECT_TRUE(form_->fl_stopfiltr);
        EXPECT_TRUE(form_->btStopSearch->isHidden());
        EXPECT_FALSE(form_->tfiltr->isActive());
        EXPECT_EQ(form_->fl_mu, 0);
    }
    EXPECT_EQ(form_->SearchFiltr(13, 9, false), -1) << "no such kind";
}

// After ZAP6 is deleted, the step from 5 still reaches 13, and FotList no longer holds 6. When the
// first or last files are gone, the walk starts from the new first or last index.
TEST_F(Walks, AFileDeletedBehindTheScanCostsOneRescanAndOneStep) {
    std::filesystem::remove(file("ZAP6.FOT"));
    EXPECT_EQ(form_->SearchFiltr(5, 4, false), 13);
    EXPECT_EQ(fot().FotList.count(6), 0u) << "the folder was scanned again";

    std::filesystem::remove(file("ZAP1.FOT"));
    std::filesystem::remove(file("ZAP2.FOT"));
    EXPECT_EQ(form_->SearchFiltr(40, 1, false), 5) << "the first restarts at the new first index";

    std::filesystem::remove(file("ZAP45.FOT"));
    EXPECT_EQ(form_->SearchFiltr(13, 2, false), 40) << "the last restarts at the new last index";
}

// With every listed file removed, both a step and a jump to the first find nothing and return -1.
TEST_F(Walks, AFolderEmptiedBehindTheScanEndsTheSearch) {
    for (int i : std::vector<int>(fot().FotList.begin(), fot().FotList.end()))
        std::filesystem::remove(file("ZAP" + std::to_string(i) + ".FOT"));
    EXPECT_EQ(form_->SearchFiltr(5, 4, false), -1);
    EXPECT_EQ(form_->SearchFiltr(5, 1, false), -1);
}

// The hook runs inside the walk and clicks STOP. filtr_index staying where it was shows that no
// further file was read, and an index below LastIndex shows the walk ended early.
TEST_F(Walks, StopEndsTheWalkAfterTheSnapshotInHand) {
    filterAddress(99);  // nothing passes: the walk would visit every file
    int stoppedAt = -1;
    duringWalk([&] {
        stoppedAt = form_->filtr_index;
        form_->btStopSearch->click();
    });
    EXPECT_EQ(form_->SearchFiltr(1, 1, false), -1);
    ASSERT_GT(stoppedAt, 0) << "the walk let messages through";
    EXPECT_EQ(form_->filtr_index, stoppedAt) << "no file after the STOP";
    EXPECT_LT(stoppedAt, fot().LastIndex);
    EXPECT_TRUE(form_->btStopSearch->isHidden());
}

// While running, the timer shows the lowercased name of the file at filtr_index. Once fl_stopfiltr
// is set, the next tick stops the timer.
TEST_F(Walks, ProgressShowsTheFileInHand) {
    form_->filtr_index = 17;
    form_->fl_stopfiltr = false;
    form_->tfiltrTimer();
    EXPECT_EQ(form_->SB1->text().toStdString(), "Searching: zap17.fot");
    form_->fl_stopfiltr = true;
    form_->tfiltr->start();
    form_->tfiltrTimer();
    EXPECT_FALSE(form_->tfiltr->isActive()) << "the timer stops itself once the search stops";
}

// A search started from inside a running one returns kSearchBusy, and FIndex does not move.
TEST_F(Walks, ASecondSearchReturnsAtOnceWithoutTouchingTheFolder) {
    filterAddress(99);
    int second = 0;
    int indexDuring = -1, indexAfter = -2;
    duringWalk([&] {
        indexDuring = fot().FIndex;
        second = form_->SearchFiltr(1, 2, false);
        indexAfter = fot().FIndex;
    });
    form_->SearchFiltr(1, 1, false);
    EXPECT_EQ(second, TForm7::kSearchBusy);
    EXPECT_EQ(indexAfter, indexDuring);
}

// Setting fl_filtchanged mid-walk restarts the linear search at index 1, which finds 2 under the
// new address 7. The flag is cleared when the search ends.
TEST_F(Walks, ChangedChannelBoxesSendTheLinearSearchBackToIndexOne) {
    filterAddress(99);
    duringWalk([&] {
        filterAddress(7);
        form_->fl_filtchanged = true;
    });
    // Without the restart the walk would go on to 13, the next passing one.
    EXPECT_EQ(form_->SearchFiltr(1, 0, false), 2);
    EXPECT_FALSE(form_->fl_filtchanged);
}

// ---------------------------------------------------------------- averaging

struct AverageCase {
    const char* what;
    int version;
};

class Averaging : public ViewerTest, public ::testing::WithParamInterface<AverageCase> {
protected:
    // 100 samples equal to sample, with the first doubled, in the snapshot format of the
    // parameter's firmware version.
    Snap spectrum(int amp, int ampSig, int sample, const std::string& comment) const {
        Snap s;
        s.version = GetParam().version;
        s.amp = amp;
        s.ampSig = ampSig;
        s.comment = comment;
        s.samples.assign(100, sample);
        s.samples[0] = sample * 2;
        return s;
    }
};

// Snapshot 1 comes before the averaged snapshot 2 and is left out. Snapshot 7 fails address 8. So
// 3, 4 and 6 are averaged. The result becomes index 8, the new LastIndex, and the option is
// cleared.
TEST_P(Averaging, WritesTheWeightedMeanAfterTheLastAveragedSnapshot) {
    put(1, spectrum(999, 999, 100, "before"));  // before an averaged one: left out
    Snap avg = spectrum(10, 500, 50, avsp_prefix + "| old");
    put(2, avg);
    put(3, spectrum(10, 100, 10, "a"));
    Snap shortOne = spectrum(11, 200, 20, "b");
    shortOne.samples.resize(80);
    put(4, shortOne);
    put(6, spectrum(12, 301, 40, "c"));
    Snap other = spectrum(13, 100, 77, "d");
    other.nd = 9;  // another sensor: filtered out
    put(7, other);
    filterAddress(8);
    options_->cbssp->setChecked(true);

    const int made = form_->SearchFiltr(3, 0, false);

    EXPECT_EQ(made, 8);
    EXPECT_FALSE(options_->cbssp->isChecked());
    EXPECT_EQ(fot().LastIndex, 8);
    TFotFile back;
    back.SetPath(dir_.string());
    ASSERT_EQ(back.LoadFromFile(8), 0);
    EXPECT_EQ(back.comment, avsp_prefix + "| c") << "the last used snapshot's comment";
    EXPECT_EQ(back.amp, 11);       // (10 + 11 + 12) / 3
    EXPECT_EQ(back.AmpSig, 200u);  // 601 / 3 = 200.33
    EXPECT_EQ(back.Gr_Len(), 80) << "the shortest spectrum";
    // Each sample: sum of sample x AmpSig over the three, / 3, / the mean AmpSig.
    // (10*100 + 20*200 + 40*301) / 3 / 200 = 28.40 -> 28; the first doubled: 56.80 -> 57.
    EXPECT_EQ(back.GrData[1], 28);
    EXPECT_EQ(back.GrData[79], 28);
    EXPECT_EQ(back.GrData[0], 57);
}

// AmpSig values of 0 and 1 average to 0.5, which truncates to 0. No file is written, -1 is
// returned, and the status line names AmpSig.
TEST_P(Averaging, AMeanSignalAmplitudeOfZeroWritesNothing) {
    put(1, spectrum(10, 0, 10, "a"));
    put(2, spectrum(10, 1, 10, "b"));  // mean 0.5 -> 0
    options_->cbssp->setChecked(true);
    EXPECT_EQ(form_->SearchFiltr(1, 0, false), -1);
    EXPECT_FALSE(std::filesystem::exists(file("ZAP3.FOT")));
    EXPECT_NE(form_->SB1->text().toStdString().find("AmpSig"), std::string::npos);
}

TEST_P(Averaging, TheUserCanAskForItWithoutTheOption) {
    put(1, spectrum(10, 100, 10, "a"));
    put(2, spectrum(10, 100, 30, "b"));
    // The last argument asks for averaging with cbssp unchecked: (10*100 + 30*100) / 2 / 100 = 20.
    EXPECT_EQ(form_->SearchFiltr(1, 0, true), 3);
    TFotFile back;
    back.SetPath(dir_.string());
    ASSERT_EQ(back.LoadFromFile(3), 0);
    EXPECT_EQ(back.GrData[1], 20);
}

// Each averaging test runs for both firmware 350 and firmware 29.
INSTANTIATE_TEST_SUITE_P(Firmware, Averaging,
                         ::testing::Values(AverageCase{"Packed350", 350}, AverageCase{"Unpacked29", 29}),
                         [](const ::testing::TestParamInfo<AverageCase>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
