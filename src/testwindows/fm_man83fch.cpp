#include "testwindows/fm_man83fch.h"

TfmMan83fch* fmMan83fch = nullptr;

TfmMan83fch::TfmMan83fch(QWidget* parent)
    : platform::Form("fmMan83fch", QString::fromUtf8("Manufacture 83F_ch"), parent) {}
