// The minimum-amplitude-line editor: the near-zone leak-through line of the echo, its automatic
// calculation and its output to the snapshot, the sensor and CNF scripts.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class Tfmprolaz : public platform::Form {
public:
    explicit Tfmprolaz(QWidget* parent = nullptr);

    void btrereadClick();
    void btautoClick();
    void btWriteResClick();
    void rxsbSavCfgClick();
    void SetSpWidth(int w);
    int SetCursor();
    void drawcursor();
    void setpomzone(int x0, int x1);
    void AmpLineToFot(bool fl_frominterface);
    // The CNF scripts of the snapshot's line: the day's per-sensor script (and the fast one of
    // the 64-beam model), and the channel-selecting script.
    void writecnf();
    void writecnf3d();

    QCheckBox* cbcurln = nullptr;
    QCheckBox* cbAutoCur = nullptr;
    QCheckBox* cbCutBall = nullptr;
    QCheckBox* cballfot = nullptr;
    QLineEdit* ednkoef = nullptr;
    QLineEdit* edp0 = nullptr;
    QLineEdit* edp1 = nullptr;
    std::array<QLineEdit*, 16> edres{};  // edres0..edres15: the kk01 multipliers
    QLineEdit* edresk3 = nullptr;
    QLineEdit* edresk31 = nullptr;
    QLineEdit* edcurn0 = nullptr;
    QLineEdit* edcurdn = nullptr;
    QLineEdit* edcurkf3 = nullptr;
    QLabel* lbNoise = nullptr;
    QComboBox* cbchm = nullptr;
    QPushButton* btgetdata = nullptr;
    QPushButton* btWriteRes = nullptr;
    QPushButton* btreread = nullptr;
    QPushButton* btauto = nullptr;
    QPushButton* rxsbSavCfg = nullptr;
    QTimer* tclose = nullptr;
    QTimer* tallfot = nullptr;

    bool fl_notclose = false;
    int schemindex = 0;

protected:
    // A close that Alt+F4 asked for (the keyboard hook sets fl_notclose) is refused once.
    void closeEvent(QCloseEvent* event) override;
};

extern Tfmprolaz* fmprolaz;

// Working values of the editor's unit.
extern std::array<std::uint16_t, 16> prlz_kk01;
extern std::uint16_t prlz_kr3;
extern std::uint16_t prlz_kr31;
extern std::uint16_t prlz_nkr3;
extern std::uint16_t prlz_n01;
extern bool fl_newcnf;
extern int prlz_nkoef;

// Keeps an undo copy of the editor's working values.
void saveprlzundo();
