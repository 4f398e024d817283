// The hardware test window of the KAV-8x boards (models 28 and 34): the stand frame with its
// row, its chain and its report with the CRC line.
#pragma once

#include "testwindows/stand_frame.h"

class TfmManPYXch : public testwin::StandFrame {
public:
    explicit TfmManPYXch(QWidget* parent = nullptr);
};

extern TfmManPYXch* fmManPYXch;
