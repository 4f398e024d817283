// The 64-beam production window.
#pragma once

#include "platform/ui/form.h"

class Tfman64 : public platform::Form {
public:
    explicit Tfman64(QWidget* parent = nullptr);
};

extern Tfman64* fman64;
