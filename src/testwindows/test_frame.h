// The frame every factory test window stands on: the log memo, the working folder and the
// window's configuration file, the run state and its reset, the busy gate and the 100 ms
// enabling, the "Waiting..." indicator, STOP and the time-outs, the operator prompt, the numeric
// fields' key filters, the sound, the bench outputs and settings, the self-tests and the do-all
// chain on the station's runner. A window is the frame with its rows, its chain and its overrides of
// the frame's hooks.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "factory/runner.h"
#include "factory/station.h"
#include "platform/ui/field_events.h"
#include "platform/ui/form.h"
#include "testwindows/bench_steps.h"
#include "testwindows/close_after_run.h"
#include "testwindows/frame_tables.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QShowEvent;
class QTimer;
class QWidget;
class TMemo;

namespace testwin {

class TestFrame : public platform::Form {
public:
    // A link of the do-all chain: its name, its body, and whether it is chosen (none: always). A
    // window's own step is a link whose body calls it.
    struct ChainLink {
        const char* name;
        std::function<StepResult(TestFrame&)> body;
        std::function<bool(const TestFrame&)> chosen = nullptr;
        // The step sets the result code itself (the signal test from its report): its failure
        // adds nothing more.
        bool setsCode = false;
    };
    // A step of the frame's buttons with the name it runs under.
    struct EntryPoint {
        const char* name;
        StepResult (*run)(TestFrame& frame, const char* name);
    };
    // The frame's steps; each handler runs its own.
    static const std::vector<EntryPoint>& entryPoints();

    TestFrame(const char* name, const QString& caption, const WindowRow& row, std::vector<ChainLink> chain,
              QWidget* parent = nullptr);
    ~TestFrame() override = default;

    TestRunState run;
    factory::Station station{run.station};
    const WindowRow& row;
    // The window's steps on its station.
    Bench bench();
    // The window's signal-test kit: its row, and its run given the window's folder, model,
    // distance and KNorm.
    const factory::SignalKit& kit() const { return row.kit(); }
    factory::SignalRun& signalRun();

    // The hooks. The frame calls these from its showing, its timer, its buttons and its chain; a
    // window overrides those in which its copy differs and has the frame's for the others. No
    // other member of the frame is replaced, and no button is taken from the frame.
    // Showing: the run state, the configuration file and the fields.
    virtual void FormShow();
    virtual void rconf();
    virtual void wconf();
    virtual void showpar();
    virtual void getpar();
    // The 100 ms enabling and the enabling by the identified sensor.
    virtual void tflmuTimer();
    virtual void setcontrols();
    // "Connect".
    virtual void btconClick();
    // "4 mA", "18 mA" and "Not fixed": the output current (0: by the readings).
    virtual void outputCurrent(std::uint16_t value);
    // The buttons whose run a window has its own copy of.
    virtual void btTokClick();
    virtual void btInclinClick();
    virtual void btclimatClick();
    virtual void btSetBTNameClick();
    // SIGNAL TEST, from its button and as a link of the chain: the row's, else the frame's.
    virtual StepResult signalTestStep();
    // The chain's end: the finish signal, and what a window does after it.
    virtual void chainFinish(bool everyStepPassed);

    void initvar();
    void dired1Change();
    // A folder typed and left: made with its parents, then the working folder.
    void changedir();
    void dired1Browse();
    void edlExit();
    void edknExit();
    void edlKeyPress(platform::KeyChar& key);
    void edVNKeyPress(platform::KeyChar& key);
    void edknKeyPress(platform::KeyChar& key);
    std::filesystem::path confPath() const;
    // The distance as typed in edl.
    double typedDistance() const;

    // Enabling, waiting, stopping, prompting
    void logwait(bool on);
    void tlogTimer();
    void btStopClick();
    void toutTimer();
    void tClimattimeoutTimer();
    void tAmpTimer();
    void btContinueClick();
    void FormMouseMove();
    QWidget* control(Ctl c) const;

    // The busy gate: body runs only when no other operation does; the flag is released however
    // body ends, and an error it raises is logged and shown.
    void guarded(const std::function<void()>& body);

    // Closing the window while an operation runs stops it as STOP does; the window closes once
    // the operation has ended.
    void reject() override;

    // Identification, outputs and settings
    void btlinkClick();
    void bt4maClick();
    void bt18maClick();
    void btcurdefClick();
    void cbrel1Click();
    void cbrel2Click();
    void cbregChange();
    void btSetRegClick();
    void bthrstClick();

    // Self-tests, the chain and the finish
    void btframClick();
    void btrtcClick();
    void btgetClick();
    void btrangClick();
    void btwangClick();
    void btrepClick();
    StepResult tokStep();
    StepResult rtcStep();
    StepResult mramStep();
    StepResult btNameStep();
    bool btNameChosen() const;
    // Runs the window's chain; every failed link adds 1 to rez_code; ends with the finish signal.
    factory::RunOutcome runChain();
    // A step run from its own button: a failure adds 1 to rez_code.
    void counted(StepResult r);

    // Controls
    TMemo* mlog = nullptr;
    platform::DirectoryEdit* dired1 = nullptr;
    QPushButton* btdir = nullptr;
    QLabel *lbpath = nullptr, *lbStep = nullptr;
    QLineEdit *edl = nullptr, *edkn = nullptr, *edVN = nullptr;
    QPushButton *btcon, *btStop, *btContinue, *btget, *btTok, *btclimat, *btrtc, *btfram, *btSetBTName,
        *btlink, *btSetReg, *btrang, *btwang, *btInclin, *bthrst, *btrep, *bt4ma, *bt18ma, *btcurdef;
    QCheckBox *cbrel1, *cbrel2, *cbdoall, *cbDoBT, *Cbsdon;
    QComboBox* cbreg = nullptr;
    // The module angles ang2..ang5 (deg) and the picture that numbers the modules (none shown
    // until the window gives one).
    QLineEdit *eda2 = nullptr, *eda3 = nullptr, *eda4 = nullptr, *eda5 = nullptr;
    QWidget* anglesBox = nullptr;
    QLabel* Image1 = nullptr;
    QTimer *tout, *tflmu, *tlog, *tClimattimeout, *tAmp;

protected:
    // Hooks of rconf and wconf: the window's own lines of its configuration file, beyond folder,
    // L, KNorm, pause and Akr: taken from a file read whole, and given to a file about to be
    // written.
    virtual void takeConf(const ConfValues&) {}
    virtual void giveConf(ConfValues&) const {}
    // A chain whose links run the window's own steps is given once the window is made.
    void setChain(std::vector<ChainLink> chain) { chain_ = std::move(chain); }
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void build();
    void connectHandlers();
    StepResult selfTest(bool (*test)(Bench&));
    // One of the frame's steps under its name.
    StepResult step(const EntryPoint& p) { return p.run(*this, p.name); }
    void applyEnabling(const Enabling& e);
    // The enabling timer's tick (the window's copy), then the close kept for the end of a run.
    void enablingTick();
    CloseAfterRun closing_;
    std::vector<ChainLink> chain_;
    // A link ended the chain without its finish (the corridor bench, a refused folder).
    bool chainHeld_ = false;
};

}  // namespace testwin
