// The drawing of one snapshot, second half: the data window and its automatic sizing, the
// vertical zoom, the conversion between points and pixels, and the painting itself.
#include <QFont>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "link/devtypes.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"
#include "platform/delphi.h"
#include "platform/ui/qt_platform.h"

namespace {

// Maps the prepared numbers to pixels and paints them. CalcWin runs after LoadData: it computes
// the envelope when asked, reads the image size and lets AutoSize pick the data window. It then
// sets kx and ky and fills DatInWin, minlninwin, ProlazInWin and PomehaInWin with pixel positions.
// Paint draws from those arrays, the grid from CalcSetka and the cursor texts, and it draws
// nothing while kx or ky is zero. ZoomInY and ZoomOutY step KMass, and the extended kind's window
// range is divided by KMass.
constexpr int kKindSpectrum7 = 2;
constexpr int kKindSignal = 3;
constexpr int kKindTracking = 4;
constexpr int kKindExtended = 9;
constexpr std::uint32_t kEnvelopeColor = 0x00FFFF;
constexpr std::uint32_t kMarker3dColor = 0x800080;
constexpr std::uint32_t kLevelColor = 0x00FFFF;
constexpr int kMarker3dWidth = 4;
constexpr double kMaxKMass = 2000.0;

// Only these two kinds zoom or show amplitude labels.
bool zoomable(int kind) {
    return kind == kKindSpectrum7 || kind == kKindExtended;
}

// The zoom step for a magnification: finer near 1, coarser for large values. `inclusive` says
// whether a value equal to a bound still takes the finer step.
double zoomStep(double v, bool inclusive) {
    // zoomStep(20, false) gives 1 and zoomStep(20, true) gives 0.5. A value past 2000 gives 0,
    // which the callers treat as the top.
    static constexpr double kBounds[] = {2, 20, 50, 100, 200, 500, 1000, 2000};
    static constexpr double kSteps[] = {0.1, 0.5, 1, 2, 4, 10, 20, 40};
    for (int i = 0; i < 8; ++i)
        if (inclusive ? v <= kBounds[i] : v < kBounds[i]) return kSteps[i];
    return 0.0;
}

// Rounds to tenths, so repeated steps stay on the step grid.
double oneDecimal(double v) {
    return static_cast<double>(platform::Round(10.0 * v)) / 10.0;
}

QColor col(std::uint32_t c) {
    return platform::toQColor(c);
}

QFont viewFont(int pointSize) {
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPointSize(pointSize);
    return f;
}

}  // namespace

// Text placed by its top-left corner, as the canvas of the installations places it.
void TFotWiev::textOut(QPainter& p, int x, int y, const std::string& s) {
    // A wide unclipped box keeps the text whole even past the image edge.
    p.drawText(QRect(x, y, 2000, 200), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
               QString::fromStdString(s));
    paintedTexts.push_back(s);
}

void TFotWiev::SetCanvas(TViewImage* image) {
    Canva = image;
    GetImageSize();
}

void TFotWiev::GetImageSize() {
    if (Canva == nullptr) return;
    // A negative image size reads as 0.
    CanvaW = static_cast<std::uint16_t>(std::max(Canva->width(), 0));
    CanvaH = static_cast<std::uint16_t>(std::max(Canva->height(), 0));
}

void TFotWiev::CleanCanvas() {
    if (Canva == nullptr) return;
    Canva->fillPicture(col(GrStyle.BackGndColor));
    Canva->showPicture();
}

bool TFotWiev::hasDrawingArea() const {
    return CanvaW > 2 * OtstupX && CanvaH > 2 * OtstupY;
}

// kx is data points per pixel: Wx0 0, kx 0.5 and x 10 give 20 + OtstupX. A zero kx puts every
// point on the left margin.
int TFotWiev::DataToCanvaX(int x) const {
    if (kx == 0.0) return OtstupX;
    return static_cast<int>(platform::Round((x - Wx0) / kx)) + OtstupX;
}

// Larger values sit higher: CanvaH 200, OtstupY 10, Wy0 0, ky 2 and v 100 give 200 - 50 - 10 =
// 140.
int TFotWiev::DataToCanvaY(double v) const {
    if (ky == 0.0) return CanvaH - OtstupY;
    return CanvaH - static_cast<int>(platform::Round((v - Wy0) / ky)) - OtstupY;
}

TFotWiev::point TFotWiev::PixelToPoint(int x, int y) const {
    point p;
    p.x = static_cast<std::int32_t>(platform::Round((x - OtstupX) * kx)) + Wx0;
    p.y = static_cast<std::int32_t>(platform::Round((CanvaH - OtstupY - y) * ky)) + Wy0;
    return p;
}

TFotWiev::point TFotWiev::PointToPixel(int x, int y) const {
    point p;
    p.x = DataToCanvaX(x);
    p.y = DataToCanvaY(y);
    return p;
}

// Rounds half up: mm 100, ZL0 0 and OneKoef 5 give 200. An OneKoef of 0.1 or less gives -1.
int TFotWiev::MmToIndex(double mm) const {
    if (OneKoef <= 0.1) return -1;
    return static_cast<int>(platform::Trunc((10.0 * mm + ZL0) / OneKoef + 0.5));
}

int TFotWiev::DataMin() const {
    // These kinds start their axis at 0. The others use the data's minimum, over [AutoSizeLn1,
    // AutoSizeLn2 - 1] when the auto-size lines show.
    if (reg == kKindSpectrum7 || reg == kKindTracking || reg == kKindExtended) return 0;
    const int a = ShowAutoSizeLn ? std::max(AutoSizeLn1, 0) : 0;
    const int b = ShowAutoSizeLn ? std::min(AutoSizeLn2 - 1, kArrayLen - 1) : len;
    if (b < a) return 0;
    return *std::min_element(data.begin() + a, data.begin() + b + 1);
}

int TFotWiev::DataMax() const {
    const int a = ShowAutoSizeLn ? std::max(AutoSizeLn1, 0) : 0;
    const int b = ShowAutoSizeLn ? std::min(AutoSizeLn2 - 1, kArrayLen - 1) : len;
    if (b < a) return 0;
    return *std::max_element(data.begin() + a, data.begin() + b + 1);
}

void TFotWiev::AutoSize() {
    Ymin = DataMin();
    Ymax = DataMax();
    if (reg == kKindExtended) {
        Ymin = 0;
        if (AsizeSrAmp) Ymax = static_cast<std::int32_t>(platform::Round(10.0 * SrAmp));
        // A stored range is kept after the first load unless ASizeParam is 1 or the stored range
        // is empty.
        if (ASizeParam == 1 || Ymin0 == Ymax0) {
            Ymin0 = Ymin;
            Ymax0 = Ymax;
            k2 = ampsig;
        } else {
            Ymin = Ymin0;
            Ymax = Ymax0;
        }
        // A stored range follows the signal amplitude of the later snapshot.
        if (ampsig != 0)
            Ymax = static_cast<std::int32_t>(
                platform::Round(static_cast<double>(static_cast<std::int64_t>(Ymax) * k2) / ampsig));
    }
    // Keeps the window at least one unit high, so ky stays nonzero.
    if (Ymax == Ymin) Ymax = Ymin + 1;
    Wx0 = 0;
    Wx1 = len;
    if (ZeroSimmetric) {
        // The larger magnitude sets both ends: Ymin -80 and Ymax 50 give -80 to 80.
        if (std::abs(Ymax) < std::abs(Ymin)) {
            Wy0 = Ymin;
            Wy1 = std::abs(Ymin);
        } else {
            Wy0 = -Ymax;
            Wy1 = Ymax;
        }
    } else {
        Wy0 = Ymin;
        Wy1 = Ymax;
    }
    // Only the extended kind divides by KMass. The spectrum and signal kinds have fixed ranges.
    if (reg == kKindExtended) {
        Wy0 = static_cast<std::int32_t>(platform::Round(Wy0 / KMass));
        Wy1 = static_cast<std::int32_t>(platform::Round(Wy1 / KMass));
    } else if (reg == kKindSpectrum7) {
        Wy0 = -127;
        Wy1 = 127;
    } else if (reg == kKindSignal) {
        Wy0 = -65;
        Wy1 = 65;
    }
}

void TFotWiev::KMassUp() {
    // A larger KMass narrows the window's range. Below 1 the step is taken on kMass2: 2 becomes
    // 1.9, so KMass becomes about 0.526.
    if (KMass >= 1.0) {
        const double s = zoomStep(KMass, false);
        // A step from below the top may pass it (1990 gives 2030); the next step sets the top.
        KMass = s == 0.0 ? kMaxKMass : oneDecimal(KMass + s);
    } else {
        const double s = zoomStep(kMass2, true);
        kMass2 = s == 0.0 ? kMaxKMass : oneDecimal(kMass2 - s);
        if (kMass2 <= 0.0) kMass2 = 1.0;
        KMass = 1.0 / kMass2;
    }
}

void TFotWiev::KMassDown() {
    if (KMass == 1.0) kMass2 = 1.0;
    // At the top zoomStep gives 0 and KMass stays. At 1 and below kMass2 grows: 1 becomes 1.1, so
    // KMass becomes about 0.909.
    if (KMass > 1.0) {
        const double s = zoomStep(KMass, true);
        if (s != 0.0) KMass = oneDecimal(KMass - s);
    } else {
        const double s = zoomStep(kMass2, false);
        kMass2 = s == 0.0 ? kMaxKMass : oneDecimal(kMass2 + s);
        KMass = 1.0 / kMass2;
    }
}

void TFotWiev::ZoomNone() {
    if (!zoomable(reg)) return;
    // kMass2 is left alone here; KMassDown resets it once KMass is 1.
    KMass = 1.0;
}

void TFotWiev::ZoomOutY() {
    if (!zoomable(reg)) return;
    // A range still at zero is taken from the data before the step.
    if (Ymin == 0) Ymin = DataMin();
    if (Ymax == 0) Ymax = DataMax();
    KMassUp();
    Wy0 = static_cast<std::int32_t>(platform::Round(Ymin / KMass));
    Wy1 = static_cast<std::int32_t>(platform::Round(Ymax / KMass));
}

void TFotWiev::ZoomInY() {
    if (!zoomable(reg)) return;
    if (Ymax == 0) Ymax = DataMax();
    KMassDown();
    Wy0 = static_cast<std::int32_t>(platform::Round(Ymin / KMass));
    Wy1 = static_cast<std::int32_t>(platform::Round(Ymax / KMass));
}

void TFotWiev::CalcWin() {
    // The envelope has to exist before its pixels are filled below.
    if (fl_useminln || fl_showminln) CalcMinLine();
    GetImageSize();
    AutoSize();
    if (hasDrawingArea()) {
        // Window 0 to 199, CanvaW 420 and OtstupX 10 give 200 / 400 = 0.5 points per pixel.
        kx = (Wx1 - Wx0 + 1) / static_cast<double>(CanvaW - 2 * OtstupX);
        ky = (Wy1 - Wy0 + 1) / static_cast<double>(CanvaH - 2 * OtstupY);
    } else {
        // No room inside the margins: nothing maps to a pixel.
        kx = ky = 0.0;
    }
    WinLen = static_cast<std::uint16_t>(std::clamp(Wx1 - Wx0 + 1, 0, kArrayLen));
    for (int j = 0; j < WinLen; ++j) {
        const int i = Wx0 + j;
        if (i < 0 || i >= kArrayLen) continue;
        DatInWin[j].x = DataToCanvaX(i);
        // Data and envelope are clipped at the top edge. The line is not clipped, so Paint can dot
        // its parts that rise above the edge.
        DatInWin[j].y = std::max(DataToCanvaY(data[i]), 0);
        minlninwin[j].x = DatInWin[j].x;
        minlninwin[j].y = std::max(DataToCanvaY(datamin[i]), 0);
    }
    // The line is smoothed before it is converted.
    if (ShowProlazDec || ShowAmpkr || prlzNum == 1) SmoothLine();
    const int plen = std::min<int>(prolazLen, kLineLen - 1);
    for (int k = 0; k < plen; ++k) {
        // The template line is read from N0_Mbuf on; the snapshot line is already shifted.
        const int at = prlzNum != 0 ? k + N0_Mbuf : k;
        double v = (at >= 0 && at < kArrayLen) ? prolazData[at] : 0.0;
        if (KSPNorm != 0.0) v /= KSPNorm;
        ProlazInWin[k].x = DataToCanvaX(k);
        ProlazInWin[k].y = DataToCanvaY(v);
    }
    // The closing point drops to the bottom margin.
    ProlazInWin[plen].x = DataToCanvaX(plen);
    ProlazInWin[plen].y = CanvaH - OtstupY;
    if (pom_dec_mode != 0) {
        for (int k = 0; k < plen; ++k) {
            // Interference points are absolute, so they are read at k + N0_Mbuf.
            const int at = k + N0_Mbuf;
            double v = (at >= 0 && at < kLineLen) ? pomeha[at] : 0.0;
            if (KSPNorm != 0.0) v /= KSPNorm;
            PomehaInWin[k].x = DataToCanvaX(k);
            PomehaInWin[k].y = DataToCanvaY(v);
        }
    }
}

void TFotWiev::CalcSetka() {
    setkaX.fill(0);
    setkaY.fill(0);
    // A zero or tiny scale leaves the grid empty.
    if (kx < 0.001 || ky < 0.001) return;
    // Index 0 is the zero line. Odd indices hold +d * i and even ones -d * i: Wy1 100 and ksy 10
    // give d = 10.
    setkaY[0] = CanvaH - static_cast<std::int32_t>(platform::Round(-Wy0 / ky)) - OtstupY + 1;
    const double d = static_cast<double>(Wy1) / ksy;
    for (int i = 1; i <= ksy && 2 * i < 101; ++i) {
        setkaY[2 * i - 1] = DataToCanvaY(d * i);
        setkaY[2 * i] = DataToCanvaY(-d * i);
    }
    // The top grid line's amplitude feeds SetKMass.
    TopSetkaAmp = reg == kKindExtended ? PixelToPoint(0, setkaY[2 * ksy - 1]).y * KSPNorm : 0.0;
    // Index 0 is the axis, 1 and 2 are points 6 and 10, 98 and 99 are the auto-size lines and 100
    // is the cursor.
    setkaX[0] = OtstupX - 1;
    if (zoomable(reg)) {
        setkaX[1] = DataToCanvaX(6);
        setkaX[2] = DataToCanvaX(10);
        if (ShowCurLn) setkaX[100] = DataToCanvaX(CurLn);
        if (ShowAutoSizeLn) {
            setkaX[98] = DataToCanvaX(AutoSizeLn1);
            setkaX[99] = DataToCanvaX(AutoSizeLn2);
        }
    }
}

void TFotWiev::Paint() {
    if (Canva == nullptr) return;
    paintedTexts.clear();
    QImage& img = Canva->picture();
    {
        QPainter p(&img);
        p.fillRect(img.rect(), col(GrStyle.BackGndColor));
    }
    GetImageSize();
    if (!hasDrawingArea() || kx == 0.0 || ky == 0.0) {
        Canva->showPicture();
        return;
    }
    QPainter p(&img);
    p.setFont(viewFont(8));
    if (ShowN0_NMax) {
        // N0 itself is clamped, so a later paint sees the clamped value.
        N0 = std::min(N0, NMax);
        N0Canva = DataToCanvaX(N0);
        NMaxCanva = DataToCanvaX(NMax);
        p.fillRect(QRect(QPoint(OtstupX, 0), QPoint(N0Canva - 1, CanvaH - 1)), col(GrStyle.N0NmaxColor));
        p.fillRect(QRect(QPoint(NMaxCanva, 0), QPoint(CanvaW - OtstupX - 1, CanvaH - 1)),
                   col(GrStyle.N0NmaxColor));
    }
    if ((tip == devmodel::k3d || VerBP > 333) && pom_start < pom_end) {
        const int x0 = DataToCanvaX(pom_start - N0_Mbuf);
        const int x1 = DataToCanvaX(pom_end - N0_Mbuf);
        // The interference zone is a strip below the bottom margin, in relative points.
        p.fillRect(QRect(QPoint(x0, CanvaH - OtstupY + 4), QPoint(x1 - 1, CanvaH - 1)),
                   col(GrStyle.PomZoneColor));
    }
    // The painter is closed because PaintSetka and PaintZeroLine open their own painter on the
    // same image.
    p.end();
    if (ShowSetka) PaintSetka();
    if (reg == kKindTracking) PaintZeroLine();
    p.begin(&img);
    p.setFont(viewFont(8));

    const int sigWidth = (fl_SigThickLn && reg != kKindTracking) ? 2 : 1;
    QPen pen(col(GrStyle.SignalColor), sigWidth);
    p.setPen(pen);
    // With fewer than two points no later layer is drawn, the cursor and auto-size lines included.
    if (WinLen < 2) {
        p.end();
        Canva->showPicture();
        return;
    }
    QPolygon sig;
    for (int j = 0; j < WinLen; ++j) sig << QPoint(DatInWin[j].x, DatInWin[j].y);
    p.drawPolyline(sig);
    if (fl_showminln) {
        QPolygon env;
        for (int j = 0; j < WinLen; ++j) env << QPoint(minlninwin[j].x, minlninwin[j].y);
        pen.setColor(col(kEnvelopeColor));
        p.setPen(pen);
        p.drawPolyline(env);
    }
    pen.setWidth(1);
    p.setPen(pen);
    const QPoint last(DatInWin[WinLen - 1].x, DatInWin[WinLen - 1].y);
    // A level line runs from the last point to the right margin.
    p.drawLine(last, QPoint(CanvaW - OtstupX, last.y()));

    if ((ShowProlazDec || ShowAmpkr || prlzNum == 1) && prolazLen > 0) {
        const std::uint32_t lineColor = prlzNum != 0 ? GrStyle.AmpLnColor : GrStyle.prolazColor;
        const int plen = std::min<int>(prolazLen, kLineLen - 1);
        for (int k = 1; k <= plen; ++k) {
            const point& a = ProlazInWin[k - 1];
            const point& b = ProlazInWin[k];
            std::uint32_t c = lineColor;
            // In raise mode a segment takes the interference colour when either end has it.
            if (pom_dec_mode == 2) {
                c = a.color;
                if (a.color == GrStyle.pomehaColor || b.color == GrStyle.pomehaColor) c = GrStyle.pomehaColor;
            }
            QPen lp(col(c), sigWidth);
            // A line above the top of the image runs dotted along its top edge.
            int ay = a.y, by = b.y;
            if (ay < 0 || by < 0) {
                lp.setStyle(Qt::DotLine);
                lp.setWidth(1);
                if (ay < 0) ay = 2;
                if (by < 0) by = 2;
            }
            p.setPen(lp);
            p.drawLine(a.x, ay, b.x, by);
        }
        if (pom_dec_mode == 3) {
            QPolygon pl;
            for (int k = 0; k < plen; ++k) pl << QPoint(PomehaInWin[k].x, PomehaInWin[k].y);
            p.setPen(QPen(col(GrStyle.pomehaColor), 1));
            p.drawPolyline(pl);
        }
    }

    if ((tip == devmodel::k3d && VerBP > 338) || (tip == devmodel::k64Beam && len_max_3d > 0)) {
        // len_max_3d is in mm. The marker is drawn only when it lies inside the image.
        const int pt = MmToIndex(len_max_3d) - N0_Mbuf;
        if (pt >= 0) {
            const int x = DataToCanvaX(pt);
            if (x >= 0 && x + kMarker3dWidth < CanvaW)
                p.fillRect(QRect(x, 0, kMarker3dWidth, CanvaH), col(kMarker3dColor));
        }
    }
    p.end();
    if (ShowAutoSizeLn) PaintAutoSizeLn();
    if (ShowCurLn) PaintCurLn();
    Canva->showPicture();
}

void TFotWiev::SetGrColor(std::uint32_t color) {
    GrStyle.SignalColor = color;
    Paint();
}

void TFotWiev::PaintSetka() {
    CalcSetka();
    QPainter p(&Canva->picture());
    // The 3D text is shown for version 339 on; otherwise the height text is shown.
    if (fl_Level) {
        p.setFont(viewFont(28));
        p.setPen(col(kLevelColor));
        if (tip == devmodel::k3d && VerBP > 338)
            textOut(p, CanvaW - 500, 20,
                    platform::Format("H=%4.0fmm; \xCE\xB1=%3.1f\xC2\xB0", level_3d, beam_ang_3d));
        else
            textOut(p, CanvaW - 400, 20, "H=" + platform::Format("%4.1fmm.", level));
    }
    p.setFont(viewFont(8));
    p.setPen(QPen(col(GrStyle.AxisColor), GrStyle.AxisWidth));
    p.drawLine(setkaX[0], 0, setkaX[0], CanvaH);
    p.drawLine(0, setkaY[0], CanvaW, setkaY[0]);
    p.setPen(QPen(col(GrStyle.SetkaColor), GrStyle.SetkaWidth));
    // Only nonzero entries are drawn, which includes the auto-size lines at 98 and 99.
    for (int i = 1; i <= 99; ++i)
        if (setkaX[i] > 0) p.drawLine(setkaX[i], 0, setkaX[i], CanvaH);
    if (zoomable(reg)) {
        p.setPen(QPen(col(GrStyle.SetkaColor), 2));
        p.drawLine(0, setkaY[9], CanvaW, setkaY[9]);
        p.setPen(QPen(col(GrStyle.SetkaColor), GrStyle.SetkaWidth));
    }
    // The labels divide by the larger magnitude: a grid line at 100 with KMass 1 and m 200 reads
    // 0.5.
    const double m = std::abs(Ymin) < std::abs(Ymax) ? Ymax : std::abs(Ymin);
    for (int i = 1; i <= 100; ++i) {
        if (setkaY[i] <= 0) continue;
        p.drawLine(0, setkaY[i], CanvaW, setkaY[i]);
        if (zoomable(reg)) {
            // Over all-zero data the scale has no amplitude: the labels read 0.
            const double v = m == 0.0 ? 0.0 : PixelToPoint(0, setkaY[i]).y * KMass / m;
            const QPen keep = p.pen();
            p.setPen(col(GrStyle.FontColor));
            textOut(p, CanvaW - 20, setkaY[i] - 5, platform::Format("%1.1f", v));
            p.setPen(keep);
        }
    }
}

void TFotWiev::PaintZeroLine() {
    CalcSetka();
    QPainter p(&Canva->picture());
    p.setPen(QPen(col(GrStyle.AxisColor), 1));
    p.drawLine(OtstupX, setkaY[0], CanvaW - OtstupX, setkaY[0]);
}

void TFotWiev::PaintAutoSizeLn() {
    QPainter p(&Canva->picture());
    p.setFont(viewFont(8));
    p.setPen(QPen(col(GrStyle.AutoSizeLnColor), 1));
    p.drawLine(setkaX[98], 0, setkaX[98], CanvaH);
    p.drawLine(setkaX[99], 0, setkaX[99], CanvaH);
    p.setPen(col(GrStyle.FontColor));
    // The labels show absolute points.
    textOut(p, setkaX[98] - 10, OtstupY + 8, platform::IntToStr(AutoSizeLn1 + N0_Mbuf));
    textOut(p, setkaX[99] - 10, OtstupY + 8, platform::IntToStr(AutoSizeLn2 + N0_Mbuf));
}

void TFotWiev::PaintCurLn() {
    if (!fl_manual_cursor && OneKoef > 0) {
        // The cursor follows the echo distance: dalnost 100, ZL0 0 and OneKoef 5 give 200 -
        // N0_Mbuf, clamped into 0 to len - 1.
        int c = static_cast<int>(platform::Trunc((10.0 * dalnost + ZL0) / OneKoef - N0_Mbuf + 0.5));
        c = std::max(c, 0);
        c = std::min(c, len != 0 ? len - 1 : 214);
        CurLn = c;
        setkaX[100] = DataToCanvaX(CurLn);
    }
    const int cur = std::clamp(CurLn, 0, kArrayLen - 1);
    const double a = ampsig != 0 ? data[cur] * KSPNorm : 0.0;

    // The echo's position between two points, from the pair around the cursor.
    int b = cur;
    double c1, c2;
    if (cur <= 0) {
        c1 = data[0];
        c2 = data[1];
        b = 0;
    } else if (cur >= len) {
        c1 = data[std::max(len - 1, 0)];
        c2 = data[len];
        b = len - 1;
    } else if (data[cur - 1] < data[cur + 1]) {
        c1 = data[cur];
        c2 = data[cur + 1];
        if (data[cur + 1] >= data[cur]) ++b;
    } else {
        c1 = data[cur - 1];
        c2 = data[cur];
        if (data[cur] < data[cur - 1]) --b;
    }
    const double f = (c1 + c2) == 0.0 ? 0.0 : (c1 - c2) / (c1 + c2);

    QPainter p(&Canva->picture());
    p.setFont(viewFont(8));
    const int x = setkaX[100];
    p.setPen(QPen(col(GrStyle.CurLnColor), 1));
    p.drawLine(x, 0, x, CanvaH);
    p.setPen(col(GrStyle.FontColor));
    // Below 30 the amplitude shows one decimal, otherwise a whole number.
    const std::string amp = a < 30 ? platform::Format("%4.1f", a) : platform::IntToStr(platform::Round(a));
    textOut(p, x - 20, CanvaH - 15, platform::IntToStr(cur + N0_Mbuf) + "; " + amp);
    // Without the points' scale (the first live frames, before the block arrives) a distance
    // would read "0 mm.": none is written until there is one.
    if (VerBP > 30 && OneKoef > 0) {
        // Integer division drops the fraction of a mm.
        const std::int64_t mm = (static_cast<std::int64_t>(cur + N0_Mbuf) * OneKoef - ZL0) / 10;
        textOut(p, x - 20, 5, platform::IntToStr(mm) + " mm.");
        if (fl_curLnXP) {
            std::int64_t exact = platform::Trunc(((N0_Mbuf + b + f) * OneKoef - ZL0) / 10.0 + 0.5);
            if (exact < 0) exact = 0;
            textOut(p, x - 20, 20, platform::IntToStr(exact) + " mm.");
        }
    }
    if (ampsig == 0) textOut(p, x - 10, 35, platform::IntToStr(data[cur]));

    if ((ShowProlazDec && cur < prolazLen) || ShowAmpkr || prlzNum == 1) {
        const int y06 = static_cast<int>(platform::Round(0.6 * CanvaH));
        if (prlzNum != 0) {
            p.setPen(col(GrStyle.AmpLnColor));
            std::string s =
                platform::Format("%5.1f : %d", prolazData[std::min(N0_Mbuf + cur, kArrayLen - 1)], sch);
            if (fl_AutoPrlzSch) s += "A" + platform::IntToStr(PrlzSchA);
            textOut(p, x, y06, s);
        } else {
            p.setPen(col(GrStyle.prolazColor));
            // The index text appears only within the snapshot line's length.
            if (cur < prolazlen0 - N0_Mbuf)
                textOut(p, x, static_cast<int>(platform::Round(0.6 * CanvaH + 15)),
                        platform::Format("R=%d", GetPrlzInd(cur + N0_Mbuf) + 300));
            textOut(p, x, y06, platform::Format("%-5.0f", fl_envelope ? prolazData[cur] : pd2[cur]));
            const int pi = cur + N0_Mbuf;
            if (pom_dec_mode != 0 && pi < kLineLen && pomeha[pi] != 0) {
                p.setPen(col(GrStyle.pomehaColor));
                textOut(p, x - 30, static_cast<int>(platform::Round(0.6 * CanvaH + 30)),
                        platform::Format("R%d=%5d", pi + 4000, pomeha[pi]));
            }
        }
    }
    p.setPen(col(GrStyle.FontColor));
}

void TFotWiev::MoveCurLnL() {
    if (CurLn > 0) --CurLn;
}

void TFotWiev::MoveCurLnR() {
    // The cursor stays within 0 to len.
    if (CurLn < len) ++CurLn;
}

void TFotWiev::SetCurLn(int position) {
    if (position >= 0 && position <= len) CurLn = position;
}

void TFotWiev::SetAutoSizeLn1(int position) {
    // A position not below AutoSizeLn2 is ignored. SrAmp is recomputed either way.
    if (position < 0)
        AutoSizeLn1 = 0;
    else if (position < AutoSizeLn2)
        AutoSizeLn1 = position;
    CalcSrAmp();
}

void TFotWiev::SetAutoSizeLn2(int position) {
    // Accepted only above AutoSizeLn1 and no further than len.
    if (position > AutoSizeLn1 && position <= len) AutoSizeLn2 = position;
    CalcSrAmp();
}
