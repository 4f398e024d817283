// The monitor window: live measurement and echo signal, and the snapshot viewer.
#pragma once

#include <QLabel>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/form.h"

class QFrame;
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

class TForm7 : public platform::Form {
public:
    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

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
    QPushButton* BTZoomIn = nullptr;
    QPushButton* BTZoomOut = nullptr;
    QPushButton* BTAutoSize = nullptr;
    QCheckBox* cbAmpNorm = nullptr;
    // Shared with the live face: the save button (enabled while an unsaved live frame shows),
    // the auto-size binding flag and the one-value editor's kind; the info texts and the scale
    // status line.
    QPushButton* BTSave = nullptr;
    int fl_1 = 0;
    int WriteParamType = 0;
    void ShowFotInfo();
    void ShowScaleStatus();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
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

extern TForm7* Form7;
