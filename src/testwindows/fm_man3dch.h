// The 3D stand window (the 3D sensor's boards and those of models 7, 8, 10 and 28): the stand
// frame with its row and its chain.
#pragma once

#include "testwindows/stand_frame.h"

class TfmMan3dch : public testwin::StandFrame {
public:
    explicit TfmMan3dch(QWidget* parent = nullptr);
};

extern TfmMan3dch* fmMan3dch;
