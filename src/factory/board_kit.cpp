/*
 * Turns the scanner's text into QR labels and files them into the caller's KitSlots. From those
 * slots it derives the board list shown, the boards' folders, the tests each board under test
 * carries and the tests still left. splitQrLabels feeds parseQrLabel, which feeds fileQrLabel.
 * kitTests feeds chosenList, leftRows and storeResult, all over the caller's BoardResults.
 * boardReportLines and readBoardReport write a board's results and read them back, guarded by
 * crcLine. Nothing here keeps state between calls: the kit and the results are always passed in.
 */
#include "factory/board_kit.h"

#include <algorithm>
#include <filesystem>

#include "factory/board_kit_tests.h"
#include "factory/report_crc.h"
#include "link/devtypes.h"
#include "platform/delphi.h"

namespace factory {

namespace {
// A label's layout: serial in characters 0 to 3, version 4, model 5 and 6, slot 7, mask 8 to 15,
// revision 16 and 17.
constexpr std::size_t kLabelChars = 18;
constexpr int kLastSlot = kKitSlots - 1;
constexpr int kDashes = 68;
// kNoValue is what an unparsable report value turns into; readBoardReport only takes values at or
// above kLowestValue, so kNoValue is never stored.
constexpr int kNoValue = -10000000, kLowestValue = -9999999;

// One field of a label: the characters as hexadecimal digits.
struct LabelField {
    std::size_t from, count;
    int error;
};
// Each field's start, length and the error code parseQrLabel returns negated when that field does
// not parse.
constexpr LabelField kPn{0, 4, 2}, kQv{4, 1, 3}, kDt{5, 2, 4}, kBt{7, 1, 5}, kBr{16, 2, 6}, kMt{8, 8, 7};
constexpr int kBadVersion = 8;

// The microwave board of model 12, revision 10, has the PLL test besides its label's mask.
constexpr int kPllSlot = 1, kPllRevision = 10;
constexpr const char* kPllMaskBefore = "0x00004009";
// The replacement adds bit 17 (0x20000) to the mask, so row 17 joins the tests of that board.
constexpr const char* kPllMaskAfter = "0x00024009";

const char* const kModelNames[] = {
    " ",        "6-3",     "7-2f",    "7-2s",  "68_gl",   "39",    "39_new",  "68_new", "7-2_new", "26-2",
    "57K2_5gr", "57K2_LC", "57K2_UN", "57_HF", "26K2_UN", "26_HF", "57K2_3D", "57K2_F", "26K2_F",  "26_HFF",
    "57_HFF",   "57K2_2W", "57K2_MS", "81_S",  "81_F",    "82_S",  "82_F",    "83_S",   "83_F",    "83_2s"};
const char* const kSlotNames[] = {"DSP",  "СВЧ",  "Интерфейс", "pcb4", "pcb5",
                                  "pcb6", "pcb7", "pcb8",      "pcb9", "pcb10"};

// The 0x prefix makes TryStrToInt64 read the characters as hexadecimal. The caller has already
// checked the text is at least 18 characters long.
bool hexField(const std::string& text, const LabelField& f, std::int64_t& value) {
    return platform::TryStrToInt64("0x" + text.substr(f.from, f.count), value);
}

// The scanner's bytes as text: each byte the character of its code.
std::string latin1(const std::string& bytes) {
    std::string s;
    for (const unsigned char c : bytes) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// The board list's slot label numbers from 0 (slot 5 is PCB5), while slotName gives slot 5 its
// table name pcb6.
std::string slotLabel(int slot) {
    switch (slot) {
        case 0:
            return "DSP";
        case 1:
            return "СВЧ";
        case 2:
            return "INT";
        default:
            return platform::Format("PCB%d", slot);
    }
}
}  // namespace

// Fields are parsed into a local label, so label is only assigned on success and a failure leaves
// the caller's label as it was.
int parseQrLabel(const std::string& text, QrLabel& label) {
    if (text.size() < kLabelChars) return -1;
    QrLabel l;
    std::int64_t v = 0;
    const auto field = [&](const LabelField& f, int& out) {
        if (!hexField(text, f, v)) return false;
        out = static_cast<int>(v);
        return true;
    };
    if (!field(kPn, l.PN)) return -kPn.error;
    if (!field(kQv, l.qv)) return -kQv.error;
    // The version is checked before the later fields, so a version other than 0 gives -8 however
    // the rest reads.
    if (l.qv != 0) return -kBadVersion;
    if (!field(kDt, l.dt)) return -kDt.error;
    if (!field(kBt, l.bt)) return -kBt.error;
    if (!field(kBr, l.br)) return -kBr.error;
    std::string mask = "0x" + text.substr(kMt.from, kMt.count);
    if (l.PN >= kFirstTestedSerial && l.dt == devmodel::k57K2Un && l.bt == kPllSlot && l.br == kPllRevision &&
        mask == kPllMaskBefore)
        mask = kPllMaskAfter;
    if (!platform::TryStrToInt64(mask, v)) return -kMt.error;
    l.mt = static_cast<std::uint64_t>(v);
    label = l;
    return 0;
}

// The check for another model runs over every slot before the slot's range is checked, so even a
// label that is then not filed can empty the kit. After emptying everything the target slot is
// free, and the result is 1.
Filing fileQrLabel(KitSlots& kit, const QrLabel& label) {
    Filing f;
    for (const QrLabel& q : kit) {
        if (q.dt > 0 && q.dt != label.dt) {
            cleanQr(kit, true);
            f.cleaned = KitClean::All;
            break;
        }
    }
    // A slot outside 0 to 10 files nothing and returns result 0.
    if (label.bt < 0 || label.bt > kLastSlot) return f;
    QrLabel& slot = kit[static_cast<std::size_t>(label.bt)];
    if (slot == label) return f;
    if (slot.PN == -1) {
        f.result = 1;
    } else {
        // Clearing the boards under test (serial 100 and up) also frees this slot if it held one;
        // reference boards stay.
        cleanQr(kit, false);
        f.cleaned = KitClean::NonReference;
        f.result = 2;
    }
    slot = label;
    return f;
}

// CR and LF each end a piece, so CR LF leaves an empty piece, which is skipped. A 36-character
// piece gives two 18-character labels. A 40-character piece gives 18 characters, then 22, the last
// 4 riding on the second label. A 10-character piece stays whole.
std::vector<std::string> splitQrLabels(const std::string& bytes) {
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        const std::string piece = bytes.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const std::size_t whole = std::max<std::size_t>(1, piece.size() / kLabelChars);
        for (std::size_t i = 0; i < whole; ++i)
            labels.push_back(i + 1 < whole ? piece.substr(i * kLabelChars, kLabelChars)
                                           : piece.substr(i * kLabelChars));
    }
    return labels;
}

// Looks only at the characters after the last CR or LF. A tail of 20 is cut; tails of 0 or 36 are
// not.
bool qrLabelCut(const std::string& bytes) {
    const std::size_t end = bytes.find_last_of("\r\n");
    const std::size_t tail = end == std::string::npos ? bytes.size() : bytes.size() - end - 1;
    return tail % kLabelChars != 0;
}

// With all false only serials of 100 and up are cleared; reference boards and empty slots keep
// what they hold.
void cleanQr(KitSlots& kit, bool all) {
    for (QrLabel& q : kit)
        if (all || q.PN >= kFirstTestedSerial) q = QrLabel{};
}

const char* cleanQrText(bool all) {
    return all ? "Данные всех QR удалены" : "Данные необразцовых QR удалены";
}

std::string qrLabelLine(const QrLabel& label) {
    return platform::Format("с/н:%d; модель: %s; %s;", label.PN, modelName(label.dt), slotName(label.bt));
}

std::string qrErrorLine(const std::string& text, int code) {
    return "Ошибка чтения QR : \"" + latin1(text) + "\" : " + std::to_string(code);
}

int modelNameCount() {
    return static_cast<int>(std::size(kModelNames));
}

std::string modelName(int code) {
    if (code >= 0 && code < modelNameCount()) return kModelNames[code];
    // A code without a name is shown as its number.
    return platform::Format("#%d", code);
}

// Slots past the table are numbered from 1, so slot 10 gives pcb11.
std::string slotName(int slot) {
    if (slot >= 0 && slot < static_cast<int>(std::size(kSlotNames))) return kSlotNames[slot];
    return platform::Format("pcb%d", slot + 1);
}

// Any model other than the two listed needs only slot 0.
std::set<int> kitDef(int model) {
    switch (model) {
        case devmodel::k57K2Un:
            return {0, 1};
        case devmodel::k26K2Un:
            return {0, 1, 2};
        default:
            return {0};
    }
}

std::set<int> kitPcbs(const KitSlots& kit) {
    std::set<int> s;
    for (int i = 0; i < kKitSlots; ++i)
        if (kit[static_cast<std::size_t>(i)].PN >= kFirstTestedSerial) s.insert(i);
    return s;
}

// Unlike kitPcbs, this counts reference boards too: any serial above 0.
std::set<int> scannedSlots(const KitSlots& kit) {
    std::set<int> s;
    for (int i = 0; i < kKitSlots; ++i)
        if (kit[static_cast<std::size_t>(i)].PN > 0) s.insert(i);
    return s;
}

// Up to 1001 rows are taken and missing rows keep -1 in every number. Each of the four numbers is
// read up to the next blank, and one that does not parse becomes -1. Whatever text remains becomes
// the name.
std::vector<PcbName> parsePcbList(const std::vector<std::string>& lines) {
    std::vector<PcbName> rows(kPcbNameRows);
    for (std::size_t r = 0; r < lines.size() && r < rows.size(); ++r) {
        std::string rest = lines[r];
        int* fields[] = {&rows[r].dt, &rows[r].bt, &rows[r].br, &rows[r].np};
        for (int* f : fields) {
            const std::size_t blank = rest.find(' ');
            *f = platform::StrToIntDef(rest.substr(0, blank), -1);
            if (blank != std::string::npos) rest.erase(0, blank + 1);
        }
        rows[r].name = rest;
    }
    return rows;
}

BoardList boardList(const KitSlots& kit, const std::vector<PcbName>& names) {
    BoardList b;
    // The model is the dt of the last slot that holds one.
    int model = 0;
    for (const QrLabel& q : kit)
        if (q.dt > 0) model = q.dt;
    // Looping over positions first orders the lines by np; rows whose np is outside 0 to 10 are
    // never shown.
    for (int p = 0; p < kKitSlots; ++p) {
        for (const PcbName& row : names) {
            if (row.dt != model || row.np != p || row.bt < 0 || row.bt > kLastSlot) continue;
            const QrLabel& q = kit[static_cast<std::size_t>(row.bt)];
            // Only a scanned board is named: an empty slot's -1 is no revision.
            if (q.PN == -1 || row.br != q.br) continue;
            b.found.insert(row.bt);
            // A reference board shows TEST instead of its serial; a serial above 65535 is counted
            // as found but gets no line.
            if (q.PN < kFirstTestedSerial)
                b.lines.push_back(platform::Format("%d. < %s > : TEST", row.np + 1, row.name));
            else if (q.PN <= 65535)
                b.lines.push_back(platform::Format("%d. < %s > : %d", row.np + 1, row.name, q.PN));
        }
    }
    // Any scanned board (serial above 0) that no row named is listed by slot and makes the kit not
    // ready.
    for (int s = 0; s < kKitSlots; ++s) {
        const QrLabel& q = kit[static_cast<std::size_t>(s)];
        if (b.found.count(s) != 0 || q.PN <= 0) continue;
        b.unknown.push_back(q.PN);
        b.lines.push_back(platform::Format("%s : %d", slotLabel(s), q.PN));
    }
    // A board the list does not know leaves the kit unfinished, whichever slot it is in.
    b.ready = b.unknown.empty() && b.found == kitDef(model);
    return b;
}

// Every slot other than 0 and 1 maps to the interface folder.
const std::string& KitFolders::of(int slot) const {
    return slot == 0 ? dsp : slot == 1 ? mwv : intf;
}

// The model folder comes from slot 0's dt. For example, root R, model name M and serial 123 in
// slot 0 give R/M/dsp/123; an empty slot gives a folder named -1.
KitFolders kitFolders(const std::string& root, const KitSlots& kit) {
    const std::filesystem::path base = std::filesystem::path(root) / modelName(kit[0].dt);
    const auto dir = [&](const char* kind, int slot) {
        return (base / kind / std::to_string(kit[static_cast<std::size_t>(slot)].PN)).string();
    };
    return {dir("dsp", 0), dir("mwv", 1), dir("int", 2)};
}

// The row must lie within the board test table; the name is empty for a row with no test.
const char* boardTestName(int row) {
    return fullTestList()[static_cast<std::size_t>(row)].name;
}

// Returns the first row with that name.
int fullIndex(const std::string& name) {
    for (int i = 0; i < kBoardTestRows; ++i)
        if (name == boardTestName(i)) return i;
    return -1;
}

// Bit i of a board's mask names row i; only the low 32 bits are read, and reference boards' masks
// are skipped.
KitTests kitTests(const KitSlots& kit) {
    KitTests t;
    const std::set<int> pcbs = kitPcbs(kit);
    for (const int s : pcbs) {
        const std::uint64_t mt = kit[static_cast<std::size_t>(s)].mt;
        for (int i = 0; i < kBoardTestRows; ++i) {
            if ((mt >> i) & 1u) {
                t.pcb[static_cast<std::size_t>(s)].insert(i);
                t.all.insert(i);
            }
        }
    }
    return t;
}

bool standTestsModel(int model) {
    return model == devmodel::k57K2Lc || model == devmodel::k57K2Un || model == devmodel::k26K2Un;
}

// Rows with an empty name are dropped; the set keeps the rest in ascending row order.
std::vector<int> chosenList(const KitTests& tests, int model) {
    std::vector<int> rows;
    if (!standTestsModel(model)) return rows;
    for (const int i : tests.all)
        if (*boardTestName(i) != '\0') rows.push_back(i);
    return rows;
}

// Returns positions in chosen, not row numbers. A position counts as left when any board under
// test that carries its row has a result below 1, whether untested (0) or failed (negative).
std::set<int> leftRows(const std::vector<int>& chosen, const KitTests& tests, const std::set<int>& pcbs,
                       const BoardResults& results) {
    std::set<int> left;
    for (std::size_t r = 0; r < chosen.size(); ++r) {
        const int k = chosen[r];
        for (const int s : pcbs) {
            const auto slot = static_cast<std::size_t>(s);
            if (tests.pcb[slot].count(k) != 0 && results[slot][static_cast<std::size_t>(k)] < 1)
                left.insert(static_cast<int>(r));
        }
    }
    return left;
}

// The ending follows the last digit: 3 adds "а", 7 or 10 adds "ов", 21 adds nothing, and %2d pads
// a single digit.
std::string lbresText(bool anyRow, int left) {
    if (!anyRow) return "Подключите комплект, отсканируйте QR коды";
    if (left == 0) return "Всё сделано";
    std::string s = platform::Format("Осталось сделать %2d тест", left);
    const int last = left % 10;
    if (last >= 2 && last <= 4) s += "а";
    if (last == 0 || last > 4) s += "ов";
    return s;
}

std::set<int> storeResult(BoardResults& results, const KitTests& tests, const std::set<int>& pcbs, int index,
                          int result, bool stopped) {
    std::set<int> stored;
    if (index < 0 || index >= kBoardTestRows) return stored;
    // A stopped run with result 0 or kStoppedResult keeps a board's earlier nonzero result; a
    // board with no result yet (0) still takes it.
    const bool noVerdict = stopped && (result == 0 || result == kStoppedResult);
    for (const int s : pcbs) {
        if (tests.pcb[static_cast<std::size_t>(s)].count(index) == 0) continue;
        int& kept = results[static_cast<std::size_t>(s)][static_cast<std::size_t>(index)];
        if (noVerdict && kept != 0) continue;
        kept = result;
        stored.insert(s);
    }
    return stored;
}

// The CRC line is computed over every line before it, so readBoardReport can check all of them.
std::vector<std::string> boardReportLines(const std::string& when, const QrLabel& label,
                                          const std::vector<std::string>& boardList,
                                          const std::vector<std::string>& siglines,
                                          const std::array<int, kBoardTestRows>& results) {
    std::vector<std::string> lines;
    lines.push_back(platform::Format("%s > %s; pcb %d; №%d;", when, modelName(label.dt), label.bt, label.PN));
    lines.insert(lines.end(), boardList.begin(), boardList.end());
    const std::string dashes(kDashes, '-');
    lines.push_back(dashes);
    lines.insert(lines.end(), siglines.begin(), siglines.end());
    lines.push_back(dashes);
    for (int i = 0; i < kBoardTestRows; ++i) {
        if (((label.mt >> i) & 1u) == 0) continue;
        const std::string name = boardTestName(i);
        // Each result is looked up through its name, so for rows that share a name the first such
        // row's result is written.
        const int row = fullIndex(name);
        lines.push_back(platform::Format("%s | %d", name, results[static_cast<std::size_t>(row)]));
    }
    lines.push_back(crcLine(lines));
    return lines;
}

bool readBoardReport(const std::vector<std::string>& file, std::array<int, kBoardTestRows>& results,
                     std::vector<std::string>* siglines) {
    // The report is read from a copy with the CRC line removed; a mismatch returns before results
    // or siglines are touched.
    if (file.size() <= 3) return false;
    std::vector<std::string> lines = file;
    const std::string stored = lines.back();
    lines.pop_back();
    if (stored != crcLine(lines)) return false;
    if (siglines) {
        siglines->clear();
        const std::string dashes(kDashes, '-');
        // The search starts after the header line; siglines stays empty unless two dashed lines
        // are found.
        const auto first = std::find(lines.begin() + 1, lines.end(), dashes);
        const auto second = first == lines.end() ? lines.end() : std::find(first + 1, lines.end(), dashes);
        if (second != lines.end()) siglines->assign(first + 1, second);
    }
    // A line sets the result of every test whose name it contains. Tests not found in the report
    // keep the values already in results.
    for (const std::string& line : lines) {
        const std::size_t bar = line.find('|');
        for (int i = 0; i < kBoardTestRows; ++i) {
            const std::string name = boardTestName(i);
            if (name.empty() || line.find(name) == std::string::npos) continue;
            // At least two characters must follow the bar, because the value starts two characters
            // after it, as "| 5" gives 5.
            if (bar == std::string::npos || line.size() < bar + 3) continue;
            const int v = platform::StrToIntDef(line.substr(bar + 2), kNoValue);
            if (v >= kLowestValue) results[static_cast<std::size_t>(i)] = v;
        }
    }
    return true;
}

}  // namespace factory
