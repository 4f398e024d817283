// The drawing of one snapshot: the numbers prepared from the snapshot (fot_wiev.cpp), the 3D
// geometry of the tilted-beam sensors (fot_wiev_3d.cpp) and the pixels (fot_wiev_paint.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/fot_file.h"
#include "platform/ui/lazy_window.h"

class QPainter;
class TViewImage;

// Colours as 0x00BBGGRR, widths in pixels.
struct ImageStyle {
    std::uint32_t BackGndColor = 0x000000;
    std::uint32_t SetkaColor = 0x008000;
    std::uint32_t SignalColor = 0xFFFFFF;
    std::uint32_t AxisColor = 0x0000FF;
    std::uint32_t FontColor = 0xFFFFFF;
    std::uint32_t AutoSizeLnColor = 0x00FFFF;
    std::uint32_t N0NmaxColor = 0x808000;
    std::uint32_t prolazColor = 0xFF00FF;
    std::uint32_t pomehaColor = 0x0000FF;
    std::uint32_t AmpLnColor = 0x00FF00;
    std::uint32_t CurLnColor = 0xFF0000;
    std::uint32_t PomZoneColor = 0x008080;
    std::uint8_t AxisWidth = 1;
    std::uint8_t SetkaWidth = 0;
    std::uint8_t SignalWidth = 2;
    std::int32_t FontHeight = 0;
};

class TFotWiev {
public:
    struct point {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::uint32_t color = 0;
    };
    struct LineK {
        float x = -1.0f;  // distance divisor (kred of the set)
        float y = -1.0f;  // amplitude multiplier (krm)
        float z = -1.0f;  // multiplier of averaged spectra (krmas)
    };
    static constexpr int kArrayLen = 10001;
    static constexpr int kLineLen = 2001;
    static constexpr int kSchemes = 21;
    static constexpr int kSchemePoints = 101;

    // A view on an image; the image may be null until the window has one.
    explicit TFotWiev(TViewImage* image = nullptr);
    TFotWiev(const TFotWiev&) = delete;
    TFotWiev& operator=(const TFotWiev&) = delete;

    // ---- data preparation ----
    // 0, or 1 when a source point could not be read.
    std::uint8_t LoadData(TFotFile* fot);
    double CalcNoise(int n0, int pr);
    void SetPomZone(int& x0, int& x1);
    void CleanPomeha();
    int CalculatePomeha(bool fl_lma);
    // 0 when the whole line fitted into the packed words, else the count of points left out.
    int packpom();
    void unpackpom();
    double SetKMass(std::uint16_t Amp);
    void SetFotType(std::uint8_t FotType);
    double fdata(std::uint16_t i) const;
    int GetPrlzInd(int i) const;

    // ---- painting and coordinates ----
    void SetCanvas(TViewImage* image);
    void GetImageSize();
    void CleanCanvas();
    void CalcWin();
    void AutoSize();
    void ZoomNone();
    void ZoomInY();
    void ZoomOutY();
    void Paint();
    void SetGrColor(std::uint32_t color);
    int DataToCanvaX(int x) const;
    int DataToCanvaY(double v) const;
    point PixelToPoint(int x, int y) const;
    point PointToPixel(int x, int y) const;
    void SetOtstupX(std::uint16_t ots) { OtstupX = ots; }
    void SetOtstupY(std::uint16_t ots) { OtstupY = ots; }
    void MoveCurLnL();
    void MoveCurLnR();
    void SetCurLn(int position);
    void SetAutoSizeLn1(int position);
    void SetAutoSizeLn2(int position);
    int MmToIndex(double mm) const;

    // ---- 3D and link to the snapshot ----
    double beam_ang_3d = 0.0;
    double len_max_3d = 0.0;
    double level_3d = 0.0;
    std::int32_t pom_start = 0;
    std::int32_t pom_end = 0;
    bool fl_envelopedone = false;
    TFotFile* tf = nullptr;
    std::int32_t sch = 0;
    std::int32_t tip = -1;
    std::uint16_t pil = 0;
    std::uint16_t usil = 0;
    std::uint16_t maxenv = 0;
    std::uint32_t ampsig = 0;

    // ---- scale and geometry ----
    double TopSetkaAmp = 0.0;
    double dalnost = 0.0;
    double l0 = 0.0;
    double level = 0.0;
    std::uint16_t n01 = 0, n_kr3 = 0, kr3 = 0, kr3_1 = 0, kr3_u = 0;
    std::int32_t kupr = 0;

    // ---- work arrays ----
    std::vector<float> prolazData, pd2, datamin, datamax, dataAvg;
    std::vector<std::int32_t> data;
    std::vector<point> minlninwin, PomehaInWin, ProlazInWin, DatInWin;

    // ---- window ----
    std::int32_t N0Canva = 0, NMaxCanva = 0, N0 = 0, NMax = 0;
    TViewImage* Canva = nullptr;
    std::uint16_t ampSp = 0, ampInit = 0;
    std::uint16_t CanvaH = 0, CanvaW = 0;
    std::uint16_t WinLen = 0;
    std::uint16_t prolazLen = 0, prolazlen0 = 0;
    std::uint16_t len = 0;
    std::int32_t Wx0 = 0, Wy0 = 0, Wx1 = 0, Wy1 = 0;
    std::int32_t Ymin0 = 0, Ymax0 = 0, Ymin = 0, Ymax = 0;
    double KSPNorm = 1.0, KMass = 1.0, kMass2 = 1.0, kx = 0.0, ky = 0.0;
    std::uint16_t OtstupX = 10, OtstupY = 10;
    std::uint8_t reg = 0;
    std::uint8_t ksx = 10, ksy = 10;
    std::array<std::int32_t, 101> setkaX{}, setkaY{};

    // ---- parameters and options ----
    std::int32_t OneKoef = 0, N0_Mbuf = 0, Mash_Mbuf = 0, ZL0 = 0;
    std::int32_t AutoSizeLn1 = 0, AutoSizeLn2 = 122, CurLn = 120;
    std::uint16_t VerBP = 0, SpXP = 0;
    std::int32_t n0_pom_all = 0;
    bool fl_showminln = false, fl_useminln = false;
    double ln_mul = 1.0;
    double kpns = 5.0, kpnsKr3 = 5.0, PomKoef = 2.0, pomKoef2 = 1.0;
    bool fl_manual_cursor = false, fl_PrlzSchA = false, fl_AutoPrlzSch = false;
    std::uint8_t pom_dec_last = 3, pom_dec_mode = 3;
    std::array<bool, kSchemes> fl_useReduce{};
    std::uint16_t pNumPrlz = 20, pMaxPrlzLn = 100;
    std::int32_t PrlzSchA = -1, PrlzSch = -1;
    std::array<std::array<float, kSchemePoints>, kSchemes> prolazLines{};
    std::array<LineK, kSchemes> prolazLnK{};
    bool fl_monitor = false;
    float kusil2 = 1.0f;
    std::uint16_t prlzNum = 0;
    double k_AmpLen = 16.0;
    bool fl_getAmpLn = false, fl_envelope = false, fl_mulsp = false;
    std::uint8_t sp_compress = 1;
    std::array<std::uint16_t, kLineLen> pomeha{};
    std::array<std::uint16_t, kLineLen> prolaz{};
    bool fl_Level = false;
    std::uint8_t AverageRange = 70;
    double SrAmp = 0.0;
    std::int32_t NSpShow = 0;
    std::uint16_t ASizeParam = 1;
    bool fl_curLnXP = false, fl_SigThickLn = true, ZeroSimmetric = true, ShowAxis = false, ShowSetka = true,
         ShowCurLn = false, ShowN0_NMax = false, AsizeSrAmp = false, ShowProlazDec = false, ShowAmpkr = false,
         ShowAutoSizeLn = false;
    ImageStyle GrStyle;
    std::uint32_t k2 = 0;
    // The texts the last Paint wrote, in order.
    std::vector<std::string> paintedTexts;

private:
    void Calc3d();
    void CalcMinLine();
    void CalcSrAmp();
    void SmoothLine();
    void loadMinAmpLineFromSnapshot();
    void loadMinAmpLineFromTemplates();
    double trimmedMean(std::vector<double> v, std::size_t keep) const;
    int DataMin() const;
    int DataMax() const;
    void KMassUp();
    void KMassDown();
    void CalcSetka();
    void PaintSetka();
    void PaintZeroLine();
    void PaintAutoSizeLn();
    void PaintCurLn();
    // The image has room inside its margins.
    bool hasDrawingArea() const;
    // Writes text with its top-left corner at (x, y) and keeps it in paintedTexts.
    void textOut(QPainter& p, int x, int y, const std::string& s);
    friend struct TFotWievAccess;
};

// The one view of the monitor window, made and owned by it; null while the window has none. In the
// program the monitor is made when first used, and so is the view: a use of the view makes the
// monitor.
extern platform::LazyWindow<TFotWiev> fotwiev;
