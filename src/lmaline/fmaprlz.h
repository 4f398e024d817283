// The automatic minimum-amplitude line: a service user states how high the product stands (or
// how far it is from the antenna), and the sensor computes its own line; the window checks,
// commands, waits and reports. Two more buttons take the sensor back to its factory line or to
// its line before the last change.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/form.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TMemo;

class Tfmaprlz : public platform::Form {
public:
    explicit Tfmaprlz(QWidget* parent = nullptr);

    void FormShow();
    void edlvlEnter();
    void eddistEnter();
    void edlvlExit();
    void eddistExit();
    void btautoClick();
    void btdefClick();
    void btundoClick();

    QPlainTextEdit* mmprlz = nullptr;  // the help text
    TMemo* Memo1 = nullptr;            // the operation log while the window shows
    QLineEdit *edlvl = nullptr, *eddist = nullptr;
    QRadioButton *rbl = nullptr, *rbd = nullptr;
    QLabel* lbchght = nullptr;
    QPushButton *btauto = nullptr, *btdef = nullptr, *btundo = nullptr;

    // The distance from the antenna to the product in mm, as the user last entered it (directly
    // or through the level); kept between showings.
    int aprlz_dist = 0;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The level typed with Enter, or on leaving the field.
    void takeLevel(bool rewrite);
    void takeDistance();
    // The factory line (79) or the previous line (81).
    void returnLine(std::uint16_t command, int message);
};

extern platform::LazyWindow<Tfmaprlz> fmaprlz;

namespace aprlz {
// The installation height in mm, from the main window's configuration.
int installationHeight();
// The distance under which echoes are taken for the tank's own reflections, by model code.
int nearZoneLimit(int model);
// The report of a calculation and the question after it.
struct Report {
    bool levelMode = true;
    double distBefore = 0, distAfter = 0;
    int height = 0;
    std::uint16_t status = 0;
};
std::string reportText(const Report& r);
}  // namespace aprlz
