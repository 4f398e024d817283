// The minimum-amplitude-line editor: the near-zone leak-through line of the echo, its scheme and
// automatic calculation, the interference line tools and the output to the snapshot, the sensor
// and CNF scripts. The arithmetic and the files are in fmprolaz_calc.h and fmprolaz_files.h; the
// window gathers its fields into them and shows the results.
#pragma once

#include <QRect>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lmaline/fmprolaz_calc.h"
#include "lmaline/fmprolaz_files.h"
#include "platform/ui/field_events.h"
#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QWidget;

namespace lma {

// What decides the editor's layout.
struct LayoutInput {
    bool production = false;   // the monitor's manufacture mode is above 0
    bool rbman = true;         // "Производство" rather than "Настройка"
    bool fw295 = false;        // the snapshot's firmware is 295 or later
    bool live = false;         // the monitor runs live
    int deviceType = 0;        // the link's device type (low byte)
    bool ball = false;         // feature flag 0x200
    bool pomuse = false;       // the interference line is in use
    bool tipInBlock = false;   // the register tip lies in the parameter block
    bool liveChannel = false;  // channel controls may show (live and type 16 or 33)
};
struct Layout {
    int height = 470;
    std::array<int, 2> zoomTops{370, 395};
    std::map<std::string, bool> visible;  // control names; others keep their state
    std::map<std::string, std::string> captions;
    bool resultOnTop = false;
    bool pomShown = false;
    bool kyellowBesideN01 = false;
};
// The layout the window takes when it opens with these inputs.
Layout editorLayout(const LayoutInput& in);

}  // namespace lma

class Tfmprolaz : public platform::Form {
public:
    explicit Tfmprolaz(QWidget* parent = nullptr);

    // ---- operations other windows call ----
    void btrereadClick();
    void btautoClick(QObject* sender);
    // As its button gives it.
    void btautoClick();
    void btWriteResClick();
    void rxsbSavCfgClick();
    void SetSpWidth(int w);
    int SetCursor();
    void drawcursor();
    // The monitor's cursor line becomes the useful signal's bin, shown in its field when above 0;
    // with show false the field is left to drawcursor.
    void takeCursorLine(int line, bool show = true);
    // With the cursor-line box checked, the monitor's cursor line is taken (takeCursorLine).
    void followMonitorCursor();
    // A snapshot newly shown, with the cursor-line box checked: the bin is found by the automatic
    // cursor when its box is checked, else the monitor's cursor line is taken.
    void followSnapshotCursor();
    // The operator placed the monitor's cursor on line: with the cursor-line box checked the
    // field shows that line, whatever it is, and the editor takes it from there; the cursor is
    // drawn.
    void cursorPlaced(int line);
    // The monitor's cursor tracking takes over: the automatic cursor's box is cleared without
    // running its handler.
    void autoCursorOff();
    void setpomzone(int x0, int x1);
    // The operator placed the interference zone's start at x on the monitor: the zone is one bin
    // wide and the end's field, when it shows, takes the focus with its text selected.
    void placeZoneStart(int x);
    // The end of the interference zone nearer to x moves there.
    void moveNearerZoneEnd(int x);
    // The monitor's batch presses "Перечитать спектр" and "FOT | DSP | CNF" as the operator
    // would (a disabled button does nothing).
    void pressGetData();
    void pressWriteResults();
    // The main window's Alt+F4: the next close request is refused.
    void refuseNextClose() { fl_notclose = true; }
    // The batch over the snapshot folder runs.
    bool batchRunning() const;
    // Closes the window from its timer, once the key that asked for it has been handled.
    void closeSoon();
    // The default scheme as the main window's settings file keeps it: written from the scheme
    // list's chosen item, read into schemindex, which the window applies when it opens.
    int chosenSchemeIndex() const;
    void setDefaultSchemeIndex(int index) { schemindex = index; }
    void AmpLineToFot(bool fl_frominterface);
    // The CNF scripts of the snapshot's line: the day's per-sensor script (and the fast one of
    // the 64-beam model), and the channel-selecting script.
    void writecnf();
    void writecnf3d();

    // ---- line model ----
    void Getkk();
    void getinterface();
    void GetData(bool fl_kk);
    void clckr3_1_max();
    double GetSrAmp(int n0, int pr);
    void CalcPrlz();
    int calc_One(int n, bool fl_inc, bool fl_first);
    void CutBall();
    int calc_kr3(std::int32_t& kr3out, std::int32_t& kr31out);
    void kr3_clk();
    int SearchLast64();
    void ShowData();
    void SetFullZone();
    void Getpomzone();

    // ---- files and schemes ----
    void fill_cbline();
    void getschems();
    void writechm();
    void getschemparam();
    void WriteUserControls();
    void GetUserControls();

    // ---- layouts ----
    void maninterface();
    void confinterface();
    void ManDis();
    void ShowPom();
    void HidePom();
    lma::LayoutInput layoutInput() const;

    // ---- handlers ----
    void btclcClick();
    void btgetdataClick();
    void btCalcPomClick(QObject* sender);
    void BtCleanPomPartClick();
    void btCleanPomClick();
    void btcleanClick();
    void btkr3Click();
    void BTSourceToResClick();
    void BtundoClick();
    void btaddClick();
    void btdelClick();
    void cbchmSelect();
    void zoomIn();
    void zoomOut();
    // ---- the line to the sensor and to snapshot files ----
    // Writes the line (with the interference line) to the sensor and saves it to flash: true
    // when every write and the save succeeded.
    bool wpr();
    void btwprClick();
    void btdefaultClick();
    void BtcleanPrlzBufClick();
    // Reads the line back from the sensor into the editor and the snapshot: true when read.
    bool ReadToRes();
    // Writes the snapshot with the line as a new file: true when written.
    bool writefot();
    void btcnfClick();
    void btdspClick();
    void tallfotTimer();
    // The channel of the multi-channel models: the sensor is switched to channel c.
    void chooseChannel(int c);
    void rbcClick(QObject* sender);
    void ed3dchExit();
    void trefreshdataTimer();

    // ---- controls ----
    QGroupBox *gbspec = nullptr, *gbresult = nullptr, *gbparam = nullptr, *gbkoef = nullptr,
              *rgmode = nullptr, *rg3dch = nullptr;
    std::array<QLineEdit*, 16> edsp{};
    std::array<QLineEdit*, 16> edk{};
    std::array<QLineEdit*, 16> edres{};  // edres0..edres15: the kk01 multipliers
    std::array<QLabel*, 16> lbdist{};    // Label26..Label41
    std::array<QLabel*, 16> lbbinK{};    // Label5, Label8, Label11..Label24
    std::array<QLabel*, 16> lbbinR{};    // Label42..Label57
    QLineEdit *edkr3max = nullptr, *edkr31max = nullptr, *edasr = nullptr, *edkkr3 = nullptr,
              *edkkr31 = nullptr;
    QLineEdit *edresk3 = nullptr, *edresk31 = nullptr, *edasp0 = nullptr, *ednasp = nullptr,
              *edkosl = nullptr, *Edkda = nullptr, *edkyellow = nullptr, *edkdec = nullptr, *edn01 = nullptr,
              *ednkr = nullptr;
    QLineEdit *ednkoef = nullptr, *Eddist = nullptr, *edcurn0 = nullptr, *edcurdn = nullptr,
              *edcurkf3 = nullptr;
    QLineEdit *edcutsign0 = nullptr, *edcutsigw = nullptr, *edkr3n = nullptr;
    QLineEdit *edp0 = nullptr, *edp1 = nullptr, *edp0auto = nullptr, *edkpom = nullptr, *edkpn = nullptr,
              *edmulmin = nullptr, *ed3dch = nullptr;
    QCheckBox *cbkr3clc = nullptr, *cba1 = nullptr, *cba2 = nullptr, *CBda = nullptr, *cbdec = nullptr,
              *cbReReadn01 = nullptr, *cbReReadnkr3 = nullptr;
    QCheckBox *cbcurln = nullptr, *cbAutoCur = nullptr, *cbinc = nullptr, *Cbcutsig = nullptr,
              *cbCutBall = nullptr, *cbautokr3 = nullptr, *CBCalcAll = nullptr, *cbautocnf = nullptr,
              *cballfot = nullptr, *cblast64 = nullptr;
    QCheckBox *cbnolma = nullptr, *cbDecLmaPom = nullptr, *cbShowmln = nullptr, *cbuseMLn = nullptr;
    QRadioButton *rbman = nullptr, *rbconf = nullptr;
    std::array<QRadioButton*, 5> rbc{};
    QComboBox *cbchm = nullptr, *cbline = nullptr, *cbsrc = nullptr;
    QPushButton *btclc = nullptr, *btgetdata = nullptr, *BTSourceToRes = nullptr, *btwpr = nullptr,
                *btreread = nullptr, *btsbp = nullptr, *btdefault = nullptr, *BtcleanPrlzBuf = nullptr,
                *btWriteRes = nullptr, *Btundo = nullptr, *btauto = nullptr, *btclean = nullptr,
                *btkr3 = nullptr;
    QPushButton *btadd = nullptr, *btdel = nullptr, *rxsbSavCfg = nullptr;
    QPushButton *btCleanPom = nullptr, *BtCleanPomPart = nullptr, *btCalcPom = nullptr, *BTL = nullptr,
                *btzoomin = nullptr, *btzoomout = nullptr;
    QLabel *lbNoise = nullptr, *lbnoiseKr3 = nullptr, *sb1 = nullptr, *pnWait = nullptr;
    QFrame *pnpink = nullptr, *pnred = nullptr;
    QTimer *Timer1 = nullptr, *tclose = nullptr, *tallfot = nullptr, *trefreshdata = nullptr;
    QPushButton *btcnf = nullptr, *btdsp = nullptr, *btfot = nullptr;

    bool fl_notclose = false;
    bool fl_sledcur = false;
    int schemindex = 0;

    // The status bar: text and colour (0x00BBGGRR, 0 the default); Timer1 clears it.
    void status(const QString& text, std::uint32_t colour = 0);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildLineGroups();
    void buildZoneAndSchemes();
    void buildOperations();
    void buildAutoControls();
    void buildInterferenceControls();
    void buildChannelAndTimers();
    void fitCaptions();
    void wireControls();
    void wireButtons();
    void wireChecks();
    void wireFields();
    void applyLayout(const lma::Layout& l);
    void placeResultGroup(bool top, bool compact);
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    lma::Spectrum spectrum() const;
    lma::AutoParams autoParams() const;
    lma::UserControls userControls() const;
    void showNoise();
    void redrawMonitor();
    void reloadDrawing();
    // Key filters.
    void realKey(QLineEdit* e, platform::KeyChar& key);
    void intKey(platform::KeyChar& key);
    void resultKey(int n, platform::KeyChar& key);
    void zoneKey(int field, platform::KeyChar& key);
    void pom0autoKey(platform::KeyChar& key);
    void mulminKey(platform::KeyChar& key);
    void resultPgUp(int n);
    void resultExit(int n);
    void ednkoefExit();
    void EddistExit();
    void kyellowExit();
    void kdecExit();
    void kpnExit(bool write);
    void kpomExit(bool write);
    void kr3nExit(bool write);
    void mulminExit();
    void edn01Exit();
    void ednkrExit();
    void writeChannel(int c);
    bool inShow_ = false;
    // The last write of the operator's settings file failed (and was told).
    bool userFileFailed_ = false;
    // The channel the refresh wait waits for, and when it gives up.
    int refreshChannel_ = 0;
    std::chrono::steady_clock::time_point refreshUntil_{};
    std::vector<std::pair<QWidget*, QRect>> designed_;
};

extern platform::LazyWindow<Tfmprolaz> fmprolaz;

namespace lma {

// Undo copy of the line with the drawing's interference line.
struct PrlzUndo {
    Line line;
    std::array<std::uint16_t, kPomPoints> pomeha{};
};

// The editor's working values and its batch over the snapshot folder: one copy for the program's
// one editor window, read and written by the editor and reset in one step (a test's start).
struct EditorState {
    // The working line; its values keep their names as fields of the line (kk01, n01, nkr3, kr3,
    // kr31).
    Line prlz_line;
    KkTable prlz_kk;
    std::int32_t prlz_kr3src = 0, prlz_kr31src = 0;
    std::array<std::uint16_t, 256> prlz_kksrc{};
    std::uint16_t prlz_n01src = 0, prlz_nkr3src = 0;
    int prlz_nkoef = 0;
    std::uint16_t prlz_dist = 0;
    bool prlz_modified = false, prlz_zoneset = false;
    // 1 while a write to the sensor, a factory reset, a reload or a close question runs (a
    // BusyWord holds it).
    std::uint16_t prlz_busy = 0;
    // Calculation inputs.
    SchemeInput prlz_scheme;
    double prlz_kyellow = 2.5, prlz_kdec = 4;
    std::uint8_t prlz_srpr = 70;
    // Files and schemes.
    // The template lines of prlzln2.txt, read when the editor lists them (about 1 MB: not held
    // before then). Before the file is read there is no template line to calculate with, which
    // the calculation answers with 0 as it does for an unnamed line.
    std::vector<TemplateLine> prlz_lines;
    std::vector<Scheme> prlz_schems;
    int fl_adv = 0;
    // The batch over the snapshot folder.
    int prlz_batchkind = 0, prlz_batchstate = 0;
    bool prlz_batchbusy = false;
    bool fl_newcnf = false;
    PrlzUndo prlz_undo;

    // Back to the values of a program just started.
    void reset() { *this = EditorState{}; }
};

}  // namespace lma

// The editor's one state.
extern lma::EditorState prlzState;

void saveprlzundo();
void restoreprlzundo();
