// The Bluetooth password dialog.
#pragma once

#include "platform/ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;

class Tfmbtpas : public platform::Form {
public:
    explicit Tfmbtpas(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLineEdit* Edpas = nullptr;
    QPushButton* Btok = nullptr;
};

extern Tfmbtpas* fmbtpas;
