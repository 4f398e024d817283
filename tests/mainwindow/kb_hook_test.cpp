// The keyboard hook: its matching of physical keys, Esc, the auto-repeat rule and the page
// control's key gate.
#include "mainwindow/kb_hook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "common/startup_fixture.h"
#include "common/wait.h"
#include "lmaline/fmprolaz.h"
#include "mainwindow/busy_gate.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"

namespace {

// One row of a key table: a virtual-key code and a scan code for the physical key, whether that
// key is an extended one, and whether the row wants Alt held.
struct RowKey {
    int vk, scan;
    bool extended, alt;
};
// kAltLeft is the only extended row. kAltPadPlus and kAltEqual are two different physical keys
// that can both produce a plus.
constexpr RowKey kA{0x41, 0x1E, false, false}, kAltA{0x41, 0x1E, false, true},
    kAltLeft{0x25, 0x4B, true, true}, kAltPadPlus{0x6B, 0x4E, false, true},
    kAltEqual{0xBB, 0x0D, false, true}, kAltMinus{0xBD, 0x0C, false, true}, kAltF4{0x73, 0x3E, false, true};

// Converts the Qt event to the hook's form with KbKeyOf, where release marks a key-up.
// KbRowMatches then checks that vk and lParam against the row, so the table goes through the same
// conversion the hook uses.
bool matches(const RowKey& row, const QKeyEvent& e, bool release = false) {
    const KbKey k = KbKeyOf(e, release);
    return KbRowMatches(row.vk, row.scan, row.extended, row.alt, k.vk, k.lParam);
}

// The event carries no text. The repeat argument sets Qt's auto-repeat mark, and the hook reads
// that mark from the converted key.
QKeyEvent keyEvent(int key, Qt::KeyboardModifiers mods, bool repeat = false) {
    return QKeyEvent(QEvent::KeyPress, key, mods, QString(), repeat);
}

// Each case tests one rule. Shift and Ctrl do not stop a match, but Alt must be exactly as the row
// asks. Repeats and releases never match. Ф still matches kA because the match is by physical key.
// The keypad modifier separates the keypad plus and minus from the main-row ones.
TEST(KbHookKeys, RowsMatchAFirstKeyDownOfThePhysicalKeyWithExactlyTheirAlt) {
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
        bool repeat, release;
        RowKey row;
        bool match;
    };
    const Case cases[] = {
        {"plain A", Qt::Key_A, Qt::NoModifier, false, false, kA, true},
        {"Shift+A is still A", Qt::Key_A, Qt::ShiftModifier, false, false, kA, true},
        {"Ctrl+A is still A", Qt::Key_A, Qt::ControlModifier, false, false, kA, true},
        {"Alt+A is not A", Qt::Key_A, Qt::AltModifier, false, false, kA, false},
        {"Alt+A", Qt::Key_A, Qt::AltModifier, false, false, kAltA, true},
        {"plain A is not Alt+A", Qt::Key_A, Qt::NoModifier, false, false, kAltA, false},
        {"auto-repeat", Qt::Key_A, Qt::NoModifier, true, false, kA, false},
        {"release", Qt::Key_A, Qt::NoModifier, false, true, kA, false},
        {"Cyrillic layout: Ф is the A key", 0x0424, Qt::NoModifier, false, false, kA, true},
        {"Alt+Left, extended", Qt::Key_Left, Qt::AltModifier, false, false, kAltLeft, true},
        {"held Alt+Right moves once", Qt::Key_Right, Qt::AltModifier, true, false, kAltLeft, false},
        {"keypad plus", Qt::Key_Plus, Qt::AltModifier | Qt::KeypadModifier, false, false, kAltPadPlus, true},
        {"main plus is not the keypad's", Qt::Key_Plus, Qt::AltModifier, false, false, kAltPadPlus, false},
        {"main plus is the = key", Qt::Key_Plus, Qt::AltModifier, false, false, kAltEqual, true},
        {"main =", Qt::Key_Equal, Qt::AltModifier, false, false, kAltEqual, true},
        {"keypad minus is not the main one", Qt::Key_Minus, Qt::AltModifier | Qt::KeypadModifier, false,
         false, kAltMinus, false},
        {"main minus", Qt::Key_Minus, Qt::AltModifier, false, false, kAltMinus, true},
        {"Alt+F4", Qt::Key_F4, Qt::AltModifier, false, false, kAltF4, true},
    };
    for (const Case& c : cases) {
        const QKeyEvent e = keyEvent(c.key, c.mods, c.repeat);
        // The case's what text is printed with a failure, so one wrong case is named without
        // stopping the others.
        EXPECT_EQ(matches(c.row, e, c.release), c.match) << c.what;
    }
}

// Each test starts the whole program, so the hook acts on the real Form7, FMVOptions, fmprolaz and
// form objects.
class KbHookTest : public startuptest::ProgramTest {
protected:
    void SetUp() override {
        startuptest::ProgramTest::SetUp();
        startProgram();
    }
    void TearDown() override {
        // busy is cleared here, so a test that set fl_readconf cannot leave the page-control gate
        // shut for the next test.
        busy = {};
        startuptest::ProgramTest::TearDown();
    }
    // Calls KbHookProc directly with code 0 and the converted key. The assertions read 1 as the
    // key being taken by the hook and 0 as the key passing on.
    static int hook(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
        const QKeyEvent e = keyEvent(key, mods, repeat);
        const KbKey k = KbKeyOf(e);
        return KbHookProc(0, k.vk, k.lParam);
    }
};

// With the monitor hidden, Esc passes and the options stay open. With Form7 shown, the same Esc
// closes them and still returns 0. With the editor shown, Esc is taken and only starts tclose, so
// the test stops that timer and hides the editor to leave nothing running.
TEST_F(KbHookTest, EscClosesTheOptionsOnlyWhileTheMonitorIsVisible) {
    FMVOptions->show();
    EXPECT_EQ(hook(Qt::Key_Escape), 0);
    EXPECT_TRUE(FMVOptions->isVisible()) << "with the monitor hidden Esc reaches the focused window";
    Form7->show();
    EXPECT_EQ(hook(Qt::Key_Escape), 0);
    EXPECT_FALSE(FMVOptions->isVisible());

    fmprolaz->show();
    EXPECT_EQ(hook(Qt::Key_Escape), 1) << "the editor closes by its own timer";
    EXPECT_TRUE(fmprolaz->tclose->isActive());
    fmprolaz->tclose->stop();
    fmprolaz->hide();
}

TEST_F(KbHookTest, AutoRepeatIsSwallowedOnlyWhileTheMonitorIsHidden) {
    Form7->hide();
    // While Form7 is hidden, a repeated X is taken and a first press passes. Once Form7 shows, the
    // repeat passes too.
    EXPECT_EQ(hook(Qt::Key_X, Qt::NoModifier, true), 1);
    EXPECT_EQ(hook(Qt::Key_X), 0);
    // Through the application's filter: the field never sees the repeated key.
    form->MaskEdit1->setText("");
    // The repeated press carries the text "5", so an empty field after the send shows that the
    // filter stopped it before the line edit saw it.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"), true);
    QApplication::sendEvent(form->MaskEdit1, &repeated);
    EXPECT_EQ(form->MaskEdit1->text(), "");
    Form7->show();
    EXPECT_EQ(hook(Qt::Key_X, Qt::NoModifier, true), 0);
}

TEST_F(KbHookTest, TheEditorsAltF4IsRefusedAndItsKeysActOnlyWhileItShows) {
    // The flag is cleared first, so a true value afterwards can only come from the Alt+F4 sent
    // while the editor shows. The first Alt+F4, sent while it is hidden, must leave the flag
    // false.
    fmprolaz->fl_notclose = false;
    hook(Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(fmprolaz->fl_notclose);
    fmprolaz->show();
    hook(Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(fmprolaz->fl_notclose);
    fmprolaz->hide();
}

// The page control needs focus before the gate applies, so the test waits until it has it.
TEST_F(KbHookTest, PageControlKeysAreRationedAndDroppedDuringARead) {
    Form7->hide();
    form->activateWindow();
    form->pc1->setFocus();
    ASSERT_TRUE(testutil::waitUntil([&] { return form->pc1->hasFocus(); }));
    // tkbhit is stopped first so that the first Right finds no rationing window open. That key
    // passes and starts the timer, and a second Right within its run is taken.
    form->tkbhit->stop();
    EXPECT_EQ(hook(Qt::Key_Right), 0);
    EXPECT_TRUE(form->tkbhit->isActive());
    EXPECT_EQ(hook(Qt::Key_Right), 1) << "one key per 100 ms";
    // Once tkbhit has run out, the gate is open again. The read flag below then shuts it for every
    // key, whatever the timer's state.
    EXPECT_TRUE(testutil::waitUntil([&] { return !form->tkbhit->isActive(); }));

    busy.fl_readconf = 1;
    EXPECT_EQ(hook(Qt::Key_Right), 1) << "dropped while a configuration read runs";
    busy.fl_readconf = 0;
}

}  // namespace

namespace {

// Q is tried with Button4 disabled and then enabled. Only the enabled click counts, and in neither
// case does the q reach the field's text.
TEST_F(KbHookTest, QInTheAddressFieldStartsTheSearchAndDFocusesTheField) {
    int clicks = 0;
    // The search itself is not under test: only that the key clicks the button.
    QObject::disconnect(form->Button4, &QPushButton::clicked, form, nullptr);
    // Only this counter stays connected to clicked, so each click is counted once.
    QObject::connect(form->Button4, &QPushButton::clicked, [&] { ++clicks; });
    form->MaskEdit1->setFocus();
    form->MaskEdit1->setText("12");
    QKeyEvent q(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    form->Button4->setEnabled(false);
    QApplication::sendEvent(form->MaskEdit1, &q);
    EXPECT_EQ(clicks, 0);
    form->Button4->setEnabled(true);
    QApplication::sendEvent(form->MaskEdit1, &q);
    EXPECT_EQ(clicks, 1) << "Q starts the search while typing in a field";
    EXPECT_EQ(form->MaskEdit1->text().indexOf('q', 0, Qt::CaseInsensitive), -1);

    form->pc1->setFocus();
    QKeyEvent d(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    // D sent to the page control moves focus to the address field and selects its text, which is
    // why a selection shows the key acted.
    QApplication::sendEvent(form->pc1, &d);
    EXPECT_TRUE(form->MaskEdit1->hasSelectedText());
}

}  // namespace
