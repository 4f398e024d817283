// The replies a line may still deliver. A frame that got no reply, or bytes that were not its
// reply, may yet get its reply later (a slow radio link, an adapter that catches up), and a
// Modbus read's reply names no register, nor a write's echo the values written: taken as the
// answer to another frame to the same address, it would give another register's value, or report
// a write done that the sensor never took. So the link keeps, for each address, the frames it sent
// lately and which of their replies have come, and follows one rule:
//
//   No reply is taken for a frame while a reply its check could take may still come for a frame
//   that asked something else, judged by what the line has shown by now.
//
// Two frames ask the same when they are the same bytes and no write to a register the first reads
// went out between the two: a late reply to the one is a right answer to the other. A write, or
// the same bytes asked across a write, asks something else (the register held another value then,
// and an echo names the registers, not the values written).
//
// A reply may still come for every frame sent within the bound the line has shown past its reply
// time, unless a reply that could only be one of the frames that asked the same as it came for it.
// Whether the frame was given up, whether its address seemed silent when it went out, whether a
// reply was counted for a frame that asked the same: none of it shortens that. A reply that could
// be one of several frames that asked different things is counted for none of them: which it was
// is not known, and each of them may still get its own. The replies a group of frames that asked
// the same has had are counted against its oldest frames they may be for, so that the ones left
// are the latest. A reply taken after a request's tries in vain may be the first try's: the tries
// left stay owed as late as it may have come, however little the line has shown.
//
// The bound follows what the line has shown: the start bound while it has shown nothing; short once
// it has lost replies (of an address that has answered on it: one that never did may be no sensor)
// without ever delivering one late (a noisy line); once it has delivered one late, the longest
// lateness seen with a margin, up to the longest a radio link needs, and never below the start
// bound once it has held one back far past a reply's own jitter. Once it has held one back as long
// as the start bound, the longest: how late a reply came is reckoned against a frame it may not
// have answered (a reply to the first of many tries looks as late as it came after the last), and
// on such a line no reckoning may make a reply that may still come look as if it cannot. A reply that comes
// after its frame's bound still tells how late the line delivers, and the bound grows to it: the frames sent
// within the grown bound are ones whose replies may still come, whatever was judged before. A reply
// tells how late it came by the latest frame it may be for (it came no earlier than that one);
// reckoned against an older one, a reply a few milliseconds late would count as seconds late
// whenever a request given up long ago had never reached the sensor. Replies that came for one
// group since its latest frame went out are each one frame's: k of them answer its latest k frames
// at the latest, and the first of them came no earlier than it could for the oldest of those. A
// reply taken past its own reply time, in the wait for one held back, may be later than the line
// has shown yet: it is judged by every frame whose reply may come three times as late as the line
// has held one back (the longest bound on a line that has held none back and loses nothing).
// Further than that the judgement would cost a line that loses frames and holds replies back a
// little (a busy adapter) every late reply for seconds after each loss.
//
// What keeps the rule from costing time where replies are not held back: before a frame goes out,
// the line waits for the replies that may still come for frames that asked something else, until
// they come or their bound passes, and drops them; a frame whose reply may be another's is tried
// again. On a line that loses frames without holding replies back the bound is short; one that has
// shown nothing costs the start bound only where a frame went unanswered. Once the line has held a
// reply back on its way, a frame's own reply is waited for past its reply time as long as the bound
// before it goes out again, so that a command's tries are not all spent while their replies are on
// the way. An address that has sent nothing since the first frame it still owes a reply, not even
// in such a wait, has fallen silent (a sensor unplugged): those waits are not made for it, so that
// each frame to it costs its reply time only, as at any silent address. None of these shortcuts
// makes a reply believed: a reply from an address that seemed silent is judged by every frame sent
// to it within the bound, as any other. One long wait in vain finds an address silent on a line
// that has lost nothing for good; on one that loses frames the request may have been lost, and it
// takes a second, of its own request (the frames waited for before it may never have reached the
// sensor). A wait that brought a reply bearing another address was not in vain: it may be
// the address's own reply, spoiled on the way. Only a line that brought nothing at all shows that
// an address is silent.
//
// A reply counted for a group before the line showed that it holds replies back by seconds, or
// that it brings replies bearing another address, may have been another frame's, taken by what
// the line had shown then: when it shows either, the frames so counted within the longest bound
// are owed again. On a line that brings replies bearing another address, a reply may be any
// address's: the frames of every address are judged as though they were the address's own.
//
// Before the line has shown how late it delivers, a read's reply that holds what another read was
// last answered with, while that read's reply may still come by the longest bound, is not believed
// either: it is most likely that read's reply come late, and it tells how late the line delivers.
// The same bytes brought again by the read's next try are left to the rule: two registers may hold
// one value.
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

    // How long past its reply time a reply may come: while the line has shown nothing, once it
    // has only lost replies, and at most once it has delivered late ones.
    struct Bounds {
        Duration start{};
        Duration shortest{};
        Duration longest{};
        // Past this lateness the line holds replies back on its way (a radio link, an adapter
        // that catches up), and may hold them as long as a line that has shown nothing.
        Duration heldBack{};
    };
    void setBounds(const Bounds& bounds) { bounds_ = bounds; }
    // How long past its reply time a reply may come now.
    Duration owedFor() const;
    // The longest lateness seen past a reply time (zero while none came late).
    Duration longestLate() const { return longestLate_; }

    // What to wait for before a frame goes out: the replies from its address that may still come
    // for frames that asked something else, how many, until `until`. No wait when count is 0.
    struct Wait {
        int count = 0;
        TimePoint until{};
    };
    // For `frame` about to go out to `address` at `now`: the replies that may still come there
    // (on a line that brings replies bearing another address, from any address) and could be
    // taken for the frame's own, unless the address has fallen silent.
    Wait before(int address, Frame frame, TimePoint now);
    // The wait before a frame to `address` is over. When nothing came on the line since the first
    // frame waited for, on a line that loses no frames, the address has fallen silent.
    void waited(int address, TimePoint now);
    // A reply from `address` went by outside its own frame's exchange (dropped before a frame,
    // or found in the exchange of a frame to another address); `reply` holds it when it was whole.
    void seen(int address, TimePoint now, Frame reply = {});
    // The same in two steps, for a whole reply bearing `address` found in the exchange of a frame
    // to another: it was heard before the exchange is noted, and is accounted for once the frame
    // is put down (it may be that frame's own reply, its address spoiled).
    void heard(int address, TimePoint now);
    void accountFor(int address, Frame reply, TimePoint now);
    // A whole reply bearing another address than its frame's came in that frame's exchange: the
    // line may bring replies bearing another address (or a late reply of another address's frame
    // came; either way a reply may be any address's from now on).
    void readdressed();
    // Whether a reply to `frame`, sent to `address` at `sent` and taken at `now`, may be another
    // frame's: a reply its check could take came or may still come, since the frame went out, for
    // a frame that asked something else. The rule. A reply taken `late`, past its own reply time,
    // came later than the line may have shown: it may be that of any frame whose reply may come
    // later than the line has shown (mayStillCome).
    bool mayBeAnothers(int address, Frame frame, TimePoint sent, TimePoint now, bool late = false);
    // The replies from `address` (on a line that brings replies bearing another address, from
    // any) that could be taken for `frame`'s own and may still come for frames that asked
    // something else, later than the line has shown as well, and until when: by laterThanShown.
    Wait mayStillCome(int address, Frame frame, TimePoint now);
    // Whether the line has held a reply back on its way, far past a reply's own jitter.
    bool holdsBack() const { return longestLate_ > bounds_.heldBack; }
    // Whether it has held one back by seconds: as long as the start bound.
    bool holdsBackSeconds() const { return longestLate_ >= bounds_.start && longestLate_ > bounds_.heldBack; }
    // Whether a whole reply bearing another address came in a frame's exchange.
    bool readdresses() const { return readdresses_; }
    // How long past its reply time the reply to a frame going out to `address` now is waited for
    // before the frame may go out again: zero until the line has held a reply back, and for an
    // address that has never answered on it (it may be no sensor), has fallen silent, or is none
    // (negative: a frame that takes no part).
    Duration waitPast(int address, TimePoint now);
    // Whether `reply`, taken for the read `frame` to `address`, is not to be believed: it holds
    // what another read was last answered with, one of whose frames may still get its reply by the
    // longest bound, and not what the frame's own request was. Most likely it is that frame's
    // reply come late, on a line that has not yet shown that it holds replies back: it is counted
    // for that frame, and the exchange is to be noted as ending with another reply. How late it
    // came is believed once the request's own reply, taken later, holds something else (else the
    // two registers hold the same value).
    bool takenForAnother(int address, Frame frame, Frame reply, TimePoint now);
    // How an exchange ended: with a reply taken and believed; with another reply from the address
    // (not taken: another frame's late reply, a spoiled one, the first bytes of one; or not
    // believed); or with none, when its reply may still come.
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
    // A frame sent lately whose reply has not come, and the group of frames that asked the same.
    struct Entry {
        std::vector<std::uint8_t> frame;
        TimePoint sent{};
        Duration replyTime{};
        int asked = 0;
        // How late past its reply time a reply to an earlier try of its request may have come: a
        // reply taken for the request may have been that try's, and this one's may come as late.
        Duration late{};
        // Owed again after a reply was counted for it.
        bool countedOnce = false;
    };
    // What a group of frames that asked the same was last answered with.
    struct Answer {
        int asked = 0;
        std::vector<std::uint8_t> reply;
    };
    struct Owed {
        std::deque<Entry> frames;  // in the order they went out, kept up to the longest bound
        // The frames a reply was counted for, kept up to the longest bound, while the line has yet
        // to show what may make those counts doubtful.
        std::deque<Entry> counted;
        TimePoint heard{};            // when a reply from the address came last
        bool goneUnanswered = false;  // a frame past the longest bound had no reply since it went out
        TimePoint waitFrom{};         // the first frame waited for before the frame going out
        bool silent = false;  // nothing came on the line since the first frame waited for, nor in the wait
        // The group each request asks in now; a write to its registers starts another.
        std::vector<std::pair<std::vector<std::uint8_t>, int>> groups;
        int lastGroup = 0;
        std::deque<Answer> answers;  // of the last groups answered, oldest first
        // The frames sent lately, answered or not, and the replies counted for their groups, in
        // the order they went out and came: how late the replies came, each to its own frame.
        struct Went {
            int asked = 0;
            TimePoint at{};
            Duration replyTime{};
        };
        std::deque<Went> went;
        std::deque<std::pair<int, TimePoint>> came;
        // A reply taken for a read and not believed as another's, reckoned `late`: the read's
        // frame, the reply, and whether the exchange is yet to be noted.
        struct Suspect {
            std::vector<std::uint8_t> frame, reply;
            Duration late{};
            bool pending = false;
        } suspect;
    };
    Owed& at(int address, TimePoint now);
    TimePoint until(const Entry& e) const { return e.sent + e.replyTime + owedFor(e, owedFor()); }
    // How long past its reply time the frame's reply may come, by the line's `bound` and by how
    // late a reply to an earlier try of its request may have come.
    Duration owedFor(const Entry& e, Duration bound) const;
    // The group `frame` asks in now; 0 when none of the frames kept asked it.
    static int groupOf(const Owed& o, Frame frame);
    // Puts down a frame that went out: in its group, or a new one; a write starts new groups for
    // the requests of the registers it writes.
    void add(Owed& o, Frame frame, TimePoint sent, Duration replyTime);
    // A reply came for the group at `now`, taken for a request tried since `since`.
    void answered(Owed& o, int asked, TimePoint now, TimePoint since = TimePoint::max());
    // What the replies counted for the group since its latest frame went out show: k of them
    // answer k of its frames at most, the latest k at the latest, and the first came no earlier
    // than it could for the oldest of those. Reckoned each against the latest frame, two replies
    // that came for one group would both pass for that frame's, however late the first one was.
    void reckonReplies(Owed& o, int asked);
    // The frames whose replies may still come after `since` by `bound` and could be taken
    // for `frame`'s own to `address`, though they asked something else (on a line that brings
    // replies bearing another address, every other address's frames too).
    template <class Each>
    void eachOther(int address, Frame frame, TimePoint since, Duration bound, const Each& each) const;

    // How late past its reply time a reply may come that is later than the line has shown.
    Duration laterThanShown() const;
    // Whether a frame that asked something else than the group went out within the longest bound
    // before `now` (to another address too, before the line has brought a reply bearing one).
    bool othersMayHaveAnswered(const Owed& o, int asked, TimePoint now) const;
    // A reply from the address came at `now`: one owed to a frame gone past the longest bound
    // meanwhile was lost on the line.
    void heardFrom(Owed& o, TimePoint now);
    // A reply came `late` past its frame's reply time: the line's bound grows to it. Once it has
    // held one back by seconds, the counts of before are owed again.
    void learnLate(Duration late);
    // The frames counted answered within the longest bound are owed again (recounted from now).
    void oweCountedAgain();
    // Calls each(owed, home) for the address's own record and, on a line that brings replies
    // bearing another address, for every other address's record with frames.
    template <class Each>
    void eachRecord(int address, const Each& each) const;
    // Whether the line has delivered a reply later than a reply's own jitter.
    bool shownLate() const { return longestLate_ > bounds_.shortest; }
    // What the group was last answered with; null when it is not known.
    static const std::vector<std::uint8_t>* knownAnswer(const Owed& o, int asked);
    static constexpr std::size_t kEntriesKept = 256;
    static constexpr std::size_t kAnswersKept = 64;

    std::array<Owed, 256> owed_;
    Bounds bounds_;
    bool lost_ = false;         // a reply given up, though its address has answered on the line
    bool losesFrames_ = false;  // a reply never came, though its address answered after
    bool readdresses_ = false;  // a whole reply bearing another address came in a frame's exchange
    TimePoint lineHeard_{};     // when a whole reply from any address came last
    Duration longestLate_{};
};
