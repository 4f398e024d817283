#include "link/owed_replies.h"

#include <algorithm>

#include "link/exchange.h"

OwedReplies::Duration OwedReplies::owedFor() const {
    // Lateness within the short bound is a reply's own jitter, not a line that holds replies back.
    if (longestLate_ > bounds_.shortest)
        return std::min(bounds_.longest, std::max(bounds_.start, longestLate_ + longestLate_ / 2));
    return lost_ ? bounds_.shortest : bounds_.start;
}

OwedReplies::Owed& OwedReplies::at(int address, TimePoint now) {
    Owed& o = owed_[static_cast<std::size_t>(address & 0xFF)];
    // Past their bound the replies are lost: none is waited for any more, though one may still
    // come and tell how late the line delivers.
    for (auto it = o.entries.begin(); it != o.entries.end();) {
        if (now < until(*it)) {
            ++it;
            continue;
        }
        // Lost, if the address has answered at all: one that never did may be no sensor.
        if (o.heard != TimePoint{}) lost_ = true;
        o.past.push_back(std::move(*it));
        it = o.entries.erase(it);
    }
    o.count = std::min(o.count, static_cast<int>(o.entries.size()));
    while (!o.past.empty() && now >= o.past.front().sent + o.past.front().replyTime + bounds_.longest)
        o.past.pop_front();
    return o;
}

void OwedReplies::lose(Owed& o) {
    for (Entry& e : o.entries) {
        if (o.heard != TimePoint{}) lost_ = true;
        o.past.push_back(std::move(e));
    }
    o.entries.clear();
    o.count = 0;
}

void OwedReplies::cameLate(const Entry& e, TimePoint now) {
    const Duration late = now - (e.sent + e.replyTime);
    longestLate_ = std::max(longestLate_, late);
}

void OwedReplies::accountFor(Owed& o, TimePoint now) {
    // Which of the frames it answers is not known: while replies may still come, every frame
    // stays one they may be for.
    if (o.count > 0) {
        cameLate(o.entries.front(), now);
        if (--o.count == 0) o.entries.clear();
        return;
    }
    if (o.past.empty()) return;
    cameLate(o.past.front(), now);
    o.past.pop_front();
}

bool OwedReplies::owes(const Owed& o, Frame frame) {
    return std::any_of(o.entries.begin(), o.entries.end(), [&](const Entry& e) {
        return std::equal(e.frame.begin(), e.frame.end(), frame.begin(), frame.end());
    });
}

bool OwedReplies::mistakable(const std::deque<Entry>& owed, Frame frame) {
    const std::uint32_t tag = replyTag(frame.data(), frame.size());
    return std::any_of(owed.begin(), owed.end(), [&](const Entry& e) {
        return !std::equal(e.frame.begin(), e.frame.end(), frame.begin(), frame.end()) &&
               repliesAlike(replyTag(e.frame.data(), e.frame.size()), tag);
    });
}

OwedReplies::Wait OwedReplies::before(int address, Frame frame, TimePoint now) {
    const Owed& o = at(address, now);
    if (o.count == 0 || o.silent || !mistakable(o.entries, frame)) return {};
    Wait w{o.count, now};
    for (const Entry& e : o.entries) w.until = std::max(w.until, until(e));
    return w;
}

void OwedReplies::waited(int address, int awaited, TimePoint now) {
    Owed& o = at(address, now);
    if (o.count == 0) return;
    if (o.count >= awaited && o.heard < o.firstSent) o.silent = true;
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
    // On a line that has delivered late replies, one past its bound may come later still.
    return (o.count > 0 && mistakable(o.entries, frame)) ||
           (longestLate_ > bounds_.shortest && mistakable(o.past, frame));
}

int OwedReplies::mayStillCome(int address, TimePoint now) {
    const Owed& o = at(address, now);
    return o.count + static_cast<int>(o.past.size());
}

void OwedReplies::exchanged(int address, Frame frame, Reply reply, TimePoint sent, Duration replyTime,
                            TimePoint now) {
    Owed& o = at(address, now);
    // This frame's reply may still come: one more reply owed, or as many as were.
    const auto owe = [&](bool more) {
        if (o.count == 0) o.firstSent = sent;
        o.entries.push_back({std::vector<std::uint8_t>(frame.begin(), frame.end()), sent, replyTime});
        if (more) ++o.count;
        if (o.entries.size() > kEntriesKept) {
            o.past.push_back(std::move(o.entries.front()));
            o.entries.pop_front();
            o.count = std::min(o.count, static_cast<int>(o.entries.size()));
        }
    };
    if (reply == Reply::None) {
        owe(true);
        return;
    }
    o.silent = false;
    o.heard = now;
    if (reply == Reply::Other) {
        // Another frame's late reply (or this frame's, spoiled or in part): it makes up for one
        // owed, and this frame's may still come. A reply that is no owed one nor a late one of
        // before tells nothing.
        if (o.count == 0 && o.past.empty()) return;
        const bool wasOwed = o.count > 0;
        if (!wasOwed)
            accountFor(o, now);
        else
            cameLate(o.entries.front(), now);
        owe(!wasOwed);
        return;
    }
    // A reply taken that no owed one could pass for is this frame's own, unless frames that
    // asked the same are owed: then it may be one of theirs, and this frame's may still come.
    if (o.count > 0 && owes(o, frame)) owe(false);
}
