// The 3D stand window.
#pragma once

#include "platform/ui/form.h"

class TfmMan3dch : public platform::Form {
public:
    explicit TfmMan3dch(QWidget* parent = nullptr);
};

extern TfmMan3dch* fmMan3dch;
