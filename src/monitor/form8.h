// The tracking recorder: one snapshot per opening.
#pragma once

#include "monitor/echo_recorder_window.h"

class TForm8 : public EchoRecorderWindow {
public:
    explicit TForm8(QWidget* parent = nullptr);
};

// 1 when the last tracking record wrote its file.
extern int sled_rec_ok;
extern platform::LazyWindow<TForm8> Form8;
