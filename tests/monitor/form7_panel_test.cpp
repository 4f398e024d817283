// The monitor window's info box: the parameter panel by firmware version and model, its hints,
// the box growing for a block, and the drawing of the echo view with its mean amplitude.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "fot_fixture.h"
#include "link/devtypes.h"
#include "link/msgtab.h"
#include "monitor/form7.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"
#include "platform/delphi.h"

namespace {

// Passed to regmap_init and written as the type word for every model but 33, so at the higher
// versions label 102 reads "HardV=5" and label 94 reads "TIP=" followed by getdevname(16).
constexpr int kTypeWord = 0x0510;  // model 16, hardware version 5

// Each test points the global fot_file at the fixture's snapshot and builds a fresh TForm7.
// TearDown destroys the form while fot_file still points at that snapshot, and only then puts the
// saved pointer back.
class Panel : public FotTest {
protected:
    void SetUp() override {
        FotTest::SetUp();
        savedFot_ = fot_file;
        fot_file = &fot();
        form_ = std::make_unique<TForm7>();
    }
    void TearDown() override {
        form_.reset();
        fot_file = savedFot_;
        FotTest::TearDown();
    }
    // A block of `words` words in which every word tells its register (register + 1000), with
    // the type word, the zero-point word and the SWC word given.
    void snapshot(int ver, int model, int words, int swc = 1) {
        TFotFile& s = fot();
        // Runs before the words are filled, because every word below is placed by a regmap
        // register number for this version. Model 33 passes 33 as its type word instead of
        // kTypeWord.
        regmap_init(ver, model == 33 ? 33 : kTypeWord, 0);
        s.VerBP = static_cast<std::uint16_t>(ver);
        s.model = model;
        s.perNum = static_cast<std::uint16_t>(words);
        // Word i stands for register znum + i and holds that register number plus 1000. So a label
        // reading a register r inside the block shows r + 1000, unless one of the three words set
        // next overwrites it.
        for (int i = 0; i < words; ++i) s.per[i] = static_cast<std::uint16_t>(regmap::znum + i + 1000);
        s.setParWord(regmap::tip, model == 33 ? 33 : kTypeWord);
        s.setParWord(regmap::zpil, 0x1234);
        s.setParWord(regmap::fl_swc, swc);
        // Label 89 shows this value; at version 230 it reads "SpSdv=77".
        s.sdv = 77;
    }
    QLabel* L(int n) const { return form_->paramLabel(n); }
    std::string text(int n) const { return L(n)->text().toStdString(); }
    bool shown(int n) const { return !L(n)->isHidden(); }
    bool startsWith(int n, const std::string& prefix) const { return text(n).rfind(prefix, 0) == 0; }
    // Builds the text a label should show: its caption followed by the decimal value of the word
    // the snapshot holds for reg.
    std::string valueOf(const char* caption, int reg) {
        return caption + platform::IntToStr(fot().parWord(reg));
    }

    std::unique_ptr<TForm7> form_;
    TFotFile* savedFot_ = nullptr;
};

// The form is kept from case to case and only refilled, so each case's hidden list also proves
// that ShowParamBlock hides labels an earlier version showed. Label 8 and the tooltip of label 31
// are checked at every version. The tooltip of label 53 is checked only from 65 on.
TEST_F(Panel, VersionsTable) {
    struct Case {
        int ver;
        std::vector<int> visible, hidden;
        std::vector<std::pair<int, std::string>> prefixes;
    } cases[] = {
        {64, {}, {52, 60, 83, 89, 90, 91, 95, 102}, {{7, "VerBP=64"}, {8, "Lmin="}}},
        {65, {30, 34, 52, 66, 83}, {90, 95, 102}, {{16, "NK3="}, {66, "RFSKol="}, {42, "KR4U="}}},
        {150,
         {92, 93, 94, 90, 91},
         {89, 95},
         {{66, "ZPil3="}, {67, "NumCd="}, {94, "TIP=" + getdevname(16)}}},
        {230, {89}, {92, 93, 94}, {{66, "RFSKol="}, {92, "VBP2="}, {89, "SpSdv=77"}}},
        {262, {95, 101, 92}, {61, 88, 30, 34, 82, 83, 102}, {{40, "S_cnf="}, {95, "LRel0="}, {52, "Cur4="}}},
        {267, {82, 83, 102}, {16, 45, 60, 61, 91}, {{102, "HardV=5"}, {17, "GLoop="}, {66, "zpil2="}}},
        {310, {70, 102}, {15}, {{83, "dlSp0="}}},
        {339, {95, 98}, {15}, {{95, "incl="}, {96, "lmax="}, {98, "MinH="}, {102, "HardV=5"}}},
    };
    for (const auto& c : cases) {
        snapshot(c.ver, 16, 300);
        form_->ShowParamBlock();
        for (int n : c.visible) EXPECT_TRUE(shown(n)) << c.ver << " Label" << n;
        for (int n : c.hidden) EXPECT_FALSE(shown(n)) << c.ver << " Label" << n;
        for (const auto& [n, p] : c.prefixes)
            EXPECT_TRUE(startsWith(n, p)) << c.ver << " Label" << n << " " << text(n);
        EXPECT_EQ(text(8), valueOf("Lmin=", regmap::lmin)) << c.ver;
        if (c.ver >= 65) {
            // Checks that zpil lies above znum, so the zero-point word sits inside the 300-word
            // block.
            ASSERT_GT(regmap::zpil, regmap::znum) << c.ver;
            EXPECT_EQ(L(53)->toolTip().toStdString(),
                      platform::Format("R%d 500 1000 1500 2000", regmap::zpil))
                << c.ver;
        }
        EXPECT_EQ(L(31)->toolTip().toStdString(),
                  platform::Format("R%d; W%d", regmap::height, regmap::height_w));
    }
}

// Same version as the last table row but model 33. Labels 96 and 98 read "LeadB=" and "BLen="
// here, where model 16 gives "lmax=" and "MinH=". Label 12 takes the nch register.
TEST_F(Panel, The64BeamModelNamesItsOwn3dLabels) {
    snapshot(339, 33, 300);
    form_->ShowParamBlock();
    EXPECT_TRUE(startsWith(12, "CH ="));
    EXPECT_EQ(L(12)->toolTip().toStdString(), platform::Format("R%d", regmap::nch));
    EXPECT_TRUE(startsWith(96, "LeadB=")) << text(96);
    EXPECT_TRUE(startsWith(98, "BLen=")) << text(98);
}

// Hint switches and tooltips change with the version: at 262 label 80 has its hint on and label 52
// off. At 4, label 8 has no hint and label 9 no tooltip. At 65, both appear.
TEST_F(Panel, HintsFollowTheVersionAndLabel8CarriesTheSwitches) {
    snapshot(262, 16, 300);
    form_->ShowParamBlock();
    EXPECT_TRUE(static_cast<TParamLabel*>(L(80))->ShowHint());
    EXPECT_FALSE(static_cast<TParamLabel*>(L(52))->ShowHint());
    EXPECT_EQ(L(44)->toolTip().toStdString(), platform::Format("R%d", regmap::num_krstab));
    EXPECT_EQ(L(40)->toolTip().toStdString(), platform::Format("R%d", regmap::sint1));
    snapshot(4, 16, 300);
    form_->ShowParamBlock();
    EXPECT_FALSE(static_cast<TParamLabel*>(L(8))->ShowHint());
    EXPECT_TRUE(L(9)->toolTip().isEmpty());
    snapshot(65, 16, 300);
    form_->ShowParamBlock();
    EXPECT_TRUE(static_cast<TParamLabel*>(L(52))->ShowHint());
    EXPECT_FALSE(L(9)->toolTip().isEmpty());
}

// An SWC word of 1 paints label 93 red and 0 paints it white with "SWC=0". The version 64 refill
// then leaves label 89 holding the text written at version 339.
TEST_F(Panel, SwcTurnsRedAndBackToWhiteAndTextsStayBetweenSnapshots) {
    snapshot(339, 16, 300, 1);
    form_->ShowParamBlock();
    EXPECT_EQ(L(93)->palette().color(QPalette::WindowText), QColor(Qt::red));
    const std::string sdv = text(89);
    snapshot(339, 16, 300, 0);
    form_->ShowParamBlock();
    EXPECT_EQ(L(93)->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(text(93), "SWC=0");
    // Below version 65 nothing touches labels 52 to 89: they keep their texts, hidden.
    snapshot(64, 16, 300);
    form_->ShowParamBlock();
    EXPECT_EQ(text(89), sdv);
    EXPECT_FALSE(shown(89));
}

// With only 40 words, registers past the block give bare captions, such as "NK#=" and "REG=".
// Label 95 keeps the visibility it had with the full block, so a short block changes texts only.
TEST_F(Panel, AShortBlockGivesCaptionsOnly) {
    snapshot(339, 16, 300);
    form_->ShowParamBlock();
    const bool visible95 = shown(95);
    snapshot(339, 16, 40);
    form_->ShowParamBlock();
    EXPECT_EQ(text(8), "Lmin=");
    EXPECT_EQ(text(16), "NK#=");
    EXPECT_EQ(text(52), "krPom=");
    EXPECT_EQ(text(12), "REG=");
    EXPECT_EQ(text(95), "LRel0=");
    EXPECT_EQ(shown(95), visible95);
}

// A register past the block's words, or one the map leaves at 0, shows its caption alone.
TEST_F(Panel, RegistersOutsideTheBlockShowBareCaptions) {
    snapshot(339, 16, 41);
    form_->ShowParamBlock();
    // Shows that zpil falls at or past word 41, outside this block, so label 53 gets a bare
    // caption and zeros in its tooltip. The next assert shows that lmin stays inside, so label 8
    // still gets its value.
    ASSERT_GE(regmap::zpil - regmap::znum, 41);
    EXPECT_EQ(text(53), "ZPil=");
    EXPECT_EQ(L(53)->toolTip().toStdString(), platform::Format("R%d 0 0 0 0", regmap::zpil));
    ASSERT_LT(regmap::lmin - regmap::znum, 41);
    EXPECT_EQ(text(8), valueOf("Lmin=", regmap::lmin));
    const int saved = regmap::kr4_user;
    // A map entry of 0 stands for a register the map does not set. The saved number is put back
    // afterwards because regmap is global.
    regmap::kr4_user = 0;
    form_->ShowParamBlock();
    EXPECT_EQ(text(42), "KR4U=");
    regmap::kr4_user = saved;
}

// reg 9 with BTDopInf checked is the state in which a block expands the box. The collapse first
// makes the height change visible. The Canva pointer and a non-null picture show that fotwiev was
// redrawn onto viewimage.
TEST_F(Panel, ShowingABlockGrowsTheInfoBoxAndRedraws) {
    snapshot(339, 16, 300);
    fot().reg = 9;
    form_->BTDopInf->setChecked(true);
    form_->CollapseInfoPanel();
    ASSERT_EQ(form_->GB1->height(), TForm7::kCollapsedHeight);
    form_->ShowParamBlock();
    EXPECT_EQ(form_->GB1->height(), TForm7::kExpandedHeight);
    EXPECT_EQ(form_->viewimage->y(), TForm7::kExpandedHeight);
    EXPECT_EQ(fotwiev->Canva, form_->viewimage);
    EXPECT_FALSE(form_->viewimage->lastPicture().isNull());
}

// ---------------------------------------------------------------- Draw

class Drawing : public Panel {
protected:
    void SetUp() override {
        Panel::SetUp();
        initmsgs();
    }
    // Builds a kind 9 snapshot on version 350 with 200 samples that are all 15, and loads it into
    // fotwiev. KSPNorm alone then decides the mean amplitude printed by Draw.
    void extended(double kspnorm) {
        snapshot(350, 0, 70);
        TFotFile& s = fot();
        s.reg = 9;
        s.NVer = 8.981;
        s.KSPNorm = kspnorm;
        s.AmpSig2 = 1000;
        for (int i = 0; i < 200; ++i) s.GrData[i] = 15;
        s.SetGr_Len(200);
        fotwiev->SetFotType(9);
        fotwiev->LoadData(&s);
    }
};

// The label shows SrAmp times KSPNorm. At or below 2 it uses %6.2f, above 2 it uses %6.1f.
// Doubling KSPNorm from 0.1 to 0.2 crosses 2, as the asserts confirm, and kind 3 empties the
// label.
TEST_F(Drawing, MeanAmplitudeShowsTwoDecimalsUpTo2AndOneAbove) {
    extended(0.1);
    form_->Draw();
    const double low = fotwiev->SrAmp * 0.1;
    ASSERT_LE(low, 2.0);
    EXPECT_EQ(form_->lbSred->text().toStdString(), platform::Format("Средняя амплитуда = %6.2f;", low));
    extended(0.2);
    form_->Draw();
    const double high = fotwiev->SrAmp * 0.2;
    ASSERT_GT(high, 2.0);
    EXPECT_EQ(form_->lbSred->text().toStdString(), platform::Format("Средняя амплитуда = %6.1f;", high));
    fot().reg = 3;
    form_->Draw();
    EXPECT_TRUE(form_->lbSred->text().isEmpty());
}

// BTAmpSigNorm sets ASizeParam to 1 when checked and 0 when unchecked. Both margins are 20 for
// kind 9, while a kind 4 snapshot puts the Y margin at a third of the view's height.
TEST_F(Drawing, MarginsAndAutoScalingSwitch) {
    extended(0.1);
    form_->BTAmpSigNorm->setChecked(false);
    form_->Draw();
    EXPECT_EQ(fotwiev->ASizeParam, 0);
    EXPECT_EQ(fotwiev->OtstupX, 20);
    EXPECT_EQ(fotwiev->OtstupY, 20);
    form_->BTAmpSigNorm->setChecked(true);
    form_->Draw();
    EXPECT_EQ(fotwiev->ASizeParam, 1);
    fotwiev->SetFotType(4);
    fot().reg = 4;
    form_->Draw();
    EXPECT_EQ(fotwiev->OtstupY, form_->viewimage->height() / 3);
}

// A Draw asked for from inside a running one (a live frame in its message pump) does not nest:
// the running Draw paints once more with what the frame brought.
TEST_F(Drawing, ADrawAskedForWhileDrawingPaintsOnceMoreInsteadOfNesting) {
    extended(0.1);
    form_->BTAmpSigNorm->setChecked(true);
    int nestedBusy = -1;
    // A zero-time single shot fires only when the event loop runs, which here happens inside the
    // first Draw. The callback records fl_mu to prove that, swaps the data to 40 and asks for a
    // second Draw.
    QTimer::singleShot(0, [&] {
        nestedBusy = form_->fl_mu;
        for (int i = 0; i < 200; ++i) fot().GrData[i] = 40;
        fotwiev->LoadData(&fot());
        form_->Draw();
    });
    form_->Draw();
    EXPECT_GE(nestedBusy, 1);  // it came while the first Draw ran
    EXPECT_EQ(form_->fl_mu, 0);
    EXPECT_EQ(fotwiev->data[100], 40);
    EXPECT_EQ(fotwiev->Wy1, 40);  // the picture was computed from the frame's data
}

}  // namespace
