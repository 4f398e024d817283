// The simulator's reading of request frames and its reply framing, checked against the byte
// layouts the link sends and expects.
#include "sensorsim/frame.h"

#include <gtest/gtest.h>

#include <string>

namespace sensorsim {
namespace {

Bytes withCrc(Bytes b) {
    // appendCrc adds the Modbus CRC with its low byte first, as the CRC test checks.
    appendCrc(b);
    return b;
}

Bytes preamble(Bytes b, int n = 5) {
    // Puts n bytes of 0xFF in front of the frame, five by default.
    b.insert(b.begin(), static_cast<std::size_t>(n), 0xFF);
    return b;
}

Bytes withXor(Bytes b, std::size_t from) {
    // The checksum covers the bytes from `from` to the end and is added as one trailing byte; the
    // cases pass 0, so it starts at the first byte.
    b.push_back(hartChecksum(b.data() + from, b.size() - from));
    return b;
}

TEST(ModbusCrc, MatchesTheStandardCheckValues) {
    const std::string check = "123456789";
    // "123456789" is the usual check string for CRC-16/MODBUS, and 0x4B37 is its result.
    EXPECT_EQ(modbusCrc(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0x4B37);
    const std::string abc = "abc";
    EXPECT_EQ(modbusCrc(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()), 0x5749);
    const Bytes frame = withCrc({0x01, 0x03, 0x00, 0x05, 0x00, 0x01});
    EXPECT_EQ(frame[6], 0x94);  // low byte first on the wire
    EXPECT_EQ(frame[7], 0x0B);
    // Running the CRC over a frame that ends in its own CRC gives 0, which is how a received frame
    // is checked.
    EXPECT_EQ(modbusCrc(frame.data(), frame.size()), 0);
}

// One expected parse; consumed is how many bytes parseRequest takes, and the fields after it are
// compared only when the status is Frame.
struct ParseCase {
    const char* name;
    Bytes bytes;
    ParseStatus status;
    std::size_t consumed;
    RequestKind kind;
    Framing framing;
    int address;   // Modbus address or HART polling address
    int function;  // Modbus function or HART command
    int start;
    int count;
};

// The unwrapped write as the wrap's CRC covers it: address 0xFE, function 16, start 93, count 1
// and value 3, with no byte count; bytes 6 and 7 are the value and bytes 8 and 9 the CRC.
const Bytes kWrappedWriteInner = withCrc({0xFE, 0x10, 0x00, 0x5D, 0x00, 0x01, 0x00, 0x03});

const ParseCase kParseCases[] = {
    {"plain read", withCrc({0x01, 0x03, 0x00, 0x05, 0x00, 0x01}), ParseStatus::Frame, 8, RequestKind::Modbus,
     Framing::Plain, 1, 3, 5, 1},
    {"read at 255", withCrc({0xFF, 0x03, 0x01, 0x7A, 0x00, 0x01}), ParseStatus::Frame, 8, RequestKind::Modbus,
     Framing::Plain, 255, 3, 378, 1},
    {"write of two", withCrc({0x07, 0x10, 0xFD, 0xFE, 0x00, 0x02, 0x04, 0x00, 0x18, 0x00, 0x19}),
     ParseStatus::Frame, 13, RequestKind::Modbus, Framing::Plain, 7, 16, 0xFDFE, 2},
    {"signal with scale 7", withCrc({0x02, 0x21, 0x00, 0x07, 0x00, 0x00}), ParseStatus::Frame, 8,
     RequestKind::Modbus, Framing::Plain, 2, 33, 7, 0},
    {"tracking", withCrc({0x02, 0x14, 0x00, 0x00, 0x00, 0x00}), ParseStatus::Frame, 8, RequestKind::Modbus,
     Framing::Plain, 2, 20, 0, 0},
    {"bad crc",
     {0x01, 0x03, 0x00, 0x05, 0x00, 0x01, 0x94, 0x0C},
     ParseStatus::BadCheck,
     8,
     RequestKind::Modbus,
     Framing::Plain,
     0,
     0,
     0,
     0},
    {"byte count that does not fit", withCrc({0x01, 0x10, 0x00, 0x05, 0x00, 0x01, 0x04, 0x00, 0x01}),
     ParseStatus::Garbage, 1, RequestKind::Modbus, Framing::Plain, 0, 0, 0, 0},
    {"unknown function", withCrc({0x01, 0x04, 0x00, 0x05, 0x00, 0x01}), ParseStatus::Garbage, 1,
     RequestKind::Modbus, Framing::Plain, 0, 0, 0, 0},
    {"read cut short",
     {0x01, 0x03, 0x00, 0x05},
     ParseStatus::NeedMore,
     0,
     RequestKind::Modbus,
     Framing::Plain,
     0,
     0,
     0,
     0},
    {"read behind the modem", preamble(withCrc({0xFE, 0x03, 0x00, 0x05, 0x00, 0x01})), ParseStatus::Frame, 13,
     RequestKind::Modbus, Framing::Modem, 254, 3, 5, 1},
    // FF x5, 0x86, the header, 2 bytes follow (the CRC of the unwrapped frame).
    {"wrapped read",
     [] {
         // The plain RTU frame is built only for its CRC bytes, rtu[6] and rtu[7].
         Bytes rtu = withCrc({0xFE, 0x03, 0x00, 0x05, 0x00, 0x01});
         Bytes b{0x86, 0xFE, 0x03, 0x00, 0x05, 0x00, 0x01, 0x02, rtu[6], rtu[7]};
         // Five preamble bytes plus ten give the 15 bytes consumed.
         return preamble(b);
     }(),
     ParseStatus::Frame, 15, RequestKind::Modbus, Framing::ModemWrapped, 254, 3, 5, 1},
    // The wrapped write carries no byte count; the CRC covers the frame without it.
    {"wrapped write",
     [] {
         const Bytes& r = kWrappedWriteInner;
         // 0x04 counts the two value bytes and the two CRC bytes that follow; with the preamble
         // that is 5 + 12 = 17 bytes.
         Bytes b{0x86, 0xFE, 0x10, 0x00, 0x5D, 0x00, 0x01, 0x04, r[6], r[7], r[8], r[9]};
         return preamble(b);
     }(),
     ParseStatus::Frame, 17, RequestKind::Modbus, Framing::ModemWrapped, 254, 16, 93, 1},
    {"HART command 0", preamble(withXor({0x02, 0x80 + 3, 0x00, 0x00}, 0)), ParseStatus::Frame, 10,
     RequestKind::HartShort, Framing::Modem, 3, 0, 0, 0},
    {"HART command 0, bad checksum", preamble({0x02, 0x80, 0x00, 0x00, 0x83}), ParseStatus::BadCheck, 10,
     RequestKind::HartShort, Framing::Modem, 0, 0, 0, 0},
    {"HART command 128",
     preamble(withXor({0x82, 0xBE, 0x10, 0x00, 0x10, 0x01, 0x80, 0x04, 0x07, 0x1A, 0x38, 0x0A}, 0)),
     ParseStatus::Frame, 18, RequestKind::HartLong, Framing::Modem, 0, 128, 0, 0},
    {"preamble alone", preamble({}, 4), ParseStatus::NeedMore, 0, RequestKind::Modbus, Framing::Plain, 0, 0,
     0, 0},
};

TEST(ParseRequest, ReadsEveryFrameTheLinkSends) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        // Each case is parsed from its first byte with its whole buffer; on Garbage one byte is
        // consumed and on NeedMore none.
        const ParseResult r = parseRequest(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(r.status, c.status);
        EXPECT_EQ(r.consumed, c.consumed);
        // Only a Frame carries a request whose fields are worth comparing.
        if (r.status != ParseStatus::Frame) continue;
        const Request& q = r.request;
        EXPECT_EQ(q.kind, c.kind);
        EXPECT_EQ(q.framing, c.framing);
        if (q.kind == RequestKind::Modbus) {
            EXPECT_EQ(q.address, c.address);
            EXPECT_EQ(q.function, c.function);
            EXPECT_EQ(q.start, c.start);
            EXPECT_EQ(q.count, c.count);
        } else {
            // For HART requests the function column holds the command, and the address column
            // holds the polling address, which only a short frame carries.
            EXPECT_EQ(q.hartCommand, c.function);
            if (q.kind == RequestKind::HartShort) {
                EXPECT_EQ(q.pollingAddress, c.address);
            }
        }
    }
}

TEST(ParseRequest, WriteValuesComeOutWithAndWithoutTheWrap) {
    const Bytes plain = withCrc({0x07, 0x10, 0x00, 0x5D, 0x00, 0x02, 0x04, 0x12, 0x34, 0xAB, 0xCD});
    ParseResult r = parseRequest(plain.data(), plain.size());
    ASSERT_EQ(r.status, ParseStatus::Frame);
    EXPECT_EQ(r.request.values, (std::vector<std::uint16_t>{0x1234, 0xABCD}));

    // Index 11 is the "wrapped write" case, so reordering kParseCases breaks this; its inner write
    // carries the single value 3.
    const ParseCase& wrapped = kParseCases[11];
    r = parseRequest(wrapped.bytes.data(), wrapped.bytes.size());
    ASSERT_EQ(r.status, ParseStatus::Frame);
    EXPECT_EQ(r.request.values, (std::vector<std::uint16_t>{3}));
}

// The link takes a reply from behind the modem apart like this: up to five leading bytes that
// are not 0xFF, up to six 0xFF; with the wrap the first byte and the byte at position 2 (read)
// or 6 (write). What is left must be the plain RTU reply.
Bytes unwrapAsTheLinkDoes(Bytes b, bool wrapped) {
    // i ends just past the leading non-0xFF bytes, at most five of them.
    std::size_t i = 0;
    while (i < 5 && i < b.size() && b[i] != 0xFF) ++i;
    std::size_t ff = 0;
    while (ff < 6 && i + ff < b.size() && b[i + ff] == 0xFF) ++ff;
    // At least three 0xFF must be left after the leading bytes for the reply to count as framed.
    EXPECT_GE(ff, 3u);
    b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(i + ff));
    if (wrapped) {
        b.erase(b.begin());
        // With the wrap's first byte gone, b[1] is the function: for a write (16) the byte at 6 is
        // removed, otherwise the one at 2.
        b.erase(b.begin() + (b[1] == 16 ? 6 : 2));
    }
    return b;
}

TEST(ModemReply, UnwrapsToThePlainReply) {
    const Bytes read = modbusReadReply(254, {350, 0x1234});
    const Bytes write = modbusWriteReply(254, 93, 1);
    // Three ModemFraming settings, each with both reply kinds and both framings, must all unwrap
    // back to the same RTU reply.
    for (const ModemFraming modem : {ModemFraming{2, 5}, ModemFraming{0, 3}, ModemFraming{5, 6}}) {
        for (const Bytes& rtu : {read, write}) {
            EXPECT_EQ(unwrapAsTheLinkDoes(modemReply(rtu, Framing::Modem, modem), false), rtu);
            EXPECT_EQ(unwrapAsTheLinkDoes(modemReply(rtu, Framing::ModemWrapped, modem), true), rtu);
        }
    }
    // Plain framing hands the reply back unchanged.
    EXPECT_EQ(modemReply(read, Framing::Plain, {}), read);
}

}  // namespace
}  // namespace sensorsim
