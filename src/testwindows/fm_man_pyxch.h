// The hardware test window of the 8x family.
#pragma once

#include "platform/ui/form.h"

class TfmManPYXch : public platform::Form {
public:
    explicit TfmManPYXch(QWidget* parent = nullptr);
};

extern TfmManPYXch* fmManPYXch;
