// The 3D stand window (the 3D sensor's boards and those of models 7, 8, 10 and 28): the stand
// frame with its row and its chain, its form, the module angles of the 3D board and the
// Bluetooth name.
#pragma once

#include "testwindows/stand_frame.h"

class QLabel;
class QLineEdit;
class QWidget;

class TfmMan3dch : public testwin::StandFrame {
public:
    explicit TfmMan3dch(QWidget* parent = nullptr);

    // The angles of the board at the stand address (a 3D board only).
    void btrangClick();
    void btwangClick();
    // The serial number into znum.txt, then the module's name and its Classic mode: a button of
    // its own here, outside the test-button pattern.
    void btSetBTNameClick() override;

    QLineEdit *eda2, *eda3, *eda4, *eda5;
    QWidget* anglesBox;
    QLabel* Image1;

private:
    void layOut();
};

extern platform::LazyWindow<TfmMan3dch> fmMan3dch;
