#include "testwindows/fm_man_ch.h"

TfmManCh* fmManCh = nullptr;

TfmManCh::TfmManCh(QWidget* parent) : platform::Form("fmManCh", QString::fromUtf8("Manufacture"), parent) {}
