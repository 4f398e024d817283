// The test windows' shared tables without a sensor: configuration files by position, key
// filters, the enabling by the identified sensor, the identification lines, the self-test lines
// and the finish signal.
#include "testwindows/frame_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/textfile.h"
#include "testwindows/bench_steps.h"
#include "testwindows/frame_config.h"

namespace {

namespace fs = std::filesystem;
using namespace testwin;

// One configuration file's lines, the table that reads it, and what the read must give: whether
// the file was taken, how many lines it had, and the numbers in entries 1 onward, since entry 0 is
// the folder text.
struct ConfCase {
    const char* name;
    const ConfTable* table;
    std::vector<std::string> file;
    bool taken;
    int lines;
    std::vector<double> numbers;  // lines 2.. after the read
};

// A file that is not taken leaves every entry at its default; the short files show these as 0, 0,
// 3000, 2500 for the 3D table and 1000, 2500, 0, 0, 3500 for the two-wire table. Text that is no
// number gives the 3D table its defaults, but gives the two-wire table 3000 and 0 where its
// defaults are 1000 and 3500. "2,5" and "2.5" both read as 2.5.
const ConfCase kConfCases[] = {
    {"3D file whole", &kMan3dConf, {"/w", "1500", "2,5", "700", "1800"}, true, 5, {1500, 2.5, 700, 1800}},
    {"3D file not numbers", &kMan3dConf, {"/w", "x", "y", "z", "q"}, true, 5, {0, 0, 3000, 2500}},
    {"3D window reads the single-sensor window's file",
     &kMan3dConf,
     {"/w", "1500", "2.5"},
     false,
     3,
     {0, 0, 3000, 2500}},
    {"single-sensor window takes three lines", &kManChConf, {"/w", "1500", "2.5"}, true, 3, {1500, 2.5}},
    {"single-sensor window refuses two", &kManChConf, {"/w", "1500"}, false, 2, {0, 0}},
    {"two-wire file whole",
     &kMan2wConf,
     {"/w", "700", "1800", "5", "6", "3600"},
     true,
     6,
     {700, 1800, 5, 6, 3600}},
    {"two-wire file not numbers: the pause 3000, the minimum current 0",
     &kMan2wConf,
     {"/w", "x", "y", "z", "q", "r"},
     true,
     6,
     {3000, 2500, 0, 0, 0}},
    {"two-wire file short: the defaults",
     &kMan2wConf,
     {"/w", "700", "1800", "5", "6"},
     false,
     5,
     {1000, 2500, 0, 0, 3500}},
};

// Each case writes over the same file, and the defaults are made fresh with "default" as the
// folder text, so entry 0 shows whether the read took the file.
TEST(ConfigurationRows, ReadByPosition) {
    testutil::TempDir dir{"kavconf"};
    for (const ConfCase& c : kConfCases) {
        const fs::path file = dir.path() / "mconf.txt";
        ASSERT_TRUE(platform::writeTextLines(file, c.file));
        ConfValues v = confDefaults(*c.table, "default");
        // readConf fills v in place and reports the outcome in r.
        const ConfRead r = readConf(*c.table, file, v);
        EXPECT_EQ(r.taken, c.taken) << c.name;
        EXPECT_EQ(r.lines, c.lines) << c.name;
        EXPECT_EQ(v[0].text, c.taken ? "/w" : "default") << c.name;
        for (std::size_t i = 0; i < c.numbers.size(); ++i)
            EXPECT_DOUBLE_EQ(v[i + 1].number, c.numbers[i]) << c.name;
    }
}

// A file that cannot be opened counts as no lines and is not taken, and the 3D defaults stay: 3000
// and 2500 in entries 3 and 4.
TEST(ConfigurationRows, MissingFileKeepsDefaults) {
    ConfValues v = confDefaults(kMan3dConf, "own");
    const ConfRead r = readConf(kMan3dConf, "/nonexistent/mconf.txt", v);
    EXPECT_FALSE(r.taken);
    EXPECT_EQ(r.lines, 0);
    EXPECT_DOUBLE_EQ(v[3].number, 3000);
    EXPECT_DOUBLE_EQ(v[4].number, 2500);
}

// confLines gives one line per entry and writes numbers with the mark passed in, so 2.5 becomes
// "2,5" with a comma; the single-sensor table writes only the first three of the same values.
TEST(ConfigurationRows, WrittenWithTheDecimalMarkInUse) {
    ConfValues v = confDefaults(kMan3dConf);
    v[0].text = "/work";
    v[1].number = 1500;
    v[2].number = 2.5;
    EXPECT_EQ(confLines(kMan3dConf, v, ','),
              (std::vector<std::string>{"/work", "1500", "2,5", "3000", "2500"}));
    EXPECT_EQ(confLines(kManChConf, v, '.'), (std::vector<std::string>{"/work", "1500", "2.5"}));
}

// A key typed into a field, the field's current text and the decimal mark in use; expect is the
// key after filtering, or 0 where it is dropped, and enter is whether the filter reports Enter.
struct KeyCase {
    const KeyFilterRow* row;
    char16_t key;
    const char* text;
    char16_t mark;
    char16_t expect;
    bool enter;
};
// Integer fields keep digits, backspace (8) and Enter (13) and drop letters and the point. Decimal
// fields turn ',', '/', 'б' and 'ю' into the mark in use, drop a second point ('.' after "1.5")
// and drop the minus. The no-Enter row drops 13.
const KeyCase kKeyCases[] = {
    {&kIntegerField, u'7', "", '.', u'7', false},  {&kIntegerField, u'a', "", '.', 0, false},
    {&kIntegerField, u'.', "1", '.', 0, false},    {&kIntegerField, 8, "1", '.', 8, false},
    {&kIntegerField, 13, "1", '.', 13, true},      {&kDecimalField, u',', "1", '.', u'.', false},
    {&kDecimalField, u'.', "1.5", '.', 0, false},  {&kDecimalField, u'б', "1", ',', u',', false},
    {&kDecimalField, u'ю', "1", '.', u'.', false}, {&kDecimalField, u'/', "1", '.', u'.', false},
    {&kDecimalField, u'-', "1", '.', 0, false},    {&kDecimalNoEnter, 13, "1", '.', 0, false},
    {&kLimitedField, 13, "150", '.', 13, true},
};

// filterKey rewrites key in place and returns whether Enter was taken.
TEST(KeyFilters, KeysKeptReplacedOrDropped) {
    for (const KeyCase& c : kKeyCases) {
        platform::KeyChar key = c.key;
        const bool enter = filterKey(*c.row, key, QString::fromUtf8(c.text), c.mark);
        EXPECT_EQ(key, c.expect) << "key " << int(c.key) << " in '" << c.text << "'";
        EXPECT_EQ(enter, c.enter) << "key " << int(c.key);
    }
}

// A sensor's model, serial number and wrong-firmware flag, and whether the 3D window's table turns
// on btget, btlink and cbrel1 for it.
struct ControlsCase {
    int model;
    std::uint16_t zn;
    bool wrongfw;
    bool signalTest, getInfo, relays;
};
// Model 16 gets btget at serial 501 but not at 500, and not with wrong firmware; model 7 at 501
// gets it too; models 5 and 0 get none of the three.
const ControlsCase kControlsCases[] = {
    {16, 500, false, false, true, true}, {16, 501, false, true, false, true},
    {16, 501, true, false, true, true},  {7, 501, false, true, false, true},
    {10, 500, false, false, true, true}, {5, 501, false, false, false, false},
    {0, 0, false, false, false, false},
};

// In every case btget lands in the on or the off set, btcon is on and btStop is off, whatever the
// sensor.
TEST(SetControls, ModelSerialNumberAndFirmware) {
    for (const ControlsCase& c : kControlsCases) {
        SensorIdentity id;
        id.sens_tip = c.model;
        id.sens_zn = c.zn;
        id.fl_wrongfw = c.wrongfw;
        const Enabling e = setcontrolsFor(kMan3dControls, id, false);
        EXPECT_EQ(e.on.test(btget), c.signalTest) << c.model << "/" << c.zn;
        EXPECT_TRUE(e.on.test(btget) || e.off.test(btget)) << "SIGNAL TEST always decided";
        EXPECT_EQ(e.on.test(btlink), c.getInfo) << c.model << "/" << c.zn;
        EXPECT_EQ(e.on.test(cbrel1), c.relays) << c.model << "/" << c.zn;
        EXPECT_TRUE(e.on.test(btcon));
        EXPECT_TRUE(e.off.test(btStop));
    }
}

// btSetReg is on only when the last argument is true and sens_softconf is as the identity was
// made; once sens_softconf is 2 it stays off.
TEST(SetControls, ApplicationButtonOnlyForASensorWithoutOne) {
    SensorIdentity id;
    id.sens_tip = 16;
    id.sens_zn = 900;
    EXPECT_TRUE(setcontrolsFor(kMan3dControls, id, true).on.test(btSetReg));
    EXPECT_FALSE(setcontrolsFor(kMan3dControls, id, false).on.test(btSetReg));
    id.sens_softconf = 2;
    EXPECT_FALSE(setcontrolsFor(kMan3dControls, id, true).on.test(btSetReg));
}

// A table without a control puts it in neither set, as btTok in the single-sensor table shows. The
// model-34 table's busy set leaves btlink alone, and with model 16 that table turns btget off.
TEST(SetControls, WindowsWithoutAControlNeverTouchIt) {
    SensorIdentity id;
    id.sens_tip = 22;
    id.sens_zn = 900;
    const Enabling e = setcontrolsFor(kManChControls, id, false);
    EXPECT_TRUE(e.on.test(btget));
    EXPECT_FALSE(e.on.test(btTok) || e.off.test(btTok));
    EXPECT_FALSE(busyControls(kMan83fchControls).off.test(btlink));
    id.sens_tip = 16;
    EXPECT_TRUE(setcontrolsFor(kMan83fchControls, id, false).off.test(btget)) << "only model 34 there";
}

// Serial number, status word and PLL count, and the identification lines these give for a model-16
// sensor with ID 77.
struct IdentCase {
    std::uint16_t zn, status, sled;
    std::vector<std::string> lines;
};
// Serial 500 adds PRELIMINARY to the model line. A PLL count of 10 adds nothing, while 11 adds an
// error line. Status bit 0x100 gives the inclinometer error, and 0x300 puts the thermal error
// before it.
const IdentCase kIdentCases[] = {
    {500, 0, 10, {"T> Modbus=1; S/N=500; ID=77;", "57K2_3D; PRELIMINARY;"}},
    {501, 0, 11, {"T> Modbus=1; S/N=501; ID=77;", "57K2_3D;", "ERROR: PLL loose of control = 11;"}},
    {501,
     0x300,
     0,
     {"T> Modbus=1; S/N=501; ID=77;", "57K2_3D;", "ERROR: Thermal sensor does not work;",
      "ERROR: Inclinometer does not work;"}},
    {501, 0x100, 0, {"T> Modbus=1; S/N=501; ID=77;", "57K2_3D;", "ERROR: Inclinometer does not work;"}},
};

TEST(IdentificationLines, SerialNumberStatusBitsAndPll) {
    for (const IdentCase& c : kIdentCases) {
        IdentLinesInput in{"T", 1, {}, c.status, c.sled};
        in.id.sens_zn = c.zn;
        in.id.sens_tip = 16;
        in.id.sens_vn = 77;
        EXPECT_EQ(identStatusLines(in), c.lines) << c.zn << " " << c.status << " " << c.sled;
    }
}

// mdl_dir gives 8 a folder name, and gives 0, 17 and 255 "NOT SUPPORTED".
TEST(IdentificationLines, ModelCodesWithoutAFolderOfTheirOwn) {
    EXPECT_EQ(mdl_dir(8), "57K2");
    EXPECT_EQ(mdl_dir(0), "NOT SUPPORTED");
    EXPECT_EQ(mdl_dir(17), "NOT SUPPORTED");
    EXPECT_EQ(mdl_dir(255), "NOT SUPPORTED");
}

// The values read back in each M-RAM pass, the number of passes and the line expected.
struct MramCase {
    std::vector<std::uint16_t> values;
    int passes;
    const char* line;
};
// Only the last value names fails: 8 names R/W, 0xFFFF names four, and 0 names none. A value of 8
// anywhere lowers the count of good passes, so 8 first and 0 last gives 9 from 10.
const MramCase kMramCases[] = {
    {std::vector<std::uint16_t>(10, 1), 10, "> M-RAM  10 from 10 is OK"},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 8}, 10, "> M-RAM ERROR:  R/W fail; 9 from 10 is OK"},
    {{8, 1, 1, 1, 1, 1, 1, 1, 1, 0}, 10, "> M-RAM  9 from 10 is OK"},
    {{1, 1, 0xFFFF},
     3,
     "> M-RAM ERROR:  Get_ID fail; Write disable fail; Write enable fail; R/W fail; 2 from 3 is OK"},
};

TEST(SelfTestLines, MramCountsEveryPassAndNamesTheLast) {
    for (const MramCase& c : kMramCases) EXPECT_EQ(mramReportLine(c.values, c.passes), c.line);
}

// rtcReportLine names a fail for each set bit: 1 is seconds, 48 (16 plus 32) is months and years,
// and 0 is OK.
TEST(SelfTestLines, ClockBits) {
    EXPECT_EQ(rtcReportLine(0), "> RTC OK;");
    EXPECT_EQ(rtcReportLine(48), "> RTC ERROR:  months fail; years fail;");
    EXPECT_EQ(rtcReportLine(1), "> RTC ERROR:  secconds fail;");
}

// finishSignal gives the OK line and done.mp3 for 0 with true; a nonzero first argument gives
// fail.mp3, and false gives the FAIL line.
TEST(FinishSignal, OkOnlyWhenEveryStepRanAndPassed) {
    EXPECT_STREQ(finishSignal(0, true).line, "FINISH - OK");
    EXPECT_STREQ(finishSignal(0, true).sound, "done.mp3");
    EXPECT_STREQ(finishSignal(0, false).line, "FINISH - FAIL");
    EXPECT_STREQ(finishSignal(1, true).sound, "fail.mp3");
}

}  // namespace
