/*
 * Drives the positioner stand over its own serial port: free helpers normalise the two angles,
 * clamp the pacing and build the command text, and StandLink opens the port and runs one command
 * exchange. stendcmd opens the port through openstend whenever open is false, drains stale bytes,
 * writes the text and then reads the reply in rounds until StandReplyRule ends the collection. Any
 * read or write failure clears open, so the next command reopens the port; busy turns away a
 * second command while one is in progress.
 */
#include "factory/stand_link.h"

#include <algorithm>
#include <cmath>

#include "factory/station.h"
#include "link/globals.h"
#include "platform/delphi.h"
#include "platform/timescale.h"

namespace factory {

namespace {
// Bounds of limitStandWait; each read round pauses a tenth of the wait, so 20 to 500 ms per round.
constexpr int kMinWaitMs = 200, kMaxWaitMs = 5000;
constexpr double kVerticalLimit = 45;
// The stand has the command before the reply is looked for.
constexpr int kAfterWriteMs = 100;
// Size of the stale-byte drain and the most one reply read asks for.
constexpr std::size_t kReadChunk = 100;
// How long a read waits for the stand's first byte: a fixed time of the program, at its scale,
// but never so short that a reply a moment late is taken for silence.
constexpr int kReadWaitMs = 20, kShortestReadWaitMs = 5;
// The loop stops once more than 100 bytes are in and a read adds at most 100, so received stays at
// or below 200, inside this buffer.
constexpr std::size_t kReplyCapacity = 300;

// The prefix goes in front of the number's own text, so a negative angle still gets its '-' after
// it.
std::string signOf(double a) {
    return a >= 0 ? std::string("+") : std::string(1, '\0');
}
}  // namespace

void normaliseStandAngles(double& horizontal, double& vertical) {
    // Trunc and integer division both round toward zero, so the sign is kept: 725.5 gives 2 turns
    // and 5.5, -370.25 gives -1 turn and -10.25.
    const std::int64_t turns = platform::Trunc(horizontal) / 360;
    horizontal -= 360.0 * static_cast<double>(turns);
    vertical = std::clamp(vertical, -kVerticalLimit, kVerticalLimit);
}

int limitStandWait(int wait) {
    return std::clamp(wait, kMinWaitMs, kMaxWaitMs);
}

std::string standCommandText(double horizontal, double vertical, bool zero, char decimalMark) {
    return platform::FormatV(
        "%s%s%.3f %s%.3f",
        {zero ? "setC " : "TurnTo ", signOf(horizontal), horizontal, signOf(vertical), vertical},
        decimalMark);
}

// Closing first means a reopen never keeps the old handle; open stays false after any return other
// than 0. A refused configuration and refused time-outs together give 3.
int StandLink::openstend(int comNumber) {
    port_.close();
    open = false;
    if (!port_.open(comNumber)) return -1;
    int code = 0;
    platform::SerialSettings s;
    s.baud = kBaud;
    s.byteSize = 8;
    s.parity = platform::Parity::None;
    s.stopBits = platform::StopBits::OneAndHalf;
    s.flags = platform::dcb::fBinary;
    if (!port_.configure(s)) code += kBaudSettings;
    platform::SerialTimeouts t;
    // The first-byte wait follows the program's time scale but never drops below 5 ms.
    t.readConstantMs = platform::scaledMs(kReadWaitMs, kShortestReadWaitMs);
    t.writePerByteMs = 10;
    t.writeConstantMs = 20;
    if (!port_.setTimeouts(t)) code += kTimeoutWrite;
    open = code == 0;
    return code;
}

void StandLink::close() {
    port_.close();
    open = false;
}

int StandLink::stendcmd(double& horizontal, double& vertical, std::string& reply, int wait, bool zero) {
    // A command already in progress (reached again through the message pump of a wait): this one
    // is not made, and says so.
    if (busy) return -1;
    // Cleared after the lambda below, whichever of its returns was taken.
    busy = 1;
    normaliseStandAngles(horizontal, vertical);
    wait = limitStandWait(wait);
    int result = -1;
    std::size_t received = 0;
    // Clearing open makes the next command reopen the port; bytes already past 20 still count as a
    // reply.
    auto fail = [&](const char* text) {
        reply = text;
        open = false;
        if (received > static_cast<std::size_t>(StandReplyRule::kCompleteAbove)) result = 0;
    };
    // An immediately called lambda, so every early return still reaches the busy reset.
    [&] {
        if (!open) openstend(com);
        if (!open) {
            reply = platform::Format("ERR > Open COM%d fails", com);
            return;
        }
        // Bytes left from an earlier exchange are read away here so they are not taken for this
        // command's reply.
        std::uint8_t stale[kReadChunk];
        std::size_t got = 0;
        if (!port_.read(stale, sizeof stale, got)) return fail("ERR > port read");
        const std::string text = standCommandText(horizontal, vertical, zero, dec_sep);
        std::size_t written = 0;
        if (!port_.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), written))
            return fail("ERR > WriteFile");
        manPause(kAfterWriteMs);
        std::uint8_t buf[kReplyCapacity];
        int reads = 0;
        for (;;) {
            ++reads;
            got = 0;
            const std::size_t room = std::min(kReadChunk, kReplyCapacity - received);
            if (room > 0 && !port_.read(buf + received, room, got)) return fail("ERR > ReadFile");
            if (got > 0) {
                received += got;
                reply.assign(reinterpret_cast<const char*>(buf), received);
            }
            // With wait 1000 each round pauses 100 ms, so eleven rounds take at least 1.1 s plus
            // the reads.
            manPause(wait / 10);
            const bool complete = received > static_cast<std::size_t>(StandReplyRule::kCompleteAbove);
            // Ends only on a round that brought nothing: the reply is complete, or it is the short
            // position text.
            if (got == 0 && (complete || reply.find("curP") != std::string::npos)) break;
            if (received > static_cast<std::size_t>(StandReplyRule::kEnoughAbove)) break;
            if (reads == StandReplyRule::kReads) break;
        }
        // Reaching the eleventh round replaces the text even when bytes came; the result below
        // still counts them.
        if (reads == StandReplyRule::kReads) reply = "timeout";
        result = received > static_cast<std::size_t>(StandReplyRule::kCompleteAbove) ? 0 : -1;
    }();
    busy = 0;
    return result;
}

}  // namespace factory
