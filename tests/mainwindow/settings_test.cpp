// The settings files: Kav.cfg written and read back, its keyword lines, and the files beside it.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include "common/startup_fixture.h"
#include "factory/run_state.h"
#include "link/devtypes.h"
#include "link/msgtab.h"
#include "lmaline/fmprolaz.h"
#include "mainwindow/fm_com.h"
#include "mainwindow/link_bridge.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_wiev.h"
#include "platform/delphi.h"
#include "production/fm_manufacture.h"
#include "service/prog.h"

namespace startuptest {
namespace {

// 35 positional lines that all convert, as a file of the writer holds them.
std::vector<std::string> validLines() {
    // Indexes 0 to 2 are the three folder lines, left empty, and index 4 holds 255. The loop adds
    // eleven FALSE lines, and the 19 values that follow bring the total to 35. Among them, index
    // 16 is the firmware speed 57600, index 30 the reply delay 0 and index 33 the tries, 10.
    std::vector<std::string> lines = {"", "", "", "0", "255"};
    for (int i = 6; i <= 16; ++i) lines.push_back("FALSE");
    lines.insert(lines.end(), {"57600", "FALSE", "", "0", "2", "2", "", "0", "1", "1", "1", "1", "1", "1",
                               "0", "TRUE", "TRUE", "10", "0"});
    return lines;
}

std::vector<std::string> withKeywords(std::vector<std::string> lines,
                                      std::initializer_list<const char*> keys) {
    // The keywords are added after the 35 positional lines, each on a line of its own, which is
    // the only place the reader treats them as keywords.
    lines.insert(lines.end(), keys.begin(), keys.end());
    return lines;
}

class SettingsTest : public ProgramTest {
protected:
    // Writes the file and runs the program's start up to the end of the start-up sequence.
    void startWith(const std::vector<std::string>& kav) {
        // The file is written before the start, so the read at the end of the start-up sequence
        // finds it.
        writeConfig("Kav.cfg", kav);
        startProgram();
        runStartTimer();
    }
    void restart() {
        // Destroying the windows and resetting the program's globals means every value checked
        // after a restart can only have come from the saved file.
        DestroyAllWindows();
        resetProgramState();
        startProgram();
        runStartTimer();
    }
};

TEST_F(SettingsTest, WriterAndReaderRestoreEverySetting) {
    const fs::path photos = exeDir / "фото";
    const fs::path snapshots = exeDir / "fot";
    fs::create_directories(photos);
    fs::create_directories(snapshots);
    ASSERT_TRUE(platform::writeTextLines(exeDir / "fw.ldr", {"image"}));
    startProgram();
    runStartTimer();

    form->DirEd->setText(QString::fromStdString(photos.string()));
    form->ODOpenFot.FileName = QString::fromStdString((snapshots / "ZAP1.FOT").string());
    Prog->Edit1->setText(QString::fromStdString((exeDir / "fw.ldr").string()));
    dev_link->MaxNum = static_cast<std::uint8_t>(120);
    FMVOptions->cbThickLn->setChecked(true);
    FMVOptions->RB144->setChecked(true);
    FMVOptions->CBN0NMax->setChecked(true);
    FMVOptions->CBASizeToN0Nmax->setChecked(true);
    Form7->BTAmpSigNorm->setChecked(true);
    FMVOptions->cbShowProlaz->setChecked(true);
    // Both start ticked: cleared here, so that the round trip shows a cleared box too.
    FMVOptions->cbp->setChecked(false);
    FMVOptions->cbShowAmpKr->setChecked(false);
    FMVOptions->cbsound->setChecked(true);
    spd_prog = 38400;
    FMVOptions->edNumW->setText("7");
    fmprolaz->cbchm->addItems({"a", "b", "c"});
    fmprolaz->cbchm->setCurrentIndex(2);
    com_par.parity = 1;
    com_par.stopbit = 0;
    fmManufacture->dirEd1->setText("/work/production");
    FMVOptions->PrlzSchInd = 1;  // a line set confirmed in the view options
    FMVOptions->edkusil->setText("1,5");
    FMVOptions->edkmulred->setText("2.25");
    FMVOptions->edkredmulas->setText("abc");
    FMVOptions->edkReduce->setText("0.5");
    fmManufacture->EdKU->setText("3.5");
    dev_link->TimeSearch = static_cast<std::uint8_t>(4);
    delay_com = 70;
    fl_anycom = true;
    fl_rereadcfg = false;
    rw_tries = 7;
    fmManufacture->PgCtrlOperations->setCurrentIndex(3);
    form->mmbt->setChecked(true);
    com_par.fl_spd = 96;
    com_par.flags = 3 | 0x10 | 0x80 | 0x1000;
    form->cbHiSpd->setChecked(true);
    // Saves everything set above in one write; each value is checked below after the restart.
    form->savecfg();

    std::string bytes;
    ASSERT_TRUE(platform::readFileBytes(configs() / "Kav.cfg", bytes));
    EXPECT_NE(bytes.find("\xF4\xEE\xF2\xEE\r\n"), std::string::npos) << "Windows-1251 with CR LF";
    // The writer puts six lines after the 35 positional ones.
    EXPECT_EQ(readConfig("Kav.cfg").size(), 41u);
    // The file's second line holds the folder of ODOpenFot's file, ending with a separator.
    EXPECT_EQ(readConfig("Kav.cfg")[1], snapshots.string() + "/");

    restart();
    // Reading the file makes none of the windows that are made when first used; their lines wait
    // for them (the checks below make them), and the station has its folder at once.
    EXPECT_EQ(Form7.built(), nullptr);
    EXPECT_EQ(fmprolaz.built(), nullptr);
    EXPECT_EQ(fmManufacture.built(), nullptr);
    EXPECT_EQ(manRun.man_dir, "/work/production");
    // The monitor's view made now has what the view options were given from the file.
    EXPECT_TRUE(fotwiev->fl_SigThickLn);
    EXPECT_FALSE(fotwiev->ShowProlazDec) << "near-zone lines shown only with the lines box ticked";
    EXPECT_EQ(form->DirEd->text().toStdString(), photos.string());
    EXPECT_EQ(dir_fot, snapshots.string() + "/") << "the folder as stored, with its final separator";
    EXPECT_EQ(Prog->Edit1->text().toStdString(), (exeDir / "fw.ldr").string()) << "the file, not its folder";
    // The firmware dialog starts in the folder of the stored file, here exeDir.
    EXPECT_EQ(Prog->OpenDialog1.InitialDir.toStdString(), exeDir.string());
    EXPECT_EQ(dev_link->MaxNum, 120);
    EXPECT_TRUE(FMVOptions->cbThickLn->isChecked());
    EXPECT_TRUE(FMVOptions->RB144->isChecked());
    EXPECT_FALSE(FMVOptions->RBAll->isChecked());
    EXPECT_TRUE(FMVOptions->CBN0NMax->isChecked());
    EXPECT_TRUE(FMVOptions->ASizeToN0NmaxCheck);
    EXPECT_TRUE(Form7->BTAmpSigNorm->isChecked());
    EXPECT_FALSE(FMVOptions->cbp->isChecked());
    EXPECT_TRUE(FMVOptions->cbShowProlaz->isChecked());
    EXPECT_FALSE(FMVOptions->cbShowAmpKr->isChecked());
    EXPECT_TRUE(FMVOptions->cbsound->isChecked());
    EXPECT_EQ(spd_prog, 38400);
    EXPECT_EQ(FMVOptions->edNumW->text(), "7");
    EXPECT_EQ(fmprolaz->schemindex, 2);
    EXPECT_EQ(com_par.parity, 1);
    EXPECT_EQ(fmCom->cbParity->currentIndex(), 1);
    EXPECT_EQ(com_par.stopbit, 0);
    EXPECT_EQ(fmCom->cbStopbit->currentIndex(), 0);
    EXPECT_EQ(fmManufacture->dirEd1->text(), "/work/production");
    EXPECT_EQ(FMVOptions->PrlzSchInd, 1);
    EXPECT_FLOAT_EQ(FMVOptions->kusil, 1.5f);
    EXPECT_FLOAT_EQ(FMVOptions->kredmul, 2.25f);
    // "abc" does not convert, so the factor reads back as -1.
    EXPECT_FLOAT_EQ(FMVOptions->kredmulAverage, -1.0f) << "not a number";
    EXPECT_FLOAT_EQ(FMVOptions->reduce, 0.5f);
    EXPECT_DOUBLE_EQ(fmManufacture->ku, 3.5);
    EXPECT_EQ(dev_link->TimeSearch, 4);
    EXPECT_EQ(delay_com, 70);
    EXPECT_TRUE(fl_anycom);
    EXPECT_FALSE(fl_rereadcfg);
    EXPECT_EQ(rw_tries, 7);
    EXPECT_EQ(fmCom->edWT->text(), "7");
    EXPECT_EQ(fmManufacture->PgCtrlOperations->currentIndex(), 3);
    EXPECT_TRUE(form->mmbt->isChecked());
    // A checked mmbt is stored as connection type 2. Code 96 shows as 115200 in cbBaud because the
    // rate is the code times 1200.
    EXPECT_EQ(com_contype, 2);
    EXPECT_EQ(com_par.fl_spd, 96);
    EXPECT_EQ(fmCom->cbBaud->currentText(), "115200");
    EXPECT_EQ(com_par.flags, 3 | 0x10 | 0x80 | 0x1000);
    EXPECT_TRUE(form->cbHiSpd->isChecked());
    // The link is made again with what was read.
    EXPECT_EQ(dev_link->dcb.BaudRate, 115200u);
    EXPECT_EQ(dev_link->dcb.Parity, 1);
    EXPECT_EQ(dev_link->dcb.StopBits, 0);
    EXPECT_EQ(dev_link->dcb.Flags, com_par.flags);
    EXPECT_EQ(dev_link->fl_bt, 1);
}

TEST_F(SettingsTest, EveryRtsModeReadsBackAsWritten) {
    startProgram();
    runStartTimer();
    // Each of the four RTS settings goes through a save and a read. Flags are set back to 3
    // between the two, so the value checked can only come from the file.
    for (std::uint16_t rts : {0x0000, 0x1000, 0x2000, 0x3000}) {
        com_par.flags = static_cast<std::uint16_t>(3 | rts);
        form->savecfg();
        com_par.flags = 3;
        runStartTimer();
        EXPECT_EQ(com_par.flags, 3 | rts) << "rts bits " << rts;
    }
}

// The values one keyword file must produce: connection type, baud code, UART flags and the
// high-speed box.
struct KeywordCase {
    const char* what;
    std::vector<std::string> lines;
    int contype;
    int baudCode;
    int flags;
    bool hiSpd;
};

TEST_F(SettingsTest, KeywordLinesSetTheInterfaceAndPortSettings) {
    std::vector<std::string> fskFolder = validLines();
    fs::create_directories(exeDir / "fsk_tests");
    fskFolder[0] = (exeDir / "fsk_tests").string();
    std::vector<std::string> baudInFolder = validLines();
    // Index 18 is a text line, so keywords written inside it must not be taken as keywords.
    baudInFolder[18] = "bluetooth baud 96";
    // Without a keyword, the expected values are type 0, code 8, flags 3 and the box ticked. "xon
    // 128" followed by "xon 0" and "dtr 16" gives 3 | 0x80 | 0x10 = 0x93. "rts 8192" gives 0x3003.
    const KeywordCase cases[] = {
        {"interface by keyword", withKeywords(validLines(), {"fsk"}), 1, 1, 3, true},
        {"a folder named fsk_tests is no keyword", withKeywords(fskFolder, {"rs485"}), 0, 8, 3, true},
        {"keywords inside a text line are none", withKeywords(baudInFolder, {"rs485"}), 0, 8, 3, true},
        {"bluetooth", withKeywords(validLines(), {"bluetooth"}), 2, 96, 3, true},
        {"a baud rate is no code", withKeywords(validLines(), {"baud 115200"}), 0, 8, 3, true},
        {"the code 96", withKeywords(validLines(), {"baud 96"}), 0, 96, 3, true},
        {"xon 0 clears nothing", withKeywords(validLines(), {"xon 128", "xon 0", "dtr 16"}), 0, 8, 0x93,
         true},
        {"an older file's rts", withKeywords(validLines(), {"rts 8192"}), 0, 8, 0x3003, true},
        {"hispd in any case", withKeywords(validLines(), {"HISPD 0"}), 0, 8, 3, false},
        {"no hispd line keeps the box ticked", validLines(), 0, 8, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startWith(c.lines);
        EXPECT_EQ(com_contype, c.contype);
        EXPECT_EQ(com_par.fl_spd, c.baudCode);
        EXPECT_EQ(com_par.flags, c.flags);
        EXPECT_EQ(form->cbHiSpd->isChecked(), c.hiSpd);
        // The rate is the code times 1200: code 8 gives 9600, 96 gives 115200 and 1 gives 1200.
        EXPECT_EQ(dev_link->dcb.BaudRate, static_cast<std::uint32_t>(c.baudCode) * 1200);
        EXPECT_EQ(dev_link->fl_fsk, c.contype == 1 ? 1 : 0);
        DestroyAllWindows();
        // The next case starts from a reset program, so one case's keywords cannot carry over into
        // the next.
        resetProgramState();
    }
}

TEST_F(SettingsTest, FirmwareSpeedIsOneOfTheTwoHighSpeeds) {
    // Index 16 is the firmware speed. Only 38400 is taken as written: the rate 115200 and a
    // non-number both give 57600.
    const std::pair<const char*, int> cases[] = {{"115200", 57600}, {"38400", 38400}, {"x", 57600}};
    for (const auto& [text, expected] : cases) {
        auto lines = validLines();
        lines[16] = text;
        startWith(lines);
        EXPECT_EQ(spd_prog, expected) << text;
        DestroyAllWindows();
    }
}

TEST_F(SettingsTest, UartFlagsFileOutweighsTheKeywordsOnlyWhenComplete) {
    // The 15 names stand for bits 0 to 14 in this order. describe writes each name followed by
    // that bit's value and ends with "end", so 0x1011 sets binary, DtrContolL and fRtsControlL.
    const std::vector<std::string> names = {
        "binary : ",       "parity : ",       "TxCts : ",          "TxDtr : ",
        "DtrContolL : ",   "DtrContolH : ",   "Drt sensitivity: ", "TxContinueOnXoff : ",
        "OutX : ",         "InX : ",          "ErrorChar : ",      "fNull : ",
        "fRtsControlL : ", "fRtsControlH : ", "fAbortOnError : ",
    };
    auto describe = [&](std::uint32_t bits) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < names.size(); ++i)
            lines.push_back(names[i] + ((bits >> i) & 1 ? "1" : "0"));
        lines.push_back("end");
        return lines;
    };
    auto capitals = describe(0x0001);
    // Names are matched in any case, so "BINARY : 1" still sets bit 0.
    capitals[0] = "BINARY : 1";
    auto tooShort = describe(0x0011);
    // Without the closing "end" only 15 lines remain, and the whole file is refused with -1.
    tooShort.pop_back();
    auto empty = describe(0x0011);
    // A name with no value after it refuses the whole file, even though every other line is
    // complete.
    empty[0] = "binary : ";
    auto unnamed = describe(0x0011);
    // The DtrContolL line loses its name, so bit 4 stays clear and 0x0011 reads as 0x0001.
    unnamed[4] = "something else 1";
    struct UartCase {
        const char* what;
        std::vector<std::string> file;
        int expected;
    };
    const UartCase cases[] = {
        {"complete", describe(0x1011), 0x1011},
        {"names in capitals", capitals, 0x0001},
        {"fifteen lines", tooShort, -1},
        {"a name without a value", empty, -1},
        {"a line without its name leaves the bit clear", unnamed, 0x0001},
    };
    startProgram();
    for (const auto& c : cases) {
        writeConfig("uart_flags.txt", c.file);
        // readuartflags is called on its own here, before any start-up read, with each file
        // written over the last.
        EXPECT_EQ(form->readuartflags(), c.expected) << c.what;
    }
    fs::remove(configs() / "uart_flags.txt");
    EXPECT_EQ(form->readuartflags(), -1) << "missing";
    // With the file missing, fmCom's btfromfile button is shown.
    EXPECT_FALSE(fmCom->btfromfile->isHidden());

    // A complete file takes the place of the xon and dtr keywords, which would otherwise have
    // given 0x93. Its 0x1001 also reaches the link's dcb.
    writeConfig("uart_flags.txt", describe(0x1001));
    writeConfig("Kav.cfg", withKeywords(validLines(), {"xon 128", "dtr 16"}));
    runStartTimer();
    EXPECT_EQ(uart_flags, 0x1001);
    EXPECT_EQ(com_par.flags, 0x1001);
    EXPECT_EQ(dev_link->dcb.Flags, 0x1001u);
}

TEST_F(SettingsTest, BluetoothPasswordIsTakenOnlyInItsRange) {
    const std::pair<const char*, int> cases[] = {
        {"9999", 9999}, {"10000", 1234}, {"abc", 1234}, {"-5", 1234}};
    for (const auto& [text, expected] : cases) {
        // btpas is set to 1234 before each start. 9999 is taken, while 10000, -5 and a non-number
        // leave 1234.
        btpas = 1234;
        writeConfig("btpas.txt", {text});
        startProgram();
        runStartTimer();
        EXPECT_EQ(btpas, expected) << text;
        DestroyAllWindows();
    }
}

TEST_F(SettingsTest, TheEditorsSchemeChoiceOutlivesASessionInWhichItsSchemesWereNeverListed) {
    auto lines = validLines();
    // Index 19 is the editor's scheme. It is restored as 3 although cbchm stays empty, and the
    // save writes schemindex back rather than the empty combo's index.
    lines[19] = "3";
    startWith(lines);
    ASSERT_EQ(fmprolaz->schemindex, 3);
    ASSERT_EQ(fmprolaz->cbchm->count(), 0) << "the editor has not opened in a production mode";
    form->savecfg();
    EXPECT_EQ(readConfig("Kav.cfg")[19], "3");
}

// A save changes no value that nobody changed: the snapshot folder, the view options' line set
// and four factors and the production KU come back as read, whether the settings are saved at
// once, after the monitor showed, or after the view options were confirmed with OK; with either
// decimal mark, and with a factor of two decimals.
TEST_F(SettingsTest, ASaveKeepsEveryValueThatWasNotChanged) {
    const fs::path snapshots = exeDir / "fot";
    fs::create_directories(snapshots);
    auto lines = validLines();
    // Index 1 is the snapshot folder and index 23 the view options' line set. The factors below
    // fill indexes 24 to 28, and the last one uses a comma.
    lines[1] = snapshots.string() + "/";
    lines[23] = "1";
    const char* const factors[] = {"1.5", "2.25", "6", "50", "1,25"};  // lines 25 to 29
    for (int i = 0; i < 5; ++i) lines[24 + i] = factors[i];
    const char savedMark = dec_sep;
    for (const char mark : {'.', ','}) {
        SCOPED_TRACE(std::string("decimal mark ") + mark);
        writeConfig("Kav.cfg", lines);
        startProgram();
        // The mark is set after startProgram and before the read, so the read and every save below
        // use it.
        dec_sep = mark;
        runStartTimer();
        ASSERT_EQ(dec_sep, mark);
        const auto savedAsRead = [&](const char* when) {
            SCOPED_TRACE(when);
            form->savecfg();
            const auto saved = readConfig("Kav.cfg");
            ASSERT_GE(saved.size(), 35u);
            EXPECT_EQ(saved[1], lines[1]) << "the snapshot folder";
            EXPECT_EQ(saved[23], "1") << "the line set";
            // Compared as numbers, so "1,25" saved as "1.25" under a point mark still counts as
            // kept.
            for (int i = 24; i < 29; ++i)
                EXPECT_DOUBLE_EQ(strtofloatdefx(saved[i], -1), strtofloatdefx(lines[i], -1))
                    << "line " << i + 1 << ": " << saved[i];
        };
        savedAsRead("saved at once");
        Form7->show();
        Form7->hide();
        savedAsRead("after the monitor showed");
        FMVOptions->show();
        // OK takes the values from the option fields. The factors checked next are the file's, so
        // the fields held the values read.
        FMVOptions->okClick();
        EXPECT_FLOAT_EQ(FMVOptions->kusil, 1.5f);
        EXPECT_FLOAT_EQ(FMVOptions->kredmul, 2.25f);
        EXPECT_FLOAT_EQ(FMVOptions->kredmulAverage, 6.0f);
        EXPECT_FLOAT_EQ(FMVOptions->reduce, 50.0f);
        EXPECT_EQ(FMVOptions->PrlzSchInd, 1);
        savedAsRead("after the view options' OK");
        DestroyAllWindows();
        resetProgramState();
    }
    // The mark is put back so later tests do not run with the last one tried.
    dec_sep = savedMark;
}

TEST_F(SettingsTest, BadValueKeepsItsSettingAndTheStartGoesOn) {
    auto lines = validLines();
    // Each bad line is logged with the file's name and its line, and the setting keeps the value
    // set before the read: the box stays ticked and schemindex stays 4.
    lines[5] = "maybe";  // line 6, a Boolean without default
    lines[19] = "x";     // line 20, an integer without default
    lines[16] = "38400";
    lines[33] = "8";
    startProgram();
    FMVOptions->cbThickLn->setChecked(true);
    fmprolaz->schemindex = 4;
    writeConfig("Kav.cfg", lines);
    runStartTimer();
    const std::string file = (configs() / "Kav.cfg").string();
    EXPECT_TRUE(logHasPrefix(file + ", line 6: "));
    EXPECT_TRUE(logHasPrefix(file + ", line 20: "));
    EXPECT_TRUE(FMVOptions->cbThickLn->isChecked());
    EXPECT_EQ(fmprolaz->schemindex, 4);
    // Index 16 gives 38400 and index 33 gives 8, so the read went on past both bad lines.
    EXPECT_EQ(spd_prog, 38400) << "the lines after the bad ones are read";
    EXPECT_EQ(rw_tries, 8);
    EXPECT_TRUE(logHasPrefix(msg(46))) << "the command line is still captured";
    EXPECT_TRUE(form->tcmdln->isActive());
}

TEST_F(SettingsTest, ReplyDelayOutsideItsRangeKeepsTheDefaultAndIsLogged) {
    struct Case {
        const char* text;
        int expected;
        bool logged;
    };
    // Delays from 0 to 5000 are taken. Anything outside that range keeps 50 and is logged. A
    // non-number reads as 0 without a log line.
    const Case cases[] = {
        {"2000000000", 50, true},  // every exchange would wait it, and a close with it
        {"5001", 50, true},        // one past the longest
        {"-1", 50, true},          // a negative delay would cut the reply time short
        {"5000", 5000, false},     // the longest
        {"0", 0, false},           // none
        {"x", 0, false},           // not a number: 0, as the line always read
    };
    for (const Case& c : cases) {
        auto lines = validLines();
        lines[30] = c.text;  // line 31
        startWith(lines);
        EXPECT_EQ(delay_com, c.expected) << c.text;
        EXPECT_EQ(logHasPrefix((configs() / "Kav.cfg").string() + ", line 31: "), c.logged) << c.text;
        EXPECT_EQ(rw_tries, 10) << "the lines after it are read";
        DestroyAllWindows();
        resetProgramState();
        // The log is removed between cases, so the logged check sees only this case's start.
        fs::remove(configs() / "log.txt");
    }
}

TEST_F(SettingsTest, UnreadableFileGivesTheDefaultsAndTheStartGoesOn) {
    // A folder under the file's name makes every open fail. The start logs "cannot be read", keeps
    // MaxNum at 40 and mm485 checked, and goes on.
    fs::create_directories(configs() / "Kav.cfg");  // exists, but no file can be opened there
    startProgram();
    runStartTimer();
    EXPECT_TRUE(logHasPrefix((configs() / "Kav.cfg").string() + ": cannot be read"));
    EXPECT_EQ(dev_link->MaxNum, 40);
    EXPECT_TRUE(form->mm485->isChecked());
    EXPECT_TRUE(logHasPrefix(msg(46)));
    EXPECT_TRUE(form->tcmdln->isActive());
}

TEST_F(SettingsTest, ShortFileLeavesTheLinkAndTheLaterSettings) {
    // The file ends after three lines, so DirEd takes the first line while the link is not
    // rebuilt: its flags stay 131 and MaxNum stays 255.
    startWith({exeDir.string(), "", ""});
    EXPECT_EQ(form->DirEd->text().toStdString(), exeDir.string());
    EXPECT_EQ(dev_link->MaxNum, 255);
    EXPECT_EQ(dev_link->dcb.Flags, 131u) << "not re-created";
}

TEST_F(SettingsTest, FileNameCaseDoesNotMatter) {
    auto lines = validLines();
    lines[4] = "77";
    // Index 4 holds MaxNum. The file written as KAV.CFG is found by the start-up read.
    writeConfig("KAV.CFG", lines);
    startProgram();
    runStartTimer();
    EXPECT_EQ(dev_link->MaxNum, 77);
    dev_link->MaxNum = static_cast<std::uint8_t>(78);
    form->savecfg();
    int files = 0;
    // The save goes into the existing file, so exactly one name matching kav.cfg in any case
    // remains, and its fifth line holds 78.
    for (const auto& e : fs::directory_iterator(configs()))
        files += platform::SameText(e.path().filename().string(), "kav.cfg") ? 1 : 0;
    EXPECT_EQ(files, 1);
    EXPECT_EQ(readConfig("KAV.CFG")[4], "78");
}

TEST_F(SettingsTest, ReadingNeverWritesTheFileButTheOperatorsPageChangeDoes) {
    auto lines = validLines();
    lines[22] = "/work/production";
    // Index 34 holds the production page index, read here as 2.
    lines[34] = "2";
    writeConfig("Kav.cfg", lines);
    std::string before;
    ASSERT_TRUE(platform::readFileBytes(configs() / "Kav.cfg", before));
    // A hand-edited file with LF ends would come out with CR LF if it were written.
    std::string lf;
    for (const auto& l : lines) lf += l + "\n";
    // Written with LF ends only; identical bytes after the start show that the read wrote nothing.
    ASSERT_TRUE(platform::writeFileAtomic(configs() / "Kav.cfg", lf));
    startProgram();
    runStartTimer();
    std::string after;
    ASSERT_TRUE(platform::readFileBytes(configs() / "Kav.cfg", after));
    EXPECT_EQ(after, lf);
    EXPECT_EQ(fmManufacture->PgCtrlOperations->currentIndex(), 2);

    fmManufacture->PgCtrlOperations->setCurrentIndex(4);
    // Changing the page writes the file at once, with no savecfg call.
    EXPECT_EQ(readConfig("Kav.cfg")[34], "4");
}

TEST_F(SettingsTest, FailedWriteIsReported) {
    startProgram();
    // A folder under the name makes the write fail. Exactly one dialog is asked, and its text
    // begins with message 93 followed by a space.
    fs::create_directories(configs() / "Kav.cfg");
    form->savecfg();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].text.rfind(msg(93) + " ", 0), 0u);
}

// Folder names whose Windows-1251 bytes are UTF-8 as well ("Ві" is C2 B3 there, which reads as
// "³"; "Т°C" as "ҰC"): a save and the next start keep every one, so that the save after that
// writes it again rather than the logs folder in its place.
TEST_F(SettingsTest, FolderNamesReadBackAsSavedWhateverTheirCodePageBytes) {
    // Whole paths whose Windows-1251 bytes are UTF-8 (a line with one byte that is not reads as
    // Windows-1251, and back as it was).
    const fs::path photos = exeDir / "Т°C";
    const fs::path snapshots = exeDir / "Ві";
    const fs::path firmware = exeDir / "Ві Т°C";
    for (const fs::path& p : {photos, snapshots, firmware}) fs::create_directories(p);
    startProgram();
    runStartTimer();
    form->DirEd->setText(QString::fromStdString(photos.string()));
    form->ODOpenFot.FileName = QString::fromStdString((snapshots / "ZAP1.FOT").string());
    Prog->Edit1->setText(QString::fromStdString(firmware.string()));
    form->savecfg();

    // Each of the three folders must come back whole. The log must not show a folder of the file
    // taken for a missing one.
    restart();
    EXPECT_EQ(form->DirEd->text().toStdString(), photos.string());
    EXPECT_EQ(dir_fot, snapshots.string() + "/");
    EXPECT_EQ(Prog->OpenDialog1.InitialDir.toStdString(), firmware.string());
    EXPECT_FALSE(logHasPart("not found")) << "no folder of the file was taken for a missing one";
    // A second save writes the same three paths again, with the snapshot folder keeping its final
    // separator.
    form->savecfg();
    const auto lines = readConfig("Kav.cfg");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], photos.string());
    EXPECT_EQ(lines[1], snapshots.string() + "/");
    EXPECT_EQ(lines[2], firmware.string());
}

// A stored folder that is gone is replaced at the start, and the log names it, with its line and
// the folder taken in its place: the next save keeps that one.
TEST_F(SettingsTest, AStoredFolderThatIsGoneIsNamedInTheLog) {
    const std::string gone = (exeDir / "ушла").string();
    // Indexes 0 and 1 fall back to the logs subfolder and index 2 falls back to exeDir. The log
    // line names the file, the line, the folder taken in its place and the folder that is gone.
    const struct {
        std::size_t index;     // of the line in the file
        std::string fallback;  // what stands in for the folder
    } cases[] = {{0, exesubdir("logs")}, {1, exesubdir("logs")}, {2, exeDir.string()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index + 1);
        auto lines = validLines();
        lines[c.index] = gone;
        startWith(lines);
        const std::string named = (configs() / "Kav.cfg").string() + ", line " + std::to_string(c.index + 1) +
                                  ": not found, " + c.fallback + " taken in its place: " + gone;
        EXPECT_TRUE(logHas(named)) << named;
        DestroyAllWindows();
        resetProgramState();
        // The log is removed after each case, so a case cannot match a line written by an earlier
        // one.
        fs::remove(configs() / "log.txt");
    }
    // validLines leaves the three folder lines empty, so this start replaces nothing and logs
    // nothing about it.
    startWith(validLines());
    EXPECT_FALSE(logHasPart("taken in its place")) << "empty lines name nothing";
}

}  // namespace
}  // namespace startuptest
