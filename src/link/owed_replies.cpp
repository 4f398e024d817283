#include "link/owed_replies.h"

#include <algorithm>

#include "link/exchange.h"

namespace {

bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Whether two replies carry the same, whatever address they bear: the bytes between the address
// and the check sum.
bool samePayload(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size() || a.size() < 3) return same(a, b);
    return std::equal(a.begin() + 1, a.end() - 2, b.begin() + 1);
}

bool isRead(std::span<const std::uint8_t> f) {
    return f.size() > 2 && (f[1] == 0x03 || f[1] == 0x04);
}

// The registers a plain Modbus read or write frame names, [first, first + count); count 0 for
// any other frame.
std::pair<int, int> registersOf(std::span<const std::uint8_t> f) {
    if (f.size() < 6 || (f[1] != 0x03 && f[1] != 0x04 && f[1] != 0x10)) return {0, 0};
    return {f[2] << 8 | f[3], f[4] << 8 | f[5]};
}

// Puts `item` into `kept` in the order of `when` (items come mostly in that order), keeping the
// latest `most`.
template <class T, class Time>
void keepInOrder(std::deque<T>& kept, T item, Time T::*when, std::size_t most) {
    const auto after =
        std::find_if(kept.rbegin(), kept.rend(), [&](const T& k) { return k.*when <= item.*when; });
    kept.insert(after.base(), std::move(item));
    if (kept.size() > most) kept.pop_front();
}

}  // namespace

OwedReplies::Duration OwedReplies::owedFor() const {
    // Lateness within the short bound is a reply's own jitter, not a line that holds replies back.
    if (!shownLate()) return lost_ ? bounds_.shortest : bounds_.start;
    // A line that holds replies back by seconds delivers a reply to the first of a request's tries
    // after its last: reckoned against the last, the reply looks the later tries' time less late
    // than it came. No reckoning of it is sound, and a wait on such a line costs seconds anyway.
    if (holdsBackSeconds()) return bounds_.longest;
    const Duration shown = longestLate_ + longestLate_ / 2;
    return std::min(bounds_.longest,
                    longestLate_ > bounds_.heldBack ? std::max(bounds_.start, shown) : shown);
}

OwedReplies::Duration OwedReplies::owedFor(const Entry& e, Duration bound) const {
    return std::max(bound, std::min(bounds_.longest, e.late + e.late / 2));
}

OwedReplies::Owed& OwedReplies::at(int address, TimePoint now) {
    Owed& o = owed_[static_cast<std::size_t>(address & 0xFF)];
    for (const Entry& e : o.frames) {
        // A reply not come within the line's bound is lost, if the address has answered at all:
        // one that never did may be no sensor. One not come within the longest bound, though the
        // address answered after its frame went out, was lost on the line, not held back. A frame
        // owed again after a reply was counted for it most likely had that reply: it tells neither.
        if (e.countedOnce) continue;
        if (now >= until(e) && o.heard != TimePoint{}) lost_ = true;
        if (now >= e.sent + e.replyTime + bounds_.longest && o.heard > e.sent) losesFrames_ = true;
    }
    // Past the longest bound a reply can come no more; it told how late the line delivers while
    // it could.
    const auto past = [&](const Entry& e) { return now >= e.sent + e.replyTime + bounds_.longest; };
    // One that goes before the address has answered since: should it answer later, it was lost.
    for (const Entry& e : o.frames)
        if (past(e) && !e.countedOnce && o.heard <= e.sent) o.goneUnanswered = true;
    std::erase_if(o.frames, past);
    std::erase_if(o.counted, past);
    std::erase_if(o.went, [&](const Owed::Went& w) { return now >= w.at + w.replyTime + bounds_.longest; });
    std::erase_if(o.came, [&](const auto& c) { return now >= c.second + bounds_.longest; });
    return o;
}

int OwedReplies::groupOf(const Owed& o, Frame frame) {
    const auto g = std::find_if(o.groups.begin(), o.groups.end(),
                                [&](const auto& kept) { return same(kept.first, frame); });
    return g == o.groups.end() ? 0 : g->second;
}

void OwedReplies::add(Owed& o, Frame frame, TimePoint sent, Duration replyTime) {
    int asked = groupOf(o, frame);
    if (asked == 0) {
        asked = ++o.lastGroup;
        o.groups.emplace_back(std::vector<std::uint8_t>(frame.begin(), frame.end()), asked);
        if (o.groups.size() > kEntriesKept) o.groups.erase(o.groups.begin());
    }
    // A write changes what a read of its registers answers, and what an echo of them stands for:
    // a request of them asked again after it asks something else.
    if (frame.size() > 1 && frame[1] == 0x10) {
        const auto [first, count] = registersOf(frame);
        std::erase_if(o.groups, [&](const auto& g) {
            const auto [from, n] = registersOf(g.first);
            return g.second != asked && n > 0 && from < first + count && first < from + n;
        });
    }
    keepInOrder(o.went, Owed::Went{asked, sent, replyTime}, &Owed::Went::at, kEntriesKept);
    keepInOrder(o.frames,
                Entry{std::vector<std::uint8_t>(frame.begin(), frame.end()), sent, replyTime, asked},
                &Entry::sent, kEntriesKept);
}

void OwedReplies::answered(Owed& o, int asked, TimePoint now, TimePoint since) {
    // The oldest of the group that the reply may be for: a try of the request it was taken for
    // (since `since`), or a frame whose reply may still come by its bound. Which it is, is not
    // known; either way as many are left, and the ones left are the latest, whose replies may come
    // the latest: counted against a request's own try, a reply that was an older frame's would
    // leave that older frame standing for the try's reply, given up by the older frame's bound
    // while the try's own reply is still on its way. A frame of another request past its bound
    // (its request lost, most likely) can no longer get its reply by what the line has shown,
    // unless the line holds replies back: how late they come may yet grow past what it has shown.
    const bool anyOfGroup = holdsBack();
    const auto mayBeFor = [&](const Entry& e) {
        return e.asked == asked && (anyOfGroup || e.sent >= since || now < until(e));
    };
    auto oldest = std::find_if(o.frames.begin(), o.frames.end(), mayBeFor);
    if (oldest == o.frames.end())
        oldest =
            std::find_if(o.frames.begin(), o.frames.end(), [&](const Entry& e) { return e.asked == asked; });
    if (oldest != o.frames.end()) {
        // A frame owed again may have had its reply: the frames of its group left may be the one
        // this reply was for, and whether theirs came tells nothing of the line.
        if (oldest->countedOnce)
            for (Entry& e : o.frames)
                if (e.asked == asked) e.countedOnce = true;
        // Counted by what the line has shown so far, while a frame that asked something else went
        // out within the longest bound (its reply may have been this one): should the line show what
        // makes the count doubtful, the frame is owed again.
        if ((!holdsBackSeconds() || !readdresses_) && othersMayHaveAnswered(o, asked, now))
            keepInOrder(o.counted, std::move(*oldest), &Entry::sent, kEntriesKept);
        o.frames.erase(oldest);
    }
    o.came.emplace_back(asked, now);
    if (o.came.size() > kEntriesKept) o.came.pop_front();
    reckonReplies(o, asked);
}

bool OwedReplies::othersMayHaveAnswered(const Owed& o, int asked, TimePoint now) const {
    const auto other = [&](const Owed& r, bool home) {
        return std::any_of(r.went.begin(), r.went.end(), [&](const Owed::Went& w) {
            return (!home || w.asked != asked) && w.at <= now && now < w.at + w.replyTime + bounds_.longest;
        });
    };
    if (other(o, true)) return true;
    // Before the line has brought a reply bearing another address, another address's frames too.
    return !readdresses_ && std::any_of(owed_.begin(), owed_.end(), [&](const Owed& r) {
        return &r != &o && !r.went.empty() && other(r, false);
    });
}

void OwedReplies::reckonReplies(Owed& o, int asked) {
    const auto latest =
        std::find_if(o.went.rbegin(), o.went.rend(), [&](const Owed::Went& w) { return w.asked == asked; });
    if (latest == o.went.rend()) return;
    int replies = 0;
    TimePoint first{};
    for (const auto& [group, at] : o.came) {
        if (group != asked || at < latest->at) continue;
        if (replies++ == 0) first = at;
    }
    if (replies < 2) return;
    int frames = 0;
    for (auto w = o.went.rbegin(); w != o.went.rend(); ++w) {
        if (w->asked != asked || ++frames < replies) continue;
        learnLate(first - (w->at + w->replyTime));
        return;
    }
}

const std::vector<std::uint8_t>* OwedReplies::knownAnswer(const Owed& o, int asked) {
    const auto known =
        std::find_if(o.answers.begin(), o.answers.end(), [&](const Answer& a) { return a.asked == asked; });
    return known == o.answers.end() ? nullptr : &known->reply;
}

void OwedReplies::heardFrom(Owed& o, TimePoint now) {
    o.heard = lineHeard_ = now;
    if (o.goneUnanswered) losesFrames_ = true;
    o.goneUnanswered = false;
}

void OwedReplies::learnLate(Duration late) {
    const bool before = holdsBackSeconds();
    longestLate_ = std::max(longestLate_, late);
    if (!before && holdsBackSeconds()) oweCountedAgain();
}

void OwedReplies::readdressed() {
    if (readdresses_) return;
    readdresses_ = true;
    oweCountedAgain();
}

void OwedReplies::oweCountedAgain() {
    for (Owed& o : owed_) {
        for (Entry& e : o.counted) {
            e.countedOnce = true;
            keepInOrder(o.frames, std::move(e), &Entry::sent, kEntriesKept);
        }
        o.counted.clear();
    }
}

template <class Each>
void OwedReplies::eachRecord(int address, const Each& each) const {
    const Owed& home = owed_[static_cast<std::size_t>(address & 0xFF)];
    each(home, true);
    if (!readdresses_) return;
    for (const Owed& o : owed_)
        if (&o != &home && !o.frames.empty()) each(o, false);
}

template <class Each>
void OwedReplies::eachOther(int address, Frame frame, TimePoint since, Duration bound,
                            const Each& each) const {
    const std::uint32_t tag = replyTag(frame.data(), frame.size());
    eachRecord(address, [&](const Owed& o, bool home) {
        // Frames to another address never ask what this one asks.
        const int asked = home ? groupOf(o, frame) : -1;
        for (const Entry& e : o.frames) {
            const TimePoint last = e.sent + e.replyTime + owedFor(e, bound);
            if (e.asked != asked && since < last &&
                repliesAlike(replyTag(e.frame.data(), e.frame.size()), tag))
                each(e, last);
        }
    });
}

void OwedReplies::accountFor(int address, Frame reply, TimePoint now) {
    // The frames it may answer: sent before it came, with a reply its first bytes may begin
    // (the function, a read's count, a write's registers), and not last answered with other bytes
    // (those asked for something else, or their register has changed since). Of them, it tells
    // how late it came by the latest, preferring those last answered with these very bytes. On a
    // line that brings replies bearing another address, the frames of every address may be its.
    const std::uint32_t tag = replyHeadTag(reply);
    // A write's echo names the registers, not the values: every write to them is echoed alike.
    const bool echo = reply.size() > 1 && (reply[1] == 0x06 || reply[1] == 0x10);
    const Entry* latest = nullptr;
    int bestRank = 0;
    const Owed* whose = nullptr;
    int group = 0;
    bool oneGroup = true;
    eachRecord(address, [&](const Owed& o, bool) {
        const auto rank = [&](const Entry& e) {
            if (e.sent > now || !repliesAlike(replyTag(e.frame.data(), e.frame.size()), tag)) return -1;
            if (reply.empty()) return 1;
            const std::vector<std::uint8_t>* known = knownAnswer(o, e.asked);
            if (!known) return 1;
            if (!samePayload(*known, reply)) return 0;
            return echo ? 1 : 2;
        };
        for (const Entry& e : o.frames) {
            const int r = rank(e);
            if (r <= 0) continue;
            if (whose && (whose != &o || group != e.asked)) oneGroup = false;
            whose = &o;
            group = e.asked;
            if (r > bestRank || (r == bestRank && e.sent >= latest->sent)) {
                latest = &e;
                bestRank = r;
            }
        }
    });
    // A reply that can be none of theirs tells nothing.
    if (!latest) return;
    learnLate(now - (latest->sent + latest->replyTime));
    // Behind the modem the reply's bytes are not kept: it is counted for the oldest frame, as a
    // line that keeps order delivers. Otherwise for a group only when it can be of no other.
    Owed& o = owed_[static_cast<std::size_t>(whose - owed_.data())];
    if (reply.empty()) {
        Owed& home = owed_[static_cast<std::size_t>(address & 0xFF)];
        if (!home.frames.empty()) answered(home, home.frames.front().asked, now);
    } else if (oneGroup) {
        answered(o, group, now);
    }
}

OwedReplies::Wait OwedReplies::before(int address, Frame frame, TimePoint now) {
    Owed& o = at(address, now);
    if (o.silent) return {};
    Wait w{0, now};
    o.waitFrom = TimePoint::max();
    eachOther(address, frame, now, owedFor(), [&](const Entry& e, TimePoint last) {
        ++w.count;
        w.until = std::max(w.until, last);
        o.waitFrom = std::min(o.waitFrom, e.sent);
    });
    return w;
}

void OwedReplies::waited(int address, TimePoint now) {
    Owed& o = at(address, now);
    // On a line that loses frames the frames waited for may never have reached the sensor: the
    // tries of the address's own requests tell whether it is silent.
    if (o.waitFrom != TimePoint::max() && lineHeard_ < o.waitFrom && !losesFrames_) o.silent = true;
}

void OwedReplies::seen(int address, TimePoint now, Frame reply) {
    heard(address, now);
    accountFor(address, reply, now);
}

void OwedReplies::heard(int address, TimePoint now) {
    Owed& o = at(address, now);
    o.silent = false;
    heardFrom(o, now);
}

bool OwedReplies::mayBeAnothers(int address, Frame frame, TimePoint sent, TimePoint now, bool late) {
    at(address, now);
    bool may = false;
    eachOther(address, frame, sent, late ? laterThanShown() : owedFor(),
              [&](const Entry&, TimePoint) { may = true; });
    return may;
}

OwedReplies::Duration OwedReplies::laterThanShown() const {
    // A line that has held replies back may yet hold one back later than it has: up to three times
    // as late as it has shown, never less than its own bound. Judged up to the longest bound, a line
    // that held a reply back a little (a busy adapter) and loses frames would have every late reply
    // refused for seconds after each loss. One that has held none back (a reply's own jitter) and
    // loses nothing may yet be a radio link that has shown nothing so far.
    if (holdsBack()) return std::min(bounds_.longest, std::max(owedFor(), 3 * longestLate_));
    return losesFrames_ ? owedFor() : bounds_.longest;
}

OwedReplies::Wait OwedReplies::mayStillCome(int address, Frame frame, TimePoint now) {
    at(address, now);
    Wait w{0, now};
    eachOther(address, frame, now, laterThanShown(), [&](const Entry&, TimePoint last) {
        ++w.count;
        w.until = std::max(w.until, last);
    });
    return w;
}

OwedReplies::Duration OwedReplies::waitPast(int address, TimePoint now) {
    if (address < 0) return {};
    const Owed& o = at(address, now);
    if (!holdsBack() || o.heard == TimePoint{} || o.silent) return {};
    return owedFor();
}

bool OwedReplies::takenForAnother(int address, Frame frame, Frame reply, TimePoint now) {
    Owed& o = at(address, now);
    if (!isRead(reply)) return false;
    Owed::Suspect& s = o.suspect;
    if (!s.pending && same(frame, s.frame)) {
        // The request's own reply: one that holds something else shows that the reply not
        // believed was the other frame's, as late as it was reckoned. The same bytes again are
        // left to the rule: two registers may hold one value, and a sensor back from silence
        // answers every frame it never heard with what it holds.
        const bool shown = !same(reply, s.reply);
        if (shown) learnLate(s.late);
        s = {};
        if (!shown) return false;
    }
    const int asked = groupOf(o, frame);
    const std::vector<std::uint8_t>* known = knownAnswer(o, asked);
    if (known && same(reply, *known)) return false;
    // Of the frames it may answer, the latest: the reply came no earlier than it.
    const Entry* theirs = nullptr;
    for (const Entry& e : o.frames) {
        if (e.asked == asked || (theirs && e.sent < theirs->sent)) continue;
        const std::vector<std::uint8_t>* answer = knownAnswer(o, e.asked);
        if (answer && same(reply, *answer)) theirs = &e;
    }
    if (!theirs) return false;
    s = {std::vector<std::uint8_t>(frame.begin(), frame.end()),
         std::vector<std::uint8_t>(reply.begin(), reply.end()), now - (theirs->sent + theirs->replyTime),
         true};
    // Until the request's own reply tells, the line may deliver that late: the other read's frames
    // still owed may get their replies as late, whatever the line's bound, and once it is by seconds,
    // as late as any line delivers (no reckoning of it is sound). The same bytes brought again
    // meanwhile may be one of them.
    const Duration mayBe = s.late >= bounds_.start ? bounds_.longest : s.late;
    for (Entry& e : o.frames)
        if (e.asked == theirs->asked) e.late = std::max(e.late, mayBe);
    answered(o, theirs->asked, now);
    return true;
}

void OwedReplies::exchanged(int address, Frame frame, Reply reply, TimePoint sent, Duration replyTime,
                            TimePoint now, Frame bytes, const Tries& tries) {
    Owed& o = at(address, now);
    if (reply == Reply::None) {
        // Nothing from the address since this frame went out, though its reply was waited for
        // past its reply time: it has fallen silent. On a line that loses frames its request may
        // have been lost: silent when nothing came since an earlier try of the request either,
        // which waited as long in vain. A reply that came bearing another address may be this
        // one's, its address spoiled on the way: only a line that brought nothing at all meanwhile
        // shows that the address is silent, and one that brought such a reply shows that it may
        // not be.
        const bool triedBefore = tries.since + replyTime <= sent && lineHeard_ < tries.since;
        if (lineHeard_ >= sent)
            o.silent = false;
        else if (tries.waitedPast && (!losesFrames_ || triedBefore))
            o.silent = true;
        add(o, frame, sent, replyTime);
        return;
    }
    o.silent = false;
    heardFrom(o, now);
    add(o, frame, sent, replyTime);
    if (reply == Reply::Other) {
        // Another frame's late reply, or this frame's, spoiled or in part, or not believed. A reply
        // not believed as another read's has been counted for that read already.
        Owed::Suspect& s = o.suspect;
        const bool suspect = s.pending && same(frame, s.frame);
        s.pending = false;
        if (!suspect) accountFor(address, bytes, now);
        return;
    }
    // Believed: no frame that asked something else could have had it. It is this frame's own
    // reply, or one of a frame that asked the same, whose own reply may then still come.
    const int asked = groupOf(o, frame);
    // Which of the request's tries the reply answers is not known. On a line that has shown none
    // late, a reply after one try in vain is most likely the next try's own (a line that loses
    // frames loses a try now and then); after two or more in a row it may as well be the first
    // one's, held back as long as the tries took and reckoned against the latest as though it had
    // come in time. Then each try after the first may get its own reply as late: they stay owed
    // that long, whatever the line's bound.
    const auto tried = [&](const Entry& e) { return e.asked == asked && e.sent >= tries.since; };
    const auto first = std::find_if(o.frames.begin(), o.frames.end(), tried);
    if (std::count_if(o.frames.begin(), o.frames.end(),
                      [&](const Entry& e) { return tried(e) && e.sent < sent; }) >= 2) {
        const Duration mayHave = now - (first->sent + first->replyTime);
        for (Entry& e : o.frames)
            if (tried(e) && e.sent > first->sent) e.late = std::max(e.late, mayHave);
    }
    answered(o, asked, now, tries.since);
    if (!bytes.empty()) {
        std::erase_if(o.answers, [&](const Answer& a) { return a.asked == asked; });
        o.answers.push_back({asked, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        if (o.answers.size() > kAnswersKept) o.answers.pop_front();
    }
}
