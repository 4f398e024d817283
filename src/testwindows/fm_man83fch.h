// The 83F channel production window.
#pragma once

#include "platform/ui/form.h"

class TfmMan83fch : public platform::Form {
public:
    explicit TfmMan83fch(QWidget* parent = nullptr);
};

extern TfmMan83fch* fmMan83fch;
