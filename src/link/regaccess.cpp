/*
 * Gives the program's sensor register access through the shared link dev_link. Every wait-for read
 * or write becomes one request from dev_link->r or dev_link->w, and exchange then waits on its id.
 * ReadRegs, ReadRegsRetry and WriteRegs take the older address codes and can retry after a
 * reconnect search on ncom_sel. sensorCommand runs the argument, code and poll sequence of a
 * sensor command on top of these. CrcCommand, SetRangeByDistance and CaptureFirstEcho build on
 * that layer.
 */
#include "link/regaccess.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "link/globals.h"
#include "link/regaccess_detail.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/clock.h"
#include "platform/delphi.h"
#include "platform/messages.h"
#include "platform/timescale.h"

std::uint16_t man_onekoef = 0;
int ncom_sel = 0;

namespace regaccess_detail {

void logOp(const std::string& line) {
    if (oplog) oplog->Add(line);
}

// Resolved at call time: -1 takes nd0 as it is now. A caller that reconnects must therefore
// resolve the address once, before any search.
int resolveAddress(int nd) {
    if (nd == 0) return sensorcmd::kBroadcastAddress;
    if (nd == -1) return dev_link->nd0;
    return nd;
}

// Returns the link's status unchanged, so callers test it against 0. Words are copied only when
// the status is 0, a reply exists and words is given, so a failed request leaves the caller's
// buffer as it was. n must not exceed the words the reply holds.
int exchange(std::int64_t id, std::uint16_t* words, int n) {
    std::unique_ptr<trez> rez;
    const int status = waitrez(rez, id);
    if (status == 0 && rez && words) std::copy_n(rez->mas.begin(), n, words);
    return status;
}

}  // namespace regaccess_detail

using regaccess_detail::exchange;
using regaccess_detail::logOp;
using regaccess_detail::resolveAddress;

namespace {

using sensorcmd::kBroadcastAddress;
// Caller code of the searches these routines start.
constexpr int kReconnectCaller = 666;
// ReadRegsRetry reads at most this many times; WriteRegs with fl_reconnect writes at most
// kWriteTries times.
constexpr int kReadTries = 2;
constexpr int kWriteTries = 3;

// The procedures' own exchanges.
constexpr int kCommandAttempts = 20;

// Closes the port and searches for the address again on ncom_sel. Callers then look at t_connect:
// only 2 lets them try again.
void reconnect(int address) {
    logOp("> RECONNECT");
    dev_link->closecom();
    dev_link->sconnect(ncom_sel, address, tcol::SearchMode::Search, 0, kReconnectCaller);
}

// One word to the current device, not broadcast and never reconnecting: 0 when it was written, 1
// when not.
int writeOne(int adr, std::uint16_t value) {
    return WriteRegs(static_cast<std::uint16_t>(adr), &value, 1, false, kCommandAttempts, false);
}

// nd -1 reads from the current device.
int readCurrent(int adr, std::uint16_t nreg, std::uint16_t* data) {
    return ReadRegs(static_cast<std::uint16_t>(adr), nreg, data, kCommandAttempts, -1);
}

}  // namespace

namespace {

// The sensor a request goes to: the one named, else the link's current device (a write's address
// is one byte).
int requestAddress(int address, bool write) {
    if (address != RegOptions::kCurrentDevice) return address;
    // Example: with nd0 0x1F3 a write goes to 0xF3, while a read goes to 0x1F3.
    return write ? (dev_link->nd0 & 0xFF) : dev_link->nd0;
}

// A request that is not sent: no link, nothing asked, or a register the map lacks.
bool refused(int reg, int count, const RegOptions& options) {
    return !dev_link || count <= 0 || (options.mappedOnly && reg == 0);
}

}  // namespace

bool readRegisters(int reg, std::uint16_t* values, int count, const RegOptions& options) {
    if (refused(reg, count, options)) return false;
    // Scoped to the request and its wait, and let go on every return.
    const tcol::HeldWake held(*dev_link);
    const std::int64_t id = dev_link->r(requestAddress(options.address, false), reg, count, options.priority,
                                        options.attempts, 0);
    return exchange(id, values, count) == 0;
}

bool writeRegisters(int reg, const std::uint16_t* values, int count, const RegOptions& options) {
    if (refused(reg, count, options)) return false;
    const tcol::HeldWake held(*dev_link);
    const std::int64_t id = dev_link->w(requestAddress(options.address, true), reg, count, values,
                                        options.priority, options.attempts, 0);
    return exchange(id, nullptr, 0) == 0;
}

bool readRegister(int reg, std::uint16_t& value, const RegOptions& options) {
    return readRegisters(reg, &value, 1, options);
}

bool writeRegister(int reg, std::uint16_t value, const RegOptions& options) {
    return writeRegisters(reg, &value, 1, options);
}

// Returns 0 for a refused request, and awaitRequest turns that 0 into false without waiting.
std::int64_t queueWrite(int reg, const std::uint16_t* values, int count, const RegOptions& options) {
    if (refused(reg, count, options)) return 0;
    return dev_link->w(requestAddress(options.address, true), reg, count, values, options.priority,
                       options.attempts, 0);
}

std::int64_t queueRead(int reg, int count, const RegOptions& options) {
    if (refused(reg, count, options)) return 0;
    return dev_link->r(requestAddress(options.address, false), reg, count, options.priority, options.attempts,
                       0);
}

bool awaitRequest(std::int64_t id, std::uint16_t* values, int count) {
    return dev_link && id != 0 && exchange(id, values, count) == 0;
}

int ReadRegs(std::uint16_t adr, std::uint16_t nreg, std::uint16_t* data, std::uint16_t attempts, int nd) {
    // The options leave mappedOnly off, so register 0 is read like any other register here.
    if (!dev_link || nreg == 0) return 1;
    return readRegisters(adr, data, nreg, {.attempts = attempts, .address = resolveAddress(nd)}) ? 0 : 1;
}

int ReadRegsRetry(std::uint16_t adr, std::uint16_t nreg, std::uint16_t* data, std::uint16_t attempts,
                  int nd) {
    if (!dev_link || nreg == 0) return 1;
    // The address is fixed before the first search: the search may change nd0, and a search for
    // -1 would find nothing and leave the port closed.
    const int address = resolveAddress(nd);
    // Each failed read is followed by a search. A search that does not reach t_connect 2 ends the
    // retries. After the second failure the search still runs, but its outcome only leaves the
    // port reconnected, and the result stays 1.
    for (int tryNo = 1; tryNo <= kReadTries; ++tryNo) {
        if (ReadRegs(adr, nreg, data, attempts, address) == 0) return 0;
        reconnect(address);
        if (dev_link->t_connect != 2) return 1;
    }
    return 1;
}

int WriteRegs(std::uint16_t adr, const std::uint16_t* data, std::uint16_t nreg, bool fl_broadcast,
              int attempts, bool fl_reconnect) {
    if (!dev_link || nreg == 0) return 1;
    // The current device goes in as its low byte only. With kBroadcastAddress passed explicitly,
    // requestAddress leaves the address as it is.
    const int address = fl_broadcast ? kBroadcastAddress : (dev_link->nd0 & 0xFF);
    const int tries = fl_reconnect ? kWriteTries : 1;
    for (int tryNo = 1; tryNo <= tries; ++tryNo) {
        if (writeRegisters(adr, data, nreg, {.attempts = attempts, .address = address})) return 0;
        // Without fl_reconnect a failed write is final and no search is made.
        if (!fl_reconnect) return 1;
        reconnect(address);
        if (dev_link->t_connect != 2) return 1;
        logOp("> t_connect = 2");
    }
    return 1;
}

// The milliseconds are captured by value; the pause runs each time the wait is called, once per
// poll.
CommandWait pauseFor(int ms) {
    return [ms] { platform::pauseWithMessages(ms); };
}

CommandWait scaledPauseFor(int ms) {
    return [ms] { platform::scaledPause(ms); };
}

CommandResult sensorCommand(std::uint16_t code, std::optional<std::uint16_t> argument,
                            const CommandWait& wait, const CommandOptions& options) {
    using Failed = CommandResult::Failed;
    CommandResult result;
    // Both registers switch together, so the argument and the polls use the same naming.
    const int resultReg = options.alternateRegisters ? regmap::fl_rez_alt : regmap::fl_rez;
    const int commandReg = options.alternateRegisters ? regmap::fl_my_alt : regmap::fl_my;
    const auto sent = [&](int attempts) {
        return RegOptions{.attempts = attempts, .priority = options.priority, .address = options.address};
    };
    // The wait before read `poll` (0 the first).
    const auto pause = [&](int poll) {
        const CommandWait& before = poll > 0 && options.betweenPolls ? options.betweenPolls : wait;
        if (before) before();
    };
    // The argument goes first; if it fails, neither the code nor the reads are sent.
    if (argument && !writeRegisters(resultReg, &*argument, 1, sent(options.argumentAttempts))) {
        result.failed = Failed::Argument;
        return result;
    }
    if (options.beforeCode && !options.beforeCode()) {
        result.failed = Failed::BeforeCode;
        return result;
    }
    // The code is queued, then the wait runs while the link sends it. Ignored only needs a request
    // id; AfterTheWait also needs the reply. Both return without any polls, whatever polls says.
    if (options.codeReply != CommandOptions::CodeReply::Awaited) {
        const std::int64_t id = queueWrite(commandReg, &code, 1, sent(options.codeAttempts));
        pause(0);
        const bool given = options.codeReply == CommandOptions::CodeReply::Ignored
                               ? id != 0
                               : id != 0 && exchange(id, nullptr, 0) == 0;
        if (!given) result.failed = Failed::Code;
        return result;
    }
    if (!writeRegisters(commandReg, &code, 1, sent(options.codeAttempts))) {
        result.failed = Failed::Code;
        return result;
    }
    // With no polls the result is ok with value 0, after the single wait.
    if (options.polls <= 0) {
        pause(0);
        return result;
    }
    const auto stop = [&] { return options.stopped && options.stopped(); };
    const int polledReg = options.pollRegister != 0 ? options.pollRegister : resultReg;
    int failures = 0;
    // Example: polls 3, readFirst off, betweenPolls set. The sequence is wait, read, betweenPolls,
    // read, betweenPolls, read. A finished value or a stop ends it sooner.
    for (int poll = 0; poll < options.polls; ++poll) {
        if (!options.readFirst) {
            pause(poll);
            if (stop()) {
                result.stopped = true;
                break;
            }
        }
        std::uint16_t value = 0;
        const bool read =
            options.reconnectingPolls
                ? ReadRegsRetry(static_cast<std::uint16_t>(polledReg), 1, &value,
                                static_cast<std::uint16_t>(options.readAttempts), options.address) == 0
                : readRegisters(polledReg, &value, 1, sent(options.readAttempts));
        // A failed read zeroes the value. If the polls run out after a failure, the result stays
        // Failed::Result.
        if (!read) {
            result.failed = Failed::Result;
            result.value = 0;
            ++failures;
            if (!options.pollThroughFailures) return result;
            if (options.failuresInARow > 0 && failures >= options.failuresInARow) return result;
        } else {
            // A good read clears the failure count and any earlier Result failure.
            failures = 0;
            result.failed = Failed::Nothing;
            result.value = value;
            // Without finished, the first good read ends the polls. If finished never holds, the
            // result is ok and carries the last value read.
            if (!options.finished || options.finished(value)) break;
        }
        if (options.readFirst) {
            pause(poll + 1);
            if (stop()) {
                result.stopped = true;
                break;
            }
        }
    }
    return result;
}

// Not checked by refused, so count and register 0 reach the link as given. message is the tag the
// plain reads leave at 0.
std::int64_t queueTaggedRead(int reg, int count, int message, const RegOptions& options) {
    if (!dev_link) return 0;
    return dev_link->r(requestAddress(options.address, false), reg, count, options.priority, options.attempts,
                       message);
}

std::int64_t queueEchoFrame(EchoFrame frame, int scaleOrLength, const RegOptions& options, int message) {
    if (!dev_link) return 0;
    const int nd = requestAddress(options.address, false);
    // An EchoFrame outside the three cases queues nothing and returns 0.
    switch (frame) {
        case EchoFrame::Signal:
            return dev_link->rsig(nd, scaleOrLength, options.priority, options.attempts, message);
        case EchoFrame::Tracking:
            return dev_link->rsled(nd, scaleOrLength, options.priority, options.attempts, message);
        case EchoFrame::Spectrum8:
            return dev_link->rspec8(nd, scaleOrLength, options.priority, options.attempts, message);
    }
    return 0;
}

int hartIdentity(int shortAddress) {
    // Without a link it returns the link's HART checksum status, so the caller sees a failed
    // answer.
    if (!dev_link) return rezstatus::kHartChecksum;
    return exchange(dev_link->rh0(shortAddress), nullptr, 0);
}

int hartWrite(std::uint16_t reg, std::uint16_t value) {
    if (!dev_link) return rezstatus::kHartChecksum;
    return exchange(dev_link->wh128(reg, value), nullptr, 0);
}

bool restartSensor(int attempts) {
    const std::uint16_t one = 1;
    return writeRegisters(sensorcmd::kRestartRegister, &one, 1, {.attempts = attempts});
}

std::int64_t queueRestart(int attempts, int priority) {
    const std::uint16_t one = 1;
    return queueWrite(sensorcmd::kRestartRegister, &one, 1, {.attempts = attempts, .priority = priority});
}

int CrcCommand() {
    // Number of polls of the result register and the pause before each. The pause follows the
    // program's time scale, never below 5 ms: the polls must still span the sensor's check.
    constexpr int kPolls = 30;
    constexpr int kPollPauseMs = 20, kShortestPollPauseMs = 5;
    if (!dev_link) return -1;
    if (dev_link->fl_nohartfsk != 0) return -2;
    // Example: a scale that would give 2 ms still pauses 5 ms, so 30 polls span at least 150 ms.
    const int pauseMs = platform::scaledMs(kPollPauseMs, kShortestPollPauseMs);
    // Argument 0 clears an earlier command's result. Any non-zero word ends the polls, and a
    // failed read searches for the sensor again.
    const CommandResult crc =
        sensorCommand(sensorcmd::kCheckCrc, 0, [pauseMs] { platform::preciseWaitMs(pauseMs); },
                      {.argumentAttempts = kCommandAttempts,
                       .codeAttempts = kCommandAttempts,
                       .readAttempts = kCommandAttempts,
                       .polls = kPolls,
                       .finished = [](std::uint16_t v) { return v != 0; },
                       .reconnectingPolls = true});
    // If the sensor answers 0 on all 30 polls, the result is ok with value 0, so 0 is returned.
    return crc.ok() ? crc.value : -1;
}

std::int64_t rangeEndForDistance(float x, std::uint16_t onekoef) {
    constexpr int kRangeMargin = 8;  // bins beyond the distance's own
    // Example: x 1000, onekoef 10 gives 1000 * 10 / 10 + 8 = 1008.
    return platform::Round(static_cast<double>(x) * 10.0 / onekoef) + kRangeMargin;
}

int SetRangeByDistance(float x) {
    // From this distance on the spectrum starts later and has more points.
    constexpr float kFarDistance = 25000;
    constexpr std::uint16_t kNearPoints = 400, kFarPoints = 1000;
    constexpr std::uint16_t kNearStart = 0, kFarStart = 90;
    std::uint16_t k = 0;
    // A failed read returns 1 before man_onekoef changes.
    if (readCurrent(regmap::onekoef, 1, &k) != 0) return 1;
    man_onekoef = k;
    // Neither a distance that is no number nor a step of 0 gives a range.
    if (!std::isfinite(x) || k == 0) return 1;
    // Example: x 30000 writes NSP 1000 and n0_mbuf 90; x 100 writes 400 and 0.
    const bool far = x >= kFarDistance;
    if (writeOne(regmap::NSP, far ? kFarPoints : kNearPoints) != 0) return 1;
    // The writes go in the order NSP, n0_mbuf, nmax_w. A failure stops the rest, and earlier
    // writes stay in place.
    if (writeOne(regmap::n0_mbuf, far ? kFarStart : kNearStart) != 0) return 2;
    const std::int64_t end = rangeEndForDistance(x, k);
    // Example: x 1e7 with onekoef 1 gives 100000008, so 3 is returned. NSP and n0_mbuf are already
    // written by then.
    if (end < 0 || end > 0xFFFF) return 3;
    if (writeOne(regmap::nmax_w, static_cast<std::uint16_t>(end)) != 0) return 3;
    return 0;
}

namespace {

void logDistance() {
    std::uint16_t d[2] = {};
    if (readCurrent(0, 2, d) != 0) return;
    // Registers 0 and 1 hold the high and low word, in tenths. Example: {1, 34464} gives 100000,
    // logged as 10000.
    const double distance = (d[0] * 65536.0 + d[1]) / 10.0;
    logOp("dist=" + platform::FloatToStr(distance, dec_sep));
}

}  // namespace

int CaptureFirstEcho(const std::function<bool()>& stopped) {
    // Firmware above this captures through command 88; older firmware through a pulse of its
    // capture flag. The settle and the pulse are fixed times of the program: they follow its
    // time scale.
    constexpr int kLastPulseVersion = 304;
    constexpr int kSettleMs = 500;
    constexpr int kPulseMs = 1500;
    constexpr int kCaptureFailed = 4;
    const auto stop = [&stopped] { return stopped && stopped(); };
    // A link below t_connect 2 counts as no device.
    if (!dev_link || dev_link->t_connect < 2) return 1;
    if (stop()) return kCaptureStopped;
    // The flag is cleared and allowed to settle before either capture path runs.
    if (writeOne(regmap::fl_first_ech, 0) != 0) return 2;
    platform::scaledPause(kSettleMs);
    logOp("W FL_FirstEcho = 0;");
    if (stop()) return kCaptureStopped;
    if (dev_link->VerBP > kLastPulseVersion) {
        logDistance();
        if (stop()) return kCaptureStopped;
        // No wait and no polls are given, so only the code's own reply is awaited.
        if (!sensorCommand(sensorcmd::kCaptureFirstEcho, std::nullopt, nullptr,
                           {.codeAttempts = kCommandAttempts, .polls = 0})
                 .ok()) {
            logOp("Communication ERROR");
            // The sensor must not be left waiting for a first echo that was never captured.
            writeOne(regmap::fl_first_ech, 1);
            return kCaptureFailed;
        }
        logOp("w fl_my,88; Capture done;");
        platform::scaledPause(kSettleMs);
        if (stop()) return kCaptureStopped;
        logDistance();
    } else {
        if (writeOne(regmap::fl_zahv_alt, 1) != 0) return 2;
        platform::scaledPause(kPulseMs);
        // The pulse is ended whatever came meanwhile: the sensor must not stay capturing.
        if (writeOne(regmap::fl_zahv_alt, 0) != 0) return 3;
    }
    if (stop()) return kCaptureStopped;
    // Reached only when not stopped; it turns on again the flag cleared at the start.
    if (writeOne(regmap::fl_first_ech, 1) != 0) return 2;
    logOp("W FL_FirstEcho = 1;");
    return 0;
}
