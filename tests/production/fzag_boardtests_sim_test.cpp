// The hardware configuration block and the board tests against a simulated sensor: the block
// written from a .fzg file, read back into a file and erased; the board tests' lines and files.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "factory_fixture.h"

namespace prodtest {
namespace {

namespace fs = std::filesystem;

// Builds lines "fz.vI = I;" with values from 0, so the last of n lines holds n-1.
std::vector<std::string> valueLines(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back("fz.v" + std::to_string(i) + " = " + std::to_string(i) + ";");
    return v;
}

// Only "fz.a", "fz.b" and "fz.d" define values here. The block comment, the "//" line and "end"
// (which has no ";") are skipped, so the block carries 5, 70000 and 0.
TEST_F(FactoryOnSim, ConfigurationWrittenReadBackAndErased) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(12));
    start();
    ASSERT_TRUE(w->ConBroadcast());
    const fs::path file = work.path() / "KAV57.test.fzg";
    ASSERT_TRUE(platform::writeTextLines(
        file, {"/* KAV57", "fz.a = 5; // five", "fz.b =70000;", "// fz.c = 9;", "*/", "fz.d = 0;", "end"}));
    w->odfz.FileName = QString::fromStdString(file.string());
    w->GetFZ(0);
    EXPECT_TRUE(memoHas("fz.a = 5; // five")) << "the defining lines are shown";
    EXPECT_FALSE(memoHas("// fz.c = 9;"));
    SetCheckedSilent(w->cbWFZ, true);
    w->WriteFZ(0);
    EXPECT_FALSE(w->cbWFZ->isChecked());
    EXPECT_TRUE(memoHas("Пишем FZAG из: KAV57.test.fzg"));
    EXPECT_TRUE(memoHas("-----   КОНФИГУРАЦИЯ ЗАПИСАНА УСПЕШНО -----"));
    EXPECT_TRUE(memoHas("FZAG создан из: KAV57.test.fzg"));
    // The write ends with one restart of the sensor.
    EXPECT_EQ(s.restarts(), 1);
    const std::vector<std::uint16_t> block = s.fzagBlock();
    // The block is 314 words: a 14-word head, then the 300 data words. Head words 4–13 hold the
    // name packed from the file name up to its first dot, "KAV57" rather than "KAV57.test". The
    // data start at word 14 with 5,0, then 70000 as 4464,1, then 0,0.
    ASSERT_EQ(block.size(), 314u);
    const std::vector<std::uint16_t> head(block.begin(), block.begin() + 20);
    EXPECT_EQ(head, (std::vector<std::uint16_t>{1,      2,      3,      4,      0x414B, 0x3556, 0x0037,
                                                0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020,
                                                5,      0,      4464,   1,      0,      0}));

    // Reading writes the block back as a .fzg in exeDir, named from the stored name with "_"
    // added. The file is compared whole with the golden one.
    w->ReadFZ();
    EXPECT_TRUE(memoHas("FZAG прочитан с флеши"));
    const fs::path back = exeDir / "KAV57_.fzg";
    EXPECT_TRUE(memoHas(back.string()));
    expectGolden(back, "KAV57_.fzg");

    // After the erase, a read finds no block and writes no file. The earlier copy is removed
    // first, so its absence shows this.
    w->DelFZ();
    EXPECT_TRUE(memoHas("FZAG стёрт"));
    EXPECT_TRUE(s.fzagBlock().empty());
    fs::remove(back);
    w->ReadFZ();
    EXPECT_TRUE(memoHas("FZAG повреждён или отсутствует"));
    EXPECT_FALSE(fs::exists(back));
}

TEST_F(FactoryOnSim, SequencerWritesTheChosenConfiguration) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(12));
    start();
    ASSERT_TRUE(w->ConBroadcast());
    const fs::path file = work.path() / "K9.fzg";
    ASSERT_TRUE(platform::writeTextLines(file, {"fz.a = 77;"}));
    dialogs.answerFile(file.string());
    w->cbUR[0]->setChecked(true);
    SetCheckedSilent(w->cbWFZ, true);
    w->btDO->click();
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    EXPECT_EQ(dialogs.fileRequests()[0].filter, "Конфигурация аппаратуры|*.fzg");
    EXPECT_EQ(w->odfz.FileName.toStdString(), file.string());
    const std::vector<std::uint16_t> block = s.fzagBlock();
    ASSERT_EQ(block.size(), 314u);
    EXPECT_EQ(block[4], 0x394B);
    EXPECT_EQ(block[14], 77);
    EXPECT_TRUE(memoHas("FZAG создан из: K9.fzg"));
}

TEST_F(FactoryOnSim, StartUpPageWritesTheFileChosenFromItsFolder) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(12));
    start();
    ASSERT_TRUE(w->ConBroadcast());
    // Setting the folder lists its .fzg files in cbfz. GetFZ(1) reads the chosen file without
    // echoing its lines, and WriteFZ(1) writes it. Each value takes two words, so 9 and 10 land at
    // words 14 and 16.
    ASSERT_TRUE(platform::writeTextLines(work.path() / "R2.fzg", {"fz.a = 9;", "fz.b = 10;"}));
    // The folder's change lists its files; the operator picks one.
    w->dirfz->setText(QString::fromStdString(work.path().string()));
    ASSERT_EQ(w->cbfz->findText("R2.fzg"), 0);
    w->cbfz->setCurrentIndex(0);
    w->GetFZ(1);
    EXPECT_FALSE(memoHas("fz.a = 9;")) << "read without echo";
    w->WriteFZ(1);
    EXPECT_TRUE(memoHas("FZAG создан из: R2.fzg"));
    const std::vector<std::uint16_t> block = s.fzagBlock();
    ASSERT_EQ(block.size(), 314u);
    EXPECT_EQ(block[4], 0x3252);
    EXPECT_EQ(block[14], 9);
    EXPECT_EQ(block[16], 10);
}

// fl_rez already holds 256 before each command, and this firmware never answers. The load and the
// erase must still report failure, and no .fzg may appear in exeDir.
TEST_F(FactoryOnSim, StaleDoneIsNotTakenAsTheLoadsOrTheErasesAnswer) {
    sensorsim::SensorConfig c = sensor(12);
    c.fzag.supported = false;  // firmware that carries out none of the block's commands
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    start();
    ASSERT_TRUE(w->ConBroadcast());
    s.setReg(static_cast<std::uint16_t>(s.layout().fl_rez), 256);  // left by an earlier command
    w->ReadFZ();
    EXPECT_TRUE(memoHas("FZAG повреждён или отсутствует"));
    EXPECT_FALSE(memoHas("FZAG прочитан с флеши"));
    s.setReg(static_cast<std::uint16_t>(s.layout().fl_rez), 256);
    w->DelFZ();
    EXPECT_TRUE(memoHas("ошибка стирания FZAG"));
    EXPECT_FALSE(memoHas("FZAG стёрт"));
    for (const auto& e : fs::directory_iterator(exeDir)) EXPECT_NE(e.path().extension(), ".fzg") << e.path();
}

// Two files are refused before anything is sent: one with 139 values, and one with a value that is
// no number between defining lines. In both cases the sensor's written registers stay as they were
// and no block exists. Then 138 values, 0–137, fill the block, the last at data word 276, which is
// block word 290.
TEST_F(FactoryOnSim, FilesTheBlockCannotTakeLeaveTheSensorAlone) {
    struct Case {
        std::vector<std::string> lines;
        const char* line;
    };
    std::vector<std::string> cut = valueLines(3);
    cut.insert(cut.begin() + 1, "fz.bad = 1x;");
    const Case cases[] = {{valueLines(139), "Слишком много значений"},
                          {cut, "Значение не число: fz.bad = 1x;"}};
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(12));
    start();
    ASSERT_TRUE(w->ConBroadcast());
    const auto before = s.written();
    for (const Case& c : cases) {
        const fs::path file = work.path() / "big.fzg";
        ASSERT_TRUE(platform::writeTextLines(file, c.lines));
        w->odfz.FileName = QString::fromStdString(file.string());
        w->GetFZ(0);
        w->WriteFZ(0);
        EXPECT_TRUE(memoHas(c.line)) << c.line;
        EXPECT_FALSE(memoHas("-----   КОНФИГУРАЦИЯ ЗАПИСАНА УСПЕШНО -----")) << c.line;
        EXPECT_EQ(s.written(), before) << c.line;
        EXPECT_TRUE(s.fzagBlock().empty());
    }
    // 138 values fit whole.
    ASSERT_TRUE(platform::writeTextLines(work.path() / "full.fzg", valueLines(138)));
    w->odfz.FileName = QString::fromStdString((work.path() / "full.fzg").string());
    w->GetFZ(0);
    w->WriteFZ(0);
    const std::vector<std::uint16_t> block = s.fzagBlock();
    ASSERT_EQ(block.size(), 314u);
    EXPECT_EQ(block[14 + 276], 137);
}

// An MRAM result of 1 still passes. The combo's "999" does not name the folder, because unitDir
// follows manRun.man_vnum. Old ERR files must be gone after a pass.
TEST_F(FactoryOnSim, BoardTestsPassingWriteTheirFiles) {
    sensorsim::SensorConfig c = sensor(33);
    c.boardTests.tests[sensorsim::BoardTestSettings::kMram].result = 1;
    sim.bus.addSensor(c);
    start();
    ASSERT_TRUE(w->ConBroadcast());
    ASSERT_EQ(manRun.man_tip, 33);
    w->cbVnum->setEditText("999");  // the combo's text names no unit
    // An older failure must not stand beside the new pass.
    fs::create_directories(unitDir());
    for (const char* old : {"mramERR.txt", "rtcERR.txt"})
        ASSERT_TRUE(platform::writeTextLines(unitDir() / old, {"x"}));
    w->MRAMTest(0);
    w->RTCTest();
    w->SDTest();
    w->DDRTest();
    for (const char* f : {"mram.txt", "rtc.txt", "sd.txt", "ddr.txt"}) expectGolden(unitDir() / f, f);
    for (const char* f : {"mramERR.txt", "rtcERR.txt"}) EXPECT_FALSE(fs::exists(unitDir() / f)) << f;
    // The MRAM log line shows the path after ":>", and the DDR line after "> ".
    EXPECT_TRUE(logHas(":>" + (unitDir() / "mram.txt").string()));
    EXPECT_TRUE(logHas("> " + (unitDir() / "ddr.txt").string()));
    EXPECT_FALSE(fs::exists(work.path() / getdevname(33) / "999"));
}

// btsd connects by itself, with no ConBroadcast first, and the card test writes sd.txt.
TEST_F(FactoryOnSim, SdButtonConnectsAndTestsTheCard) {
    sim.bus.addSensor(sensor(12));
    start();
    w->btsd->click();
    expectGolden(unitDir() / "sd.txt", "sd.txt");
}

// On the start-up page, connecting sends command 89 once, the same command CRCCheck's cases count,
// and logs the OK answer for status 256.
TEST_F(FactoryOnSim, ConnectOnTheStartUpPageChecksTheFirmware) {
    sensorsim::SensorConfig c = sensor(12);
    c.crcStatus = 256;
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    start();
    w->PgCtrlOperations->setCurrentWidget(w->tsvl);
    ASSERT_TRUE(w->ConBroadcast());
    const auto cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 89), 1);
    EXPECT_TRUE(logHas("CRC OK"));
}

// Failing MRAM and RTC results write ERR files and remove the pass files. DDR and SD write
// one-line files that carry the error. The SD test runs 60 s, so it is not done when read. The
// stale 256 planted in fl_rez must not count as done, so the line shows error 0. Failure log lines
// begin with today's date.
TEST_F(FactoryOnSim, BoardTestsFailing) {
    sensorsim::SensorConfig c = sensor(33);
    c.boardTests.tests[sensorsim::BoardTestSettings::kMram].result = 6;
    c.boardTests.tests[sensorsim::BoardTestSettings::kClock].result = 33;
    c.boardTests.tests[sensorsim::BoardTestSettings::kDdr].result = 500;
    c.boardTests.tests[sensorsim::BoardTestSettings::kSd] = {60000, 256};  // not done when read
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    start();
    ASSERT_TRUE(w->ConBroadcast());
    fs::create_directories(unitDir());
    for (const char* old : {"mram.txt", "rtc.txt"})
        ASSERT_TRUE(platform::writeTextLines(unitDir() / old, {"x"}));
    w->MRAMTest(0);
    w->RTCTest();
    w->DDRTest();
    s.setReg(static_cast<std::uint16_t>(s.layout().fl_rez), 256);  // left by an earlier command
    w->SDTest();
    for (const char* f : {"mramERR.txt", "rtcERR.txt"}) expectGolden(unitDir() / f, f);
    for (const char* f : {"mram.txt", "rtc.txt"}) EXPECT_FALSE(fs::exists(unitDir() / f)) << f;
    EXPECT_TRUE(logHasPrefix(nowText().substr(0, 10)));
    std::vector<std::string> ddr, sd;
    ASSERT_TRUE(platform::readTextLines(unitDir() / "ddr.txt", ddr));
    ASSERT_TRUE(platform::readTextLines(unitDir() / "sd.txt", sd));
    ASSERT_EQ(ddr.size(), 1u);
    EXPECT_NE(ddr[0].find("> DDR Error: 500"), std::string::npos);
    ASSERT_EQ(sd.size(), 1u);
    EXPECT_NE(sd[0].find("> SD Error: 0"), std::string::npos) << "the stale 256 is no pass";
}

// MRAM stays busy far beyond the wait. One pass reports 65535, listing every fault, and writes no
// file or folder.
TEST_F(FactoryOnSim, MramStillBusyAndOnePassWithoutFile) {
    sensorsim::SensorConfig c = sensor(12);
    c.boardTests.tests[sensorsim::BoardTestSettings::kMram] = {600000, 0};
    sim.bus.addSensor(c);
    start();
    ASSERT_TRUE(w->ConBroadcast());
    w->MRAMTest(1);
    EXPECT_NE(lastLog().find(
                  "> M-RAM ERROR: 65535 >  Get_ID fail; Write disable fail; Write enable fail; R/W fail;"),
              std::string::npos)
        << lastLog();
    EXPECT_FALSE(fs::exists(unitDir())) << "one pass keeps no file";
}

// Firmware 334 gets no DDR or SD test: the calls send no command and create no folder.
TEST_F(FactoryOnSim, DdrAndSdOnlyWhereTheBoardHasThem) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(12, 334));
    start();
    ASSERT_TRUE(w->ConBroadcast());
    const auto before = s.commands().size();
    w->DDRTest();
    w->SDTest();
    EXPECT_EQ(s.commands().size(), before);
    EXPECT_FALSE(fs::exists(unitDir()));
}

// One CRC case holds the firmware version and ver1, and the status the sensor answers with. It
// also holds the expected CRCCheck result, whether command 89 goes out, and the log or memo line
// to find, empty for none.
struct CrcCase {
    const char* name;
    int version, ver1, status;
    std::int32_t result;
    bool commandGiven;
    const char* logLine;
    const char* memoLine;
};

class CrcCheck : public FactoryOnSim, public ::testing::WithParamInterface<CrcCase> {};

TEST_P(CrcCheck, ByFirmwareAndAnswer) {
    const CrcCase& c = GetParam();
    sensorsim::SensorConfig cfg = sensor(12, c.version);
    cfg.boardTests.ver1 = c.ver1;
    cfg.crcStatus = c.status;
    cfg.crcDelayMs = 0;
    sensorsim::Sensor& s = sim.bus.addSensor(cfg);
    start();
    ASSERT_TRUE(w->ConBroadcast());
    EXPECT_EQ(w->CRCCheck(), c.result);
    const auto cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 89) > 0, c.commandGiven);
    if (*c.logLine) {
        EXPECT_TRUE(logHas(c.logLine)) << c.logLine;
    }
    if (*c.memoLine) {
        EXPECT_TRUE(memoHas(c.memoLine)) << c.memoLine;
    }
}

// Firmware 309, or 310 with ver1 2, gets no command and result 0, while 310 with ver1 3 gets the
// command. Status 256 is OK. Status 8 returns 8 with the reflash line. Status 0 returns 1 with
// "check error: 0".
INSTANTIATE_TEST_SUITE_P(
    Production, CrcCheck,
    ::testing::Values(CrcCase{"Firmware309", 309, 10, 256, 0, false, "CRC unavailable for this VerBP", ""},
                      CrcCase{"Firmware310Ver1_2", 310, 2, 256, 0, false, "CRC unavailable for this VerBP",
                              ""},
                      CrcCase{"Firmware310Ver1_3", 310, 3, 256, 0, true, "CRC OK", ""},
                      CrcCase{"ChecksumError", 350, 10, 8, 8, true, "", "CRC ERROR. Reflash the sensor"},
                      CrcCase{"NeverConfirmed", 350, 10, 0, 1, true, "CRC check error: 0", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// For model 12, cbbtname2, cbincl and cbTok start unchecked and must come on. For model 22 they
// start checked and must go off. cbrtc, cbmram and cbfzn must be checked for both models, though
// for 22 they already start checked.
TEST_F(FactoryOnSim, DefaultButtonPresetsTheCalibrationPage) {
    start();
    for (const int model : {12, 22}) {
        manRun.man_tip = model;
        for (QCheckBox* b : {w->cbbtname2, w->cbincl, w->cbTok, w->cbrtc, w->cbmram, w->cbfzn})
            SetCheckedSilent(b, model == 12 ? false : true);
        w->btdefcb->click();
        for (QCheckBox* b : {w->cbbtname2, w->cbincl, w->cbTok})
            EXPECT_EQ(b->isChecked(), model != 22) << model << " " << b->objectName().toStdString();
        for (QCheckBox* b : {w->cbrtc, w->cbmram, w->cbfzn})
            EXPECT_TRUE(b->isChecked()) << model << " " << b->objectName().toStdString();
    }
}

}  // namespace
}  // namespace prodtest
