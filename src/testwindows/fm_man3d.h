// The 3D production window (the 3D sensor and models 7, 8, 10): the test frame with its rows and
// its do-all chain.
#pragma once

#include "testwindows/test_frame.h"

class TfmMan3d : public testwin::TestFrame {
public:
    explicit TfmMan3d(QWidget* parent = nullptr);
    // Also reads the models' zero levels of configs/zldef.txt, once a showing.
    void FormShow() override;
};

extern platform::LazyWindow<TfmMan3d> fmMan3d;
