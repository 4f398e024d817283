// The signal recorder.
#pragma once

#include "monitor/echo_recorder_window.h"

class TForm6 : public EchoRecorderWindow {
public:
    explicit TForm6(QWidget* parent = nullptr);
    // One signal snapshot into the next file; false on a link failure or an unwritten file.
    bool RecordSignal();
};

// 1 when the last signal record wrote its file.
extern int sig_rec_ok;
extern platform::LazyWindow<TForm6> Form6;
