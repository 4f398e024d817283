// The about window.
#pragma once

#include "platform/ui/form.h"

class TForm4 : public platform::Form {
public:
    explicit TForm4(QWidget* parent = nullptr);
};

extern TForm4* Form4;
