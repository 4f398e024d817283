// The 7-bit spectrum recorder.
#pragma once

#include "monitor/echo_recorder_window.h"

class TfmSP8Rec : public EchoRecorderWindow {
public:
    explicit TfmSP8Rec(QWidget* parent = nullptr);
    // One 7-bit spectrum snapshot into the next file; false on a link failure or an unwritten file.
    bool RecordSpectrum8();
};

// 1 when the last 7-bit spectrum record wrote its file.
extern int sp8_rec_ok;
extern platform::LazyWindow<TfmSP8Rec> fmSP8Rec;
