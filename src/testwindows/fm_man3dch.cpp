#include "testwindows/fm_man3dch.h"

TfmMan3dch* fmMan3dch = nullptr;

TfmMan3dch::TfmMan3dch(QWidget* parent)
    : platform::Form("fmMan3dch", QString::fromUtf8("Manufacture"), parent) {}
