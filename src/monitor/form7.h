// The monitor window: live measurement and echo signal, and the snapshot viewer.
#pragma once

#include "platform/ui/form.h"

class QPushButton;

class TForm7 : public platform::Form {
public:
    explicit TForm7(QWidget* parent = nullptr);

    // Recomputes and repaints the echo view.
    void Draw();

    QPushButton* BTAmpSigNorm = nullptr;  // amplitude normalisation of the signal, a toggle
    // The window state to come back to when the program is restored from the taskbar.
    Qt::WindowStates lastWinState = Qt::WindowNoState;
};

extern TForm7* Form7;
