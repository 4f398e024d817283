// The echo view's numbers: what LoadData makes of a snapshot, the noise and interference
// estimates with the packed line, the data window, zoom steps, coordinates and the cursor.
#include "monitor/fot_wiev.h"

#include <QImage>
#include <algorithm>
#include <cmath>

#include "fot_fixture.h"
#include "monitor/view_image.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"

namespace {

// SetUp gives an extended spectrum (reg 9) on firmware 350 with KSPNorm 1 and AmpSig2 1000. The
// stored-range and noise cases compute from these numbers, and the 620 by 400 image gives the
// pixel values of the coordinate test.
class View : public FotTest {
protected:
    void SetUp() override {
        FotTest::SetUp();
        regmap_init(350, 0, 0);
        s().reg = 9;
        s().VerBP = 350;
        s().NVer = 8.981;
        s().perNum = 70;
        s().KSPNorm = 1.0;
        s().AmpSig2 = 1000;
        image_.resize(620, 400);
        view_ = std::make_unique<TFotWiev>(&image_);
    }
    TFotFile& s() { return fot(); }
    TFotWiev& w() { return *view_; }
    // Writes the points from index 0 and sets the length to their count.
    void spectrum(const std::vector<int>& pts) {
        for (std::size_t i = 0; i < pts.size(); ++i) s().GrData[i] = pts[i];
        s().SetGr_Len(static_cast<int>(pts.size()));
    }
    void par(int reg, int value) { s().setParWord(reg, value); }

    TViewImage image_;
    std::unique_ptr<TFotWiev> view_;
};

// Pairs are summed and divided with truncation: (1+3)/2 = 2, (5+8)/2 = 6, (10+11)/2 = 10.
TEST_F(View, CompressionSumsNeighboursAndDividesWholly) {
    w().sp_compress = 2;
    spectrum({1, 3, 5, 8, 10, 11});
    EXPECT_EQ(w().LoadData(&s()), 0);
    EXPECT_EQ(w().data[0], 2);
    EXPECT_EQ(w().data[1], 6);  // 13 div 2
    EXPECT_EQ(w().data[2], 10);
    EXPECT_EQ(w().len, 5);  // the extended spectrum keeps its full length, zero-filled
    EXPECT_EQ(w().data[3], 0);
    EXPECT_EQ(w().data[5], 0);
}

// Points from 128 up come out negative (130 gives -43 and 128 gives -42), while 127 and 0 pass
// unchanged.
TEST_F(View, SevenBitPointsFrom128AreDrawnNegative) {
    s().reg = 2;
    spectrum({130, 127, 128, 0});
    w().LoadData(&s());
    EXPECT_EQ(w().data[0], -43);
    EXPECT_EQ(w().data[1], 127);
    EXPECT_EQ(w().data[2], -42);
    EXPECT_EQ(w().data[3], 0);
}

TEST_F(View, ASourcePointThatCannotBeReadIsReported) {
    std::vector<std::string> shown;
    // The handler records the dialog text instead of showing it. The old handler is put back
    // before the assertions, so a failed ASSERT cannot leave it installed.
    auto old = platform::setDialogHandler([&](const platform::DialogRequest& r) {
        shown.push_back(r.text);
        return platform::DialogAnswer::Ok;
    });
    w().sp_compress = 2;
    s().SetGr_Len(TFotFile::kSigCapacity);  // the last pair runs one past the buffer
    EXPECT_EQ(w().LoadData(&s()), 1);
    platform::setDialogHandler(old);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "возможно массив исходных данных не сформирован");
}

// The sensor's own line from its coefficients: a staircase that "smooth" turns into ramps and
// shifts down by the window start.
TEST_F(View, SmoothCommentRampsTheMinimumAmplitudeLineAndShiftsIt) {
    // Each case pairs a comment text with the first three values expected in prolazData.
    struct Case {
        const char* comment;
        float expect[3];
    } cases[] = {
        {"plain", {100, 40, 40}},
        {"smooth line", {100, 85, 70}},
    };
    for (const auto& c : cases) {
        // A fresh view per case keeps the line from the previous case out of the next.
        TFotWiev v(&image_);
        v.ShowProlazDec = true;
        s().comment = c.comment;
        // The window starts at 2, and kk01..kk01+9 hold the staircase 100, 40, 10. Without
        // "smooth" the first points read 100, 40, 40; with it they read 100, 85, 70.
        s().n0_mbuf = 2;
        par(regmap::xn01, 10);
        par(regmap::ku_pr, 256);
        par(regmap::n_kr3, 300);
        const int steps[10] = {100, 100, 100, 40, 40, 40, 40, 10, 10, 10};
        for (int k = 0; k < 10; ++k) par(regmap::kk01 + k, steps[k]);
        spectrum(std::vector<int>(215, 5));
        v.LoadData(&s());
        v.CalcWin();
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v.prolazData[i], c.expect[i]) << c.comment << " " << i;
    }
}

// With KSPNorm 0.5 a flat level of 40 gives noise 20, and a start past the spectrum gives 0.
TEST_F(View, FlatSpectrumNoiseIsItsLevel) {
    s().KSPNorm = 0.5;
    spectrum(std::vector<int>(215, 40));
    w().LoadData(&s());
    EXPECT_DOUBLE_EQ(w().CalcNoise(0, 60), 20.0);
    EXPECT_DOUBLE_EQ(w().CalcNoise(100, 60), 20.0);
    EXPECT_DOUBLE_EQ(w().CalcNoise(5000, 60), 0.0);  // beyond the spectrum
}

// Point 51 (50000) is capped at 30000, point 53 (20) falls under the noise threshold and becomes
// 0, and the preset 500 at point 52 is kept although the spectrum there is only 100.
TEST_F(View, InterferenceIsCappedAndNeverLowered) {
    std::vector<int> pts(215, 10);
    pts[50] = 100;
    pts[51] = 50000;
    pts[52] = 100;
    pts[53] = 20;  // below the noise threshold
    spectrum(pts);
    w().LoadData(&s());
    int x0 = 40, x1 = 60;
    w().SetPomZone(x0, x1);
    w().pomeha[52] = 500;
    EXPECT_EQ(w().CalculatePomeha(false), 0);
    EXPECT_EQ(w().pomeha[50], 100);
    EXPECT_EQ(w().pomeha[51], 30000);
    EXPECT_EQ(w().pomeha[52], 500);
    EXPECT_EQ(w().pomeha[53], 0);
    EXPECT_TRUE(s().fl_pomeha_lock);
    // The packed words carry the line.
    EXPECT_EQ(s().pack_pom[0], 512 * 3 + 50);
    // Word 0 is the header 512 * 3 + 50: a run of 3 values starting at point 50. Word 1 holds
    // point 50, so word 2 holds point 51.
    EXPECT_EQ(s().pack_pom[2], 30000);
}

// With len 99 and n0_mbuf 5, the zone is clipped to 6..104. A reversed pair keeps its start and
// ends one point later: 50, 40 gives 50, 51.
TEST_F(View, PomZoneIsOrderedAndClipped) {
    spectrum(std::vector<int>(100, 1));
    s().n0_mbuf = 5;
    w().LoadData(&s());  // len 99
    struct {
        int x0, x1, e0, e1;
    } cases[] = {{10, 20, 10, 20}, {0, 1, 6, 7}, {300, 400, 103, 104}, {50, 40, 50, 51}};
    for (const auto& c : cases) {
        int x0 = c.x0, x1 = c.x1;
        w().SetPomZone(x0, x1);
        EXPECT_EQ(x0, c.e0) << c.x0;
        EXPECT_EQ(x1, c.e1) << c.x0;
        EXPECT_EQ(w().pom_start, c.e0);
        EXPECT_EQ(w().pom_end, c.e1);
    }
}

// packpom returns how many points it left out. The header takes one of the 40 words, so a run
// keeps at most 39 values, and 60 points lose 21. Point 600 does not fit the header's start field.
TEST_F(View, PackedLineOverflowAndRoundTrip) {
    struct Case {
        const char* what;
        int start, count, far;
        int leftOut;
    } cases[] = {
        {"exactly 40 words", 100, 39, 0, 0},
        {"a run longer than the words", 100, 60, 0, 21},
        {"a point the header cannot hold", 100, 10, 600, 1},
    };
    for (const auto& c : cases) {
        w().pomeha.fill(0);
        for (int i = 0; i < c.count; ++i) w().pomeha[c.start + i] = static_cast<std::uint16_t>(1000 + i);
        if (c.far) w().pomeha[c.far] = 7;
        // packpom writes pack_pom of the snapshot that tf points at, and unpackpom reads it back.
        w().tf = &s();
        EXPECT_EQ(w().packpom(), c.leftOut) << c.what;
        const auto before = w().pomeha;
        w().unpackpom();
        // After unpacking, only the first min(count, 39) points of the run survive, and every
        // other point is zero.
        for (int i = 0; i < TFotWiev::kLineLen; ++i) {
            const bool fitted = i >= c.start && i < c.start + std::min(c.count, 39);
            ASSERT_EQ(w().pomeha[i], fitted ? before[i] : 0) << c.what << " point " << i;
        }
    }
}

// A run whose values reach past the line's 40 words takes only the words inside it.
TEST_F(View, UnpackStopsAtTheLastWordOfTheLine) {
    // Header 512 * 37 + 10 fills points 10..46 from words 1..37. The second header asks for 3
    // values at 200, but only word 39 lies inside the line, so point 200 gets 77 and points 201
    // and 202 stay 0. Word 40 is never read.
    w().tf = &s();
    s().pack_pom.fill(0);
    s().pack_pom[0] = 512 * 37 + 10;
    for (int i = 1; i <= 37; ++i) s().pack_pom[i] = 1;
    s().pack_pom[38] = 512 * 3 + 200;
    s().pack_pom[39] = 77;
    s().pack_pom[40] = 999;  // not part of a 40-word line
    w().unpackpom();
    EXPECT_EQ(w().pomeha[46], 1);
    EXPECT_EQ(w().pomeha[200], 77);
    EXPECT_EQ(w().pomeha[201], 0);
    EXPECT_EQ(w().pomeha[202], 0);
}

// The calculated line from a quality-estimate set: the template near the sensor, the distance
// law beyond it, scaled by the amplitude of the snapshot shown before.
TEST_F(View, TemplateLineFromTheChosenSet) {
    // p150 works out as 1500 * 16 / 900, about 26.67, in both live cases. With its own attenuation
    // the first point doubles (6 against 3). A file without a gain correction gives all zeros.
    struct Case {
        const char* what;
        bool monitor, useReduce;
        float p1, p2, p150;
    } cases[] = {
        {"live, own attenuation", true, true, 6.0f, 2000.0f, 1500.0f * 16 / (150 * 2 * 3)},
        {"live, set without attenuation", true, false, 3.0f, 2000.0f, 1500.0f * 16 / (150 * 2 * 3)},
        {"a file without a gain correction", false, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TFotWiev v(&image_);
        v.prlzNum = 1;
        v.PrlzSch = 0;
        v.fl_monitor = c.monitor;
        v.fl_useReduce[0] = c.useReduce;
        v.prolazLines[0][0] = 30;
        v.prolazLines[0][1] = 40;
        v.prolazLnK[0] = {2.0f, 3.0f, -1.0f};
        s().kred = 50;
        s().amp = 1500;
        spectrum(std::vector<int>(215, 1));
        // The first LoadData only supplies the amplitude that the second one, with fl_getAmpLn
        // set, takes over and then clears.
        v.LoadData(&s());
        v.fl_getAmpLn = true;  // take the amplitude of the snapshot loaded before
        v.LoadData(&s());
        EXPECT_FALSE(v.fl_getAmpLn);
        EXPECT_FLOAT_EQ(v.prolazData[1], c.p1) << c.what;
        EXPECT_FLOAT_EQ(v.prolazData[2], c.p2) << c.what;
        EXPECT_FLOAT_EQ(v.prolazData[150], c.p150) << c.what;
    }
}

// The packed interference line either comes off the spectrum or raises the minimum-amplitude
// line, where it is higher, in its own colour.
TEST_F(View, InterferenceModesSubtractOrRaise) {
    // The header 512 * 3 + 50 puts 100, 200 and 300 at points 50..52. Mode 1 subtracts them from
    // the flat 1000: 900 at point 50 and 700 at point 52, while points 49 and 53 stay at 1000.
    // Mode 2 leaves the data alone and lifts the line to 200 at point 51 in pomehaColor, while
    // point 53 keeps prolazColor.
    for (int mode : {1, 2}) {
        s().pack_pom.fill(0);
        s().pack_pom[0] = 512 * 3 + 50;
        s().pack_pom[1] = 100;
        s().pack_pom[2] = 200;
        s().pack_pom[3] = 300;
        spectrum(std::vector<int>(215, 1000));
        TFotWiev v(&image_);
        v.pom_dec_mode = static_cast<std::uint8_t>(mode);
        v.LoadData(&s());
        if (mode == 1) {
            EXPECT_EQ(v.data[49], 1000);
            EXPECT_EQ(v.data[50], 900);
            EXPECT_EQ(v.data[52], 700);
            EXPECT_EQ(v.data[53], 1000);
        } else {
            EXPECT_EQ(v.data[50], 1000);
            EXPECT_FLOAT_EQ(v.prolazData[51], 200.0f);
            EXPECT_EQ(v.ProlazInWin[51].color, v.GrStyle.pomehaColor);
            EXPECT_EQ(v.ProlazInWin[53].color, v.GrStyle.prolazColor);
        }
    }
}

// The view starts in mode 3. Loading a snapshot of firmware 300, model 7, sets it to 0, and a
// later snapshot of firmware 350 does not bring it back.
TEST_F(View, OldFirmwareSwitchesTheInterferenceModeOffForGood) {
    regmap_init(300, 7, 0);
    s().VerBP = 300;
    par(regmap::tip, 7);
    spectrum(std::vector<int>(215, 1));
    EXPECT_EQ(w().pom_dec_mode, 3);
    w().LoadData(&s());
    EXPECT_EQ(w().pom_dec_mode, 0);
    regmap_init(350, 0, 0);
    s().VerBP = 350;
    par(regmap::tip, 0);
    w().LoadData(&s());
    EXPECT_EQ(w().pom_dec_mode, 0);
}

// Below firmware 314, LoadData keeps n0_pom at 5; from 314 on it writes 0 back into the snapshot.
TEST_F(View, InterferenceStartIsClearedFromFirmware314) {
    struct {
        int ver;
        int expect;
    } cases[] = {{313, 5}, {314, 0}, {350, 0}};
    for (const auto& c : cases) {
        regmap_init(c.ver, 0, 0);
        s().VerBP = static_cast<std::uint16_t>(c.ver);
        par(regmap::n0_pom, 5);
        spectrum(std::vector<int>(215, 1));
        w().LoadData(&s());
        EXPECT_EQ(s().parWord(regmap::n0_pom), c.expect) << c.ver;
    }
}

// With ln_mul 2, the minima 5 at point 1 and 3 at point 4 become 10 and 6. Points 2 and 3 lie on
// the straight line between them (26/3 and 22/3), and point 0 doubles its own 10. Point 6 has no
// minimum after it and drops to the floor, 0 with kpns 0.
TEST_F(View, LowerEnvelopeJoinsTheMinimaAboveTheNoiseFloor) {
    spectrum({10, 5, 20, 3, 3, 30, 8});
    w().fl_useminln = true;
    w().kpns = 0.0;  // no floor below the envelope
    w().ln_mul = 2.0;
    w().LoadData(&s());
    w().CalcWin();
    const float expect[] = {20, 10, 26.0f / 3, 22.0f / 3, 6};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(w().datamin[i], expect[i]) << i;
    EXPECT_FLOAT_EQ(w().datamin[6], 0.0f);  // no minimum: raised to the floor
    EXPECT_FLOAT_EQ(w().datamax[2], 20.0f);
    EXPECT_FLOAT_EQ(w().datamax[5], 30.0f);

    // Without the envelope every point lies on the floor: kpns times the noise.
    spectrum(std::vector<int>(7, 4));
    // With the envelope off, every datamin is the floor: kpns 5 times the noise 4 of a flat
    // spectrum.
    w().fl_useminln = false;
    w().fl_showminln = true;
    w().kpns = 5.0;
    w().LoadData(&s());
    w().CalcWin();
    for (int i = 0; i <= w().len; ++i) EXPECT_FLOAT_EQ(w().datamin[i], 20.0f) << i;
}

// ---------------------------------------------------------------- window and coordinates

TEST_F(View, PointsMapToPixelsAndBack) {
    // 200 points over 600 pixels give kx = 1/3. A 10-pixel margin puts point 100 at x 310 and Wy0
    // at y 390.
    w().SetFotType(9);
    spectrum(std::vector<int>(200, 30));
    w().LoadData(&s());
    w().CalcWin();
    EXPECT_DOUBLE_EQ(w().kx, 200.0 / 600.0);
    EXPECT_EQ(w().DataToCanvaX(100), 310);
    EXPECT_EQ(w().DataToCanvaX(0), 10);
    EXPECT_EQ(w().PixelToPoint(310, 200).x, 100);
    const auto px = w().PointToPixel(100, w().Wy0);
    EXPECT_EQ(px.x, 310);
    EXPECT_EQ(px.y, 390);
}

// OneKoef 0 gives -1. For 990 mm: (9900 + 50) / 100 = 99.5, plus 0.5 and cut, gives 100.
TEST_F(View, MillimetresToPoints) {
    w().OneKoef = 0;
    EXPECT_EQ(w().MmToIndex(1000), -1);
    w().OneKoef = 100;
    w().ZL0 = 50;
    EXPECT_EQ(w().MmToIndex(1000), 101);  // (10000 + 50) / 100 = 100.5, cut after adding 0.5
    EXPECT_EQ(w().MmToIndex(990), 100);
}

// Each ZoomOutY takes the next table entry. ZoomInY sets kMass2 to 1.1 and KMass to 1 / 1.1, and
// one ZoomOutY returns to 1. Type 3 also comes back to 1 after an in and an out.
TEST_F(View, ZoomStepsFollowTheTable) {
    w().SetFotType(9);
    spectrum(std::vector<int>(200, 30));
    w().LoadData(&s());
    w().CalcWin();
    const double up[] = {1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.5, 3.0};
    for (double e : up) {
        w().ZoomOutY();
        EXPECT_DOUBLE_EQ(w().KMass, e);
    }
    w().ZoomNone();
    EXPECT_EQ(w().KMass, 1.0);
    w().ZoomInY();
    EXPECT_DOUBLE_EQ(w().kMass2, 1.1);
    EXPECT_NEAR(w().KMass, 0.909, 0.001);
    w().ZoomOutY();
    EXPECT_DOUBLE_EQ(w().KMass, 1.0);

    w().SetFotType(3);
    w().ZoomInY();
    w().ZoomOutY();
    EXPECT_DOUBLE_EQ(w().KMass, 1.0);
}

// The range 100 is stored at amplitude 1000. With ASizeParam 0 it is rescaled to the new
// amplitude, 100 * 1000 / 2000 = 50, ignoring the data at 400. ASizeParam 1 takes the data's own
// 400.
TEST_F(View, StoredRangeFollowsTheSignalAmplitude) {
    w().SetFotType(9);
    w().ZeroSimmetric = false;
    spectrum(std::vector<int>(200, 100));
    w().LoadData(&s());
    w().CalcWin();
    EXPECT_EQ(w().Wy1, 100);
    w().ASizeParam = 0;
    s().AmpSig2 = 2000;
    spectrum(std::vector<int>(200, 400));
    w().LoadData(&s());
    w().CalcWin();
    EXPECT_EQ(w().Wy0, 0);
    EXPECT_EQ(w().Wy1, 50);  // the stored 100 at amplitude 1000, seen at 2000
    w().ASizeParam = 1;
    w().CalcWin();
    EXPECT_EQ(w().Wy1, 400);
}

// Amplitude 0 gives 0. With TopSetkaAmp 50, amplitude 100 gives 0.5 and its inverse 2.0 in kMass2.
// With TopSetkaAmp 1e9 and amplitude 1, the result stops at 2000.
TEST_F(View, ScaleToAnAmplitude) {
    w().TopSetkaAmp = 50.0;
    EXPECT_EQ(w().SetKMass(0), 0.0);
    EXPECT_DOUBLE_EQ(w().SetKMass(100), 0.5);
    EXPECT_DOUBLE_EQ(w().kMass2, 2.0);
    w().KMass = 1.0;
    w().TopSetkaAmp = 1e9;
    EXPECT_DOUBLE_EQ(w().SetKMass(1), 2000.0);
}

// With onekoef 100 and zl0 0, point 50 reads 500 mm. A higher right neighbour shifts the refined
// distance to 503, the mirror case gives 498, and a flat top stays at 500. Both texts are painted.
TEST_F(View, CursorRefinementGivesTheExactDistance) {
    struct Case {
        int left, mid, right;
        const char* exact;
    } cases[] = {{10, 100, 60, "503 mm."}, {60, 100, 10, "498 mm."}, {0, 0, 0, "500 mm."}};
    for (const auto& c : cases) {
        std::vector<int> pts(200, 1);
        pts[49] = c.left;
        pts[50] = c.mid;
        pts[51] = c.right;
        spectrum(pts);
        s().onekoef = 100;
        s().zl0 = 0;
        w().SetFotType(9);
        w().fl_curLnXP = true;
        w().fl_manual_cursor = true;
        w().LoadData(&s());
        w().SetCurLn(50);
        w().CalcWin();
        w().Paint();
        const auto& t = w().paintedTexts;
        EXPECT_NE(std::find(t.begin(), t.end(), "500 mm."), t.end()) << c.exact;
        EXPECT_NE(std::find(t.begin(), t.end(), c.exact), t.end()) << c.exact;
    }
}

// SetCurLn accepts len and ignores len + 1 and -1. The cursor moves stop at len and at 0.
TEST_F(View, CursorAndAutoSizeSetterBounds) {
    std::vector<int> pts(200, 10);
    spectrum(pts);
    w().LoadData(&s());
    const int len = w().len;
    w().SetCurLn(len);
    EXPECT_EQ(w().CurLn, len);
    w().SetCurLn(len + 1);
    w().SetCurLn(-1);
    EXPECT_EQ(w().CurLn, len);
    w().MoveCurLnR();
    EXPECT_EQ(w().CurLn, len);
    w().SetCurLn(0);
    w().MoveCurLnL();
    EXPECT_EQ(w().CurLn, 0);

    // -5 is raised to 0. Setting the second line to 10, not above the first line's 10, is refused,
    // yet SrAmp is recomputed over points 10..19, now 50. len + 1 is refused as well.
    w().SetAutoSizeLn1(-5);
    EXPECT_EQ(w().AutoSizeLn1, 0);
    w().SetAutoSizeLn1(10);
    w().SetAutoSizeLn2(20);
    EXPECT_EQ(w().AutoSizeLn2, 20);
    const double before = w().SrAmp;
    for (int i = 10; i < 20; ++i) w().data[i] = 50;
    w().SetAutoSizeLn2(10);  // not above the first line: refused, the mean still recomputed
    EXPECT_EQ(w().AutoSizeLn2, 20);
    EXPECT_GT(w().SrAmp, before);
    w().SetAutoSizeLn2(len + 1);
    EXPECT_EQ(w().AutoSizeLn2, 20);
}

// ---------------------------------------------------------------- degenerate images and data

TEST_F(View, AnImageNoLargerThanItsMarginsGetsTheBackgroundOnly) {
    // A 20 by 20 image leaves no room inside the margins, so every pixel must stay black.
    image_.resize(20, 20);
    w().SetFotType(9);
    spectrum(std::vector<int>(200, 30));
    w().LoadData(&s());
    w().CalcWin();
    w().Paint();
    const QImage& img = image_.lastPicture();
    ASSERT_EQ(img.size(), QSize(20, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(img.pixelColor(x, y), QColor(Qt::black)) << x << "," << y;
}

// Texts with a '.' but no ';' or 'm' are taken as grid labels. Over zero data the first must read
// "0.0", and each must parse with '.' as a finite number.
TEST_F(View, GridLabelsOverAllZeroDataStayNumbers) {
    w().SetFotType(9);
    spectrum(std::vector<int>(200, 0));
    w().LoadData(&s());
    w().CalcWin();
    w().Paint();
    std::vector<std::string> labels;
    for (const auto& t : w().paintedTexts)
        if (t.find('.') != std::string::npos && t.find_first_of(";m") == std::string::npos)
            labels.push_back(t);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "0.0");
    for (const auto& t : labels) {
        double v = 0.0;
        EXPECT_TRUE(platform::TryStrToFloat(t, v, '.')) << t;
        EXPECT_TRUE(std::isfinite(v)) << t;
    }
}

}  // namespace
