#include "link/tcom.h"

#include <termios.h>

#include <algorithm>
#include <exception>

#include "link/globals.h"
#include "link/tcol.h"
#include "platform/clock.h"
#include "platform/port_list.h"
#include "platform/simulated_line.h"
#include "platform/timescale.h"

namespace {

// The port's time-outs: a read returns at once with what is buffered, waits up to 20 ms for
// the first byte when nothing is, and returns as soon as bytes arrive; a write may take 20 ms
// plus 10 ms a byte.
constexpr int kReadTotalTimeoutConstantMs = 20;
constexpr int kWriteTotalTimeoutMultiplierMs = 10;
constexpr int kWriteTotalTimeoutConstantMs = 20;

// init's result: each failing step adds its weight.
constexpr int kOpenFailed = -1;
constexpr int kStateUnreadable = 8;
constexpr int kSettingsRefused = 1;
constexpr int kTimeoutsRefused = 2;

// A reply may come in pieces: after the first read up to ten more, each asking for what is
// still missing plus a little. On the FSK modem link every further read waits 20 ms first (the
// modem delivers its 1200 Bd bytes in bursts); on the other links only the ninth does, giving
// a reply that stalls a last chance.
constexpr int kFurtherReads = 10;
constexpr int kReadPauseMs = 20;
constexpr int kPausedReadOnDirectLink = 9;
constexpr std::uint32_t kFirstReadSlack = 20;  // the caller's buffer holds size + 20 bytes
constexpr std::uint32_t kFurtherReadSlack = 10;

// Bytes kept from a reply wait: far more than any reply (900 bytes and a modem lead-in); a line
// that keeps sending beyond it is noise, dropped with the rest before the next frame.
constexpr std::size_t kKeptMax = 2048;
constexpr std::size_t kCollectChunk = 256;
// Before a frame, what waits unread is read out and dropped in at most this many reads of
// kCollectChunk bytes, each run shown to the caller; the rest is discarded unread.
constexpr int kDrainReads = 8;
// Modbus RTU: a frame is followed by at least 3.5 character times of silence.
constexpr double kInterFrameChars = 3.5;

// A scaled reply time-out stays at least this long (or the time-out itself, if shorter): the
// simulator's reply must be able to come on a machine where every core is busy (a reply missed
// there is a frame sent again, and a write the sensor takes twice).
constexpr int kScaledReplyFloorMs = 50;
// How long a scaled reply wait goes on for a reply the simulator is sending, or a frame it has not
// yet taken: what a thread of a machine whose every core is busy may be held up (far longer than
// the simulator takes). A frame the simulator leaves unanswered ends its wait at the deadline.
constexpr int kStarvedReplyMs = 3000;
// How often such a wait asks the simulator again.
constexpr int kSimulatorAskMs = 5;

}  // namespace

std::string traceBytes(const std::uint8_t* buf, std::size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out += kHex[buf[i] >> 4];
        out += kHex[buf[i] & 0x0F];
        out += ' ';
    }
    return out;
}

void qpc_wait(int ms, double /*freq*/) {
    platform::preciseWaitMs(ms);
}

tcom::tcom(tcol& sender) : t(sender) {}

tcom::~tcom() {
    close();
}

platform::Clock::duration tcom::scaled(int ms) const {
    return std::chrono::duration_cast<platform::Clock::duration>(
        std::chrono::duration<double, std::milli>(ms * scale_));
}

platform::Clock::duration tcom::replyTimeout(int ms) const {
    const platform::Clock::duration floor = std::chrono::milliseconds(std::min(ms, kScaledReplyFloorMs));
    return std::max(scaled(ms), floor);
}

platform::Clock::duration tcom::charTime() const {
    const DCB& d = t.dcb;
    const int bits = 1 + d.ByteSize + (d.Parity != 0 ? 1 : 0) + (d.StopBits == 0 ? 1 : 2);
    const double baud = d.BaudRate > 0 ? d.BaudRate : 9600.0;
    return std::chrono::duration_cast<platform::Clock::duration>(
        std::chrono::duration<double>(scale_ * bits / baud));
}

platform::Clock::duration tcom::shortCharTime() const {
    const DCB& d = t.dcb;
    const int bits = 1 + d.ByteSize + (d.StopBits == 0 ? 1 : 2);
    const double baud = d.BaudRate > 0 ? d.BaudRate : 9600.0;
    return std::chrono::duration_cast<platform::Clock::duration>(
        std::chrono::duration<double>(scale_ * bits / baud));
}

platform::Clock::duration tcom::silence() const {
    return std::chrono::duration_cast<platform::Clock::duration>(kInterFrameChars * charTime());
}

platform::Clock::time_point tcom::quietAt() const {
    return std::max(lastReceived_, sentUntil_) + silence();
}

bool tcom::init(const std::string& name, int& res) {
    res = kOpenFailed;
    ncom = 0;
    const int number = platform::comNumberFromName(name);
    if (number <= 0 || !port_.open(number)) return false;
    lost_ = false;
    scale_ = platform::linkTimeScale(port_.pseudoTerminal());
    termios state{};
    if (tcgetattr(port_.fd(), &state) != 0) {
        res += kStateUnreadable;
    } else {
        res = 0;
        if (!port_.configure(serialSettings(t.dcb))) {
            res += kSettingsRefused;
        } else if (!port_.notice().empty() && port_.notice() != t.portNoticeSaid) {
            // A setting the device cannot take as asked (one and a half stop bits, parity on a
            // pseudo-terminal) is said once, not at every reopening.
            t.portNoticeSaid = port_.notice();
            t.logline(port_.notice());
        }
        platform::SerialTimeouts timeouts;
        // The wait for a first byte extends the reply time: it follows the scale too.
        timeouts.readConstantMs = static_cast<int>(kReadTotalTimeoutConstantMs * scale_);
        timeouts.writePerByteMs = kWriteTotalTimeoutMultiplierMs;
        timeouts.writeConstantMs = kWriteTotalTimeoutConstantMs;
        if (!port_.setTimeouts(timeouts)) res += kTimeoutsRefused;
    }
    ncom = static_cast<std::uint16_t>(number);
    return res == 0;
}

void tcom::close() {
    port_.close();
    lost_ = false;
}

void tcom::reopen() {
    // The port's own number: while the search scans ports, the link's ncom0 names another one.
    const std::uint16_t number = ncom;
    port_.close();
    // The times the link opened with stay: the scale is the test's, which may have moved on.
    const double scale = scale_;
    int res = 0;
    const bool reopened = init("COM" + std::to_string(number), res);
    scale_ = scale;
    if (!reopened) {
        // Half-configured or absent: leave it closed, and try again with the next frame.
        port_.close();
        ncom = number;
        lost_ = true;
    }
}

bool tcom::Send(const std::uint8_t* ibuf, std::uint32_t size) {
    if (fl_suspend) return false;
    if (!hCom()) {
        if (!lost_) return false;
        reopen();
        if (!hCom()) return false;
    }
    std::size_t written = 0;
    bool ok = false;
    int err = 0;
    simFrame_.clear();
    if (const std::optional<std::uint64_t> taken = platform::simulatedFramesTaken(port_.devicePath())) {
        simTakenBefore_ = *taken;
        simFrame_.assign(ibuf, ibuf + size);
        simSentAt_ = platform::Clock::now();
    }
    try {
        ok = port_.write(ibuf, size, written);
        err = port_.lastError();
        // The driver takes the frame at once; the line carries it for its wire time.
        sentUntil_ = platform::Clock::now() + static_cast<int>(written) * charTime();
    } catch (const std::exception&) {
        // A fault of the device layer: the write failed; the port is reopened (and once more below).
        err = port_.lastError();
        reopen();
    }
    if (!ok) reopen();
    if (fl_debug == 1) traceSend(ibuf, size, err);
    return ok && written == size;
}

bool tcom::read(std::uint8_t* buf, std::size_t max, std::size_t& got, bool keptOnly) {
    ++readsInLastRece_;
    got = 0;
    if (kept_.empty()) {
        const bool ok = port_.read(buf, max, got);
        if (got > 0) lastReceived_ = platform::Clock::now();
        return ok;
    }
    // What the reply wait already took, then whatever else the driver holds: a read returns at
    // once when bytes are there.
    got = std::min(max, kept_.size());
    std::copy(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(got), buf);
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(got));
    if (keptOnly) return true;
    std::size_t more = 0;
    const bool ok = port_.readNow(buf + got, max - got, more);
    if (more > 0) lastReceived_ = platform::Clock::now();
    got += more;
    return ok;
}

bool tcom::collect() {
    std::uint8_t chunk[kCollectChunk];
    std::size_t got = 0;
    if (!port_.readNow(chunk, sizeof chunk, got) || got == 0) return false;
    lastReceived_ = platform::Clock::now();
    const std::size_t room = kKeptMax - std::min(kKeptMax, kept_.size());
    kept_.insert(kept_.end(), chunk, chunk + std::min(got, room));
    return true;
}

bool tcom::waitInputNoticing(platform::Clock::time_point deadline) {
    for (;;) {
        const platform::Clock::time_point look = std::min(deadline, t.longWaitTick());
        if (port_.waitInput(look)) return true;
        // Woken, interrupted, or at the deadline: the caller looks why.
        if (look >= deadline || port_.woken() || platform::Clock::now() < look) return false;
    }
}

bool tcom::pauseNoticing(platform::Clock::time_point until) {
    for (;;) {
        const platform::Clock::time_point look = std::min(until, t.longWaitTick());
        if (!port_.pauseUntil(look)) return false;
        if (look >= until) return true;
    }
}

void tcom::sleepNoticing(platform::Clock::time_point until) {
    for (;;) {
        const platform::Clock::time_point look = std::min(until, t.longWaitTick());
        platform::sleepUntil(look);
        if (look >= until) return;
    }
}

bool tcom::awaitReply(platform::Clock::time_point deadline, const ReplyMissing& missing,
                      const ReplyCut& cut) {
    keptWhole_ = false;
    // A reply already coming is not cut: it ends soon by itself, and cut, its rest would come
    // while the next frame goes out.
    const auto isCut = [&] { return kept_.empty() && cut && cut(); };
    // A pause a cut ends too; one that the closing of the port interrupts ends the wait.
    const auto pause = [&](platform::Clock::time_point until) {
        while (!isCut() && !pauseNoticing(until))
            if (!port_.woken()) return false;
        return true;
    };
    if (!hCom() || fl_suspend) {
        pause(deadline);
        return isCut();
    }
    for (;;) {
        const int lacking = missing(kept_.data(), kept_.size());
        if (lacking == 0) break;
        if (isCut()) return true;
        // The bytes still missing cannot come faster than the line carries them: look again
        // shortly before they can all be in, rather than at each byte. (A character is counted
        // short by one bit: a line without parity carries it so.)
        if (!kept_.empty() && lacking > 2 &&
            !pause(std::min(deadline, platform::Clock::now() + (lacking - 1) * shortCharTime())))
            return false;
        if (!waitInputNoticing(deadline)) {
            // Woken to look at the cut.
            if (port_.woken()) continue;
            // Stopped before the deadline (the port is closing), or the reply time is up; unless
            // the wait is scaled and the simulator has yet to take the frame or is still sending
            // its reply (its thread run late), asked again shortly.
            if (platform::Clock::now() < deadline || scale_ >= 1.0 || !simulatorOwesReply()) return false;
            deadline = std::min(platform::Clock::now() + std::chrono::milliseconds(kSimulatorAskMs),
                                simSentAt_ + std::chrono::milliseconds(kStarvedReplyMs));
            continue;
        }
        if (!collect()) {
            // Ready but nothing to read: the device hung up or failed. The reply cannot come; the
            // reply time still paces the next frame.
            pause(deadline);
            return isCut();
        }
    }
    keptWhole_ = true;
    // Another reply may have come right behind this one: it is not part of it.
    keptReplyLen_ = kept_.size();
    for (std::size_t n = 1; n < kept_.size(); ++n) {
        if (missing(kept_.data(), n) == 0) {
            keptReplyLen_ = n;
            break;
        }
    }
    return false;
}

bool tcom::simulatorOwesReply() const {
    if (simFrame_.empty() ||
        platform::Clock::now() >= simSentAt_ + std::chrono::milliseconds(kStarvedReplyMs))
        return false;
    return platform::simulatedFate(port_.devicePath(), simTakenBefore_, simFrame_.data(), simFrame_.size()) !=
           platform::SimulatedFate::NotAnswering;
}

void tcom::quietLine(platform::Clock::time_point bound, const OwedReplies::Wait& owed,
                     const DroppedRun& dropped) {
    if (!hCom()) return;
    // Owed replies are waited for beyond the usual bound.
    bound = std::max(bound, owed.until);
    std::vector<std::uint8_t> run;  // the bytes since the last silence
    bool allIn = owed.count == 0;
    const auto endRun = [&] {
        if (run.empty()) return;
        if (dropped && dropped(run.data(), run.size())) allIn = true;
        run.clear();
    };
    const auto takeKept = [&] {
        run.insert(run.end(), kept_.begin(), kept_.end());
        kept_.clear();
    };
    // What came behind the last reply begins the first run.
    takeKept();
    // A wait on the port that ran out with nothing to read leaves no input to drop: the port
    // reports bytes already waiting at once.
    bool seenEmpty = false;
    for (;;) {
        const auto now = platform::Clock::now();
        if (now - lastReceived_ >= silence()) endRun();
        const auto lineQuiet = quietAt();
        // Once every owed reply has come, only the line's silence after it is kept.
        const auto quiet = allIn ? lineQuiet : std::max(lineQuiet, owed.until);
        if (now >= quiet || now >= bound) break;
        // A run of bytes ends with the line's silence after it.
        auto wakeAt = std::min(quiet, bound);
        if (!run.empty()) wakeAt = std::min(wakeAt, lastReceived_ + silence());
        seenEmpty = !waitInputNoticing(wakeAt);
        // A wake meant for a reply wait tells nothing of the input.
        if (seenEmpty && port_.woken()) {
            seenEmpty = false;
            continue;
        }
        if (seenEmpty) continue;
        // Bytes after a silence begin another frame.
        if (platform::Clock::now() - lastReceived_ >= silence()) endRun();
        if (!collect())
            sleepNoticing(std::min(quiet, bound));
        else
            takeKept();
    }
    if (!seenEmpty) {
        // What came since the last look is dropped with the rest; the line keeps no more than a
        // few replies' worth of it.
        for (int i = 0; i < kDrainReads; ++i) {
            if (platform::Clock::now() - lastReceived_ >= silence()) endRun();
            if (!collect()) break;
            takeKept();
        }
        discardInput();
    }
    endRun();
    kept_.clear();
    keptWhole_ = false;
}

bool tcom::rece(std::uint8_t* obuf, std::uint32_t size, int& len) {
    readsInLastRece_ = 0;
    len = 0;
    // A reply the wait saw whole gets nothing from further reads: they only wait.
    const bool whole = keptWhole_;
    keptWhole_ = false;
    if (!hCom() || fl_suspend) return false;
    std::size_t got = 0;
    // A reply the wait saw whole is all in the kept bytes: the driver holds nothing of it.
    bool ok = read(
        obuf, whole ? std::min<std::size_t>(size + kFirstReadSlack, keptReplyLen_) : size + kFirstReadSlack,
        got, whole);
    if (fl_debug == 1) traceFirstRead(ok, obuf, size, got, port_.lastError());
    std::uint32_t have = static_cast<std::uint32_t>(got);
    const bool fsk = t.fl_fsk == 1;
    if ((fsk || have > 0) && !whole) {
        for (int k = 1; k <= kFurtherReads && ok && have < size; ++k) {
            if (fsk || k == kPausedReadOnDirectLink)
                platform::sleepUntil(platform::Clock::now() + scaled(kReadPauseMs));
            ok = read(obuf + have, size - have + kFurtherReadSlack, got);
            have += static_cast<std::uint32_t>(got);
        }
    }
    len = static_cast<int>(have);
    return ok && have >= size;
}

void tcom::discardInput() {
    kept_.clear();
    keptWhole_ = false;
    if (hCom()) tcflush(port_.fd(), TCIFLUSH);
}

std::uint16_t tcom::do_crc(const std::uint8_t* num, int n_mes) {
    std::uint16_t crc = 0xFFFF;
    for (int i = 0; i < n_mes; ++i) {
        crc ^= num[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return static_cast<std::uint16_t>(crc << 8 | crc >> 8);
}

void tcom::traceSend(const std::uint8_t* ibuf, std::uint32_t size, int err) {
    std::string rendering;
    for (std::uint32_t i = 0; i < size; ++i) {
        rendering += traceBytes(ibuf + i, 1);
        if (err != 0) t.logline("Send ERR=" + std::to_string(err));
    }
    t.logline("Send(" + std::to_string(err) + "):" + rendering);
}

void tcom::traceFirstRead(bool ok, const std::uint8_t* obuf, std::uint32_t size, std::size_t got, int err) {
    const std::string counts = std::to_string(size) + "," + std::to_string(got) + ")";
    const std::string head = ok ? "Recive(ok," : "Recive(" + std::to_string(err) + ",";
    t.logline(head + counts + traceBytes(obuf, got));
    if (err != 0) t.logline("Recive ERR=" + std::to_string(err));
}
