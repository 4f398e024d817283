// The relay test of the test stands: the board's output is set to 20 mA and the stand's analog
// module measures the loop current, into which the board's two relay contacts are switched, with
// both relays open, relay 0 closed and relay 1 closed too. Each current falls in a class; the
// three classes tell which contact never moves. One routine; what the stands differ in (the
// current classes, the waits, the line's head and where it goes) is their row.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "factory/station.h"

namespace factory {

// A current class: the loop current (uA) from low to high inclusive.
struct RelayClass {
    int cls, low, high;
};

struct RelayRow {
    const char* head;
    // Both relays open, one closed, both closed.
    std::array<RelayClass, 3> classes;
    // The wait before each measurement: rounds of roundMs, the stop looked at in each when
    // stopInWait.
    int rounds, roundMs;
    bool stopInWait;
    // The module's loop register follows the module's selector (else always 256).
    bool selector;
    // The line goes to the memo (else to the run log).
    bool toMemo;
};
extern const RelayRow kManPyxchRelay, kMandistRelay;

// The class of a loop current, 0 when it is in none.
int relayClass(const RelayRow& row, int ua);
// The verdict of the three classes: its text and result.
struct RelayVerdict {
    std::string text;
    int result;
};
RelayVerdict relayVerdict(int i0, int i1, int i2);

// The test: 1 passed; -1 a current in no class, -2 a board write failed, -3 the module did not
// answer, -256 stopped, else the verdict's code. The finished line (not after a stop) goes to
// report as well.
int relayTest(Station& st, const RelayRow& row, int adc_sel,
              const std::function<void(const std::string&)>& report = nullptr);

}  // namespace factory
