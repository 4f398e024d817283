// Reading the controls into a run, the folder layout, the amplitude tables and the configuration
// files of the production window.
#include <QPushButton>
#include <QTabWidget>
#include <fstream>

#include "common/temp_dir.h"
#include "link/globals.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "production/window_fixture.h"

namespace prodtest {
namespace {

namespace fs = std::filesystem;

using GetPar = WindowTest;

// GetPar returns one flag for each missing input, ORed together; 0 means nothing is missing.
TEST_F(GetPar, MissingInputsGiveTheirFlags) {
    // Nothing ticked: no point, no number, no operation.
    EXPECT_EQ(w->GetPar(), kNoUR | kNoVnum | kNoOperation);

    // The range boxes are no operation; the point and number are there.
    w->cbUR[0]->setChecked(true);
    w->cbVnum->setEditText("12");
    SetCheckedSilent(w->cbrange1, true);
    SetCheckedSilent(w->cbrange2, true);
    EXPECT_EQ(w->GetPar(), kNoOperation);
    EXPECT_EQ(manRun.man_vnum, 12);

    // A capture with no snapshot count empties the count.
    SetCheckedSilent(w->CBFot, true);
    // A count of 0 is treated as no count: GetPar empties the field and flags it, yet still
    // records the capture in man_ops.
    w->EdNumFot->setText("0");
    EXPECT_EQ(w->GetPar(), kNoSnapshotCount);
    EXPECT_TRUE(w->EdNumFot->text().isEmpty());
    EXPECT_TRUE(manRun.man_ops.test(opFot));
}

TEST_F(GetPar, VnumRules) {
    w->cbUR[5]->setChecked(true);
    SetCheckedSilent(w->cbNorm, true);
    // A number that is not a number is flagged, and the field is emptied.
    w->cbVnum->setEditText("abc");
    EXPECT_EQ(w->GetPar(), kNoVnum);
    EXPECT_TRUE(w->cbVnum->currentText().isEmpty());
    // With every number chosen, the bad number is no longer needed and man_vnum is 0.
    SetCheckedSilent(w->CheckBoxAll, true);
    EXPECT_EQ(w->GetPar(), 0) << "all numbers: no VNum wanted";
    EXPECT_EQ(manRun.man_vnum, 0);
    SetCheckedSilent(w->CheckBoxAll, false);
    SetCheckedSilent(w->cbsvn, true);
    EXPECT_EQ(w->GetPar(), 0) << "numbering a bus needs no VNum";
}

TEST_F(GetPar, RunParameters) {
    // The page first: leaving the snapshot page unticks its boxes.
    w->PgCtrlOperations->setCurrentWidget(w->tsflashdop);
    w->cbUR[4 * 3 + 3]->setChecked(true);  // cb16: U 3, R 4
    w->cbVnum->setEditText("7");
    w->cbDevType->setCurrentIndex(getdevindexbycode(13));
    w->cbDir->setCurrentIndex(kKo6);
    SetCheckedSilent(w->cbl0, true);
    // The comma is read as a decimal point. 2000.5 plus the flange width of 12.5, stored one above
    // model 13's table row, gives the 2013 checked below.
    w->edL->setText("2000,5");
    w->flangeW[getdevindexbycode(13) + 1] = 12.5;
    w->EdKU->setText("6.52");
    w->edzn->setText("55");  // its handler sets the range edits
    w->ednmax1->setText("300");
    EXPECT_EQ(w->GetPar(), 0);
    EXPECT_TRUE(manRun.man_ur[3][4]);
    EXPECT_FALSE(manRun.man_ur[0][1]);
    EXPECT_EQ(manRun.man_tip, 13);
    EXPECT_FLOAT_EQ(manRun.man_dist, 2013.0f) << "the flange is added at ko6 with the zero level";
    EXPECT_DOUBLE_EQ(w->ku, 6.52);
    EXPECT_EQ(manRun.man_tol, 5);
    EXPECT_EQ(manRun.man_nmax1, 300);
    EXPECT_TRUE(manRun.man_ops.test(kKo6));
    EXPECT_TRUE(manRun.man_ops.test(opZn)) << "the factory number on its page";

    // A KU that is not a number falls back to 1, and a model name not in the list leaves man_tip
    // at -1.
    w->EdKU->setText("x");
    w->cbDevType->setEditable(true);
    w->cbDevType->setEditText("no such model");
    w->GetPar();
    EXPECT_DOUBLE_EQ(w->ku, 1);
    EXPECT_EQ(manRun.man_tip, -1);
}

// Both folder fields are set through the platform's folder dialog, which starts in the field's
// folder: a folder typed that does not exist is created after the question, a cancel or a
// refusal leaves the field as it was.
TEST_F(GetPar, FolderButtonsChooseThroughTheFolderDialog) {
    testutil::TempDir dir;
    platform::setExecutableDirForTesting(dir.path());  // the firmware folder's change saves vl.txt
    const struct {
        const char* button;
        platform::DirectoryEdit* field;
    } cases[] = {{"dirEd1Browse", w->dirEd1}, {"dirfzBrowse", w->dirfz}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto* browse = w->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(browse, nullptr);
        const fs::path made = dir.path() / c.button;
        // The field starts at the temp folder, and the dialog must open there.
        c.field->InitialDir = QString::fromStdString(dir.path().string());
        c.field->setText(c.field->InitialDir);
        dialogs.clear();
        // Queued answers: the folder to pick, then Yes to the question whether to create it.
        dialogs.answerFolder(made.string());
        dialogs.answer(platform::DialogAnswer::Yes);
        browse->click();
        ASSERT_EQ(dialogs.folderRequests().size(), 1u);
        EXPECT_EQ(dialogs.folderRequests()[0].initialDir, dir.path().string());
        EXPECT_TRUE(fs::is_directory(made));
        // The field takes the canonical path of the new folder, and its starting folder follows
        // it.
        EXPECT_EQ(c.field->text().toStdString(), fs::canonical(made).string());
        EXPECT_EQ(c.field->InitialDir, c.field->text());

        browse->click();  // cancelled
        dialogs.answerFolder((dir.path() / "refused").string());
        dialogs.answer(platform::DialogAnswer::No);
        browse->click();
        // There are three folder requests in all, and the second already starts in the folder made
        // by the first click.
        EXPECT_EQ(dialogs.folderRequests().size(), 3u);
        EXPECT_EQ(dialogs.folderRequests()[1].initialDir, fs::canonical(made).string());
        EXPECT_EQ(c.field->text().toStdString(), fs::canonical(made).string());
        // Answering No to creating it leaves the field as it was and makes no folder.
        EXPECT_FALSE(fs::exists(dir.path() / "refused"));
    }
    platform::setExecutableDirForTesting({});
}

using Layout = WindowTest;

TEST_F(Layout, GetDirForms) {
    const std::string name = getdevname(12);
    struct Case {
        std::string root, dir;
        int action, range;
        std::string expect;
    };
    // After the folder come the number 1205, the action, the range, model 12, and 2 and 3 for the
    // u and r levels. A trailing slash on the root is not doubled, and range 2 adds 2 to okno and
    // oslo but not to ko30. Action 1 goes down to u and r, 10 stops at the named folder, 4 and 22
    // at the unit, 17 at the model and 3 at the root.
    const Case cases[] = {
        {"/w", "okno", 1, 1, "/w/" + name + "/1205/okno/u2/r3"},
        {"/w/", "okno", 1, 1, "/w/" + name + "/1205/okno/u2/r3"},
        {"/w", "okno", 1, 2, "/w/" + name + "/1205/okno2/u2/r3"},
        {"/w", "ko30", 1, 2, "/w/" + name + "/1205/ko30/u2/r3"},
        {"/w", "oslo", 2, 2, "/w/" + name + "/1205/oslo2"},
        {"/w", "ko", 10, 1, "/w/" + name + "/1205/ko"},
        {"/w", "ko", 4, 1, "/w/" + name + "/1205"},
        {"/w", "ko", 22, 1, "/w/" + name + "/1205"},
        {"/w", "ko", 17, 1, "/w/" + name},
        {"/w", "ko", 3, 1, "/w/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w->Get_Dir(c.root, c.dir, 1205, c.action, c.range, 12, 2, 3), c.expect)
            << c.dir << " " << c.action;
    // In experiment mode the model and number levels are left out.
    w->cbexperiment->setChecked(true);
    EXPECT_EQ(w->Get_Dir("/w", "okno", 1205, 1, 1, 12, 2, 3), "/w/okno/u2/r3");
}

TEST_F(Layout, ModelOutsideTheTableNamesNoFolder) {
    // A code outside the model table gives an empty model name, so the path keeps a double slash
    // before the number.
    for (int code : {-1, 45, 300}) EXPECT_EQ(w->Get_Dir("/w", "ko", 5, 4, 1, code, 0, 1), "/w//5") << code;
}

TEST(Readampl, Fixtures) {
    testutil::TempDir dir;
    const auto file = [&](const std::string& name, const std::vector<std::string>& lines) {
        platform::writeTextLines(dir / name, lines);
        return (dir / name).string();
    };
    // Values are stored at [REG - 1][Usil][0]: REG 2 with Usil 1 fills t[1][1][0], and REG 4 with
    // Usil 3 fills t[3][3][0].
    TAmplTable t{};
    t[3][3][1] = 7;  // only the first value of a cell is touched
    // The three keys may stand on separate lines or share one, and a comma is read as a decimal
    // point.
    EXPECT_EQ(
        readampl(file("a.txt", {"Usil = 1", "REG = 2", "Amp = 123,5;", "REG = 4 Usil = 3 Amp =  99.25"}), t),
        0);
    EXPECT_DOUBLE_EQ(t[1][1][0], 123.5);
    EXPECT_DOUBLE_EQ(t[3][3][0], 99.25);
    EXPECT_DOUBLE_EQ(t[3][3][1], 7);
    EXPECT_DOUBLE_EQ(t[0][0][0], 0);

    // readampl returns 0 for the first file, 2 for each of the three bad ones and 1 when the file
    // does not exist; a failure keeps what was stored before it.
    EXPECT_EQ(readampl(file("b.txt", {"REG = 1", "Usil = 0", "Amp = 10", "REG = 5", "Amp = 20"}), t), 2);
    EXPECT_DOUBLE_EQ(t[0][0][0], 10) << "values read before stay";
    EXPECT_EQ(readampl(file("c.txt", {"Usil = 4"}), t), 2);
    EXPECT_EQ(readampl(file("d.txt", {"Amp = abc"}), t), 2);
    EXPECT_EQ(readampl((dir / "none.txt").string(), t), 1);
}

TEST(ConfigFiles, ManDev) {
    std::array<std::uint16_t, 5> a{}, a2{}, def{960, 960, 960, 960, 960};
    std::vector<std::string> shown;
    // Only the first line is read into a. The three-field second line stops the reading, so a2 and
    // the defaults stay as given, and one shown line lists the four values read.
    EXPECT_EQ(parseManDev({"1000 2000 3000 4000", "10 20 30", "1 2 3 4"}, a, a2, def, &shown).linesRead, 1);
    EXPECT_EQ(a[3], 4000);
    EXPECT_EQ(a2[0], 0) << "a line of three fields ends the reading";
    EXPECT_EQ(def[2], 960);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "DEV kav57   : 1000 2000 3000 4000 ");
}

TEST_F(WindowTest, ManDevWarnsAlsoForAZeroDefault) {
    testutil::TempDir dir;
    std::filesystem::create_directories(dir / "configs");
    platform::setExecutableDirForTesting(dir.path());
    struct Case {
        std::vector<std::string> lines;
        bool warned;
    };
    // A zero among the values warns whether the file has one line or three; three lines of nonzero
    // values give no warning.
    const Case cases[] = {
        {{"960 960 0 960"}, true},
        {{"1000 2000 3000 4000", "1 1 1 1", "960 0 960 960"}, true},
        {{"1000 2000 3000 4000", "1 1 1 1", "960 960 960 960"}, false},
    };
    for (const Case& c : cases) {
        platform::writeTextLines(dir / "configs" / "man_dev.txt", c.lines);
        dialogs.clear();
        w->mandev_init();
        EXPECT_EQ(dialogs.asked().size(), c.warned ? 1u : 0u) << c.lines.back();
    }
    std::filesystem::remove(dir / "configs" / "man_dev.txt");
    dialogs.clear();
    // A missing file also warns, and the first default is 960 afterwards.
    w->mandev_init();
    EXPECT_EQ(dialogs.asked().size(), 1u) << "no file";
    EXPECT_EQ(w->adev_def[0], 960);
    platform::setExecutableDirForTesting({});
}

TEST(ConfigFiles, DistanceTables) {
    // Defaults are stored one above the model's table row, and t[0] belongs to no model and stays
    // 0.
    std::array<double, 39> t = lptlkDefaults();
    const int row12 = getdevindexbycode(12);
    EXPECT_DOUBLE_EQ(t[row12 + 1], 2919);
    EXPECT_DOUBLE_EQ(t[getdevindexbycode(42) + 1], 3104.5);
    std::vector<std::string> lines(38, "");
    lines[0] = "3215,5;6-3";
    lines[1] = "12000;7-2f";
    lines[2] = "3000";
    // Each line is a value, a semicolon and more text. 3215,5 is read with its comma as a decimal
    // point, while 12000 and a line with no semicolon leave rows 2 and 3 at their default of 3216.
    parseDistanceTable(lines, t.data() + 1, 38, '.');
    EXPECT_DOUBLE_EQ(t[1], 3215.5);
    EXPECT_DOUBLE_EQ(t[2], 3216) << "out of range keeps the default";
    EXPECT_DOUBLE_EQ(t[3], 3216) << "no ';' keeps the default";
    EXPECT_DOUBLE_EQ(t[0], 0) << "a name outside the table";
}

TEST(ConfigFiles, F0DevWordOrderAndRows) {
    std::array<std::array<std::uint16_t, 4>, kModelCodes> f{};
    std::vector<std::string> lines(38, "f0=100 f1=110 f2=120 f3=130");
    lines[5] = "f0=245 f1=250 f2=255 f3=260";
    parseF0Dev(lines, f);
    // Of the four values on a line, f2 and f3 are stored swapped, so 245 250 255 260 becomes 245,
    // 250, 260, 255.
    EXPECT_EQ(f[5], (std::array<std::uint16_t, 4>{245, 250, 260, 255}));
    EXPECT_EQ(f[37][0], 100);
    // A file fills only as many model rows as it has lines.
    EXPECT_EQ(f[44][0], 0) << "a 38-line file leaves the later models at zero";
    lines.resize(45, "f0=200 f1=201 f2=202 f3=203");
    parseF0Dev(lines, f);
    EXPECT_EQ(f[44], (std::array<std::uint16_t, 4>{200, 201, 203, 202})) << "every model code has its row";
}

TEST(Numbering, VnumRule) {
    // The model code is written ahead of the number, padded to two digits: 12 and 5 give 1205, 65
    // and 245 give 65245, and model 0 leaves the number as it is.
    EXPECT_EQ(vnumFor(12, 5), 1205u);
    EXPECT_EQ(vnumFor(12, 45), 1245u);
    EXPECT_EQ(vnumFor(0, 7), 7u);
    EXPECT_EQ(vnumFor(0, 45), 45u);
    EXPECT_EQ(vnumFor(65, 245), 65245u);
}

TEST_F(WindowTest, RepAddAndLogwait) {
    testutil::TempDir dir;
    const std::string path = (dir / "a" / "b").string();
    // Flag 0 writes report.txt and flag 1 writes report1.txt in the given folder, which is created
    // with its parents. The later calls add to the same file, and its lines end in CR LF.
    w->rep_add(path, "one", 0);
    w->rep_add(path, "two", 1);
    w->rep_add(path, "three", 1);
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(path + "/report.txt", lines));
    EXPECT_EQ(lines, std::vector<std::string>{"one"});
    ASSERT_TRUE(platform::readTextLines(path + "/report1.txt", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"two", "three"}));
    std::string bytes;
    platform::readFileBytes(path + "/report1.txt", bytes);
    EXPECT_EQ(bytes, "two\r\nthree\r\n");

    // logwait(true) adds a Waiting line, and logwait(false) removes it only while it is still the
    // last line of the memo.
    w->logwait(true);
    w->logwait(false);
    EXPECT_FALSE(memoHas("Waiting..."));
    w->logwait(true);
    w->mlog->Add("another");
    w->logwait(false);
    EXPECT_TRUE(memoHas("Waiting...")) << "only a last line is taken off";
}

}  // namespace
}  // namespace prodtest

namespace prodtest {
namespace {

TEST_F(WindowTest, VnumListFromTheUnitFolders) {
    testutil::TempDir dir;
    const std::string model = getdevname(12);
    // The list takes only the folders named 7 and 12; abc and 0 are left out, and 7 comes before
    // 12 as a number.
    for (const char* n : {"12", "7", "abc", "0"}) std::filesystem::create_directories(dir / model / n);
    manRun.man_dir = dir.path().string();
    w->cbDevType->setCurrentIndex(getdevindexbycode(12));
    manRun.man_vnum = 0;
    w->Fill_cbVnum();
    ASSERT_EQ(w->cbVnum->count(), 2);
    EXPECT_EQ(w->cbVnum->itemText(0), "7");
    EXPECT_EQ(w->cbVnum->itemText(1), "12");
    // With man_vnum at 0 the first entry is chosen; a man_vnum with no folder, like 1205 below, is
    // still shown as the current text.
    EXPECT_EQ(w->cbVnum->currentText(), "7");
    manRun.man_vnum = 1205;
    w->Fill_cbVnum();
    EXPECT_EQ(w->cbVnum->currentText(), "1205");
}

TEST_F(WindowTest, HardwareConfigFolderIsRemembered) {
    testutil::TempDir dir;
    std::filesystem::create_directories(dir / "configs");
    std::filesystem::create_directories(dir / "fz");
    platform::setExecutableDirForTesting(dir.path());
    w->cbUR[0]->setChecked(true);
    w->cbVnum->setEditText("5");
    w->PgCtrlOperations->setCurrentWidget(w->tsflashdop);
    SetCheckedSilent(w->cbWFZ, true);
    // The file dialog answers with a file in the fz folder, and that folder is written into
    // mandir.txt.
    dialogs.answerFile((dir / "fz" / "a.fzg").string());
    w->btDOClick();
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(dir / "configs" / "mandir.txt", lines));
    EXPECT_EQ(lines, std::vector<std::string>{(dir / "fz").string()});
    w->odfz.InitialDir.clear();
    // LoadPar reads mandir.txt back into the starting folder of the hardware configuration dialog.
    w->LoadPar();
    EXPECT_EQ(w->odfz.InitialDir.toStdString(), (dir / "fz").string());
    platform::setExecutableDirForTesting({});
}

}  // namespace
}  // namespace prodtest
