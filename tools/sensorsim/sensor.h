// One simulated sensor: its identity, its register bank and how it answers a request. Faults
// that spoil a reply's content are applied here; the bus applies the timing ones.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sensorsim/absorber.h"
#include "sensorsim/amp_line.h"
#include "sensorsim/amp_sequence.h"
#include "sensorsim/beam64.h"
#include "sensorsim/board_kit_board.h"
#include "sensorsim/board_tests.h"
#include "sensorsim/diag.h"
#include "sensorsim/echo.h"
#include "sensorsim/final_check.h"
#include "sensorsim/firmware_registers.h"
#include "sensorsim/frame.h"
#include "sensorsim/fzag.h"
#include "sensorsim/layout.h"
#include "sensorsim/level_registers.h"
#include "sensorsim/live_echo.h"
#include "sensorsim/measuring_modes.h"
#include "sensorsim/param_block.h"
#include "sensorsim/production.h"
#include "sensorsim/selftest.h"
#include "sensorsim/slots.h"
#include "sensorsim/stand.h"
#include "sensorsim/stand_board.h"
#include "sensorsim/stand_signal.h"
#include "sensorsim/tilt_output.h"
#include "sensorsim/two_wire.h"

namespace sensorsim {

struct SensorConfig {
    int address = 1;       // Modbus address
    int model = 1;         // model code: the low byte of the type register
    int typeHighByte = 0;  // the type register's high byte (not part of the model)
    int version = 350;     // firmware version: register 5
    int replyDelayMs = 2;  // from the end of the request to the first reply byte
    bool hart = true;      // answers HART commands behind the modem
    int hartAddress = 0;   // HART polling address 0..63
    std::string hartTag;   // up to 8 characters of the HART 6-bit alphabet
    std::uint8_t hartManufacturer = 0x3E;
    std::uint32_t hartDeviceId = 0;  // 24 bits; 0 takes 0x1000 + address
    int factoryNumber = 0;           // the znum register (the Bluetooth challenge); 0 takes 1000 + address
    // Behind a Bluetooth module the firmware (above 315) answers nothing but the version, the
    // type and the challenge until the challenge's answer was written.
    bool bluetooth = false;
    int btPassword = -1;              // -1: no password asked; else the PIN 0..9999
    int sessionDelayMs = 300;         // command 24 opens the session this long after it came
    int crcStatus = 1;                // what command 89 reports
    int crcDelayMs = 100;             // ... this long after it came
    std::uint32_t distance = 123456;  // registers 0 (high word) and 1, in 0.1 units
    int onekoef = 50;
    // The level moves: the distance swings this far (0.1 mm) either way around `distance`, once
    // a period, so that a live view shows a moving echo. 0 holds it still.
    int distanceSwing = 0;
    // The near-zone leak-through of the live spectrum: its level at coefficient 0 (0: none) and
    // the coefficient where it has died away.
    int leakTop = 0;
    int leakBins = 12;
    // A fixed reflector in the tank: its coefficient and level in the live spectrum (0: none).
    int reflectorAt = 0;
    int reflectorTop = 0;
    int swingPeriodMs = 20000;
    // Line speed the sensor listens at before any speed change: 0 takes whatever the line has.
    unsigned baud = 0;
    // Above this line speed the line garbles every reply (0: no limit).
    unsigned reliableBaud = 0;
    ModemFraming modem;
    EchoShape echo;
    ParamSettings params;           // the configuration parameter block
    SlotSettings programSlots;      // the program slots and the loader's service
    DiagSettings diag;              // the measured values and their limits
    ProductionSettings production;  // what the production station reads and commands
    ModeSettings modes;             // the measuring mode and the registers a debug collection turns
    StandSettings stand;            // the calibration stand and the averaged capture
    SelfTestSettings selfTest;      // the long self-tests, the climate chamber, the f0 tuning
    // The production stand's tests: the hardware configuration block, the board tests, the
    // inclinometer and the current output.
    FzagSettings fzag;
    BoardTestSettings boardTests;
    TiltOutputSettings tiltOutput;
    FinalCheckSettings finalCheck;  // what the final check of a finished sensor finds
    AmpLineSettings ampLine;        // its own minimum-amplitude line and the channel switch
    StandBoardSettings standBoard;  // a bare board on the test stand
    KitBoardSettings kitBoard;      // a processor board on the board-test stand
    Beam64Settings beam64;          // the 64-beam sensor (model 33) on its positioner stand
    TwoWireSettings twoWire;        // a loop-powered sensor on the modem line
    // The 3D board's channels on the test stand.
    StandSignalSettings standSignal;
};

// Faults on demand. The timing faults apply to every reply while set.
struct Faults {
    bool silent = false;           // no reply at all
    bool wrongAddress = false;     // the reply names the next address (with a fitting check sum)
    bool badCheck = false;         // the reply's CRC or HART checksum is spoiled
    int dropLastBytes = 0;         // bytes left off the end of each reply
    int lateBytes = 0;             // the last bytes of each reply ...
    int lateMs = 0;                // ... come this much later
    int pieceBytes = 0;            // the reply goes out in pieces of this many bytes ...
    int pieceGapMs = 0;            // ... with this pause between them
    int dropReplies = 0;           // the next this many requests get no reply (counts down)
    bool silentWrites = false;     // writes get no reply and change nothing
    int silentWriteRegister = -1;  // ... only writes that start at this register
    int silentReadRegister = -1;   // reads that start at this register get no reply
    // Replies to register requests that start at this register come this much later than the
    // others (as behind a slow gateway); the bus answers other requests meanwhile.
    int holdRegister = -1;
    int holdMs = 0;
    // The next this many replies come holdMs later as well, whatever they answer (counts down).
    int heldReplies = 0;
};

// Registers whose numbers never moved.
namespace reg {
constexpr std::uint16_t kDistanceHigh = 0;
constexpr std::uint16_t kDistanceLow = 1;
constexpr std::uint16_t kVersion = 5;
constexpr std::uint16_t kRestart = 25;  // any write restarts the sensor
}  // namespace reg

// The command register's codes the simulated firmware carries out, and its "done" result.
namespace cmd {
constexpr std::uint16_t kOpenSession = 24;
constexpr std::uint16_t kCloseSession = 25;
constexpr std::uint16_t kCaptureFirstEcho = 88;
constexpr std::uint16_t kCheckCrc = 89;
constexpr std::uint16_t kFrameLog = 1000;  // the frame log into the parameter buffer
constexpr std::uint16_t kDone = 256;
}  // namespace cmd

// The unlock word that lets the HART side carry Modbus, and the interface that does it.
constexpr std::uint16_t kFskUnlockWord = 16000;
constexpr std::uint16_t kInterfaceModbusOverModem = 3;
// The interfaces set_interface selects besides: HART only, and RS-485.
constexpr std::uint16_t kInterfaceHart = 1, kInterfaceRs485 = 2;

// Bluetooth password states as the firmware reports them.
namespace btstate {
constexpr std::uint16_t kPasswordWanted = 0;
constexpr std::uint16_t kGranted = 1;
constexpr std::uint16_t kNoPassword = 2;
constexpr std::uint16_t kRefused = 4;
constexpr int kWrongPasswordsAllowed = 3;  // then refused until a restart
}  // namespace btstate

// The answer to a Bluetooth challenge.
constexpr std::uint16_t challengeAnswer(std::uint16_t challenge) {
    return challenge ^ 0x3C;
}
// A HART tag as the six tag registers hold it: 6 bits a character, packed into their low bytes.
std::array<std::uint16_t, 6> encodeHartTag(const std::string& tag);

// Reply lengths of the echo functions, the whole frame counted.
constexpr int kSpectrum8Length = 223;
constexpr int kTrackingLength = 588;
constexpr int kSignalLength = 509;

struct Reply {
    Bytes bytes;
    int delayMs = 0;
    Faults faults;
    bool onItsWay = false;  // the delay is no fault: see Sensor::setReplyDelayMs
};

class Sensor {
public:
    using Clock = std::chrono::steady_clock;

    explicit Sensor(const SensorConfig& config);

    SensorConfig config() const;
    int address() const;
    const RegisterLayout& layout() const { return layout_; }

    std::uint16_t reg(std::uint16_t number) const;  // 0 for a register never written
    // Setting words of the extended-spectrum buffer keeps them there (no live frames any more).
    void setReg(std::uint16_t number, std::uint16_t value);
    void setRegs(std::uint16_t first, const std::vector<std::uint16_t>& values);
    std::map<std::uint16_t, std::uint16_t> registers() const;

    Faults faults() const;
    void setFaults(const Faults& faults);
    // A reply delay longer than a turn-around is late on purpose, unless `onItsWay`: the sensor's
    // own pace, no fault, so that a link that asks is told each reply is on its way.
    void setReplyDelayMs(int ms, bool onItsWay = false);
    // Faults of a firmware load from now on.
    void setTransferFaults(const TransferFaults& faults);
    // The distance the sensor measures (0.1 mm): its distance registers and its live echo.
    void setDistance(std::uint32_t tenthsMm);
    std::uint32_t distance() const;
    // Reads of the extended-spectrum buffer and of the echo functions answered so far.
    std::uint64_t echoFrames() const;

    // True once the HART side was told to carry Modbus (unlock, then interface 3): the sensor
    // then answers Modbus at address 254 through the modem.
    bool modbusOverModem() const;
    // Frames this sensor took as meant for it.
    std::uint64_t framesTaken() const;
    // The frames this sensor took as meant for it (on the bus or behind the modem), in order, from
    // the start of a record: nothing is kept until a record is started; each start drops the last.
    void startRequestRecord();
    std::vector<Request> requestRecord() const;
    // The line speed the sensor listens at now; 0 before any speed change (any line speed).
    unsigned listeningBaud() const;
    // A power loss and return: the sensor starts afresh as after a restart.
    void powerCycle();
    // How often it restarted and captured the first echo.
    int restarts() const;
    int firstEchoCaptures() const;
    // Saves of the parameter block to flash, and what the last one saved.
    int flashSaves() const;
    std::map<std::uint16_t, std::uint16_t> flash() const;
    // The command register's codes in the order they came.
    std::vector<std::uint16_t> commands() const;
    // Every register a client wrote since the sensor was made (through Modbus or the HART
    // modem), with the last value written.
    std::map<std::uint16_t, std::uint16_t> written() const;
    // The names the sensor's firmware gives register `number`; none for a register it has no
    // name for.
    std::vector<std::string_view> namesOf(std::uint16_t number) const;
    // The relay outputs' writes with their times.
    std::vector<RelayWrite> relayWrites() const;
    // Whether each relay contact is closed, as the last write of its output left it.
    std::array<bool, 2> relaysClosed() const;
    // The test stand's operator moves the board's switches or its jumper.
    void setStandBoard(const StandBoardSettings& settings);
    // The board-test stand's board: its switches and PLL, and the number on its indicator (-1
    // before any).
    void setKitBoard(const KitBoardSettings& settings);
    int indicator() const;
    // The minimum-amplitude line's side of the sensor as it stands, and new settings for it.
    AmpLine ampLine() const;
    void setAmpLine(const AmpLineSettings& settings);
    // Changes what the production station finds (failing commands, silence after a restart).
    void setProduction(const ProductionSettings& settings);
    // Changes the calibration stand (the operator moves the sensor, the noise changes).
    void setStand(const StandSettings& settings);
    // The operator puts the absorber in front of the sensor or takes it away.
    void setAbsorber(const AbsorberSettings& settings);
    // The echo amplitude the next reads of amp_sig give, one value a read.
    void setAmpSequence(std::vector<std::uint16_t> values);
    // The 3D board's channels on the test stand.
    void setStandSignal(const StandSignalSettings& settings);
    // Averaged captures started (command 64).
    int averagings() const;
    // The 64-beam sensor's settings from now on, and its snapshot buffers and beam tests so far.
    void setBeam64(const Beam64Settings& settings);
    int beamBuffers() const;
    int beamTests() const;
    // Changes the self-tests' outcome, the chamber or the tracking ranges from now on.
    void setSelfTest(const SelfTestSettings& settings);
    // Self-test runs started, and the f0 values a station tuned, in order.
    int selfTestRuns() const;
    std::vector<int> tunedF0() const;
    // The production stand: the loop current now (uA), the hardware configuration block in
    // flash, and the HART side. After set_interface 1 over RS-485 the sensor answers HART on the
    // modem line only, until HART 128 unlocks it and selects interface 2.
    double loopCurrentUa();
    std::vector<std::uint16_t> fzagBlock() const;
    bool hartOnly() const;
    // The climatic switch's channel the sensor hangs on (0: none).
    int channel() const { return twoWire_.settings().channel; }
    std::optional<Reply> answerOnModem(const Request& request);
    // A first-generation flash sector by its sector code.
    std::vector<std::uint8_t> flashSector(std::uint16_t code) const;
    // What slot n of a current-generation sensor holds, byte for byte.
    std::vector<std::uint8_t> slotImage(int n) const;

    // The reply to a request, or nothing when it is not meant for this sensor or the sensor
    // stays silent. `takesBroadcast`: this sensor answers address 255. `lineBaud`: the speed the
    // client set on the line (0 unknown: no speed is checked).
    std::optional<Reply> answer(const Request& request, bool takesBroadcast, unsigned lineBaud = 0);

private:
    bool meantForMe(const Request& q, bool takesBroadcast) const;
    bool hearsAt(unsigned lineBaud) const;
    bool lockedOut(const Request& q) const;
    bool ignored(const Request& q);
    std::optional<Bytes> answerModbus(const Request& q);
    std::optional<Bytes> answerHart(const Request& q);
    std::optional<Reply> answerTwoWire(const Request& q);
    std::array<std::uint8_t, 5> hartLongAddress() const;
    void writeRegister(std::uint16_t number, std::uint16_t value);
    void storeRegister(std::uint16_t number, std::uint16_t value);
    void registerTakesEffect(std::uint16_t number, std::uint16_t value);
    void command(std::uint16_t code);
    void takePassword(std::uint16_t value);
    void runTimers(Clock::time_point now);
    void restart();
    void initLiveRegisters();
    void pinBuffer(int first, int count);
    std::uint32_t liveDistance();
    LiveEchoState liveEcho();
    void overlayLive(std::uint16_t start, std::vector<std::uint16_t>& values);
    std::uint16_t initialPasswordState() const;

    mutable std::mutex m_;
    SensorConfig config_;
    bool replyOnItsWay_ = false;
    FirmwareRegisters firmware_;
    RegisterLayout layout_;
    ParamBlock params_;
    ProgramSlots slots_;
    DiagRegisters diag_;
    ProductionRegisters production_;
    LevelRegisters level_;
    Stand stand_;
    Absorber absorber_;
    AmpSequence ampSequence_;
    SelfTestRegisters selfTest_;
    FzagBlock fzag_;
    BoardTests boardTests_;
    TiltOutput tiltOutput_;
    TwoWire twoWire_;
    FinalCheck finalCheck_;
    AmpLine ampLine_;
    StandBoard standBoard_;
    StandSignal standSignal_;
    KitBoard kitBoard_;
    Beam64 beam64_;
    bool hartOnly_ = false;
    Faults faults_;
    std::map<std::uint16_t, std::uint16_t> regs_;
    bool unlocked_ = false;
    bool modbusOverModem_ = false;
    bool challengeAnswered_ = false;
    int wrongPasswords_ = 0;
    std::optional<Clock::time_point> sessionOpensAt_;
    std::optional<Clock::time_point> crcReadyAt_;
    unsigned listenBaud_ = 0;
    Clock::time_point lastHeard_{};
    std::uint64_t framesTaken_ = 0;
    bool recordingRequests_ = false;
    std::vector<Request> requestRecord_;
    void took(const Request& request);
    int restarts_ = 0;
    int firstEchoCaptures_ = 0;
    std::vector<std::uint16_t> commands_;
    std::map<std::uint16_t, std::uint16_t> written_;
    std::uint64_t echoFrames_ = 0;
    bool liveBuffer_ = true;  // false once a test set the buffer's words itself
    Clock::time_point madeAt_ = Clock::now();
};

}  // namespace sensorsim
