// The board-test stand's test table: each row a test of the processor board at its stand address
// (and of the stand's analog module), run with no arguments and giving one result: 1 passed (the
// supply-current test: the current in mA), 0 not run, negative failed with its code, -256
// stopped by the operator. The row's index is the bit a board's label names it by.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "factory/board_kit.h"
#include "factory/station.h"

namespace factory {

// The tests that need the operator's hands, run by the window.
enum class OperatorCheck { Indicator, Hart, Reserve, Address, Fieldbus };

// What the tests work on: the stand's station (log, stop), the kit and its folders, the kit's
// model, the processor board's number, the FSK converter's port, and what the window does for
// them.
struct BoardKitBench {
    Station& st;
    const KitSlots& kit;
    const KitFolders& folders;
    int model = 0;
    std::uint16_t& pcbnum;
    int comfsk = 0;
    // The board's number made equal to the scanned one (the Bluetooth test's first step).
    std::function<int()> svn{};
    std::function<int(OperatorCheck)> operatorCheck{};
    // The Signals test.
    std::function<int()> signal{};
    // A folder that could not be made: shown to the operator, and the run ends.
    std::function<void(const std::string&)> folderFailed{};
    bool stopped() const { return st.stopped(); }
};

// One row of the test table: the test's name and its procedure (none for an unused row).
struct BoardTestRow {
    const char* name;
    int (*exe)(BoardKitBench&);
};
const std::array<BoardTestRow, kBoardTestRows>& fullTestList();

// Rules of the tests' verdicts.
// The inclinometer's error value: 2 unread, 256 the status bit, 1 X beyond 10 degrees or Y
// neither near 0 nor near 26 degrees.
int boardInclErrors(bool statusRead, std::uint16_t status, double x, double y);
// The PLL board: slot 1 holds a board under test of model 12, revision 10.
bool specialPllBoard(const KitSlots& kit);
// The PLL's reads: the sum stays at 25 or below with at least 8 good reads.
bool pllLocked(int sum, int goodReads);

// The FSK loop through the stand's FSK converter (in its own file).
int testFsk(BoardKitBench& b);

// The board's processor information: command 105 and the name in buf_param, into fzag.txt of the
// processor board's folder. 1 done, -2 link, -4 refused, -8 file not written.
int fzgn(BoardKitBench& b);

}  // namespace factory
