// The switch checks of the stand frame: the operator sets the board's eight Modbus-address
// switches or its reserve-program jumper as the panel's picture shows and presses "Next"; a
// 100 ms timer restarts or reads the board and compares.
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "factory/address_switches.h"
#include "factory/man_io.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/messages.h"
#include "testwindows/drawdip.h"
#include "testwindows/operator_wait.h"
#include "testwindows/stand_frame.h"

namespace testwin {

namespace {
constexpr int kStopped = -256;
constexpr int kReadAttempts = 20;
// The check's own timer is looked at this often while the check runs.
constexpr int kCheckPollMs = 20;
constexpr int kAddressLevers = 8, kReserveLevers = 2;
constexpr int kFirstReserveVersion = 329;
// The reserve program's jumper reads 1; the picture shows it as 2.
constexpr std::uint16_t kJumperOn = 1, kJumperPicture = 2;
constexpr std::uint16_t kUnreadJumper = 10;

bool readBoard(int reg, std::uint16_t& v) {
    return reg != 0 && ReadRegsRetry(static_cast<std::uint16_t>(reg), 1, &v, kReadAttempts, -1) == 0;
}
}  // namespace

void StandFrame::BtnextClick() {
    ++sw_step;
    sw_next = true;
}

void StandFrame::showSwitches(int levers, int wanted, int actual) {
    platform::processMessages();
    drawdip(dip, levers, wanted, actual);
    Imdip->setPixmap(QPixmap::fromImage(dip));
    if (switchPictureShown) switchPictureShown(levers, wanted);
}

void StandFrame::openPanel() {
    sw_next = false;
    edind->hide();
    sw_err = 0;
    pnsw->show();
}

int StandFrame::switchCheck(QTimer* timer) {
    Btnext->setEnabled(false);
    cleardip(dip);
    Imdip->setPixmap(QPixmap::fromImage(dip));
    sw_err = 0;
    sw_step = 0;
    sw_lock = 0;
    timer->start();
    // The program's end stops the check as STOP does.
    if (!waitForOperator(timer, kCheckPollMs, [this] { run.fl_abort() = true; })) {
        sw_err = kStopped;
        pnsw->hide();
    }
    return sw_err;
}

void StandFrame::btAdrSwClick() {
    // A STOP that ended an earlier run does not end this check at its first tick.
    if (!run.fl_busy()) run.fl_abort() = false;
    if (setdir() != 0) return;
    const int r = switchCheck(tsw8);
    const std::string line =
        nowText() + "> DIPx8 : " + (r == 0 ? std::string("OK") : platform::Format("Error = %d", -r));
    station.memo(line);
    addrep(line);
}

void StandFrame::btRswClick() {
    // A STOP that ended an earlier run does not end this check at its first tick.
    if (!run.fl_busy()) run.fl_abort() = false;
    if (setdir() != 0) return;
    if (!dev_link || dev_link->VerBP < kFirstReserveVersion) station.log("Need firmware vbp.329 or higher");
    const int r = switchCheck(tswr);
    const std::string line = nowText() + "> Reserve program SW : " +
                             (r == 0 ? std::string("OK") : platform::Format("Error = %d", -r));
    station.memo(line);
    addrep(line);
}

void StandFrame::tsw8Timer() {
    if (sw_lock > 0) return;
    sw_lock = 1;
    if (sw_step == 0) openPanel();
    if (Btnext->isEnabled()) Btnext->setFocus();
    const factory::AddressSwitchTick t =
        factory::addressSwitchTick(station, ident.sens_vn, sw_step, sw_next, sw_err, run.fl_abort(), -1);
    if (t.goOn) {
        showSwitches(kAddressLevers, t.wanted, t.actual);
        Btnext->setEnabled(true);
        sw_lock = 0;
        return;
    }
    tsw8->stop();
    pnsw->hide();
    Btnext->setEnabled(true);
    sw_lock = 0;
}

void StandFrame::tswrTimer() {
    if (sw_lock > 0) return;
    sw_lock = 1;
    if (sw_step == 0) {
        openPanel();
        if (!writeRegister(regmap::fl_sw_test, 1, manio::kMapped)) {
            sw_err = kStopped;
            tswr->stop();
            pnsw->hide();
            sw_lock = 0;
            return;
        }
    }
    if (Btnext->isEnabled()) Btnext->setFocus();
    const int wanted[] = {0, kJumperPicture, 0};
    std::uint16_t v = kUnreadJumper;
    const bool read = readBoard(regmap::fl_swc, v);
    if (v == kJumperOn) v = kJumperPicture;
    if (sw_step > 0 && sw_step <= 2 && sw_next) {
        sw_err = wanted[sw_step] == v ? 0 : -1;
        sw_next = false;
    }
    if (sw_step > 1 || sw_err < 0 || run.fl_abort() || !read) {
        writeRegister(regmap::fl_sw_test, 0, manio::kMapped);
        if (run.fl_abort() || !read) sw_err = kStopped;
        tswr->stop();
        pnsw->hide();
    } else {
        showSwitches(kReserveLevers, wanted[sw_step + 1], v);
    }
    Btnext->setEnabled(true);
    sw_lock = 0;
}

}  // namespace testwin
