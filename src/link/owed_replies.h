// The replies a line still owes. A frame that got no reply, or bytes that were not its reply, may
// yet get its reply later (a slow radio link, an adapter that catches up), and a Modbus read's
// reply names no register, nor a write's echo the values written: taken as the answer to another
// frame to the same address, it would give another register's value, or report a write done that
// the sensor never took. So the link keeps, for each address, the frames whose replies may still
// come and when each went out. A late reply to a frame that asked the same is a right answer, and
// one that the check of a frame tells from its own (another function, another count, a write's
// echo of other registers) is no answer to it. Before a frame whose check could take an owed reply
// for its own goes out, the line may wait for the owed replies and drop them; a reply taken while
// one may still come is not believed. A late reply does not say which frame it answers (a line may
// hold one back longer than the next): one that came leaves one reply fewer owed, and every frame
// still one the rest may be for.
//
// How long a reply is owed past its reply time follows what the line has shown: as long as the
// start bound while it has shown nothing; short once it has lost replies (of an address that has
// answered on it: one that never did may be no sensor) without ever delivering one late (a noisy
// line); once it has delivered one late, the longest lateness seen with a margin, up to the
// longest a radio link needs, and never below the start bound once it has held one back far past
// a reply's own jitter. A reply that comes after its frame's bound still tells how late the
// line delivers, but only by the frame it answers: a frame whose request never reached the sensor
// gets no reply, and a reply reckoned against it would make a line that holds replies back for
// milliseconds look as if it held them for seconds. A reply tells its frame when it is the reply
// that frame's request was last answered with; otherwise it is reckoned against the latest frame
// it may be for, which it came no earlier than. One whose first bytes no owed frame's reply could
// begin with (another function, count or register) answers none of them.
//
// Once the line has held a reply back on its way, a frame's own reply is waited for past its reply
// time as long as replies are owed, before the frame goes out again: otherwise a command's tries
// would all be spent while their replies are still on the way, and a write the sensor took
// reported failed. A reply taken past its reply time may be another frame's, held back as long:
// it is not believed while one the check could take may still come for a frame that asked
// something else, unless it is the very reply a read asking the same was last answered with.
//
// An address that has sent nothing since the first of its owed frames, not even in such a wait,
// has fallen silent (as a sensor unplugged): its owed replies are no longer waited for, nor its
// own replies past their reply time, so that it costs each frame its reply time only, as any
// silent address does. One such wait in vain tells it on a line that has lost nothing for good
// (every reply it owed came, however late); on one that loses frames the request may have been
// lost, and it takes a second.
//
// The record belongs to the line, not to one opening of its port: a reply held back on the way
// comes after a reopen all the same.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "platform/clock.h"

class OwedReplies {
public:
    using TimePoint = platform::Clock::time_point;
    using Duration = platform::Clock::duration;
    using Frame = std::span<const std::uint8_t>;

    // How long past its reply time a reply is owed: while the line has shown nothing, once it has
    // only lost replies, and at most once it has delivered late ones.
    struct Bounds {
        Duration start{};
        Duration shortest{};
        Duration longest{};
        // Past this lateness the line holds replies back on its way (a radio link, an adapter
        // that catches up), and may hold them as long as a line that has shown nothing.
        Duration heldBack{};
    };
    void setBounds(const Bounds& bounds) { bounds_ = bounds; }
    // How long past its reply time a reply is owed now.
    Duration owedFor() const;
    // The longest lateness seen past a reply time (zero while none came late).
    Duration longestLate() const { return longestLate_; }

    // What to wait for before a frame goes out: up to `count` replies from its address, until
    // `until`. No wait when count is 0.
    struct Wait {
        int count = 0;
        TimePoint until{};
    };
    // For `frame` about to go out to `address` at `now`: the replies owed there, when one of them
    // could be taken for the frame's own and the address has not fallen silent.
    Wait before(int address, Frame frame, TimePoint now);
    // The wait before a frame to `address` is over: what has not come is taken as lost. When none
    // of the `awaited` replies came, and nothing else either since the first owed frame, the
    // address has fallen silent.
    void waited(int address, int awaited, TimePoint now);
    // A reply from `address` went by outside its own frame's exchange (dropped before a frame,
    // or found in the exchange of a frame to another address); `reply` holds it when it was whole.
    // True when it answered a frame still waited for.
    bool seen(int address, TimePoint now, Frame reply = {});
    // Whether a reply to `frame`, going out to `address` now, may be another frame's: a reply
    // its check would take, owed for a frame that asked something else, may still come.
    bool doubtful(int address, Frame frame, TimePoint now);
    // How many replies from `address` are owed, or were owed until lately and may yet come late
    // (up to the longest bound past their reply time, unless the line loses frames and has held
    // none back).
    int mayStillCome(int address, TimePoint now);
    // How long past its reply time the reply to a frame going out to `address` now is waited for
    // before the frame may go out again: zero until the line has held a reply back, and for an
    // address that has never answered on it (it may be no sensor), has fallen silent, or is none
    // (negative: a frame that takes no part).
    Duration waitPast(int address, TimePoint now);
    // Whether `reply`, taken for `frame` (to `address`) past its reply time, may be another
    // frame's: see above.
    bool mayBeAnothers(int address, Frame frame, Frame reply, TimePoint now);
    // Whether `reply`, taken for the read `frame` to `address`, is not to be believed: it holds
    // what another read was last answered with, one of whose frames may still get its reply, and
    // not what the frame's own request was. Most likely it is that frame's reply come late, on a
    // line that has not yet shown that it holds replies back: it answers that frame, which is owed
    // no more, and the exchange is to be noted as ending with another reply. How late it came is
    // believed once the request's own reply, taken later, holds something else (else the two
    // registers hold the same value); the line has then held a reply back, and that reply, when
    // it may be another frame's, is not believed either.
    bool takenForAnother(int address, Frame frame, Frame reply, TimePoint now);
    // How an exchange ended: with a reply taken that could be no owed one (not doubtful when
    // sent); with another reply from the address (not taken: another frame's late reply, a
    // spoiled one, the first bytes of one; or not believed); or with none, when its reply may
    // still come.
    enum class Reply { Taken, Other, None };
    // The exchange of `frame`, sent at `sent` with the reply time `replyTime`, ended at `now`;
    // `bytes` holds the reply taken, when it was whole; one not taken, as far as it came.
    // How the frame's request was tried: whether this exchange waited for its reply past its
    // reply time (waitPast), and since when the tries of the same request have gone out.
    struct Tries {
        bool waitedPast = false;
        TimePoint since = TimePoint::max();
    };
    void exchanged(int address, Frame frame, Reply reply, TimePoint sent, Duration replyTime, TimePoint now,
                   Frame bytes, const Tries& tries);

private:
    struct Entry {
        std::vector<std::uint8_t> frame;
        TimePoint sent{};
        Duration replyTime{};
    };
    // Frames some of whose replies may still come, in the order they went out, and how many.
    // Which frames the replies that came were for is not known: they are reckoned to have answered
    // the oldest, as a line that keeps order delivers, but every frame stays one the replies still
    // to come may be for.
    struct Frames {
        std::deque<Entry> frames;
        int count = 0;
        void add(Entry e, bool toCome);
        // A reply came for one of them.
        void answered();
        // Moves the frames `pick` chooses into `to` (or drops them), with the replies reckoned
        // still to come from them; returns how many those were.
        template <class Pick>
        int moveOut(Frames* to, const Pick& pick);
    };
    struct Owed {
        Frames owed;            // waited for
        Frames past;            // given up until lately: their replies only tell how late they come
        TimePoint firstSent{};  // when the first of the owed frames went out
        TimePoint heard{};      // when a reply from the address came last
        bool silent = false;    // nothing came since the first owed frame, nor in the wait
        // A reply taken for a read and not believed as another's, reckoned `late`: the read's
        // frame, the reply, and whether the exchange is yet to be noted.
        struct Suspect {
            std::vector<std::uint8_t> frame, reply;
            Duration late{};
            bool pending = false;
        } suspect;
        // The reply each of the last requests to the address was answered with, oldest first.
        std::deque<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> answers;
    };
    Owed& at(int address, TimePoint now);
    TimePoint until(const Entry& e) const { return e.sent + e.replyTime + owedFor(); }
    // The entries are given up as lost (the line loses replies, if the address has answered).
    void lose(Owed& o);
    // A reply came at `now` for the owed entry e: how late it was.
    void cameLate(const Entry& e, TimePoint now);
    // A reply from the address came outside its own exchange: it answers an owed frame, or else
    // one owed until lately. `current`: a frame in whose exchange it came, which it may be for.
    // True when it is reckoned to answer a frame still waited for.
    bool accountFor(Owed& o, Frame reply, TimePoint now, const Entry* current = nullptr);
    // Whether the line has delivered a reply later than a reply's own jitter.
    bool shownLate() const { return longestLate_ > bounds_.shortest; }
    // Whether a reply owed to one of `frames` may be taken for the reply to `frame`, and is not one
    // to it.
    static bool mistakable(const Frames& frames, Frame frame);
    // The reply the last request asking what `frame` asks was answered with; null when none is kept.
    static const std::vector<std::uint8_t>* knownAnswer(const Owed& o, Frame frame);
    static constexpr std::size_t kEntriesKept = 256;
    static constexpr std::size_t kAnswersKept = 64;

    std::array<Owed, 256> owed_;
    Bounds bounds_;
    bool lost_ = false;         // a reply owed was given up
    bool losesFrames_ = false;  // a reply never came, though its address answered after
    Duration longestLate_{};
};
