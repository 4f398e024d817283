// The hardware test window of the KAV-8x boards (models 28 and 34): the stand frame with its
// row, its chain and its report with the CRC line.
#pragma once

#include "testwindows/stand_frame.h"

class TfmManPYXch : public testwin::StandFrame {
public:
    explicit TfmManPYXch(QWidget* parent = nullptr);

    // The inclinometer calibration that follows a passed inclinometer test: the KAV-8x member of
    // the two-wire window's calibration, its "> Inclinometer calibration : OK" line into the
    // report.
    static void inclinometerCalibration(testwin::StandFrame& f);
};

extern platform::LazyWindow<TfmManPYXch> fmManPYXch;
