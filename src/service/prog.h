// The firmware window: loads firmware images into the sensor's program slots, chooses the boot
// program and the parameter sets. It also owns the lock that keeps the main window still while a
// long device operation runs, and sets its own buttons after a connection change.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;

class TProg : public platform::Form {
public:
    explicit TProg(QWidget* parent = nullptr);

    // The loader's buttons after a connection change: no sensor, a sensor found.
    void disablebuttons();
    void unablebuttons();
    // Lock the main window, its menu and the loader's buttons for a long device operation, and
    // unlock them by link kind. A pair inside another (a script line that runs a firmware
    // command) leaves the lock to the outer pair.
    void disactiv();
    void activ();
    // 0 when the information was read and logged.
    int infa(std::uint16_t nd);
    // Result codes: 0 done, otherwise the failure (writ 22..30, the others 1 and up).
    int writ(std::string& nam, int nprog, int fl_zap, int fl_spdw);
    int SLP(std::uint8_t nd, std::uint8_t sec, std::uint8_t lrcCheck);
    int SBP(std::uint16_t nd, std::uint16_t ns, std::uint16_t nbp, std::uint16_t bpTip);
    int MakeBP();
    std::uint8_t resetDev(std::uint8_t nd);
    // Factory defaults of a two-wire sensor.
    void sbp2wire();

    // Handlers. The operation buttons test the busy gate and hold their word while they run.
    void BTWritClick();
    void BTInfClick();
    void BTResetClick();
    void btSlpClick();
    void BTSBPClick();
    void btsbp0Click();
    void Button1Click();

    QGroupBox* gbprog = nullptr;     // "Перешивка программы датчика:"
    QLineEdit* Edit1 = nullptr;      // the firmware file
    QPushButton* Button1 = nullptr;  // "Обзор": browse for Edit1
    platform::OpenDialogState OpenDialog1;
    QGroupBox* RadioGroup1 = nullptr;  // target slot: program 1, program 2, the next one
    QRadioButton* RadioGroup1Items[3] = {};
    QGroupBox* RadioGroup2 = nullptr;  // line speed: 9600 Bd or the high speed
    QRadioButton* RadioGroup2Items[2] = {};
    QCheckBox* cbtout = nullptr;
    QCheckBox* CBTryReset = nullptr;
    QPushButton* BTWrit = nullptr;
    QComboBox* CBSlpSec = nullptr;
    QCheckBox* CBslpLrc = nullptr;
    QPushButton* btSlp = nullptr;
    QComboBox* CBSec = nullptr;
    QComboBox* CBBP = nullptr;
    QCheckBox* CBTipBP = nullptr;
    QPushButton* BTSBP = nullptr;
    QPushButton* BTInf = nullptr;
    QPushButton* BTReset = nullptr;
    QPushButton* btsbp0 = nullptr;

    // The sensor's own program in the numbering SBP takes, as the information report found it;
    // negative until a report has read it.
    int boot_sec = -1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The address typed in the main window; empty shows the message and focuses the field.
    bool addressGiven(const char* message);
    // Opens the device connection to nd; when it does not open, logs failure (and with showBox
    // asks to check the connection) and gives false.
    bool openDeviceConnection(int nd, int caller, const char* failure, bool showBox);
    void setSpeedItems();

    int lockDepth_ = 0;
    // The main window's write button and the sensor when the lock began: the write is offered
    // again only for the sensor whose configuration was read.
    bool writeWasEnabled_ = false;
    int lockedSensor_ = -1;
};

extern TProg* Prog;
