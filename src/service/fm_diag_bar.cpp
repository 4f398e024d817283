// The current-output bar's picture: the tank, its violet out-of-range bands, the 4 and 20 mA
// ticks, the height and level ticks with their values and the sensor pictogram, as items a paint
// event replays.
#include <algorithm>

#include "link/devtypes.h"
#include "platform/delphi.h"
#include "service/fm_diag_state.h"

namespace {

using platform::Format;
using platform::Round;
using platform::Trunc;

constexpr std::uint32_t kViolet = 0xFF00D7;
constexpr std::uint32_t kBlack = platform::colors::clBlack;
constexpr std::uint32_t kFace = platform::colors::clBtnFace;
// The paint box the picture fills.
constexpr int kBoxWidth = 315, kBoxHeight = 291;

}  // namespace

// Builds the bar's picture as draw items that the paint box replays in order, so later items paint
// over earlier ones. yLevel maps a level measured up from the tank's bottom and yDist maps a
// distance measured down from its top, both scaled by a tenth over M. With Y0=20, Hb=200 and
// M=500, a level of 2500 lands at y=220-100=120 and a distance of 1000 at y=20+40=60.
DiagBarPicture diagBarPicture(const TDiagState& s, double L, double lmin, double lmax, int ver,
                              const DiagBarGeometry& g) {
    DiagBarPicture p;
    // When lcur4 is not below lcur20 (equal counts), the picture is a single face fill flagged as
    // an error, and drawBar shows lbIerr for it.
    if (!(s.lcur4 < s.lcur20)) {
        p.error = true;
        p.items.push_back({DiagDrawItem::Fill, kFace, 0, 0, kBoxWidth, kBoxHeight, {}});
        return p;
    }
    const int X0 = g.x0, Y0 = g.y0, Hb = g.hb, XR = g.x0 + g.w;
    // A barMax of zero or less becomes 1, so the scale never divides by zero.
    const double M = s.barMax > 0 ? s.barMax : 1;
    const double H0 = s.h0;
    auto yLevel = [&](double level) { return static_cast<int>(Y0 + Hb - Round(level / 10 * Hb / M)); };
    auto yDist = [&](double dist) { return static_cast<int>(Y0 + Round(dist / 10 * Hb / M)); };
    auto fill = [&](std::uint32_t c, int x1, int y1, int x2, int y2) {
        p.items.push_back({DiagDrawItem::Fill, c, x1, y1, x2, y2, {}});
    };
    auto line = [&](int x1, int y1, int x2, int y2) {
        p.items.push_back({DiagDrawItem::Line, kBlack, x1, y1, x2, y2, {}});
    };
    auto text = [&](std::uint32_t c, int x, int y, const std::string& t) {
        p.items.push_back({DiagDrawItem::Text, c, x, y, 0, 0, t});
    };

    // The progress bar's value: the height H0-L rounded, then a tenth of it, so H0=3000 and L=1000
    // give 200.
    p.barPosition = static_cast<int>(Round(H0 - L) / 10);
    const int yLmin = yDist(lmin);
    const int yLmax = yDist(lmax);
    // A level below the bottom (L above H0) has its tick pinned 20 px under the tank.
    const int yLev = std::min(yLevel(H0 - L), Y0 + Hb + 20);
    // off4 is the vertical shift of the 4 mA text from its tick. It changes to 8 or -18 only when
    // the 20 mA tick would crowd it; a leader line then joins the moved text to its tick.
    int off4 = -5;
    int y4 = 0, y20 = 0;
    std::string t4, t20;
    const int mode = s.leveldac;
    const int p4 = getdist(s.lcur4, ver), p20 = getdist(s.lcur20, ver);
    // Modes 1 and 2 place both ticks as heights, no higher than 20 px above the top. Any other
    // mode than 0-3 leaves both texts empty, so they are skipped below.
    if (mode == 1 || mode == 2) {
        t4 = "4mA H=" + std::to_string(p4);
        t20 = "20mA H=" + std::to_string(p20);
        y4 = std::max(yLevel(p4), Y0 - 20);
        y20 = std::max(yLevel(p20), Y0 - 20);
        // When the 20 mA tick is within 10 px of the 4 mA one, for example y4=100 and y20=95, the
        // 4 mA text drops below its tick.
        if (y20 >= y4 - 10) off4 = 8;
    } else if (mode == 0) {
        t4 = "4mA L=" + std::to_string(p4);
        t20 = "20mA L=" + std::to_string(p20);
        y4 = std::min(static_cast<int>(Y0 + Hb - Trunc((H0 - p4) / 10 * Hb / M)), Y0 + Hb + 20);
        y20 = std::min(static_cast<int>(Y0 + Hb - Trunc((H0 - p20) / 10 * Hb / M)), Y0 + Hb + 20);
        // In mode 0 the 20 mA tick lies lower, so when the two are close the 4 mA text goes above
        // its tick instead.
        if (y4 + 10 >= y20) off4 = -18;
    } else if (mode == 3) {
        auto vol2level = [&](double v) {
            // A volume becomes a level in proportion to V0, rounded half up. With H0=3000, V0=50
            // and V=10 that gives 600; a V0 of zero or less gives 0.
            return s.v0 > 0 ? static_cast<double>(Trunc(H0 * v / s.v0 + 0.5)) : 0.0;
        };
        t4 = Format("4mA V=%5.1f", s.vol4);
        t20 = Format("20mA V=%5.1f", s.vol20);
        y4 = std::max(yLevel(vol2level(s.vol4)), Y0 - 20);
        y20 = std::max(yLevel(vol2level(s.vol20)), Y0 - 20);
        if (y20 >= y4 - 10) off4 = 8;
    }

    fill(kFace, 0, 0, kBoxWidth, kBoxHeight);
    // The violet band runs from the top down to Lmin's line and sticks out 10 px on each side of
    // the tank.
    fill(kViolet, X0 - 10, Y0, XR + 10, yLmin);
    // The lower band appears only when Lmax's line is above the tank's bottom, and it reaches 3 px
    // below it.
    if (yLmax < Y0 + Hb) fill(kViolet, X0 - 10, yLmax, XR + 10, Y0 + Hb + 3);
    text(kViolet, X0 + 40, Y0 - 15, "Lmin=" + std::to_string(Round(lmin)));
    text(kViolet, X0 + 20, Y0 + Hb + 5, "Lmax=" + std::to_string(Round(lmax)));

    line(X0, y4, X0 - 12, y4);
    if (off4 == 8) line(X0 - 12, y4, X0 - 12, y4 + 15);
    if (off4 == -18) line(X0 - 12, y4, X0 - 12, y4 - 15);
    line(X0, y20, X0 - 12, y20);
    if (!t4.empty()) text(kBlack, X0 - 90, y4 + off4, t4);
    if (!t20.empty()) text(kBlack, X0 - 97, y20 - 5, t20);

    line(XR, Y0, XR + 12, Y0);
    text(kBlack, XR + 14, Y0 - 10, "H0=" + std::to_string(s.h0));
    if (mode == 3) text(kBlack, XR - 14, Y0 - 22, Format("V0=%8.1f", s.v0));

    line(XR, yLev, XR + 12, yLev);
    int yText = yLev;
    // When the level is within 10 px of the top, a 20 px leader goes down and the texts move 10 px
    // lower so they stay clear of the H0 text.
    if (Y0 >= yLev - 10) {
        // The level near the top: a leader down, the texts below it.
        line(XR + 12, yLev, XR + 12, yLev + 20);
        yText = yLev + 10;
    }
    // At or below the bottom the height reads H=0, and L is printed unformatted.
    if (L >= H0) {
        text(kBlack, XR + 14, yText - 20, "H=0");
        text(kBlack, XR + 14, yText - 8, "L=" + platform::FloatToStr(L));
    } else {
        text(kBlack, XR + 14, yText + 2, Format("L=%8.1f", L));
        text(kBlack, XR + 14, yText - 10, Format("H=%8.1f", H0 - L));
        // The volume text goes under the level texts near the top (yText below 101) and above them
        // otherwise.
        if (mode == 3)
            text(kBlack, XR + 14, yText < 101 ? yText + 14 : yText - 22, Format("V=%8.1f", s.volume));
    }

    // The sensor pictogram sits above the tank's left part: two rectangles and a small ellipse.
    p.items.push_back({DiagDrawItem::Rect, kFace, X0 + 15, Y0, X0 + 35, Y0 - 8, {}});
    p.items.push_back({DiagDrawItem::Rect, kFace, X0 + 18, Y0 - 20, X0 + 32, Y0 - 7, {}});
    p.items.push_back({DiagDrawItem::Ellipse, kFace, X0 + 25, Y0 - 1, X0 + 30, Y0 - 6, {}});
    return p;
}
