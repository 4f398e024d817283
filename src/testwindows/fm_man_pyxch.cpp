#include "testwindows/fm_man_pyxch.h"

TfmManPYXch* fmManPYXch = nullptr;

TfmManPYXch::TfmManPYXch(QWidget* parent)
    : platform::Form("fmManPYXch", QString::fromUtf8("Manufacture KAV-8x"), parent) {}
