// The monitor window: live measurement and echo signal, and the snapshot viewer.
#pragma once

#include <QLabel>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/form.h"

class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimer;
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
};

extern TForm7* Form7;
