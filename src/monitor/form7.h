// The monitor window: live measurement and echo signal, and the snapshot viewer.
#pragma once

#include <QLabel>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/ui/field_events.h"
#include "platform/ui/form.h"
#include "platform/ui/lazy_window.h"
#include "platform/ui/silent_check.h"

struct trez;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QPlainTextEdit;
class QGroupBox;
class QLineEdit;
class QCheckBox;
class QPushButton;
class QTimer;
class TFotWiev;
class TViewImage;

// One label of the parameter panel: its hint and the hint's own switch, and a click that the
// monitor's service keys bind.
class TParamLabel : public QLabel {
public:
    explicit TParamLabel(QWidget* parent) : QLabel(parent) {}
    void setHint(const QString& text);
    void setShowHint(bool on);
    const QString& Hint() const { return hint_; }
    bool ShowHint() const { return showHint_; }
    std::function<void(TParamLabel*)> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyHint();
    QString hint_;
    bool showHint_ = true;
};

// Window messages the link posts to the monitor with its results.
namespace monmsg {
constexpr std::uint32_t WM_SP15 = platform::WM_USER + 1;
constexpr std::uint32_t WM_SIG = platform::WM_USER + 2;
constexpr std::uint32_t WM_SP7 = platform::WM_USER + 3;
constexpr std::uint32_t WM_SLED = platform::WM_USER + 4;
constexpr std::uint32_t WM_TITLE1 = platform::WM_USER + 5;
constexpr std::uint32_t WM_TITLE2 = platform::WM_USER + 6;
constexpr std::uint32_t WM_TITLE3 = platform::WM_USER + 7;
constexpr std::uint32_t WM_READREG = platform::WM_USER + 8;
constexpr std::uint32_t WM_NOGRAPH1 = platform::WM_USER + 9;
constexpr std::uint32_t WM_VBP = platform::WM_USER + 10;
constexpr std::uint32_t WM_POM = platform::WM_USER + 11;
constexpr std::uint32_t WM_D3M = platform::WM_USER + 12;
}  // namespace monmsg

// Graph types: the items of CBType.
namespace graphtype {
constexpr int kExtended = 0, kSignal = 1, kSpectrum7 = 2, kTracking = 3, kNoGraph = 4;
}

class TForm7 : public platform::Form, public platform::MessageTarget {
public:
    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;
    // The program makes the monitor when first used, but its status line starts as it did when
    // the monitor was made with the program: TStartTimer's line of the moment its timer would have
    // fired. Called where the program made the monitor; context owns the timer.
    static void noteStartStatus(QObject* context);
    // Whether the start's status line is kept for a monitor not made yet.
    static bool startStatusKept();
    void handleMessage(std::uint32_t msg, platform::WParam wParam, platform::LParam lParam) override;
    platform::WindowHandle Handle() const { return handle_; }

    // Recomputes and repaints the echo view. A Draw asked for while one runs (from a message
    // pump inside it) is done by the running one once more before it returns.
    void Draw();
    // Continuous auto-scaling of the extended spectrum to the signal amplitude.
    void SetAmpSigNorm(bool Norm);

    // ---- parameter panel and drawing image ----
    void ShowParamBlock();
    void SetParamHints();
    void CreateViewImage();
    void ExpandInfoPanel();
    void CollapseInfoPanel();
    void BTDopInfClick();
    // Labels Label7 .. Label102 by their number.
    TParamLabel* paramLabel(int n) const {
        return n >= kFirstLabel && n <= kLastLabel ? labels_[n - kFirstLabel] : nullptr;
    }
    static constexpr int kFirstLabel = 7;
    static constexpr int kLastLabel = 102;
    static constexpr int kCollapsedHeight = 68;
    static constexpr int kExpandedHeight = 163;

    QGroupBox* GB1 = nullptr;
    QPushButton* BTDopInf = nullptr;
    QLabel* lbf1 = nullptr;
    QLabel* lbf2 = nullptr;
    QLabel* lbf3 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* lbSred = nullptr;
    TViewImage* viewimage = nullptr;

    QPushButton* BTAmpSigNorm = nullptr;  // amplitude normalisation of the signal, a toggle
    // What the main window's connection controls use: the live monitor's start button and
    // state, the register monitor's button and state, the viewer flag, the address field, the
    // close timer and the snapshot index.
    QPushButton* BTStart = nullptr;
    QPushButton* SBRegMonitor = nullptr;
    QLineEdit* EdNd = nullptr;
    QTimer* TClose = nullptr;
    bool fl_MonitorOn = false;
    bool fl_RegMonitor = false;
    bool fl_FotView = false;
    bool fl_LoadFot = false;
    int index = 0;

    // The window state to come back to when the program is restored from the taskbar.
    Qt::WindowStates lastWinState = Qt::WindowNoState;

    // Save-to-flash service: the sensor copies its parameter block into its flash. 0 saved (on
    // firmware 200 and later as the sensor confirmed), 1 no sensor, no device connection or a
    // failed exchange, 1000 + the sensor's status when it refused the save.
    int sbp();
    // Stop the live monitor and the register monitor.
    void StopMonitor();
    void StopRegMonitor();
    // A message in the status bar: level 0 the outcome of an operator action, 1 a warning, 2 the
    // permanent status line; colour a VCL colour value for the bar, 0 keeps the bar's colour.
    void ShowStatus(const std::string& text, int level, std::uint32_t colour);

    QLabel* SB1 = nullptr;  // the status bar
    int sb_level = 0;       // level of the message SB1 shows
    // Busy counter: raised while an operation of the window runs.
    int fl_mu = 0;

    // ---- live acquisition ----
    // 0 started; 1 monitor flag off or port closed (nothing registered, or a read the link
    // refused); 2 no address or no such graph type.
    int StartMonitor(int type);
    void MSG_Sp15Receive(std::unique_ptr<trez> rez);
    // The signal (WM_SIG, the program's MSG_SigReceive), 7-bit spectrum (WM_SP7, MSG_Sp7Receive)
    // and tracking (WM_SLED, MSG_SledReceive) frames: nk the request kind, reg the snapshot kind
    // (3, 2, 4), samples the frame's length.
    void MSG_EchoReceive(std::unique_ptr<trez> rez, int nk, int reg, int samples);
    void MSG_TitleReceive1(std::unique_ptr<trez> rez);
    void MSG_TitleReceive2(std::unique_ptr<trez> rez);
    void MSG_TitleReceive3(std::unique_ptr<trez> rez);
    void MSG_ReadReg(std::unique_ptr<trez> rez);
    void MSG_NoGraph1(std::unique_ptr<trez> rez);
    void MSG_VBP(std::unique_ptr<trez> rez);
    void MSG_pom(std::unique_ptr<trez> rez);
    void MSG_d3m(std::unique_ptr<trez> rez);
    void OnFreshFot();
    // A good frame of the running graph has arrived since the start, or since the sensor last
    // left a frame unanswered. Until one has, the drawing is framed in the status bar's error
    // colour (what it shows is an old echo, or none) and the save button stays disabled.
    bool frameLive = false;
    // The save button was pressed while the monitor runs: the next good frame is written.
    bool saveAsked = false;
    // A frame of this run has been drawn. Until one has, the drawing stays empty: an earlier
    // run's echo or the viewer's snapshot is not the sensor's now.
    bool runFrameShown = false;
    void setFrameLive(bool live);
    // The frame round the drawing, and the live values in grey: shown while the monitor runs
    // without a live frame, so that nothing looks live that is not.
    void showLiveMark();
    // The labels along the top of the info panel that show the live frame's values.
    std::vector<QLabel*> liveValueLabels() const;
    // The labels that show the parameter block read from the sensor and the frame's mean
    // amplitude: the last sensor's until a frame of this run comes.
    std::vector<QLabel*> blockValueLabels() const;
    void tconTimer();
    void TfotTimer();
    // Running average of the register monitor's values.
    int usr_regval(int regval, int num, int& first);

    std::int64_t id_graph = -1, id_amp = -1, id_sled = -1, id_param = -1, id_readreg = -1, id_nograph = -1,
                 id_vbp = -1, id_pom = -1, id_d3m = -1;
    bool fl_FirstData = false;
    bool fl_FreshFot = false;
    bool fl_FastFot = false;
    int sum = 0, Err = 0, CRC = 0;
    bool fl_updatepom_once = false;
    int fl_oneregval = 0, num_usrregval = 1, fl_firstusrregval = 0;
    int regmon_base = 0, regmon_dl = 0, regmon_dlm = 0;
    int ReadRegPrior = 1;
    int WRNum = 10;
    bool fl_conbusy = false;

    // ---- status bar, register monitor, info texts ----
    void TSB1Timer();
    int StartRegMonitor(int reg);
    int WriteOneReg(int reg, int value);
    void ShowScaleStatus();
    void ShowFotCaption();
    void ShowFotInfo();
    void ShowExtraParams();
    void ShowLiveValues();
    std::array<std::array<std::string, 21>, 2> sb_queue{};
    std::array<std::array<std::uint32_t, 21>, 2> sb_colours_{};
    std::string sb_scale, sb_norm, sb_cursor;
    double dist_base = 0, dist_dl = 0, dist_dlm = 0;

    // ---- controls ----
    void BtStartClick();
    void BtSaveClick();
    void BTSearchClick();
    void CBTypeChange();
    void graphKey(int type);
    void EdNdKeyPress(platform::KeyChar& Key);
    void EdNdExit();
    void EdReadRegKeyPress(platform::KeyChar& Key);
    void edReadValKeyPress(platform::KeyChar& Key);
    void EdWritRegKeyPress(platform::KeyChar& Key);
    void EdWritValKeyPress(platform::KeyChar& Key);
    void SetWritAddress(TParamLabel* label);
    void SBRegMonitorClick();
    void switchKey(int row);
    void TWaitconTimer();
    void FormShowLive();
    bool closeQuery();
    void TCloseTimer();
    void truTimer();
    // The hidden menu MM1: item name, caption, shortcut, handler; a key of the window runs the
    // row's handler before the focused field sees it.
    struct MenuRow {
        const char* item;
        const char* caption;
        int key;  // Qt key combined with its modifiers
        void (TForm7::*handler)();
    };
    static const std::vector<MenuRow>& MM1();
    bool runShortcut(int keyWithModifiers);

    void BTAutoSizeClick();
    void BToptionsClick();
    QPushButton* BTOptions = nullptr;
    void TStartTimer();
    // The status line TStartTimer shows, with the snapshot's norm part given.
    void showStartStatus(const std::string& norm);
    // The snapshot's norm part of the status line as the snapshot object holds it now.
    static std::string startNorm();
    // Starts TStart, or shows its line at once where it was due before the monitor was made.
    void startStatusTimer();
    void Timer1Timer();
    void Image2MouseMove(int x, int y, Qt::MouseButtons buttons);
    QTimer* Timer1 = nullptr;
    void applyPalette();
    QPushButton* BTZoomIn = nullptr;
    QPushButton* BTZoomOut = nullptr;
    QPushButton* BTAutoSize = nullptr;
    QTimer* TStart = nullptr;
    QComboBox* CBType = nullptr;
    QCheckBox* cbAmpNorm = nullptr;
    QPushButton* btap = nullptr;
    int manufacture_mode = 0;  // 0 none, 1 production, 2 channel production
    bool fl_godmode = false;
    bool fl_znm = false;
    QPushButton* BTSave = nullptr;
    QPushButton* BTSearch = nullptr;
    QPushButton* sb3dman = nullptr;
    QLineEdit* EdReadReg = nullptr;
    QLineEdit* edReadVal = nullptr;
    QLineEdit* EdWritReg = nullptr;
    QLineEdit* EdWritVal = nullptr;
    QLabel* lbDelta = nullptr;
    QLabel* lbDeltaMax = nullptr;
    QLabel* lbHint = nullptr;
    QLabel *lbnd = nullptr, *lbL = nullptr, *lbdl = nullptr, *lbdlm = nullptr, *lbAmp = nullptr,
           *lbASig = nullptr, *lbSled = nullptr, *lbSin = nullptr, *lbdev = nullptr, *lbf0 = nullptr,
           *lbT = nullptr, *lbX = nullptr, *lbY = nullptr, *lbspeed = nullptr, *lbStatD = nullptr;
    std::array<QLabel*, 16> lbst{};
    QTimer *tcon = nullptr, *Tfot = nullptr, *TND = nullptr, *TSearchAbleBreak = nullptr, *TSB1 = nullptr,
           *TWaitcon = nullptr, *tru = nullptr;
    QDialog* fmsm = nullptr;  // the window TWaitcon shows modally
    // Asks TWaitcon to show window (none: nothing); an ask that comes while another window is
    // still going is kept and answered once that one is gone.
    void launch(QDialog* window);
    bool fl_close = false;
    bool fl_changing = false;
    int fl_1 = 0;
    int WriteParamType = 0;
    int ru_reg = 1, ru_usil = 0;
    bool fl_rubusy = false;

    // Hot-key handlers of the hidden menu.
    void mmF4() { graphKey(graphtype::kExtended); }
    void mmF3() { graphKey(graphtype::kSignal); }
    void mmF2() { graphKey(graphtype::kSpectrum7); }
    void mmA() { graphKey(graphtype::kTracking); }
    void mmF1() { graphKey(graphtype::kNoGraph); }
    void mmDoFotClick();
    void mmFotCommentClick();
    void prevClick();
    void nextClick();
    void mmInfClick();
    void zoomIn1();
    void zoomOut1();
    void zoomIn5();
    void zoomOut5();
    void mmRClick();
    void mmWClick();
    void mmndClick();
    void mmProbelClick();
    void mmOkno_1() { switchKey(0); }
    void mm_okno_0() { switchKey(1); }
    void mmTrig_1() { switchKey(2); }
    void mmtrig_0() { switchKey(3); }
    void mmZahv_1() { switchKey(4); }
    void mmzahv_0() { switchKey(5); }
    void mmSearchClick();
    void mmSin() { oneValue(3); }
    void mmDev() { oneValue(2); }
    void mmf0() { oneValue(1); }
    void mmdevreg();
    void mmPomDev();
    void prolazDec();
    void ThickSig();
    void check3dch();
    void mmNothing() {}

    // ---- service keys, factory launchers and the help text ----
    // Factory launchers: each picks its window by the production mode and arms TWaitcon.
    void mmManufac();
    void mm3dMan();
    void mm2wman();
    void mm83fch();
    void mman64();
    void mmMakeSource();
    // Measuring mode REG 1..5 and receiver gain USIL 0..3, written while a sensor is found.
    void regKey(int k);
    void usilKey(int k);
    void mmreg1() { regKey(1); }
    void mmreg2() { regKey(2); }
    void mmreg3() { regKey(3); }
    void mmreg4() { regKey(4); }
    void mmreg5() { regKey(5); }
    void mmu0() { usilKey(0); }
    void mmu1() { usilKey(1); }
    void mmu2() { usilKey(2); }
    void mmu3() { usilKey(3); }
    // Device reset: 1 into register 25, not waited for.
    void mmreset();
    // Relay toggles (relay 0 or 1), only with the line "fl_rele" in configs/xxx.txt.
    void releKey(int relay);
    void mmrel1() { releKey(0); }
    void mmrele2() { releKey(1); }
    void ESC1();
    void mmhelp();
    void mmRUauto();
    // The one-value editor keys.
    void mml0reg();
    void mmF0reg();
    void mmsinreg();
    void VNum();
    void SetKmass1();
    void AKor();
    void kU();
    void NMax1();
    // View keys.
    void fdata();
    void Reduce();
    void ANormKey();
    void N1();
    void mmdopinf();
    void rangeKey(int rb);
    void n72() { rangeKey(1); }
    void n144() { rangeKey(2); }
    void n216() { rangeKey(3); }
    void nall() { rangeKey(4); }
    void prlzKey(int tag);
    void Prlz0() { prlzKey(1); }
    void prlz1() { prlzKey(2); }
    void prlz2() { prlzKey(3); }
    void prlz3() { prlzKey(4); }
    void prlz4() { prlzKey(5); }
    void prlz5() { prlzKey(6); }
    void prlz6() { prlzKey(7); }
    void prlz7() { prlzKey(8); }
    void prlz8() { prlzKey(9); }
    void cbAutoPrlzLn();
    void mmAmpLn();
    void NewAmpLn();
    void delfot();
    // Steps of 10 and 100 snapshots; in a focused register field the caret moves right.
    void stepKey(void (TForm7::*step)());
    void next10() { stepKey(&TForm7::FotNext10); }
    void prev10() { stepKey(&TForm7::FotPrev10); }
    void next100() { stepKey(&TForm7::FotNext100); }
    void prev100() { stepKey(&TForm7::FotPrev100); }
    // Key O: the minimum-amplitude-line editor on a parameter block fresh from the sensor.
    void Wprolaz1();
    bool fl_waitprlz = false;
    // The save-to-flash button: reconnects when no sensor is found, then asks.
    void sbSBPClick();
    // The help text laid over the drawing; 39 lines of description, dots and keys.
    QWidget* mhelp = nullptr;
    static const std::vector<std::pair<const char*, const char*>>& helpLines();
    std::int64_t id_reset = -1;  // the reset write not yet collected
    QTimer* treset = nullptr;

    // ---- snapshot viewer: filtered search, averaging, navigation, view parameters ----
    // Searches from index ind in kind SearchType (0 load ind or search forward from the first,
    // 1 first, 2 last, 3 previous, 4 next, 5/6 ten back/forward, 7/8 a hundred back/forward).
    // The index found, -1 none; kind 0 with averaging on (cbssp, or usr) averages the matching
    // snapshots into a new file and gives its index. kSearchBusy while a search runs already.
    int SearchFiltr(int ind, std::uint8_t SearchType, bool usr);
    static constexpr int kSearchBusy = -2;
    // Shows snapshot `index`; a negative one shows the no-snapshot screen.
    void load(int index);
    void FotFirst();
    void FotLast();
    void FotPrev();
    void FotNext();
    void FotPrev10();
    void FotNext10();
    void FotPrev100();
    void FotNext100();
    // Takes the view options into the view and the snapshot object, then Reset.
    void SetViewParam(TFotWiev& V);
    // Redraws live data, or reloads the snapshot on show if it still passes the filter.
    void Reset();
    void SetBright();
    void SetDark();
    void btStopSearchClick();
    void tfiltrTimer();

    std::bitset<256> ShowFotTypes;  // snapshot kinds the filter passes
    std::bitset<256> ShowReg;       // measuring modes of extended spectra the filter passes
    std::uint8_t ShowMB = 0;
    std::uint16_t ShowZN = 0;
    std::int32_t ShowF0 = 0;
    bool fl_sf = false;           // a search runs
    bool fl_stopfiltr = true;     // stop request of the search
    int filtr_index = 0;          // index the search examines
    bool fl_filtchanged = false;  // the channel boxes changed: the next linear search starts at 1
    int lastRB = 2;               // coefficient count last chosen: 1 = 72, 2 = 144, 3 = 216, 4 = all
    int wheel_count = 0;
    QPushButton* btStopSearch = nullptr;
    QTimer* tfiltr = nullptr;

    // ---- journals, trends and the sensor list ----
    QTimer* TGur = nullptr;    // the periodic journal
    QLabel* lbgur = nullptr;   // "Тренд" while the journal runs
    QLabel* lbfot = nullptr;   // " *.FOT" while periodic snapshots run
    std::int32_t NSpShow = 0;  // coefficient count the view shows, as the options dialog left it
    void createJournalControls();
    std::array<std::uint8_t, 256> sensor_list{};  // Modbus addresses of the trend sensors; 0 = none
    int fl_gurbusy = 0;                           // -1 while a journal tick runs
    // Reads configs/sensor_list.txt; each line's number is kept as its low byte.
    void LoadSensorList();
    // One journal tick: the level journal, or with a sensor list the trend logs.
    void TGurTimer();
    // One level-journal record in d<address>.txt of the snapshot folder: 0, or 2 when the file
    // could not be written.
    int WriteJournal();
    // One record per listed sensor in logs/trend_<address>.txt.
    void WriteTrendLogs();
    // Shift+T: trend.txt in the snapshot folder, one record per snapshot.
    void mmFotTrendClick();
    // Shift+F: Devices.txt in the snapshot folder, one line per sensor and folder of the tree.
    void mmDevsClick();
    void DevList(const std::string& path, const std::string& output, std::vector<std::string>& list);
    std::array<bool, 256> trendStarted_{};  // the sensor's trend file checked since the list was read
    // Sets a box's state without running its click handler; the handler stays attached.
    // Shows the step a long file operation has reached on the status bar at once.
    void putProgress(const std::string& text);

    // ---- side panel, channel boxes, viewer buttons, 3D manual mode, minimum-amplitude-line
    // batch, folder key and the small handlers of the edits and labels ----
    void createToolControls();
    void placeToolControls();
    void fitLeastSize();
    void SetControlsTip();
    // One handler for the channel boxes ChList (tags 0..64) and cbfr1..cbfr5 (tags 1..5).
    void cbfr1Click(QCheckBox* box);
    void BTFirstClick();
    void BTPrevClick();
    void BTNextClick();
    void BTLastClick();
    void prolazUpdate();
    void BTAverageClick();
    void SBSSpClick();
    void cbCursorTrackingClick();
    void cbAmpNormClick();
    void sb3dmanClick();
    // While the 3D button's handler talks to the sensor, a view-mode reading sent before its
    // write must not undo the operator's click.
    bool fl_d3mSetting = false;
    void btapClick();
    void tprlzTimer();
    // Key M (setLast) and a click in GB1's top strip: the snapshot folder through the folder dialog.
    void chooseFotFolder(bool setLast);
    void dirKey() { chooseFotFolder(true); }
    void GB1MouseUp(int x, int y);
    void EdNdEnter();
    void edReadValMouseDown();
    void Label7Click();
    void lbf2MouseMove(int x);
    void lbf2MouseLeave();
    void pmemoClick();
    void Image2MouseDown(int x, int y);
    void Image2DblClick(int x, int y);
    // Right button held over the echo: the auto-size line (or the editor's zone end) nearer to x.
    void moveAutoSizeLine(int x, bool shift);
    // The view options' snapshot filter back to everything, as a closed viewer leaves it.
    void resetViewerFilter();
    // A new or resized image gives the open side panel its room again.
    void fitSidePanel();
    bool toolEvent(QObject* watched, QEvent* event);
    std::array<QCheckBox*, 65> ChList{};
    std::array<QCheckBox*, 5> cbfr{};  // cbfr1..cbfr5
    QFrame* pmemo = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton *BTFirst = nullptr, *BTPrev = nullptr, *BTNext = nullptr, *BTLast = nullptr;
    QPushButton* BTAverage = nullptr;
    QPushButton* SBSSp = nullptr;
    QPushButton* sbSBP = nullptr;
    QCheckBox* cbCursorTracking = nullptr;
    QTimer* tprlz = nullptr;
    int prlzStep = 0;
    bool fl_prlzbusy = false;
    bool lbf2Hint = false;  // the status-word hint of lbf2 shows

protected:
    void resizeEvent(QResizeEvent* event) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Every third notch of the wheel steps through the snapshots.
    void wheelEvent(QWheelEvent* event) override;

private:
    void oneValue(int type);
    void ZoomSteps(bool in, int count);
    void moveCaret(int step);
    int runningType_ = 0;  // the graph type the monitor runs (CBType may show a refused choice)
    bool fl_modalshow_ = false;
    int launchAsks_ = 0;  // counts launch(): an ask during a modal showing outlives its end
    void createLiveControls();
    void placeLiveControls();
    // Deletes the live monitor's requests, all at once, and gives up their ids: with
    // deliverMessages the link keeps its fixed pause for each of them, the window answering
    // meanwhile; without, one pause for all (tcol::stopItems).
    void deleteMonitorRequests(bool deliverMessages = false);
    // Raised while StopMonitor runs. Its pauses deliver the window's messages: a start asked for
    // meanwhile (startAfterStop_) is taken once the stop is over, and the reconnect and the
    // factory launch try again on their next tick.
    int monitorStopping_ = 0;
    bool startAfterStop_ = false;
    void frameStatus(const char* tail, std::uint32_t colour);
    void errorStatus();
    // The common start of a handler: counters, and false when the result is an error.
    bool countResult(const trez& rez);
    // countResult with the error status shown for a failed result.
    bool resultTaken(const trez& rez);
    // resultTaken for a graph's frame, which also tells whether the drawing is live.
    bool graphResultTaken(const trez& rez);
    void saveOnRequest(bool setIndex);
    void registerPomRead();
    void setLiveLabelsVisible(bool on, int type);
    int numberIn(const QLineEdit* e, int none) const;
    platform::WindowHandle handle_ = 0;
    int panel1Height_ = 84;
    // The register monitor's averaging ring.
    std::array<std::uint16_t, 1000> avgBuf_{};
    int avgLenOld_ = 0, avgNum0_ = 0, avgSh_ = 0;
    bool tndAfterEnter_ = false;
    // Starts again the monitors that ran before an operation stopped them.
    void restartMonitors(bool monitor, bool regMonitor);
    void createInfoBox();
    void createPanel1();
    void placeBoxes();
    void placeParamLabels();
    void showInfoPanel(int height, bool expand);
    std::array<TParamLabel*, kLastLabel - kFirstLabel + 1> labels_{};
    bool drawing_ = false;
    bool drawAgain_ = false;
    bool ownsView_ = false;
    // The snapshot viewer's own.
    void createViewerControls();
    int searchWalk(int ind, int kind);
    int linearSearch();
    int averagePass();
    bool loadForWalk(int index, int kind, int& at);
    void step(int kind, bool busyCheck, bool unsavedRule);
    void showNoSnapshot();
};

extern platform::LazyWindow<TForm7> Form7;
struct ImageStyle;
extern const ImageStyle grstyle_dark;
extern const ImageStyle grstyle_light;
