// The extended-spectrum recorder.
#pragma once

#include "platform/ui/form.h"

class TForm5 : public platform::Form {
public:
    explicit TForm5(QWidget* parent = nullptr);
};

extern TForm5* Form5;
