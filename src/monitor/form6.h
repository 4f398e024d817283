// The signal recorder.
#pragma once

#include "platform/ui/form.h"

class TForm6 : public platform::Form {
public:
    explicit TForm6(QWidget* parent = nullptr);
};

extern TForm6* Form6;
