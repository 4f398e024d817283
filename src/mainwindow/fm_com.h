// The port settings dialog.
#pragma once

#include "platform/ui/field_events.h"
#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Port settings dialog. Every widget is a public pointer that stays null until the constructor
// builds it, and each handler takes the name of the widget whose event it serves.
class TfmCom : public platform::Form {
public:
    explicit TfmCom(QWidget* parent = nullptr);

    void FormActivate();
    void Button1Click();
    void cbBaudChange();
    void cbParityChange();
    void cbStopbitChange();
    void cbdtrClick();
    void cbxonClick();
    void cbrtsClick();
    void cbanycomClick();
    void cbrereadcfgClick();
    // Keys of the two number fields; Enter and Esc act, other non-digits are dropped.
    void edDelayComKeyPress(platform::KeyChar& key);
    void edWTKeyPress(platform::KeyChar& key);
    void btfromfileClick();

    // The baud rate, parity and stop bits are picked from lists, and each change has its own
    // handler above.
    QComboBox* cbBaud = nullptr;
    QComboBox* cbParity = nullptr;
    QComboBox* cbStopbit = nullptr;
    QCheckBox* cbdtr = nullptr;
    QCheckBox* cbxon = nullptr;
    QCheckBox* cbrts = nullptr;
    // These are the two number fields whose keys edDelayComKeyPress and edWTKeyPress filter.
    QLineEdit* edDelayCom = nullptr;
    QLineEdit* edWT = nullptr;
    QCheckBox* cbanycom = nullptr;
    QCheckBox* cbrereadcfg = nullptr;
    QPushButton* btfromfile = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Label6 = nullptr;

protected:
    // Overridden so that work runs each time the dialog is shown.
    void showEvent(QShowEvent* event) override;
};

extern platform::LazyWindow<TfmCom> fmCom;
