// The two-wire production window headless against the simulated stand: the two-wire sensor
// behind the FSK modem on one COM port, the RS-485 line on another; Connect, the production
// buttons by the sensor's number, the configuration file, and the program's link and port
// settings put back when the window closes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/memo_reader.h"
#include "common/startup_fixture.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "factory/station.h"
#include "link/devtypes.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "mainwindow/program_state.h"
#include "platform/ui/memo_lines.h"
#include "sensorsim/firmware_registers.h"
#include "sensorsim/fsk_modem.h"
#include "testwindows/fm_man2w.h"
#include "testwindows/modem_bench_fixture.h"

namespace {

namespace fs = std::filesystem;

// Fixture for the two-wire window on the modem bench: port kCom carries the RS-485 line and
// kModemCom the FSK modem, and each test adds its sensor before the window is shown with its
// configuration file.
class Man2wOnSim : public testwintest::ModemBenchTest<TfmMan2w> {
protected:
    // kZn and kVn come back in the Connect memo as "S/N=1234" and "ID=77", and kModel is the model
    // whose name and KNorm the window shows.
    static constexpr int kCom = 75, kModemCom = 76, kZn = 1234, kVn = 77, kModel = 30;

    Man2wOnSim() : ModemBenchTest(kCom, kModemCom, "ttyM2W75", "ttyM2WMODEM") {}

    // Builds the stand's sensor with the two-wire option switched on, so the sensor answers only
    // through the modem. Passing another zn, as the preliminary test does with 400, changes only
    // the factory number.
    static sensorsim::SensorConfig twoWire(int zn = kZn, int model = kModel) {
        sensorsim::SensorConfig c = linktest::factorySensorAt(1, 350, model, zn, kVn);
        c.twoWire.on = true;
        return c;
    }
    // The sensor must be on the bus before showOn, because the window reads its configuration and
    // ports while showing. s keeps the added sensor so tests can check its registers.
    void start(const sensorsim::SensorConfig& c, std::vector<std::string> conf = {}) {
        s = &sim.bus.addSensor(c);
        // An empty list gives the default six-line file: the work folder, two numbers, both ports,
        // and 3500, which ends up in cur_min. Any list that is passed replaces the whole file.
        if (conf.empty())
            conf = {work.path().string(),      "1000", "2500", std::to_string(kCom),
                    std::to_string(kModemCom), "3500"};
        showOn(fmMan2w, kCom, "m2wconf.txt", conf);
    }

    sensorsim::Sensor* s = nullptr;
};

TEST_F(Man2wOnSim, ConnectFindsTheSensorBehindTheModemAndClosingPutsTheProgramsLinkBack) {
    // The program's own port settings before the window opens. They are checked again at the close
    // together with port kCom and 9600 baud.
    com_par = TComPar{8, 2, 2, 3};
    start(twoWire());
    EXPECT_EQ(w->com485, kCom);
    EXPECT_EQ(w->comfsk, kModemCom);
    EXPECT_EQ(w->cur_min, 3500);
    EXPECT_FALSE(w->btget->isEnabled());
    w->btcon->click();
    EXPECT_TRUE(memoHasPart("> Modbus=1; S/N=1234; ID=77;")) << testing::PrintToString(memo());
    EXPECT_TRUE(memoHas(getdevname(kModel) + ";"));
    EXPECT_EQ(w->edVN->text(), "77");
    EXPECT_EQ(w->edzn->text(), "1234");
    EXPECT_EQ(w->edkn->text(), "5.7") << "the model's KNorm";
    for (QPushButton* b : {w->btget, w->btTok, w->btSD, w->btmincur, w->btsave, w->btvn, w->btvnzn})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    // While the window works, the program's link sits on the modem port at 1200 baud.
    ASSERT_NE(dev_link, nullptr);
    EXPECT_EQ(dev_link->ncom0, kModemCom);
    EXPECT_EQ(dev_link->dcb.BaudRate, 1200u);
    EXPECT_EQ(com_par.parity, 1) << "the modem's preset while the window works";
    // Lets pending layout events run before the grab, so the button widths checked below are the
    // final ones.
    QCoreApplication::processEvents();
    const QImage shot = w->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    for (const QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isVisible()) {
            EXPECT_GE(b->width(), b->minimumSizeHint().width()) << b->objectName().toStdString();
        }
    // The screenshot is written only when KAV_SHOT_DIR is set.
    if (const char* dir = std::getenv("KAV_SHOT_DIR"))
        shot.save(QString::fromUtf8(dir) + "/man2w_connected.png");

    closeAndExpectTheProgramsLink(kCom, TComPar{8, 2, 2, 3}, 9600u);
}

// With factory number 400 the sensor reads as PRELIMINARY, so only the two number buttons open.
// Ticking cbvnzn copies the ID into the S/N field and locks it.
TEST_F(Man2wOnSim, PreliminarySensorOpensOnlyTheNumberButtons) {
    start(twoWire(400));
    w->btcon->click();
    EXPECT_TRUE(memoHas(getdevname(kModel) + "; PRELIMINARY;")) << testing::PrintToString(memo());
    for (QPushButton* b : {w->btget, w->btTok, w->btSD, w->btmincur, w->btsave, w->btInclin, w->btSetBTName})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(w->btvn->isEnabled());
    EXPECT_TRUE(w->btvnzn->isEnabled());
    w->cbvnzn->click();
    EXPECT_EQ(w->edzn->text(), "77");
    EXPECT_TRUE(w->edzn->isReadOnly());
}

// With the sensor on RS-485 only and a five-line file, the window reports the count and keeps its
// defaults. So the first Connect has no modem port, and the second finds the modem but no sensor.
TEST_F(Man2wOnSim, NoSensorBehindTheModemAndAShortConfigurationFile) {
    sensorsim::SensorConfig onRs485 = twoWire();
    onRs485.twoWire.on = false;
    start(onRs485, {work.path().string(), "700", "1800", std::to_string(kCom), std::to_string(kModemCom)});
    const auto texts = dialogs.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "There are only 5 parameters in m2wconf.txt, must be 6."),
              texts.end());
    EXPECT_EQ(w->comfsk, 0) << "the defaults stay";
    EXPECT_EQ(w->run.tpause, 1000);
    w->btcon->click();
    EXPECT_TRUE(memoHas("fsk con error")) << testing::PrintToString(memo());
    w->comfsk = kModemCom;
    w->btcon->click();
    EXPECT_TRUE(memoHas(" no sensor;")) << testing::PrintToString(memo());
    EXPECT_FALSE(w->btget->isEnabled());
}

}  // namespace

namespace {

namespace fs = std::filesystem;

class Man2wSettingsOnSim : public Man2wOnSim {
protected:
    // The enabling timer has run since the last operation ended.
    void idle() {
        // Events are pumped inside the wait, because the enabling timer only fires from the event
        // loop.
        ASSERT_TRUE(testutil::waitUntil([this] {
            QCoreApplication::processEvents();
            return w->btcon->isEnabled() && w->btvnzn->isEnabled();
        }));
    }
    // Register numbers are looked up for firmware 350 and kModel, the same pair twoWire gives the
    // sensor.
    std::uint16_t reg(const char* name) const {
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(350, kModel).number(name));
    }
};

TEST_F(Man2wSettingsOnSim, WriteIdWriteSnSaveAndTheMinimumCurrent) {
    start(twoWire());
    w->btcon->click();
    w->cbcnf->setChecked(true);  // the ID alone
    w->edVN->setText("777");
    w->btvn->click();
    EXPECT_EQ(s->reg(reg("vnum")), 777);
    EXPECT_EQ(s->reg(reg("znum")), kZn) << "the S/N was not asked for";

    // The S/N as the sensor's ID (identification fills the field from the sensor).
    idle();
    w->cbvnzn->click();
    w->mlog->clear();
    w->btvnzn->click();
    EXPECT_EQ(s->reg(reg("znum")), 777);
    EXPECT_TRUE(memoHasPart("> S/N = 777 ok;")) << testing::PrintToString(memo());
    EXPECT_TRUE(fs::exists(fs::path(w->run.cmpdir) / "znum.txt")) << w->run.cmpdir;

    idle();
    w->btsave->click();
    EXPECT_TRUE(memoHasPart(" > SAVE 110OK")) << testing::PrintToString(memo());
    // A 256 left by an earlier command reports no save when the command itself was not taken.
    s->setReg(static_cast<std::uint16_t>(s->layout().fl_rez), 256);
    // The sensor now ignores writes to fl_my, so the save command never arrives. The 256 already
    // in fl_rez must not be read as success.
    sensorsim::Faults f;
    f.silentWriteRegister = s->layout().fl_my;
    s->setFaults(f);
    idle();
    w->btsave->click();
    EXPECT_TRUE(memoHasPart(" > SAVE 110ERROR")) << testing::PrintToString(memo());
    s->setFaults({});

    // Cleared beforehand so the check afterwards shows that the minimum-current test adds no code
    // of its own.
    w->run.rez_code = 0;
    idle();
    w->btmincur->click();
    EXPECT_TRUE(memoHas("Test min cur ok")) << testing::PrintToString(memo());
    EXPECT_EQ(w->run.rez_code, 0);
    EXPECT_EQ(s->reg(reg("set_current")), 0) << "the current set back";
}

TEST_F(Man2wSettingsOnSim, WriteIdAndWriteSnStopWithoutASensor) {
    start(twoWire());
    w->btcon->click();
    idle();

    // No modem port: the sensor cannot be found.
    w->comfsk = 0;
    w->mlog->clear();
    w->edVN->setText("555");
    w->edzn->setText("555");
    w->btvn->click();
    w->btvnzn->click();
    EXPECT_EQ(s->reg(reg("vnum")), kVn);
    EXPECT_EQ(s->reg(reg("znum")), kZn);
    EXPECT_FALSE(memoHasPart("No sensor")) << testing::PrintToString(memo());
    EXPECT_TRUE(memoHas("fsk con error")) << testing::PrintToString(memo());
}

}  // namespace
