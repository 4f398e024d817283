// The bytes on the sensor's line: Modbus RTU requests (plain, or behind the 1200 Bd HART modem
// with its preamble and optional 0x86 wrap) and HART short and long frames, parsed from what
// arrives and built for the replies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sensorsim {

using Bytes = std::vector<std::uint8_t>;

// CRC-16/Modbus of the bytes (start 0xFFFF, polynomial 0xA001). Zero over a frame that ends
// in its own CRC.
std::uint16_t modbusCrc(const std::uint8_t* data, std::size_t n);
// Appends the CRC of everything in the frame so far, low byte first as Modbus sends it.
void appendCrc(Bytes& frame);
// XOR of the bytes: the HART checksum.
std::uint8_t hartChecksum(const std::uint8_t* data, std::size_t n);

// How a request reached the sensor, so that the reply goes back the same way.
enum class Framing : std::uint8_t {
    Plain,         // RS-485: the RTU frame alone
    Modem,         // behind the FSK modem: preamble, then the RTU frame
    ModemWrapped,  // preamble, 0x86, RTU header, count of the bytes that follow, the rest
};

enum class RequestKind : std::uint8_t { Modbus, HartShort, HartLong };

struct Request {
    RequestKind kind = RequestKind::Modbus;
    Framing framing = Framing::Plain;
    // Modbus
    std::uint8_t address = 0;
    std::uint8_t function = 0;
    std::uint16_t start = 0;  // first register; for the echo functions byte 3 is the scale
    std::uint16_t count = 0;
    std::vector<std::uint16_t> values;  // function 16
    // HART
    std::uint8_t hartCommand = 0;
    std::uint8_t pollingAddress = 0;            // short frame: the address byte without 0x80
    std::array<std::uint8_t, 5> longAddress{};  // long frame
    Bytes hartData;
};

enum class ParseStatus : std::uint8_t {
    NeedMore,  // the start of a frame, the rest has not come yet
    Frame,     // a whole frame with a good check sum
    BadCheck,  // a whole frame whose CRC or HART checksum is wrong
    Garbage,   // the first byte starts no frame the sensor knows
};

struct ParseResult {
    ParseStatus status = ParseStatus::NeedMore;
    std::size_t consumed = 0;  // bytes of the frame (Frame, BadCheck) or 1 (Garbage)
    Request request;
};

// Looks for one request at the start of the buffer.
ParseResult parseRequest(const std::uint8_t* data, std::size_t n);

// Modbus replies (address, function, ..., CRC).
Bytes modbusReadReply(std::uint8_t address, const std::vector<std::uint16_t>& values);
Bytes modbusWriteReply(std::uint8_t address, std::uint16_t start, std::uint16_t count);

// What the modem adds around a reply: junk bytes the modem emits while its carrier settles,
// then the preamble, then the frame (wrapped when the request was).
struct ModemFraming {
    int junkBytes = 2;
    int preamble = 5;
};
Bytes modemReply(const Bytes& rtuReply, Framing framing, const ModemFraming& modem);

// HART frames from the sensor: delimiter, address, command, byte count, two status bytes,
// data, checksum; behind the modem's junk and preamble.
Bytes hartShortReply(std::uint8_t addressByte, std::uint8_t command, const Bytes& data,
                     const ModemFraming& modem);
Bytes hartLongReply(const std::array<std::uint8_t, 5>& address, std::uint8_t command, const Bytes& data,
                    const ModemFraming& modem);

}  // namespace sensorsim
