// The bus search window.
#pragma once

#include "platform/ui/form.h"

class TfmSearch : public platform::Form {
public:
    explicit TfmSearch(QWidget* parent = nullptr);
};

extern TfmSearch* fmSearch;
