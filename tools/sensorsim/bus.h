// A bus of simulated sensors behind a pseudo-terminal. The client (the program, a test, an
// independent Modbus library) opens devicePath() as its serial port; the bus reads requests on
// the master side, lets the sensors answer and writes their replies, optionally at the speed
// the client set for the line. The bus runs on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sensorsim/analog_module.h"
#include "sensorsim/cal_board.h"
#include "sensorsim/channel_switch.h"
#include "sensorsim/frame.h"
#include "sensorsim/sensor.h"
#include "sensorsim/wire.h"

namespace sensorsim {

// A line that holds back a share of the sensors' replies, as a slow radio link or an adapter that
// catches up does: each reply is held back with a chance of `percent` in 100, by a time drawn
// evenly from minMs..maxMs past when it would have come; the draws follow `seed`, so that a run
// can be repeated. The bus answers other requests meanwhile.
struct LateReplies {
    int percent = 0;
    int minMs = 0;
    int maxMs = 0;
    std::uint32_t seed = 1;
};

// A line that loses a share of the frames, as a noisy radio link does: each request is lost on its
// way to the sensors with a chance of `requestPercent` in 100 (no sensor hears it), each reply on
// its way back with a chance of `replyPercent` in 100 (the sensor has acted on the request); the
// draws follow `seed`.
struct LostFrames {
    int requestPercent = 0;
    int replyPercent = 0;
    std::uint32_t seed = 1;
};

// A line on which a share of the sensors' replies arrive bearing another address, as behind a
// proxy or a gateway that mixes up its clients: each reply goes out with a chance of `percent` in
// 100 with its address byte replaced by `address` and its CRC made good again, so that it reads
// as a whole reply from that address; the draws follow `seed`.
struct ReaddressedReplies {
    int percent = 0;
    int address = 0;
    std::uint32_t seed = 1;
    // At most this many replies from when it is set (negative: no end).
    int most = -1;
    // The replies of the sensor at a pair's first address bear its second instead of `address`,
    // so that two sensors' replies can bear each other's: {{1, 2}, {2, 1}}. A reply that would
    // bear its own sensor's address (or address 0) goes out as it is and is not counted.
    std::vector<std::pair<int, int>> byAddress = {};
};

// A sensor that drops off the line for a while and comes back, as one whose supply or cable fails
// for some seconds: once it has heard `afterRequests` requests (counted from when the fault was
// set, or from its last return), no request reaches it for `forMs`; then it hears them again. The
// dropouts of a list follow one another. Replies already on their way still arrive: a line that
// holds replies back delivers them meanwhile. With `address` 0 every sensor on the bus is cut off
// (the line itself fails); else the sensor at that address alone, whose supply fails: it hears
// nothing meanwhile, while the others hear and answer as before. It hears every request that
// reaches the line, whichever sensor it is for, and the dropouts of one address follow one
// another, each address's apart from the others'.
struct Dropout {
    int afterRequests = 0;
    int forMs = 0;
    int address = 0;
};

class SensorBus {
    using Clock = std::chrono::steady_clock;

public:
    SensorBus();
    ~SensorBus();
    SensorBus(const SensorBus&) = delete;
    SensorBus& operator=(const SensorBus&) = delete;

    // Sensors may be added before or after start. The first sensor added answers address 255.
    Sensor& addSensor(const SensorConfig& config);
    Sensor* sensor(int address);  // the first sensor with that Modbus address, or nullptr

    // The production stand: the current calibration board at address 254, measuring the loop
    // current of the first sensor (the one on the stand); and every sensor, for the modem line.
    CalibrationBoard& addCalibrationBoard(const CalBoardSettings& settings);
    CalibrationBoard* calibrationBoard();
    // The test stand: the analog input module at address 245, measuring the first sensor (the
    // board on the stand).
    AnalogModule& addAnalogModule(const AnalogModuleSettings& settings);
    AnalogModule* analogModule();
    // The climatic chamber: the channel switch at 255, which connects to the modem line the
    // sensor of its channel (SensorConfig::channel); it takes the address from the sensors.
    ChannelSwitch& addChannelSwitch();
    ChannelSwitch* channelSwitch();
    // Whether the sensor is connected to the modem line now: always without a switch, else when
    // it hangs on no channel or on the switch's.
    bool onModemLine(const Sensor& sensor);
    std::vector<Sensor*> sensorList();

    // A stable name for the port: a symbolic link kept pointing at the current pseudo-terminal,
    // gone while the port has vanished (as a USB adapter's name is). Set before start.
    void setStablePath(const std::string& path);
    // Replies take as long as bytes x bits per character / baud of the line the client set.
    void setPaceAtWireSpeed(bool on);
    // Requests reach the sensors when their last byte would have arrived at the line's speed,
    // one after another as on the line: a client's write returns at once, the line does not.
    void setPaceRequestsAtWireSpeed(bool on);
    // Holds back a share of the sensors' replies from now on (percent 0: none).
    void setLateReplies(const LateReplies& late);
    // Loses a share of the requests and of the replies from now on (0 and 0: none).
    void setLostFrames(const LostFrames& lost);
    // Gives a share of the register reads' and writes' replies another address from now on (percent 0: none).
    void setReaddressedReplies(const ReaddressedReplies& readdressed);
    // Cuts the sensors (or each the one its dropouts name) off the line for the spans of the list,
    // one after another, from now on (an empty list: none, and a dropout under way ends).
    void setDropouts(const std::vector<Dropout>& dropouts);
    // The dropouts so far since the list was set, as they happened: from the first request the
    // sensors cut off did not hear to when they hear again (a dropout under way: when it will
    // end), and the address of the sensor cut off (0: every sensor).
    struct DropoutSpan {
        Clock::time_point from, until;
        int address = 0;
    };
    std::vector<DropoutSpan> dropoutSpans() const;
    // Requests and replies lost on purpose so far; requests no sensor heard during a dropout of the
    // bus, and requests for a sensor cut off alone that it did not hear.
    std::uint64_t requestsLost() const { return requestsLost_; }
    std::uint64_t requestsUnheard() const { return requestsUnheard_; }
    // Replies sent with another address so far.
    std::uint64_t repliesReaddressed() const { return repliesReaddressed_; }
    std::uint64_t repliesLost() const { return repliesLost_; }
    // Characters carry a parity bit on the line. A pseudo-terminal clears the parity flag a
    // client sets, so the bus cannot read it there: paced bytes count the bit when this is on.
    void setParityOnLine(bool on);
    // Each request frame as it lands on the line, while requests are paced: when the client wrote
    // its first byte, when the line had carried the frames before it, and when it landed; and when
    // the bus had handed the last byte of its last reply before it to the line (the epoch when
    // none). Called on the bus thread; an observer set meanwhile takes the next frame.
    struct FrameOnLine {
        Request request;
        Clock::time_point written, lineFree, landed, replied;
    };
    void setFrameObserver(std::function<void(const FrameOnLine&)> observer);

    // What the bus took and how it answered, from the start of a record: every request frame in
    // the order taken, when it was taken (its bytes read; a paced frame when it landed) and when
    // the bus handed the last byte of its reply to the line (none: no reply, or none yet), and
    // when that write had returned (the client may read the whole reply from the first, and can
    // from the second); for a reply a fault breaks off (its last bytes late, or sent in pieces),
    // when the bytes before its last break had been handed to the line. Nothing is recorded until
    // a record is started; each start drops the last record.
    struct Exchange {
        Request request;
        Clock::time_point taken;
        std::optional<Clock::time_point> answered;
        std::optional<Clock::time_point> brokeOff;
        std::optional<Clock::time_point> written;
    };
    void startRecord();
    std::vector<Exchange> record() const;

    bool start();
    void stop();
    // Returns once the bus has read what its client has written so far and answered it (replies
    // a fault holds back aside): a test that reopens the port waits for this, so that no reply
    // owed to a frame of before comes after.
    void settle();
    bool running() const { return thread_.joinable(); }

    // What a client opens: the stable path when set, else the pseudo-terminal.
    std::string devicePath() const;
    std::string ptsPath() const;

    // The port goes away (the master closes: the client's device hangs up) and comes back as a
    // new pseudo-terminal, whose path differs; the stable path follows it.
    void vanish();
    bool comeBack();
    bool present() const;

    // The line's timing as the client set it (with the parity bit of setParityOnLine).
    WireTiming wireTiming() const;

    // What became of a frame the client wrote: a client whose own thread runs late on a busy
    // machine can tell a reply on its way from a silent sensor. Taken and answered at once means
    // the whole reply goes out without a delay of its own (a fault's, a paced line's or a reply
    // delay above a sensor's usual turn-around); any other reply, or none, is not answering.
    enum class FrameFate { NotTaken, Answering, NotAnswering };
    // Frames taken so far.
    std::uint64_t framesTaken() const;
    // The first frame of these bytes taken after the first `takenBefore`; NotTaken while the bus
    // has not yet decided on it.
    FrameFate fateOf(std::uint64_t takenBefore, const std::uint8_t* frame, std::size_t n) const;

    std::uint64_t framesReceived() const { return framesReceived_; }
    std::uint64_t badChecks() const { return badChecks_; }
    std::uint64_t garbageBytes() const { return garbageBytes_; }
    std::uint64_t repliesSent() const { return repliesSent_; }
    // Bytes that crossed the line either way, by the line speed the client had set at the time.
    std::map<unsigned, std::uint64_t> bytesByBaud() const;
    // The shortest time the line stayed quiet from the last byte of a reply to the next request,
    // as the bus saw it (no value until a request followed a reply).
    std::optional<std::chrono::nanoseconds> shortestGapAfterReply() const;

private:
    bool openPty();
    void closePty();
    void updateStableLink();
    void runOnBusThread(const std::function<void()>& fn);
    void run();
    void runCommands();
    void wake();
    // Reads and answers what the client wrote (bus thread).
    void takeInput();
    void readInput();
    // The line timing read from the terminal, the parity bit added; false when there is none.
    bool lineTiming(WireTiming& out) const;
    // Until a paced frame has landed, taking what the client writes meanwhile.
    void awaitLanding(Clock::time_point landed);
    // When the client wrote the input byte with this running number.
    Clock::time_point writtenAt(std::uint64_t index) const;
    void consumeInput(std::size_t n);
    void clearInput();
    // arrived: when the request's last bytes became readable.
    void processInput(Clock::time_point arrived);
    void dispatch(const Request& request, Clock::time_point arrived);
    // The fate of the frame being dispatched, decided before its reply goes out (bus thread).
    void decide(FrameFate fate);
    // Whether a reply goes out at once and whole.
    bool prompt(const Reply& reply, const WireTiming& wire) const;
    void transmit(const Reply& reply, const WireTiming& wire, Clock::time_point arrived);
    // Sends the held-back replies that are due; returns when the next one is due (max when none).
    Clock::time_point sendHeldReplies();
    void writeAll(const std::uint8_t* data, std::size_t n);

    mutable std::mutex m_;  // guards the sensor list, paths and the command queue
    std::deque<std::unique_ptr<Sensor>> sensors_;
    std::unique_ptr<CalibrationBoard> board_;
    std::unique_ptr<AnalogModule> module_;
    std::unique_ptr<ChannelSwitch> switch_;
    std::string stablePath_;
    std::string ptsPath_;
    std::atomic<bool> pace_{false};
    std::atomic<bool> paceRequests_{false};
    std::atomic<bool> parityOnLine_{false};
    std::function<void(const FrameOnLine&)> frameObserver_;
    Clock::time_point lineFree_{};  // when the last frame on the line, either way, ended
    int master_ = -1;
    int slaveKeeper_ = -1;  // keeps the line alive while no client has it open
    int wakeFd_ = -1;
    std::deque<std::function<void()>> commands_;
    Clock::time_point lastByte_{};     // when the last input was read (bus thread)
    std::vector<std::uint8_t> input_;  // bytes of a request not yet complete
    // The running number of input_'s first byte, and when each read's bytes were taken, by the
    // running number of the read's first byte (bus thread only).
    std::uint64_t inputBase_ = 0;
    struct InputStamp {
        std::uint64_t first;
        Clock::time_point at;
    };
    std::deque<InputStamp> stamps_;
    // Replies waiting while a hold-back fault is set, each with the time it falls due, in that
    // order (bus thread only).
    struct HeldReply {
        Clock::time_point due;
        Reply reply;
        WireTiming wire;
        std::uint64_t frame;  // the running number of the frame it answers
    };
    std::vector<HeldReply> held_;
    // The record: the running number (takenCount_'s) of the frame a reply being sent answers, and
    // when the last reply's last byte went out (bus thread only); the record itself, with the
    // running number of each of its frames.
    std::uint64_t answering_ = 0;
    Clock::time_point lastReplyOut_{};
    mutable std::mutex recordM_;
    bool recording_ = false;
    std::vector<Exchange> record_;
    std::vector<std::uint64_t> recordNumbers_;  // the running number of each frame in the record
    void recordTaken(std::uint64_t frame, const Request& request, Clock::time_point taken);
    void recordAt(std::uint64_t frame, std::optional<Clock::time_point> Exchange::*when,
                  Clock::time_point at);
    // How much later than its time the next reply comes, a draw of the late-reply share (0 for
    // most); nothing while the line holds no reply back.
    std::optional<Clock::duration> lateness();
    LateReplies late_;  // guarded by m_, with its draws
    std::mt19937 lateDraws_;
    // Whether the next request, or the next reply, is lost: a draw of the lost-frame shares.
    bool loseRequest();
    bool loseReply();
    LostFrames lost_;  // guarded by m_, with its draws
    // The address the next reply, of the sensor at `from`, goes out with instead of its own, a
    // draw of the readdressed share (none past `most`, and none for a reply that is not
    // `readdressable`).
    std::optional<int> readdress(bool readdressable, int from);
    ReaddressedReplies readdressed_;  // guarded by m_, with its draws
    // Whether the sensors of `address` (0: every sensor) are cut off the line for the request just
    // taken (a dropout of theirs begins or goes on); counts the request towards their next dropout
    // otherwise.
    bool cutOff(int address, Clock::time_point now);
    // The sensors cut off alone for the request just taken, by address; each of the others counts
    // it towards its next dropout.
    std::vector<int> sensorsCutOff(Clock::time_point now);
    // The dropouts of one address (0: the whole bus): those still to come, the one under way
    // first, and the requests heard since the list was set or since the last return.
    struct DropoutState {
        std::vector<Dropout> left;
        int heard = 0;
        bool out = false;
        Clock::time_point until{};
    };
    std::map<int, DropoutState> dropoutStates_;  // guarded by m_
    std::vector<DropoutSpan> dropoutSpans_;
    // The sensors cut off alone for the frame being dispatched (bus thread only).
    std::vector<int> cutOffAlone_;
    std::atomic<std::uint64_t> requestsUnheard_{0};
    std::atomic<std::uint64_t> repliesReaddressed_{0};
    int readdressedSinceSet_ = 0;  // under m_
    std::mt19937 readdressDraws_;
    std::mt19937 lostDraws_;
    std::atomic<std::uint64_t> requestsLost_{0};
    std::atomic<std::uint64_t> repliesLost_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    // The last frames taken, with their fates (guarded by takenM_).
    struct TakenFrame {
        std::uint64_t number;
        Bytes bytes;
        FrameFate fate;
    };
    mutable std::mutex takenM_;
    std::deque<TakenFrame> taken_;
    std::uint64_t takenCount_ = 0;
    std::atomic<bool> delaying_{false};  // a reply late on purpose is going out

    std::atomic<std::uint64_t> framesReceived_{0};
    std::atomic<std::uint64_t> badChecks_{0};
    std::atomic<std::uint64_t> garbageBytes_{0};
    std::atomic<std::uint64_t> repliesSent_{0};
    mutable std::mutex bytesM_;
    std::map<unsigned, std::uint64_t> bytesByBaud_;
    void countBytes(unsigned baud, std::size_t n);
    // When the last byte of the last reply was handed to the line (bus thread), and the shortest
    // gap from there to a request, in ns (-1 for none yet).
    std::optional<Clock::time_point> replyEnded_;
    std::atomic<std::int64_t> shortestGapNs_{-1};
};

}  // namespace sensorsim
