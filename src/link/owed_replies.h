// The replies a line still owes. A frame that got no reply, or bytes that were not its reply, may
// yet get its reply later (a slow radio link, an adapter that catches up), and a Modbus read's
// reply names no register: taken as the answer to another frame to the same address, it would
// give another register's value. So the link keeps, for each address, how many replies may
// still come, until when, and what their frames asked. A late reply to a frame that asked the
// same is a right answer, and one that the check of a frame tells from its own (another
// function, another count, a write's echo of other registers) is no answer to it. Before a frame
// whose check could take an owed reply for its own goes out, the line may wait for the owed
// replies and drop them; a reply taken while one may still come is not believed.
//
// An address that has sent nothing since the first of its owed frames, not even in such a wait,
// has fallen silent (as a sensor unplugged): its owed replies are no longer waited for, so that
// it costs each frame its reply time only, as any silent address does.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/clock.h"

class OwedReplies {
public:
    using TimePoint = platform::Clock::time_point;
    using Frame = std::span<const std::uint8_t>;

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
    void waited(int address, int awaited);
    // A reply from `address` went by outside its own frame's exchange (dropped before a frame,
    // or found in the exchange of a frame to another address).
    void seen(int address);
    // Whether a reply to `frame`, going out to `address` now, may be another frame's: a reply
    // its check would take, owed for a frame that asked something else, may still come.
    bool doubtful(int address, Frame frame, TimePoint now);
    // How an exchange ended: with a reply taken that could be no owed one (not doubtful when
    // sent); with another reply from the address (not taken: another frame's late reply, a
    // spoiled one, the first bytes of one; or not believed); or with none, when its reply may
    // still come.
    enum class Reply { Taken, Other, None };
    // The exchange of `frame`, sent at `sent`, ended at `now`; a reply it still owes may come
    // until `owedUntil`.
    void exchanged(int address, Frame frame, Reply reply, TimePoint sent, TimePoint owedUntil, TimePoint now);

private:
    struct Owed {
        int count = 0;
        TimePoint until{};
        // The frames of the owed replies, each once, unless there were more than kFramesKept.
        std::vector<std::vector<std::uint8_t>> frames;
        bool many = false;
        TimePoint firstSent{};  // when the first of those frames went out
        TimePoint heard{};      // when a reply from the address came last
        bool silent = false;    // nothing came since the first owed frame, nor in the wait
    };
    Owed& at(int address, TimePoint now);
    static void forget(Owed& o);
    static void note(Owed& o, Frame frame, TimePoint until);
    static bool owes(const Owed& o, Frame frame);
    // Whether an owed reply may be taken for the reply to `frame`, and is not one to it.
    static bool mistakable(const Owed& o, Frame frame);
    static constexpr std::size_t kFramesKept = 16;

    std::array<Owed, 256> owed_;
};
