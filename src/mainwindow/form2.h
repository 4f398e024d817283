// The extended-mode password window.
#pragma once

#include "platform/ui/form.h"

class TForm2 : public platform::Form {
public:
    explicit TForm2(QWidget* parent = nullptr);
};

extern TForm2* Form2;
