#include "link/tcol.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <utility>

#include "link/msgtab.h"
#include "link/tlog.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

namespace {

struct BaudCode {
    int code;
    std::uint32_t baud;
};
constexpr BaudCode kBaudCodes[] = {
    {1, 1200},   {2, 2400},   {4, 4800},    {12, 14400},   {16, 19200},   {24, 28800},
    {32, 38400}, {48, 57600}, {96, 115200}, {192, 230400}, {384, 460800}, {768, 921600},
};
constexpr std::uint32_t kDefaultBaud = 9600;

constexpr std::uint8_t kNoParity = 0, kOddParity = 1, kEvenParity = 2;
constexpr std::uint8_t kOneStopBit = 0, kOneAndHalfStopBits = 1, kTwoStopBits = 2;

// Waits for a result now sleeping in the UI thread's event dispatcher (a nested wait counts too):
// while there is one, a result becoming ready must wake the dispatcher.
std::atomic<int> uiResultWaits{0};

}  // namespace

std::uint32_t baudFromCode(int fl_spd) {
    for (const BaudCode& b : kBaudCodes)
        if (b.code == fl_spd) return b.baud;
    return kDefaultBaud;
}

std::uint8_t parityFromCode(int code) {
    if (code == 0) return kNoParity;
    if (code == 1) return kOddParity;
    return kEvenParity;
}

std::uint8_t stopBitsFromCode(int code) {
    if (code == 0) return kOneStopBit;
    if (code == 1) return kOneAndHalfStopBits;
    return kTwoStopBits;
}

platform::SerialSettings serialSettings(const DCB& dcb) {
    platform::SerialSettings s;
    s.baud = dcb.BaudRate;
    s.byteSize = dcb.ByteSize;
    s.parity = static_cast<platform::Parity>(parityFromCode(dcb.Parity));
    s.stopBits = static_cast<platform::StopBits>(stopBitsFromCode(dcb.StopBits));
    s.flags = dcb.Flags;
    return s;
}

tcol::tcol(platform::WindowHandle handle, std::uint16_t fl_spd, std::uint8_t parity, std::uint8_t stopbit,
           std::uint8_t contype, std::uint16_t flags)
    : fhandle(handle) {
    dcb.BaudRate = baudFromCode(fl_spd);
    dcb.ByteSize = 8;
    dcb.Parity = parityFromCode(parity);
    dcb.StopBits = stopBitsFromCode(stopbit);
    dcb.Flags = flags;
    fl_fsk = contype == 1 ? 1 : 0;
    fl_bt = contype == 2 ? 1 : 0;
}

tcol::~tcol() {
    // A sensor left in its configuration session would refuse the next program's connection.
    if (t_connect == 3) discon(nd0);
    closecom();
    platform::preciseWaitMs(destroyPauseMs);
}

bool tcol::opencom(int ncom) {
    if (t_connect > 0) return false;
    ncomcur = ncom;
    if (!ccom) ccom = std::make_unique<tcom>(*this);
    int res = 0;
    if (!ccom->init("COM" + std::to_string(ncom), res)) {
        openErrorText = ccom->errorText();
        if (res > 0) warnPortConfig(res);
        ccom.reset();
        t_connect = 0;
        return false;
    }
    openErrorText.clear();
    fl_InitComFailMsg = false;
    owedLineOpened(ncom);
    fl_mth = 1;
    t_connect = 1;
    startThread();
    return true;
}

void tcol::warnPortConfig(int res) {
    // init's result adds one weight for each step of the configuration that failed.
    struct Warning {
        int weight;
        int message;
    };
    constexpr Warning kWarnings[] = {{8, 205}, {1, 202}, {4, 204}, {2, 203}};
    for (const Warning& w : kWarnings) {
        if ((res & w.weight) == 0) continue;
        std::string text = msg(w.message);
        if (!openErrorText.empty()) text += openErrorText;
        if (oplog) oplog->Add(text);
        logline(text);
        if (fl_InitComFailMsg) platform::showMessage(text, {}, platform::DialogKind::Warning);
    }
    fl_InitComFailMsg = false;
}

void tcol::closecom() {
    std::lock_guard port(cs_port);
    if (fl_mth == 1) {
        {
            // Every request stops, as DelAll stops them; its pause for the reply in flight is not
            // needed when the thread ends next, and would hold a close for the whole reply time.
            std::lock_guard q(cs_queue);
            for (auto& it : items) it->fl_Stop = 1;
        }
        stopThread();
        fl_mth = 0;
    }
    // A waiting thread's exchange (its reply wait ended by stopThread) is over before the port goes.
    std::lock_guard exchange(cs_exchange);
    {
        // A reply the thread no longer read is forgotten, a frame it did not send is dropped: a
        // reopened port starts a new turn.
        std::lock_guard q(cs_queue);
        nitem = -1;
        count1 = nturn = 0;
        outLen_ = 0;
        onLineId_ = 0;
    }
    // What the line still owes may come after a reopen: the record stays with the line.
    owedLineClosing();
    if (t_connect > 0) {
        ccom.reset();
        t_connect = 0;
    }
}

int tcol::SetSpeed(int spd) {
    const int connected = t_connect;
    DelAll();
    // Changed once the polling thread, which reads it for every frame, has ended.
    closecom();
    dcb.BaudRate = static_cast<std::uint32_t>(spd);
    if (!opencom(ncom0)) return 1;
    t_connect = connected;
    return 0;
}

void tcol::logline(const std::string& line) {
    if (fl_log == 1) log.add(line);
}

void tcol::setlog(LogView* logg) {
    log.setTarget(logg);
    fl_log = 1;
}

void tcol::startThread() {
    mth = std::make_unique<mthread>(*this);
}

void tcol::stopThread() {
    mth.reset();
}

void tcol::wakeThread() {
    if (mth) mth->wake();
}

std::uint64_t tcol::resultSerial() {
    std::lock_guard lk(rezMutex_);
    return rezSerial_;
}

void tcol::holdResultSignals() {
    holdSignals_ = true;
    signalHeld_ = false;
}

bool tcol::releaseResultSignals() {
    holdSignals_ = false;
    return std::exchange(signalHeld_, false);
}

void tcol::signalResult() {
    if (holdSignals_) {
        signalHeld_ = true;
        return;
    }
    {
        std::lock_guard lk(rezMutex_);
        ++rezSerial_;
    }
    rezCv_.notify_all();
    if (uiResultWaits.load() > 0) {
        // Thread-safe; a wake-up that comes before the dispatcher sleeps makes it return at once.
        if (QAbstractEventDispatcher* ui = QCoreApplication::eventDispatcher()) ui->wakeUp();
    }
}

void tcol::waitForResult(std::uint64_t seen, std::chrono::milliseconds limit) {
    if (platform::onUiThread()) {
        // Sleeping in the dispatcher delivers every message as it comes and costs nothing while
        // nothing comes. Counted before the last look at the counter, so that a result that
        // becomes ready after it finds the count and wakes the dispatcher.
        ++uiResultWaits;
        QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
        if (resultSerial() == seen) flags |= QEventLoop::WaitForMoreEvents;
        // Message handlers may free this link: nothing of it is touched after this.
        QCoreApplication::processEvents(flags);
        --uiResultWaits;
        return;
    }
    std::unique_lock lk(rezMutex_);
    rezCv_.wait_for(lk, limit, [&] { return rezSerial_ != seen; });
}
