#include "monitor/fm_set_param.h"

TfmSetParam* fmSetParam = nullptr;

TfmSetParam::TfmSetParam(QWidget* parent)
    : platform::Form("fmSetParam", QString::fromUtf8("Параметр"), parent) {}
