// The firmware window headless in the started program: the lock it puts on the main window around
// a device operation, its buttons after a connection change and by link kind, and its operation
// buttons against a simulated sensor: the operations they run, their arguments and their lock.
#include "service/prog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "common/connect_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "link/regmap.h"
#include "mainwindow/cmdline.h"
#include "platform/log_view.h"

namespace progtest {
namespace {

// A small image the loader takes: one block of payload, one trailer record (version 360).
std::string smallImage() {
    // Builds the image from a fixed eight-byte header, a run of 126 identical filler bytes and a
    // four-byte trailer. The tests only write it to a file for the loader to open and never
    // compare its contents.
    std::string f{'\x01', '\x02', '\x03', '\x00', '\x00', '\x00', '\x7e', '\x00'};
    f += std::string(126, '\x5a');
    f += std::string{'\x68', '\x01', '\x00', '\x00'};
    return f;
}

// Each log line with the busy gate and the main window's state at the moment it came.
class DuringOperations : public LogView {
public:
    // One snapshot per log line. `words` is a copy of the busy words taken when the line arrived,
    // so clearing `busy` later does not change what was recorded.
    struct Seen {
        std::string line;
        TBusyWords words;
        bool mainEnabled;
    };
    // Records the line with the global busy words and whether the main form exists and is enabled
    // at that moment. A null main form counts as not enabled. Returns the new line's index, as a
    // list append would.
    int Add(const std::string& S) override {
        seen.push_back({S, busy, KavCfgMainForm && KavCfgMainForm->isEnabled()});
        return static_cast<int>(seen.size()) - 1;
    }
    // The remaining LogView members keep nothing: Get returns an empty string, and only Add and
    // GetCount reflect what was logged.
    void Delete(int) override {}
    std::string Get(int) const override { return {}; }
    void Put(int, const std::string&) override {}
    int GetCount() const override { return static_cast<int>(seen.size()); }

    // The lines among `wanted` that came, in their order.
    std::vector<Seen> operations(const std::vector<std::string>& wanted) const {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (std::find(wanted.begin(), wanted.end(), s.line) != wanted.end()) out.push_back(s);
        return out;
    }
    // Comparing calls(expected) with expected checks both presence and order. For example, if
    // "Reboot done" came before the Reboot heading, the two vectors would differ.
    std::vector<std::string> calls(const std::vector<std::string>& wanted) const {
        std::vector<std::string> out;
        for (const Seen& s : operations(wanted)) out.push_back(s.line);
        return out;
    }
    // Whether any loader operation began: each logs its heading first.
    bool anyOperation() const {
        // The first heading is a row of 73 asterisks. A line counts only on an exact match, so a
        // heading with extra text around it is not seen here.
        static const std::vector<std::string> headings = {std::string(73, '*'),
                                                          "=============== Reboot ===============",
                                                          "====== Setting boot program ======",
                                                          "========= Parameters Setting ========",
                                                          "================ INFORMATION ================",
                                                          "-sbp",
                                                          "W sec OK",
                                                          "#########FIRMWARE BURNING##########",
                                                          "Error: unable to open bin file"};
        for (const Seen& s : seen)
            if (std::find(headings.begin(), headings.end(), s.line) != headings.end()) return true;
        return false;
    }
    // True if any recorded line equals `line` exactly.
    bool has(const std::string& line) const {
        for (const Seen& s : seen)
            if (s.line == line) return true;
        return false;
    }

    // Public so the tests can clear it between cases without detaching the log.
    std::vector<Seen> seen;
};

// Adds one simulated sensor at address 5 before the program starts, then attaches `log` so every
// operation-log line is snapshotted with the lock state.
class ProgWindow : public connecttest::ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        sensorsim::SensorConfig c = linktest::sensorAt(5);
        c.programSlots.transfer.eraseMs = 300;  // no test here times the erase
        c.sessionDelayMs = 20;                  // nor the session's opening
        // Keeps a pointer to the added sensor so the cases can set and read its registers
        // directly.
        sensor5 = &sim.bus.addSensor(c);
        start();
        // From here on, each line the operation log takes also reaches `log`.
        oplog->setlines2(&log);
    }
    void TearDown() override {
        // Detaches the log before the base teardown, since `log` is a fixture member. The null
        // check covers a start() that never set oplog.
        if (oplog) oplog->freelines2();
        ConnectTest::TearDown();
    }
    void connectTo5() {
        typeAddress("5");
        form->BitBtn1Click();
        // ASSERT_EQ inside a void helper only returns from this helper, not from the calling test.
        // State 2 is what the cases treat as a found sensor; state 1 is the link with no sensor.
        ASSERT_EQ(dev_link->t_connect, 2);
    }
    // Sets the link kind without a sensor: only the flags the buttons follow.
    static void linkKind(int fsk, int bt, int noHart, int state, int nd = 5) {
        // Writes the link fields directly, with no bus traffic. The sensor address defaults to 5.
        dev_link->fl_fsk = fsk;
        dev_link->fl_bt = static_cast<std::uint16_t>(bt);
        dev_link->fl_nohartfsk = noHart;
        dev_link->t_connect = state;
        dev_link->nd0 = nd;
    }
    std::vector<QAction*> lockedMenu() const {
        // Takes the first nine top-level menu actions, or all of them if the bar has fewer. These
        // are the ones the lock is expected to disable.
        const auto all = form->menuBar()->actions();
        return {all.begin(), all.begin() + std::min<qsizetype>(all.size(), 9)};
    }
    static std::vector<QPushButton*> loaderButtons() {
        // The six loader buttons. The browse button Button1 is not among them.
        return {Prog->btsbp0, Prog->BTWrit, Prog->BTInf, Prog->BTReset, Prog->btSlp, Prog->BTSBP};
    }

    sensorsim::Sensor* sensor5 = nullptr;
    DuringOperations log;
    // The loader's pauses for the sensor's restarts, erase and trial boot at the scale.
    testutil::ProgramTimeScale pauses{0.1};
};

// The enable state each control should have after the lock is released, for one link kind.
struct LinkKindCase {
    const char* name;
    int fsk, bt, noHart, state;
    bool ok, search, infSlpSbp, write, group, factory;
};

TEST_F(ProgWindow, LockHoldsEverythingAndReleaseFollowsTheLinkKind) {
    const LinkKindCase cases[] = {
        {"RS-485", 0, 0, 0, 2, true, true, true, true, true, true},
        {"Bluetooth", 0, 1, 0, 2, true, true, true, true, true, true},
        {"RS-485, two-wire model", 0, 0, 1, 2, true, true, true, true, true, true},
        {"HART, sensor found", 1, 0, 0, 2, false, false, true, false, false, false},
        {"HART, no sensor", 1, 0, 0, 1, true, false, true, false, false, false},
        {"HART, two-wire model", 1, 0, 1, 2, false, false, false, false, false, true},
    };
    // Each case locks and then releases, so any state left from the previous case is overwritten.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linkKind(c.fsk, c.bt, c.noHart, c.state);
        Prog->disactiv();
        EXPECT_FALSE(form->isEnabled());
        for (QAction* a : lockedMenu()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        // isEnabledTo(form) looks at the widget's own flag relative to the form. Since the form
        // itself is disabled, isEnabled() would be false for every child anyway; this shows each
        // widget was switched off itself.
        for (QWidget* w : {form->sbReadconf, form->sbWritConf, form->sbSBP, form->bitbtn1, form->Button4})
            EXPECT_FALSE(w->isEnabledTo(form)) << w->objectName().toStdString();
        for (QPushButton* b : loaderButtons()) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();

        // After the release, the link flags decide the controls. In the HART two-wire case, OK,
        // search, information, write and the file group all stay off, and only factory settings is
        // on.
        Prog->activ();
        EXPECT_TRUE(form->isEnabled());
        for (QAction* a : lockedMenu()) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
        EXPECT_TRUE(form->sbReadconf->isEnabled());
        EXPECT_TRUE(form->sbSBP->isEnabled());
        EXPECT_EQ(form->bitbtn1->isEnabled(), c.ok);
        EXPECT_EQ(form->Button4->isEnabled(), c.search);
        for (QPushButton* b : {Prog->BTInf, Prog->btSlp, Prog->BTSBP})
            EXPECT_EQ(b->isEnabled(), c.infSlpSbp) << b->objectName().toStdString();
        // Reset is expected on for every link kind.
        EXPECT_TRUE(Prog->BTReset->isEnabled());
        EXPECT_EQ(Prog->BTWrit->isEnabled(), c.write);
        EXPECT_EQ(Prog->Button1->isEnabled(), c.write);
        EXPECT_EQ(Prog->gbprog->isEnabled(), c.group);
        EXPECT_EQ(Prog->btsbp0->isEnabled(), c.factory);
    }
}

// The lock nests: two disactiv calls and one activ still leave the window, the first menu and
// BTInf disabled. Only the second activ releases them.
TEST_F(ProgWindow, InnerLockLeavesTheWindowLockedUntilTheOuterEnds) {
    linkKind(0, 0, 0, 2);
    Prog->disactiv();
    Prog->disactiv();
    Prog->activ();
    EXPECT_FALSE(form->isEnabled());
    EXPECT_FALSE(lockedMenu().front()->isEnabled());
    EXPECT_FALSE(Prog->BTInf->isEnabled());
    Prog->activ();
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(lockedMenu().front()->isEnabled());
    EXPECT_TRUE(Prog->BTInf->isEnabled());
}

TEST_F(ProgWindow, WriteIsOfferedAgainOnlyForTheSensorItWasOfferedFor) {
    struct Case {
        const char* name;
        bool locked;
        bool writeBefore;
        int sensorAfter;  // nd0 when the lock ends, -1: no sensor found any more
        bool writeAfter;
    };
    const Case cases[] = {
        {"same sensor", true, true, 5, true},
        {"another sensor found meanwhile", true, true, 7, false},
        {"sensor lost meanwhile", true, true, -1, false},
        {"not offered before", true, false, 5, false},
        {"release without a lock keeps the button", false, true, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a connected sensor 5, whatever the previous case left.
        linkKind(0, 0, 0, 2, 5);
        form->sbWritConf->setEnabled(c.writeBefore);
        if (c.locked) Prog->disactiv();
        // A negative sensorAfter drops the link to state 1; otherwise only the sensor address
        // changes.
        if (c.sensorAfter < 0)
            dev_link->t_connect = 1;
        else
            dev_link->nd0 = c.sensorAfter;
        Prog->activ();
        // For example, write offered for sensor 5, with sensor 7 found before the release, stays
        // off. An activ without a preceding disactiv leaves the button as it was, even though the
        // address changed to 7.
        EXPECT_EQ(form->sbWritConf->isEnabled(), c.writeAfter);
    }
}

TEST_F(ProgWindow, ButtonsFollowTheConnection) {
    struct Case {
        const char* name;
        int fsk, bt, noHart;
        bool images, speed;  // unablebuttons: btsbp0, BTWrit, Edit1, Button1, gbprog; RadioGroup2
    };
    const Case cases[] = {
        {"RS-485", 0, 0, 0, true, true},
        {"Bluetooth", 0, 1, 0, true, false},
        {"HART", 1, 0, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linkKind(c.fsk, c.bt, c.noHart, 2, 5);
        // disablebuttons is expected to empty the address field, turn off all loader buttons, and
        // close the file group only for the HART modem.
        Prog->disablebuttons();
        EXPECT_TRUE(form->MaskEdit1->text().isEmpty());
        for (QPushButton* b : loaderButtons()) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_EQ(Prog->gbprog->isEnabledTo(Prog), c.fsk == 0) << "only the HART modem closes the file group";
        // Checked relative to gbprog, so only the speed group's own flag counts. It is off for
        // Bluetooth alone.
        EXPECT_EQ(Prog->RadioGroup2->isEnabledTo(Prog->gbprog), c.speed);

        Prog->unablebuttons();
        // unablebuttons fills the address field from nd0, here 5.
        EXPECT_EQ(form->MaskEdit1->text(), QStringLiteral("5"));
        for (QPushButton* b : {Prog->BTInf, Prog->BTReset, Prog->btSlp, Prog->BTSBP})
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        for (QWidget* w : {static_cast<QWidget*>(Prog->btsbp0), static_cast<QWidget*>(Prog->BTWrit),
                           static_cast<QWidget*>(Prog->Edit1), static_cast<QWidget*>(Prog->gbprog)})
            EXPECT_EQ(w->isEnabled(), c.images) << w->objectName().toStdString();
        EXPECT_EQ(Prog->RadioGroup2->isEnabledTo(Prog->gbprog), c.speed);
    }

    // A two-wire model takes only its factory settings from the window.
    linkKind(0, 0, 1, 2, 9);
    // Sensor address 9 with the two-wire flag. The address typed afterwards ("4") must survive
    // unablebuttons rather than being replaced by 9.
    Prog->disablebuttons();
    form->MaskEdit1->setText(QStringLiteral("4"));
    Prog->unablebuttons();
    EXPECT_TRUE(Prog->btsbp0->isEnabled());
    for (QPushButton* b : {Prog->BTWrit, Prog->BTInf, Prog->BTReset, Prog->btSlp, Prog->BTSBP})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(form->MaskEdit1->text(), QStringLiteral("4"));
}

// prepare sets the window and the sensor before the click. click is the handler under test. word
// points at the busy word that must be 1 on every expected line. calls is the ordered subset of
// log lines expected, and dialogs is the exact list of dialog texts.
struct OperationCase {
    const char* name;
    std::function<void(sensorsim::Sensor&)> prepare;
    void (TProg::*click)();
    std::uint16_t TBusyWords::*word;
    std::vector<std::string> calls;
    std::vector<std::string> dialogs;
    std::string logged;  // a further line the handler logs, if any
};

// The current sensor's INF words the cases read (firmware 350: the current layout).
constexpr std::uint16_t kInf = 64908;

// The cases run in order on one sensor and share its state. The parameter and factory-settings
// cases rely on what the earlier loads and boot-program changes left behind.
TEST_F(ProgWindow, OperationButtonsRunLockedWithTheirWordAndTheChosenArguments) {
    connectTo5();
    testutil::TempDir dir;
    // The image is written to a temporary file because BTWritClick takes its path from Edit1.
    testutil::writeBytes(dir / "kav.bin", smallImage());
    const QString image = QString::fromStdString((dir / "kav.bin").string());
    const std::vector<OperationCase> cases = {
        {"information: the sensor on the link, not the typed address",
         [](auto&) { KavCfgMainForm->MaskEdit1->setText(QStringLiteral("9")); },
         &TProg::BTInfClick,
         &TBusyWords::fl_proginf,
         {"Bootable program: 1", "Running program: 1"},
         {},
         ""},
        {"restart, then information",
         [](auto&) {},
         &TProg::BTResetClick,
         &TBusyWords::fl_progreset,
         {"=============== Reboot ===============", "Reboot done", "Bootable program: 1"},
         {},
         ""},
        {"boot program 2 without its checksum: slot 2, which is empty",
         [](auto&) {
             // Index 2 of the boot-program list with the checksum off. The sensor's slot 2 is
             // empty, so an error line is expected after the write.
             Prog->CBSlpSec->setCurrentIndex(2);
             Prog->CBslpLrc->setChecked(false);
         },
         &TProg::btSlpClick,
         &TBusyWords::fl_progslp,
         {"W sec OK", "Error: This program does not exist"},
         {},
         ""},
        {"boot program at address 0 goes to the one sensor, with its checksum",
         [](auto&) {
             // Address 0 is typed, yet the expected lines show the boot program being set on the
             // one sensor present.
             KavCfgMainForm->MaskEdit1->setText(QStringLiteral("0"));
             Prog->CBSlpSec->setCurrentIndex(0);
             Prog->CBslpLrc->setChecked(true);
         },
         &TProg::btSlpClick,
         &TBusyWords::fl_progslp,
         {"W sec OK", "Program 0 has been set as bootable"},
         {},
         ""},
        {"image into program 1 at the high speed, no trial",
         [&](auto&) {
             Prog->Edit1->setText(image);
             // The expected lines pair this choice with "Destination: 1" and "speed: 57600"; the
             // next case's choices pair with "Destination: 1" and "speed: 9600".
             Prog->RadioGroup1Items[0]->setChecked(true);
             Prog->RadioGroup2Items[1]->setChecked(true);
             Prog->CBTryReset->setChecked(false);
         },
         &TProg::BTWritClick,
         &TBusyWords::fl_progwrit,
         {"Destination: 1", "speed: 57600", "Trial reset: No", "Firmware has been burned successfully"},
         {},
         ""},
        {"trial with the reserve switch on: warned, loaded all the same",
         [&](sensorsim::Sensor& s) {
             // Turning on the reserve switch register is what brings the warning dialog. The loop
             // clears it again after every case.
             s.setReg(static_cast<std::uint16_t>(regmap::fl_swc), 1);
             Prog->Edit1->setText(image);
             Prog->RadioGroup1Items[2]->setChecked(true);
             Prog->RadioGroup2Items[0]->setChecked(true);
             Prog->CBTryReset->setChecked(true);
         },
         &TProg::BTWritClick,
         &TBusyWords::fl_progwrit,
         {"Destination: 1", "speed: 9600", "Trial reset: Yes", "Firmware has been burned successfully"},
         {"RESERVE PROGRAM Switch is ON\nTrial reset will not execute!"},
         ""},
        // After the loads, which clear their slot's binding.
        {"parameter set of program 1 for program 1 without the version check",
         [](auto&) {
             Prog->CBSec->setCurrentIndex(1);
             Prog->CBBP->setCurrentIndex(2);
             Prog->CBTipBP->setChecked(false);
         },
         &TProg::BTSBPClick,
         &TBusyWords::fl_progsbp,
         {"For firmware 1: associated \r\nprograms 1 set of parameters"},
         {},
         ""},
        {"factory settings with the boot program known from a report",
         [](sensorsim::Sensor& s) {
             // Sets the sensor's boot-program word to 0, then has the window read its information
             // report for address 5, so the boot program is known before the click.
             s.setReg(kInf + 4, 0);  // the trial load before made its slot the boot program
             Prog->infa(5);
         },
         &TProg::btsbp0Click,
         &TBusyWords::fl_progsbp,
         {"For firmware 0: set of parameters was disabled",
          "=============== Reboot ===============", "Reboot done", "Bootable program: 0"},
         {},
         ""},
        {"factory settings when the sensor names no valid boot program",
         [](sensorsim::Sensor& s) {
             // 3 is not a valid boot program, and boot_sec -1 makes the window rely on the sensor.
             // "Boot sec err" is expected. The loop puts values above 2 back to 0 afterwards.
             s.setReg(kInf + 4, 3);
             Prog->boot_sec = -1;
         },
         &TProg::btsbp0Click,
         &TBusyWords::fl_progsbp,
         {"Bootable program: 3", "Boot sec err"},
         {},
         ""},
        {"factory settings the sensor does not allow",
         [](sensorsim::Sensor& s) { s.setReg(static_cast<std::uint16_t>(regmap::sbp0_lock), 1); },
         &TProg::btsbp0Click,
         &TBusyWords::fl_progsbp,
         {},
         {},
         "Command not supported;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The address is reset before prepare, so a case such as the first can override it with
        // another address.
        form->MaskEdit1->setText(QStringLiteral("5"));
        c.prepare(*sensor5);
        // Cleared after prepare, so lines logged by prepare itself, such as the infa(5) report,
        // are not counted as the handler's.
        log.seen.clear();
        dialogs.clear();
        (Prog->*c.click)();
        // On a mismatch, the immediately invoked lambda prints every recorded line to show what
        // did come.
        EXPECT_EQ(log.calls(c.calls), c.calls) << [&] {
            std::string all;
            for (const auto& l : log.seen) all += l.line + "\n";
            return all;
        }();
        for (const auto& op : log.operations(c.calls)) {
            // The snapshot taken with each expected line must hold this case's own busy word and a
            // disabled main window.
            EXPECT_EQ(op.words.*c.word, 1) << op.line << ": its own word is held";
            EXPECT_FALSE(op.mainEnabled) << op.line << ": the main window is locked";
        }
        EXPECT_EQ(dialogs.texts(), c.dialogs);
        EXPECT_TRUE(c.logged.empty() || log.has(c.logged)) << c.logged;
        // Once the handler returns, every busy word is back to 0 and the window is enabled again.
        EXPECT_EQ(busy.sum(), 0);
        EXPECT_TRUE(form->isEnabled());
        sensor5->setReg(static_cast<std::uint16_t>(regmap::fl_swc), 0);
        sensor5->setReg(static_cast<std::uint16_t>(regmap::sbp0_lock), 0);
        if (sensor5->reg(kInf + 4) > 2) sensor5->setReg(kInf + 4, 0);
        // Reconnects if an operation left the link below state 2, so the next case starts
        // connected.
        if (dev_link->t_connect < 2) connectTo5();
    }
    // What the operations left in the sensor: boot program 0, program 1 on the set of program 1,
    // the reserve program without a set.
    EXPECT_EQ(sensor5->reg(kInf + 4), 0);
    // Register values read after all ten cases, compared with fixed expected numbers.
    EXPECT_EQ(sensor5->reg(kInf + 37), 2);
    EXPECT_EQ(sensor5->reg(kInf + 38), 6656);
    EXPECT_EQ(sensor5->reg(kInf + 24), 0);
}

struct RefusalCase {
    const char* name;
    const char* address;
    std::function<void()> prepare;
    void (TProg::*click)();
    std::string dialog;
    std::string logged;
};

TEST_F(ProgWindow, InputErrorsAndFailedConnectionsRunNothing) {
    connectTo5();
    const std::vector<RefusalCase> cases = {
        {"information without an address", "", [] {}, &TProg::BTInfClick, "Enter the modbus address", ""},
        {"restart without an address", "", [] {}, &TProg::BTResetClick, "Enter modbus address", ""},
        {"image without an address", "", [] {}, &TProg::BTWritClick, "Enter the modbus address.", ""},
        {"image without a file", "5", [] { Prog->Edit1->clear(); }, &TProg::BTWritClick,
         "Enter path and name of the bin file", ""},
        {"boot program not chosen, even while another operation runs", "5",
         [] {
             Prog->CBSlpSec->setCurrentIndex(-1);
             busy.fl_search = 1;
         },
         &TProg::btSlpClick, "Select sector", ""},
        {"no program for the parameter set", "5", [] { Prog->CBSec->setCurrentIndex(-1); },
         &TProg::BTSBPClick, "Select program", ""},
        {"no parameter set", "5",
         [] {
             Prog->CBSec->setCurrentIndex(0);
             Prog->CBBP->setCurrentIndex(-1);
         },
         &TProg::BTSBPClick, "Select set of parameters", ""},
        {"another operation runs", "5", [] { busy.fl_search = 1; }, &TProg::BTInfClick, "", ""},
        {"restart of an absent sensor", "12", [] {}, &TProg::BTResetClick, "Check sensor connection",
         "Communication error"},
        {"parameter set for an absent sensor", "12",
         [] {
             Prog->CBSec->setCurrentIndex(0);
             Prog->CBBP->setCurrentIndex(0);
         },
         &TProg::BTSBPClick, "Check sensor connection", "Error swiching to the flash mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->MaskEdit1->setText(QString::fromLatin1(c.address));
        c.prepare();
        log.seen.clear();
        dialogs.clear();
        (Prog->*c.click)();
        busy.fl_search = 0;
        EXPECT_FALSE(log.anyOperation());
        EXPECT_EQ(dialogs.texts(), c.dialog.empty() ? std::vector<std::string>{} : std::vector{c.dialog});
        EXPECT_TRUE(c.logged.empty() || log.has(c.logged)) << c.logged;
        // Only the address-5 cases are held to keeping the connection; for other addresses the
        // check always passes.
        EXPECT_TRUE(std::string(c.address) != "5" || dev_link->t_connect == 2)
            << "an input error opens no device connection";
        EXPECT_EQ(busy.sum(), 0);
        // Restores the connection that a failed address-12 attempt dropped.
        if (dev_link->t_connect < 2) connectTo5();
    }
}

TEST_F(ProgWindow, FactorySettingsWithoutASensorSaySoAndLeaveTheWindowUsable) {
    // No connectTo5 here: the fixture starts without a connected sensor.
    Prog->btsbp0Click();
    EXPECT_TRUE(log.has("Sensor does not connected"));
    EXPECT_FALSE(log.anyOperation());
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(busy.sum(), 0);
}

TEST_F(ProgWindow, BrowseTakesTheChosenImage) {
    Prog->OpenDialog1.InitialDir = QStringLiteral("/srv/firmware");
    Prog->Edit1->setText(QStringLiteral("/old.bin"));
    // No answer is queued, so the file dialog counts as cancelled and Edit1 keeps its text. The
    // request is still recorded, which is why two requests are expected.
    Prog->Button1Click();  // cancelled
    EXPECT_EQ(Prog->Edit1->text(), QStringLiteral("/old.bin"));
    dialogs.answerFile("/srv/firmware/new.bin");
    // Goes through the button's click signal, so this also checks that Button1 is wired to
    // Button1Click.
    Prog->Button1->click();
    EXPECT_EQ(Prog->Edit1->text(), QStringLiteral("/srv/firmware/new.bin"));
    const auto asked = dialogs.fileRequests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].initialDir, "/srv/firmware");
    // The filter string is compared verbatim, including its description part.
    EXPECT_EQ(asked[1].filter, "Программа для датчика(*.bin)|*.bin");
}

// A script line that runs a firmware command brackets it with its own lock; the script's lock
// must hold around it, so that nothing else can start while the rest of the script runs.
TEST_F(ProgWindow, ScriptStaysLockedAfterItsFirmwareLine) {
    setFirmwareOpsForTesting(nullptr);
    // The window is up already: its memo would take the log's second list on its showing.
    Prog->Show();
    // Reattached after Show, per the comment above, so `log` keeps receiving lines.
    oplog->setlines2(&log);
    testutil::TempDir dir{"kavprog"};
    const auto script = dir.path() / "fw.cnf";
    // Three script lines: select address 5, restart, then write 6 to register 300. The last is
    // expected in the log as "W300,6".
    ASSERT_TRUE(platform::writeTextLines(script, {"d5", "reset", "w300,6"}));
    // The restart count before the script, so exactly one new restart can be checked.
    const int restarts = sensor5->restarts();
    form->DoCnf(script.string());
    EXPECT_TRUE(log.has("Reboot done"));
    EXPECT_EQ(sensor5->restarts(), restarts + 1);
    bool seenWrite = false;
    // Every occurrence of the write line must have been logged while the main window was still
    // locked.
    for (const auto& s : log.seen) {
        if (s.line != "W300,6") continue;
        seenWrite = true;
        EXPECT_FALSE(s.mainEnabled) << "the script's line after the firmware command ran unlocked";
    }
    EXPECT_TRUE(seenWrite);
    EXPECT_EQ(sensor5->reg(300), 6);
    EXPECT_TRUE(form->isEnabled());
    // After the script ends, the window and its file menu are usable again.
    EXPECT_TRUE(form->file1->menuAction()->isEnabled());
}

}  // namespace
}  // namespace progtest
