// The model-34 production window: the test frame with its rows, showing only the folder, the
// distance and KNorm, Connect, the sensor number and its "Set", the bench, STOP and SIGNAL TEST.
#pragma once

#include "testwindows/test_frame.h"

class QRadioButton;

class TfmMan83fch : public testwin::TestFrame {
public:
    explicit TfmMan83fch(QWidget* parent = nullptr);

    // The frame's showing, then the expected zero levels read for the tests to come.
    void FormShow() override;

    // "Set": the typed number written as the sensor's VNum and saved.
    void btsvnClick();
    // A bench button clicked into the checked state saves the choice.
    void rbkoClick();
    void rbceilClick();

    QPushButton* btsvn = nullptr;
    QRadioButton *rbko = nullptr, *rbceil = nullptr;

protected:
    void takeConf(const testwin::ConfValues& v) override;
    void giveConf(testwin::ConfValues& v) const override;
};

extern platform::LazyWindow<TfmMan83fch> fmMan83fch;
