/*
 * Simulates a serial bus on a pseudo-terminal. A bus thread polls the pty master and an eventfd,
 * stamps the request bytes it reads, parses frames from them and hands each frame to the channel
 * switch, the calibration board, the analog module or the sensors, then writes the replies back,
 * paced at the line's character time if pacing is on. Fault injectors for lost, late, readdressed
 * and cut-off traffic draw from seeded generators under m_. Other threads change pty state through
 * runOnBusThread, which queues a function and wakes the thread. The last frames' fates and an
 * optional record of exchanges let a client ask what became of its frames.
 */
#include "sensorsim/bus.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>

#include "sensorsim/pty.h"
#include "sensorsim/wire_clock.h"

namespace sensorsim {

namespace {

// Bytes that begin a request but are not completed within this silence are dropped, as an RTU
// receiver drops a frame cut short. Our clients write a frame in one go, so this only matters
// for garbage.
constexpr int kFrameGapMs = 50;
// Bytes per read call; readInput keeps reading until read returns zero or less.
constexpr std::size_t kReadChunk = 1024;
// A client that stops reading while we write: give up on the reply after this stall.
constexpr int kWriteStallMs = 200;
// Paced bytes that fall due within this span of the first of them reach the client together,
// when the last of them is due, as a UART's receive FIFO or a USB adapter hands them on. Up to
// 9600 Bd every byte still goes alone; faster, a reply costs a few wake-ups instead of one a
// byte, and still no byte comes earlier than on the line.
constexpr auto kDeliverySpan = std::chrono::milliseconds(1);
// A reply delay up to this is a sensor's usual turn-around: its reply counts as going out at once.
constexpr int kTurnAroundMs = 5;
// Frames whose fate is kept for a client to ask about.
constexpr std::size_t kFatesKept = 64;

}  // namespace

// Each wake() adds to the eventfd counter and run() reads it back to zero, so several wakes before
// one poll cost one wake-up.
SensorBus::SensorBus() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SensorBus::~SensorBus() {
    // The bus thread polls wakeFd_, so it is joined in stop() before the descriptor is closed.
    stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Order matters: dispatch asks the sensors in this order, the first to reply wins, and the first
// sensor supplies the loop current for the board and module.
Sensor& SensorBus::addSensor(const SensorConfig& config) {
    std::lock_guard lk(m_);
    sensors_.push_back(std::make_unique<Sensor>(config));
    return *sensors_.back();
}

void SensorBus::setLateReplies(const LateReplies& late) {
    std::lock_guard lk(m_);
    late_ = late;
    // Reseeding makes the late-reply draws repeat the same sequence for the same seed.
    lateDraws_.seed(late.seed);
}

// Returns nothing when late replies are off; otherwise a draw of 0..99 below percent gives a delay
// in [minMs, maxMs] and any other draw a zero duration. With percent 30, draws 0..29 are late. A
// zero duration still counts as set, which sends the reply through the held queue in dispatch.
std::optional<SensorBus::Clock::duration> SensorBus::lateness() {
    std::lock_guard lk(m_);
    if (late_.percent <= 0) return std::nullopt;
    if (std::uniform_int_distribution<int>(0, 99)(lateDraws_) >= late_.percent) return Clock::duration{};
    return std::chrono::milliseconds(
        std::uniform_int_distribution<int>(late_.minMs, late_.maxMs)(lateDraws_));
}

void SensorBus::setLostFrames(const LostFrames& lost) {
    std::lock_guard lk(m_);
    lost_ = lost;
    lostDraws_.seed(lost.seed);
}

// Shares lostDraws_ with loseReply, so each draw depends on how many requests and replies came
// before it.
bool SensorBus::loseRequest() {
    std::lock_guard lk(m_);
    if (lost_.requestPercent <= 0) return false;
    if (std::uniform_int_distribution<int>(0, 99)(lostDraws_) >= lost_.requestPercent) return false;
    ++requestsLost_;
    return true;
}

// Only called after a sensor produced a reply, so the sensor's state has already changed when the
// reply is lost.
bool SensorBus::loseReply() {
    std::lock_guard lk(m_);
    if (lost_.replyPercent <= 0) return false;
    if (std::uniform_int_distribution<int>(0, 99)(lostDraws_) >= lost_.replyPercent) return false;
    ++repliesLost_;
    return true;
}

void SensorBus::setReaddressedReplies(const ReaddressedReplies& readdressed) {
    std::lock_guard lk(m_);
    readdressed_ = readdressed;
    // The cap in readdressed_.most counts from this call.
    readdressedSinceSet_ = 0;
    readdressDraws_.seed(readdressed.seed);
}

std::optional<int> SensorBus::readdress(bool readdressable, int from) {
    std::lock_guard lk(m_);
    if (readdressed_.percent <= 0) return std::nullopt;
    // Drawn for every reply, so that the draws follow the seed whatever the replies.
    if (std::uniform_int_distribution<int>(0, 99)(readdressDraws_) >= readdressed_.percent || !readdressable)
        return std::nullopt;
    // The general target address, replaced by the byAddress entry for this sensor; of several
    // entries for it the last wins.
    int to = readdressed_.address;
    for (const auto& [sensor, other] : readdressed_.byAddress)
        if (sensor == from) to = other;
    // A target of 0 or the sender's own address leaves the reply as it is.
    if (to == 0 || to == from) return std::nullopt;
    // A negative most means no cap.
    if (readdressed_.most >= 0 && readdressedSinceSet_ >= readdressed_.most) return std::nullopt;
    ++readdressedSinceSet_;
    return to;
}

void SensorBus::setDropouts(const std::vector<Dropout>& dropouts) {
    std::lock_guard lk(m_);
    dropoutStates_.clear();
    // Dropouts for one address are queued in the given order and taken one at a time; address 0
    // stands for the whole line.
    for (const Dropout& d : dropouts) dropoutStates_[d.address].left.push_back(d);
    dropoutSpans_.clear();
}

std::vector<SensorBus::DropoutSpan> SensorBus::dropoutSpans() const {
    std::lock_guard lk(m_);
    return dropoutSpans_;
}

// Runs once for each request the line passes and advances that address's dropout state. heard
// counts the requests met while on the line; when it reaches the next dropout's afterRequests, the
// address goes out for forMs. With afterRequests 3, the first three calls return false and the
// fourth starts the dropout. The return to the line is noticed only on a later call with now at or
// past until.
bool SensorBus::cutOff(int address, Clock::time_point now) {
    std::lock_guard lk(m_);
    const auto it = dropoutStates_.find(address);
    if (it == dropoutStates_.end()) return false;
    DropoutState& s = it->second;
    if (s.out && now >= s.until) {
        // Back on the line: the next dropout counts the requests heard from here.
        s.out = false;
        s.left.erase(s.left.begin());
        s.heard = 0;
    }
    if (!s.out && !s.left.empty() && s.heard >= s.left.front().afterRequests) {
        s.out = true;
        s.until = now + std::chrono::milliseconds(s.left.front().forMs);
        dropoutSpans_.push_back({now, s.until, address});
    }
    if (s.out) {
        // Unheard requests are counted here only for the whole-line case; processInput counts them
        // for a single sensor.
        if (address == 0) ++requestsUnheard_;
        return true;
    }
    ++s.heard;
    return false;
}

// Addresses are copied under the lock and cutOff is called afterwards, since cutOff takes m_
// itself. Every request advances every sensor's count, not just the count of the sensor it is for.
std::vector<int> SensorBus::sensorsCutOff(Clock::time_point now) {
    std::vector<int> addresses;
    {
        std::lock_guard lk(m_);
        for (const auto& [address, state] : dropoutStates_)
            if (address != 0) addresses.push_back(address);
    }
    std::vector<int> off;
    for (int address : addresses)
        if (cutOff(address, now)) off.push_back(address);
    return off;
}

// The first sensor with this address, or null.
Sensor* SensorBus::sensor(int address) {
    std::lock_guard lk(m_);
    for (auto& s : sensors_)
        if (s->address() == address) return s.get();
    return nullptr;
}

CalibrationBoard& SensorBus::addCalibrationBoard(const CalBoardSettings& settings) {
    std::lock_guard lk(m_);
    // A second call replaces the earlier board; the same holds for the module and the switch
    // below.
    board_ = std::make_unique<CalibrationBoard>(settings);
    return *board_;
}

AnalogModule& SensorBus::addAnalogModule(const AnalogModuleSettings& settings) {
    std::lock_guard lk(m_);
    module_ = std::make_unique<AnalogModule>(settings);
    return *module_;
}

AnalogModule* SensorBus::analogModule() {
    std::lock_guard lk(m_);
    return module_.get();
}

ChannelSwitch& SensorBus::addChannelSwitch() {
    std::lock_guard lk(m_);
    switch_ = std::make_unique<ChannelSwitch>();
    return *switch_;
}

ChannelSwitch* SensorBus::channelSwitch() {
    std::lock_guard lk(m_);
    return switch_.get();
}

// True with no switch, for a sensor on channel 0, or when the switch has selected the sensor's
// channel.
bool SensorBus::onModemLine(const Sensor& sensor) {
    ChannelSwitch* sw = channelSwitch();
    const int channel = sensor.channel();
    return !sw || channel == 0 || channel == sw->channel();
}

CalibrationBoard* SensorBus::calibrationBoard() {
    std::lock_guard lk(m_);
    return board_.get();
}

std::vector<Sensor*> SensorBus::sensorList() {
    std::lock_guard lk(m_);
    std::vector<Sensor*> list;
    for (auto& s : sensors_) list.push_back(s.get());
    return list;
}

void SensorBus::setStablePath(const std::string& path) {
    std::lock_guard lk(m_);
    // openPty links this path to the pty and closePty removes it.
    stablePath_ = path;
}

void SensorBus::setPaceAtWireSpeed(bool on) {
    // Paces replies byte by byte in transmit.
    pace_ = on;
}

void SensorBus::setPaceRequestsAtWireSpeed(bool on) {
    // Delays the handling of each request until its bytes would have landed on the line, in
    // processInput.
    paceRequests_ = on;
}

void SensorBus::setParityOnLine(bool on) {
    // lineTiming adds one bit per character for the parity bit.
    parityOnLine_ = on;
}

void SensorBus::setFrameObserver(std::function<void(const FrameOnLine&)> observer) {
    std::lock_guard lk(m_);
    // processInput copies the observer under the lock and calls the copy outside it.
    frameObserver_ = std::move(observer);
}

void SensorBus::startRecord() {
    std::lock_guard lk(recordM_);
    // recordNumbers_ runs parallel to record_ and rises with the frame numbers, which lets
    // recordAt search it in order.
    record_.clear();
    recordNumbers_.clear();
    recording_ = true;
}

std::vector<SensorBus::Exchange> SensorBus::record() const {
    std::lock_guard lk(recordM_);
    return record_;
}

void SensorBus::recordTaken(std::uint64_t frame, const Request& request, Clock::time_point taken) {
    std::lock_guard lk(recordM_);
    if (!recording_) return;
    record_.push_back({request, taken, std::nullopt, std::nullopt, std::nullopt});
    recordNumbers_.push_back(frame);
}

// when selects one of Exchange's optional times (answered, written or brokeOff) to set for that
// frame.
void SensorBus::recordAt(std::uint64_t frame, std::optional<Clock::time_point> Exchange::*when,
                         Clock::time_point at) {
    std::lock_guard lk(recordM_);
    // Frames lost on the way are not in the record: the numbers may skip.
    const auto it = std::lower_bound(recordNumbers_.begin(), recordNumbers_.end(), frame);
    if (it == recordNumbers_.end() || *it != frame) return;
    record_[static_cast<std::size_t>(it - recordNumbers_.begin())].*when = at;
}

bool SensorBus::start() {
    if (running()) return true;
    // The pty is opened before the thread starts because run polls master_.
    if (!openPty()) return false;
    stopping_ = false;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "sensorsim-bus");
        run();
    });
    return true;
}

void SensorBus::stop() {
    if (running()) {
        // stopping_ is set before the wake so the woken loop sees it and leaves after its
        // commands.
        stopping_ = true;
        wake();
        thread_.join();
        runCommands();  // nobody waits for ever on a command queued while the thread ended
    }
    closePty();
}

std::string SensorBus::devicePath() const {
    std::lock_guard lk(m_);
    // The stable link's path wins over the pts path when one is set.
    return stablePath_.empty() ? ptsPath_ : stablePath_;
}

std::string SensorBus::ptsPath() const {
    std::lock_guard lk(m_);
    return ptsPath_;
}

void SensorBus::vanish() {
    // The close runs on the bus thread, so the loop never reads or writes a descriptor that closes
    // under it, and half-read input goes with the old pty.
    runOnBusThread([this] {
        closePty();
        clearInput();
    });
}

bool SensorBus::comeBack() {
    bool ok = false;
    // Opens a new pty only if none is open.
    runOnBusThread([&] { ok = master_ >= 0 || openPty(); });
    return ok;
}

bool SensorBus::present() const {
    std::lock_guard lk(m_);
    return master_ >= 0;
}

WireTiming SensorBus::wireTiming() const {
    WireTiming t;
    // const_cast because runOnBusThread is not const; the timing is read on the bus thread, like
    // every other use of master_ while it runs.
    const_cast<SensorBus*>(this)->runOnBusThread([&] { lineTiming(t); });
    return t;
}

bool SensorBus::lineTiming(WireTiming& out) const {
    if (master_ < 0 || !readWireTiming(master_, out)) return false;
    if (parityOnLine_) ++out.bitsPerChar;
    return true;
}

// The slave descriptor is kept open next to the master until closePty.
bool SensorBus::openPty() {
    RawPty pty;
    if (!openRawPty(pty)) return false;
    {
        std::lock_guard lk(m_);
        master_ = pty.master;
        slaveKeeper_ = pty.slave;
        ptsPath_ = pty.path;
    }
    updateStableLink();
    return true;
}

void SensorBus::closePty() {
    std::lock_guard lk(m_);
    if (master_ >= 0) ::close(master_);
    if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
    master_ = slaveKeeper_ = -1;
    ptsPath_.clear();
    // The stable link is removed with the pty, so nothing points at a gone pts.
    if (!stablePath_.empty()) ::unlink(stablePath_.c_str());
}

void SensorBus::updateStableLink() {
    std::lock_guard lk(m_);
    if (!stablePath_.empty()) linkStably(ptsPath_, stablePath_);
}

// Runs fn at once when no bus thread runs or the caller is the bus thread, which could not wait on
// itself. Otherwise the caller queues it and blocks until the thread has run it; that wait keeps
// the references the lambda captures valid.
void SensorBus::runOnBusThread(const std::function<void()>& fn) {
    if (!running() || std::this_thread::get_id() == thread_.get_id()) {
        fn();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        std::lock_guard lk(m_);
        commands_.push_back([&] {
            fn();
            done.set_value();
        });
    }
    wake();
    finished.wait();
}

// Each command is popped under the lock and run outside it, so a command may lock m_ or queue
// another.
void SensorBus::runCommands() {
    for (;;) {
        std::function<void()> cmd;
        {
            std::lock_guard lk(m_);
            if (commands_.empty()) return;
            cmd = std::move(commands_.front());
            commands_.pop_front();
        }
        cmd();
    }
}

void SensorBus::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Each pass runs queued commands, sends due held replies and then polls. Without pending input or
// held replies the poll waits forever; with half a frame in input_ it waits out the rest of the
// frame gap, e.g. 30 ms when the last byte came 20 ms ago; a held reply shortens the wait to its
// due time.
void SensorBus::run() {
    // Paced replies leave at their due times, not up to the kernel's default timer slack later.
    usePreciseTimers();
    while (true) {
        runCommands();
        if (stopping_) break;
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {master_, POLLIN, 0}};
        // With the pty closed only the eventfd is polled.
        const nfds_t nfds = master_ >= 0 ? 2 : 1;
        int timeout = -1;
        if (!input_.empty()) {
            const auto since =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte_);
            timeout = std::max(0, kFrameGapMs - static_cast<int>(since.count()));
        }
        const Clock::time_point nextHeld = sendHeldReplies();
        if (nextHeld != Clock::time_point::max()) {
            // Rounded up, so the poll does not return just before the held reply falls due.
            const auto untilHeld = std::chrono::ceil<std::chrono::milliseconds>(nextHeld - Clock::now());
            const int heldTimeout = std::max(0, static_cast<int>(untilHeld.count()));
            timeout = timeout < 0 ? heldTimeout : std::min(timeout, heldTimeout);
        }
        // Any poll error but an interrupted call ends the bus thread.
        if (::poll(fds, nfds, timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t n;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &n, sizeof n);
        }
        if (nfds == 2 && (fds[1].revents & POLLIN)) takeInput();
        // Bytes still unparsed after a full frame gap are counted as garbage and dropped.
        if (!input_.empty() && Clock::now() - lastByte_ >= std::chrono::milliseconds(kFrameGapMs)) {
            garbageBytes_ += input_.size();
            clearInput();
        }
    }
}

void SensorBus::takeInput() {
    // The request ended when its bytes became readable: replies are timed from there, not from
    // whenever parsing and answering are done.
    lastByte_ = Clock::now();
    readInput();
    processInput(lastByte_);
    // Paced frames took their line time here: the rest of a frame still in the pty is no cut-off
    // frame.
    if (paceRequests_) lastByte_ = std::max(lastByte_, Clock::now());
}

void SensorBus::settle() {
    runOnBusThread([this] {
        if (master_ >= 0) takeInput();
    });
}

// now is taken once, so one call adds at most one stamp, holding the absolute index of the first
// byte it read; later bytes of the same call share that stamp.
void SensorBus::readInput() {
    std::uint8_t chunk[kReadChunk];
    const Clock::time_point now = Clock::now();
    for (;;) {
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0) return;
        if (stamps_.empty() || stamps_.back().at != now) stamps_.push_back({inputBase_ + input_.size(), now});
        input_.insert(input_.end(), chunk, chunk + n);
        WireTiming wire;
        if (readWireTiming(master_, wire)) countBytes(wire.baud, static_cast<std::size_t>(n));
    }
}

// The time of the last stamp at or before index, which is when that byte was read; with no such
// stamp, now.
SensorBus::Clock::time_point SensorBus::writtenAt(std::uint64_t index) const {
    Clock::time_point at = Clock::now();
    for (const InputStamp& s : stamps_) {
        if (s.first > index) break;
        at = s.at;
    }
    return at;
}

// A stamp is dropped only when the next one starts at or before the new base, so the front stamp
// still covers the first byte left. With stamps at 0 and 8 and the base moving to 10, the stamp at
// 0 goes.
void SensorBus::consumeInput(std::size_t n) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    inputBase_ += n;
    while (stamps_.size() >= 2 && stamps_[1].first <= inputBase_) stamps_.pop_front();
}

void SensorBus::clearInput() {
    // The base still advances, so absolute indices keep rising across a clear.
    inputBase_ += input_.size();
    input_.clear();
    stamps_.clear();
}

// Waits until landed but keeps reading the pty meanwhile, so bytes the client writes during the
// wait get their own stamps. An interrupted ppoll or a timeout loops back to check the time; an
// error or an event other than input falls back to a plain sleep.
void SensorBus::awaitLanding(Clock::time_point landed) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= landed) return;
        if (master_ < 0) {
            sleepUntil(landed);
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(landed - now).count();
        const timespec ts{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        pollfd p{master_, POLLIN, 0};
        const int r = ::ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno != EINTR) {
            sleepUntil(landed);
            return;
        }
        if (r <= 0) continue;
        if (!(p.revents & POLLIN)) {
            sleepUntil(landed);
            return;
        }
        readInput();
    }
}

void SensorBus::countBytes(unsigned baud, std::size_t n) {
    std::lock_guard lk(bytesM_);
    bytesByBaud_[baud] += n;
}

std::map<unsigned, std::uint64_t> SensorBus::bytesByBaud() const {
    std::lock_guard lk(bytesM_);
    return bytesByBaud_;
}

// Parses as many frames as input_ holds. Each status consumes r.consumed bytes; only a complete
// frame gets a running number and a fate entry, starting as NotTaken, and only the last kFatesKept
// entries are kept.
void SensorBus::processInput(Clock::time_point arrived) {
    while (!input_.empty()) {
        ParseResult r = parseRequest(input_.data(), input_.size());
        switch (r.status) {
            case ParseStatus::NeedMore:
                return;
            case ParseStatus::Garbage:
                ++garbageBytes_;
                break;
            case ParseStatus::BadCheck:
                ++badChecks_;
                break;
            case ParseStatus::Frame:
                ++framesReceived_;
                break;
        }
        const std::uint64_t first = inputBase_;
        std::uint64_t frame = 0;  // its running number, from 1
        if (r.status == ParseStatus::Frame) {
            std::lock_guard lk(takenM_);
            frame = ++takenCount_;
            taken_.push_back({frame,
                              Bytes(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(r.consumed)),
                              FrameFate::NotTaken});
            if (taken_.size() > kFatesKept) taken_.pop_front();
        }
        consumeInput(r.consumed);
        if (r.status != ParseStatus::Frame) continue;
        if (loseRequest() || cutOff(0, arrived)) {
            // Lost on the line, or the sensors are off it: no sensor hears it, and none answers.
            decide(FrameFate::NotAnswering);
            continue;
        }
        // A sensor cut off alone hears nothing; when the request is for it, no sensor takes it,
        // and it is not in the record.
        cutOffAlone_ = sensorsCutOff(arrived);
        const bool unheard =
            r.request.kind == RequestKind::Modbus &&
            std::find(cutOffAlone_.begin(), cutOffAlone_.end(), r.request.address) != cutOffAlone_.end();
        if (unheard) ++requestsUnheard_;
        // Measures from the end of the last reply to the arrival of the next request and keeps the
        // shortest; a negative shortestGapNs_ means none was measured.
        if (replyEnded_) {
            const std::int64_t gap =
                std::chrono::duration_cast<std::chrono::nanoseconds>(arrived - *replyEnded_).count();
            const std::int64_t shortest = shortestGapNs_;
            if (shortest < 0 || gap < shortest) shortestGapNs_ = gap;
            replyEnded_.reset();
        }
        WireTiming wire;
        // The frame lands its byte count times the character time after the later of its write and
        // the moment the line came free. An 8-byte frame with charMs 1.0 written while the line is
        // free lands 8 ms after it was written.
        if (paceRequests_ && lineTiming(wire) && wire.baud > 0) {
            // The frame starts on the line when it was written and the line is free, and takes
            // its bytes' time. What the client writes meanwhile is taken with its own time.
            const auto onLine = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double, std::milli>(static_cast<double>(r.consumed) * wire.charMs()));
            const Clock::time_point written = writtenAt(first);
            const Clock::time_point lineFree = lineFree_;
            const Clock::time_point landed = std::max(written, lineFree) + onLine;
            awaitLanding(landed);
            lineFree_ = landed;
            std::function<void(const FrameOnLine&)> observer;
            {
                std::lock_guard lk(m_);
                observer = frameObserver_;
            }
            if (observer) observer({r.request, written, lineFree, landed, lastReplyOut_});
            // A request for a cut-off sensor still takes line time but is neither recorded nor
            // dispatched.
            if (!unheard) {
                recordTaken(frame, r.request, landed);
                answering_ = frame;
                dispatch(r.request, landed);
            }
        } else if (!unheard) {
            recordTaken(frame, r.request, arrived);
            answering_ = frame;
            dispatch(r.request, arrived);
        }
        // Every way out of dispatch that sent nothing left the frame unanswered.
        decide(FrameFate::NotAnswering);
    }
}

// Only the newest frame is changed and only while undecided, so the first decision made in
// dispatch stands over the one after it.
void SensorBus::decide(FrameFate fate) {
    std::lock_guard lk(takenM_);
    if (!taken_.empty() && taken_.back().fate == FrameFate::NotTaken) taken_.back().fate = fate;
}

// A reply counts as prompt only with a delay within the turn-around or already on its way, no
// pieces with gaps, no late tail, no dropped bytes, and no pacing.
bool SensorBus::prompt(const Reply& reply, const WireTiming& wire) const {
    const Faults& f = reply.faults;
    return (reply.delayMs <= kTurnAroundMs || reply.onItsWay) && (f.pieceBytes <= 0 || f.pieceGapMs <= 0) &&
           f.lateBytes <= 0 && f.dropLastBytes <= 0 && !(pace_ && wire.baud > 0);
}

std::uint64_t SensorBus::framesTaken() const {
    std::lock_guard lk(takenM_);
    return takenCount_;
}

// Looks among frames numbered after takenBefore for one whose bytes end the given buffer.
SensorBus::FrameFate SensorBus::fateOf(std::uint64_t takenBefore, const std::uint8_t* frame,
                                       std::size_t n) const {
    std::lock_guard lk(takenM_);
    // The frame may have come behind a lead-in the bus reads as noise (a HART preamble).
    for (const TakenFrame& t : taken_)
        if (t.number > takenBefore && !t.bytes.empty() && t.bytes.size() <= n &&
            std::equal(t.bytes.begin(), t.bytes.end(), frame + (n - t.bytes.size())))
            return t.fate;
    // Not taken while a reply late on purpose holds the line: it will not be answered in time.
    return delaying_ ? FrameFate::NotAnswering : FrameFate::NotTaken;
}

void SensorBus::dispatch(const Request& request, Clock::time_point arrived) {
    std::vector<Sensor*> list;
    CalibrationBoard* board = nullptr;
    AnalogModule* module = nullptr;
    ChannelSwitch* channelSwitch = nullptr;
    {
        std::lock_guard lk(m_);
        for (auto& s : sensors_) list.push_back(s.get());
        board = board_.get();
        module = module_.get();
        channelSwitch = switch_.get();
    }
    // The speed the client set: a sensor listening at another one hears nothing.
    WireTiming wire;
    // Without readable line timing the baud is 0, which also turns pacing off in prompt and
    // transmit.
    if (!lineTiming(wire)) wire.baud = 0;
    // The switch, the board and the module each answer only plain Modbus at their own address;
    // such a request never reaches the sensors, even when the device gives no reply.
    if (channelSwitch && request.kind == RequestKind::Modbus && request.framing == Framing::Plain &&
        request.address == ChannelSwitch::kAddress) {
        if (std::optional<Bytes> bytes = channelSwitch->answer(request)) {
            const Reply reply{*bytes, 2, {}};
            decide(prompt(reply, wire) ? FrameFate::Answering : FrameFate::NotAnswering);
            transmit(reply, wire, arrived);
        }
        return;
    }
    if (board && request.kind == RequestKind::Modbus && request.framing == Framing::Plain &&
        request.address == CalibrationBoard::kAddress) {
        const double loop = list.empty() ? 0.0 : list.front()->loopCurrentUa();
        if (std::optional<Bytes> bytes = board->answer(request, loop)) {
            const Reply reply{*bytes, 2, {}};
            decide(prompt(reply, wire) ? FrameFate::Answering : FrameFate::NotAnswering);
            transmit(reply, wire, arrived);
        }
        return;
    }
    if (module && request.kind == RequestKind::Modbus && request.framing == Framing::Plain &&
        request.address == AnalogModule::kAddress) {
        const double loop = list.empty() ? 0.0 : list.front()->loopCurrentUa();
        const std::array<bool, 2> closed =
            list.empty() ? std::array<bool, 2>{} : list.front()->relaysClosed();
        if (std::optional<Bytes> bytes = module->answer(request, loop, closed)) {
            const Reply reply{*bytes, 2, {}};
            decide(prompt(reply, wire) ? FrameFate::Answering : FrameFate::NotAnswering);
            transmit(reply, wire, arrived);
        }
        return;
    }
    // Sensors cut off alone are skipped; the first sensor that returns a reply answers and the
    // rest are not asked.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int address = list[i]->address();
        if (std::find(cutOffAlone_.begin(), cutOffAlone_.end(), address) != cutOffAlone_.end()) continue;
        if (std::optional<Reply> reply = list[i]->answer(request, i == 0, wire.baud)) {
            // The sensor has acted on the request; its reply is lost on the way back.
            if (loseReply()) return;
            const bool plainModbus = request.kind == RequestKind::Modbus &&
                                     request.framing == Framing::Plain &&
                                     (request.function == 3 || request.function == 16);
            // Only plain Modbus replies to functions 3 and 16 longer than their two CRC bytes can
            // be readdressed: the address byte is replaced and the CRC is stripped and computed
            // again.
            if (const std::optional<int> other = readdress(plainModbus && reply->bytes.size() > 2, address)) {
                reply->bytes[0] = static_cast<std::uint8_t>(*other);
                ++repliesReaddressed_;
                reply->bytes.resize(reply->bytes.size() - 2);
                appendCrc(reply->bytes);
            }
            const Faults& f = reply->faults;
            const std::optional<Clock::duration> late = lateness();
            if (f.holdMs > 0 || late) {
                // Every reply waits on the bus's queue meanwhile, so that a held one can come
                // between another request and that request's reply, as on the line.
                const bool registers = request.function == 3 || request.function == 16;
                const bool heldBack = f.heldReplies > 0 || (request.kind == RequestKind::Modbus &&
                                                            registers && request.start == f.holdRegister);
                // The due time adds the hold only for a held-back reply, plus any drawn lateness,
                // to the reply's own delay.
                const Clock::time_point due =
                    arrived + std::chrono::milliseconds(reply->delayMs + (heldBack ? f.holdMs : 0)) +
                    late.value_or(Clock::duration{});
                const bool lateOnPurpose = late && *late > Clock::duration{};
                decide(!heldBack && !lateOnPurpose && prompt(*reply, wire) ? FrameFate::Answering
                                                                           : FrameFate::NotAnswering);
                // The delay is already in due, and sendHeldReplies passes due as the arrival, so
                // leaving it would count it twice.
                reply->delayMs = 0;
                const auto at =
                    std::upper_bound(held_.begin(), held_.end(), due,
                                     [](Clock::time_point t, const HeldReply& h) { return t < h.due; });
                // upper_bound keeps replies with the same due time in the order they were queued;
                // the frame number goes along so the record marks the right exchange.
                held_.insert(at, {due, std::move(*reply), wire, answering_});
                return;
            }
            decide(prompt(*reply, wire) ? FrameFate::Answering : FrameFate::NotAnswering);
            transmit(*reply, wire, arrived);
            return;
        }
    }
}

// Sends every held reply that is due, earliest first, and returns the next due time, or max when
// none is left.
SensorBus::Clock::time_point SensorBus::sendHeldReplies() {
    Clock::time_point next = Clock::time_point::max();
    while (!held_.empty() && !stopping_) {
        if (held_.front().due > Clock::now()) {
            next = held_.front().due;
            break;
        }
        HeldReply h = std::move(held_.front());
        held_.erase(held_.begin());
        answering_ = h.frame;
        transmit(h.reply, h.wire, h.due);
    }
    return next;
}

void SensorBus::transmit(const Reply& reply, const WireTiming& wire, Clock::time_point arrived) {
    // A reply late on purpose holds the line: what the client writes meanwhile waits behind it.
    struct Delaying {
        std::atomic<bool>& flag;
        ~Delaying() { flag = false; }
    } delaying{delaying_};
    delaying_ = !prompt(reply, wire);
    const Faults& f = reply.faults;
    Bytes bytes = reply.bytes;
    // dropLastBytes is clamped to the reply's size, so a larger value sends nothing.
    bytes.resize(bytes.size() -
                 std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(std::max(f.dropLastBytes, 0))));
    const int n = static_cast<int>(bytes.size());

    const bool paced = pace_ && wire.baud > 0;
    // A request that came while an earlier reply was still going out is answered after it.
    const Clock::time_point t0 = std::max(arrived + std::chrono::milliseconds(reply.delayMs), Clock::now());
    std::vector<Clock::time_point> due(bytes.size());
    // The bytes before which a fault breaks the reply off.
    std::vector<bool> breakBefore(bytes.size());
    double extraMs = 0;
    // Gaps add up along the reply. With pieceBytes 4, pieceGapMs 10 and 10 bytes unpaced, bytes
    // 0..3 are due at t0, 4..7 at t0+10 ms and 8..9 at t0+20 ms; a late tail adds lateMs before
    // its first byte.
    for (int i = 0; i < n; ++i) {
        const bool piece = f.pieceBytes > 0 && f.pieceGapMs > 0 && i > 0 && i % f.pieceBytes == 0;
        const bool tail = f.lateBytes > 0 && f.lateMs > 0 && i > 0 && i == n - f.lateBytes;
        breakBefore[static_cast<std::size_t>(i)] = piece || tail;
        if (f.pieceBytes > 0 && i > 0 && i % f.pieceBytes == 0) extraMs += f.pieceGapMs;
        if (f.lateBytes > 0 && i == n - f.lateBytes) extraMs += f.lateMs;
        const double atMs = extraMs + (paced ? i * wire.charMs() : 0.0);
        due[static_cast<std::size_t>(i)] =
            t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(atMs));
    }
    auto dueAt = [&due](int k) { return due[static_cast<std::size_t>(k)]; };
    int i = 0;
    while (i < n && !stopping_) {
        int j = i + 1;
        while (j < n && dueAt(j) - dueAt(i) <= kDeliverySpan) ++j;
        sleepUntil(dueAt(j - 1));
        // Woken late: what fell due meanwhile goes too.
        const Clock::time_point now = Clock::now();
        while (j < n && dueAt(j) <= now) ++j;
        // Taken before the write: the client may read the bytes before the write returns here.
        if (j == n) {
            replyEnded_ = now;
            lastReplyOut_ = now;
            recordAt(answering_, &Exchange::answered, now);
        }
        writeAll(bytes.data() + i, static_cast<std::size_t>(j - i));
        countBytes(wire.baud, static_cast<std::size_t>(j - i));
        if (j == n) recordAt(answering_, &Exchange::written, Clock::now());
        // Marks a break off when the next group starts after a piece gap or begins the late tail.
        if (j < n && breakBefore[static_cast<std::size_t>(j)])
            recordAt(answering_, &Exchange::brokeOff, Clock::now());
        i = j;
    }
    // A paced reply keeps the line busy until one character time after its last byte's due time.
    if (n > 0 && paced)
        lineFree_ =
            std::max(lineFree_, dueAt(n - 1) + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double, std::milli>(wire.charMs())));
    ++repliesSent_;
}

std::optional<std::chrono::nanoseconds> SensorBus::shortestGapAfterReply() const {
    const std::int64_t ns = shortestGapNs_;
    if (ns < 0) return std::nullopt;
    return std::chrono::nanoseconds(ns);
}

// Partial writes continue from where they stopped; after a zero write, EAGAIN or EINTR it waits up
// to kWriteStallMs for room, and on a timeout or any other error the rest of the bytes is dropped.
void SensorBus::writeAll(const std::uint8_t* data, std::size_t n) {
    while (n > 0 && master_ >= 0) {
        const ssize_t w = ::write(master_, data, n);
        if (w > 0) {
            data += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return;
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, kWriteStallMs) <= 0) return;
    }
}

}  // namespace sensorsim
