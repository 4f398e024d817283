// The request executor of the link: sending a request, reading and checking its reply,
// completing it and posting its result; the polling step that drives them; and the blocking
// wait's shortcut that carries an exchange out on the waiting thread.
#include "link/exchange.h"
#include "link/globals.h"
#include "link/tcol.h"

namespace {

// The modem answers Modbus at this address, whatever the sensor's own.
constexpr int kModemModbusAddress = 254;
// Firmware above this version understands the modem's wrap of Modbus frames.
constexpr int kLastUnwrappedVersion = 314;
// lParam of a posted result.
constexpr platform::LParam kResultLParam = 1;

// The HeldWake scope of this thread: its link, and whether a request queued in it still waits
// for its wake.
struct HeldWakeState {
    tcol* link = nullptr;
    bool pending = false;
};
thread_local HeldWakeState t_held;

}  // namespace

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
    // A long reply time would keep the window from its messages: the polling thread sends such a
    // frame, as it does every frame but the first attempt's.
    if (outLen_ == 0 || perThread > kHereMaxReplyMs) return false;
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
            outLen_ = n;  // the polling thread sends it once the queue lock is released
            item.sentAdr = item.adr;
        }
    } else if (phase == 2) {
        if (!ccom) return;
        ReplyState state{link_err, {fsk_dt, fsk_zn}};
        const ReplyReader rece = [this](std::uint8_t* buf, std::uint32_t size, int& len) {
            return ccom->rece(buf, size, len);
        };
        const bool missedBefore = link_err > 0;
        item.fl_rezdop = checkReply(item, mode, rece, state);
        // A frame that got no reply, or another frame's (a late one, found wrong), still has its
        // own on the way.
        if (item.fl_rezdop != rezstatus::kOk && item.unanswered++ == 0) item.firstUnanswered = sendStart;
        // A whole reply found wrong is another frame's, late, unless the line spoiled it.
        if (item.fl_rezdop == rezstatus::kBadReply) item.lateSeen = true;
        if (item.fl_rezdop == rezstatus::kOk) {
            fl_obmen = 1;
            expectLateReplies(item, missedBefore);
        }
        link_err = state.link_err;
        fsk_dt = state.hart.dt;
        fsk_zn = state.hart.zn;
        complete(item);
        if (item.fl_rez == 1 && item.fl_rezdop != rezstatus::kOk) leaveLateReplies(item);
    }
    if (item.fl_rez == 1 && item.msg != 0) postResult(item);
}

void tcol::expectLateReplies(titem& item, bool missedBefore) {
    const auto now = platform::Clock::now();
    const auto replyTime = ccom->replyTimeout(item.per3);
    // After reads without a reply this one may have been a late reply to one of them, and the
    // reply to this frame may still come: within about two reply times.
    int replies = missedBefore ? 1 : 0;
    auto until = missedBefore ? now + 2 * replyTime : now;
    // After frames of this request that went unanswered, the reply taken may be the first one's:
    // the replies to the others, this frame's included, may still follow, each as late after its
    // frame as that one was, so the last one up to the time between the first frame and this one
    // from now (and a reply time more, for a sensor that answers unevenly).
    if (item.unanswered > 0) {
        replies = std::max(replies, item.unanswered);
        until = std::max(until, now + (sendStart - item.firstUnanswered) + replyTime);
    }
    item.unanswered = 0;
    item.lateSeen = false;
    if (replies > 0) ccom->expectLateReplies(replies, until);
}

void tcol::leaveLateReplies(titem& item) {
    // Without a sign of lateness nothing is waited for: a silent address costs its reply times
    // only (a sweep asks many). Once a frame got another's reply, the sensor is behind, and the
    // replies to this request's frames would otherwise come in the waits of the next requests:
    // a read's reply carries no register, and would be taken for another register's value.
    // Each may come about as late as after a reply taken behind missed frames.
    if (item.lateSeen) expectLateReplies(item, true);
}

bool tcol::transmit() {
    if (outLen_ == 0 || !ccom) return false;
    // A reply that came late, or the rest of one that broke off, must not be taken for the
    // answer to this frame: the line is given time to fall quiet, and what came is dropped.
    ccom->quietLine(platform::Clock::now() + ccom->scaled(quietBoundMs_));
    sendStart = platform::Clock::now();
    ccom->Send(outFrame_.data(), static_cast<std::uint32_t>(outLen_));  // a lost frame shows as no reply
    outLen_ = 0;
    const ReplyShape shape = outShape_;
    ccom->awaitReply(
        sendStart + ccom->replyTimeout(perThread.load()),
        [&shape](const std::uint8_t* b, std::size_t len) { return replyMissing(shape, b, len); });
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
