#include "factory/setlink.h"

#include <memory>

#include "factory/man_io.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/program_state.h"
#include "platform/delphi.h"
#include "platform/serial.h"

namespace factory {

namespace {
constexpr std::uint16_t kHartInterface = 1, kRs485Interface = 2;
constexpr std::uint16_t kUnlockWord = 16000;
constexpr int kSwitchPauseMs = 500;  // the sensor moves its interface after the write's reply
constexpr int kKeepKind = -1;
constexpr int kConnected = 2;
}  // namespace

const LinkSide kFskSide{1, 0, 1, 1, "FSK"}, kRs485Side{8, 2, 2, 0, "RS-485"};
const LinkSide kModemKeepingKind{1, 0, 1, kKeepKind, "FSK"}, kRs485KeepingKind{8, 2, 2, kKeepKind, "RS-485"};

int setlink(int com, const LinkSide& side, LinkOpening opening) {
    if (com == 0) return -1;
    com_par.fl_spd = side.fl_spd;
    com_par.stopbit = side.stopbit;
    com_par.parity = side.parity;
    MainWindowFace* main = mainWindow();
    if (main) {
        // The new link takes the side's interface kind; the program's own setting stays.
        const std::uint8_t programKind = com_contype;
        if (side.contype != kKeepKind) com_contype = static_cast<std::uint8_t>(side.contype);
        main->renewLink();
        com_contype = programKind;
    }
    if (!main || !dev_link) {
        if (oplog) oplog->Add(platform::Format("Open COM%d; %s > ERROR", com, side.name));
        return -1;
    }
    dev_link->ncom0 = com;
    if (opening == LinkOpening::BySearch) return 0;
    if (!dev_link->opencom(com)) {
        dev_link->t_connect = 0;
        return -1;
    }
    dev_link->t_connect = kConnected;
    return 0;
}

bool moveToModem(int port, const LinkSide& modem) {
    bool portOpens = false;
    {
        platform::SerialPort probe;
        portOpens = probe.open(port);
    }
    if (portOpens) writeRegister(regmap::set_interface, kHartInterface, manio::kMapped);
    manPause(kSwitchPauseMs, true);
    return setlink(port, modem, LinkOpening::Now) == 0;
}

int backToRs485() {
    // The long frames go to the address the last identify reply gave; after a loop in which no
    // reply came the sensor is asked for it once more.
    if (dev_link->fsk_dt == 0 && dev_link->fsk_zn == 0) hartIdentity(0);
    const int status = hartWrite(static_cast<std::uint16_t>(regmap::fsk_unlock), kUnlockWord);
    if (status == 0) hartWrite(static_cast<std::uint16_t>(regmap::set_interface), kRs485Interface);
    return status;
}

int askIdentity(int requests, const std::function<bool()>& stopped,
                const std::function<void(int answered)>& afterEach) {
    int answered = 0;
    for (int i = 1; i <= requests && !stopped(); ++i) {
        if (hartIdentity(0) == 0) ++answered;
        if (afterEach) afterEach(answered);
        if (i - answered > 1) break;
    }
    return answered;
}

}  // namespace factory
