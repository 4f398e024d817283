// The golden snapshot files drawn at a fixed size: pixels probed away from line ends and glyphs
// (background, the dead-zone band, a grid row, a signal segment, the 3D marker, the zone bar)
// and the texts the view wrote.
#include <QImage>
#include <algorithm>
#include <cstdlib>

#include "fot_golden.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"

namespace {

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kBand(0, 128, 128);    // 0x808000
const QColor kGrid(0, 128, 0);      // 0x008000
const QColor kMarker(128, 0, 128);  // 0x800080
const QColor kZone(128, 128, 0);    // 0x008080
const QColor kAxis(255, 0, 0);      // 0x0000FF

class Painting : public FotTest {
protected:
    void SetUp() override {
        FotTest::SetUp();
        image_.resize(620, 400);
        view_ = std::make_unique<TFotWiev>(&image_);
    }

    void draw(int kind) {
        w().SetFotType(static_cast<std::uint8_t>(kind));
        w().LoadData(&fot());
        w().CalcWin();
        w().Paint();
    }

    TFotWiev& w() { return *view_; }
    QColor at(int x, int y) const { return image_.lastPicture().pixelColor(x, y); }

    bool nearColumn(int x) const {
        for (int k = 0; k <= 100; ++k)
            if ((k == 0 || w_().setkaX[k] > 0) && std::abs(x - w_().setkaX[k]) <= 4) return true;
        return false;
    }
    bool nearRow(int y) const {
        for (int k = 0; k <= 100; ++k)
            if (w_().setkaY[k] > 0 && std::abs(y - w_().setkaY[k]) <= 3) return true;
        return false;
    }
    bool nearSignal(int x, int y) const {
        for (int j = 0; j + 1 < w_().WinLen; ++j) {
            const auto& a = w_().DatInWin[j];
            const auto& b = w_().DatInWin[j + 1];
            if (x < a.x - 4 || x > b.x + 4) continue;
            if (y >= std::min(a.y, b.y) - 4 && y <= std::max(a.y, b.y) + 4) return true;
        }
        return false;
    }
    // A quiet pixel row at column x: away from the grid rows, the signal and the texts.
    int quietY(int x) const {
        for (int y = 60; y < w_().CanvaH - 30; ++y)
            if (!nearRow(y) && !nearSignal(x, y)) return y;
        return -1;
    }
    // A quiet pixel over points lo .. hi, away from the vertical lines too.
    QPoint quietPixel(int lo, int hi) const {
        for (int j = lo; j <= hi; ++j) {
            const int x = w_().DataToCanvaX(j) + 1;
            if (nearColumn(x)) continue;
            const int y = quietY(x);
            if (y > 0) return {x, y};
        }
        return {-1, -1};
    }
    // A short signal segment between points lo and hi away from the vertical lines; its pixel
    // one step in from the left end must be painted in `color` (one row of tolerance).
    bool signalSegmentHas(int lo, int hi, const QColor& color) const {
        for (int j = lo; j < hi; ++j) {
            const auto& a = w_().DatInWin[j];
            const auto& b = w_().DatInWin[j + 1];
            if (std::abs(b.y - a.y) > 6 || b.x - a.x < 3 || nearColumn(a.x) || nearColumn(b.x)) continue;
            const int x = a.x + 1;
            const int y = a.y + (b.y - a.y) / (b.x - a.x);
            for (int dy = -1; dy <= 1; ++dy)
                if (at(x, y + dy) == color) return true;
            ADD_FAILURE() << "segment " << j << " at " << x << "," << y << " is "
                          << at(x, y).name().toStdString();
            return false;
        }
        ADD_FAILURE() << "no segment to probe between points " << lo << " and " << hi;
        return false;
    }
    bool wrote(const std::string& text) const {
        const auto& t = w_().paintedTexts;
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    const TFotWiev& w_() const { return *view_; }

    TViewImage image_;
    std::unique_ptr<TFotWiev> view_;
};

TEST_F(Painting, ExtendedSpectrumOfModel0) {
    const LayoutD golden(0);
    writeBytes("ZAP7.FOT", golden.bytes(900));
    ASSERT_EQ(fot().LoadFromFile(7), 0);
    fot().N0 = 46;  // the dead zone ends at point 40 and starts again at 180 of the view
    fot().NMax = 186;
    w().ShowN0_NMax = true;
    w().LoadData(&fot());
    int x0 = 60, x1 = 90;
    w().SetPomZone(x0, x1);
    draw(9);

    // The dead-zone band left of point 40 and the background right of it.
    const int xb = w().DataToCanvaX(30);
    ASSERT_FALSE(nearColumn(xb));
    const int yb = quietY(xb);
    ASSERT_GT(yb, 0);
    EXPECT_EQ(at(xb, yb), kBand);
    const QPoint q = quietPixel(41, 175);
    ASSERT_GT(q.x(), 0);
    EXPECT_EQ(at(q.x(), q.y()), kBlack);

    // A grid row where the signal is far from it.
    bool probed = false;
    for (int k = 1; k <= 20 && !probed; ++k) {
        for (int j = 45; j < 170 && !probed; ++j) {
            const int x = w().DataToCanvaX(j) + 1;
            const int y = w().setkaY[k];
            if (y <= 0 || y >= 390 || nearColumn(x) || nearSignal(x, y)) continue;
            EXPECT_EQ(at(x, y), kGrid) << x << "," << y;
            probed = true;
        }
    }
    EXPECT_TRUE(probed);

    EXPECT_TRUE(signalSegmentHas(45, 170, kWhite));
    // The interference zone's bar under the window.
    EXPECT_EQ(at(w().DataToCanvaX(70 - 6), 397), kZone);
    EXPECT_EQ(at(w().DataToCanvaX(100 - 6), 397), kBlack);

    // Auto-size labels, the cursor's point and amplitude and its distance.
    EXPECT_TRUE(wrote("6"));
    EXPECT_TRUE(wrote("128"));
    EXPECT_TRUE(wrote("7695 mm."));
    EXPECT_TRUE(std::any_of(w().paintedTexts.begin(), w().paintedTexts.end(),
                            [](const std::string& t) { return t.rfind("12; ", 0) == 0; }));
}

TEST_F(Painting, ExtendedSpectrumOfThe64BeamModelShowsTheRangeMarker) {
    const LayoutD golden(33);
    writeBytes("ZAP7.FOT", golden.bytes(900));
    ASSERT_EQ(fot().LoadFromFile(7), 0);
    // The lowest level at 69.4 m: point 100 of the spectrum, 94 of the view.
    fot().setParWord(regmap::minh3d, 6940);
    draw(9);
    ASSERT_DOUBLE_EQ(w().len_max_3d, 69400.0);
    const int x = w().DataToCanvaX(94);
    EXPECT_EQ(at(x + 1, 200), kMarker);
    EXPECT_EQ(at(x + 2, 300), kMarker);
    EXPECT_NE(at(x + 8, quietY(x + 8)), kMarker);
}

TEST_F(Painting, SevenBitSpectrum) {
    writeBytes("ZAP1.FOT", layoutAFile());
    ASSERT_EQ(fot().LoadFromFile(1), 0);
    draw(2);
    EXPECT_EQ(w().Wy0, -127);
    EXPECT_EQ(w().Wy1, 127);
    EXPECT_TRUE(signalSegmentHas(20, 200, kWhite));
    const int x = w().DataToCanvaX(100) + 1;
    const int y = quietY(x);
    ASSERT_GT(y, 0);
    EXPECT_EQ(at(x, y), kBlack);
    EXPECT_TRUE(wrote("0.5"));
    EXPECT_TRUE(wrote("1.0"));
}

TEST_F(Painting, SignalAndTracking) {
    TFotFile& s = fot();
    s.NVer = 8.981;
    for (int i = 0; i < 9; ++i) s.Sig[i] = 0;
    for (int i = 0; i < 200; ++i) s.Sig[9 + i] = (i / 20) % 2 ? 40 : 0xF0;  // +40 and -16 in turn
    s.SetSig_Len(209);
    s.reg = 3;
    s.Convert();
    draw(3);
    EXPECT_EQ(w().Wy0, -65);
    EXPECT_EQ(w().Wy1, 65);
    EXPECT_TRUE(signalSegmentHas(22, 38, kWhite));
    EXPECT_TRUE(signalSegmentHas(42, 58, kWhite));
    const int xs = w().DataToCanvaX(30) + 1;
    const int ys = quietY(xs);
    ASSERT_GT(ys, 0);
    EXPECT_EQ(at(xs, ys), kBlack);

    // Tracking: no grid, a zero line in the axis colour under the bits.
    for (int i = 0; i < 30; ++i) s.Sig[2 + i] = (i % 2) ? 0x7F : 0;
    s.SetSig_Len(32);
    s.reg = 4;
    s.Convert();
    draw(4);
    EXPECT_FALSE(w().ShowSetka);
    const int xt = w().DataToCanvaX(10) + 1;  // inside a run of one bits
    EXPECT_EQ(at(xt, w().setkaY[0]), kAxis);
    const int top = w().DataToCanvaY(1);
    EXPECT_TRUE(at(xt, top) == kWhite || at(xt, top + 1) == kWhite);
    EXPECT_EQ(at(xt, top - 50), kBlack);
    EXPECT_EQ(at(xt, top + 50), kBlack);
}

// A minimum-amplitude line above the window runs dotted along its top edge.
TEST_F(Painting, ALineAboveTheWindowIsDottedAlongTheTop) {
    TFotFile& s = fot();
    regmap_init(350, 0, 0);
    s.reg = 9;
    s.VerBP = 350;
    s.NVer = 8.981;
    s.perNum = 70;
    s.KSPNorm = 1.0;
    s.setParWord(regmap::kr3, 50000);
    s.setParWord(regmap::kr3_1, 50000);
    s.setParWord(regmap::n_kr3, 20);
    for (int i = 0; i < 200; ++i) s.GrData[i] = 10;
    s.SetGr_Len(200);
    w().ShowAmpkr = true;
    draw(9);
    const QColor line(255, 0, 255);  // 0xFF00FF
    int on = 0, off = 0;
    for (int x = 60; x < 560; ++x) {
        if (nearColumn(x)) continue;
        (at(x, 2) == line ? on : off) += 1;
        EXPECT_NE(at(x, 100), line) << x;
    }
    EXPECT_GT(on, 50);
    EXPECT_GT(off, 50);
}

TEST_F(Painting, ASignalWindowOfOnePointGetsTheFillZoneAndGridOnly) {
    TFotFile& s = fot();
    regmap_init(350, 0, 0);
    s.reg = 9;
    s.VerBP = 350;
    s.NVer = 8.981;
    s.GrData[0] = 10;
    s.SetGr_Len(1);
    w().NSpShow = 1;
    w().LoadData(&s);
    int x0 = 0, x1 = 1;
    w().SetPomZone(x0, x1);
    draw(9);
    EXPECT_EQ(w().WinLen, 1);
    EXPECT_TRUE(w().paintedTexts.size() > 0);  // grid labels
    for (const auto& t : w().paintedTexts) EXPECT_EQ(t.find("mm"), std::string::npos) << t;
}

}  // namespace
