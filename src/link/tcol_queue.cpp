// The link's request queue: creating requests, their ids and results, the turn table with its
// urgent placement, rebuild and purge, the blocking waits, and the found-device list.
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <functional>

#include "link/exchange.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/timescale.h"

namespace {

constexpr std::int64_t kLastId = 1000000000;  // ids wrap back to 1 after this one
// Reads are refused while the schedule is this far on: a turn that long is already busy enough.
constexpr int kReadRefusedAfterTurn = 700;
constexpr int kMinPrior = 1, kMaxPrior = 10;
// After marking requests for deletion the caller pauses this long: the polling thread purges
// them meanwhile, and a reply to one of theirs in flight has that time to come. That exchange is
// then cut short and waited for until it is over (at most its reply time and a little), so that a
// long reply time costs nothing where a reply was lost.
constexpr int kDelPauseMs = 100;
constexpr int kDelPauseMarginMs = 10;
// A wait off the UI thread looks at the result at least this often: the link may close
// meanwhile without any result becoming ready.
constexpr auto kWaitRecheckInterval = std::chrono::milliseconds(10);
// Exchanges carried out on the waiting thread deliver the window's messages at most this often.
constexpr auto kHereMessagesInterval = std::chrono::milliseconds(16);
// Attempts of the link's own blocking read.
constexpr int kRrAttempts = 20;
using sensorcmd::kBroadcastAddress;
// rh0 addresses HART polling addresses only.
constexpr int kMaxHartAddress = 63;
constexpr int kHart0ReplyRegisters = 35;
constexpr int kHart128Registers = 20;

bool validPrior(int v) {
    return v >= kMinPrior && v <= kMaxPrior;
}

// Local date and time as a day count from 1899-12-30 with the time as a fraction.
double nowAsDate() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    const double days = static_cast<double>(t + local.tm_gmtoff) / 86400.0;
    constexpr double kUnixEpochAsDate = 25569.0;  // 1970-01-01
    return kUnixEpochAsDate + days;
}

// The wait of every blocking exchange: looks at the result of the link that linkOf names (looked
// up again after each round of messages, which may replace the link) whenever a result became
// ready or messages were delivered, sleeping in between.
int waitOn(const std::function<tcol*()>& linkOf, std::unique_ptr<trez>& rez, std::int64_t ind1) {
    const tcol::CommandWait wait;
    tcol* here = linkOf();
    const bool exchanged = here && here->exchangeHere(ind1);
    // Whatever is left is the polling thread's, and this wait may sleep now.
    tcol::releaseHeldWake();
    // The window's messages are delivered as in any wait, though the result may be ready already:
    // a search's many short waits must not keep its STOP button from being pressed. A run of
    // short exchanges delivers them about once a screen refresh.
    if (exchanged) {
        thread_local platform::Clock::time_point delivered{};
        const auto now = platform::Clock::now();
        if (now - delivered >= kHereMessagesInterval) {
            delivered = now;
            platform::processMessages();
        }
    }
    for (;;) {
        tcol* link = linkOf();
        const std::uint64_t seen = link ? link->resultSerial() : 0;
        const int got = link ? link->getrez(ind1, rez) : -3;
        if (!rez) return rezstatus::kPending;
        if (got == 1 && rez->fl_rez == 1) return rez->fl_rezdop;
        if (got < 0) {
            rez->fl_rezdop = rezstatus::kHartChecksum;
            return rezstatus::kHartChecksum;
        }
        link->waitForResult(seen, kWaitRecheckInterval);
    }
}

}  // namespace

int waitrez(std::unique_ptr<trez>& rez, std::int64_t ind1) {
    return waitOn([] { return dev_link; }, rez, ind1);
}

std::int64_t tcol::addRequest(titem it) {
    std::int64_t id = 0;
    {
        std::lock_guard q(cs_queue);
        id = queueRequest(it);
    }
    // Woken once the lock is free: woken under it, the thread would only block on it again.
    if (id != 0) wakeForRequest();
    return id;
}

std::int64_t tcol::queueRequest(titem it) {
    // An urgent request is never rescheduled, so "no attempt count" can only mean one attempt;
    // as such it leaves the queue once its result was taken, as a cyclic request never does.
    if (it.prior == 0 && it.time == 0) it.time = 1;
    it.life = it.time != 0 ? it.time : 1;
    it.number = it.fl_read = it.fl_Stop = it.fl_rez = it.per3 = 0;
    it.fl_rezdop = rezstatus::kPending;
    if (it.prior == 0 && count1 > 0) {
        // An urgent request goes into the running turn, one entry an attempt: it gets no more
        // attempts than the table has room for.
        const int room = kTurnSize - count1;
        if (room <= 0) return 0;
        if (it.life > room) it.life = it.time = room;
    }
    ++ind_current;
    if (ind_current > kLastId) ind_current = 1;
    it.ind1 = ind_current;
    items.push_back(std::make_unique<titem>(it));
    if (it.prior == 0) insertturn(nturn, static_cast<int>(items.size()) - 1);
    return it.ind1;
}

std::int64_t tcol::r(int nd, int adr, int nreg, int prior, int time, int msg) {
    if (nreg < 0 || nreg > kMaxReadRegisters) return 0;
    titem it;
    it.nk = reqkind::kRead;
    it.nd = nd;
    it.adr = adr;
    it.nreg = nreg;
    it.prior = prior;
    it.time = time;
    it.msg = msg;
    std::int64_t id = 0;
    {
        // The schedule's position is looked at in the same hold of the lock that queues the read.
        std::lock_guard q(cs_queue);
        if (nturn > kReadRefusedAfterTurn) return 0;
        id = queueRequest(it);
    }
    if (id != 0) wakeForRequest();
    return id;
}

std::int64_t tcol::w(int nd, int adr, int nreg, const std::uint16_t* mas, int prior, int time, int msg) {
    if (nreg < 0 || nreg > kMaxWriteRegisters || (nreg > 0 && !mas)) return 0;
    titem it;
    it.nk = reqkind::kWrite;
    it.nd = nd;
    it.adr = adr;
    it.nreg = nreg;
    std::copy(mas, mas + nreg, it.mas.begin());
    it.prior = prior;
    it.time = time;
    it.msg = msg;
    return addRequest(it);
}

namespace {
titem echoRequest(int nk, int nd, int prior, int time, int msg) {
    titem it;
    it.nk = nk;
    it.nd = nd;
    it.prior = prior;
    it.time = time;
    it.msg = msg;
    return it;
}
}  // namespace

std::int64_t tcol::rsig(int nd, int massig, int prior, int time, int msg) {
    titem it = echoRequest(reqkind::kSignal, nd, prior, time, msg);
    it.massig = massig;
    return addRequest(it);
}

std::int64_t tcol::rspec8(int nd, int massp, int prior, int time, int msg) {
    titem it = echoRequest(reqkind::kSpectrum8, nd, prior, time, msg);
    it.massp = massp;
    return addRequest(it);
}

std::int64_t tcol::rsled(int nd, int massig, int prior, int time, int msg) {
    titem it = echoRequest(reqkind::kTracking, nd, prior, time, msg);
    it.massig = massig;  // kept with the request; the tracking frame does not carry it
    return addRequest(it);
}

int tcol::rh0(int nd) {
    titem it = echoRequest(reqkind::kHart0, nd < 0 || nd > kMaxHartAddress ? 0 : nd, 0, 1, 0);
    it.nreg = kHart0ReplyRegisters;
    return static_cast<int>(addRequest(it) & 0xFFFFFFFF);
}

int tcol::wh128(std::uint16_t adr, std::uint16_t value) {
    titem it = echoRequest(reqkind::kHart128, 0, 0, 1, 0);
    it.adr = adr;
    it.nreg = kHart128Registers;
    it.mas[0] = value;
    return static_cast<int>(addRequest(it) & 0xFFFFFFFF);
}

int tcol::getind(std::int64_t ind) const {
    if (ind == 0) return -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->ind1 == ind) return static_cast<int>(i);
    return -1;
}

int tcol::getrez(std::int64_t ind1, std::unique_ptr<trez>& rez1) {
    if (fl_mth != 1 || t_connect < 1) return -3;
    std::lock_guard q(cs_queue);
    if (items.empty()) return -2;
    rez1 = std::make_unique<trez>();
    const int i = getind(ind1);
    if (i < 0) return -2;
    titem& it = *items[static_cast<std::size_t>(i)];
    if (it.fl_rez != 1) return 0;
    rez1->fl_rez = 1;
    rez1->fl_rezdop = it.fl_rezdop;
    rez1->adr = it.sentAdr;
    rez1->mas = it.mas;
    if (it.time == 0) it.fl_rez = 0;  // a cyclic request: the next result can be awaited
    it.fl_read = 1;
    // A finished request leaves here, as the purge would take it: the polling thread is not
    // woken for it, and it never lingers while the link idles.
    if (it.life == 0) {
        items.erase(items.begin() + i);
        if (nitem > i) --nitem;
    }
    return 1;
}

int tcol::setadr(std::int64_t ind1, std::uint16_t adr, std::uint16_t nreg) {
    if (fl_mth != 1 || t_connect < 1) return -3;
    std::lock_guard q(cs_queue);
    if (items.empty()) return -2;
    const int i = getind(ind1);
    if (i < 0) return -2;
    titem& it = *items[static_cast<std::size_t>(i)];
    // The count decides the frame and the reply's length: one the buffers cannot hold is refused.
    if ((it.nk == reqkind::kRead && nreg > kMaxReadRegisters) ||
        (it.nk == reqkind::kWrite && nreg > kMaxWriteRegisters))
        return -1;
    it.adr = adr;
    if (nreg != 0) it.nreg = nreg;
    return 0;
}

int tcol::getadr(std::int64_t ind1) {
    if (fl_mth != 1 || t_connect < 1) return -3;
    std::lock_guard q(cs_queue);
    if (items.empty()) return -2;
    const int i = getind(ind1);
    return i < 0 ? -2 : items[static_cast<std::size_t>(i)]->adr;
}

int tcol::delPauseMs() const {
    const tcol& program = dev_link ? *dev_link : *this;
    const int inFlight = program.perThread;
    const int ms = inFlight > kDelPauseMs ? inFlight + kDelPauseMarginMs : kDelPauseMs;
    // On a line whose times a test scaled, the request in flight ends that much sooner. With no
    // port open nothing is in flight: the pause is one of the program's own, at its time scale.
    const tcom* port = program.ccom ? program.ccom.get() : ccom.get();
    return port ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(port->scaled(ms)).count())
                : platform::scaledMs(ms);
}

const titem* tcol::inFlight() const {
    if (nitem < 0 || static_cast<std::size_t>(nitem) >= items.size()) return nullptr;
    return items[static_cast<std::size_t>(nitem)].get();
}

void tcol::noteStoppedInFlight() {
    const titem* it = inFlight();
    if (it && it->fl_Stop == 1) stoppedId_ = it->ind1;
}

void tcol::cutStoppedExchange() {
    std::lock_guard q(cs_queue);
    const titem* it = inFlight();
    if (!it || it->fl_Stop != 1) return;
    cutId_ = it->ind1;
    // A reply wait under way looks at the cut at once.
    if (ccom) ccom->cutReplyWait();
}

bool tcol::stoppedOnLine() const {
    // Without the polling thread nothing of theirs is in flight.
    if (!mth) return false;
    const std::int64_t id = onLineId_.load();
    return id != 0 && id == stoppedId_.load();
}

void tcol::awaitStopped(bool deliverMessages) {
    const auto start = platform::Clock::now();
    const tcol& program = dev_link ? *dev_link : *this;
    const tcom* port = program.ccom ? program.ccom.get() : ccom.get();
    const auto scaled = [port](int ms) {
        return port ? std::chrono::ceil<std::chrono::milliseconds>(port->scaled(ms))
                    : std::chrono::milliseconds(platform::scaledMs(ms));
    };
    const auto pauseUntil = [deliverMessages](platform::Clock::time_point until) {
        if (deliverMessages)
            platform::pauseWithMessagesUntil(until);
        else
            platform::sleepUntil(until);
    };
    // The fixed pause stays whatever the queue does; only the wait for a stopped request's
    // exchange in flight ends with that exchange. Stopped requests with nothing on the line are
    // purged at the polling thread's next step, and none of their frames goes out.
    pauseUntil(start + scaled(kDelPauseMs));
    // A reply that has not come within the pause is not waited for any longer: lost, it would keep
    // the caller its whole reply time. The polling thread leaves the line to it within its reply
    // time before the next frame goes out, and drops it.
    cutStoppedExchange();
    auto bound = start + std::chrono::milliseconds(delPauseMs());
    // The window, delivering nothing here, is not kept still for a reply still coming or for a wait
    // past the reply time (a line that holds replies back): the polling thread ends that exchange
    // by itself, the stopped request posting no result.
    if (!deliverMessages && platform::onUiThread())
        bound = std::min(bound, start + scaled(kStillAfterStopMs));
    if (!deliverMessages || !platform::onUiThread()) {
        for (;;) {
            const std::uint64_t seen = resultSerial();
            if (!stoppedOnLine() || platform::Clock::now() >= bound) return;
            // The purge of stopped requests, which follows their exchange, gives the result signal.
            std::unique_lock lk(rezMutex_);
            rezCv_.wait_until(lk, bound, [&] { return rezSerial_ != seen; });
        }
    }
    // The window goes on answering meanwhile; the timer wakes the dispatcher at the bound, should
    // neither a purge nor a message come before.
    QTimer atBound;
    atBound.setSingleShot(true);
    atBound.start(std::max(std::chrono::milliseconds(0),
                           std::chrono::ceil<std::chrono::milliseconds>(bound - platform::Clock::now())));
    for (;;) {
        const std::uint64_t seen = resultSerial();
        if (!stoppedOnLine() || platform::Clock::now() >= bound) return;
        waitForResult(seen, std::chrono::milliseconds(0));
    }
}

void tcol::DelItem(std::int64_t ItemIndex) {
    stopItem(ItemIndex, false);
}

void tcol::stopItem(std::int64_t ItemIndex, bool deliverMessages) {
    // A handler run during the pause may replace the program's link: this one is then retired,
    // not freed, until the pause is over.
    const LinkUse use(*this);
    {
        std::lock_guard q(cs_queue);
        const int i = getind(ItemIndex);
        if (i >= 0) items[static_cast<std::size_t>(i)]->fl_Stop = 1;
        noteStoppedInFlight();
        wakeThread();
    }
    awaitStopped(deliverMessages);
}

void tcol::stopItems(std::span<const std::int64_t> ids, bool deliverMessages) {
    if (ids.empty()) return;
    const LinkUse use(*this);
    const tcol* const program = dev_link;
    {
        std::lock_guard q(cs_queue);
        for (const std::int64_t id : ids) {
            const int i = getind(id);
            if (i >= 0) items[static_cast<std::size_t>(i)]->fl_Stop = 1;
        }
        noteStoppedInFlight();
        wakeThread();
    }
    const std::size_t pauses = deliverMessages ? ids.size() : 1;
    for (std::size_t k = 0; k < pauses; ++k) {
        // A handler run during a pause replaced the program's link: this one closed its port with
        // these requests.
        if (k > 0 && dev_link != program) break;
        awaitStopped(deliverMessages);
    }
}

void tcol::DelAll() {
    stopAll(false);
}

void tcol::stopAll(bool deliverMessages) {
    {
        std::lock_guard q(cs_queue);
        for (auto& it : items) it->fl_Stop = 1;
        noteStoppedInFlight();
        wakeThread();
    }
    awaitStopped(deliverMessages);
}

void tcol::SetPrior(std::int64_t Index, int Value) {
    std::lock_guard q(cs_queue);
    const int i = getind(Index);
    if (i >= 0 && validPrior(Value)) items[static_cast<std::size_t>(i)]->prior = Value;
}

void tcol::SetMasSig(std::int64_t Index, int Value) {
    std::lock_guard q(cs_queue);
    const int i = getind(Index);
    if (i >= 0 && validPrior(Value)) items[static_cast<std::size_t>(i)]->massig = Value;
}

void tcol::SetMasSp(std::int64_t Index, int Value) {
    std::lock_guard q(cs_queue);
    const int i = getind(Index);
    if (i >= 0 && validPrior(Value)) items[static_cast<std::size_t>(i)]->massp = Value;
}

int tcol::GetMasSig(std::int64_t Index) {
    std::lock_guard q(cs_queue);
    const int i = getind(Index);
    return i < 0 ? 0 : items[static_cast<std::size_t>(i)]->massig;
}

int tcol::GetMasSp(std::int64_t Index) {
    std::lock_guard q(cs_queue);
    const int i = getind(Index);
    return i < 0 ? 0 : items[static_cast<std::size_t>(i)]->massp;
}

void tcol::insertturn(int pos, int index) {
    if (count1 == 0) return;
    const titem& fresh = *items[static_cast<std::size_t>(index)];
    // Urgent requests already placed (the one in flight included) stay first. Entries of
    // requests deleted since the last rebuild are passed over.
    int p = std::clamp(pos, 0, count1);
    while (p < count1) {
        const int k = getind(turn[static_cast<std::size_t>(p)]);
        if (k >= 0 && items[static_cast<std::size_t>(k)]->prior != 0) break;
        ++p;
    }
    const int n = std::min(fresh.life, kTurnSize - count1);
    std::copy_backward(turn.begin() + p, turn.begin() + count1, turn.begin() + count1 + n);
    std::fill(turn.begin() + p, turn.begin() + p + n, fresh.ind1);
    count1 += n;
}

namespace {

struct Weighted {
    int prior;
    int index;
};

// The weighted part of a rebuild: the lowest priority comes most often, each group
// (priority p, next group's priority q) passing q div p times for each pass of the next group.
class WeightedFill {
public:
    WeightedFill(std::vector<Weighted> list, const std::vector<std::unique_ptr<titem>>& items,
                 std::array<std::int64_t, kTurnSize>& turn, int n)
        : items_(items), turn_(turn), n_(n) {
        // Ascending priority: the first smallest of the rest is exchanged into each position.
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::size_t m = i;
            for (std::size_t j = i + 1; j < list.size(); ++j)
                if (list[j].prior < list[m].prior) m = j;
            std::swap(list[i], list[m]);
        }
        for (const Weighted& w : list) {
            if (groups_.empty() || groups_.back().prior != w.prior) groups_.push_back({w.prior, {}, 1, {}});
            groups_.back().members.push_back(w.index);
        }
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            Group& gr = groups_[g];
            gr.start = g + 1 < groups_.size() ? groups_[g + 1].prior / gr.prior : 1;
            gr.counters.assign(gr.members.size(), gr.start);
        }
    }

    int run() {
        const int last = static_cast<int>(groups_.size()) - 1;
        int L = 0, j = 0;
        for (;;) {
            if (j < 0 || counter(L, j) == 0) {  // the group is used up: move up
                if (++L > last) return n_;
                j = largest(L);
                continue;
            }
            if (n_ >= kRebuildMax) return n_;
            turn_[static_cast<std::size_t>(n_++)] = items_[static_cast<std::size_t>(member(L, j))]->ind1;
            --counter(L, j);
            if (L == 0) {
                if (++j < size(0)) continue;
                if (counter(0, size(0) - 1) != 0) {
                    j = 0;
                    continue;
                }
                if (last < 1) return n_;
                L = 1;
                j = largest(1);
                continue;
            }
            if (largest(L) < 0 && L == last) return n_;
            for (int g = 0; g < L; ++g) groups_[static_cast<std::size_t>(g)].reset();
            L = 0;
            j = 0;
        }
    }

private:
    struct Group {
        int prior;
        std::vector<int> members;  // collection indexes
        int start;
        std::vector<int> counters;
        void reset() { std::fill(counters.begin(), counters.end(), start); }
    };

    int size(int g) const { return static_cast<int>(groups_[static_cast<std::size_t>(g)].members.size()); }
    int member(int g, int j) const {
        return groups_[static_cast<std::size_t>(g)].members[static_cast<std::size_t>(j)];
    }
    int& counter(int g, int j) {
        return groups_[static_cast<std::size_t>(g)].counters[static_cast<std::size_t>(j)];
    }
    // The first member with the largest non-zero counter, -1 when all are 0.
    int largest(int g) {
        int best = -1;
        for (int j = 0; j < size(g); ++j)
            if (counter(g, j) > 0 && (best < 0 || counter(g, j) > counter(g, best))) best = j;
        return best;
    }

    const std::vector<std::unique_ptr<titem>>& items_;
    std::array<std::int64_t, kTurnSize>& turn_;
    int n_;
    std::vector<Group> groups_;
};

}  // namespace

int tcol::rebuild() {
    int n = 0;
    std::vector<Weighted> weighted;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const titem& it = *items[i];
        if (it.life <= 0) continue;
        if (it.prior == 0) {
            // Urgent requests come first with their remaining attempts back to back; one whose
            // placement never came (queued on an idle link, or passed over in flight) gets its
            // attempts here, or its wait would never end.
            for (int k = 0; k < it.life; ++k) {
                if (n >= kRebuildMax) return n;
                turn[static_cast<std::size_t>(n++)] = it.ind1;
            }
        } else if (validPrior(it.prior)) {
            weighted.push_back({it.prior, static_cast<int>(i)});
        }
    }
    if (weighted.empty()) return n;
    return WeightedFill(std::move(weighted), items, turn, n).run();
}

void tcol::purge() {
    bool stopped = false;
    std::erase_if(items, [&stopped](const std::unique_ptr<titem>& it) {
        if (it->fl_Stop == 1) stopped = true;
        return (it->life == 0 && it->fl_read == 1) || it->fl_Stop == 1;
    });
    // A wait on a stopped request ends now that the request is gone; one whose result was
    // handed out was answered already and needs no second signal.
    if (stopped) signalResult();
}

int tcol::rr(std::uint16_t adr, std::uint16_t num, std::uint16_t* value, int device_adr) {
    const LinkUse use(*this);
    const int nd = device_adr > 0 ? device_adr : (dev_link ? dev_link : this)->nd0;
    const HeldWake held(*this);
    const std::int64_t id = r(nd, adr, num, 0, kRrAttempts, 0);
    std::unique_ptr<trez> rez;
    if (waitOn([this] { return this; }, rez, id) != rezstatus::kOk) return 1;
    std::copy(rez->mas.begin(), rez->mas.begin() + std::min<int>(num, kRequestWords), value);
    return 0;
}

int tcol::wr(std::uint16_t adr, const std::uint16_t* value, std::uint16_t num, bool fl_broadcast, int ntr) {
    tcol& link = dev_link ? *dev_link : *this;
    const int nd = fl_broadcast ? kBroadcastAddress : (link.nd0 & 0xFF);
    const HeldWake held(link);
    const std::int64_t id = link.w(nd, adr, num, value, 0, ntr, 0);
    std::unique_ptr<trez> rez;
    return waitOn([this] { return dev_link ? dev_link : this; }, rez, id) == rezstatus::kOk ? 0 : 1;
}

void tcol::CleanDevList() {
    devlist.fill(Dev{});
    kol = 0;
}

namespace {
void sortAndCount(DL& list, std::uint16_t& kol) {
    for (int i = 0; i < kDevListSize - 1; ++i)
        for (int j = i; j < kDevListSize; ++j)
            if (list[static_cast<std::size_t>(j)].nd < list[static_cast<std::size_t>(i)].nd)
                std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
    kol = static_cast<std::uint16_t>(
        std::count_if(list.begin(), list.end(), [](const Dev& d) { return d.nd != 256; }));
}
}  // namespace

void tcol::adddev(std::uint8_t a) {
    for (const Dev& d : devlist)
        if (d.nd == a) return;
    if (fl_loop) platform::beep();
    devlist.back().nd = a;
    devlist.back().DTCon = nowAsDate();
    sortAndCount(devlist, kol);
}

void tcol::deldev(std::uint8_t a) {
    for (Dev& d : devlist)
        if (d.nd == a) d = Dev{};
    sortAndCount(devlist, kol);
}
