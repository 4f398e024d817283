#include "link/owed_replies.h"

#include <algorithm>

#include "link/exchange.h"

OwedReplies::Duration OwedReplies::owedFor() const {
    // Lateness within the short bound is a reply's own jitter, not a line that holds replies back.
    if (longestLate_ > bounds_.shortest)
        return std::min(bounds_.longest, std::max(bounds_.start, longestLate_ + longestLate_ / 2));
    return lost_ ? bounds_.shortest : bounds_.start;
}

const OwedReplies::Entry& OwedReplies::Frames::next() const {
    return frames[frames.size() - static_cast<std::size_t>(count)];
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
    o.past.moveOut(nullptr, [&](const Entry& e) { return now >= e.sent + e.replyTime + bounds_.longest; });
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

void OwedReplies::accountFor(Owed& o, TimePoint now) {
    // Reckoned as the reply to the oldest frame not yet answered, as a line that keeps order
    // delivers: that tells how late it came. Which frame it answers is not known, so the frames
    // all stay ones the replies still to come may be for.
    for (Frames* f : {&o.owed, &o.past}) {
        if (f->count == 0) continue;
        cameLate(f->next(), now);
        f->answered();
        return;
    }
}

bool OwedReplies::mistakable(const Owed& o, Frame frame) {
    const std::uint32_t tag = replyTag(frame.data(), frame.size());
    return std::any_of(o.owed.frames.begin(), o.owed.frames.end(), [&](const Entry& e) {
        return !std::equal(e.frame.begin(), e.frame.end(), frame.begin(), frame.end()) &&
               repliesAlike(replyTag(e.frame.data(), e.frame.size()), tag);
    });
}

OwedReplies::Wait OwedReplies::before(int address, Frame frame, TimePoint now) {
    const Owed& o = at(address, now);
    if (o.owed.count == 0 || o.silent || !mistakable(o, frame)) return {};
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

void OwedReplies::seen(int address, TimePoint now) {
    Owed& o = at(address, now);
    o.silent = false;
    o.heard = now;
    accountFor(o, now);
}

bool OwedReplies::doubtful(int address, Frame frame, TimePoint now) {
    const Owed& o = at(address, now);
    return o.owed.count > 0 && mistakable(o, frame);
}

int OwedReplies::mayStillCome(int address, TimePoint now) {
    const Owed& o = at(address, now);
    return o.owed.count + o.past.count;
}

void OwedReplies::exchanged(int address, Frame frame, Reply reply, TimePoint sent, Duration replyTime,
                            TimePoint now) {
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
        owe();
        return;
    }
    o.silent = false;
    o.heard = now;
    if (reply == Reply::Other) {
        // Another frame's late reply (or this frame's, spoiled or in part): it makes up for one
        // owed, and this frame's may still come. A reply that is no owed one nor a late one of
        // before tells nothing.
        if (o.owed.count == 0 && o.past.count == 0) return;
        accountFor(o, now);
        owe();
        return;
    }
    // A reply taken that no owed one could pass for is this frame's own, or the one owed to a
    // frame that asked the same, when this frame's may still come: as many replies are owed
    // either way. The earlier frame stands for the one left, as the line has kept order so far
    // (a repeat goes out a reply time after its frame, well inside the bound).
}
