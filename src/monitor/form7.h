// The monitor window: live measurement and echo signal, and the snapshot viewer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class TForm7 : public platform::Form {
public:
    explicit TForm7(QWidget* parent = nullptr);

    // Recomputes and repaints the echo view.
    void Draw();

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

private:
    // Starts again the monitors that ran before an operation stopped them.
    void restartMonitors(bool monitor, bool regMonitor);
};

extern TForm7* Form7;
