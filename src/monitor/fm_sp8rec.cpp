#include "monitor/fm_sp8rec.h"

TfmSP8Rec* fmSP8Rec = nullptr;

TfmSP8Rec::TfmSP8Rec(QWidget* parent)
    : platform::Form("fmSP8Rec", QString::fromUtf8("7 бит спектр"), parent) {}
