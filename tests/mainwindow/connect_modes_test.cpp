// Link modes, the port settings and password dialogs, the search dialog's fields and the HART
// status spinner.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <functional>

#include "common/connect_fixture.h"
#include "mainwindow/fm_btpas.h"
#include "mainwindow/fm_com.h"
#include "mainwindow/fm_search.h"

namespace connecttest {
namespace {

// The cases run in order on one link, so each row's "recreated" depends on the link the previous
// row left. The second mm485 row repeats the first, so the link is kept.
TEST_F(ConnectTest, InterfaceMenuRecreatesTheLinkOnlyWhenItsSettingsDiffer) {
    start();
    struct Case {
        // The menu handler to call, as a member pointer on the form.
        void (TKavCfgMainForm::*item)();
        std::uint32_t baud;
        int parity, stopBits, fsk, bt;
        bool recreated;
        bool hartNote;  // lbalarmcur shown in place of the alarm-current masks
    };
    const Case cases[] = {
        {&TKavCfgMainForm::mm485Click, 9600, 2, 2, 0, 0, true, false},  // the start link's flag word differs
        {&TKavCfgMainForm::mm485Click, 9600, 2, 2, 0, 0, false, false},
        {&TKavCfgMainForm::mmhartClick, 1200, 1, 0, 1, 0, true, true},
        {&TKavCfgMainForm::mmbtClick, 115200, 2, 0, 0, 1, true, false},
        {&TKavCfgMainForm::mm485Click, 9600, 2, 2, 0, 0, true, false},  // back from Bluetooth
    };
    for (const Case& c : cases) {
        // The old link is kept only to compare addresses, which shows whether the handler replaced
        // dev_link.
        const tcol* before = dev_link;
        // Through std::invoke: g++'s undefined-behaviour checks (-fsanitize=undefined) take a call
        // through a member pointer on the fixture's own member, (form->*c.item)(), for one on a
        // null or misaligned object and the build then calls through a wrong pointer.
        std::invoke(c.item, form);
        EXPECT_EQ(dev_link != before, c.recreated) << c.baud;
        EXPECT_EQ(dev_link->dcb.BaudRate, c.baud);
        EXPECT_EQ(dev_link->dcb.Parity, c.parity) << c.baud;
        EXPECT_EQ(dev_link->dcb.StopBits, c.stopBits) << c.baud;
        EXPECT_EQ(dev_link->fl_fsk, c.fsk) << c.baud;
        EXPECT_EQ(dev_link->fl_bt, c.bt) << c.baud;
        // Each menu item changes only the line settings. The port number the fixture opened with
        // stays.
        EXPECT_EQ(dev_link->ncom0, kCom) << "the chosen port stays";
        // The menu item puts the note in the masks' place, and so does the link state's view
        // (no sensor yet: the HART view exactly when the link is the modem's).
        EXPECT_EQ(form->lbalarmcur->isHidden(), !c.hartNote) << c.baud;
        EXPECT_EQ(form->gbFlags->isHidden(), c.hartNote) << c.baud;
        form->showlinkstate();
        EXPECT_EQ(form->lbalarmcur->isHidden(), !c.hartNote) << c.baud << " after showlinkstate";
        EXPECT_EQ(form->gbFlags->isHidden(), c.hartNote) << c.baud << " after showlinkstate";
    }
    // These lines come from the HART row. Parity 1 is logged as "Odd", and stop bits 0 as "StopBit
    // = 1".
    EXPECT_TRUE(logHas("Baudrate =1200"));
    EXPECT_TRUE(logHas("Parity = Odd"));
    EXPECT_TRUE(logHas("StopBit = 1"));
    EXPECT_EQ(form->lbalarmcur->text().toStdString(), "При использовании HART недоступно");
}

TEST_F(ConnectTest, PhotoPageViewButtonRunsThePhotoMenusViewerItem) {
    start();
    // The button finds a child action named N13 at click time. Before one exists, the click does
    // nothing.
    form->rxsbShowfot->click();  // no viewer item: nothing happens
    auto* viewer = new QAction(form);
    viewer->setObjectName(QStringLiteral("N13"));
    int opened = 0;
    // The counter shows the button triggers the action exactly once per click.
    QObject::connect(viewer, &QAction::triggered, [&] { ++opened; });
    form->rxsbShowfot->click();
    EXPECT_EQ(opened, 1);
}

TEST_F(ConnectTest, OperatingModes) {
    start();
    // debugComClick sets fl_debug to 1, and N3Click sets it back to 0. N4Click does not turn
    // extended mode on, and N4 stays unchecked.
    form->debugComClick();
    EXPECT_EQ(fl_debug, 1);
    EXPECT_FALSE(form->N4->isChecked());
    form->N3Click();
    EXPECT_EQ(fl_debug, 0);
    EXPECT_FALSE(fl_ext);
    form->N4Click();
    EXPECT_FALSE(fl_ext) << "extended mode does not come back";
    EXPECT_FALSE(form->N4->isChecked());
}

TEST_F(ConnectTest, PortDialogShowsEachFlagFromItsOwnBit) {
    start();
    struct Case {
        std::uint16_t flags;
        bool dtr, xon, rts;
    };
    // Each row gives a flags word and the three check boxes FormActivate must show for it.
    const Case cases[] = {
        {0x3090, true, true, true}, {0x0003, false, false, false}, {0x1010, true, false, true}};
    for (const Case& c : cases) {
        // FormActivate reads com_par.flags, so the word is set before each activation.
        com_par.flags = c.flags;
        fmCom->FormActivate();
        EXPECT_EQ(fmCom->cbdtr->isChecked(), c.dtr) << c.flags;
        EXPECT_EQ(fmCom->cbxon->isChecked(), c.xon) << c.flags;
        EXPECT_EQ(fmCom->cbrts->isChecked(), c.rts) << c.flags;
        EXPECT_EQ(com_par.flags, c.flags) << "showing the bits changes none";
    }
}

TEST_F(ConnectTest, PortDialogFlagAndStopBitHandlers) {
    start();
    // Each handler changes only its own bits. DTR on turns 0x4083 into 0x0093 (0x4010 changed).
    // RTS on gives 0x3093 (0x3000 changed), and XON off gives 0x3013 (0x0080 changed).
    com_par.flags = 0x4083;
    fmCom->cbdtr->setChecked(true);
    fmCom->cbdtrClick();
    EXPECT_EQ(com_par.flags, 0x0093);
    fmCom->cbrts->setChecked(true);
    fmCom->cbrtsClick();
    EXPECT_EQ(com_par.flags, 0x3093);
    fmCom->cbxon->setChecked(false);
    fmCom->cbxonClick();
    EXPECT_EQ(com_par.flags, 0x3013);
    // Stop bit index 0 is stored as com_par.stopbit 0.
    fmCom->cbStopbit->setCurrentIndex(0);
    fmCom->cbStopbitChange();
    EXPECT_EQ(com_par.stopbit, 0);
}

TEST_F(ConnectTest, PortDialogOkKeepsAnUnchangedLinkAndReplacesAChangedOne) {
    add(2);
    start();
    // After this, the dialog's settings equal the link's, so Ok with nothing changed has nothing
    // to replace.
    form->mm485Click();  // the link now has the dialog's settings
    typeAddress("2");
    form->BitBtn1Click();
    // A t_connect of 2 is what the tests treat as connected.
    ASSERT_EQ(dev_link->t_connect, 2);
    const tcol* before = dev_link;
    fmCom->FormActivate();
    fmCom->Button1Click();
    EXPECT_EQ(dev_link, before);
    EXPECT_EQ(dev_link->t_connect, 2) << "the connection stays";
    EXPECT_TRUE(logHas("StopBit = 2"));

    // Changing only the parity is enough to make Ok build a new link.
    fmCom->cbParity->setCurrentIndex(1);
    fmCom->Button1Click();
    EXPECT_NE(dev_link, before);
    EXPECT_EQ(dev_link->dcb.Parity, 1);
    EXPECT_EQ(dev_link->t_connect, 0) << "a new link: the user connects again";
}

TEST_F(ConnectTest, DelayFieldEnterSetsLogsAndCloses) {
    start();
    fmCom->Show();
    fmCom->edDelayCom->setText("120");
    platform::KeyChar enter = platform::kEnter;
    // The key handler takes its key by reference, so it is passed through a named variable.
    fmCom->edDelayComKeyPress(enter);
    EXPECT_EQ(delay_com, 120);
    EXPECT_TRUE(logHas("DelayCom = 120"));
    EXPECT_FALSE(fmCom->isVisible());
}

TEST_F(ConnectTest, DelayOutsideItsRangeIsRefusedByEnterAndByOk) {
    start();
    const tcol* link = dev_link;
    // These values lie above the range the dialog accepts. "99999999999" does not fit a 32-bit
    // int, and 5001 is one past the upper end. Each is tried through Enter and through Ok.
    for (const char* typed : {"2000000000", "99999999999", "5001"}) {
        for (bool ok : {false, true}) {
            fmCom->Show();
            // Clearing the dialogs makes the one-message count below apply to this attempt alone.
            dialogs.clear();
            fmCom->edDelayCom->setText(typed);
            if (ok) {
                fmCom->Button1Click();
            } else {
                platform::KeyChar enter = platform::kEnter;
                fmCom->edDelayComKeyPress(enter);
            }
            // 50 is the delay the fixture starts with. A refused value leaves it unchanged.
            EXPECT_EQ(delay_com, 50) << typed;
            ASSERT_EQ(dialogs.texts().size(), 1u) << typed;
            // The single message is built from msg(86, 0) and msg(86, 1) around the bounds 0 and
            // 5000.
            EXPECT_EQ(dialogs.texts()[0], msg(86, 0) + "0" + msg(86, 1) + "5000");
            EXPECT_TRUE(fmCom->isVisible()) << "the dialog stays for a value it takes";
            EXPECT_EQ(dev_link, link) << "nothing of the dialog was applied";
        }
    }
    // 5000 is accepted, so the upper bound is inclusive. Ok then applies it and hides the dialog.
    fmCom->edDelayCom->setText("5000");
    fmCom->Button1Click();
    EXPECT_EQ(delay_com, 5000);
    EXPECT_FALSE(fmCom->isVisible());
}

TEST_F(ConnectTest, PasswordOutOfRangeIsEmptiedAndSendsNothing) {
    add(1);
    start();
    fmbtpas->Show();
    // The bus frame count is taken after the dialog is shown. Any frame sent for the password
    // would raise it.
    const auto frames = sim.bus.framesReceived();
    // "12345" is out of range for the password field. Enter empties the field instead of sending.
    fmbtpas->Edpas->setText("12345");
    platform::KeyChar enter = platform::kEnter;
    fmbtpas->EdpasKeyPress(enter);
    EXPECT_EQ(fmbtpas->Edpas->text(), "");
    EXPECT_TRUE(fmbtpas->isVisible());
    EXPECT_EQ(sim.bus.framesReceived(), frames);
    fmbtpas->close();
}

TEST_F(ConnectTest, SearchDialogFieldsFallBackAsTyped) {
    start();
    platform::KeyChar enter = platform::kEnter;
    // Enter on 300 empties the field. Leaving the field with the same 300 instead caps the link's
    // MaxNum and the text at 254.
    fmSearch->edMaxNum->setText("300");
    fmSearch->edMaxNumKeyPress(enter);
    EXPECT_EQ(fmSearch->edMaxNum->text(), "");
    fmSearch->edMaxNum->setText("300");
    fmSearch->edMaxNumExit();
    EXPECT_EQ(dev_link->MaxNum, 254);
    EXPECT_EQ(fmSearch->edMaxNum->text(), "254");
    fmSearch->edTS->setText("150");
    // Enter stores 150 as TimeSearch. Leaving the field then sets TimeSearch to 100 and does not
    // rewrite the text.
    fmSearch->edTSKeyPress(enter);
    EXPECT_EQ(dev_link->TimeSearch, 150);
    fmSearch->edTSExit();
    EXPECT_EQ(dev_link->TimeSearch, 100);
    EXPECT_EQ(fmSearch->edTS->text(), "150") << "the text stays as typed";
    fmSearch->edTS->setText("0");
    // Zero is raised to 1, both in TimeSearch and in the field.
    fmSearch->edTSKeyPress(enter);
    EXPECT_EQ(dev_link->TimeSearch, 1);
    EXPECT_EQ(fmSearch->edTS->text(), "1");
}

TEST_F(ConnectTest, AddressTestKeyTwiceReturnsToANormalSweep) {
    start();
    // The restart the key asks for is only looked at here: run from the check box's message pump
    // on a loaded machine, the continuous sweep would wait for a second key nobody presses.
    fmSearch->TRestart->setInterval(3600 * 1000);
    fmSearch->adrtstClick();
    EXPECT_TRUE(fmSearch->TRestart->isActive());
    EXPECT_TRUE(dev_link->fl_AdrTST);
    EXPECT_TRUE(fmSearch->CBLoop->isChecked());
    // The second press clears both the address-test flag and the loop box, returning to a normal
    // sweep.
    fmSearch->adrtstClick();
    EXPECT_FALSE(dev_link->fl_AdrTST);
    EXPECT_FALSE(fmSearch->CBLoop->isChecked());
    // The timer is stopped so it cannot fire into a later test.
    fmSearch->TRestart->stop();
}

TEST_F(ConnectTest, HartSpinnerTurnsWhileBusyAndClearsWhenIdleOrTooLong) {
    start();
    // The spinner only runs on the HART link.
    form->mmhartClick();
    // A nonzero busy word makes each tick redraw the spinner.
    busy.fl_readconf = 1;
    // Each tick redraws the spinner. Ticks 1 to 4 show one bar, then the bar followed by '/', '-'
    // and '\'. Tick 5 adds a second bar, and tick 6 adds '/' after it.
    const char* const expected[] = {"Waiting |",   "Waiting |/", "Waiting |-",
                                    "Waiting |\\", "Waiting ||", "Waiting ||/"};
    for (const char* text : expected) {
        form->tsbwaitTimer();
        EXPECT_EQ(form->StatusBar1->currentMessage().toStdString(), text);
    }
    // A message of 111 bars counts as too long, so the next tick clears the status bar.
    form->StatusBar1->showMessage(QString(111, '|'));
    form->tsbwaitTimer();
    EXPECT_EQ(form->StatusBar1->currentMessage(), "");
    form->tsbwaitTimer();
    busy.fl_readconf = 0;
    // Once the busy word is 0, a tick clears the message.
    form->tsbwaitTimer();
    EXPECT_EQ(form->StatusBar1->currentMessage(), "") << "idle: cleared";
}

TEST_F(ConnectTest, HartSpinnerTimerRunsOnlyOnTheHartLink) {
    start();
    // After start, neither tsbwait nor TRemotectrl is running on the RS-485 link.
    EXPECT_FALSE(form->tsbwait->isActive()) << "an RS-485 program is not woken for the spinner";
    EXPECT_FALSE(form->TRemotectrl->isActive()) << "the folder is watched for kav.cmd instead";
    // Choosing HART starts the spinner timer, and going back to RS-485 stops it.
    form->mmhartClick();
    EXPECT_TRUE(form->tsbwait->isActive());
    form->mm485Click();
    EXPECT_FALSE(form->tsbwait->isActive());
}

TEST_F(ConnectTest, PageChangeIsRefusedWhileBusy) {
    start();
    // While any busy word is set, the page control refuses the switch and stays on the
    // configuration page.
    busy.fl_search = 1;
    form->pc1->setCurrentWidget(form->foto);
    EXPECT_EQ(form->pc1->currentWidget(), form->config);
    busy.fl_search = 0;
    form->pc1->setCurrentWidget(form->foto);
    EXPECT_EQ(form->pc1->currentWidget(), form->foto);
    // The accepted page change leaves the tclose timer running.
    EXPECT_TRUE(form->tclose->isActive());
}

}  // namespace
}  // namespace connecttest
