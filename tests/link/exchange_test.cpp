// One exchange apart from the port: request frames byte for byte (checked against the
// simulator's independent parser), reply times, and reply checks over scripted replies.
#include "link/exchange.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "sensorsim/frame.h"
#include "sensorsim/sensor.h"

namespace {

using sensorsim::Bytes;

// Builds a request of kind nk for device nd, starting at register adr and covering nreg registers;
// every other field keeps the titem's default.
titem request(int nk, int nd, int adr = 0, int nreg = 0) {
    titem it;
    it.nk = nk;
    it.nd = nd;
    it.adr = adr;
    it.nreg = nreg;
    return it;
}

// RS-485 at a chosen speed with both flags off; modem() below runs at 1200 baud with the second
// flag set, and its argument, the third flag, picks the wrapped framing.
LinkMode rs485(std::uint32_t baud = 9600) {
    return {baud, false, false};
}
LinkMode modem(bool wrap) {
    return {1200, true, wrap};
}

// The CRC comes from the simulator, so the expected frames do not rely on the code under test for
// their checksums.
Bytes withCrc(Bytes b) {
    sensorsim::appendCrc(b);
    return b;
}

// buildRequestFrame returns how many bytes it wrote into the exchange-sized buffer; a frame it
// refuses comes back as an empty Bytes.
Bytes frameOf(const titem& it, const LinkMode& mode, HartAddress hart = {}) {
    std::uint8_t out[kExchangeBuffer];
    const int n = buildRequestFrame(it, mode, hart, out);
    return Bytes(out, out + n);
}

TEST(RequestFrame, EveryKindByteForByte) {
    titem write = request(reqkind::kWrite, 1, 0x0102, 2);
    write.mas[0] = 0xA1B2;
    write.mas[1] = 0x0304;
    titem spectrum = request(reqkind::kSpectrum8, 7);
    spectrum.massp = 3;
    titem signal = request(reqkind::kSignal, 7);
    signal.massig = 9;
    titem tracking = request(reqkind::kTracking, 7);
    tracking.massig = 9;  // kept with the request, not sent
    titem hart0 = request(reqkind::kHart0, 5);
    titem hart128 = request(reqkind::kHart128, 0, 0x0711);
    hart128.mas[0] = 0x1234;
    titem fskRead = request(reqkind::kRead, 254, 5, 1);
    titem fskWrite = request(reqkind::kWrite, 254, 93, 1);
    fskWrite.mas[0] = 3;

    struct Case {
        const char* what;
        titem item;
        LinkMode mode;
        Bytes expect;
    };
    // A Modbus read is the address, function 3, then start and count high byte first, then the
    // CRC: 300 registers give count bytes 0x01 0x2C. The write adds a byte count of 4 and each
    // value high byte first. Spectrum and signal put massp or massig where the start goes, and
    // tracking sends zeros.
    const std::vector<Case> cases = {
        {"read", request(reqkind::kRead, 1, 5, 1), rs485(), withCrc({1, 3, 0, 5, 0, 1})},
        {"read of many registers", request(reqkind::kRead, 2, 0x1234, 300), rs485(),
         withCrc({2, 3, 0x12, 0x34, 0x01, 0x2C})},
        {"write", write, rs485(), withCrc({1, 0x10, 1, 2, 0, 2, 4, 0xA1, 0xB2, 3, 4})},
        {"8-bit spectrum", spectrum, rs485(), withCrc({7, 2, 0, 3, 0, 0})},
        {"signal", signal, rs485(), withCrc({7, 0x21, 0, 9, 0, 0})},
        {"tracking", tracking, rs485(), withCrc({7, 0x14, 0, 0, 0, 0})},
        {"read behind the modem", fskRead, modem(false),
         [] {
             // Behind the modem, the plain frame follows five 0xFF bytes.
             Bytes b(5, 0xFF);
             const Bytes f = withCrc({254, 3, 0, 5, 0, 1});
             b.insert(b.end(), f.begin(), f.end());
             return b;
         }()},
        {"wrapped read", fskRead, modem(true),
         [] {
             // The wrapped form puts 0x86 after the 0xFF bytes and, after the six header bytes,
             // one byte counting what follows: 2 for a read, just the CRC. That CRC is taken over
             // the frame without the counting byte.
             const Bytes f = withCrc({254, 3, 0, 5, 0, 1});
             return Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x86, 254, 3, 0, 5, 0, 1, 2, f[6], f[7]};
         }()},
        {"wrapped write", fskWrite, modem(true),
         [] {
             // For the write, the counting byte is 4, covering the value 0x0003 and the CRC; the
             // Modbus byte count is left out of both the frame and the CRC.
             const Bytes f = withCrc({254, 0x10, 0, 93, 0, 1, 0, 3});
             return Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x86, 254, 0x10, 0, 93, 0, 1, 4, 0, 3, f[8], f[9]};
         }()},
        {"HART command 0",
         hart0,
         modem(false),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x85, 0x00, 0x00, 0x02 ^ 0x85}},
        {"HART command 128", hart128, modem(false),
         [] {
             // Command 0 above is start byte 0x02, 0x85 for polling address 5, command 0, byte
             // count 0 and the XOR of the two bytes before. The long frame here is start byte
             // 0x82, the address BE 01 00 10 05 built from {0xBE01, 0x1005}, command 0x80, byte
             // count 4, then adr 0x0711 and mas[0] 0x1234.
             Bytes b{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x82, 0xBE, 0x01, 0x00,
                     0x10, 0x05, 0x80, 0x04, 0x07, 0x11, 0x12, 0x34};
             // The checksum spans the twelve bytes from the start byte to the last data byte,
             // leaving out the five-byte preamble.
             b.push_back(sensorsim::hartChecksum(b.data() + 5, 12));
             return b;
         }()},
    };
    for (const Case& c : cases) {
        // Every case is built with the same HartAddress; only the HART frames show it.
        const Bytes got = frameOf(c.item, c.mode, {0xBE01, 0x1005});
        EXPECT_EQ(got, c.expect) << c.what;
    }
    // Without an address the wrapped read still has its 15 bytes, so this Modbus frame does not
    // depend on the address.
    EXPECT_EQ(frameOf(fskRead, modem(true)).size(), 15u);
}

// The simulator parses requests on its own; what we send must be what it understands.
TEST(RequestFrame, TheSimulatorsParserReadsOurModbusFrames) {
    // The values 1, 0xFFFF and 0x8000 check that no value loses its high byte or top bit on the
    // way.
    titem write = request(reqkind::kWrite, 9, 400, 3);
    write.mas[0] = 1;
    write.mas[1] = 0xFFFF;
    write.mas[2] = 0x8000;
    const struct {
        titem item;
        LinkMode mode;
        sensorsim::Framing framing;
    } cases[] = {
        {request(reqkind::kRead, 9, 319, 12), rs485(), sensorsim::Framing::Plain},
        {write, rs485(), sensorsim::Framing::Plain},
        {request(reqkind::kRead, 254, 319, 12), modem(false), sensorsim::Framing::Modem},
        {request(reqkind::kRead, 254, 319, 12), modem(true), sensorsim::Framing::ModemWrapped},
        {write, modem(false), sensorsim::Framing::Modem},
        {write, modem(true), sensorsim::Framing::ModemWrapped},
    };
    for (const auto& c : cases) {
        const Bytes f = frameOf(c.item, c.mode);
        // The simulator must take the whole frame as one request with nothing left over, and read
        // back each field; for modem frames it must also read back the framing that produced it.
        const sensorsim::ParseResult r = sensorsim::parseRequest(f.data(), f.size());
        ASSERT_EQ(r.status, sensorsim::ParseStatus::Frame) << "kind " << c.item.nk;
        EXPECT_EQ(r.consumed, f.size());
        EXPECT_EQ(r.request.framing, c.framing);
        EXPECT_EQ(r.request.address, c.item.nd);
        EXPECT_EQ(r.request.function, c.item.nk);
        EXPECT_EQ(r.request.start, c.item.adr);
        EXPECT_EQ(r.request.count, c.item.nreg);
        if (c.item.nk == reqkind::kWrite) {
            EXPECT_EQ(r.request.values, (std::vector<std::uint16_t>{1, 0xFFFF, 0x8000}));
        }
    }
}

TEST(RequestFrame, AWriteThatWouldNotFitIsNotBuilt) {
    // A wrapped write of kMaxWriteRegisters still builds: five 0xFF bytes, 0x86 and the counting
    // byte, six header bytes, two CRC bytes and two bytes per value, 2N+15 in all.
    EXPECT_EQ(frameOf(request(reqkind::kWrite, 1, 0, kMaxWriteRegisters), modem(true)).size(),
              static_cast<std::size_t>(2 * kMaxWriteRegisters + 8 + 5 + 2));
    // One register more is refused even on RS-485, the framing with the fewest extra bytes.
    EXPECT_TRUE(frameOf(request(reqkind::kWrite, 1, 0, kMaxWriteRegisters + 1), rs485()).empty());
    EXPECT_TRUE(frameOf(request(99, 1), rs485()).empty()) << "an unknown kind sends nothing";
}

TEST(ReplyTime, MatchesTheFormulaForEveryKind) {
    struct Case {
        const char* what;
        titem item;
        LinkMode mode;
        int delay;
        int expectMs;
    };
    const Case cases[] = {
        {"one register, 9600", request(reqkind::kRead, 1, 5, 1), rs485(), 50, 84},
        {"ten registers, 19200", request(reqkind::kRead, 1, 5, 10), rs485(19200), 50, 78},
        {"one register, 1200 behind the modem", request(reqkind::kRead, 254, 5, 1), modem(false), 50, 402},
        {"one register, wrapped", request(reqkind::kRead, 254, 5, 1), modem(true), 50, 418},
        {"one-register write, 32.5 rounds to 32", request(reqkind::kWrite, 1, 5, 1), rs485(), 50, 87},
        {"signal, 9600", request(reqkind::kSignal, 1), rs485(), 50, 711},
        {"signal, 115200", request(reqkind::kSignal, 1), rs485(115200), 50, 105},
        {"8-bit spectrum", request(reqkind::kSpectrum8, 1), rs485(), 50, 450},
        {"tracking", request(reqkind::kTracking, 1), rs485(), 0, 769},
        {"HART command 0", request(reqkind::kHart0, 0, 0, 35), modem(false), 50, 1610},
        {"HART command 128", request(reqkind::kHart128, 0, 0, 20), modem(false), 50, 1594},
        {"one register, 115200 without extra time", request(reqkind::kRead, 1, 5, 1), rs485(115200), 0, 3},
    };
    // The length handed over is that of the real frame, so the modem's 0xFF bytes and the wrapping
    // enter the time: 402 ms for the plain modem read against 418 ms wrapped.
    for (const Case& c : cases) {
        const int n = static_cast<int>(frameOf(c.item, c.mode).size());
        EXPECT_EQ(replyTimeMs(c.item.nk, n, c.item.nreg, c.mode.baud, c.delay), c.expectMs) << c.what;
    }
}

// A reader that hands out scripted pieces, one a read, as the port would.
class ScriptedPort {
public:
    explicit ScriptedPort(std::deque<Bytes> pieces) : pieces_(std::move(pieces)) {}
    // Each call of the reader takes the next piece, copies up to size+20 bytes of it and reports
    // success only if at least size bytes came. With no pieces left it gives len 0 and false. The
    // lambda holds this, so the port must outlive every use of its reader.
    ReplyReader reader() {
        return [this](std::uint8_t* buf, std::uint32_t size, int& len) {
            ++reads;
            len = 0;
            if (pieces_.empty()) return false;
            Bytes piece = pieces_.front();
            pieces_.pop_front();
            const std::size_t n = std::min<std::size_t>(piece.size(), size + 20);
            std::copy(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n), buf);
            len = static_cast<int>(n);
            return len >= static_cast<int>(size);
        };
    }
    // Counts reader calls, including those that found no piece.
    int reads = 0;

private:
    std::deque<Bytes> pieces_;
};

// Modem framing of a scripted reply: junk bytes first, then preamble bytes, then the frame.
sensorsim::ModemFraming lead(int junk, int preamble) {
    return {junk, preamble};
}

TEST(ReplyCheck, ModbusReadsAndWrites) {
    const Bytes good = sensorsim::modbusReadReply(1, {0x1234, 0xABCD});
    Bytes badCrc = good;
    badCrc.back() ^= 0x01;
    const Bytes wrongAddress = sensorsim::modbusReadReply(2, {0x1234, 0xABCD});
    const Bytes wrapped = sensorsim::modemReply(sensorsim::modbusReadReply(254, {0x1234, 0xABCD}),
                                                sensorsim::Framing::ModemWrapped, lead(2, 5));
    const Bytes behindModem = sensorsim::modemReply(sensorsim::modbusReadReply(254, {0x1234, 0xABCD}),
                                                    sensorsim::Framing::Modem, lead(5, 6));
    const Bytes shortPreamble = sensorsim::modemReply(sensorsim::modbusReadReply(254, {0x1234, 0xABCD}),
                                                      sensorsim::Framing::Modem, lead(1, 2));
    const Bytes written = sensorsim::modbusWriteReply(1, 93, 1);
    const Bytes writtenWrapped = sensorsim::modemReply(sensorsim::modbusWriteReply(254, 93, 1),
                                                       sensorsim::Framing::ModemWrapped, lead(2, 5));
    struct Case {
        const char* what;
        int nk;
        int nd;
        LinkMode mode;
        std::deque<Bytes> pieces;
        int status;
        bool dataCopied;
    };
    const Case cases[] = {
        {"good read", reqkind::kRead, 1, rs485(), {good}, 0, true},
        {"read with a bad CRC keeps its data", reqkind::kRead, 1, rs485(), {badCrc}, 2, true},
        {"reply from another address", reqkind::kRead, 1, rs485(), {wrongAddress}, 2, true},
        {"read without reply", reqkind::kRead, 1, rs485(), {}, 1, false},
        {"reply too short to count",
         reqkind::kRead,
         1,
         rs485(),
         {Bytes(good.begin(), good.begin() + 5)},
         1,
         false},
        {"wrapped read behind modem junk", reqkind::kRead, 254, modem(true), {wrapped}, 0, true},
        {"five junk bytes and six preamble bytes", reqkind::kRead, 254, modem(false), {behindModem}, 0, true},
        {"two preamble bytes are too few", reqkind::kRead, 254, modem(false), {shortPreamble}, 2, true},
        {"modem reply in two pieces",
         reqkind::kRead,
         254,
         modem(false),
         {Bytes(behindModem.begin(), behindModem.begin() + 14),
          Bytes(behindModem.begin() + 14, behindModem.end())},
         0,
         true},
        {"good write", reqkind::kWrite, 1, rs485(), {written}, 0, false},
        {"write without reply", reqkind::kWrite, 1, rs485(), {}, 1, false},
        {"write with a bad CRC",
         reqkind::kWrite,
         1,
         rs485(),
         {[&] {
             Bytes b = written;
             b[6] ^= 0x01;
             return b;
         }()},
         2,
         false},
        {"wrapped write", reqkind::kWrite, 254, modem(true), {writtenWrapped}, 0, false},
    };
    // Status 1 means no reply, or one too short to check. Status 2 is a reply that came but fails
    // a check such as the CRC, the address or the modem preamble; a read's data is still copied in
    // that case.
    for (const Case& c : cases) {
        // Reads ask for two registers at 93 to match the two-value replies; writes ask for one
        // register at 93, as modbusWriteReply echoes.
        titem it = request(c.nk, c.nd, 93, c.nk == reqkind::kRead ? 2 : 1);
        // Each case gets a fresh port, so a split reply is handed over in two reads that
        // checkReply joins, like the modem reply cut after 14 bytes.
        ScriptedPort port(c.pieces);
        // link_err starts at 7, so both results checked below, 8 and 0, must be written by
        // checkReply.
        ReplyState state{7, {}};
        EXPECT_EQ(checkReply(it, c.mode, port.reader(), state), c.status) << c.what;
        // Writes carry no data, and their link_err is not checked in this test.
        if (c.nk != reqkind::kRead) continue;
        EXPECT_EQ(state.link_err, c.status == 1 ? 8 : 0) << c.what;
        if (c.dataCopied) {
            EXPECT_EQ(it.mas[0], 0x1234) << c.what;
            EXPECT_EQ(it.mas[1], 0xABCD) << c.what;
        } else {
            EXPECT_EQ(it.mas[1], 0xDEDE) << c.what << ": the filler shows where nothing came";
        }
    }
}

TEST(ReplyCheck, EchoDataIsCopiedByteForByteWhateverTheStatus) {
    // The reply fills all kSignalLength bytes with 0x40 after address 3 and a function byte that
    // does not match.
    Bytes signal(sensorsim::kSignalLength, 0x40);
    signal[0] = 3;
    signal[1] = 0x20;  // not the signal's function code
    titem it = request(reqkind::kSignal, 3);
    ScriptedPort port({signal});
    ReplyState state;
    // The wrong function gives status 2, yet each reply byte still lands in its own mas entry.
    EXPECT_EQ(checkReply(it, rs485(), port.reader(), state), 2);
    EXPECT_EQ(it.mas[1], 0x20);
    EXPECT_EQ(it.mas[508], 0x40) << "all 509 bytes are copied";

    signal[1] = 0x21;
    titem ok = request(reqkind::kSignal, 3);
    ScriptedPort good({signal});
    EXPECT_EQ(checkReply(ok, rs485(), good.reader(), state), 0) << "echo replies carry no CRC check";

    titem none = request(reqkind::kTracking, 3);
    ScriptedPort silent({});
    // A tracking request without a reply gives 1, like the Modbus kinds.
    EXPECT_EQ(checkReply(none, rs485(), silent.reader(), state), 1);
}

TEST(ReplyCheck, HartCommandsSetTheLongAddress) {
    const Bytes identity{254,  0x3E, 0x16, 5, 7, 1, 0x5E, 1,    0, 0x00, 0x10,
                         0x05, 5,    0,    0, 0, 0, 0,    0x3E, 0, 0,    1};
    // The command 0 reply for polling address 5 carries the 22 identity bytes behind two junk
    // bytes and five preamble bytes.
    const Bytes reply0 = sensorsim::hartShortReply(0x85, 0, identity, lead(2, 5));
    Bytes badSum0 = reply0;
    badSum0.back() ^= 0x5A;
    struct Case {
        const char* what;
        int nd;
        Bytes reply;
        int status;
    };
    const Case cases[] = {
        {"good", 5, reply0, 0},
        {"another polling address", 6, reply0, 3},
        {"bad checksum", 5, badSum0, 4},
        {"too short", 5, Bytes(reply0.begin(), reply0.begin() + 31), 1},
    };
    // Status 3 is another polling address, 4 a bad checksum and 1 a reply cut to 31 bytes. Only
    // the missing reply leaves state.hart untouched; the other three still take the long address
    // from the identity.
    for (const Case& c : cases) {
        titem it = request(reqkind::kHart0, c.nd, 0, 35);
        ScriptedPort port({c.reply});
        ReplyState state;
        EXPECT_EQ(checkReply(it, modem(false), port.reader(), state), c.status) << c.what;
        if (c.status == 1) {
            EXPECT_EQ(state.hart.dt, 0) << "a missing reply leaves the address alone";
            continue;
        }
        EXPECT_EQ(state.hart.dt, 0xBE16) << c.what << ": manufacturer and device type";
        EXPECT_EQ(state.hart.zn, 0x1005) << c.what;
        // mas[0] gets the zn half and mas[1] the dt half of the long address.
        EXPECT_EQ(it.mas[0], 0x1005);
        EXPECT_EQ(it.mas[1], 0xBE16);
    }

    const std::array<std::uint8_t, 5> address{0xBE, 0x16, 0x00, 0x10, 0x05};
    // A command 128 reply from the long address BE 16 00 10 05, with four data bytes.
    const Bytes reply128 = sensorsim::hartLongReply(address, 128, {0x07, 0x11, 0x12, 0x34}, lead(2, 5));
    Bytes badSum128 = reply128;
    badSum128.back() ^= 0x5A;
    const struct {
        const char* what;
        HartAddress hart;
        Bytes reply;
        int status;
    } longCases[] = {
        {"good", {0xBE16, 0x1005}, reply128, 0},
        {"another device", {0xBE16, 0x1006}, reply128, 3},
        {"bad checksum", {0xBE16, 0x1005}, badSum128, 4},
        {"too short", {0xBE16, 0x1005}, Bytes(reply128.begin(), reply128.begin() + 17), 1},
    };
    for (const auto& c : longCases) {
        titem it = request(reqkind::kHart128, 0, 0x0711, 20);
        ScriptedPort port({c.reply});
        // checkReply compares the reply's address with the one held in state, so expecting 0x1006
        // against a reply from 0x1005 gives 3.
        ReplyState state{0, c.hart};
        EXPECT_EQ(checkReply(it, modem(false), port.reader(), state), c.status) << c.what;
    }
}

// replyShape works out, from the request and the framing, what the reply must hold; replyComplete
// then says whether the bytes received so far are enough.
TEST(ReplyComplete, WholeWhenTheCheckWouldHaveItsBytes) {
    const Bytes read = sensorsim::modbusReadReply(1, {0x1234, 0xABCD});
    const Bytes write = sensorsim::modbusWriteReply(1, 93, 1);
    // An exception reply with its CRC is five bytes, shorter than the read's normal reply, and it
    // counts as whole only while its CRC holds.
    const Bytes exception = withCrc({1, 0x83, 0x02});
    const Bytes behindModem = sensorsim::modemReply(sensorsim::modbusReadReply(254, {0x1234, 0xABCD}),
                                                    sensorsim::Framing::Modem, lead(5, 6));
    const Bytes wrapped = sensorsim::modemReply(sensorsim::modbusReadReply(254, {0x1234, 0xABCD}),
                                                sensorsim::Framing::ModemWrapped, lead(2, 5));
    const Bytes identity(22, 0x11);
    const Bytes hart0 = sensorsim::hartShortReply(0x80, 0, identity, lead(2, 5));
    const std::array<std::uint8_t, 5> address{0xBE, 0x16, 0x00, 0x10, 0x05};
    const Bytes hart128 = sensorsim::hartLongReply(address, 128, {0x07, 0x11, 0x12, 0x34}, lead(0, 3));
    const Bytes signal(sensorsim::kSignalLength, 0x21);
    struct Case {
        const char* what;
        titem item;
        LinkMode mode;
        Bytes reply;
    };
    const Case cases[] = {
        {"read", request(reqkind::kRead, 1, 93, 2), rs485(), read},
        {"write", request(reqkind::kWrite, 1, 93, 1), rs485(), write},
        {"exception reply to a read", request(reqkind::kRead, 1, 93, 2), rs485(), exception},
        {"read behind junk and preamble", request(reqkind::kRead, 254, 93, 2), modem(false), behindModem},
        {"wrapped read", request(reqkind::kRead, 254, 93, 2), modem(true), wrapped},
        {"HART command 0", request(reqkind::kHart0, 0, 0, 35), modem(false), hart0},
        {"HART command 128", request(reqkind::kHart128, 0, 0x0711, 20), modem(false), hart128},
        {"signal", request(reqkind::kSignal, 1), rs485(), signal},
    };
    for (const Case& c : cases) {
        const ReplyShape shape = replyShape(c.item, c.mode);
        // Every prefix must keep the wait going and only the full reply ends it, so none of these
        // replies is cut short or waited on past its end.
        for (std::size_t n = 0; n < c.reply.size(); ++n)
            EXPECT_FALSE(replyComplete(shape, c.reply.data(), n)) << c.what << ", " << n << " bytes";
        EXPECT_TRUE(replyComplete(shape, c.reply.data(), c.reply.size())) << c.what;
    }
    Bytes badException = exception;
    badException.back() ^= 1;
    EXPECT_FALSE(
        replyComplete(replyShape(request(reqkind::kRead, 1, 93, 2), rs485()), badException.data(), 5))
        << "five bytes that are no exception reply keep the wait";
    EXPECT_FALSE(replyComplete(replyShape(request(99, 1), rs485()), read.data(), read.size()))
        << "a kind without a known reply waits its full time";
}

TEST(ReplyCheck, AWriteReplyMustEchoItsOwnRegisterAndCount) {
    const struct {
        const char* what;
        Bytes reply;
        int status;
    } cases[] = {
        {"its own echo", sensorsim::modbusWriteReply(1, 93, 1), rezstatus::kOk},
        {"another register's echo", sensorsim::modbusWriteReply(1, 94, 1), rezstatus::kBadReply},
        {"another count", sensorsim::modbusWriteReply(1, 93, 2), rezstatus::kBadReply},
    };
    // A reply whose CRC holds is still rejected when its register or count differs from the
    // request's 93 and 1.
    for (const auto& c : cases) {
        titem it = request(reqkind::kWrite, 1, 93, 1);
        ScriptedPort port({c.reply});
        ReplyState state;
        EXPECT_EQ(checkReply(it, rs485(), port.reader(), state), c.status) << c.what;
    }
}

}  // namespace
