// The one-value parameter editor.
#pragma once

#include "platform/ui/form.h"

class TfmSetParam : public platform::Form {
public:
    explicit TfmSetParam(QWidget* parent = nullptr);
};

extern TfmSetParam* fmSetParam;
