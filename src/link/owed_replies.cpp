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
}

void OwedReplies::cameLate(const Entry& e, TimePoint now) {
    const Duration late = now - (e.sent + e.replyTime);
    longestLate_ = std::max(longestLate_, late);
}

void OwedReplies::accountFor(Owed& o, TimePoint now) {
    std::deque<Entry>& from = o.entries.empty() ? o.past : o.entries;
    if (from.empty()) return;
    cameLate(from.front(), now);
    from.pop_front();
}

bool OwedReplies::owes(const Owed& o, Frame frame) {
    return std::any_of(o.entries.begin(), o.entries.end(), [&](const Entry& e) {
        return std::equal(e.frame.begin(), e.frame.end(), frame.begin(), frame.end());
    });
}

bool OwedReplies::mistakable(const Owed& o, Frame frame) {
    const std::uint32_t tag = replyTag(frame.data(), frame.size());
    return std::any_of(o.entries.begin(), o.entries.end(), [&](const Entry& e) {
        return !std::equal(e.frame.begin(), e.frame.end(), frame.begin(), frame.end()) &&
               repliesAlike(replyTag(e.frame.data(), e.frame.size()), tag);
    });
}

OwedReplies::Wait OwedReplies::before(int address, Frame frame, TimePoint now) {
    const Owed& o = at(address, now);
    if (o.entries.empty() || o.silent || !mistakable(o, frame)) return {};
    Wait w{static_cast<int>(o.entries.size()), now};
    for (const Entry& e : o.entries) w.until = std::max(w.until, until(e));
    return w;
}

void OwedReplies::waited(int address, int awaited, TimePoint now) {
    Owed& o = at(address, now);
    if (o.entries.empty()) return;
    if (static_cast<int>(o.entries.size()) >= awaited && o.heard < o.firstSent) o.silent = true;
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
    return !o.entries.empty() && mistakable(o, frame);
}

int OwedReplies::mayStillCome(int address, TimePoint now) {
    const Owed& o = at(address, now);
    return static_cast<int>(o.entries.size() + o.past.size());
}

void OwedReplies::exchanged(int address, Frame frame, Reply reply, TimePoint sent, Duration replyTime,
                            TimePoint now) {
    Owed& o = at(address, now);
    const auto owe = [&] {
        if (o.entries.empty()) o.firstSent = sent;
        o.entries.push_back({std::vector<std::uint8_t>(frame.begin(), frame.end()), sent, replyTime});
        if (o.entries.size() > kEntriesKept) {
            o.past.push_back(std::move(o.entries.front()));
            o.entries.pop_front();
        }
    };
    if (reply == Reply::None) {
        owe();
        return;
    }
    o.silent = false;
    o.heard = now;
    if (reply == Reply::Other) {
        // Another frame's late reply (or this frame's, spoiled or in part): it makes up for the
        // oldest one owed, and this frame's may still come. A reply that is no owed one nor a late
        // one of before tells nothing.
        if (o.entries.empty() && o.past.empty()) return;
        accountFor(o, now);
        owe();
        return;
    }
    // A reply taken that no owed one could pass for is this frame's own, unless frames that
    // asked the same are owed: then it may be one of theirs, and this frame's may still come.
    const auto same = std::find_if(o.entries.begin(), o.entries.end(), [&](const Entry& e) {
        return std::equal(e.frame.begin(), e.frame.end(), frame.begin(), frame.end());
    });
    if (same == o.entries.end()) return;
    o.entries.erase(same);
    owe();
}
