// Reading the simulator's record of the frames it took and answered (SensorBus::record): which
// replies the program certainly had within its reply wait, and the writes it sent again.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sensorsim/bus.h"

namespace testutil {

using SimClock = std::chrono::steady_clock;

// The link waits at least this long for a reply on the simulator's line with its times scaled
// (every reply time from 50 ms up is kept at 50 ms at least).
constexpr auto kScaledReplyWait = std::chrono::milliseconds(50);

// For each frame of the record, whether the program certainly had its reply, and no other, within
// its reply wait. The program sends one frame at a time, the next once a reply came or its wait (at
// least `wait`) ran out: none before `from` (a moment the line was quiet), and each no earlier than
// the reply to the frame before it or than that frame's earliest moment and a wait. A reply is
// certainly in time when it went out within half a wait of the earliest moment its frame can have
// been sent (the other half covers the pseudo-terminal handing it on, which a busy machine delays
// too); no other came in that wait when every reply that may have come late went out half a wait
// before that moment.
inline std::vector<bool> answeredInTime(const std::vector<sensorsim::SensorBus::Exchange>& record,
                                        SimClock::time_point from, SimClock::duration wait) {
    std::vector<bool> inTime;
    SimClock::time_point earliest = from;
    std::optional<SimClock::time_point> lastUncertain;
    for (const sensorsim::SensorBus::Exchange& e : record) {
        const bool sure = e.answered && *e.answered <= earliest + wait / 2;
        const bool clean = !lastUncertain || *lastUncertain + wait / 2 <= earliest;
        inTime.push_back(sure && clean);
        if (e.answered && !sure) lastUncertain = std::max(lastUncertain.value_or(*e.answered), *e.answered);
        earliest = e.answered ? std::min(*e.answered, earliest + wait) : earliest + wait;
    }
    return inTime;
}

// The write frames to `address` that write register `reg`, and those among them that repeat the
// one before them: sent again after a reply the program certainly had in time (sent twice), or
// after one that may have come after its wait (sent again, as the link does when no reply came).
struct RepeatedWrites {
    int frames = 0;
    int afterReplyInTime = 0;
    int afterLateReply = 0;
};

inline RepeatedWrites repeatedWrites(const std::vector<sensorsim::SensorBus::Exchange>& record, int address,
                                     int reg, SimClock::time_point from,
                                     SimClock::duration wait = kScaledReplyWait) {
    const std::vector<bool> inTime = answeredInTime(record, from, wait);
    RepeatedWrites r;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const sensorsim::Request& q = record[i].request;
        if (q.kind != sensorsim::RequestKind::Modbus || q.address != address || q.function != 16 ||
            reg < q.start || reg >= q.start + static_cast<int>(q.values.size()))
            continue;
        ++r.frames;
        if (last) {
            const sensorsim::Request& before = record[*last].request;
            if (before.start == q.start && before.values == q.values)
                ++(inTime[*last] ? r.afterReplyInTime : r.afterLateReply);
        }
        last = i;
    }
    return r;
}

// The record for a message, from `from` in ms: "[read 12 taken +0 answered +2] [write 40 taken
// +84 broke off +86 answered +1290] [read 30 taken +170 no reply]".
inline std::string describeRecord(const std::vector<sensorsim::SensorBus::Exchange>& record,
                                  SimClock::time_point from) {
    const auto at = [from](SimClock::time_point t) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - from).count();
        return (ms < 0 ? "" : "+") + std::to_string(ms);
    };
    std::string s;
    for (const sensorsim::SensorBus::Exchange& e : record) {
        const sensorsim::Request& q = e.request;
        s += s.empty() ? "[" : " [";
        if (q.kind != sensorsim::RequestKind::Modbus)
            s += "frame";
        else if (q.function == 3)
            s += "read " + std::to_string(q.start);
        else if (q.function == 16)
            s += "write " + std::to_string(q.start);
        else
            s += "function " + std::to_string(q.function);
        s += " taken " + at(e.taken);
        if (e.brokeOff) s += " broke off " + at(*e.brokeOff);
        s += e.answered ? " answered " + at(*e.answered) : std::string(" no reply");
        s += "]";
    }
    return s;
}

}  // namespace testutil
