// The board tests with the operator's hands: the switch checks, where the operator sets the
// board's switches as the panel's picture shows and presses "Далее>" while a 100 ms timer reads
// the board and compares, and the indicator check, where the operator types the number the
// board shows.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <random>

#include "factory/address_switches.h"
#include "factory/man_io.h"
#include "factory/stand_tests.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "platform/delphi.h"
#include "platform/messages.h"
#include "testwindows/drawdip.h"
#include "testwindows/fm_mandist.h"
#include "testwindows/operator_wait.h"

namespace {
// The result a switch check keeps when it is stopped by STOP, by the program's end or by a failed
// reading; switchCheck logs it as "Error = 256".
constexpr int kStopped = -256;
constexpr int kAddressLevers = 8;
constexpr int kReadAttempts = 20;
constexpr int kCheckPollMs = 20;
constexpr int kStateReads = 11, kStateReadMs = 20;
constexpr std::uint16_t kHartSwitch = sensorcmd::kHartSwitch, kFieldbusSwitch = sensorcmd::kDefProgSwitch,
                        kShowNumber = sensorcmd::kShowOnIndicator;
// What an empty or non-numeric entry becomes. The shown number lies between 100 and 998, so this
// default can never match it.
constexpr int kNotNumber = 10000;
constexpr const char* kSetSwitches = "Установите DIP-переключатели по картинке и нажмите \"Далее\"";

// On these two models the HART check uses kHartOne, and the reserve-program check reads a register
// value of 1 as 2.
bool modelWithOneHart(int model) {
    return model == devmodel::k57K2Lc || model == devmodel::k26K2Un;
}

// A single switch's rules: the state expected at steps 1 and 2, the picture's wanted value at
// steps 0 and 1, and the picture value of the states 1 and 2.
struct SingleSwitch {
    int expected[3];
    int wanted[2];
    int picture[3];
};
// Worked through for kHartOne: at step 0 the picture asks for 1; the switch reports state 1, which
// draws as 1. "Далее" moves to step 1, where state 1 is expected, and the picture now asks for 0.
// State 2 draws as 0, and the next press checks state 2 at step 2.
const SingleSwitch kHartOne{{0, 1, 2}, {1, 0}, {0, 1, 0}};
const SingleSwitch kHartTwo{{0, 1, 2}, {2, 0}, {0, 2, 0}};
const SingleSwitch kFieldbus{{0, 2, 1}, {4, 0}, {0, 0, 4}};
}  // namespace

// Each press moves the check one step on. sw_next tells the next switch tick to judge the board's
// state for that step, and tells tindTimer to end the indicator wait.
void Tfmmandist::btnextClick() {
    ++sw_step;
    sw_next = true;
}

// Enter acts as "Далее". Any other key except a digit or Backspace is zeroed, so it never reaches
// the field.
void Tfmmandist::edindKeyPress(platform::KeyChar& key) {
    if (key == platform::kEnter) {
        key = 0;
        btnextClick();
        return;
    }
    if (!platform::isDigit(key) && key != platform::kBackspace) key = 0;
}

// One lever is drawn per single-switch test in the chosen list, matched by exact name. Callers use
// at least one.
int Tfmmandist::singleSwitchLevers() const {
    int n = 0;
    for (const int k : chosen) {
        const std::string name = factory::boardTestName(k);
        if (name == "HART SW" || name == "Резервная программа SW" || name == "FieldBus SW") ++n;
    }
    return n;
}

void Tfmmandist::showSwitches(int levers, int wanted, int actual) {
    // Pending events run before the picture is redrawn. A tick can therefore come in here, which
    // is why sw_lock exists.
    platform::processMessages();
    testwin::drawdip(dip, levers, wanted, actual);
    imdip->setPixmap(QPixmap::fromImage(dip));
    if (switchPictureShown) switchPictureShown(levers, wanted);
}

void Tfmmandist::finishSwitch(QTimer* timer) {
    // Stopping the check's timer is what lets the waiting check return.
    timer->stop();
    pnsw->hide();
}

// Only the HART check passes hart as true, so only its result becomes kStopped when fl_break is
// set even though every step matched.
int Tfmmandist::operatorCheck(factory::OperatorCheck check) {
    switch (check) {
        case factory::OperatorCheck::Indicator:
            return test_ind();
        case factory::OperatorCheck::Hart:
            return switchCheck(tswh, "> HART SW : ", true);
        case factory::OperatorCheck::Reserve:
            return switchCheck(tswr, "> Резервная программа SW : ", false);
        case factory::OperatorCheck::Address:
            return switchCheck(tsw8, "> DIPx8 : ", false);
        case factory::OperatorCheck::Fieldbus:
            return switchCheck(tswf, "> FieldBus SW : ", false);
    }
    // Reached only by a value that is outside the enumeration.
    return 0;
}

int Tfmmandist::switchCheck(QTimer* timer, const char* title, bool hart) {
    const std::string head = nowText() + title;
    // The button stays disabled until the first tick has shown the panel; switchTickEnds enables
    // it again.
    btnext->setEnabled(false);
    testwin::cleardip(dip);
    imdip->setPixmap(QPixmap::fromImage(dip));
    sw_err = 0;
    sw_step = 0;
    sw_lock = 0;
    timer->start();
    // The program's end stops the check as STOP does.
    if (!testwin::waitForOperator(timer, kCheckPollMs, [this] { fl_break = true; })) {
        sw_err = kStopped;
        pnsw->hide();
    }
    int r = sw_err;
    if (hart && fl_break) r = kStopped;
    // A pass becomes 1. Failures stay negative: -1 for a wrong state, kStopped for a stop.
    const int result = r == 0 ? 1 : r;
    logLine(head + (r == 0 ? std::string("OK") : platform::Format("Error = %d", -r)));
    return result;
}

// The common start of a switch tick: false when another tick runs.
namespace {
bool switchTickStarts(Tfmmandist& w) {
    // A tick that finds another tick still running, such as during showSwitches' event processing,
    // does nothing.
    if (w.sw_lock > 0) return false;
    w.sw_lock = 1;
    // The first tick of a check clears its state and shows the panel.
    if (w.sw_step == 0) {
        w.edind->hide();
        w.sw_next = false;
        w.sw_err = 0;
        w.pnsw->show();
    }
    // With focus on the button, Enter or Space presses "Далее".
    if (w.btnext->isEnabled()) w.btnext->setFocus();
    w.lbsw->setText(QString::fromUtf8(kSetSwitches));
    return true;
}
void switchTickEnds(Tfmmandist& w) {
    w.btnext->setEnabled(true);
    w.sw_lock = 0;
}
}  // namespace

void Tfmmandist::tsw8Timer() {
    if (!switchTickStarts(*this)) return;
    // The address logic and its step rules belong to factory::addressSwitchTick. A false goOn ends
    // the check.
    const factory::AddressSwitchTick t = factory::addressSwitchTick(station, pcbnum, sw_step, sw_next, sw_err,
                                                                    fl_break, factory::kStandBoardAddress);
    if (t.goOn) {
        lbVal->setText(
            QString::fromStdString(platform::Format("Нужно %d; Включено %d;", t.wanted, t.actual)));
        showSwitches(kAddressLevers, t.wanted, t.actual);
    } else {
        finishSwitch(tsw8);
    }
    switchTickEnds(*this);
}

namespace {
// The state of a single switch: 1 or 2, 0 when the board gave none.
int switchState(std::uint16_t command) {
    // Read at once and again after each pause while the board gives nothing.
    const CommandResult r = sensorCommand(
        command, std::nullopt, pauseFor(kStateReadMs),
        {.polls = kStateReads, .finished = [](std::uint16_t s) { return s != 0; }, .readFirst = true});
    // A failed command gives 0, which singleSwitchTick treats as a stop.
    if (!r.ok()) return 0;
    return r.value == 1 || r.value == 2 ? r.value : 0;
}

void singleSwitchTick(Tfmmandist& w, QTimer* timer, const SingleSwitch& rule, int s) {
    // A board that gives no state stops the check, just as STOP does.
    if (s == 0 || w.fl_break) {
        w.sw_err = kStopped;
        w.finishSwitch(timer);
        return;
    }
    // Only a press made at step 1 or 2 is judged. Clearing sw_next means each press is judged
    // once.
    if (w.sw_step > 0 && w.sw_step <= 2 && w.sw_next) {
        w.sw_err = s == rule.expected[w.sw_step] ? 0 : -1;
        w.sw_next = false;
    }
    // The check ends after step 2 has been judged, or at the first wrong state.
    if (w.sw_step > 1 || w.sw_err < 0) {
        w.finishSwitch(timer);
        return;
    }
    // The picture shows the state wanted at this step beside the state the board has now.
    w.showSwitches(std::max(1, w.singleSwitchLevers()), rule.wanted[w.sw_step], rule.picture[s]);
}

}  // namespace

void Tfmmandist::tswhTimer() {
    if (!switchTickStarts(*this)) return;
    lbVal->clear();
    const SingleSwitch& rule = modelWithOneHart(model) ? kHartOne : kHartTwo;
    const int s = switchState(kHartSwitch);
    singleSwitchTick(*this, tswh, rule, s);
    switchTickEnds(*this);
}

void Tfmmandist::tswfTimer() {
    if (!switchTickStarts(*this)) return;
    lbVal->clear();
    const int s = switchState(kFieldbusSwitch);
    singleSwitchTick(*this, tswf, kFieldbus, s);
    switchTickEnds(*this);
}

void Tfmmandist::tswrTimer() {
    if (!switchTickStarts(*this)) return;
    lbVal->clear();
    std::uint16_t s = 0;
    const bool read =
        ReadRegsRetry(static_cast<std::uint16_t>(regmap::fl_swc), 1, &s, kReadAttempts, -1) == 0;
    const bool one = modelWithOneHart(model);
    // After this mapping, the one-HART models expect 2 at step 1.
    if (one && s == 1) s = 2;
    // Here register values serve both as the expected states and as the picture's values. Step 1
    // wants 1, or 2 on one-HART models, and step 2 wants 0.
    const int expected[] = {0, one ? 2 : 1, 0};
    if (sw_step > 0 && sw_step <= 2 && sw_next) {
        sw_err = s == expected[sw_step] ? 0 : -1;
        sw_next = false;
    }
    if (sw_step > 1 || sw_err < 0 || fl_break || !read) {
        if (fl_break || !read) sw_err = kStopped;
        finishSwitch(tswr);
    } else {
        // sw_step is at most 1 here, so the index stays within the array. The picture asks for the
        // state the next press will be judged against.
        showSwitches(std::max(1, singleSwitchLevers()), expected[sw_step + 1], s);
    }
    switchTickEnds(*this);
}

int Tfmmandist::test_ind() {
    const std::string head = nowText() + " Индикатор : ";
    sw_next = false;
    tind->start();
    lbVal->clear();
    lbsw->setText(QStringLiteral("Введите число которое видите на индикаторе"));
    testwin::cleardip(dip);
    imdip->setPixmap(QPixmap::fromImage(dip));
    pnsw->show();
    edind->clear();
    edind->show();
    edind->setFocus();
    // The generator is seeded once and kept between checks.
    static std::mt19937 random{std::random_device{}()};
    const int x = std::uniform_int_distribution<int>(100, 998)(random);
    int result = -1;
    if (!sensorCommand(kShowNumber, static_cast<std::uint16_t>(x), nullptr, CommandOptions::sendAndGo())
             .ok()) {
        // A failed send is logged as "Error = 2".
        result = -2;
    } else {
        if (indicatorAsked) indicatorAsked();
        // The program's end stops the check as STOP does.
        testwin::waitForOperator(tind, kCheckPollMs, [this] { fl_break = true; });
        const int typed = platform::StrToIntDef(edind->text().toStdString(), kNotNumber);
        result = typed == x ? 1 : -1;
    }
    // However the check ended, its panel goes and its timer stops.
    tind->stop();
    lbsw->clear();
    edind->hide();
    pnsw->hide();
    logLine(head + (result == 1 ? std::string("OK") : platform::Format("Error = %d", -result)));
    return result;
}

void Tfmmandist::tindTimer() {
    // Stopping tind is what ends the wait in test_ind.
    if (sw_next || fl_break) tind->stop();
}
