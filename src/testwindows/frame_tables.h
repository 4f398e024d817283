// What the factory test windows share, as data: the run state of a window, the identity of the
// sensor on the bench, and the per-window rows in which the windows' copies of an operation differ
// (the enabling of the buttons by the identified sensor, the key filters of the numeric fields,
// the "Waiting..." indicator, the identification and the M-RAM test).
#pragma once

#include <QString>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "factory/run_state.h"
#include "factory/signal_kit.h"
#include "platform/ui/field_events.h"

namespace testwin {

// Who the sensor on the bench is.
struct SensorIdentity {
    std::uint16_t sens_zn = 0, sens_tipw = 0, sens_tip = 0, sens_vn = 0;
    std::uint16_t sens_softconf = 0, sens_reg = 0;
    bool fl_wrongfw = false;
};

// The run state of one test window. Stop and busy are the station's own flags, so that the
// factory steps the window runs see them.
struct TestRunState {
    factory::RunState station;
    bool& fl_abort() { return station.man_stop; }
    bool& fl_busy() { return station.man_busy; }
    bool fl_break = false, fl_climtout = false, fl_doall = false, fl_continue = false, fl_mp = false;
    bool fl_rewrite = false;
    int cnt_amp = 0;
    std::string workdir, sensdir, cmpdir;
    SensorIdentity id;
    // The target distance, mm (whole millimetres except in the windows that take a decimal).
    double dist_l = 0;
    float kn = 0;
    std::uint16_t tpause = 3000, akr = 2500;
    // The report's result code; each failed step of the do-all chain adds 1.
    int rez_code = 0;
    std::uint16_t dist_reg = 1;
    // The model-34 window's bench (the corridor, else the ceiling) and its model's expected zero
    // level from its configuration file (0: the table's).
    bool corridor = false;
    std::uint16_t zldefOwn = 0;
    // The signal test's state, cleared by the reset with the rest.
    factory::SignalRun signal;

    // Back to the state of a window just shown (busy and the folder agreement are kept).
    void initvar(const std::string& folderText);
};

// The working folder as typed: without one trailing separator.
std::string withoutTrailingSeparator(const std::string& folder);

// Folder names of the models 0..16; a code above 16 has none of its own.
std::string mdl_dir(int code);

// The buttons and boxes that the identified sensor opens or closes.
enum Ctl : int {
    btTok,
    btlink,
    btInclin,
    btget,
    btclimat,
    btSetBTName,
    btfram,
    btrtc,
    btrang,
    btwang,
    cbreg,
    btSetReg,
    cbrel1,
    cbrel2,
    bt4ma,
    bt18ma,
    btcurdef,
    btcon,
    btStop,
    kCtlCount
};
using CtlSet = std::bitset<kCtlCount>;

// What setcontrols does: the controls it enables and those it disables (others stay as they are).
struct Enabling {
    CtlSet on, off;
};

// A window's row of the enabling: the models it works with, the controls it has, and the line it
// logs for a preliminary sensor.
struct ControlsRow {
    std::vector<int> models;
    CtlSet absent;
    const char* preliminaryLine = "";
};
extern const ControlsRow kMan3dControls, kManChControls, kMan83fchControls;

// setcontrols for the identified sensor; appSelected: an application is chosen in cbreg.
Enabling setcontrolsFor(const ControlsRow& row, const SensorIdentity& id, bool appSelected);
// While an operation runs: the buttons the 100 ms timer disables, and STOP it enables.
Enabling busyControls(const ControlsRow& row);

// The key filters of the numeric fields and what Enter does in each window's copy.
enum class EnterAction { Take, None, LimitTo100, SaveOrEmpty };
struct KeyFilterRow {
    bool decimal;
    EnterAction enter;
};
extern const KeyFilterRow kIntegerField, kDecimalField, kDecimalNoEnter, kLimitedField, kPortField;
// Filters a key in a field holding text: the key kept, replaced or dropped (0). True when the key
// was Enter and the window is to act on it.
bool filterKey(const KeyFilterRow& row, platform::KeyChar& key, const QString& text, char16_t decimalMark);

// The "Waiting..." indicator of a window: its text and whether a timer adds a dot each second.
struct WaitRow {
    const char* text;
    bool dots;
};
extern const WaitRow kWaitDots, kWaitInProgress;

// How a window runs the M-RAM test.
struct MramRow {
    int passes;
    bool stopBetweenPasses;
    // The F-RAM of the single-sensor line: one command, the clock test's wait, one read.
    bool oneShot = false;
};
extern const MramRow kMan3dMram, kMan3dchMram, kManPyxchMram, kManChFram;

}  // namespace testwin
