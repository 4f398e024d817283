// The factory's sensor on the line: finding and identifying the one sensor that answers at the
// universal address, the numbering of a bus, the identity commands (factory number, Bluetooth
// name, software configuration word), the distance-limit switch-off, and the raised-DEV mode the
// measuring steps use. Every window that works on one sensor identifies it here; what differs
// between the windows is in the options, never a test of which window calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "factory/man_io.h"
#include "factory/station.h"

// The number the bus numbering gives the sensor at `address` with prefix `prefix`: the prefix's
// digits followed by the address with at least two digits, kept in 16 bits.
std::uint32_t vnumFor(std::uint16_t prefix, int address);

namespace factory {

// How a window finds the one sensor on its line and what it does with what it found.
struct ConBroadcastOptions {
    // The port searched; 0 is the port chosen for the link (ncom_sel).
    int com = 0;
    // Who the searches name to the link.
    int who = manio::kWhoProduction;
    // The address the one sensor on the line answers at (a stand's board answers at another).
    int address = 255;
    // Searched again after a failure to restore a connection: 0 is the sensor connected before
    // (on the link's port), any other the address of the window's own bus.
    int fallbackAddress = 0;
    // The models the window works with; empty: every model. Any other model fails the
    // identification with an empty line in the log.
    std::vector<int> models;
    // The log line of an unreadable identity.
    std::string readError = "R Vnum,tip: ERROR";
    // The window's own parts, each optional: after the search (the memo scrolled to its end);
    // the firmware check of a new board, never on a two-wire link; the identity shown (the
    // VNum, the row of the model in the device table, -1 when the table lacks it).
    std::function<void()> searched;
    std::function<void()> crcCheck;
    std::function<void(int row)> identified;
};

// Finds the sensor alone on the line and reads its VNum and model into the run state (man_vnum,
// man_tip, man_tipword), sets the DEV sets' REG 2 value by model and switches the distance limit
// off. True when a sensor answered and its identity was read.
bool ConBroadcast(Station& st, const ConBroadcastOptions& o);

// Switches the sensor's distance limit off (firmware 335 on, not the 3D model) and saves it.
void lim_dist_off(Station& st);

struct VnumOptions {
    // The prefix as typed: no number is 0; above 65 is refused (the number must fit 16 bits).
    std::string prefix;
    // Only sensors that still carry the first number 500 are renumbered.
    bool vn500 = false;
    // The port searched; 0 is ncom_sel.
    int com = 0;
};
// Numbers every sensor of the bus (a restart and a save for each one renumbered).
StepResult SetVnum(Station& st, const VnumOptions& o);

struct ZNumOptions {
    // The factory number as typed.
    std::string typed;
    ConBroadcastOptions connect;
    // Empties the window's field and its tick once the number is taken or refused.
    std::function<void()> clearField;
};
// Writes the factory number (0 deletes it) and restarts the sensor.
StepResult SetZNum(Station& st, const ZNumOptions& o);

// Lines of the Bluetooth step: what differs between the windows that name a module.
struct BTNameOptions {
    // Also switch the module to Bluetooth Classic.
    bool classic = true;
    // The oldest firmware that takes the Classic command, and the 3D model's.
    int classicFrom = 329, classicFrom3d = 325;
    std::string nameOk = "set Bluetooth module name OK";
    std::string nameError = "ERROR Bluetooth module name";
    std::string classicOk = "set Bluetooth Classic OK";
    // The name's success line goes to the report as well as the Classic one.
    bool reportName = true;
    // A failed name ends the routine (else the Classic mode is still tried).
    bool nameErrorEnds = false;
    std::string classicHint = "Use vbp.329.4 or higher";
    std::string classicCheck = "Check UART RX-TX lines";
    // Models without a module are left alone (0).
    bool skipModelsWithoutBluetooth = true;
    // Identify before the commands even when a sensor is connected.
    bool alwaysIdentify = false;
    // The lines go to the run log instead of the memo.
    bool toLog = false;
    // Receives the success lines as well (a window's report file).
    std::function<void(const std::string&)> report;
    // The wait between a command and the read of its result.
    int waitMs = 500;
    ConBroadcastOptions connect;
};
// Names the Bluetooth module after the factory number and, when asked, switches it to Classic:
// 0 done or nothing to do, 1 the name failed (or no sensor), 2 Classic failed, 3 both.
int SetBTName(Station& st, const BTNameOptions& o);

// The software configuration word sc (command 65) and, when reg is not 0, the measuring mode REG:
// 0 done, 1 a write failed.
int SetSoftConfReg(Station& st, std::uint16_t sc, std::uint16_t reg);

// Raised DEV. The clock divider (saved): 0 done, 1 a write or the save failed.
int setsclk(Station& st, std::uint16_t sclk);
// The DEV of REG 1..4 from values[0..3] (0 leaves one as it is), saved; man_devraised follows
// whether they differ from the defaults. 0 done, 1 a write or the save failed or fewer than four.
int setdev(Station& st, const std::vector<std::uint16_t>& values);
// The four values of a DEV set.
std::vector<std::uint16_t> devValues(const std::array<std::uint16_t, 5>& set);
// The "+Ghz" preparation of a capture or calibration (nothing when ghz is false): false when the
// calling step is to end.
bool raiseDev(Station& st, bool ghz);
// The measuring window back after a capture; false when a write failed.
bool AfterFot(Station& st);
// The defaults back after a raised-DEV step.
void restoreDevDefaults(Station& st);
// The defaults, then the model's working REG and its DEV: false when any of it failed.
bool restoreDev(Station& st);

}  // namespace factory
