// The board kit's rules: the QR label, filing labels by slot, the board names and the kit's
// readiness, the test table and its selection, the count of tests left, the verdicts of the
// board tests and the board report with its CRC line.
#include "factory/board_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "factory/board_kit_signal.h"
#include "factory/board_kit_tests.h"
#include "factory/report_crc.h"

namespace {

using factory::KitSlots;
using factory::QrLabel;

// Parses a label that must be accepted with code 0 and returns its fields for checking.
QrLabel label(const std::string& text) {
    QrLabel l;
    EXPECT_EQ(factory::parseQrLabel(text, l), 0) << text;
    return l;
}
// Builds a label's fields directly, without parsing, with qv 0 and by default revision 1 and a
// mask of 1.
QrLabel board(int pn, int dt, int bt, int br = 1, std::uint64_t mt = 1) {
    return {pn, 0, dt, bt, br, mt};
}

TEST(BoardKitLabel, FieldsOfTheLabel) {
    // The 18 characters split as the refused labels' codes show: PN 0123 hex is 291, qv 0, dt 0C
    // is 12, bt 1, mt 00004009 hex, br 0A is 10.
    const QrLabel l = label("012300C1000040090A");
    EXPECT_EQ(l.PN, 291);
    EXPECT_EQ(l.qv, 0);
    EXPECT_EQ(l.dt, 12);
    EXPECT_EQ(l.bt, 1);
    EXPECT_EQ(l.br, 10);
    EXPECT_EQ(l.mt, 0x00024009u) << "the microwave board of model 12, revision 10, gains the PLL test";
    // Only the PN differs from the first label, so the added 0x00020000 depends on the board's
    // number as well as its model, slot and revision.
    EXPECT_EQ(label("006300C1000040090A").mt, 0x00004009u) << "a reference board keeps its mask";
    EXPECT_EQ(label("012300C1000040090B").mt, 0x00004009u) << "another revision keeps its mask";
    EXPECT_EQ(label("012300C1000040090AXYZ").PN, 291) << "characters after the 18th are ignored";
}

// Each refused label has one bad field and its code tells which: -1 fewer than 18 characters, -2
// PN, -3 a qv that is no number, -8 a qv of 1, -4 dt, -5 bt, -6 br, -7 mt.
TEST(BoardKitLabel, RefusedLabelsGiveTheirFieldsCode) {
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"012300C1000040090", -1},
        {"", -1},
        {"01G300C1000040090A", -2},
        {"0123X0C1000040090A", -3},
        {"01231"
         "0C1000040090A",
         -8},
        {"01230QC1000040090A", -4},
        {"012300CZ000040090A", -5},
        {"012300C100004009ZZ", -6},
        {"012300C100004O090A", -7},
    };
    for (const auto& c : cases) {
        // The label is filled beforehand so the check below can see that a refused parse writes
        // none of its fields.
        QrLabel l = board(5, 5, 5);
        EXPECT_EQ(factory::parseQrLabel(c.text, l), c.code) << c.text;
        EXPECT_EQ(l.PN, 5) << c.text << ": a refused label leaves nothing behind";
    }
}

TEST(BoardKitLabel, FilingBySlot) {
    KitSlots kit;
    // cleanQr with true empties every slot; an empty slot reads PN -1, as kit[1] shows further
    // down.
    factory::cleanQr(kit, true);
    // fileQrLabel gives 1 when it files a label, 0 when it changes nothing, and 2 for the new
    // processor board below.
    EXPECT_EQ(factory::fileQrLabel(kit, board(150, 12, 0)).result, 1);
    EXPECT_EQ(factory::fileQrLabel(kit, board(150, 12, 0)).result, 0) << "the same label again";
    EXPECT_EQ(factory::fileQrLabel(kit, board(170, 12, 1)).result, 1);
    EXPECT_EQ(factory::fileQrLabel(kit, board(7, 12, 2)).result, 1);
    // Another processor board: the boards under test go, the reference board stays.
    const factory::Filing f = factory::fileQrLabel(kit, board(151, 12, 0));
    EXPECT_EQ(f.result, 2);
    EXPECT_EQ(f.cleaned, factory::KitClean::NonReference);
    EXPECT_EQ(kit[0].PN, 151);
    EXPECT_EQ(kit[1].PN, -1);
    EXPECT_EQ(kit[2].PN, 7);
    // Another model empties the kit first.
    const factory::Filing g = factory::fileQrLabel(kit, board(300, 14, 1));
    EXPECT_EQ(g.cleaned, factory::KitClean::All);
    EXPECT_EQ(g.result, 1);
    // scannedSlots gives the indices of the slots holding a label; only the microwave slot 1 is
    // left.
    EXPECT_EQ(factory::scannedSlots(kit), (std::set<int>{1}));
    // A slot above 10 files nothing; of the kit's model it changes nothing, of another model it
    // empties the kit all the same.
    const KitSlots before = kit;
    EXPECT_EQ(factory::fileQrLabel(kit, board(400, 14, 11)).result, 0);
    EXPECT_EQ(kit, before);
    const factory::Filing h = factory::fileQrLabel(kit, board(400, 12, 11));
    EXPECT_EQ(h.result, 0);
    EXPECT_EQ(h.cleaned, factory::KitClean::All);
    EXPECT_TRUE(factory::scannedSlots(kit).empty());
}

// What one read of the scanner brought, as labels: line ends split them and go, labels sent back
// to back are cut at 18 characters, a short tail stays with its label.
TEST(BoardKitLabel, LabelsOfOneRead) {
    const std::string a = "009600E0000000101", b = "00A000E1000000101";  // 17 characters each
    // One more character makes each a full 18-character label.
    const std::string la = a + "1", lb = b + "1";
    const struct {
        std::string bytes;
        std::vector<std::string> labels;
        bool cut;
    } cases[] = {
        {la, {la}, false},
        {la + lb, {la, lb}, false},
        {la + "\r\n" + lb + "\r\n", {la, lb}, false},
        {la + "\r", {la}, false},
        {"\n" + la, {la}, false},
        {la + "XY", {la + "XY"}, true},  // characters after the 18th, read with their label
        {la + lb.substr(0, 5), {la + lb.substr(0, 5)}, true},
        {la + "\r\n" + "0096", {la, "0096"}, true},  // the short piece is refused on its own
        {"", {}, false},
    };
    // In these rows qrLabelCut is true just where some piece is not 18 characters long, whether a
    // tail kept with its label or a short piece standing alone.
    for (const auto& c : cases) {
        EXPECT_EQ(factory::splitQrLabels(c.bytes), c.labels) << c.bytes;
        EXPECT_EQ(factory::qrLabelCut(c.bytes), c.cut) << c.bytes;
    }
}

TEST(BoardKitLabel, LogLines) {
    // Model 12 is named 57K2_UN and slot 1 СВЧ; the number, the model and the slot name each end
    // with a semicolon.
    EXPECT_EQ(factory::qrLabelLine(board(291, 12, 1)), "с/н:291; модель: 57K2_UN; СВЧ;");
    EXPECT_EQ(factory::qrErrorLine("0123", 1), "Ошибка чтения QR : \"0123\" : 1");
    EXPECT_EQ(factory::modelName(14), "26K2_UN");
    EXPECT_EQ(factory::slotName(2), "Интерфейс");
}

// Each line gives four numbers and then the board's name; the last two lines share their numbers.
std::vector<factory::PcbName> names() {
    return factory::parsePcbList({"12 0 1 0 Процессорная плата v1", "12 1 10 1 СВЧ модуль", "14 0 1 0 DSP-14",
                                  "14 1 3 1 MW-14", "14 2 2 2 INT-14", "14 2 2 2 INT-14 second row"});
}

TEST(BoardKitNames, ListAndReadinessForModels12And14) {
    const std::vector<factory::PcbName> rows = names();
    // The list comes back with 1001 rows for six lines; row 10, past the lines given, has dt -1.
    EXPECT_EQ(rows.size(), 1001u);
    EXPECT_EQ(rows[0].name, "Процессорная плата v1");
    EXPECT_EQ(rows[10].dt, -1);
    KitSlots kit;
    factory::cleanQr(kit, true);
    kit[0] = board(150, 12, 0, 1);
    // Model 12 with only its processor board is not ready; adding the microwave board of revision
    // 10 makes it ready.
    EXPECT_FALSE(factory::boardList(kit, rows).ready);
    kit[1] = board(7, 12, 1, 10);
    factory::BoardList b = factory::boardList(kit, rows);
    EXPECT_TRUE(b.ready);
    // Each line is the slot's position, the list's name and the board's PN, and the board with PN
    // 7 shows as TEST.
    EXPECT_EQ(b.lines,
              (std::vector<std::string>{"1. < Процессорная плата v1 > : 150", "2. < СВЧ модуль > : TEST"}));

    factory::cleanQr(kit, true);
    kit[0] = board(150, 14, 0, 1);
    kit[1] = board(160, 14, 1, 3);
    // Model 14 needs its interface board in slot 2 as well before it is ready.
    EXPECT_FALSE(factory::boardList(kit, rows).ready);
    kit[2] = board(170, 14, 2, 2);
    b = factory::boardList(kit, rows);
    EXPECT_TRUE(b.ready);
    EXPECT_EQ(b.lines.size(), 4u) << "two rows for one position both add a line";
    kit[1].br = 4;  // a revision pcb_list.txt does not know
    b = factory::boardList(kit, rows);
    // A board whose revision has no row makes the kit not ready, goes into unknown by its PN and
    // gets a line of slot name and PN only.
    EXPECT_FALSE(b.ready);
    EXPECT_EQ(b.unknown, (std::vector<int>{160}));
    EXPECT_EQ(b.lines.back(), "СВЧ : 160");
    // The kit's own slots all named, and a board beside them that the list does not know.
    kit[1].br = 3;
    // Slot 3 has no row for model 14, so found keeps only slots 0 to 2 and PN 180 is unknown.
    kit[3] = board(180, 14, 3, 1);
    b = factory::boardList(kit, rows);
    EXPECT_EQ(b.found, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(b.unknown, (std::vector<int>{180}));
    EXPECT_FALSE(b.ready) << "the kit is not whole while a board is unknown";
}

TEST(BoardKitNames, FoldersUnderTheRoot) {
    KitSlots kit;
    factory::cleanQr(kit, true);
    kit[0] = board(150, 14, 0);
    kit[1] = board(160, 14, 1);
    kit[2] = board(170, 14, 2);
    // Each folder is the root, the model name, a folder for the slot and the board's PN.
    const factory::KitFolders f = factory::kitFolders("/r", kit);
    EXPECT_EQ(f.dsp, "/r/26K2_UN/dsp/150");
    EXPECT_EQ(f.mwv, "/r/26K2_UN/mwv/160");
    EXPECT_EQ(f.intf, "/r/26K2_UN/int/170");
}

TEST(BoardKitTable, ChosenListHoldsOnlyNamedRowsOfTheUnion) {
    KitSlots kit;
    factory::cleanQr(kit, true);
    // A mask with all 32 bits set puts every row of the table into the kit's union.
    kit[0] = board(150, 12, 0, 1, 0xFFFFFFFFu);
    kit[1] = board(7, 12, 1, 10, 0x1);  // a reference board adds nothing
    const factory::KitTests t = factory::kitTests(kit);
    EXPECT_EQ(t.all.size(), 32u);
    // chosenList keeps only the rows the table names, 21 of the 32, each once.
    const std::vector<int> chosen = factory::chosenList(t, 12);
    EXPECT_EQ(chosen.size(), 21u) << "every named row once, an unnamed one never";
    for (const int k : chosen) EXPECT_NE(std::string(factory::boardTestName(k)), "") << k;
    EXPECT_TRUE(factory::chosenList(t, 13).empty()) << "the stand does not test model 13";
    // fullIndex finds a row by its name and gives -1 for a name the table lacks.
    EXPECT_EQ(factory::fullIndex("Реле"), 11);
    EXPECT_EQ(factory::fullIndex("нет"), -1);
    EXPECT_EQ(factory::fullTestList()[11].name, std::string("Реле"));
}

TEST(BoardKitTable, ResultsPerBoardAndTestsLeft) {
    KitSlots kit;
    factory::cleanQr(kit, true);
    kit[0] = board(150, 14, 0, 1, 0x1 | 0x10);  // current, RTC
    kit[1] = board(160, 14, 1, 1, 0x1);         // current
    const factory::KitTests t = factory::kitTests(kit);
    const std::set<int> pcbs = factory::kitPcbs(kit);
    const std::vector<int> chosen = factory::chosenList(t, 14);
    ASSERT_EQ(chosen, (std::vector<int>{0, 4}));
    factory::BoardResults r{};
    // chosen holds rows 0 and 4; leftRows gives the positions in chosen, here 0 and 1, of the
    // tests not yet passed on a board that carries them.
    EXPECT_EQ(factory::leftRows(chosen, t, pcbs, r), (std::set<int>{0, 1}));
    // storeResult writes the result into r[slot][row] for each board whose mask has that row.
    factory::storeResult(r, t, pcbs, 0, 150);
    EXPECT_EQ(r[0][0], 150);
    EXPECT_EQ(r[1][0], 150) << "both boards carry the current test";
    EXPECT_EQ(factory::leftRows(chosen, t, pcbs, r), (std::set<int>{1})) << "150 counts as done";
    // A negative result is a failure: row 0 goes back among the tests left, while row 4's result
    // of 1 counts as done.
    factory::storeResult(r, t, pcbs, 0, -150);
    factory::storeResult(r, t, pcbs, 4, 1);
    EXPECT_EQ(r[1][4], 0) << "the microwave board has no clock test";
    EXPECT_EQ(factory::leftRows(chosen, t, pcbs, r), (std::set<int>{0}));
    // A stopped test is no verdict: an earlier result stays, a board without one shows the stop.
    const struct {
        int result;
        bool stopped;
        int kept0, kept1;
        std::set<int> stored;
    } stops[] = {
        {-256, true, -150, -256, {1}},
        {0, true, -150, 0, {1}},
        {-256, false, -256, -256, {0, 1}},  // no answer from the board is a failure
        {-3, true, -3, -3, {0, 1}},         // a verdict reached before the stop
    };
    // storeResult returns the slots it wrote: only slot 1 where a stop meets board 0's earlier
    // -150, both where the result is a verdict.
    for (const auto& c : stops) {
        factory::BoardResults q{};
        q[0][0] = -150;
        EXPECT_EQ(factory::storeResult(q, t, pcbs, 0, c.result, c.stopped), c.stored) << c.result;
        EXPECT_EQ(q[0][0], c.kept0) << c.result;
        EXPECT_EQ(q[1][0], c.kept1) << c.result;
    }
}

TEST(BoardKitTable, TestsLeftText) {
    // Without a kit no count is shown; with one, a count of 0 reads as all done.
    EXPECT_EQ(factory::lbresText(false, 3), "Подключите комплект, отсканируйте QR коды");
    EXPECT_EQ(factory::lbresText(true, 0), "Всё сделано");
    // The count is padded to two places, so 3 has two spaces before it; the noun's ending follows
    // the count: 1 тест, 3 теста, 5 тестов.
    EXPECT_EQ(factory::lbresText(true, 3), "Осталось сделать  3 теста");
    EXPECT_EQ(factory::lbresText(true, 5), "Осталось сделать  5 тестов");
    EXPECT_EQ(factory::lbresText(true, 1), "Осталось сделать  1 тест");
    EXPECT_EQ(factory::lbresText(true, 11), "Осталось сделать 11 тест");
    EXPECT_EQ(factory::lbresText(true, 21), "Осталось сделать 21 тест");
}

TEST(BoardKitVerdicts, InclinometerAndPll) {
    // boardInclErrors returns 256 for a status of 0x100 and 3 when no reading came; with readings,
    // (3.5, -26) passes while (3.5, 15) and (10.1, 0) each give 1.
    EXPECT_EQ(factory::boardInclErrors(true, 0, 3.5, -26.0), 0);
    EXPECT_EQ(factory::boardInclErrors(true, 0, 3.5, 15.0), 1);
    EXPECT_EQ(factory::boardInclErrors(true, 0x100, 0, 0), 256);
    EXPECT_EQ(factory::boardInclErrors(false, 0, 0, 0), 3);
    EXPECT_EQ(factory::boardInclErrors(true, 0, 10.1, 0), 1);
    // pllLocked counts (25, 8) as locked, while (26, 11) and (0, 7) are not.
    EXPECT_TRUE(factory::pllLocked(25, 8));
    EXPECT_FALSE(factory::pllLocked(26, 11));
    EXPECT_FALSE(factory::pllLocked(0, 7));
    KitSlots kit;
    factory::cleanQr(kit, true);
    kit[1] = board(150, 12, 1, 10);
    // A model-12 microwave board of revision 10 is special with PN 150 but not with PN 50.
    EXPECT_TRUE(factory::specialPllBoard(kit));
    kit[1].PN = 50;
    EXPECT_FALSE(factory::specialPllBoard(kit));
}

TEST(BoardKitReport, WrittenWithItsCrcAndReadBack) {
    QrLabel l = board(150, 12, 0, 1, 0x1 | 0x2 | 0x10);
    std::array<int, 32> results{};
    results[0] = 150;
    results[4] = -33;
    const std::vector<std::string> lines = factory::boardReportLines(
        "01.02.2026 9:00:00", l, {"1. < DSP > : 150"}, {"R1P2U0 > Amp= 1000; Sled=   0;"}, results);
    ASSERT_EQ(lines.size(), 9u);
    // The header holds the time given, the model name, the slot and the PN.
    EXPECT_EQ(lines[0], "01.02.2026 9:00:00 > 57K2_UN; pcb 0; №150;");
    EXPECT_EQ(lines[2], std::string(68, '-'));
    EXPECT_EQ(lines[5], "Ток потребления | 150");
    EXPECT_EQ(lines[6], " | 0") << "an unnamed row's line";
    EXPECT_EQ(lines[7], "RTC | -33");
    // The last line is the CRC line over every line before it.
    EXPECT_EQ(lines[8], factory::crcLine({lines.begin(), lines.end() - 1}));

    std::array<int, 32> back{};
    std::vector<std::string> sig = {"stale"};
    // sig starts with a stale line, which the read replaces with the report's Signals lines.
    ASSERT_TRUE(factory::readBoardReport(lines, back, &sig));
    EXPECT_EQ(back[0], 150);
    EXPECT_EQ(back[4], -33);
    EXPECT_EQ(sig, std::vector<std::string>{"R1P2U0 > Amp= 1000; Sled=   0;"})
        << "the Signals lines come back";
    const std::vector<std::string> none0 =
        factory::boardReportLines("01.02.2026 9:00:00", l, {"1. < DSP > : 150"}, {}, results);
    // A report written without Signals lines reads back with sig emptied.
    ASSERT_TRUE(factory::readBoardReport(none0, back, &sig));
    EXPECT_TRUE(sig.empty());
    // Edited by hand: the CRC no longer matches and nothing is read.
    std::vector<std::string> edited = lines;
    edited[5] = "Ток потребления | 1";
    std::array<int, 32> none{};
    // A changed line breaks the CRC, so the read fails and the results stay as they were.
    EXPECT_FALSE(factory::readBoardReport(edited, none));
    EXPECT_EQ(none[0], 0);
    // Three lines are too few even with a correct CRC line.
    const std::vector<std::string> three = {"a", "Ток потребления | 5",
                                            factory::crcLine({"a", "Ток потребления | 5"})};
    // Three lines fail the read even though the CRC line matches the two before it.
    EXPECT_FALSE(factory::readBoardReport(three, none));
}

TEST(BoardKitSignal, ModeFileAndRatios) {
    factory::SignalModes m;
    m.knorm = 4.0;
    std::vector<std::string> lines = {"R1 U0 P2 min300 max3000 ku1.0 dev0", "R2 U1 P2 minx max3000 ku2,0"};
    // A mode line gives R, U and P, then min, max, ku and dev; an empty message means the lines
    // were taken.
    EXPECT_EQ(factory::readModeLines(lines, "f", m, '.').message, "");
    EXPECT_EQ(m.knorm, 4.0) << "kept without a knorm line";
    EXPECT_EQ(m.m[0].R, 1);
    EXPECT_EQ(m.m[0].max, 3000);
    // A min that is not a number reads as -1, while ku2,0 reads as 2.0 although the separator
    // passed is '.'.
    EXPECT_EQ(m.m[1].min, -1);
    EXPECT_DOUBLE_EQ(m.m[1].ku, 2.0);
    // A leading knorm line, written with a comma, sets knorm to 2.5.
    lines.insert(lines.begin(), "knorm=2,5");
    factory::readModeLines(lines, "f", m, '.');
    EXPECT_DOUBLE_EQ(m.knorm, 2.5);
    // A ku that is not a number refuses the lines, and the message quotes its text.
    EXPECT_EQ(factory::readModeLines({"R1 U0 P2 kux"}, "f", m, '.').message, "Error : Ku = x");
    const std::vector<std::string> fourteen(14, "R1");
    // Fourteen mode lines are refused with this message, and thirteen are taken.
    EXPECT_EQ(factory::readModeLines(fourteen, "p", m, '.').message, "В файле p, 13 режимов. Максимум 12.");
    EXPECT_EQ(factory::readModeLines(std::vector<std::string>(13, "R1"), "p", m, '.').message, "");

    factory::SignalModes r;
    r.m[0] = {.R = 1, .U = 0, .amp = 1000, .ku = 1.0};
    r.m[1] = {.R = 1, .U = 1, .amp = 2600, .ku = 2.0};
    std::string text;
    // U1/U0 here is 2600 to 1000, 2.6, above the 2.4 the message names, so relamp gives -2; at
    // 2000, 2.0, it gives 1.
    EXPECT_EQ(factory::relamp(r, text), -2);
    EXPECT_EQ(text, "ERROR : U1/U0 > 2.4; ");
    r.m[1].amp = 2000;
    EXPECT_EQ(factory::relamp(r, text), 1);
    // A ku of -1 leaves too little data to compare; relamp still gives 1 and says so in text.
    r.m[1].ku = -1;
    EXPECT_EQ(factory::relamp(r, text), 1);
    EXPECT_EQ(text, "Не хватает данных для сравнения амплитуд");
}

}  // namespace
