// The board-test stand window.
#pragma once

#include "platform/ui/form.h"

class Tfmmandist : public platform::Form {
public:
    explicit Tfmmandist(QWidget* parent = nullptr);
};

extern Tfmmandist* fmmandist;
