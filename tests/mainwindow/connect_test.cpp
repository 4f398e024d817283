// Connecting to a sensor through the main window's controls, end to end on the simulated bus.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <cstdlib>
#include <functional>

#include "common/connect_fixture.h"
#include "common/link_time_scale.h"
#include "mainwindow/fm_btpas.h"
#include "mainwindow/fm_search.h"
#include "mainwindow/link_owner.h"
#include "platform/serial.h"
#include "platform/textfile.h"
#include "service/fm_diag.h"

namespace connecttest {
namespace {

// The window title expected after an RS-485 (Modbus) connection.
const std::string kModbusTitle = "КАВ КОНФИГУРАТОР 8.981 : Modbus";

TEST(BusyGate, EveryOperationWordSetsTheGateButThePageChangeFlagDoesNot) {
    // Every busy word, listed as a member pointer, so each one can be set on its own.
    std::uint16_t TBusyWords::*const words[] = {
        &TBusyWords::fl_sdswitch,    &TBusyWords::fl_getfot,    &TBusyWords::fl_gotohart,
        &TBusyWords::fl_cmdln,       &TBusyWords::fl_flashpage, &TBusyWords::fl_activate,
        &TBusyWords::fl_diagpage,    &TBusyWords::fl_readconf,  &TBusyWords::fl_connect,
        &TBusyWords::fl_search,      &TBusyWords::fl_writeconf, &TBusyWords::fl_sbpconf,
        &TBusyWords::fl_progsbp,     &TBusyWords::fl_proginf,   &TBusyWords::fl_progreset,
        &TBusyWords::fl_progslp,     &TBusyWords::fl_progwrit,  &TBusyWords::fl_monstarting,
        &TBusyWords::fl_regmonstart,
    };
    TBusyWords all;
    for (std::size_t i = 0; i < std::size(words); ++i) {
        TBusyWords one;
        // Setting one word to 1 must give a sum of 1, which shows sum() counts each listed word
        // exactly once.
        one.*words[i] = 1;
        EXPECT_EQ(one.sum(), 1) << "word " << i;
        all.*words[i] = 1;
    }
    // All 19 words set give a sum of 19. The right side is a size_t from std::size.
    EXPECT_EQ(all.sum(), std::size(words));
    // fl_pagechange is a global outside TBusyWords. Setting it must leave an empty TBusyWords at
    // sum 0, and it is reset so later tests start clear.
    fl_pagechange = 1;
    EXPECT_EQ(TBusyWords{}.sum(), 0);
    fl_pagechange = 0;
}

TEST_F(ConnectTest, OkConnectsToTheTypedAddressOnRs485) {
    // Two sensors are on the bus, so connecting to 7 also shows that the typed address is the one
    // used.
    add(3);
    add(7);
    start();
    typeAddress("7");
    form->BitBtn1Click();
    ASSERT_EQ(dev_link->t_connect, 2);
    EXPECT_EQ(dev_link->nd0, 7);
    EXPECT_EQ(form->MaskEdit1->text(), "7");
    EXPECT_TRUE(form->bitbtn1->isEnabled());
    EXPECT_TRUE(form->Button4->isEnabled());
    EXPECT_TRUE(form->file1->isEnabled());
    EXPECT_EQ(form->windowTitle().toStdString(), kModbusTitle);
    // The address line msg(39) with "7" and the "OK" line are each logged once.
    EXPECT_EQ(logCount(msg(39) + "7"), 1);
    EXPECT_EQ(logCount("OK"), 1);
    // TestFL() returns 0 once the connection has ended, so no busy word is left set.
    EXPECT_EQ(form->TestFL(), 0);
}

TEST_F(ConnectTest, WithTheRereadOptionOkReadsTheOpenConfigurationPage) {
    // The connection's own busy word must not keep out the page read it starts.
    add(7);
    start();
    fl_rereadcfg = true;
    typeAddress("7");
    form->BitBtn1Click();
    ASSERT_EQ(dev_link->t_connect, 2);
    // "lcur4" is expected once as part of the page read.
    EXPECT_EQ(logCount("Config reading..."), 1);
    EXPECT_EQ(logCount("lcur4"), 1);
    // With the option cleared, a second Ok must not log another page read.
    fl_rereadcfg = false;
    form->BitBtn1Click();
    EXPECT_EQ(logCount("Config reading..."), 1) << "read again with the option off";
}

TEST_F(ConnectTest, AddressZeroConnectsThroughAddress255ToTheSensorsOwnAddress) {
    // Only one sensor is on the bus, so address 0 reaches it, and its own address 12 is then
    // shown.
    add(12);
    start();
    typeAddress("0");
    form->BitBtn1Click();
    EXPECT_EQ(dev_link->t_connect, 2);
    EXPECT_EQ(dev_link->nd0, 12);
    EXPECT_EQ(form->MaskEdit1->text(), "12");
}

TEST_F(ConnectTest, AddressFieldRules) {
    start();
    // The text-change handler caps the typed text at 255.
    form->MaskEdit1->setText("300");
    EXPECT_EQ(form->MaskEdit1->text(), "255") << "the change handler caps the text";
    {
        // The blocker suppresses the change signal while it lives, so "300" reaches the field
        // uncapped for the exit handler.
        const QSignalBlocker quiet(form->MaskEdit1);
        form->MaskEdit1->setText("300");
    }
    // With no connection, leaving the field with an out-of-range value keeps nd_lust at 0 and
    // empties the text.
    form->MaskEdit1Exit();
    EXPECT_EQ(dev_link->nd_lust, 0);
    EXPECT_EQ(form->MaskEdit1->text(), "") << "no connection: the field is cleared";
    typeAddress("17");
    EXPECT_EQ(dev_link->nd_lust, 17);
    // Clicking the field keeps the last address typed.
    form->MaskEdit1MouseDown();
    EXPECT_EQ(form->MaskEdit1->text(), "17");
}

TEST_F(ConnectTest, SilentSensorGivesTheLinkErrorAndTheDiagnosticsMessage) {
    // The silent sensor's reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    add(4).setFaults(sensorsim::Faults{.silent = true});
    start();
    // The diagnostics window is shown before the attempt, so the failure also asks msg(13).
    FmDiag->Show();
    typeAddress("4");
    form->BitBtn1Click();
    // Below 2 counts as not connected. The controls are enabled again, and the address field is
    // cleared.
    EXPECT_LT(dev_link->t_connect, 2);
    EXPECT_EQ(logCount(msg(14)), 1);
    EXPECT_TRUE(asked(msg(13)));
    EXPECT_TRUE(form->bitbtn1->isEnabled());
    EXPECT_TRUE(form->Button4->isEnabled());
    EXPECT_EQ(form->MaskEdit1->text(), "");
    EXPECT_EQ(form->TestFL(), 0);
}

TEST_F(ConnectTest, PortThatCannotOpenSaysWhyInTheLogAndTheStatus) {
    start();
    // Opened by the test inside the kCom case, this holds the simulator's port so the form cannot
    // open it.
    platform::SerialPort other;  // another program holding the simulator's port
    struct Case {
        int com;
        std::function<void()> arrange;
        const char* why;
    };
    // Each case picks a port, prepares it, and names the reason text the status must contain.
    // KAV_COM58 maps port 58 to /dev/null, which is not a serial device.
    const Case cases[] = {
        {59, [] {}, "COM59"},  // no such port
        {kCom, [&] { ASSERT_TRUE(other.open(kCom)); }, "занят другой программой"},
        {58, [] { setenv("KAV_COM58", "/dev/null", 1); }, "не является последовательным портом"},
    };
    for (const Case& c : cases) {
        c.arrange();
        ncom_sel = c.com;
        typeAddress("1");
        form->BitBtn1Click();
        const std::string status = form->StatusBar1->currentMessage().toStdString();
        // The status starts with msg(14) and ": ". The whole status line is logged exactly once.
        EXPECT_EQ(status.rfind(msg(14) + ": ", 0), 0u) << status;
        EXPECT_NE(status.find(c.why), std::string::npos) << status;
        EXPECT_EQ(logCount(status), 1);
        EXPECT_LT(dev_link->t_connect, 1);
    }
    // The variable is removed so later tests see no mapping for port 58.
    unsetenv("KAV_COM58");
}

TEST_F(ConnectTest, PortSettingTheDeviceRefusesIsWarnedAtTheNextOpening) {
    add(1);
    start();
    // A zero baud rate is a setting the device refuses.
    dev_link->dcb.BaudRate = 0;  // no line takes it
    // Choosing the port from the menu makes the next opening show the warning as a dialog.
    form->COM_Click(comItem());
    typeAddress("1");
    form->BitBtn1Click();
    EXPECT_TRUE(asked(msg(202))) << "the menu's port choice shows the warning";
    EXPECT_EQ(logCount(msg(202)), 1);
    // After the dialogs are cleared, a second opening must only log the warning, bringing the log
    // count to 2.
    dialogs.clear();
    form->BitBtn1Click();
    EXPECT_FALSE(asked(msg(202))) << "later openings only log it";
    EXPECT_EQ(logCount(msg(202)), 2);
}

TEST_F(ConnectTest, BusyGateRefusesASearchWhileTheConnectionRuns) {
    // A silent sensor keeps the connection attempt waiting long enough for the timer below to fire
    // during it.
    add(4).setFaults(sensorsim::Faults{.silent = true});
    start();
    typeAddress("4");
    std::uint16_t gate = 0;
    bool searchShown = true;
    // The lambda runs while BitBtn1Click is still inside its attempt, so it sees the gate closed
    // and tries to start a search.
    QTimer::singleShot(50, [&] {
        gate = form->TestFL();
        form->Button4Click();
        searchShown = fmSearch->isVisible();
    });
    form->BitBtn1Click();
    EXPECT_NE(gate, 0);
    EXPECT_FALSE(searchShown);
    EXPECT_EQ(logCount(msg(40)), 0) << "the search never started";
}

TEST_F(ConnectTest, InputDrainRunsOnlyAfterTheDiagnosticsPollingStopped) {
    sensorsim::Sensor& s = add(2);
    // The 15 ms delay keeps polling replies arriving while Ok starts.
    s.setReplyDelayMs(15);
    start();
    ASSERT_TRUE(dev_link->opencom(kCom));
    // The diagnostics window's polling: a cyclic read whose replies keep coming.
    ASSERT_NE(dev_link->r(2, 5, 1, 1, 0, 0), 0);
    fl_diag = true;
    // Waiting for three frames makes sure the polling is running before Ok is pressed.
    ASSERT_TRUE(testutil::waitUntil([&] { return s.framesTaken() >= 3; }));
    typeAddress("2");
    form->BitBtn1Click();
    // Ok must stop the polling before it drains input.
    EXPECT_FALSE(fl_diag);
    int drained = 0;
    for (const auto& l : oplog->str1())
        if (l.rfind(msg(36), 0) == 0 && l != msg(36) + "0" + msg(36, 1)) ++drained;
    EXPECT_EQ(drained, 0) << "no reply of the polling may end up in the drain";
    EXPECT_EQ(dev_link->t_connect, 2);
}

TEST_F(ConnectTest, ReplacingTheLinkDuringAConnectionEndsItWithoutUsingTheFreedLink) {
    // A silent sensor keeps the connection waiting while the timer replaces the link.
    add(4).setFaults(sensorsim::Faults{.silent = true});
    start();
    typeAddress("4");
    // The old link is kept only to compare addresses. It is not used after being replaced.
    tcol* before = dev_link;
    int retiredDuring = -1;
    QTimer::singleShot(50, [&] {
        form->mmhartClick();  // new port settings: a new link
        // The replaced link is counted as retired while its connection still runs.
        retiredDuring = retiredLinkCount();
    });
    form->BitBtn1Click();
    EXPECT_EQ(retiredDuring, 1) << "the link in use is kept until its connection has ended";
    EXPECT_NE(dev_link, before);
    EXPECT_EQ(dev_link->dcb.BaudRate, 1200u);
    EXPECT_EQ(logCount(msg(14)), 1);
    // The retired link is released only after its connection has ended, so the count is waited
    // for.
    EXPECT_TRUE(testutil::waitUntil([] { return retiredLinkCount() == 0; }));
}

TEST_F(ConnectTest, SearchDialogListsTheBusAndOkConnectsToTheChosenSensor) {
    // The sweep's silent addresses wait out their reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    for (int a : {3, 5, 9}) add(a);
    start();
    // MaxNum 10 limits the sweep to addresses up to 10, so it covers sensors 3, 5 and 9.
    dev_link->MaxNum = 10;
    QStringList rows;
    // When the dialog is visible, lists three sensors and has no connection running, the helper
    // reads column 1 of every row. It then picks row 1, the sensor at 5, and presses Ok.
    const testutil::CloseEachShowing pick(
        "the search dialog listing three sensors",
        [] { return fmSearch->isVisible() && dev_link->kol == 3 && dev_link->fl_con == 0; },
        [&] {
            for (int r = 0; r < fmSearch->SGDevList->rowCount(); ++r)
                rows << fmSearch->SGDevList->item(r, 1)->text().trimmed();
            fmSearch->SGDevList->setCurrentCell(1, 1);
            fmSearch->btOkClick();
        },
        1, std::chrono::seconds(30), [] { fmSearch->btCancelClick(); });
    // The search runs inside this click. The helper acts on the dialog while it is shown.
    form->Button4Click();
    EXPECT_EQ(rows, (QStringList{"3", "5", "9"}));
    EXPECT_EQ(dev_link->t_connect, 2);
    EXPECT_EQ(dev_link->nd0, 5);
    EXPECT_EQ(form->MaskEdit1->text(), "5");
    EXPECT_EQ(logCount(form->TestFL() == 0 ? "fmsearch.okclick" : ""), 1);
}

TEST_F(ConnectTest, SearchDialogCancelRestoresTheAddressThenLeavesNoDevice) {
    // The sweep's silent addresses wait out their reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    add(3);
    add(6);
    start();
    // MaxNum 7 covers both sensors at 3 and 6.
    dev_link->MaxNum = 7;
    typeAddress("6");
    form->BitBtn1Click();
    ASSERT_EQ(dev_link->nd0, 6);
    int restored = -1;
    const testutil::CloseEachShowing cancel(
        "the search dialog listing two sensors",
        [] { return fmSearch->isVisible() && dev_link->kol == 2 && dev_link->fl_con == 0; },
        [&] {
            fmSearch->btCancelClick();
            // nd0 is read right after Cancel to show the address from before the search was
            // restored first.
            restored = dev_link->nd0;
        },
        1, std::chrono::seconds(30), [] { fmSearch->btCancelClick(); });
    form->Button4Click();
    EXPECT_EQ(restored, 6) << "Отмена first restores the address from before the search";
    // Once the search has finished, no device address is left, and the connection is no longer up.
    EXPECT_EQ(dev_link->nd0, 0) << "and closing leaves no device";
    EXPECT_LT(dev_link->t_connect, 2);
}

TEST_F(ConnectTest, BluetoothPasswordWrongThenRightIsSavedAndConnects) {
    // The sensor's time to judge a password at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    // A Bluetooth sensor at address 6 with firmware 320 and password 1234.
    sensorsim::SensorConfig c = linktest::sensorAt(6, 320);
    c.bluetooth = true;
    c.btPassword = 1234;
    sim.bus.addSensor(c);
    start();
    form->mmbtClick();
    // The stored password 1111 is wrong, so the first attempt fails and the dialog is shown.
    btpas = 1111;
    // The first showing answers 1111, the wrong password. The second answers 1234, the right one.
    WhenShown answer(fmbtpas, [&](int showing) {
        fmbtpas->Edpas->setText(showing == 1 ? "1111" : "1234");
        fmbtpas->BtokClick();
    });
    typeAddress("6");
    form->BitBtn1Click();
    EXPECT_EQ(answer.showings(), 2);
    // The dialog's title counts the attempts.
    EXPECT_EQ(fmbtpas->windowTitle().toStdString(), "Попытка № 2");
    EXPECT_EQ(dev_link->t_connect, 2);
    EXPECT_EQ(dev_link->nd0, 6);
    EXPECT_FALSE(asked(msg(174)));
    // The accepted password is written to btpas.txt as its only line.
    EXPECT_EQ(readConfig("btpas.txt"), std::vector<std::string>{"1234"});
}

// The keep-alive runs from a connection over Bluetooth to its end, and reads the version only
// when nothing else went over the link since its last tick.
TEST_F(ConnectTest, BluetoothKeepAliveRunsWhileTheLinkIsUpAndReadsTheVersion) {
    sensorsim::SensorConfig c = linktest::sensorAt(6, 320);
    c.bluetooth = true;
    c.btPassword = 1234;
    sim.bus.addSensor(c);
    // An RS-485 sensor is added first, so the keep-alive can be checked off a Bluetooth link.
    add(3);
    start();
    typeAddress("3");
    form->BitBtn1Click();
    ASSERT_EQ(dev_link->t_connect, 2);
    EXPECT_FALSE(form->tbtrefresh->isActive()) << "an RS-485 connection needs no keep-alive";

    form->mmbtClick();
    EXPECT_FALSE(form->tbtrefresh->isActive()) << "no Bluetooth link yet";
    // The stored password matches, so the Bluetooth connection needs no dialog.
    btpas = 1234;
    typeAddress("6");
    form->BitBtn1Click();
    ASSERT_EQ(dev_link->t_connect, 2);
    EXPECT_TRUE(form->tbtrefresh->isActive());
    EXPECT_EQ(form->tbtrefresh->interval(), 5000);

    // A tick after frames went over the link only clears the mark; a tick after silence reads.
    dev_link->VerBP = 0;
    dev_link->fl_obmen = 1;
    std::uint64_t frames = sim.bus.framesReceived();
    form->tbtrefreshTimer();
    // The first tick only clears fl_obmen and sends no frame.
    EXPECT_EQ(sim.bus.framesReceived(), frames);
    EXPECT_EQ(dev_link->fl_obmen, 0);
    form->tbtrefreshTimer();
    // With fl_obmen already 0, the tick sends exactly one frame and reads the version.
    EXPECT_EQ(sim.bus.framesReceived(), frames + 1);
    EXPECT_EQ(dev_link->VerBP, 320);
    EXPECT_EQ(dev_link->fl_obmen, 0);

    // Left to itself the timer keeps reading while the link is silent.
    form->tbtrefresh->setInterval(50);
    frames = sim.bus.framesReceived();
    EXPECT_TRUE(testutil::waitUntil([&] { return sim.bus.framesReceived() >= frames + 2; }));
    form->tbtrefresh->setInterval(5000);

    // The port closed under the link (not through a connection attempt): the next tick stops it.
    dev_link->closecom();
    form->tbtrefreshTimer();
    EXPECT_FALSE(form->tbtrefresh->isActive());
    // Connected again, then the port chosen anew in the menu, which closes it.
    typeAddress("6");
    form->BitBtn1Click();
    ASSERT_EQ(dev_link->t_connect, 2);
    EXPECT_TRUE(form->tbtrefresh->isActive());
    // Choosing the port in the menu closes it, which also stops the keep-alive.
    form->COM_Click(comItem());
    EXPECT_FALSE(form->tbtrefresh->isActive());
}

TEST_F(ConnectTest, BluetoothPasswordAlwaysWrongEndsWithTheExhaustedMessage) {
    // The sensor's time to judge a password at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::SensorConfig c = linktest::sensorAt(6, 320);
    c.bluetooth = true;
    c.btPassword = 1234;
    sim.bus.addSensor(c);
    start();
    form->mmbtClick();
    btpas = 1111;
    // Every showing answers the wrong password.
    WhenShown answer(fmbtpas, [&](int) {
        fmbtpas->Edpas->setText("1111");
        fmbtpas->BtokClick();
    });
    typeAddress("6");
    form->BitBtn1Click();
    // The test accepts between two and four showings before the attempts run out.
    EXPECT_GE(answer.showings(), 2);
    EXPECT_LE(answer.showings(), 4);
    EXPECT_LT(dev_link->t_connect, 2);
    EXPECT_TRUE(asked(msg(174)));
    // No password was accepted, so btpas.txt is never written.
    EXPECT_FALSE(std::filesystem::exists(configs() / "btpas.txt"));
}

TEST_F(ConnectTest, HartConnectionThroughTheModemHoldsTheOkButtonUntilEnded) {
    sensorsim::SensorConfig c = linktest::sensorAt(9, 320);
    // The HART address 12 differs from the bus address 9. The typed 12 is the HART address.
    c.hartAddress = 12;
    c.hartTag = "LEVEL 01";
    sim.bus.addSensor(c);
    start();
    form->mmhartClick();
    // Choosing HART sets fl_fsk to 1 and disables the search button.
    EXPECT_EQ(dev_link->fl_fsk, 1);
    EXPECT_FALSE(form->Button4->isEnabled());
    typeAddress("12");
    form->BitBtn1Click();
    ASSERT_EQ(dev_link->t_connect, 2);
    EXPECT_EQ(dev_link->nd0, 12);
    EXPECT_EQ(form->windowTitle().toStdString(), "КАВ КОНФИГУРАТОР 8.981 : HART 12; Tag: LEVEL 01");
    // While the HART connection lasts, the Ok button and the address field stay disabled.
    EXPECT_FALSE(form->bitbtn1->isEnabled());
    EXPECT_FALSE(form->MaskEdit1->isEnabled());
    EXPECT_EQ(logCount(msg(39) + "12"), 0) << "no address line in HART mode";
}

TEST_F(ConnectTest, EndingHartOnRs485LogsTheReturnAtOnce) {
    add(3);
    start();
    typeAddress("3");
    form->BitBtn1Click();
    ASSERT_EQ(dev_link->t_connect, 2);
    // The frame count taken here shows that ending HART on RS-485 sends nothing.
    const auto frames = sim.bus.framesReceived();
    form->btgotohartClick();
    EXPECT_EQ(logCount(msg(162)), 1);
    EXPECT_EQ(sim.bus.framesReceived(), frames) << "no restart is written";
    // After ending HART, t_connect drops from 2 to 1.
    EXPECT_EQ(dev_link->t_connect, 1);
}

}  // namespace
}  // namespace connecttest
