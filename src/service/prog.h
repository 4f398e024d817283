// The firmware window: loads firmware images into the sensor's program slots, chooses the boot
// program and the parameter sets.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/form.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

class TProg : public platform::Form {
public:
    explicit TProg(QWidget* parent = nullptr);

    void disablebuttons();
    void unablebuttons();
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

    QLineEdit* Edit1 = nullptr;  // the firmware file
    platform::OpenDialogState OpenDialog1;
    QPushButton* btsbp0 = nullptr;
    QPushButton* BTWrit = nullptr;
    QPushButton* BTInf = nullptr;
    QPushButton* BTReset = nullptr;
    QPushButton* btSlp = nullptr;
    QPushButton* BTSBP = nullptr;
    QGroupBox* gbprog = nullptr;
    QGroupBox* RadioGroup2 = nullptr;
};

extern TProg* Prog;
