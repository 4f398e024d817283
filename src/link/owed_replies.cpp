#include "link/owed_replies.h"

#include <algorithm>

#include "link/exchange.h"

OwedReplies::Duration OwedReplies::owedFor() const {
    // Lateness within the short bound is a reply's own jitter, not a line that holds replies back.
    if (!shownLate()) return lost_ ? bounds_.shortest : bounds_.start;
    const Duration shown = longestLate_ + longestLate_ / 2;
    return std::min(bounds_.longest,
                    longestLate_ > bounds_.heldBack ? std::max(bounds_.start, shown) : shown);
}

void OwedReplies::Frames::add(Entry e, bool toCome) {
    // Kept in the order they went out.
    const auto at =
        std::find_if(frames.rbegin(), frames.rend(), [&](const Entry& f) { return f.sent <= e.sent; });
    frames.insert(at.base(), std::move(e));
    if (toCome) ++count;
}

void OwedReplies::Frames::answered() {
    if (count > 0 && --count == 0) frames.clear();
}

template <class Pick>
int OwedReplies::Frames::moveOut(Frames* to, const Pick& pick) {
    if (std::none_of(frames.begin(), frames.end(), pick)) return 0;
    Frames stay;
    int toCome = 0;
    const std::size_t firstToCome = frames.size() - static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const bool comes = i >= firstToCome;
        if (!pick(frames[i])) {
            stay.frames.push_back(std::move(frames[i]));
            stay.count += comes ? 1 : 0;
            continue;
        }
        toCome += comes ? 1 : 0;
        if (to) to->add(std::move(frames[i]), comes);
    }
    *this = std::move(stay);
    return toCome;
}

OwedReplies::Owed& OwedReplies::at(int address, TimePoint now) {
    Owed& o = owed_[static_cast<std::size_t>(address & 0xFF)];
    // Past its bound a frame's reply is lost: it is waited for no more, though it may still come
    // and tell how late the line delivers. Lost, if the address has answered at all: one that
    // never did may be no sensor.
    if (o.owed.moveOut(&o.past, [&](const Entry& e) { return now >= until(e); }) > 0 &&
        o.heard != TimePoint{})
        lost_ = true;
    // A frame whose reply has not come within the longest bound, though the address has answered
    // since it went out, was lost on the line, not held back: the line loses frames.
    const auto expired = [&](const Entry& e) { return now >= e.sent + e.replyTime + bounds_.longest; };
    for (std::size_t i = o.past.frames.size() - static_cast<std::size_t>(o.past.count);
         i < o.past.frames.size(); ++i)
        if (expired(o.past.frames[i]) && o.heard > o.past.frames[i].sent) losesFrames_ = true;
    o.past.moveOut(nullptr, expired);
    // A reply given up under a shorter bound than the line has shown since is owed again: the
    // line may deliver it yet.
    const bool owedNone = o.owed.count == 0;
    o.past.moveOut(&o.owed, [&](const Entry& e) { return now < until(e); });
    if (owedNone && o.owed.count > 0) o.firstSent = o.owed.frames.front().sent;
    return o;
}

void OwedReplies::lose(Owed& o) {
    if (o.owed.count > 0 && o.heard != TimePoint{}) lost_ = true;
    o.owed.moveOut(&o.past, [](const Entry&) { return true; });
}

void OwedReplies::cameLate(const Entry& e, TimePoint now) {
    const Duration late = now - (e.sent + e.replyTime);
    longestLate_ = std::max(longestLate_, late);
}

const std::vector<std::uint8_t>* OwedReplies::knownAnswer(const Owed& o, Frame frame) {
    const auto known = std::find_if(o.answers.begin(), o.answers.end(), [&](const auto& a) {
        return std::equal(a.first.begin(), a.first.end(), frame.begin(), frame.end());
    });
    return known == o.answers.end() ? nullptr : &known->second;
}

bool OwedReplies::accountFor(Owed& o, Frame reply, TimePoint now, const Entry* current) {
    // How late it came is told by the frame it answers: one whose request was last answered with
    // these very bytes, else one whose answer is not known, and of them the latest, which the
    // reply came no earlier than. A frame answered with other bytes asked for something else (or
    // its register has changed since): a reply only such frames are left for is most likely one
    // already counted, and taken for theirs it would leave them owed no more, so that their own
    // reply, when it comes, is taken for another read's. It tells nothing. Reckoned against
    // the oldest frame instead, a reply a few milliseconds late would count as seconds late
    // whenever a request given up long ago had never reached the sensor.
    // A frame whose reply these bytes cannot be (another function, another count or register)
    // is none it answers.
    const std::uint32_t tag = replyHeadTag(reply);
    const bool echo = reply.size() > 1 && (reply[1] == 0x06 || reply[1] == 0x10);
    const auto rank = [&](const Entry& e) {
        if (reply.empty()) return 1;
        if (!repliesAlike(replyTag(e.frame.data(), e.frame.size()), tag)) return -1;
        const std::vector<std::uint8_t>* known = knownAnswer(o, e.frame);
        if (!known) return 1;
        if (!std::equal(known->begin(), known->end(), reply.begin(), reply.end())) return 0;
        // A write's echo names the registers, not the values: every write to them is echoed
        // alike, so the echo an earlier write was answered with does not tell it from the rest.
        return echo ? 1 : 2;
    };
    const Entry* best = nullptr;
    Frames* bestIn = nullptr;
    int bestRank = -1;
    const auto consider = [&](const Entry& e, Frames* in) {
        const int r = rank(e);
        if (r < 0) return;
        if (r > bestRank || (r == bestRank && e.sent >= best->sent)) {
            best = &e;
            bestIn = in;
            bestRank = r;
        }
    };
    for (Frames* f : {&o.owed, &o.past})
        for (std::size_t i = f->frames.size() - static_cast<std::size_t>(f->count); i < f->frames.size(); ++i)
            consider(f->frames[i], f);
    if (current) consider(*current, nullptr);
    // A reply that can be none of theirs tells nothing, and leaves as many owed.
    if (!best || bestRank == 0) return false;
    cameLate(*best, now);
    // One reply fewer is owed: by the frames given up when it is one of theirs, so that a reply
    // late past its bound does not stand for one still waited for. Which of the frames it answers
    // is not known for sure: they all stay ones the replies still to come may be for.
    if (bestIn == &o.past) {
        o.past.answered();
        return false;
    }
    for (Frames* f : {&o.owed, &o.past}) {
        if (f->count == 0) continue;
        f->answered();
        return f == &o.owed;
    }
    return false;
}

bool OwedReplies::mistakable(const Frames& frames, Frame frame) {
    const std::uint32_t tag = replyTag(frame.data(), frame.size());
    return std::any_of(frames.frames.begin(), frames.frames.end(), [&](const Entry& e) {
        return !std::equal(e.frame.begin(), e.frame.end(), frame.begin(), frame.end()) &&
               repliesAlike(replyTag(e.frame.data(), e.frame.size()), tag);
    });
}

OwedReplies::Wait OwedReplies::before(int address, Frame frame, TimePoint now) {
    const Owed& o = at(address, now);
    if (o.owed.count == 0 || o.silent || !mistakable(o.owed, frame)) return {};
    Wait w{o.owed.count, now};
    for (const Entry& e : o.owed.frames) w.until = std::max(w.until, until(e));
    return w;
}

void OwedReplies::waited(int address, int awaited, TimePoint now) {
    Owed& o = at(address, now);
    if (o.owed.count == 0) return;
    if (o.owed.count >= awaited && o.heard < o.firstSent) o.silent = true;
    lose(o);
}

bool OwedReplies::seen(int address, TimePoint now, Frame reply) {
    Owed& o = at(address, now);
    o.silent = false;
    o.heard = now;
    return accountFor(o, reply, now);
}

bool OwedReplies::doubtful(int address, Frame frame, TimePoint now) {
    const Owed& o = at(address, now);
    return o.owed.count > 0 && mistakable(o.owed, frame);
}

int OwedReplies::mayStillCome(int address, TimePoint now) {
    const Owed& o = at(address, now);
    // The replies of frames given up may yet come on a line that holds replies back, or that has
    // not yet shown whether it holds them or loses them; on one that loses frames and has
    // delivered none held back, a reply later than its bound is later than anything the line does.
    const bool givenUpMayCome = !losesFrames_ || longestLate_ > bounds_.heldBack;
    return o.owed.count + (givenUpMayCome ? o.past.count : 0);
}

OwedReplies::Duration OwedReplies::waitPast(int address, TimePoint now) {
    if (address < 0) return {};
    const Owed& o = at(address, now);
    if (longestLate_ <= bounds_.heldBack || o.heard == TimePoint{} || o.silent) return {};
    return owedFor();
}

bool OwedReplies::mayBeAnothers(int address, Frame frame, Frame reply, TimePoint now) {
    const Owed& o = at(address, now);
    // A read's reply that holds what the same read was last answered with gives the right values
    // whichever of the frames it answers.
    const bool read = reply.size() > 2 && (reply[1] == 0x03 || reply[1] == 0x04);
    const std::vector<std::uint8_t>* known = read ? knownAnswer(o, frame) : nullptr;
    if (known && std::equal(known->begin(), known->end(), reply.begin(), reply.end())) return false;
    return (o.owed.count > 0 && mistakable(o.owed, frame)) || (o.past.count > 0 && mistakable(o.past, frame));
}

bool OwedReplies::takenForAnother(int address, Frame frame, Frame reply, TimePoint now) {
    Owed& o = at(address, now);
    const bool read = reply.size() > 2 && (reply[1] == 0x03 || reply[1] == 0x04);
    if (!read) return false;
    const auto same = [](Frame a, const std::vector<std::uint8_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    Owed::Suspect& s = o.suspect;
    bool shown = false;
    if (!s.pending && same(frame, s.frame)) {
        // The request's own reply: one that holds something else shows that the reply not
        // believed was the other frame's, as late as it was reckoned. The same bytes again are
        // believed: two registers may hold one value, and a sensor back from silence answers
        // every frame that went unanswered with what it holds.
        shown = !same(reply, s.reply);
        if (shown) longestLate_ = std::max(longestLate_, s.late);
        s = {};
        if (!shown) return false;
    }
    const std::vector<std::uint8_t>* known = knownAnswer(o, frame);
    if (known && same(reply, *known)) return false;
    if (shown && mayBeAnothers(address, frame, reply, now)) return true;
    // Of the frames it may answer, the latest: the reply came no earlier than it, and reckoned
    // against an earlier try of that read, it would count a reply a little late as seconds late.
    const Entry* theirs = nullptr;
    Frames* in = nullptr;
    for (Frames* f : {&o.owed, &o.past})
        for (std::size_t i = f->frames.size() - static_cast<std::size_t>(f->count); i < f->frames.size();
             ++i) {
            const Entry& e = f->frames[i];
            if (same(frame, e.frame) || (theirs && e.sent < theirs->sent)) continue;
            const std::vector<std::uint8_t>* answer = knownAnswer(o, e.frame);
            if (!answer || !same(reply, *answer)) continue;
            theirs = &e;
            in = f;
        }
    if (!theirs) return false;
    // It answers that frame, which is owed no more; the same bytes brought again by the request's
    // next try are believed.
    s = {std::vector<std::uint8_t>(frame.begin(), frame.end()),
         std::vector<std::uint8_t>(reply.begin(), reply.end()), now - (theirs->sent + theirs->replyTime),
         true};
    in->moveOut(nullptr, [theirs](const Entry& x) { return &x == theirs; });
    return true;
}

void OwedReplies::exchanged(int address, Frame frame, Reply reply, TimePoint sent, Duration replyTime,
                            TimePoint now, Frame bytes, const Tries& tries) {
    Owed& o = at(address, now);
    // This frame's reply may still come.
    const auto owe = [&] {
        if (o.owed.count == 0) o.firstSent = sent;
        o.owed.add({std::vector<std::uint8_t>(frame.begin(), frame.end()), sent, replyTime}, true);
        if (o.owed.frames.size() > kEntriesKept) {
            const Entry* oldest = &o.owed.frames.front();
            o.owed.moveOut(&o.past, [oldest](const Entry& e) { return &e == oldest; });
        }
    };
    if (reply == Reply::None) {
        // Nothing from the address since this frame went out, though its reply was waited for
        // past its reply time as long as replies are owed: it has fallen silent. On a line that
        // loses frames its request may have been lost: silent when nothing came since an earlier
        // try of the request either, which waited as long in vain.
        const bool triedBefore = tries.since + replyTime <= sent && o.heard < tries.since;
        if (tries.waitedPast && o.heard < sent && (!losesFrames_ || triedBefore)) o.silent = true;
        owe();
        return;
    }
    o.silent = false;
    o.heard = now;
    if (reply == Reply::Other) {
        // Another frame's late reply (or this frame's, spoiled or in part): it makes up for one
        // owed, and this frame's may still come. A reply that is no owed one nor a late one of
        // before tells nothing.
        // A reply not believed as another read's has been reckoned that read's; this frame's
        // may still come.
        Owed::Suspect& s = o.suspect;
        const bool suspect =
            s.pending && std::equal(frame.begin(), frame.end(), s.frame.begin(), s.frame.end());
        s.pending = false;
        if (!suspect) {
            if (o.owed.count == 0 && o.past.count == 0) return;
            const Entry current{std::vector<std::uint8_t>(frame.begin(), frame.end()), sent, replyTime};
            accountFor(o, bytes, now, &current);
        }
        owe();
        return;
    }
    // What the request is answered with tells which frame a late reply of the same bytes was for.
    if (!bytes.empty()) {
        std::erase_if(o.answers, [&](const auto& a) {
            return std::equal(a.first.begin(), a.first.end(), frame.begin(), frame.end());
        });
        o.answers.emplace_back(std::vector<std::uint8_t>(frame.begin(), frame.end()),
                               std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        if (o.answers.size() > kAnswersKept) o.answers.pop_front();
    }
    // A reply taken that no owed one could pass for is this frame's own, or the one owed to a
    // frame that asked the same, when this frame's may still come: as many replies are owed
    // either way. Which it was is not known (a busy machine or a line that catches up may deliver
    // the two back to back): the one left may be the repeat's own, as late as from its sending,
    // and the earlier tries of the request stand for it from then on. A repeat goes out a reply
    // time after its frame at least, past the short bound of a lossy line.
    const auto same = [&](const Entry& e) {
        return e.sent >= tries.since &&
               std::equal(e.frame.begin(), e.frame.end(), frame.begin(), frame.end());
    };
    for (int left = o.owed.moveOut(nullptr, same) + o.past.moveOut(nullptr, same); left > 0; --left) owe();
}
