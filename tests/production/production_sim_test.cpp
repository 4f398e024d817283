// The production window against simulated sensors on a pseudo-terminal: connecting to the one
// sensor on the line, numbering a bus, the identity commands, the raised DEV and its restores,
// and what a run does with its stop button and the sensor controls while it runs.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "common/act_when.h"
#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/startup_fixture.h"
#include "common/wait.h"
#include "factory/bus.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "production/sim_fixture.h"

namespace prodtest {
namespace {

// Register addresses read straight from the simulated sensor. kVnum holds the sensor's number and
// kLimDist the distance-limit flag. kReg and kDev hold the working REG and its DEV. kSclk reads 2
// while DEV is raised and 3 once it is restored. kRegtab is where the per-mode table that
// devOfMode walks begins.
constexpr std::uint16_t kRegW = 102, kReg = 326, kDev = 335, kSclk = 368, kRegtab = 109, kVnum = 299,
                        kLimDist = 4714;

// Each test adds its simulated sensors to sim.bus before start(), because start() connects on that
// bus's port and the tests expect the sensors to be found there.
class ProductionOnSim : public prodtest::ProductionSimTest {
protected:
    // Shared by startOn and the MappedBus below; the two must match so the program opens the same
    // pseudo-terminal the simulated bus answers on.
    static constexpr int kCom = 52;

    void SetUp() override {
        ProductionSimTest::SetUp();
        // Three lines of four values each. The show test expects the first line back in the memo
        // as the "DEV kav57" row.
        writeConfig("man_dev.txt", {"3000 3100 3200 3300", "4000 4100 4200 4300", "960 960 960 960"});
        std::vector<std::string> f0(38, "f0=240 f1=250 f2=260 f3=270");
        // Thirty-eight identical lines are written, so every line the program reads from this file
        // has the same four values.
        writeConfig("f0_dev.txt", f0);
    }
    void TearDown() override {
        ProductionSimTest::TearDown();
        // Some tests lower this global to shorten a sweep (to 48 or 16). It outlives the test, so
        // it is put back to 255 here; otherwise later tests would sweep only part of the range.
        factory::bus_sweep_bound = 255;
    }

    // The program started, the production window made but not shown.
    void start() {
        startOn(sim.bus, kCom);
        // A fatal failure inside startOn only leaves that call, so this return is needed to keep
        // the assert below from using a window that was never made.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(w->isHidden());
    }
    void showWindow() {
        w->show();
        ASSERT_TRUE(w->Showing());
    }
    // Counts oplog lines that start with prefix; rfind(prefix, 0) == 0 is a starts-with test and
    // is case-sensitive. So "ND=" and "nd=" count different lines, and the stop test relies on
    // that.
    int logCount(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : oplog->str1()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // The table holds 31 registers per mode, starting at kRegtab, and the mode's DEV sits at
    // offset 3. Mode 1 gives 109 + 3 = 112, and mode 4 gives 109 + 3 * 31 + 3 = 205.
    std::uint16_t devOfMode(sensorsim::Sensor& s, int mode) const {
        return s.reg(static_cast<std::uint16_t>(kRegtab + (mode - 1) * 31 + 3));
    }

    // Numbering and connecting sweep the bus: its silent addresses are waited for at the scale.
    testutil::LinkTimesScaled linkTimes;
    // Owns the simulated sensors; the references that addSensor returns stay in use for the whole
    // test.
    linktest::MappedBus sim{kCom, "ttyPROD52"};
};

// The sensor() arguments are, by their use across these tests, bus address, model, firmware and
// number. Both production flags are set so the show has a SWC value to log and a distance limit to
// clear.
TEST_F(ProductionOnSim, ShowConnectsSelectsTheModelAndLiftsTheDistanceLimit) {
    sensorsim::SensorConfig c = sensor(7, 12, 350, 1205);
    c.production.flSwc = 1;
    c.production.flLimDist = 1;
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    start();
    showWindow();
    EXPECT_EQ(manRun.man_tip, 12);
    EXPECT_EQ(w->cbDevType->currentText().toStdString(), getdevname(12));
    EXPECT_EQ(w->cbVnum->currentText(), "1205");
    EXPECT_TRUE(
        logHas("ND=" + std::to_string(dev_link->nd0) + "; Vnum=1205; Tip=" + getdevname(12) + "; SWC=1;"));
    // The limit is checked in the live register and in flash, so that a clear which was never
    // saved would fail here.
    EXPECT_EQ(s.reg(kLimDist), 0);
    EXPECT_EQ(s.flash().at(kLimDist), 0) << "saved";
    // Some log line begins with the first ten characters of the current time text, so the connect
    // is also logged with a timestamp.
    EXPECT_TRUE(logHasPrefix(nowText().substr(0, 10)));
    // adev is indexed from REG 1, so index 1 is REG 2's DEV, set from model 12's entry.
    EXPECT_EQ(w->adev[1], 2000) << "REG 2's DEV follows the model";
    EXPECT_TRUE(memoHas("DEV kav57   : 3000 3100 3200 3300 ")) << "man_dev.txt read at show";
}

// With no sensor online the show must not overwrite ku: 6.52 comes back in the edit box with the
// locale's decimal separator.
TEST_F(ProductionOnSim, ShowWithNobodyOnlineKeepsTheKuWhole) {
    start();
    w->ku = 6.52;
    showWindow();
    EXPECT_TRUE(logHas("Nobody online."));
    EXPECT_EQ(w->EdKU->text(), QString("6") + QChar(dec_sep) + "52");
}

TEST_F(ProductionOnSim, UnknownTypeIndexesNoTable) {
    // Type 245 is outside the model table. The connect still succeeds, but no model index and no
    // working REG can be taken from it.
    sensorsim::SensorConfig c = sensor(7, 45 + 200);  // a type the table does not hold
    sim.bus.addSensor(c);
    start();
    const int before = w->cbDevType->currentIndex();
    EXPECT_TRUE(w->ConBroadcast());
    EXPECT_EQ(w->cbDevType->currentIndex(), before) << "no model is selected";
    EXPECT_FALSE(w->restoreDev()) << "the restore needs the model's working REG";
    EXPECT_TRUE(logHas("DEV restore: unknown model"));
}

// man_rerun is set first so the test can see that Connect clears it. The two boxes are unticked
// silently so that only the auto-direction logic can tick them.
TEST_F(ProductionOnSim, ConnectWithAutoDirTicksZeroLevelAndCapture) {
    sim.bus.addSensor(sensor(7, 12, 350, 33));
    start();
    showWindow();
    manRun.man_rerun = true;
    w->cbDir->setCurrentIndex(kOkno);
    SetCheckedSilent(w->cbautodir, true);
    SetCheckedSilent(w->cbl0, false);
    SetCheckedSilent(w->CBFot, false);
    w->btcon->click();
    EXPECT_TRUE(w->cbl0->isChecked());
    EXPECT_TRUE(w->CBFot->isChecked());
    EXPECT_FALSE(manRun.man_rerun);
    EXPECT_TRUE(w->btDO->isEnabled());
}

// Sensors a, b and d sit at addresses 5, 45 and 7 on one bus. Prefix 12 numbers a sensor as 12 *
// 100 plus its address, so d's 1207 already fits the rule.
TEST_F(ProductionOnSim, NumberingABusWithAndWithoutVn500) {
    sensorsim::SensorConfig a = sensor(5, 12, 350, 500);
    sensorsim::SensorConfig b = sensor(45, 12, 350, 1205);
    sensorsim::SensorConfig d = sensor(7, 12, 350, 1207);  // already numbered by the rule
    // Each sensor stays silent for 150 ms after a restart, which the numbering's reconnect search
    // has to outlast.
    for (auto* c : {&a, &b, &d}) c->production.restartSilentMs = 150;
    sensorsim::Sensor& sa = sim.bus.addSensor(a);
    sensorsim::Sensor& sb = sim.bus.addSensor(b);
    sensorsim::Sensor& sd = sim.bus.addSensor(d);
    start();
    // The sweeps on a fast line at a short reply time: the link still waits for a frame the
    // simulated bus has yet to take or is answering, so only the addresses nobody answers end
    // sooner; and a restarted sensor's search (its attempts each waiting the reply time out, some
    // 23 ms) still outlasts the sensor's silence.
    dev_link->dcb.BaudRate = 115200;
    // Held for the rest of the test, so both numberings below run at the 20 ms reply time.
    const linktest::ReplyDelay shortReplyTime{20};
    w->edvn->setText("12");
    SetCheckedSilent(w->cbvn500, true);
    // With VN500 ticked, only sensors still numbered 500 are renumbered: a at address 5 becomes
    // 1205, which b already carries.
    EXPECT_EQ(w->SetVnum(), StepResult::Done);
    EXPECT_EQ(sa.reg(kVnum), 1205);
    EXPECT_EQ(sb.reg(kVnum), 1205) << "VN500: a numbered sensor is left alone";
    EXPECT_EQ(sa.restarts(), 1);
    EXPECT_EQ(sa.flashSaves(), 1);
    EXPECT_EQ(sb.restarts(), 0);
    EXPECT_EQ(sd.restarts(), 0);
    EXPECT_EQ(dev_link->MaxNum, 245);

    // The whole range was swept above: the second numbering's sweep ends a little above the
    // highest sensor.
    factory::bus_sweep_bound = 48;
    SetCheckedSilent(w->cbvn500, false);
    EXPECT_EQ(w->SetVnum(), StepResult::Done);
    // Without VN500 every sensor off the rule is renumbered: b at address 45 becomes 12 * 100 + 45
    // = 1245.
    EXPECT_EQ(sb.reg(kVnum), 1245);
    EXPECT_EQ(sb.restarts(), 1);
    EXPECT_EQ(sb.flashSaves(), 1);
    EXPECT_EQ(sa.restarts(), 1) << "its number is already the rule's";
    EXPECT_EQ(sd.restarts(), 0);
    EXPECT_EQ(sd.flashSaves(), 0);

    w->edvn->setText("66");
    // The refused prefix causes no sweep at all; only the log line is checked.
    EXPECT_EQ(w->SetVnum(), StepResult::Failed) << "a prefix above 65 is refused";
    EXPECT_TRUE(logHas("Vnum prefix must be in 0..65"));
}

// Every case types into edzn with the box ticked; both are expected to be cleared after each
// attempt, whether it succeeds or fails.
TEST_F(ProductionOnSim, FactoryNumber) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 12));
    start();
    struct Case {
        const char* typed;
        bool failing;
        StepResult result;
        std::string line;
        int restarts;
    };
    // restarts is a running total across cases. Only a deletion or a successful set restarts the
    // sensor, so it goes 1, 2, and then stays at 2 through the refusals and the failed command.
    const Case cases[] = {
        {"0", false, StepResult::Done, "ZNUM удалён", 1},
        {"4321", false, StepResult::Done, "Установлен ZNUM = 4321", 2},
        {"", false, StepResult::Failed, "Недопустимый заводской номер", 2},
        {"70000", false, StepResult::Failed, "Недопустимый заводской номер", 2},
        {"5", true, StepResult::Failed, "Не удалось установить ZNUM", 2},
    };
    for (const Case& c : cases) {
        // A fresh ProductionSettings per case, so command 66 fails only in the case that asks for
        // it and later cases start from default settings.
        sensorsim::ProductionSettings p;
        if (c.failing) p.failingCommands = {66};
        s.setProduction(p);
        w->mlog->clear();
        {
            // Blocks edzn's signals while the text is set, so no handler tied to the edit runs
            // before SetZNum.
            const QSignalBlocker quiet(w->edzn);
            w->edzn->setText(c.typed);
        }
        SetCheckedSilent(w->cbzn, true);
        EXPECT_EQ(w->SetZNum(), c.result) << c.typed;
        EXPECT_TRUE(memoHas(c.line)) << c.typed;
        EXPECT_EQ(s.restarts(), c.restarts) << c.typed;
        EXPECT_TRUE(w->edzn->text().isEmpty());
        EXPECT_FALSE(w->cbzn->isChecked());
    }
    // Register 298 keeps 4321 from the second case; neither the refused inputs nor the failed
    // command changed it.
    EXPECT_EQ(s.reg(298), 4321);
}

// commands lists the command codes the sensor must take during SetBTName, in order. lines are memo
// texts that must appear, and result is SetBTName's return value.
struct BtCase {
    const char* name;
    int model, version;
    int result;
    std::vector<std::uint16_t> commands;
    std::vector<std::string> lines;
};

class BtName : public ProductionOnSim, public ::testing::WithParamInterface<BtCase> {};

TEST_P(BtName, ByModelAndFirmware) {
    const BtCase& c = GetParam();
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, c.model, c.version));
    start();
    ASSERT_TRUE(w->ConBroadcast());
    // Only the commands taken after the connect belong to SetBTName, so the list is sliced from
    // this index.
    const auto before = s.commands().size();
    EXPECT_EQ(w->SetBTName(true), c.result);
    const auto all = s.commands();
    EXPECT_EQ(std::vector<std::uint16_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              c.commands);
    for (const std::string& l : c.lines) EXPECT_TRUE(memoHas(l)) << l;
}

// Model 9 gets no commands. Model 16 at firmware 326 gets the name (73) and the Classic mode (96).
// Model 12 at 326 gets only the name and warns about its firmware.
INSTANTIATE_TEST_SUITE_P(
    Production, BtName,
    ::testing::Values(BtCase{"Model9", 9, 326, 0, {}, {}},
                      BtCase{"Model16At326",
                             16,
                             326,
                             0,
                             {73, 96},
                             {"set Bluetooth module name OK", "set Bluetooth Classic OK"}},
                      BtCase{"Model12At326",
                             12,
                             326,
                             0,
                             {73},
                             {"326 firmware may not set BT Classic mode", "Use vbp.329.4 or higher"}}),
    [](const auto& info) { return std::string(info.param.name); });

// man_tip is set by hand, so the only thing missing is a sensor; the call must still return 1.
TEST_F(ProductionOnSim, BtNameWithNobodyOnlineIsNoSuccess) {
    start();
    manRun.man_tip = 12;
    EXPECT_EQ(w->SetBTName(true), 1);
}

TEST_F(ProductionOnSim, RaisedDevIsRestoredByRunButtonConnectAndClose) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 14, 350, 20));
    start();
    showWindow();
    ASSERT_EQ(manRun.man_tip, 14);
    // A raise writes adev2 into each mode's DEV and sets kSclk to 2. A restore must bring back
    // adev_def and kSclk 3.
    const auto raise = [&] {
        SetCheckedSilent(w->cb3gf, true);
        ASSERT_TRUE(w->raiseDev());
        ASSERT_TRUE(manRun.man_devraised);
        EXPECT_EQ(s.reg(kSclk), 2);
        for (int m = 1; m <= 4; ++m) EXPECT_EQ(devOfMode(s, m), w->adev2[m - 1]) << "mode " << m;
    };
    const auto restored = [&](const char* by) {
        EXPECT_FALSE(manRun.man_devraised) << by;
        EXPECT_EQ(s.reg(kSclk), 3) << by;
        for (int m = 1; m <= 4; ++m) EXPECT_EQ(devOfMode(s, m), w->adev_def[m - 1]) << by << " mode " << m;
    };
    raise();
    w->btDO->click();  // a run with nothing chosen: the restore comes first
    restored("run button");
    raise();
    // Connect, run and close are each preceded by a fresh raise, so each of the three is shown to
    // restore on its own.
    w->btcon->click();
    restored("Connect");
    raise();
    w->close();
    restored("close");
    EXPECT_FALSE(w->Showing());
}

// For model 16 the preparation succeeds but the written-register count is unchanged, so nothing is
// sent to the sensor.
TEST_F(ProductionOnSim, RaisedDevPreparationForModel16WritesNothing) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 16));
    start();
    ASSERT_TRUE(w->ConBroadcast());
    SetCheckedSilent(w->cb3gf, true);
    const auto before = s.written();
    EXPECT_TRUE(w->raiseDev());
    EXPECT_EQ(s.written(), before);
}

TEST_F(ProductionOnSim, StopInsideAStepAndSensorControlsDuringTheRun) {
    // Four sensors all numbered 500, so SetVnum has work at each address and the run is still
    // polling when the action fires.
    for (int a : {3, 4, 5, 6}) sim.bus.addSensor(sensor(a, 12, 350, 500));
    // The numbering's sweep ends a little above the sensors, not at the end of the range.
    factory::bus_sweep_bound = 16;
    start();
    showWindow();
    w->edvn->setText("1");
    w->cbUR[0]->setChecked(true);
    w->cbsvn->setChecked(true);
    w->cbVnum->setEditText("1");
    const int searchesBefore = logCount("ND=");
    bool clickedDuringRun = false;
    // Starts true, so the check below fails if the action never ran and never overwrote it.
    bool secondClickTaken = true;
    // Fires once the run is busy and has logged its first lowercase "nd=" line, that is, while the
    // run is polling a sensor.
    const testutil::ActWhen during(
        "the run polling a sensor", [&] { return manRun.man_busy && logCount("nd=") > 0; },
        [&] {
            clickedDuringRun = true;
            // The sensor controls do nothing while the run holds the sensor.
            w->btcon->click();
            w->bthrst->click();
            w->btrel->click();
            EXPECT_FALSE(w->trel->isActive());
            // The stop only requests an end. The run is still busy and the button goes disabled,
            // so a second click cannot be taken.
            w->btDO->click();  // stop request
            EXPECT_TRUE(manRun.man_busy) << "the run ends itself";
            EXPECT_FALSE(w->btDO->isEnabled());
            secondClickTaken = w->btDO->isEnabled();
        });
    w->btDO->click();
    ASSERT_TRUE(clickedDuringRun);
    EXPECT_FALSE(secondClickTaken);
    EXPECT_TRUE(logHas("Aborted by user."));
    // The stop lands inside step 8, and the power reset clicked above never ran.
    EXPECT_TRUE(logHas("stopped steps: 8 SetVnum"));
    EXPECT_FALSE(logHas("Power reset done"));
    EXPECT_EQ(logCount("ND="), searchesBefore) << "Connect did nothing during the run";
    const auto& all = oplog->str1();
    ASSERT_GE(all.size(), 2u);
    // The FINISH line is second to last, so only one line is logged after it.
    EXPECT_EQ(all[all.size() - 2], "===== FINISH =====");
    EXPECT_FALSE(manRun.man_busy);
    EXPECT_TRUE(w->btDO->isEnabled());
    EXPECT_EQ(w->btDO->text(), QString::fromUtf8("Сделать"));
}

TEST_F(ProductionOnSim, FailedStepsAreNamedBeforeTheFinish) {
    sensorsim::SensorConfig c = sensor(7, 12, 350, 5);
    // These two faults make steps 19 and 24 fail; both are named in one line before the finish.
    c.crcStatus = 8;          // the firmware's checksum is wrong
    c.params.saveStatus = 2;  // the inclinometer's zero is not saved
    sim.bus.addSensor(c);
    start();
    showWindow();
    w->PgCtrlOperations->setCurrentWidget(w->TabSheetCalibration);
    w->cbUR[0]->setChecked(true);
    SetCheckedSilent(w->cbincl, true);
    SetCheckedSilent(w->cbcrc, true);
    w->btDO->click();
    EXPECT_TRUE(memoHas("CRC ERROR. Reflash the sensor"));
    EXPECT_TRUE(logHas("Failed steps: 19 Setincl, 24 CRCCheck"));
    EXPECT_EQ(oplog->str1()[oplog->str1().size() - 2], "===== FINISH =====");
}

// Each tick writes output 0 and then output 1 with the same value, and the value alternates by
// tick. The six writes read (0,0), (1,0), (0,1), (1,1), (0,0), (1,0).
TEST_F(ProductionOnSim, ReleAlternates) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 12));
    start();
    showWindow();
    w->btrel->click();
    EXPECT_EQ(w->btrel->text(), "STOP");
    // The relay runs on a timer, so the test waits for three ticks before stopping it.
    ASSERT_TRUE(testutil::waitUntil([&] { return s.relayWrites().size() >= 6; }));
    w->btrel->click();
    EXPECT_EQ(w->btrel->text(), "Rele");
    const auto writes = s.relayWrites();
    // i takes 0, 2 and 4, checking each of the three pairs; (i / 2) % 2 gives the values 0, 1 and
    // 0.
    for (std::size_t i = 0; i + 1 < 6; i += 2) {
        EXPECT_EQ(writes[i].output, 0);
        EXPECT_EQ(writes[i + 1].output, 1);
        EXPECT_EQ(writes[i].value, (i / 2) % 2) << "tick " << i / 2;
        EXPECT_EQ(writes[i + 1].value, writes[i].value);
    }
}

TEST_F(ProductionOnSim, PowerResetIsDoneOnlyWhenWritten) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 12));
    start();
    ASSERT_TRUE(w->ConBroadcast());
    w->bthrstClick();
    EXPECT_TRUE(logHas("Power reset done"));
    // The restart is waited for because it may come after the log line.
    EXPECT_TRUE(testutil::waitUntil([&] { return s.restarts() == 1; }));
    sensorsim::Faults f;
    f.silent = true;
    // A silent sensor takes no write, so a second reset logs a communication error and no second
    // "done".
    s.setFaults(f);
    w->bthrstClick();
    EXPECT_EQ(logCount("Power reset done"), 1);
    EXPECT_TRUE(logHas("Communication error"));
}

// The frame count is taken before the run, so any frame sent while the dialog is raised would show
// up here.
TEST_F(ProductionOnSim, MissingInputsAskOnceAndSendNothing) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 12));
    start();
    showWindow();
    const auto frames = s.framesTaken();
    dialogs.clear();
    w->btDO->click();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    // The sensor's model brought its template points; its number is 0.
    EXPECT_EQ(dialogs.texts()[0], "Что делать?\nУкажите VNum;\n");
    EXPECT_EQ(s.framesTaken(), frames);
    EXPECT_TRUE(logHas("===== FINISH ====="));
    EXPECT_FALSE(manRun.man_busy);
}

TEST_F(ProductionOnSim, PositionAutoAdvanceByModel) {
    sim.bus.addSensor(sensor(7, 12, 350, 5));
    start();
    showWindow();
    struct Case {
        int model, from, to;
    };
    // Model 12 advances Ko to Oslo and Oslo to Okno. Model 11 advances Ko to Oslo but stays at
    // Oslo. Model 5 stays at Ko.
    for (const Case& c : {Case{12, kKo, kOslo}, Case{12, kOslo, kOkno}, Case{11, kKo, kOslo},
                          Case{11, kOslo, kOslo}, Case{5, kKo, kKo}}) {
        w->cbDevType->setCurrentIndex(getdevindexbycode(c.model));
        w->cbDir->setCurrentIndex(c.from);
        w->cbVnum->setEditText("5");
        w->cbUR[0]->setChecked(true);
        SetCheckedSilent(w->cbautodir, true);
        SetCheckedSilent(w->CBFot, true);
        SetCheckedSilent(w->cbAmp, false);
        SetCheckedSilent(w->cbl0, false);
        w->EdNumFot->setText("10");
        manRun.man_rerun = false;  // no reconnection: it would choose the sensor's own model
        w->btDO->click();
        EXPECT_EQ(w->cbDir->currentIndex(), c.to) << "model " << c.model << " from " << c.from;
        EXPECT_TRUE(logHas("mission accomplished."));
    }
}

TEST_F(ProductionOnSim, RegisterMissingOnThisFirmwareIsNeverAccessed) {
    // Firmware 330 has no field-bus switch register, so the click must fail before sending
    // anything.
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 12, 330));  // no field-bus switch before 331
    start();
    ASSERT_TRUE(w->ConBroadcast());
    const auto frames = s.framesTaken();
    w->btrfbfClick();
    EXPECT_TRUE(logHas("Ошибка связи"));
    EXPECT_EQ(s.framesTaken(), frames) << "register 0 (the distance) was not read in its place";
}

TEST_F(ProductionOnSim, WriteVnumRefusesANonNumber) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 12, 350, 9));
    start();
    ASSERT_TRUE(w->ConBroadcast());
    // "12a" is refused before any write or save. The valid "1234" afterwards gives exactly one
    // write and one save.
    w->cbVnum->setEditText("12a");
    w->BtWVnum->click();
    EXPECT_TRUE(logHas("VNum is not a number"));
    EXPECT_EQ(s.reg(kVnum), 9);
    EXPECT_EQ(s.flashSaves(), 0);
    w->cbVnum->setEditText("1234");
    w->BtWVnum->click();
    EXPECT_TRUE(logHas("VNum = 1234"));
    EXPECT_EQ(s.reg(kVnum), 1234);
    EXPECT_EQ(s.flashSaves(), 1);
}

TEST_F(ProductionOnSim, FailedSaveAfterTheDistanceLimitIsLogged) {
    sensorsim::SensorConfig c = sensor(7, 12, 350, 5);
    c.production.flLimDist = 1;
    // A save status of 300 makes the save that follows clearing the distance limit fail.
    c.params.saveStatus = 300;
    sim.bus.addSensor(c);
    start();
    ASSERT_TRUE(w->ConBroadcast());
    EXPECT_TRUE(logHas("W fl_lim_dist,0: save failed"));
    // The failure is logged as its own line, not as a timestamped write entry.
    EXPECT_FALSE(logHasPrefix(nowText().substr(0, 10) + "> W fl_lim_dist"));
}

TEST_F(ProductionOnSim, SecondRunReconnectsAndEndsWithoutASensor) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 12, 350, 5));
    start();
    showWindow();
    w->cbVnum->setEditText("5");
    SetCheckedSilent(w->CBFot, true);
    w->EdNumFot->setText("10");
    w->btDO->click();
    // A finished run sets man_rerun, so the next run reconnects first.
    ASSERT_TRUE(manRun.man_rerun);
    EXPECT_EQ(logCount("mission accomplished."), 1);
    sensorsim::Faults f;
    f.silent = true;
    // Silenced, the sensor is not found by the reconnect: no step runs, yet the run still logs its
    // finish and leaves busy.
    s.setFaults(f);
    w->btDO->click();
    EXPECT_EQ(logCount("mission accomplished."), 1) << "no step ran";
    EXPECT_TRUE(logHas("Nobody online."));
    EXPECT_EQ(logCount("===== FINISH ====="), 2);
    EXPECT_FALSE(manRun.man_busy);
}

}  // namespace
}  // namespace prodtest

namespace prodtest {
namespace {

TEST_F(ProductionOnSim, EscapeClosesThroughTheCloseQuery) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 12, 350, 20));
    start();
    showWindow();
    SetCheckedSilent(w->cb3gf, true);
    ASSERT_TRUE(w->raiseDev());
    // man_busy is set by hand so the first Escape meets a run in progress.
    manRun.man_busy = true;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &esc);
    EXPECT_TRUE(w->Showing()) << "a run holds the window open";
    manRun.man_busy = false;
    // With no run in progress, the close query lets Escape close the window, and the close
    // restores the raised DEV.
    QCoreApplication::sendEvent(w, &esc);
    EXPECT_FALSE(w->Showing());
    EXPECT_FALSE(manRun.man_devraised);
    for (int m = 1; m <= 4; ++m) EXPECT_EQ(devOfMode(s, m), w->adev_def[m - 1]) << "mode " << m;
}

}  // namespace
}  // namespace prodtest

namespace prodtest {
namespace {

// man_devraised is cleared so the run does not see a raised DEV, yet the sensor still holds it.
TEST_F(ProductionOnSim, RunRestoresTheWorkingPointAfterTheAmplitudeSteps) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(7, 14, 350, 20));
    start();
    showWindow();
    ASSERT_EQ(manRun.man_tip, 14);
    SetCheckedSilent(w->cb3gf, true);
    ASSERT_TRUE(w->raiseDev());
    manRun.man_devraised = false;  // as after a capture that kept its raised DEV for the amplitude steps
    w->cbVnum->setEditText("20");
    SetCheckedSilent(w->cbAmp, true);
    SetCheckedSilent(w->CBFot, false);
    // The amplitude step fails without a reference distance. The working point must be put back
    // all the same.
    w->btDO->click();
    ASSERT_FALSE(dialogs.texts().empty());
    EXPECT_EQ(dialogs.texts().back(), "Укажи дальность") << "no reference distance typed";
    EXPECT_EQ(s.reg(kSclk), 3);
    // Model 14's working REG is 3, so adev[2] is expected as its DEV.
    EXPECT_EQ(s.reg(kReg), 3) << "model 14 works at REG 3";
    EXPECT_EQ(s.reg(kDev), w->adev[2]) << "the working REG's DEV";
    for (int m = 1; m <= 2; ++m) EXPECT_EQ(devOfMode(s, m), w->adev_def[m - 1]) << "mode " << m;
    EXPECT_TRUE(logHas("Failed steps: 3 GetAmpL0")) << "the restore itself went through";
}

}  // namespace
}  // namespace prodtest
