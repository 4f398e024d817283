// The test stand of a board under test: the board answers at its stand address behind the
// stand's RS-485 converter, the stand's analog input module measures its supply and loop
// currents, a HART FSK modem on a second port serves the FSK loop. Here: the stand's
// identification of the board, the board self-tests (clock, SD card, hardware reset,
// inclinometer, FSK loop, 4-20 mA output), the supply-current test and the module read. Each is
// one routine; what the stand windows' copies do differently is in their row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "factory/station.h"

namespace factory {

// The board's and the module's addresses on the stand's line.
constexpr int kStandBoardAddress = 246;
constexpr int kStandModuleAddress = 245;

// What the stand window's configuration file gives: the two COM numbers and the module's input
// selector.
struct StandPorts {
    int com485 = 0, comfsk = 0, adc_sel = 0;
};

struct StandIdentity {
    std::uint16_t sens_vn = 0, sens_zn = 0, sens_tip = 0, sens_type = 0;
    bool fl_wrongfw = false;
};

// The supply-current test's members: the module register, the limits, the texts and the result.
struct SupplyRow {
    const char* head;
    const char* commError;
    const char* failForm;  // with the current in mA
    const char* passForm;
    // The module's selector chooses the register (7 on, 257 off); without one it is 257.
    bool selector;
    // Limits in mA by model code.
    std::pair<int, int> (*limits)(int model);
    // A passed test gives the current (else 1).
    bool resultIsCurrent;
    // A passed line also goes to the window's report.
    bool reportPass;
};
extern const SupplyRow kMandistSupply, kMan3dchSupply, kManPyxchSupply;

// What a stand window's copies of the tests do differently.
struct StandRow {
    const char* confFile;     // its configuration file, named in the FSK test's message
    std::vector<int> models;  // the models its identification accepts
    // Waits pump window messages (the stop is seen while the test waits).
    bool pumps;
    std::string rtcOk;
    bool sdSecondStamp;  // the SD line gets a second time stamp in front
    const char* resetOk;
    const char* resetFail;
    int inclLimitDeg;
    // The inclinometer line names the angles and goes to the report; a pass logs nothing.
    bool inclReported;
    int fskRequests;
    std::uint16_t fskDelay;
    // The FSK and 4-20 mA tests show their line in the memo while they run and replace it there
    // with the finished line, which goes to the report (else the FSK count line and the switch-back
    // line go to the log).
    bool lineInMemo;
    const char* fskCountForm;  // header, count, requests
    const char* microamps;     // the unit in the 4-20 mA failure lines
    const char* tokOk;
    const SupplyRow& supply;
};
extern const StandRow kMan3dchStand, kManPyxchStand;

// A window's stand: its station (log, memo, stop), its row and state, and its report.
struct StandBench {
    Station& st;
    const StandRow& row;
    StandPorts& ports;
    StandIdentity& id;
    std::string& sensdir;
    std::function<void(const std::string&)> addrep = nullptr;
    std::function<void(std::uint16_t vn)> showVn = nullptr;
    std::function<void()> scrollLog = nullptr;
    // The inclinometer calibration that follows a passed inclinometer test, when the window has one.
    std::function<void()> inclCalibration = nullptr;
    bool stopped() const { return st.stopped(); }
    void report(const std::string& line) const {
        if (addrep) addrep(line);
    }
};

// The stand's identification: the link put on the RS-485 port, the board searched at its stand
// address, its identity read; with info the identity lines and the blocking checks. True when
// the board is usable.
bool standConnect(StandBench& b, bool readvn, bool info);

// The module's register of one input: supply or loop current, by the selector.
int moduleRegister(bool supply, int adc_sel);
// A supply current in mA from the module's value, and a loop current in uA.
int supplyMa(std::uint16_t value);
int loopUa(std::uint16_t value);
// One register of the module: up to two tries, each with the link's extra reply time raised by
// 50 ms more than the last (restored afterwards, whatever happens), a failed try followed by
// 500 ms. A stop at a try ends it when stoppable.
enum class ModuleRead { Ok, Failed, Stopped };
ModuleRead moduleRead(Station& st, int reg, std::uint16_t& value, bool stoppable);

// The tests. Results as the windows judge them: rtctest, sdtest, hrsttest true when passed;
// incltest 0 passed, else the negated error bits; fsktest 1 passed, 0 no FSK port, negative
// failed (-256 stopped); toktest 1 passed, -4 no folder or cur.txt not written, -2
// communication, -1 out of limits, -256 stopped (0 when stopped before it began, in the windows
// that check); supply 1 (or the current) passed, -2 module silent, -I out of limits.
bool rtctest(StandBench& b);
bool sdtest(StandBench& b, bool fl_on);
bool hrsttest(StandBench& b);
int incltest(StandBench& b);
int fsktest(StandBench& b);
int toktest(StandBench& b);
int supplyCurrent(Station& st, const SupplyRow& row, int adc_sel, int model,
                  const std::function<void(const std::string&)>& report = nullptr);
// The FSK loop's pass rule: at most one request of n unanswered.
bool fskLoopPasses(int answered, int requests);
// The inclinometer's error bits for the angles (tenths of a degree, signed) and the status.
int inclErrors(bool statusRead, std::uint16_t status, bool xRead, std::int16_t x, bool yRead, std::int16_t y,
               int limitDeg);

}  // namespace factory
