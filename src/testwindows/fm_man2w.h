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

    // The frame's hooks this window has its own copies of.
    void FormShow() override;
    void rconf() override;
    void wconf() override;
    void showpar() override;
    void getpar() override;
    void tflmuTimer() override;
    void setcontrols() override;
    void btconClick() override;
    // The output current set on the sensor behind the modem, found first.
    void outputCurrent(std::uint16_t value) override;
    void btTokClick() override;
    void btInclinClick() override;
    // "Climatic": the walk over the channel switch's channels (its own, not the frame's bus run).
    void btclimatClick() override;
    void btSetBTNameClick() override;
    // SIGNAL TEST on the bench the sensor's inclinometer tells (sigtest2w).
    StepResult signalTestStep() override;
    void chainFinish(bool everyStepPassed) override;

    void cbvnznClick();
    void btvnClick();
    void btvnznClick();
    void btsaveClick();
    void btmincurClick();
    // znum.txt in the cmp folder (the folder made first; a failure there is passed over).
    bool writeznum();
    void climat();

    // Calibrations and settings (fm_man2w_calib.cpp): the buttons, their steps of the do-all chain
    // and the procedures.
    std::vector<ChainLink> chain2w();
    void btSDClick();
    void btfcnfClick();
    StepResult tokStep2w();
    StepResult sdStep();
    StepResult btNameStep2w();
    StepResult mincurStep();
    bool curcal();
    bool inclin();
    bool savepar();
    bool makecnf(bool block, bool zl0line);
    // The finish signal, then the save command when a step changed parameters.
    void finish2w(bool everyStepPassed);
    // A run started from its own button is judged by itself and starts unstopped: what an earlier
    // run's steps added to the result code, and a STOP that ended an earlier run, no longer count.
    void startOwnRun() {
        run.rez_code = 0;
        run.fl_abort() = false;
        run.fl_break = false;
    }

    // SIGNAL TEST on the bench the sensor's inclinometer tells, its report block and, but on the
    // ceiling bench in the do-all chain, the finish: Done when the test passed.
    StepResult sigtest2w();
    // The bench by the inclinometer (factory::TestBench).
    int getbench();
    void edznKeyPress(platform::KeyChar& key);

    // The window's own controls.
    QPushButton *btvn, *btSD, *btvnzn, *btsave, *btmincur, *btfcnf;
    QLineEdit* edzn;
    QCheckBox *cbvnzn, *cbcnf;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // This window's own buttons of the calibrations and settings.
    void connectCalibrations();
    // A line for report_man.txt.
    std::function<void(const std::string&)> reportLine();
    // The S/N field's key filter.
    void wireSignalControls();
    // writesn with the S/N typed in edzn, then znum.txt: true when the sensor took it.
    bool writeSerial(factory::TwoWireBench& b);
    // The buttons setcontrols opens for a production sensor, and those the busy timer closes.
    std::vector<QPushButton*> productionButtons() const;
    std::vector<QPushButton*> busyButtons() const;
};

extern platform::LazyWindow<TfmMan2w> fmMan2w;
