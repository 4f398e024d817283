// The CNF writers: the scripts they write for the snapshot's model and firmware, the line merge
// over a working day, and a written script replayed on a simulated sensor.
#include "mainwindow/cnf_writer.h"

#include "cnf_fixture.h"
#include "common/temp_dir.h"
#include "link/msgtab.h"
#include "link/regmap.h"
#include "platform/textfile.h"

namespace cnftest {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Serial number placed in per[0]; it reappears in every file name, as in "d5_1234 05.03.2025.cnf".
constexpr int kZn = 1234;
// A fixed date keeps the written file names predictable, whatever day the test runs.
const std::string kDay = "05.03.2025";

// Register numbers of the firmware-350 map these scripts use: znum 298, reg 326 (per[28]),
// regtab 109, d3_modeview 1897, kr3_user 397, buf_packpom 3635, kk01 300, kr3 360.
CnfWriterInput snapshot(const fs::path& folder, int model, int R) {
    CnfWriterInput in;
    in.nd = 5;
    in.VerBP = 350;
    in.model = model;
    in.path = folder.string();
    in.per.assign(100, 0);
    in.per[0] = kZn;
    // per[28] carries the mode (REG) or channel number that chooses which record the script
    // writes.
    in.per[28] = static_cast<std::uint16_t>(R);
    // The 16 edit fields hold "100".."115"; the writers turn them into the kk01 values that the
    // expected lines check.
    for (int i = 0; i < 16; ++i) in.edres[static_cast<std::size_t>(i)] = std::to_string(100 + i);
    in.edresk3 = "40";
    in.edresk31 = "41";
    in.nkr3 = 7;
    in.n01 = 8;
    in.date = kDay;
    return in;
}

// A file that cannot be read fails the test here and returns no lines, so the following comparison
// fails too.
Lines read(const fs::path& file) {
    Lines lines;
    EXPECT_TRUE(platform::readTextLines(file, lines)) << file;
    return lines;
}

class CnfWriter : public ::testing::Test {
protected:
    // regmap's fields are read as globals, so every test resets them to the program-start map
    // before writing.
    void SetUp() override {
        initmsgs();
        regmap::resetToProgramStart();
        regmap_init(0, 0, 0);
    }
    testutil::TempDir dir{"kavcnfw"};
    // Passed by reference: true asks for a new day script, and writecnf sets it back to false once
    // it has used it.
    bool fresh = false;
    // Receives the values the writer takes from the input, such as kk01 and kr31.
    CnfEditorValues values;
};

// Records are 31 registers long from regtab 109: REG 2 starts at 109 + 31 = 140, so kk01 runs from
// 155 to 170 and kr3 is at 148.
TEST_F(CnfWriter, Model16ScriptForReg2) {
    // Record of REG 2: base = regtab + 31 = 140; kk01 from base + 15.
    ASSERT_EQ(writecnf(snapshot(dir.path(), 16, 2), fresh, values), kCnfWritten);
    Lines expected = {"d5", "w1897,0"};
    for (int i = 0; i < 16; ++i)
        expected.push_back("w" + std::to_string(155 + i) + "," + std::to_string(100 + i));
    // After kk01 come kr3, kr31, nkr3 and n01, then the kr3_user clear, and the save closes the
    // script.
    expected.insert(expected.end(), {"w148,40", "w149,41", "w140,7", "w147,8", "w397,0", "sbp"});
    EXPECT_EQ(read(dir / "d5_1234 05.03.2025.cnf"), expected);
    EXPECT_FALSE(fs::exists(dir / "d5_1234 fast 05.03.2025.cnf"))
        << "only the 64-beam model has a fast script";
    EXPECT_EQ(values.kk01[15], 115);
    EXPECT_EQ(values.kr31, 41);
}

TEST_F(CnfWriter, Model33ScriptsForChannel1WithInterferenceRuns) {
    CnfWriterInput in = snapshot(dir.path(), 33, 1);
    in.fl_pomuse = true;
    in.pack_pom[0] = 11;
    in.pack_pom[1] = 12;
    // With fl_pomuse set, the two pack_pom values are written to the channel's interference block
    // at 9504 and 9505.
    ASSERT_EQ(writecnf(in, fresh, values), kCnfWritten);
    // The 64-beam model's map: channel records of 21 registers from regtab 8000 (nkr3 8001, n01
    // 8002, kr3 8003, kr31 8004, kk01 from 8005); the channel's interference block at 9504.
    Lines main = {"d5", "w1897,0", "//ch1;"};
    for (int i = 0; i < 16; ++i)
        main.push_back("w" + std::to_string(8005 + i) + "," + std::to_string(100 + i) + "//kk[" +
                       std::to_string(i) + "]");
    main.insert(main.end(),
                {"w8003,40", "w8004,41", "w8001,7", "w8002,8", "w397,0", "w9504,11", "w9505,12", "sbp"});
    EXPECT_EQ(read(dir / "d5_1234 05.03.2025.cnf"), main);
    // The fast script packs the whole record into one block write: 20 values from 8001, nkr3 first
    // and kk01[15] last.
    std::string ww = "ww8001(7,8,40,41; 100";
    for (int i = 1; i < 16; ++i) ww += "," + std::to_string(100 + i);
    const Lines fast = {"d5",
                        "hispd//under d## command. 7k20 only. Set baudrate from xxx.txt \"hispd\"",
                        "w1897,0",
                        "//ch1;",
                        ww + ")//(nkr3,n01,kr3,kr31; kk01[16])",
                        "w397,0",
                        "ww9504(11,12)//pom",
                        "sbp"};
    EXPECT_EQ(read(dir / "d5_1234 fast 05.03.2025.cnf"), fast);
}

// The three writes go to one day file: the rerun of REG 2 replaces its lines, REG 3 (base 171,
// kk01 from 186) adds its own, and a single sbp stays last.
TEST_F(CnfWriter, DayScriptCollectsModesAndReplacesARerun) {
    ASSERT_EQ(writecnf(snapshot(dir.path(), 16, 2), fresh, values), kCnfWritten);
    CnfWriterInput rerun = snapshot(dir.path(), 16, 2);
    rerun.edres[0] = "999";
    ASSERT_EQ(writecnf(rerun, fresh, values), kCnfWritten);
    ASSERT_EQ(writecnf(snapshot(dir.path(), 16, 3), fresh, values), kCnfWritten);
    const Lines lines = read(dir / "d5_1234 05.03.2025.cnf");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "w155,999"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "w155,100"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "w186,100"), 1) << "REG 3 adds its record";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "sbp"), 1);
    EXPECT_EQ(lines.back(), "sbp");

    // Setting fresh starts the day file over, so REG 2's earlier lines are gone.
    fresh = true;
    ASSERT_EQ(writecnf(snapshot(dir.path(), 16, 3), fresh, values), kCnfWritten);
    EXPECT_FALSE(fresh);
    const Lines restarted = read(dir / "d5_1234 05.03.2025.cnf");
    EXPECT_EQ(std::count(restarted.begin(), restarted.end(), "w155,999"), 0)
        << "a fresh start drops the old modes";
}

TEST_F(CnfWriter, BadFieldsAndUnreadableScriptsWriteNothing) {
    CnfWriterInput in = snapshot(dir.path(), 16, 2);
    // A field that is not a whole number refuses the whole write, and the folder stays empty.
    in.edres[3] = "1.5";
    EXPECT_EQ(writecnf(in, fresh, values), kCnfBadField);
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A directory at the script's path makes the open fail; writecnf reports it in exactly one
    // dialog.
    fs::create_directory(dir / "d5_1234 05.03.2025.cnf");  // exists but cannot be read
    platform::DialogResponder dialogs;
    EXPECT_EQ(writecnf(snapshot(dir.path(), 16, 2), fresh, values), kCnfOpenFailed);
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0].rfind("Не удалось открыть: ", 0), 0u);
}

TEST_F(CnfWriter, RegisterMapOfTheConnectedSensorIsKept) {
    // The writers compute with firmware 350's map but must leave the connected sensor's map as
    // they found it.
    regmap_init(120, 1, 0);
    const int regtab = regmap::regtab, kk01 = regmap::kk01, tip = regmap::tip;
    ASSERT_EQ(writecnf(snapshot(dir.path(), 33, 1), fresh, values), kCnfWritten);
    ASSERT_EQ(writecnf3d(snapshot(dir.path(), 33, 1), values), kCnfWritten);
    EXPECT_EQ(regmap::regtab, regtab);
    EXPECT_EQ(regmap::kk01, kk01);
    EXPECT_EQ(regmap::tip, tip);
}

TEST_F(CnfWriter, ChannelScriptReplacesItsChannelBlock) {
    // Each channel script is bracketed by w1897,2 and w1897,0; writing REG 2 again replaces only
    // its block, and each channel block keeps its own sbp.
    ASSERT_EQ(writecnf3d(snapshot(dir.path(), 16, 2), values), kCnfWritten);
    ASSERT_EQ(writecnf3d(snapshot(dir.path(), 16, 3), values), kCnfWritten);
    CnfWriterInput again = snapshot(dir.path(), 16, 2);
    again.edresk3 = "77";
    ASSERT_EQ(writecnf3d(again, values), kCnfWritten);
    const Lines lines = read(dir / "d5_1234 05.03.2025_.cnf");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "d5");
    EXPECT_EQ(lines[1], "w1897,2");
    EXPECT_EQ(lines.back(), "w1897,0");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "w360,77"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "w360,40"), 1) << "REG 3's block stays";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "sbp"), 2);
    // Model 1 gets no channel script.
    EXPECT_EQ(writecnf3d(snapshot(dir.path(), 1, 2), values), kCnfNotApplicable);
}

// Keys match whole tokens: "d5" does not match "d55", and "w300," does not match "w3000,2" or
// "ww300(1)". A repeat such as "d5 // again" is dropped, and the result is the index of the kept
// line.
TEST(CnfLineMerge, MatchesWholeTokensAndKeepsOneLine) {
    const struct {
        Lines list;
        std::string key, line;
        Lines expected;
        int index;
    } cases[] = {
        {{"d55", "w1,1"}, "d5", "d5", {"d55", "w1,1", "d5"}, 2},
        {{"d5", "w1,1", "d5 // again"}, "d5", "d5", {"d5", "w1,1"}, 0},
        {{"w300,1", "w3000,2", "ww300(1)"}, "w300,", "w300,9", {"w300,9", "w3000,2", "ww300(1)"}, 0},
        {{}, "w1,", "w1,2", {"w1,2"}, 0},
    };
    // Each case is copied, since addcnfline changes the list it is given.
    for (auto c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(addcnfline(c.list, c.key, c.line), c.index);
        EXPECT_EQ(c.list, c.expected);
    }
}

TEST(CnfNames, UseAFixedDateWithoutSlashes) {
    EXPECT_EQ(cnfMainName(5, 77, "01.02.2025"), "d5_77 01.02.2025.cnf");
    EXPECT_EQ(cnfFastName(5, 77, "01.02.2025"), "d5_77 fast 01.02.2025.cnf");
    EXPECT_EQ(cnf3dName(5, 77, "01.02.2025"), "d5_77 01.02.2025_.cnf");
    // cnfToday gives a ten-character date with no slashes, so it can go into a file name.
    EXPECT_EQ(cnfToday().find('/'), std::string::npos);
    EXPECT_EQ(cnfToday().size(), 10u);
}

// A written script replayed by the interpreter puts the editor's values into the sensor.
class CnfRoundTrip : public CnfOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    CnfRoundTrip() { scaleTimes(0.1); }
};

TEST_F(CnfRoundTrip, WrittenScriptLoadsTheSensor) {
    CnfWriterInput in = snapshot(scripts.path(), 1, 1);
    // Firmware 90 gives no per-mode records, so the script writes the connected map's registers
    // directly.
    in.VerBP = 90;  // below the per-mode records: the registers of the connected map
    bool fresh = false;
    CnfEditorValues values;
    ASSERT_EQ(writecnf(in, fresh, values), kCnfWritten);
    const fs::path file = scripts / cnfMainName(5, kZn, kDay);
    form->DoCnf(file.string());
    // The register addresses are taken after the run from firmware 90's map, the one the script's
    // lines were written for.
    regmap_init(90, 1, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(sensor5->reg(static_cast<std::uint16_t>(regmap::kk01 + i)), 100 + i) << "kk01[" << i << "]";
    EXPECT_EQ(sensor5->reg(static_cast<std::uint16_t>(regmap::kr3)), 40);
    EXPECT_EQ(sensor5->reg(static_cast<std::uint16_t>(regmap::kr3_1)), 41);
    EXPECT_EQ(sensor5->reg(static_cast<std::uint16_t>(regmap::n_kr3)), 7);
    EXPECT_EQ(sensor5->reg(static_cast<std::uint16_t>(regmap::xn01)), 8);
    EXPECT_TRUE(logHas(msg(32, 0) + file.string() + msg(32, 1)));
}

}  // namespace
}  // namespace cnftest
