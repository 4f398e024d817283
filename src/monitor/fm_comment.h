// The snapshot comment window.
#pragma once

#include "platform/ui/form.h"

class QCheckBox;
class QLineEdit;

class TfmComment : public platform::Form {
public:
    explicit TfmComment(QWidget* parent = nullptr);

    // The comment text, and whether the recorders put it into the snapshots they take.
    QLineEdit* edComment = nullptr;
    QCheckBox* CBComment = nullptr;
};

extern TfmComment* fmComment;
