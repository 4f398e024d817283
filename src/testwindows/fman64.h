// The 64-beam production window: the 64-beam sensor on its positioner stand. It connects and
// checks the sensor, points single beams at the target, and runs the amplitude test, the Oslo and
// Prolaz beam tests and the photo of all beams; the stand is moved by hand from its angle fields.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "factory/beam64.h"
#include "factory/run_state.h"
#include "factory/stand_link.h"
#include "factory/station.h"
#include "platform/ui/field_events.h"
#include "platform/ui/form.h"
#include "testwindows/close_after_run.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QButtonGroup;
class QGroupBox;
class QTimer;
class TMemo;

class Tfman64 : public platform::Form {
public:
    explicit Tfman64(QWidget* parent = nullptr);

    factory::RunState runState;
    factory::Station station{runState};
    factory::StandLink stand;
    factory::Beam64Tables tables;
    factory::Beam64Identity id;
    factory::ChannelSet channels = factory::allChannels();
    factory::AmpArrays arrays;
    int cnt = 1, cntmax = 30, akr = 20;
    // The working folder (dired1 without a trailing separator) and the result folder.
    std::string workdir, resultdir;
    int timerBusy = 0;
    // The angle modes of rgmode.
    enum Mode { Manual = 0, Amp = 1, Amp15 = 2 };

    // Showing and closing, the configuration and the tables
    void FormShow();
    void FormClose();
    void initvar();
    void rconf();
    void wconf();
    void dired1Change();
    int getangs();
    std::filesystem::path confPath() const;
    // Makes the result folder (with the sub-folder when given): true on failure.
    bool setdir(const std::string& sub);
    bool ConBroadcast();

    // Buttons
    void btconClick();
    void btstopClick();
    void btprolazClick();
    void btosloClick();
    void btGetAmpClick();
    void cbaprlzClick();
    void btfotClick();
    // The stand by hand
    void Button1Click();
    void btsetzeroClick();
    void edxKeyPress(QLineEdit* field, platform::KeyChar& key);
    void edxKeyDown(QLineEdit* field, int key);
    void rgmodeClick();
    void pointChannel();
    void tampTimer();
    // Fields
    void EdchKeyPress(platform::KeyChar& key);
    void edchoneExit();
    void edchoneKeyPress(platform::KeyChar& key);
    void edakrExit();
    void edcntExit();
    void edcntmaxExit();
    // The key filter of akr, cnt and cntmax: Enter takes the value as leaving the field does.
    void limitedKeyPress(platform::KeyChar& key, void (Tfman64::*exit)());
    void edcomstendExit();
    void edcomstendKeyPress(platform::KeyChar& key);
    void edvnKeyPress(platform::KeyChar& key);
    int mode() const;
    void setMode(Mode m);

    // The busy gate: body runs only when no other operation does. A close kept for the end of the
    // run closes the window as the gate opens.
    void guarded(const std::function<void()>& body);
    // The close box or Escape while a test runs stops it as 'Stop' does (the stand parked, the
    // default register set put back, nothing more filed); the window closes once the test has
    // ended.
    void reject() override;
    // The run of a test on the window's state.
    factory::Beam64Run testRun();

    // Controls
    TMemo* mlog = nullptr;
    platform::DirectoryEdit* dired1 = nullptr;
    QLineEdit *edcomstend, *edvn, *edx, *Edy, *Edch, *edchone, *edakr, *edcnt, *edcntmax;
    QPushButton *btcon, *btstop, *btGetAmp, *btprolaz, *btoslo, *btfot, *Button1, *btsetzero;
    QGroupBox* rgmode = nullptr;
    QButtonGroup* rgmodeItems = nullptr;
    QLabel *lbamp = nullptr, *lbtest = nullptr;
    QCheckBox* cbaprlz = nullptr;
    QTimer* tamp = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void connectHandlers();
    // Runs a test when the last Connect found the 64-beam sensor; the test's name in the label.
    bool testable();
    void showAngles(double h, double v);
    // A field's value 0..100 as the amplitude test takes it.
    int limitedValue(QLineEdit* field);
    testwin::CloseAfterRun closing_;
};

extern platform::LazyWindow<Tfman64> fman64;
