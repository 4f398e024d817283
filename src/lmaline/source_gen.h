// The source generator: gathers the per-sensor factory results and builds the firmware.
#pragma once

#include "platform/ui/form.h"

class TSourceGen : public platform::Form {
public:
    explicit TSourceGen(QWidget* parent = nullptr);
};

extern TSourceGen* SourceGen;
