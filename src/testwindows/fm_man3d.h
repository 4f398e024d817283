// The 3D production window.
#pragma once

#include "platform/ui/form.h"

class TfmMan3d : public platform::Form {
public:
    explicit TfmMan3d(QWidget* parent = nullptr);
};

extern TfmMan3d* fmMan3d;
