// The request executor of the link: sending a request, reading and checking its reply,
// completing it and posting its result; the polling step that drives them; and the blocking
// wait's shortcut that carries an exchange out on the waiting thread.
#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <string>

#include "link/exchange.h"
#include "link/globals.h"
#include "link/tcol.h"

namespace {

// The modem answers Modbus at this address, whatever the sensor's own.
constexpr int kModemModbusAddress = 254;
// Firmware above this version understands the modem's wrap of Modbus frames.
constexpr int kLastUnwrappedVersion = 314;
// The shortest reply behind the modem: a Modbus exception reply (5 bytes) behind three preamble
// bytes.
constexpr std::size_t kShortestModemReply = 8;
// lParam of a posted result.
constexpr platform::LParam kResultLParam = 1;
// How long past its reply time a reply held back on its way (a slow radio link, an adapter that
// catches up) is waited for. While the line has shown nothing: long enough for the longest reply
// time the sensor is given at 9600 Bd (its tracking data: 769 ms before the extra reply time).
// Once it has only lost replies: what the first read of a reply waits for its first byte beyond
// the reply time, so that a lost frame costs little more than its reply time. Once it has
// delivered late replies: the longest lateness seen with a margin, up to what a radio link that
// catches up after seconds needs.
constexpr int kOwedReplyMs = 1000;
constexpr int kOwedOnLossyLineMs = 20;
constexpr int kOwedAtMostMs = 5000;
// Later than this, a reply was held back on its way rather than slow: a line that does so may
// hold replies back as long as one that has shown nothing.
constexpr int kOwedHeldBackMs = 100;

// The first bytes of a reply that name what it answers: address and function, and the byte count
// of a read's reply or the registers and count of a write's echo.
constexpr std::size_t kReplyHead = 6;
// The longest reply whose bytes are kept to tell which frame it answers (a read of a few
// registers, a write's echo).
constexpr std::size_t kReplyKept = 64;

// Whether the bytes that came right behind the reply taken may be one the same check would take,
// as far as they came: the same head.
bool passesForTheTaken(const std::array<std::uint8_t, kReplyKept>& taken, std::size_t takenLen,
                       std::span<const std::uint8_t> behind) {
    if (behind.empty() || takenLen < 2) return false;
    const std::size_t head = taken[1] == 0x03 ? 3 : taken[1] == 0x10 ? kReplyHead : 2;
    const std::size_t n = std::min({head, takenLen, behind.size()});
    return std::equal(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(n), behind.begin());
}

// The address the owed replies of an item's frames are kept under; -1 for a frame that takes
// no part. Behind the HART modem one device answers, whatever the address: its replies are kept
// under the modem's. On the other links the Modbus frames, whose replies begin with the address.
int owedKey(const titem& item, bool fsk) {
    if (fsk) return kModemModbusAddress;
    const bool modbus = item.nk == reqkind::kRead || item.nk == reqkind::kWrite ||
                        item.nk == reqkind::kSpectrum8 || item.nk == reqkind::kTracking ||
                        item.nk == reqkind::kSignal;
    return modbus ? item.nd & 0xFF : -1;
}

// What a frame of kind nk asks of register adr, for the log's notice of a long wait.
std::string requestText(int nk, int adr) {
    switch (nk) {
        case reqkind::kRead:
            return "чтение регистра " + std::to_string(adr);
        case reqkind::kWrite:
            return "запись регистра " + std::to_string(adr);
        case reqkind::kSignal:
            return "чтение сигнала";
        case reqkind::kSpectrum8:
            return "чтение спектра";
        case reqkind::kTracking:
            return "чтение данных сопровождения";
        default:
            return "команда HART " + std::to_string(nk);
    }
}

// The wait of the program under way (its start as a count of the clock; 0 while none), and the
// nesting of waits on this thread.
std::atomic<platform::Clock::rep> t_waitingSince{0};
thread_local int t_waitDepth = 0;

// The HeldWake scope of this thread: its link, and whether a request queued in it still waits
// for its wake.
struct HeldWakeState {
    tcol* link = nullptr;
    bool pending = false;
};
thread_local HeldWakeState t_held;

}  // namespace

tcol::CommandWait::CommandWait() {
    if (t_waitDepth++ > 0) return;
    // Another thread's wait, if one is under way, keeps its start.
    platform::Clock::rep none = 0;
    marks_ = t_waitingSince.compare_exchange_strong(none, platform::Clock::now().time_since_epoch().count());
}

tcol::CommandWait::~CommandWait() {
    --t_waitDepth;
    if (marks_) t_waitingSince = 0;
}

platform::Clock::time_point tcol::CommandWait::since() {
    return platform::Clock::time_point(platform::Clock::duration(t_waitingSince.load()));
}

void tcol::noticeLongWait(const titem& item) {
    {
        std::lock_guard notice(noticeMutex_);
        waitNd_ = item.nd;
        waitKind_ = item.nk;
        waitAdr_ = item.adr;
    }
    longWaitTick();
}

platform::Clock::time_point tcol::longWaitTick() {
    if (!ccom) return platform::Clock::time_point::max();
    const auto now = platform::Clock::now();
    const auto every = ccom->scaled(kLongWaitNoticeMs);
    const platform::Clock::time_point since = CommandWait::since();
    // None under way: one that begins now is due no sooner than this.
    if (since == platform::Clock::time_point{}) return now + every;
    std::string line;
    {
        std::lock_guard notice(noticeMutex_);
        if (since != noticedWait_) {
            noticedWait_ = since;
            noticedAt_ = since;
        }
        if (now - noticedAt_ < every) return noticedAt_ + every;
        noticedAt_ = now;
        // In the program's seconds: a test's time scale shortens them.
        const auto waited = std::chrono::duration<double>(now - since).count() / ccom->timeScale();
        line = "Ожидание ответа датчика №" + std::to_string(waitNd_) + ": " +
               requestText(waitKind_, waitAdr_) + ", " + std::to_string(static_cast<int>(waited)) + " с";
    }
    logline(line);
    return now + every;
}

tcol::HeldWake::HeldWake(tcol& link) : outerLink_(t_held.link), outerPending_(t_held.pending) {
    t_held = {&link, false};
}

tcol::HeldWake::~HeldWake() {
    releaseHeldWake();
    t_held = {outerLink_, outerPending_};
}

void tcol::releaseHeldWake() {
    // Nothing ran between the queueing and here that could have freed the link.
    if (!t_held.pending) return;
    t_held.pending = false;
    t_held.link->wakeThread();
}

void tcol::wakeForRequest() {
    if (t_held.link == this) {
        t_held.pending = true;
        return;
    }
    wakeThread();
}

bool tcol::exchangeHere(std::int64_t ind1) {
    if (t_held.link != this || !t_held.pending || !mth || !ccom || fl_fsk == 1) return false;
    // The polling thread is in an exchange of its own: it takes this request too.
    std::unique_lock exchange(cs_exchange, std::try_to_lock);
    if (!exchange.owns_lock()) return false;
    {
        std::lock_guard q(cs_queue);
        if (nitem != -1 || outLen_ != 0 || items.size() != 1 || items.front()->ind1 != ind1) return false;
    }
    exchangeStep();
    // A long reply time would keep the window from its messages, and so would a wait for owed
    // replies or for a reply past its reply time: the polling thread sends such a frame, as it
    // does every frame but the first attempt's.
    if (outLen_ == 0 || perThread > kHereMaxReplyMs || owedBeforeSending().count > 0 ||
        owed_.waitPast(outOwedKey_, platform::Clock::now()) > platform::Clock::duration{})
        return false;
    transmit();
    exchangeStep();
    std::lock_guard q(cs_queue);
    if (nitem == -1) t_held.pending = false;  // nothing left that needs the polling thread
    return true;
}

void tcol::exec(titem& item, int phase) {
    const tcol& program = dev_link ? *dev_link : *this;
    LinkMode mode;
    mode.baud = dcb.BaudRate;
    mode.fsk = fl_fsk != 0;
    mode.wrap = program.VerBP > kLastUnwrappedVersion && mode.fsk;
    if (phase == 1) {
        // Unless a frame goes out, the polling thread still waits the last reply time from here.
        sendStart = platform::Clock::now();
        outLen_ = 0;
        outDropped_ = sentCut_ = false;
        const bool modbus = item.nk == reqkind::kRead || item.nk == reqkind::kWrite;
        if (modbus && mode.fsk) item.nd = kModemModbusAddress;
        if (item.nk == reqkind::kHart0) fsk_dt = fsk_zn = 0;
        const int n = buildRequestFrame(item, mode, {fsk_dt, fsk_zn}, outFrame_.data());
        if (n > 0 && ccom) {
            item.per3 = replyTimeMs(item.nk, n, item.nreg, mode.baud, delay_com);
            // The line is left quiet for at most the reply time of the exchange before.
            quietBoundMs_ = perThread;
            perThread = item.per3;
            outShape_ = replyShape(item, mode);
            outOwedKey_ = owedKey(item, mode.fsk);
            // A write's echo names its registers but not the values: the echo of an earlier
            // write to them could pass for it, and the write would be reported done though the
            // sensor never took it. It waits for such echoes as a read waits for replies, and is
            // not reported done on one that may be another write's.
            outAwaitsOwed_ = item.nk != reqkind::kHart128;
            outLen_ = n;  // the polling thread sends it once the queue lock is released
            outId_ = item.ind1;
            noticeLongWait(item);
            item.sentAdr = item.adr;
            if (triesOf_ != item.ind1) {
                triesOf_ = item.ind1;
                triesSince_ = sendStart;
            }
        }
    } else if (phase == 2) {
        if (!ccom) return;
        // Its request stopped, the frame never went out: nothing came for it, nor is owed.
        if (outDropped_) {
            onLineId_ = 0;
            return;
        }
        // Its request stopped, the reply wait was cut short: the exchange ends with no reply,
        // which may still come. Nothing more is read: what came and what comes is dropped before
        // the next frame, and noted there. No read went without its reply (link_err), and nobody
        // awaits the result.
        if (sentCut_) {
            cutDue_ = sendStart + ccom->replyTimeout(item.per3);
            item.fl_rezdop = rezstatus::kNoReply;
            noteExchange(item, {});
            onLineId_ = 0;
            return;
        }
        ReplyState state{link_err, {fsk_dt, fsk_zn}};
        // What the first read gave: whose reply it is, whether taken or not.
        Came came;
        std::array<std::uint8_t, kReplyKept> head{};
        std::size_t headLen = 0;
        const ReplyReader rece = [this, &came, &head, &headLen](std::uint8_t* buf, std::uint32_t size,
                                                                int& len) {
            const bool ok = ccom->rece(buf, size, len);
            if (came.from < 0 && len > 0) {
                came.from = buf[0];
                headLen = std::min(head.size(), static_cast<std::size_t>(len));
                std::copy(buf, buf + headLen, head.begin());
                came.head = {head.data(), headLen};
                const std::size_t whole = wholeReplyLength(buf, static_cast<std::size_t>(len));
                if (whole > 0 && whole <= headLen) came.reply = {head.data(), whole};
                came.whole = whole > 0;
            }
            return ok;
        };
        item.fl_rezdop = checkReply(item, mode, rece, state);
        // A reply taken while one the check could take came or may still come, since the frame
        // went out, for a frame that asked something else may be that one: not believed (nor a
        // write's echo), the request tries again once those replies are in. A frame that does not
        // wait for such replies before it goes out (the modem's HART commands) is judged by those
        // that may still come.
        const auto now = platform::Clock::now();
        if (item.fl_rezdop == rezstatus::kOk && sentOwedKey_ >= 0 &&
            owed_.mayBeAnothers(sentOwedKey_, sentFrame_, outAwaitsOwed_ ? sendStart : now, now,
                                sentPastDue_))
            item.fl_rezdop = rezstatus::kBadReply;
        // Nor is a read's reply that holds what another read, whose reply may still come, was
        // answered with.
        if (item.fl_rezdop == rezstatus::kOk && sentOwedKey_ >= 0 && fl_fsk == 0 &&
            owed_.takenForAnother(sentOwedKey_, sentFrame_, came.reply, platform::Clock::now()))
            item.fl_rezdop = rezstatus::kBadReply;
        // Nor is one with another right behind it that the check would take as well: one of the
        // two is another frame's (a late one, with this frame's own), and which is not known.
        if (item.fl_rezdop == rezstatus::kOk && sentOwedKey_ >= 0 && fl_fsk == 0 &&
            passesForTheTaken(head, headLen, ccom->behindReply()))
            item.fl_rezdop = rezstatus::kBadReply;
        if (item.fl_rezdop == rezstatus::kOk) fl_obmen = 1;
        noteExchange(item, came);
        onLineId_ = 0;
        // The next try of a cyclic request that was answered begins its tries afresh.
        if (item.fl_rezdop == rezstatus::kOk) triesOf_ = 0;
        link_err = state.link_err;
        fsk_dt = state.hart.dt;
        fsk_zn = state.hart.zn;
        complete(item);
    }
    if (item.fl_rez == 1 && item.msg != 0) postResult(item);
}

void tcol::noteExchange(const titem& item, const Came& came) {
    sentUnnoted_ = false;
    if (sentOwedKey_ < 0) return;
    // A reply from the frame's address, taken or not (another frame's late reply, its own
    // spoiled, or the first bytes of one whose rest is late), makes up for one reply owed; a
    // frame without one may still get its own. Behind the modem, what came is a reply once it
    // was long enough to be checked.
    const bool fromAddress =
        came.from >= 0 && (fl_fsk != 0 ? item.fl_rezdop != rezstatus::kNoReply : came.from == sentOwedKey_);
    const auto now = platform::Clock::now();
    // Behind the modem the reply is framed by the modem: its bytes are not kept.
    std::span<const std::uint8_t> bytes = fl_fsk != 0 ? std::span<const std::uint8_t>{} : came.reply;
    // A whole reply from another address is one that address owed, or, on a line that brings
    // replies bearing another address, this frame's own: it is accounted for once the frame is
    // put down.
    const bool otherAddress = came.whole && !fromAddress;
    if (otherAddress) {
        if (fl_fsk == 0) owed_.readdressed();
        owed_.heard(came.from, now);
    }
    const OwedReplies::Reply reply = item.fl_rezdop == rezstatus::kOk ? OwedReplies::Reply::Taken
                                     : fromAddress                    ? OwedReplies::Reply::Other
                                                                      : OwedReplies::Reply::None;
    // A reply not taken tells what it may answer by its first bytes, whole or not.
    if (reply == OwedReplies::Reply::Other && bytes.empty() && fl_fsk == 0) bytes = came.head;
    owed_.exchanged(sentOwedKey_, sentFrame_, reply, sendStart, ccom->replyTimeout(item.per3), now, bytes,
                    {sentWaitedPast_, triesSince_});
    if (otherAddress)
        owed_.accountFor(came.from, fl_fsk != 0 ? std::span<const std::uint8_t>{} : came.reply, now);
}

void tcol::owedLineOpened(int ncom) {
    // The record is the line's: a reopen of the same port at the same speed keeps it; another
    // port, or another speed (a reply sent at the old one is noise at the new), starts afresh.
    if (ncom != owedCom_ || dcb.BaudRate != owedBaud_) {
        owed_ = OwedReplies{};
        owedCom_ = ncom;
        owedBaud_ = dcb.BaudRate;
    }
    owed_.setBounds({ccom->scaled(kOwedReplyMs), ccom->scaled(kOwedOnLossyLineMs),
                     ccom->scaled(kOwedAtMostMs), ccom->scaled(kOwedHeldBackMs)});
}

void tcol::owedLineClosing() {
    // A frame sent whose exchange the closing cut short still owes its reply.
    if (sentUnnoted_ && sentOwedKey_ >= 0 && ccom)
        owed_.exchanged(sentOwedKey_, sentFrame_, OwedReplies::Reply::None, sendStart,
                        ccom->replyTimeout(perThread.load()), platform::Clock::now(), {}, {});
    sentUnnoted_ = false;
    sentOwedKey_ = outOwedKey_ = -1;
    outAwaitsOwed_ = false;
}

OwedReplies::Wait tcol::owedBeforeSending() {
    if (outLen_ == 0 || outOwedKey_ < 0 || !outAwaitsOwed_) return {};
    return owed_.before(outOwedKey_, {outFrame_.data(), static_cast<std::size_t>(outLen_)},
                        platform::Clock::now());
}

bool tcol::noteDroppedRun(const std::uint8_t* bytes, std::size_t n) {
    // Behind the modem every run long enough for a reply is the one device's (its replies begin
    // with the modem's lead-in); elsewhere a run may hold several whole replies back to back,
    // each from its address. A run that begins no whole reply tells nothing.
    if (fl_fsk != 0) {
        if (n >= kShortestModemReply) owed_.seen(kModemModbusAddress, platform::Clock::now());
    } else {
        for (std::size_t p = 0; p < n;) {
            const std::size_t len = wholeReplyLength(bytes + p, n - p);
            if (len == 0) break;
            owed_.seen(bytes[p], platform::Clock::now(), {bytes + p, len});
            p += len;
        }
    }
    return owedBeforeSending().count == 0;
}

bool tcol::transmit() {
    if (outLen_ == 0 || !ccom) return false;
    // A reply that came late, or the rest of one that broke off, must not be taken for the
    // answer to this frame: the line is given time to fall quiet, and what came is dropped. A
    // reply still owed to the frame's address that its check could take for its own is waited
    // for (and dropped) as well, up to its bound.
    const OwedReplies::Wait owed = owedBeforeSending();
    // A reply whose wait a stop cut short may still come within its reply time: the line is left
    // to it, as the stopped exchange would have, so that it does not come while this frame's
    // exchange is on. The window did not wait for it; this thread does.
    OwedReplies::Wait lineWait = owed;
    if (cutDue_ > platform::Clock::now()) {
        ++lineWait.count;
        lineWait.until = std::max(lineWait.until, cutDue_);
    }
    cutDue_ = {};
    ccom->quietLine(platform::Clock::now() + ccom->scaled(quietBoundMs_), lineWait,
                    [this](const std::uint8_t* bytes, std::size_t n) { return noteDroppedRun(bytes, n); });
    // A request stopped while its frame waited for the line sends nothing. (Marked going out
    // first: whoever stops it then sees the frame go out, or the frame sees the stop.)
    onLineId_ = outId_;
    if (stoppedId_ == outId_) {
        outLen_ = 0;
        outDropped_ = true;
        return true;
    }
    sentFrame_.assign(outFrame_.begin(), outFrame_.begin() + outLen_);
    sentOwedKey_ = outOwedKey_;
    if (sentOwedKey_ >= 0 && owed.count > 0) owed_.waited(sentOwedKey_, platform::Clock::now());
    sendStart = platform::Clock::now();
    ccom->Send(outFrame_.data(), static_cast<std::uint32_t>(outLen_));  // a lost frame shows as no reply
    sentUnnoted_ = true;
    outLen_ = 0;
    const ReplyShape shape = outShape_;
    // On a line that holds replies back, the reply is waited for past its reply time as long as
    // the line has shown, before the frame may go out again.
    const auto due = sendStart + ccom->replyTimeout(perThread.load());
    const platform::Clock::duration past = owed_.waitPast(sentOwedKey_, sendStart);
    // The request stopped meanwhile, its reply is no longer waited for.
    sentCut_ = ccom->awaitReply(
        due + past, [&shape](const std::uint8_t* b, std::size_t len) { return replyMissing(shape, b, len); },
        [this, id = outId_] { return cutId_ == id; });
    sentWaitedPast_ = past > platform::Clock::duration{} && !sentCut_;
    sentPastDue_ = sentWaitedPast_ && platform::Clock::now() > due;
    return true;
}

void tcol::complete(titem& item) {
    if (item.time == 0 || item.life == 0) {
        item.fl_rez = 1;
    } else if (item.number == item.time || item.fl_rezdop == rezstatus::kOk) {
        item.fl_rez = 1;
        item.life = 0;
    }
    if (item.fl_rez == 1) signalResult();
}

void tcol::postResult(titem& item) {
    // Its caller gave a stopped request up, and may have gone on before its exchange was over.
    if (item.fl_Stop == 1) return;
    auto* rez = new trez;
    rez->fl_rez = 1;
    rez->fl_rezdop = item.fl_rezdop;
    rez->adr = item.sentAdr;
    rez->mas = item.mas;
    if (item.time == 0) item.fl_rez = 0;
    item.fl_read = 1;
    // The window frees the result; when it has gone, the result is freed here or at delivery.
    const bool posted =
        platform::postMessage(fhandle, static_cast<std::uint32_t>(item.msg),
                              reinterpret_cast<platform::WParam>(rez), kResultLParam, [rez] { delete rez; });
    if (!posted) delete rez;
}

int tcol::exchangeStep(int* pauseMs) {
    bool ready = false;
    int scheduled = 0;
    {
        std::lock_guard q(cs_queue);
        if (outLen_ == 0) {
            holdResultSignals();
            step();
            ready = releaseResultSignals();
        }
        scheduled = count1;
        if (pauseMs) *pauseMs = per;
    }
    if (ready) signalResult();
    return scheduled;
}

void tcol::step() {
    if (count1 == 0) nitem = -1;
    if (nitem != -1) {
        titem& it = *items[static_cast<std::size_t>(nitem)];
        exec(it, 2);
        if (it.time != 0 && it.life > 0) --it.life;
        ++nturn;
    }
    purge();
    for (;;) {
        if (nturn >= count1) {
            count1 = rebuild();
            nturn = 0;
            if (count1 == 0) {
                nitem = -1;
                return;
            }
        }
        const int i = getind(turn[static_cast<std::size_t>(nturn)]);
        if (i >= 0 && items[static_cast<std::size_t>(i)]->life != 0) {
            nitem = i;
            break;
        }
        ++nturn;
    }
    titem& next = *items[static_cast<std::size_t>(nitem)];
    exec(next, 1);
    ++next.number;
}
