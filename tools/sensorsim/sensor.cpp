#include "sensorsim/sensor.h"

namespace sensorsim {

namespace {

// Where the firmware keeps the identity the configuration tools read, by the version from
// which the register exists.
struct IdentityRegister {
    int fromVersion;
    std::uint16_t number;
    enum class Holds { Model, ModbusAddress, HartAddress } holds;
};
constexpr IdentityRegister kIdentityRegisters[] = {
    {95, 319, IdentityRegister::Holds::Model},           // type register, low byte the model
    {65, 378, IdentityRegister::Holds::ModbusAddress},   // the sensor's own Modbus address
    {311, 65515, IdentityRegister::Holds::HartAddress},  // HART polling address
};

// The unlock word the configuration program writes before switching the interface: 79882 taken
// to a 16-bit register.
constexpr std::uint16_t kUnlockWord = static_cast<std::uint16_t>(79882 & 0xFFFF);
constexpr std::uint16_t kInterfaceModbusOverModem = 3;
// The Modbus address that reaches the sensor behind the modem.
constexpr std::uint8_t kModemModbusAddress = 254;
constexpr std::uint8_t kBroadcastAddress = 255;
// Firmware from this version understands the modem's 0x86 wrap of Modbus frames.
constexpr int kFirstWrapVersion = 315;
// Registers one read may ask for: the link's longest reads stay well below.
constexpr int kMaxReadRegisters = 1000;

constexpr std::uint8_t kHartIdentify = 0;
constexpr std::uint8_t kHartWriteRegister = 128;
constexpr std::uint8_t kHartExpansion = 254;
constexpr std::uint8_t kHartUniversalRevision = 7;
constexpr std::uint8_t kHartPreambles = 5;

void fixCrc(Bytes& rtu) {
    rtu.resize(rtu.size() - 2);
    appendCrc(rtu);
}

}  // namespace

Sensor::Sensor(const SensorConfig& config) : config_(config) {
    if (config_.hartDeviceId == 0) config_.hartDeviceId = 0x1000 + static_cast<std::uint32_t>(config.address);
    regs_[reg::kVersion] = static_cast<std::uint16_t>(config.version);
    for (const IdentityRegister& r : kIdentityRegisters) {
        if (config.version < r.fromVersion) continue;
        switch (r.holds) {
            case IdentityRegister::Holds::Model:
                regs_[r.number] = static_cast<std::uint16_t>(config.model & 0xFF);
                break;
            case IdentityRegister::Holds::ModbusAddress:
                regs_[r.number] = static_cast<std::uint16_t>(config.address);
                break;
            case IdentityRegister::Holds::HartAddress:
                regs_[r.number] = static_cast<std::uint16_t>(config.hartAddress);
                break;
        }
    }
}

SensorConfig Sensor::config() const {
    std::lock_guard lk(m_);
    return config_;
}

int Sensor::address() const {
    std::lock_guard lk(m_);
    return config_.address;
}

std::uint16_t Sensor::reg(std::uint16_t number) const {
    std::lock_guard lk(m_);
    auto it = regs_.find(number);
    return it == regs_.end() ? 0 : it->second;
}

void Sensor::setReg(std::uint16_t number, std::uint16_t value) {
    std::lock_guard lk(m_);
    regs_[number] = value;
}

void Sensor::setRegs(std::uint16_t first, const std::vector<std::uint16_t>& values) {
    std::lock_guard lk(m_);
    for (std::size_t i = 0; i < values.size(); ++i) regs_[static_cast<std::uint16_t>(first + i)] = values[i];
}

std::map<std::uint16_t, std::uint16_t> Sensor::registers() const {
    std::lock_guard lk(m_);
    return regs_;
}

Faults Sensor::faults() const {
    std::lock_guard lk(m_);
    return faults_;
}

void Sensor::setFaults(const Faults& faults) {
    std::lock_guard lk(m_);
    faults_ = faults;
}

void Sensor::setReplyDelayMs(int ms) {
    std::lock_guard lk(m_);
    config_.replyDelayMs = ms;
}

bool Sensor::modbusOverModem() const {
    std::lock_guard lk(m_);
    return modbusOverModem_;
}

std::uint64_t Sensor::framesTaken() const {
    std::lock_guard lk(m_);
    return framesTaken_;
}

std::optional<Reply> Sensor::answer(const Request& request, bool takesBroadcast) {
    std::lock_guard lk(m_);
    if (!meantForMe(request, takesBroadcast)) return std::nullopt;
    ++framesTaken_;
    std::optional<Bytes> bytes =
        request.kind == RequestKind::Modbus ? answerModbus(request) : answerHart(request);
    if (!bytes || faults_.silent) return std::nullopt;
    return Reply{std::move(*bytes), config_.replyDelayMs, faults_};
}

bool Sensor::meantForMe(const Request& q, bool takesBroadcast) const {
    switch (q.kind) {
        case RequestKind::Modbus:
            if (q.framing == Framing::Plain)
                return q.address == config_.address || (q.address == kBroadcastAddress && takesBroadcast);
            if (q.framing == Framing::ModemWrapped && config_.version < kFirstWrapVersion) return false;
            return modbusOverModem_ && q.address == kModemModbusAddress;
        case RequestKind::HartShort:
            return config_.hart && q.pollingAddress == config_.hartAddress;
        case RequestKind::HartLong:
            return config_.hart && q.longAddress == hartLongAddress();
    }
    return false;
}

std::array<std::uint8_t, 5> Sensor::hartLongAddress() const {
    // Manufacturer (6 bits, with the primary-master bit the request carries), device type and
    // the 24-bit device id.
    const std::uint32_t id = config_.hartDeviceId;
    return {static_cast<std::uint8_t>(0x80 | (config_.hartManufacturer & 0x3F)),
            static_cast<std::uint8_t>(config_.model & 0xFF), static_cast<std::uint8_t>(id >> 16 & 0xFF),
            static_cast<std::uint8_t>(id >> 8 & 0xFF), static_cast<std::uint8_t>(id & 0xFF)};
}

void Sensor::writeRegister(std::uint16_t number, std::uint16_t value) {
    regs_[number] = value;
    if (number == reg::kFskUnlock) unlocked_ = value == kUnlockWord;
    if (number == reg::kSetInterface && unlocked_) modbusOverModem_ = value == kInterfaceModbusOverModem;
}

std::optional<Bytes> Sensor::answerModbus(const Request& q) {
    Bytes rtu;
    switch (q.function) {
        case 3: {
            if (q.count == 0 || q.count > kMaxReadRegisters) return std::nullopt;
            std::vector<std::uint16_t> values(q.count);
            for (std::size_t i = 0; i < values.size(); ++i) {
                auto it = regs_.find(static_cast<std::uint16_t>(q.start + i));
                values[i] = it == regs_.end() ? 0 : it->second;
            }
            rtu = modbusReadReply(q.address, values);
            break;
        }
        case 16:
            for (std::size_t i = 0; i < q.values.size(); ++i)
                writeRegister(static_cast<std::uint16_t>(q.start + i), q.values[i]);
            rtu = modbusWriteReply(q.address, q.start, q.count);
            break;
        case 2:
        case 20:
        case 33: {
            const int length = q.function == 2    ? kSpectrum8Length
                               : q.function == 20 ? kTrackingLength
                                                  : kSignalLength;
            const int scale = q.function == 20 ? 0 : q.start & 0xFF;
            rtu = {q.address, q.function};
            const Bytes echo =
                makeEcho(length - 4, scale, config_.echo, config_.hartDeviceId * 31u + q.function);
            rtu.insert(rtu.end(), echo.begin(), echo.end());
            appendCrc(rtu);
            break;
        }
        default:
            return std::nullopt;
    }
    if (faults_.wrongAddress) {
        rtu[0] = static_cast<std::uint8_t>(rtu[0] + 1);
        fixCrc(rtu);
    }
    if (faults_.badCheck) rtu.back() ^= 0x5A;
    return modemReply(rtu, q.framing, config_.modem);
}

std::optional<Bytes> Sensor::answerHart(const Request& q) {
    Bytes out;
    if (q.kind == RequestKind::HartShort && q.hartCommand == kHartIdentify) {
        const std::uint32_t id = config_.hartDeviceId;
        const Bytes data{kHartExpansion,
                         config_.hartManufacturer,
                         static_cast<std::uint8_t>(config_.model & 0xFF),
                         kHartPreambles,
                         kHartUniversalRevision,
                         1,  // device revision
                         static_cast<std::uint8_t>(config_.version & 0xFF),
                         1,  // hardware revision
                         0,  // flags
                         static_cast<std::uint8_t>(id >> 16 & 0xFF),
                         static_cast<std::uint8_t>(id >> 8 & 0xFF),
                         static_cast<std::uint8_t>(id & 0xFF),
                         kHartPreambles,  // preambles from the sensor
                         0,               // device variables
                         0,
                         0,  // configuration change counter
                         0,  // extended status
                         0,
                         config_.hartManufacturer,  // manufacturer code, 16 bits
                         0,
                         0,   // private label
                         1};  // device profile
        const std::uint8_t addressByte = static_cast<std::uint8_t>(0x80 | (q.pollingAddress & 0x3F));
        out = hartShortReply(addressByte, kHartIdentify, data, config_.modem);
    } else if (q.kind == RequestKind::HartLong && q.hartCommand == kHartWriteRegister &&
               q.hartData.size() >= 4) {
        const auto number = static_cast<std::uint16_t>(q.hartData[0] << 8 | q.hartData[1]);
        const auto value = static_cast<std::uint16_t>(q.hartData[2] << 8 | q.hartData[3]);
        writeRegister(number, value);
        out = hartLongReply(q.longAddress, kHartWriteRegister,
                            Bytes(q.hartData.begin(), q.hartData.begin() + 4), config_.modem);
    } else {
        return std::nullopt;
    }
    const std::size_t frameStart = static_cast<std::size_t>(config_.modem.junkBytes + config_.modem.preamble);
    if (faults_.wrongAddress) {
        out[frameStart + 1] ^= 0x01;
        out.back() ^= 0x01;  // the checksum still fits
    }
    if (faults_.badCheck) out.back() ^= 0x5A;
    return out;
}

}  // namespace sensorsim
