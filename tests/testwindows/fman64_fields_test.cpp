// The 64-beam window's configuration, table files, fields and hand controls of the stand.
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "testwindows/fman64_fixture.h"

namespace fman64test {
namespace {

// The press goes straight to the widget through sendEvent, so its handlers have run by the time
// this returns and a check on the next line already sees what the key did.
void key(QWidget* w, int k, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &e);
}
// Typing a value and confirming it: the field's Return handler reads the text set here.
void enter(QLineEdit* field, const QString& text) {
    field->setText(text);
    key(field, Qt::Key_Return, "\r");
}

// With one line where two are wanted, only the dialog complains; the folder falls back to the
// executable's directory and the stand keeps COM 1, which then fails to open.
TEST_F(Man64OnSim, OneLineConfigurationKeepsTheDefaultsAndSaysSo) {
    writeConfig("m64conf.txt", {"/nowhere"});
    start();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "There are only 1 parameters in m64conf.txt, must be 2.");
    EXPECT_EQ(form->dired1->text().toStdString(), exe.path().string());
    EXPECT_EQ(form->stand.com, 1);
    EXPECT_TRUE(logged("Open COM: err"));
}

// The typed folder's trailing slash is dropped from workdir but written back to the configuration
// as typed, together with the stand port confirmed afterwards.
TEST_F(Man64OnSim, FolderAndStandPortAreWrittenBack) {
    start();
    form->dired1->setText(QString::fromStdString(work.path().string() + "/"));
    form->dired1Change();
    EXPECT_EQ(form->workdir, work.path().string());
    enter(form->edcomstend, "12");
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(exe.path() / "configs" / "m64conf.txt", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{work.path().string() + "/", "12"}));
    // Port 0 is not kept: the field is left blank.
    enter(form->edcomstend, "0");
    EXPECT_TRUE(form->edcomstend->text().isEmpty());
    form->dired1->setText("/no/such/folder");
    form->dired1Change();
    EXPECT_EQ(form->dired1->text().toStdString(), exe.path().string());
}

// A table one line short is refused as a whole, so no line of the 63 given sets an angle.
TEST_F(Man64OnSim, ShortAngleFileLeavesEveryAngleZero) {
    std::vector<std::string> lines(63, "1\t2\t3\t");
    writeConfig("7k20.txt", lines);
    start();
    EXPECT_TRUE(logged("Error: 7k20.txt 63 lines of 64"));
    EXPECT_TRUE(logged("7k20.txt testampl err. No Angles, multyplier loaded!"));
    for (const auto& a : form->tables.angles) EXPECT_EQ(a.horizontal, 0);
}

// Without the angle file the amplitude table still loads: multipliers 1.5 and 2 and the first
// threshold 500 come from the fixture's table file.
TEST_F(Man64OnSim, AmplitudeTableIsReadWithoutTheAngleFile) {
    std::filesystem::remove(exe.path() / "configs" / "7k20.txt");
    start();
    EXPECT_TRUE(logged("Error: file 7k20.txt not found"));
    EXPECT_DOUBLE_EQ(form->tables.multiplier[0], 1.5);
    EXPECT_DOUBLE_EQ(form->tables.multiplier[1], 2);
    EXPECT_EQ(form->tables.threshold[0], 500);
}

// 70 is cut to 64, which leaves just bit 63 of the zero-based channel set; an empty field selects
// every channel.
TEST_F(Man64OnSim, FieldClamps) {
    start();
    enter(form->edchone, "70");
    EXPECT_EQ(form->edchone->text(), "64");
    EXPECT_EQ(form->channels.count(), 1u);
    EXPECT_TRUE(form->channels.test(63));
    enter(form->edchone, "");
    EXPECT_TRUE(form->channels.all());
    EXPECT_TRUE(form->edchone->text().isEmpty());
    const struct {
        QLineEdit* field;
        const char* typed;
        int* value;
        int expect;
    } cases[] = {{form->edakr, "101", &form->akr, 100},
                 {form->edakr, "0", &form->akr, 1},
                 {form->edcnt, "7", &form->cnt, 7},
                 {form->edcntmax, "250", &form->cntmax, 100},
                 {form->edcnt, "", &form->cnt, 1}};
    // Each value is clamped into its range (akr 1 to 100, cntmax at most 100, an empty cnt becomes
    // 1), and the field is rewritten with the value kept.
    for (const auto& c : cases) {
        enter(c.field, c.typed);
        EXPECT_EQ(*c.value, c.expect) << c.typed;
        EXPECT_EQ(c.field->text(), QString::number(c.expect)) << c.typed;
    }
}

TEST_F(Man64OnSim, ChannelFieldPointsItsBeamWithinOneToSixtyFour) {
    start();
    // Out-of-range channels are pulled to the nearest end, 0 to 1 and 99 to 64, and confirming one
    // leaves Manual for Amp and sends the stand to that beam's angles.
    for (auto [typed, ch] : {std::pair{"0", 1}, std::pair{"99", 64}}) {
        form->setMode(Tfman64::Manual);
        const std::size_t before = positioner.commands().size();
        enter(form->Edch, typed);
        EXPECT_EQ(form->Edch->text(), QString::number(ch));
        EXPECT_EQ(form->mode(), Tfman64::Amp);
        const auto cmds = positioner.commands();
        ASSERT_GT(cmds.size(), before) << typed;
        EXPECT_DOUBLE_EQ(cmds.back().horizontal, beamAngles(ch).horizontal) << typed;
        EXPECT_DOUBLE_EQ(cmds.back().vertical, beamAngles(ch).vertical) << typed;
    }
    // 'amp-15' points 15 degrees below the beam.
    form->Edch->setText("9");
    // Clicking the mode re-points the channel already in the field, without a Return.
    form->rgmodeItems->button(Tfman64::Amp15)->click();
    EXPECT_DOUBLE_EQ(positioner.commands().back().vertical, beamAngles(9).vertical - 15);
}

TEST_F(Man64OnSim, VnOutsideItsRangeIsRefused) {
    sensorsim::Sensor& s = start();
    // None of these is taken: the field is cleared and the vnum register is never written.
    for (const char* typed : {"65535", "70000", "0"}) {
        enter(form->edvn, typed);
        EXPECT_TRUE(form->edvn->text().isEmpty()) << typed;
    }
    EXPECT_EQ(s.written().count(reg("vnum")), 0u);
    enter(form->edvn, "55");
    EXPECT_EQ(s.reg(reg("vnum")), 55);
    EXPECT_TRUE(logged("Vnum=55; SBP ok"));
}

// Move sends 370.5 as 10.5, a full turn off, yet leaves the field as typed; the keys that follow
// start from the sent angle and rewrite both fields with it.
TEST_F(Man64OnSim, HandControlsOfTheStand) {
    start();
    form->edx->setText("370.5");
    form->Edy->setText("3.0");
    form->Button1->click();
    EXPECT_EQ(positioner.commands().back().bytes, "TurnTo +10.500 +3.000");
    EXPECT_EQ(form->edx->text(), "370.5") << "Move leaves the fields as typed";
    // Up steps the vertical angle by 0.1 and PageDown the horizontal by 1, each sending the stand
    // at once.
    key(form->Edy, Qt::Key_Up);
    EXPECT_EQ(positioner.commands().back().bytes, "TurnTo +10.500 +3.100");
    EXPECT_EQ(form->Edy->text(), "3.1");
    EXPECT_EQ(form->edx->text(), "10.5");
    key(form->edx, Qt::Key_PageDown);
    EXPECT_EQ(positioner.commands().back().bytes, "TurnTo +9.500 +3.100");
    form->btsetzero->click();
    EXPECT_EQ(positioner.commands().back().bytes, "setC +0.000 +0.000");
    EXPECT_EQ(form->edx->text(), "0");
    // The keys of an angle field: a second decimal mark is dropped, '-' goes in front.
    form->edx->setText("1.5");
    key(form->edx, Qt::Key_Comma, ",");
    EXPECT_EQ(form->edx->text(), "1.5");
    key(form->edx, Qt::Key_Minus, "-");
    EXPECT_EQ(form->edx->text(), "-1.5");
    key(form->edx, Qt::Key_A, "a");
    EXPECT_EQ(form->edx->text(), "-1.5");
    enter(form->edx, "-1.5");
    // The length 21 keeps the expected string's embedded zero byte, which a plain literal would
    // end at.
    EXPECT_EQ(positioner.commands().back().bytes, std::string("TurnTo \0-1.500 +0.000", 21));
}

// The stand's own failure texts carry "ERR > " already: the line has it once.
TEST_F(Man64OnSim, StandFailureIsLoggedWithItsPrefixOnce) {
    // Closing first makes the next Move open the port again, now on COM 99.
    start();
    form->stand.close();
    form->stand.com = 99;  // a COM number no device stands behind
    form->Button1->click();
    EXPECT_TRUE(logged("ERR > Open COM99 fails"));
    EXPECT_FALSE(loggedContaining("ERR > ERR >"));
}

TEST_F(Man64OnSim, AmplitudeLineWhilePointing) {
    start();
    form->show();
    QApplication::setActiveWindow(form.get());
    form->Edch->setFocus();
    // Lets the focus change take effect before the timer handler is called directly.
    QCoreApplication::processEvents();
    form->tampTimer();
    ASSERT_EQ(form->focusWidget(), form->Edch);
    // The stand points no beam at the target: the sensor's low amplitude at 12345.6 mm, no
    // tracking trouble.
    EXPECT_EQ(form->lbamp->text(), "A   30 L12345.6") << form->lbamp->text().toStdString();
    EXPECT_EQ(form->lbamp->styleSheet(), "color: black;");
    form->btcon->setFocus();
    QCoreApplication::processEvents();
    const QString shown = form->lbamp->text();
    // With focus off the channel field the reading is not refreshed: the old text stays and only
    // turns grey.
    form->tampTimer();
    EXPECT_EQ(form->lbamp->text(), shown) << "the label keeps its text";
    EXPECT_EQ(form->lbamp->styleSheet(), "color: grey;");
    form->hide();
    EXPECT_FALSE(form->tamp->isActive()) << "no timer while hidden";
}

}  // namespace
}  // namespace fman64test
