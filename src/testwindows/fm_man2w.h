// The two-wire production window.
#pragma once

#include "platform/ui/form.h"

class TfmMan2w : public platform::Form {
public:
    explicit TfmMan2w(QWidget* parent = nullptr);
};

extern TfmMan2w* fmMan2w;
