// One simulated sensor: its identity, its register bank and how it answers a request. Faults
// that spoil a reply's content are applied here; the bus applies the timing ones.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sensorsim/echo.h"
#include "sensorsim/frame.h"

namespace sensorsim {

struct SensorConfig {
    int address = 1;       // Modbus address
    int model = 1;         // model code: the low byte of the type register
    int version = 350;     // firmware version: register 5
    int replyDelayMs = 2;  // from the end of the request to the first reply byte
    bool hart = true;      // answers HART commands behind the modem
    int hartAddress = 0;   // HART polling address 0..63
    std::uint8_t hartManufacturer = 0x3E;
    std::uint32_t hartDeviceId = 0;  // 24 bits; 0 takes 0x1000 + address
    ModemFraming modem;
    EchoShape echo;
};

// Faults on demand. The timing faults apply to every reply while set.
struct Faults {
    bool silent = false;        // no reply at all
    bool wrongAddress = false;  // the reply names the next address (with a fitting check sum)
    bool badCheck = false;      // the reply's CRC or HART checksum is spoiled
    int dropLastBytes = 0;      // bytes left off the end of each reply
    int lateBytes = 0;          // the last bytes of each reply ...
    int lateMs = 0;             // ... come this much later
    int pieceBytes = 0;         // the reply goes out in pieces of this many bytes ...
    int pieceGapMs = 0;         // ... with this pause between them
};

// Register numbers the simulated firmware uses (they do not move between versions).
namespace reg {
constexpr std::uint16_t kVersion = 5;
constexpr std::uint16_t kSetInterface = 93;
constexpr std::uint16_t kFskUnlock = 1818;
}  // namespace reg

// Reply lengths of the echo functions, the whole frame counted.
constexpr int kSpectrum8Length = 223;
constexpr int kTrackingLength = 588;
constexpr int kSignalLength = 509;

struct Reply {
    Bytes bytes;
    int delayMs = 0;
    Faults faults;
};

class Sensor {
public:
    explicit Sensor(const SensorConfig& config);

    SensorConfig config() const;
    int address() const;

    std::uint16_t reg(std::uint16_t number) const;  // 0 for a register never written
    void setReg(std::uint16_t number, std::uint16_t value);
    void setRegs(std::uint16_t first, const std::vector<std::uint16_t>& values);
    std::map<std::uint16_t, std::uint16_t> registers() const;

    Faults faults() const;
    void setFaults(const Faults& faults);
    void setReplyDelayMs(int ms);

    // True once the HART side was told to carry Modbus (unlock, then interface 3): the sensor
    // then answers Modbus at address 254 through the modem.
    bool modbusOverModem() const;
    // Frames this sensor took as meant for it.
    std::uint64_t framesTaken() const;

    // The reply to a request, or nothing when it is not meant for this sensor or the sensor
    // stays silent. `takesBroadcast`: this sensor answers address 255.
    std::optional<Reply> answer(const Request& request, bool takesBroadcast);

private:
    bool meantForMe(const Request& q, bool takesBroadcast) const;
    std::optional<Bytes> answerModbus(const Request& q);
    std::optional<Bytes> answerHart(const Request& q);
    std::array<std::uint8_t, 5> hartLongAddress() const;
    void writeRegister(std::uint16_t number, std::uint16_t value);

    mutable std::mutex m_;
    SensorConfig config_;
    Faults faults_;
    std::map<std::uint16_t, std::uint16_t> regs_;
    bool unlocked_ = false;
    bool modbusOverModem_ = false;
    std::uint64_t framesTaken_ = 0;
};

}  // namespace sensorsim
