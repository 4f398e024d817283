// The board kit on the board-test stand: the boards of one sensor (processor, microwave and
// interface board in slots 0, 1 and 2 of eleven) as their QR labels name them, the board names
// of pcb_list.txt and the kit each model has, the boards' folders, the one table of board tests
// (a label's test mask names its rows by bit), the results kept per board and the board reports
// that carry them from run to run behind a CRC line.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace factory {

constexpr int kKitSlots = 11;
constexpr int kBoardTestRows = 32;
// Serial numbers below this mark a reference board: it is not tested and has no report.
constexpr int kFirstTestedSerial = 100;
// The result of a test the operator stopped, and the row of the Signals test, whose detail lines
// go into the reports of the boards it tested.
constexpr int kStoppedResult = -256;
constexpr int kSignalsRow = 3;

// One scanned label; an empty slot holds -1 in its numbers and no tests.
struct QrLabel {
    int PN = -1;           // serial number
    int qv = -1;           // label version (only 0 is taken)
    int dt = -1;           // model code
    int bt = -1;           // board slot
    int br = -1;           // board revision
    std::uint64_t mt = 0;  // test mask: bit i names row i of the test table
    bool operator==(const QrLabel&) const = default;
};
using KitSlots = std::array<QrLabel, kKitSlots>;

// The label's fields from the scanner's text (one character a byte): 0, or the negated code of
// the first field that failed (1 shorter than 18 characters, 2 serial, 3 version, 4 model,
// 5 slot, 6 revision, 7 mask, 8 a version other than 0).
int parseQrLabel(const std::string& text, QrLabel& label);

// What filing a label did besides storing it.
enum class KitClean { None, All, NonReference };
struct Filing {
    // 0 the same label was there (or its slot is above 10: nothing filed), 1 filed into an empty
    // slot, 2 replaced the slot's label.
    int result = 0;
    KitClean cleaned = KitClean::None;
};
// Files a parsed label: a label of another model first empties the kit (whatever its slot), one
// for an occupied slot first takes out the boards under test.
Filing fileQrLabel(KitSlots& kit, const QrLabel& label);
// The labels in what the scanner sent at one read: a CR or LF ends a label where the scanner sends
// one; labels that came back to back are 18 characters each, a tail of fewer belonging to the
// label before it (characters after a label's 18th are not read). A piece shorter than 18
// characters stays a piece of its own, to be refused as too short.
std::vector<std::string> splitQrLabels(const std::string& bytes);
// Whether the read ended inside a label: characters after the last line end that do not make
// whole labels.
bool qrLabelCut(const std::string& bytes);
void cleanQr(KitSlots& kit, bool all);
const char* cleanQrText(bool all);
// The log lines of a filed label and of a refused one (its text as scanned).
std::string qrLabelLine(const QrLabel& label);
std::string qrErrorLine(const std::string& text, int code);

// Model names by code (30 and above have none) and the slot names of slots 0..9.
int modelNameCount();
std::string modelName(int code);
std::string slotName(int slot);
// The slots a complete kit of the model has.
std::set<int> kitDef(int model);
// The slots of the boards under test, and of every scanned board.
std::set<int> kitPcbs(const KitSlots& kit);
std::set<int> scannedSlots(const KitSlots& kit);

// One row of pcb_list.txt.
struct PcbName {
    int dt = -1, bt = -1, br = -1, np = -1;
    std::string name;
};
constexpr int kPcbNameRows = 1001;
std::vector<PcbName> parsePcbList(const std::vector<std::string>& lines);

// The board list the stand shows, and whether the kit is complete for its model: every slot of its
// kit named and no board that pcb_list.txt does not know.
struct BoardList {
    std::vector<std::string> lines;
    std::set<int> found;
    // Serial numbers of scanned boards that pcb_list.txt does not name.
    std::vector<int> unknown;
    bool ready = false;
};
BoardList boardList(const KitSlots& kit, const std::vector<PcbName>& names);

// The boards' folders under the root: <root>/<model>/dsp|mwv|int/<serial>.
struct KitFolders {
    std::string dsp, mwv, intf;
    const std::string& of(int slot) const;
};
KitFolders kitFolders(const std::string& root, const KitSlots& kit);

// The test table's name of a row (empty: no test) and the row of a name (-1 none).
const char* boardTestName(int row);
int fullIndex(const std::string& name);
// The tests of each board under test and their union.
struct KitTests {
    std::array<std::set<int>, kKitSlots> pcb;
    std::set<int> all;
};
KitTests kitTests(const KitSlots& kit);
// The models the stand tests.
bool standTestsModel(int model);
// The chosen list: the named rows of the union, in row order (none for a model the stand does
// not test).
std::vector<int> chosenList(const KitTests& tests, int model);

using BoardResults = std::array<std::array<int, kBoardTestRows>, kKitSlots>;
// The chosen list's positions whose test some board under test has not passed yet.
std::set<int> leftRows(const std::vector<int>& chosen, const KitTests& tests, const std::set<int>& pcbs,
                       const BoardResults& results);
// lbres: the number of tests left, with the Russian plural ending.
std::string lbresText(bool anyRow, int left);
// A test's result stored for every board under test that carries it; the slots it was stored for.
// A test the operator stopped (stopped set, a result of 0 or kStoppedResult) is no verdict on a
// board: the board's earlier result stays where it has one.
std::set<int> storeResult(BoardResults& results, const KitTests& tests, const std::set<int>& pcbs, int index,
                          int result, bool stopped = false);

// A board's report: its identity, the board list, the Signals details, one line per test of its
// label and the CRC line.
std::vector<std::string> boardReportLines(const std::string& when, const QrLabel& label,
                                          const std::vector<std::string>& boardList,
                                          const std::vector<std::string>& siglines,
                                          const std::array<int, kBoardTestRows>& results);
// The results a report holds, into results, and its Signals lines (between its two dashed lines)
// into siglines when given; false (nothing taken) for a report of three lines or fewer or one
// whose CRC line does not match.
bool readBoardReport(const std::vector<std::string>& lines, std::array<int, kBoardTestRows>& results,
                     std::vector<std::string>* siglines = nullptr);

}  // namespace factory
