// The tracking recorder.
#pragma once

#include "platform/ui/form.h"

class TForm8 : public platform::Form {
public:
    explicit TForm8(QWidget* parent = nullptr);
};

extern TForm8* Form8;
