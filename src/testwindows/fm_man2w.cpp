#include "testwindows/fm_man2w.h"

TfmMan2w* fmMan2w = nullptr;

TfmMan2w::TfmMan2w(QWidget* parent)
    : platform::Form("fmMan2w", QString::fromUtf8("2W - Manufacture"), parent) {}
