// The frame of the two stand test windows: the board under test on the factory test stand at its
// stand address, the stand's analog module and FSK modem. The run state, the test-button pattern
// (busy gate, the board's folder, the stand identification, the count of failed steps) and the
// do-all chain whose button doubles as STOP, the 100 ms enabling, the configuration file, the
// report appender and the address and reserve-program switch checks behind the switch panel. A
// window is this frame with its row.
#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "factory/stand_tests.h"
#include "factory/station.h"
#include "platform/ui/field_events.h"
#include "platform/ui/form.h"
#include "testwindows/bench_steps.h"
#include "testwindows/close_after_run.h"
#include "testwindows/frame_config.h"
#include "testwindows/frame_tables.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTimer;
class QWidget;
class TMemo;

namespace testwin {

class StandFrame;

// The tests a stand window's buttons run.
enum class StandTest {
    GetInfo,
    Consumption,
    Signal,
    Tok,
    Rtc,
    Mram,
    Incl,
    Sd,
    Relay,
    Hrst,
    Fsk,
    BtName,
    Dip,
};

// One step of a stand window's chain: its test, whether the board is identified before it (and
// whether that reads VNum), and its number in the window's list of required tests (0: none),
// checked before or after the identification.
struct StandStep {
    StandTest test;
    const char* name;
    bool identify = true;
    bool readvn = true;
    int listed = 0;
    bool listedAfterIdentify = false;
};

// How a stand window's copy of the frame differs.
struct StandWindowRow {
    const factory::StandRow& stand;
    const WindowRow& bench;  // the M-RAM test's row
    ConfTable conf;
    // The models setcontrols opens the buttons for.
    std::vector<int> models;
    const char* doAllCaption;
    // Get info stays enabled for a usable board.
    bool btlinkWhenReady;
    // The board's folder is named by the device table (else "57K2_3d").
    bool folderByModelName;
    // The report: report_mch.txt with its CRC line and required tests (else report_man.txt).
    bool crcReport;
    // "Waiting..." off removes every such line (else the last).
    bool waitOffAll;
    // While a test runs the enabling timer brings the window to the front.
    bool raiseWhileBusy;
    std::vector<StandStep> chain;
    // The window's signal test (1 passed); none: the entry point of that name.
    int (*signalTest)(factory::StandBench& b) = nullptr;
    // The dialog's client area.
    int clientWidth = 798, clientHeight = 456;
    // The window's own tests (passed or not); a test of the chain without one is an entry point
    // that is not available.
    std::vector<std::pair<StandTest, bool (*)(StandFrame&)>> ownTests = {};
    // What follows a passed inclinometer test; none: nothing.
    void (*inclCalibration)(StandFrame&) = nullptr;
};

class StandFrame : public platform::Form {
public:
    StandFrame(const char* name, const QString& caption, const StandWindowRow& row,
               QWidget* parent = nullptr);

    TestRunState run;
    factory::Station station{run.station};
    const StandWindowRow& row;
    factory::StandPorts ports;
    factory::StandIdentity ident;
    int cnt_err = 0;
    // The tests the window requires (report_mch.txt's completion, the chain's listed steps).
    std::set<int> tests;
    int sw_err = 0, sw_step = 0, sw_lock = 0;
    bool sw_next = false;
    // Called when the switch panel shows a position to set: the levers and the wanted value.
    std::function<void(int levers, int wanted)> switchPictureShown;

    factory::StandBench stand();
    Bench bench();

    // Showing, the run state and the configuration file
    void FormShow();
    void initvar();
    void rconf();
    void wconf();
    void dired1Change();
    void edVNKeyPress(platform::KeyChar& key);
    void edcom485Exit();
    void edcomfskExit();
    void edcom485KeyPress(platform::KeyChar& key);
    void edcomfskKeyPress(platform::KeyChar& key);
    std::filesystem::path confPath() const;
    int setdir();
    void addrep(const std::string& line);

    // Enabling and the chain
    void tflmuTimer();
    void setcontrols();
    // The "Waiting..." indicator with its dot each second (the station's waits show it too).
    void logwait(bool on);
    void tlogTimer();
    void logwaitOff() { logwait(false); }
    void btconClick();
    void btlinkClick();
    void btDoAllClick();
    // The test-button pattern around a test of the window.
    void runStep(StandTest test);
    // The hook of "Set Bluetooth name": the frame runs it as a test of the pattern; a window whose
    // button names the module its own way overrides it.
    virtual void btSetBTNameClick();
    const StandStep* stepOf(StandTest test) const;
    bool inChain(StandTest test) const;

    // The switch checks and their panel
    void btAdrSwClick();
    void btRswClick();
    void BtnextClick();
    void tsw8Timer();
    void tswrTimer();
    // Runs a switch check's timer until it stops itself: sw_err.
    int switchCheck(QTimer* timer);
    void showSwitches(int levers, int wanted, int actual);
    // A switch check's first tick: the panel up, no "Next" yet, no error.
    void openPanel();
    // The DIP switch test with its own timer: 1 passed, else the check's sw_err.
    int dipTest();
    void TdipswTimer();

    // Controls
    TMemo* mlog = nullptr;
    platform::DirectoryEdit* dired1 = nullptr;
    QLabel *lbpath = nullptr, *lbsw = nullptr, *lbStep = nullptr;
    QLineEdit *edVN = nullptr, *edcom485 = nullptr, *edcomfsk = nullptr, *edind = nullptr;
    QPushButton *btcon, *btlink, *btDoAll, *btConsumption, *btsig, *bttok, *btrtc, *btfram, *btInclin, *btsd,
        *btfsk, *bthrst, *btSetBTName, *bt4ma, *bt18ma, *btcurdef, *btrang, *btwang, *btAdrSw, *btRsw,
        *btFFSW, *btrel, *Btnext;
    QCheckBox* cbSDon = nullptr;
    QWidget* pnsw = nullptr;
    QLabel* Imdip = nullptr;
    QImage dip;
    QTimer *tflmu, *tlog, *tsw8, *tswr, *Tdipsw;

    // Closing the window while a test runs stops the run as STOP does; the window closes once
    // the run has ended.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void connectHandlers();
    void takeCom(QLineEdit* field, int& port, bool refocus);
    // The buttons of the tests (those of this window's form).
    std::vector<QPushButton*> testButtons() const;
    bool runTest(StandTest test);
    void summary();
    // The enabling timer's tick, then the close kept for the end of the run.
    void enablingTick();
    CloseAfterRun closing_;
};

}  // namespace testwin
