// The snapshot comment window.
#pragma once

#include "platform/ui/form.h"

class TfmComment : public platform::Form {
public:
    explicit TfmComment(QWidget* parent = nullptr);
};

extern TfmComment* fmComment;
