// The view options of the monitor's echo drawing.
#pragma once

#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFMVOptions : public platform::Form {
public:
    explicit TFMVOptions(QWidget* parent = nullptr);

    // Reads the quality-estimate line sets of configs/prlzln.txt into the echo view and the
    // list cbPrlzLn; a missing file leaves every set empty.
    void GetProlazLn();

    QCheckBox* cbThickLn = nullptr;
    QRadioButton* RBAll = nullptr;
    QRadioButton* RB72 = nullptr;
    QRadioButton* RB144 = nullptr;
    QRadioButton* RB216 = nullptr;
    QCheckBox* CBN0NMax = nullptr;
    QCheckBox* CBASizeToN0Nmax = nullptr;
    QCheckBox* cbp = nullptr;
    QCheckBox* cbShowProlaz = nullptr;
    QCheckBox* cbShowAmpKr = nullptr;
    QCheckBox* cbsound = nullptr;
    QCheckBox* cbLevel = nullptr;
    QCheckBox* cbDopPar = nullptr;
    QCheckBox* CBColor = nullptr;
    QCheckBox* cbssp = nullptr;
    QLineEdit* EdNumUsr = nullptr;
    QLineEdit* edNumW = nullptr;
    QComboBox* cbPrlzLn = nullptr;
    QLineEdit* edkusil = nullptr;
    QLineEdit* edkmulred = nullptr;
    QLineEdit* edkredmulas = nullptr;
    QLineEdit* edkReduce = nullptr;
    QPushButton* Button2 = nullptr;
    // The viewer's file filter and the drawing options the viewer takes.
    QLineEdit* EdMB = nullptr;
    QLineEdit* EdZN = nullptr;
    QLineEdit* edF0 = nullptr;
    QLineEdit* edComment = nullptr;
    QCheckBox* CBSp = nullptr;
    QCheckBox* CBSig = nullptr;
    QCheckBox* CBSled = nullptr;
    QCheckBox* CBSp8 = nullptr;
    QCheckBox* cbAutoPrLn = nullptr;
    QCheckBox* cbp2 = nullptr;

    bool ASizeToN0NmaxCheck = false;
    int PrlzSchInd = 0;  // the quality-estimate line set chosen (0: none)
    float kusil = 0;
    float kredmul = 0;
    float kredmulAverage = 0;
    float reduce = 0;

private:
    void createFilterControls(QFormLayout* form);
};

extern TFMVOptions* FMVOptions;
