// The 3D channel check window.
#pragma once

#include "platform/ui/form.h"

class Tfm3dch : public platform::Form {
public:
    explicit Tfm3dch(QWidget* parent = nullptr);

    // The full check (configs/3dset.txt's first line holds "full"), set before the window shows.
    bool fl_full = false;
};

extern Tfm3dch* fm3dch;
