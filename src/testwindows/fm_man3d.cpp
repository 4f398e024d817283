#include "testwindows/fm_man3d.h"

TfmMan3d* fmMan3d = nullptr;

TfmMan3d::TfmMan3d(QWidget* parent) : platform::Form("fmMan3d", QString::fromUtf8("Manufacture"), parent) {}
