// The single-sensor production window (models 7, 8, 10 and 22 on the bench): the test frame with
// its rows, its folder by serial number and its own SIGNAL TEST.
#pragma once

#include "testwindows/test_frame.h"

class TfmManCh : public testwin::TestFrame {
public:
    explicit TfmManCh(QWidget* parent = nullptr);
};

extern platform::LazyWindow<TfmManCh> fmManCh;
