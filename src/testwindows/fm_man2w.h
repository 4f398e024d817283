// The two-wire production window (models 21, 29, 30, 40, 43, 44): the test frame with the
// sensor behind the FSK modem on one port and the instruments on RS-485 on another, the link
// rebuilt on one or the other before every exchange, and the program's link put back on close.
#pragma once

#include <array>
#include <functional>

#include "factory/man2w_link.h"
#include "testwindows/test_frame.h"

class QHideEvent;

class TfmMan2w : public testwin::TestFrame {
public:
    explicit TfmMan2w(QWidget* parent = nullptr);

    // The window's own state.
    // The distance of the run: the field's exit and key filter set it too.
    double& dist_l = run.dist_l;
    int com485 = 0, comfsk = 0, cur_min = 3500;
    bool fl_sbp = false;
    factory::TwoWireIdentity ids;
    factory::SavedPorts savedPorts;
    // KNorm of each two-wire model.
    static double knormDefault(int model);

    factory::TwoWireBench line();
    bool connect(bool readIds, bool report);
    // The sensor's folders: true when one could not be made.
    bool setdir();
    void FormClose();

    void FormShow() override;
    void rconf() override;
    void wconf() override;
    void showpar() override;
    void getpar() override;
    void tflmuTimer() override;
    void setcontrols() override;
    void btconClick() override;
    void cbvnznClick();
    void btvnClick();
    void btvnznClick();
    void btsaveClick();
    void btmincurClick();
    // znum.txt in the cmp folder (the folder made first; a failure there is passed over).
    bool writeznum();

    // SIGNAL TEST on the bench the sensor's inclinometer tells, its report block and, but on the
    // ceiling bench in the do-all chain, the finish: Done when the test passed.
    StepResult sigtest2w();
    // The finish signal, then the save when a step changed the sensor's parameters.
    void finish2w();
    // The bench by the inclinometer (factory::TestBench).
    int getbench();
    // The CNF writer the signal test calls while the CNF box is ticked (block: the minimum-
    // amplitude line; zl0line: the zero level); none: nothing is written.
    std::function<void(bool block, bool zl0line)> cnfWriter;
    // The output current set on the sensor behind the modem.
    void setcur2w(std::uint16_t value);
    void edznKeyPress(platform::KeyChar& key);
    // The row's SIGNAL TEST.
    static StepResult signalTestEntry(testwin::TestFrame& f, const char* name);

    // The window's own controls.
    QPushButton *btvn, *btSD, *btvnzn, *btsave, *btmincur, *btfcnf;
    QLineEdit* edzn;
    QCheckBox *cbvnzn, *cbcnf;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // The current buttons through this window's identification, and the S/N field's key filter.
    void wireSignalControls();
    // writesn with the S/N typed in edzn, then znum.txt: true when the sensor took it.
    bool writeSerial(factory::TwoWireBench& b);
    // The buttons setcontrols opens for a production sensor, and those the busy timer closes.
    std::vector<QPushButton*> productionButtons() const;
    std::vector<QPushButton*> busyButtons() const;
};

extern TfmMan2w* fmMan2w;
