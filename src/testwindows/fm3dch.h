// The 3D angles window: the angles of the 3D sensor's four radial HF modules read and written on
// the sensor the link is connected to, and, in its full version, the inclinometer's zero; every
// write appends a line to "angles 3d.txt" beside the program.
#pragma once

#include <QString>
#include <string>

#include "factory/run_state.h"
#include "factory/station.h"
#include "platform/ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TMemo;

class Tfm3dch : public platform::Form {
public:
    explicit Tfm3dch(QWidget* parent = nullptr);

    // The full check (configs/3dset.txt's first line holds "full"), set before the window shows.
    bool fl_full = false;
    // <executable folder>/angles 3d.txt, set at every showing.
    std::string anglesfile;

    void FormShow();
    void Timer1Timer();
    void FormClose();
    void btrangClick();
    void btwangClick();
    void btinclClick();

    QPushButton *btincl, *btrang, *btwang;
    QLineEdit *eda2, *eda3, *eda4, *eda5;
    QLabel* Image1;
    TMemo* mlog;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // A line appended to angles 3d.txt (the file read first when it exists).
    bool keep(const std::string& line);
    factory::RunState state_;
    factory::Station station_{state_};
};

extern platform::LazyWindow<Tfm3dch> fm3dch;
