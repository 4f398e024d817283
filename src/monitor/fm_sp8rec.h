// The 7-bit spectrum recorder.
#pragma once

#include "platform/ui/form.h"

class TfmSP8Rec : public platform::Form {
public:
    explicit TfmSP8Rec(QWidget* parent = nullptr);
};

extern TfmSP8Rec* fmSP8Rec;
