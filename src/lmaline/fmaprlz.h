// The minimum-amplitude-line command window.
#pragma once

#include "platform/ui/form.h"

class QPlainTextEdit;

class Tfmaprlz : public platform::Form {
public:
    explicit Tfmaprlz(QWidget* parent = nullptr);

    QPlainTextEdit* help = nullptr;  // the catalogue's help on the automatic line
};

extern Tfmaprlz* fmaprlz;
