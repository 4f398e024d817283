/*
 * Splits incoming bytes into requests and builds replies for plain Modbus RTU, RTU behind a modem
 * preamble, RTU wrapped in a 0x86 frame, and HART short or long frames. parseRequest counts the
 * 0xFF preamble and dispatches on the byte after it. Each parser returns a status with the number
 * of bytes to drop. The reply builders mirror the request's framing and prepend the lead-in that
 * ModemFraming asks for.
 */
#include "sensorsim/frame.h"

namespace sensorsim {

namespace {

constexpr std::uint8_t kPreambleByte = 0xFF;
// Two preamble bytes already tell a modem frame from an RTU frame for address 255, whose
// second byte is a function code.
constexpr std::size_t kMinPreamble = 2;
constexpr std::uint8_t kHartShortFromMaster = 0x02;
constexpr std::uint8_t kHartLongFromMaster = 0x82;
constexpr std::uint8_t kHartShortFromSlave = 0x06;
constexpr std::uint8_t kHartLongFromSlave = 0x86;
// A master's HART long frame starts with 0x82, so on the request side 0x86 always means the wrap.
constexpr std::uint8_t kModbusWrap = 0x86;
constexpr std::size_t kWrappedHeader = 6;  // address, function, two register bytes, two count bytes

std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void putBe16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

ParseResult garbage() {
    return {ParseStatus::Garbage, 1, {}};
}

// An RTU request at the start of p. Inside the modem wrap a write carries no byte count.
ParseResult parseModbus(const std::uint8_t* p, std::size_t n, Framing framing, bool wrapped) {
    // Functions 2, 3, 20 and 33 are fixed 8-byte requests (address, function, two 16-bit fields,
    // CRC); 16 is sized by its register count, and any other function is garbage.
    if (n < 2) return {};
    const std::uint8_t fn = p[1];
    std::size_t len = 0;
    switch (fn) {
        case 2:
        case 3:
        case 20:
        case 33:
            len = 8;
            break;
        case 16: {
            const std::size_t header = wrapped ? 6 : 7;
            if (n < header) return {};
            const std::size_t count = be16(p + 4);
            if (wrapped) {
                len = 8 + 2 * count;
            } else {
                // A count of 2 needs byte count 4 and a 13-byte frame.
                if (p[6] != 2 * count || count == 0) return garbage();
                len = 9 + 2 * count;
            }
            break;
        }
        default:
            return garbage();
    }
    if (n < len) return {};
    ParseResult r;
    r.consumed = len;
    // The CRC run over a frame with its own CRC appended, low byte first, is 0 when the frame is
    // intact.
    if (modbusCrc(p, len) != 0) {
        r.status = ParseStatus::BadCheck;
        return r;
    }
    r.status = ParseStatus::Frame;
    Request& q = r.request;
    q.kind = RequestKind::Modbus;
    q.framing = framing;
    q.address = p[0];
    q.function = fn;
    q.start = be16(p + 2);
    q.count = be16(p + 4);
    if (fn == 16) {
        const std::uint8_t* data = p + (wrapped ? 6 : 7);
        for (std::size_t i = 0; i < q.count; ++i) q.values.push_back(be16(data + 2 * i));
    }
    return r;
}

// 0x86, the six header bytes, the count L of the bytes that follow, those L bytes.
ParseResult parseWrapped(const std::uint8_t* p, std::size_t n) {
    // A wrapped read is 0x86, six header bytes, L = 2 and the CRC, 10 bytes in all; its rebuilt
    // inner frame is the 8-byte RTU read that the CRC covers.
    if (n < 2 + kWrappedHeader) return {};
    const std::size_t rest = p[1 + kWrappedHeader];
    const std::size_t total = 2 + kWrappedHeader + rest;
    if (n < total) return {};
    Bytes inner(p + 1, p + 1 + kWrappedHeader);
    inner.insert(inner.end(), p + 2 + kWrappedHeader, p + total);
    ParseResult r = parseModbus(inner.data(), inner.size(), Framing::ModemWrapped, inner[1] == 16);
    // The inner frame must be complete and exactly as long as the wrap says; a bad CRC comes back
    // as BadCheck over the whole wrap.
    if (r.status == ParseStatus::NeedMore || r.consumed != inner.size()) return garbage();
    r.consumed = total;
    return r;
}

// A short frame with no data is 5 bytes: delimiter, address, command, count 0, checksum.
ParseResult parseHart(const std::uint8_t* p, std::size_t n) {
    const bool isLong = p[0] == kHartLongFromMaster;
    const std::size_t header = isLong ? 8 : 4;  // delimiter, address, command, byte count
    if (n < header) return {};
    const std::size_t count = p[header - 1];
    const std::size_t total = header + count + 1;
    if (n < total) return {};
    ParseResult r;
    r.consumed = total;
    // The check is the XOR of every byte from the delimiter to the last data byte.
    if (hartChecksum(p, total - 1) != p[total - 1]) {
        r.status = ParseStatus::BadCheck;
        return r;
    }
    r.status = ParseStatus::Frame;
    Request& q = r.request;
    q.framing = Framing::Modem;
    q.hartCommand = p[header - 2];
    q.hartData.assign(p + header, p + header + count);
    if (isLong) {
        q.kind = RequestKind::HartLong;
        for (std::size_t i = 0; i < 5; ++i) q.longAddress[i] = p[1 + i];
    } else {
        q.kind = RequestKind::HartShort;
        q.pollingAddress = p[1] & 0x3F;
    }
    return r;
}

}  // namespace

std::uint16_t modbusCrc(const std::uint8_t* data, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

void appendCrc(Bytes& frame) {
    const std::uint16_t crc = modbusCrc(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

std::uint8_t hartChecksum(const std::uint8_t* data, std::size_t n) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < n; ++i) x ^= data[i];
    return x;
}

ParseResult parseRequest(const std::uint8_t* data, std::size_t n) {
    // Fewer than two 0xFF bytes parse as plain RTU from byte 0; a buffer holding only 0xFF bytes
    // waits for more.
    std::size_t ff = 0;
    while (ff < n && data[ff] == kPreambleByte) ++ff;
    if (ff < kMinPreamble) {
        if (ff == n) return {};
        return parseModbus(data, n, Framing::Plain, false);
    }
    if (ff == n) return {};
    const std::uint8_t* p = data + ff;
    ParseResult r;
    switch (p[0]) {
        case kHartShortFromMaster:
        case kHartLongFromMaster:
            r = parseHart(p, n - ff);
            break;
        case kModbusWrap:
            r = parseWrapped(p, n - ff);
            break;
        default:
            r = parseModbus(p, n - ff, Framing::Modem, false);
            break;
    }
    // A frame behind a preamble takes the preamble with it; a bad start loses one byte only.
    if (r.status == ParseStatus::Frame || r.status == ParseStatus::BadCheck) r.consumed += ff;
    return r;
}

Bytes modbusReadReply(std::uint8_t address, const std::vector<std::uint16_t>& values) {
    // Two values give address, 3, byte count 4, four data bytes and the CRC, nine bytes in all.
    Bytes out{address, 3, static_cast<std::uint8_t>(2 * values.size())};
    for (std::uint16_t v : values) putBe16(out, v);
    appendCrc(out);
    return out;
}

Bytes modbusWriteReply(std::uint8_t address, std::uint16_t start, std::uint16_t count) {
    Bytes out{address, 16};
    putBe16(out, start);
    putBe16(out, count);
    appendCrc(out);
    return out;
}

namespace {

Bytes modemLeadIn(const ModemFraming& modem) {
    // The junk is never 0xFF, so that it does not lengthen the preamble.
    Bytes out(static_cast<std::size_t>(modem.junkBytes), 0x00);
    out.insert(out.end(), static_cast<std::size_t>(modem.preamble), kPreambleByte);
    return out;
}

}  // namespace

Bytes modemReply(const Bytes& rtuReply, Framing framing, const ModemFraming& modem) {
    if (framing == Framing::Plain) return rtuReply;
    Bytes out = modemLeadIn(modem);
    if (framing == Framing::Modem) {
        out.insert(out.end(), rtuReply.begin(), rtuReply.end());
        return out;
    }
    // The wrap mirrors the request's: 0x86, the reply's header (address and function, and for
    // a write the register and count), then the number of the bytes that follow, then those.
    const std::size_t header = rtuReply.size() > 1 && rtuReply[1] == 16 ? kWrappedHeader : 2;
    out.push_back(kModbusWrap);
    out.insert(out.end(), rtuReply.begin(), rtuReply.begin() + static_cast<std::ptrdiff_t>(header));
    out.push_back(static_cast<std::uint8_t>(rtuReply.size() - header));
    out.insert(out.end(), rtuReply.begin() + static_cast<std::ptrdiff_t>(header), rtuReply.end());
    return out;
}

Bytes hartShortReply(std::uint8_t addressByte, std::uint8_t command, const Bytes& data,
                     const ModemFraming& modem) {
    // The byte count includes two status bytes, sent as zeros; the checksum covers the frame but
    // not the lead-in.
    Bytes frame{kHartShortFromSlave, addressByte, command, static_cast<std::uint8_t>(data.size() + 2), 0, 0};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(hartChecksum(frame.data(), frame.size()));
    Bytes out = modemLeadIn(modem);
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

Bytes hartLongReply(const std::array<std::uint8_t, 5>& address, std::uint8_t command, const Bytes& data,
                    const ModemFraming& modem) {
    Bytes frame{kHartLongFromSlave};
    frame.insert(frame.end(), address.begin(), address.end());
    frame.push_back(command);
    frame.push_back(static_cast<std::uint8_t>(data.size() + 2));
    frame.push_back(0);
    frame.push_back(0);
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(hartChecksum(frame.data(), frame.size()));
    Bytes out = modemLeadIn(modem);
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

}  // namespace sensorsim
