// The port settings dialog.
#pragma once

#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmCom : public platform::Form {
public:
    explicit TfmCom(QWidget* parent = nullptr);

    QComboBox* cbBaud = nullptr;
    QComboBox* cbParity = nullptr;
    QComboBox* cbStopbit = nullptr;
    QCheckBox* cbdtr = nullptr;
    QCheckBox* cbxon = nullptr;
    QCheckBox* cbrts = nullptr;
    QLineEdit* edDelayCom = nullptr;
    QLineEdit* edWT = nullptr;
    QCheckBox* cbanycom = nullptr;
    QCheckBox* cbrereadcfg = nullptr;
    QPushButton* btfromfile = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Label6 = nullptr;
};

extern TfmCom* fmCom;
