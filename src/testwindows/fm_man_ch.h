// The single-sensor production window.
#pragma once

#include "platform/ui/form.h"

class TfmManCh : public platform::Form {
public:
    explicit TfmManCh(QWidget* parent = nullptr);
};

extern TfmManCh* fmManCh;
