#include "link/owed_replies.h"

#include <algorithm>

#include "link/exchange.h"

OwedReplies::Owed& OwedReplies::at(int address, TimePoint now) {
    Owed& o = owed_[static_cast<std::size_t>(address & 0xFF)];
    // Past their bound the replies are lost: none is waited for any more.
    if (o.count > 0 && now >= o.until) forget(o);
    return o;
}

void OwedReplies::forget(Owed& o) {
    o.count = 0;
    o.frames.clear();
    o.many = false;
}

bool OwedReplies::owes(const Owed& o, Frame frame) {
    return std::any_of(o.frames.begin(), o.frames.end(), [&](const std::vector<std::uint8_t>& owed) {
        return std::equal(owed.begin(), owed.end(), frame.begin(), frame.end());
    });
}

void OwedReplies::note(Owed& o, Frame frame, TimePoint until) {
    if (!owes(o, frame)) {
        if (o.frames.size() < kFramesKept)
            o.frames.emplace_back(frame.begin(), frame.end());
        else
            o.many = true;
    }
    o.until = std::max(o.until, until);
}

bool OwedReplies::mistakable(const Owed& o, Frame frame) {
    if (o.many) return true;
    const std::uint32_t tag = replyTag(frame.data(), frame.size());
    return std::any_of(o.frames.begin(), o.frames.end(), [&](const std::vector<std::uint8_t>& owed) {
        return !std::equal(owed.begin(), owed.end(), frame.begin(), frame.end()) &&
               repliesAlike(replyTag(owed.data(), owed.size()), tag);
    });
}

OwedReplies::Wait OwedReplies::before(int address, Frame frame, TimePoint now) {
    const Owed& o = at(address, now);
    if (o.count == 0 || o.silent || !mistakable(o, frame)) return {};
    return {o.count, o.until};
}

void OwedReplies::waited(int address, int awaited) {
    Owed& o = owed_[static_cast<std::size_t>(address & 0xFF)];
    if (o.count == 0) return;
    if (o.count >= awaited && o.heard < o.firstSent) o.silent = true;
    forget(o);
}

void OwedReplies::seen(int address) {
    Owed& o = owed_[static_cast<std::size_t>(address & 0xFF)];
    o.silent = false;
    o.heard = platform::Clock::now();
    if (o.count > 0 && --o.count == 0) forget(o);
}

bool OwedReplies::doubtful(int address, Frame frame, TimePoint now) {
    const Owed& o = at(address, now);
    return o.count > 0 && mistakable(o, frame);
}

void OwedReplies::exchanged(int address, Frame frame, Reply reply, TimePoint sent, TimePoint owedUntil,
                            TimePoint now) {
    Owed& o = at(address, now);
    if (reply == Reply::None) {
        if (o.count++ == 0) o.firstSent = sent;
        note(o, frame, owedUntil);
        return;
    }
    o.silent = false;
    o.heard = now;
    if (o.count == 0) return;
    // A reply taken that no owed one could pass for is this frame's own, unless frames that
    // asked the same are owed: then it may be one of theirs, and this frame's may still come.
    // Any other reply was this frame's or one of those owed: either way as many replies as were
    // owed may still come, this frame's among them.
    if (reply == Reply::Other || owes(o, frame) || o.many) note(o, frame, owedUntil);
}
