// The view options of the monitor's echo drawing.
#pragma once

#include <cstdint>

#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFMVOptions : public platform::Form {
public:
    explicit TFMVOptions(QWidget* parent = nullptr);

    // The gain the window's making gives the echo view. Where the view is made later (the program
    // makes the monitor, and with it the view, when first used), the view takes it when made.
    static constexpr float kDefaultGain = 4.0f;

    // Reads the quality-estimate line sets of configs/prlzln.txt into the echo view and the
    // list cbPrlzLn; a missing file leaves every set empty. The confirmed factors go back first
    // (applyConfirmedFactors).
    void GetProlazLn();
    // The factors last confirmed with OK (those above 0) back into their fields, replacing what a
    // line set or a value typed without OK left there. The settings file's factors reach the
    // fields this way too, so that a save before any showing writes them back as they were read.
    void showConfirmedFactors();
    // The same, and the snapshot and the echo view take them: at every showing of the monitor and
    // of this dialog.
    void applyConfirmedFactors();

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

    // The remaining options, the journal and snapshot timers, and the base height.
    QLineEdit* edkAmpLen = nullptr;
    QLineEdit* edmaxenv = nullptr;
    QLineEdit* edspcmp = nullptr;
    QLineEdit* EdAS = nullptr;
    QLineEdit* edRegPrior = nullptr;
    QLineEdit* edTgur = nullptr;
    QLineEdit* EdTFot = nullptr;
    QLineEdit* ednd = nullptr;
    QLineEdit* edr0 = nullptr;
    QLineEdit* ednr = nullptr;
    QLineEdit* edtBaseHeight = nullptr;
    QCheckBox* chbDeviceBaseHeight = nullptr;
    QCheckBox* cbGColor = nullptr;
    QCheckBox* cbCurlnxp = nullptr;
    QCheckBox* cbgur = nullptr;
    QCheckBox* cbfot = nullptr;
    QPushButton* RxSpeedButton1 = nullptr;
    QPushButton* btOK = nullptr;
    QLabel* lbCtrlX = nullptr;
    QLabel* lbPrlzLn = nullptr;
    QGroupBox* GroupBox1 = nullptr;  // the viewer's file filter

    // "ОК": takes every field, closes the dialog.
    void okClick();
    // "Схема по умолчанию": the chosen line set saved as the one to start with.
    void Button2Click();
    // Fills the criteria of the file filter from the loaded snapshot.
    void takeCriteria();
    // A quality-estimate line set chosen in cbPrlzLn.
    void prlzLnSelect(int index);
    // The fields that follow the view and the monitor, refreshed at every showing.
    void prepareShow();
    // The base height from the sensor when none was entered: word 12 of the read edr0/ednr.
    void readBaseHeight();

    bool SigCheck = true, SpCheck = true, Sp8Check = true, SledCheck = true;
    std::uint16_t base_height = 0;      // 0: take the sensor's own
    std::uint16_t dev_base_height = 0;  // as read from the sensor

    bool ASizeToN0NmaxCheck = false;
    int PrlzSchInd = 0;  // the quality-estimate line set chosen (0: none)
    float kusil = -1;
    float kredmul = -1;
    float kredmulAverage = -1;
    float reduce = -1;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void createFilterControls();
    void createOptionControls();
    // Places the controls in their groups: the drawing on the left, the monitor's timers and the
    // viewer's file filter on the right.
    void layOut();
    void bindRules();
    // bindRules' parts: the snapshot and view fields, the monitor's fields, the buttons and
    // lists, the view's boxes, the base height and the journal and photo timers' boxes.
    void bindViewFields();
    void bindMonitorFields();
    void bindButtons();
    void bindViewBoxes();
    void bindMonitorBoxes();
    void typeBoxClick(QCheckBox* box, int type);
    void csspClick(bool on);
    void cbpClick();
    // Whether the view draws the near-zone and far-zone lines, and the monitor drawn again.
    void showLinesInTheView(bool lines);
    void cbp2Click();
    void colourClick();
    bool inTypeRule_ = false;
};

extern TFMVOptions* FMVOptions;
