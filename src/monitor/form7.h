// The monitor window: live measurement and echo signal, and the snapshot viewer.
#pragma once

#include "platform/ui/form.h"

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
};

extern TForm7* Form7;
