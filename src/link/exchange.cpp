#include "link/exchange.h"

#include <algorithm>
#include <cstring>

#include "link/tcom.h"
#include "platform/clock.h"
#include "platform/delphi.h"

namespace {

constexpr std::uint8_t kPreambleByte = 0xFF;
constexpr int kPreambleLength = 5;
constexpr std::uint8_t kModbusWrap = 0x86;
constexpr int kWrapCountPosition = 12;  // after the preamble, the wrap byte and the six header bytes
constexpr std::uint8_t kHartShortDelimiter = 0x02;
constexpr std::uint8_t kHartLongDelimiter = 0x82;
constexpr std::uint8_t kHartPrimaryMaster = 0x80;
constexpr std::uint8_t kHartCommand128 = 0x80;
constexpr std::uint8_t kHartCommand128Bytes = 4;

// The modem hands over a reply behind up to five junk bytes and a preamble, of which at least
// three bytes must have come for the frame to be trusted.
constexpr int kMaxJunkBytes = 5;
constexpr int kMaxPreambleDropped = 6;
constexpr int kMinPreambleSeen = 3;
// A modem reply still missing bytes gets this long per missing byte before the rest is read
// (a byte takes 9 ms at 1200 Bd, the modem hands them over in bursts).
constexpr int kMissingBytePauseMs = 20;

// Lengths the reply checks expect.
constexpr int kMaxReadReply = 900;
constexpr int kReadFillBytes = 501;  // filler a missing reply leaves in the read data
constexpr std::uint8_t kReadFiller = 0xDE;
constexpr int kWriteReply = 8;
constexpr int kModemExtra = 3;  // preamble bytes counted into the expected length
// A Modbus exception reply: address, function with its high bit, exception code, CRC.
constexpr int kExceptionReply = 5;
constexpr int kWrapExtra = 2;  // the wrap byte and the count byte
constexpr int kMinReadReply = 6;
constexpr int kHart0Request = 40;
constexpr int kHart0MinReply = 32;
constexpr int kHart128Request = 25;
constexpr int kHart128MinReply = 18;

// Reply times: a character takes 12.5 units of 0.1 ms at 9600 Bd (the formulas are written for
// that speed and scaled by baud / 9600), plus a fixed 10 ms and 5 ms for the sensor to answer.
struct EchoKind {
    int nk;
    int replyBytes;     // reply length the time is reckoned for
    int expectedBytes;  // reply length the check reads
    std::uint8_t function;
};
constexpr EchoKind kEchoKinds[] = {
    {reqkind::kSpectrum8, 300, 223, 0x02},
    {reqkind::kTracking, 595, 588, 0x14},
    {reqkind::kSignal, 509, 509, 0x21},
};
constexpr int kHart0RequestBytes = 10;
constexpr int kHart128RequestBytes = 18;
constexpr int kHart128ReplyBytes = 25;

const EchoKind* echoKind(int nk) {
    for (const EchoKind& e : kEchoKinds)
        if (e.nk == nk) return &e;
    return nullptr;
}

std::uint8_t hi(int v) {
    return static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
std::uint8_t lo(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// Appends the Modbus CRC of out[0..n-1]; returns the new length.
int addCrc(std::uint8_t* out, int n) {
    const std::uint16_t crc = tcom::do_crc(out, n);
    out[n] = hi(crc);
    out[n + 1] = lo(crc);
    return n + 2;
}

std::uint8_t xorOf(const std::uint8_t* b, int from, int to) {
    std::uint8_t x = 0;
    for (int i = from; i <= to; ++i) x ^= b[i];
    return x;
}

int modbusFrame(const titem& it, const LinkMode& mode, std::uint8_t* out) {
    int n = 0;
    out[n++] = lo(it.nd);
    switch (it.nk) {
        case reqkind::kRead:
            out[n++] = 0x03;
            out[n++] = hi(it.adr);
            out[n++] = lo(it.adr);
            out[n++] = hi(it.nreg);
            out[n++] = lo(it.nreg);
            break;
        case reqkind::kWrite:
            out[n++] = 0x10;
            out[n++] = hi(it.adr);
            out[n++] = lo(it.adr);
            out[n++] = 0x00;
            out[n++] = lo(it.nreg);
            // Inside the modem's wrap the count byte of the wrap takes the byte count's place.
            if (!mode.wrapped()) out[n++] = lo(2 * it.nreg);
            for (int i = 0; i < it.nreg; ++i) {
                out[n++] = hi(it.mas[static_cast<std::size_t>(i)]);
                out[n++] = lo(it.mas[static_cast<std::size_t>(i)]);
            }
            break;
        case reqkind::kSpectrum8:
            out[n++] = 0x02;
            out[n++] = 0x00;
            out[n++] = lo(it.massp);
            out[n++] = 0x00;
            out[n++] = 0x00;
            break;
        case reqkind::kTracking:
            out[n++] = 0x14;
            for (int i = 0; i < 4; ++i) out[n++] = 0x00;
            break;
        case reqkind::kSignal:
            out[n++] = 0x21;
            out[n++] = 0x00;
            out[n++] = lo(it.massig);
            out[n++] = 0x00;
            out[n++] = 0x00;
            break;
        default:
            return 0;
    }
    return addCrc(out, n);
}

// Puts the modem's preamble in front of a Modbus frame and, with the wrap, the wrap byte after
// it and the count of the bytes that follow the header.
int addModemFraming(const titem& it, const LinkMode& mode, std::uint8_t* out, int n) {
    std::memmove(out + kPreambleLength, out, static_cast<std::size_t>(n));
    std::memset(out, kPreambleByte, kPreambleLength);
    n += kPreambleLength;
    if (!mode.wrapped()) return n;
    std::memmove(out + kPreambleLength + 1, out + kPreambleLength,
                 static_cast<std::size_t>(n - kPreambleLength));
    out[kPreambleLength] = kModbusWrap;
    ++n;
    std::memmove(out + kWrapCountPosition + 1, out + kWrapCountPosition,
                 static_cast<std::size_t>(n - kWrapCountPosition));
    out[kWrapCountPosition] = lo(it.nk == reqkind::kRead ? 2 : 2 * it.nreg + 2);
    return n + 1;
}

int hartFrame(const titem& it, const HartAddress& hart, std::uint8_t* out) {
    int n = 0;
    for (; n < kPreambleLength; ++n) out[n] = kPreambleByte;
    if (it.nk == reqkind::kHart0) {
        out[n++] = kHartShortDelimiter;
        out[n++] = lo(it.nd + kHartPrimaryMaster);
        out[n++] = 0x00;  // command
        out[n++] = 0x00;  // byte count
    } else {
        out[n++] = kHartLongDelimiter;
        out[n++] = hi(hart.dt);
        out[n++] = lo(hart.dt);
        out[n++] = 0x00;
        out[n++] = hi(hart.zn);
        out[n++] = lo(hart.zn);
        out[n++] = kHartCommand128;
        out[n++] = kHartCommand128Bytes;
        out[n++] = hi(it.adr);
        out[n++] = lo(it.adr);
        out[n++] = hi(it.mas[0]);
        out[n++] = lo(it.mas[0]);
    }
    out[n] = xorOf(out, kPreambleLength, n - 1);
    return n + 1;
}

// Drops the modem's lead-in from the front of the reply: up to five junk bytes, then up to six
// preamble bytes (keeping at least one byte). Returns the preamble bytes dropped.
int dropLeadIn(std::uint8_t* b, int& len) {
    int p = 0;
    while (p < kMaxJunkBytes && p < len && b[p] != kPreambleByte) ++p;
    int ff = 0;
    while (ff < kMaxPreambleDropped && len - p > 1 && b[p] == kPreambleByte) {
        ++p;
        ++ff;
    }
    if (p > 0) {
        std::memmove(b, b + p, static_cast<std::size_t>(std::max(len - p, 0)));
        len = std::max(len - p, 0);
    }
    return ff;
}

void dropAt(std::uint8_t* b, int& len, int pos) {
    if (pos >= len) return;
    std::memmove(b + pos, b + pos + 1, static_cast<std::size_t>(len - pos - 1));
    --len;
}

bool modbusReplyOk(const std::uint8_t* b, int nd, int function, int expected) {
    return b[0] == lo(nd) && b[1] == function && tcom::do_crc(b, expected) == 0;
}

int checkRead(titem& it, const LinkMode& mode, const ReplyReader& rece, ReplyState& st, std::uint8_t* b) {
    int expected = 2 * it.nreg + 5;
    if (mode.modem()) expected += kModemExtra;
    if (mode.wrapped()) expected += kWrapExtra;
    expected = std::min(expected, kMaxReadReply);
    std::memset(b, kReadFiller, kReadFillBytes);
    int status = rezstatus::kOk;
    int len = 0;
    if (!rece(b, static_cast<std::uint32_t>(expected), len) && len < kMinReadReply) {
        status = rezstatus::kNoReply;
        ++st.link_err;
    } else {
        st.link_err = 0;
        if (mode.modem()) {
            if (dropLeadIn(b, len) < kMinPreambleSeen) status = rezstatus::kBadReply;
            expected -= kModemExtra;
            if (mode.wrapped()) {
                dropAt(b, len, 0);
                dropAt(b, len, 2);
                expected -= kWrapExtra;
            }
            if (len <= 0) {
                status = rezstatus::kBadReply;
            } else if (len < expected) {
                platform::preciseWaitMs(kMissingBytePauseMs * (expected - len));
                int more = 0;
                if (!rece(b + len, static_cast<std::uint32_t>(expected - len), more)) {
                    status = rezstatus::kNoReply;
                    ++st.link_err;
                }
                len += more;
            }
        }
        if (!modbusReplyOk(b, it.nd, 3, expected)) status = rezstatus::kBadReply;
    }
    // The data is taken whatever the status: callers look at the status first.
    const int words = std::min({it.nreg, kMaxReadRegisters + 1, kRequestWords});
    for (int i = 0; i < words; ++i)
        it.mas[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(b[3 + 2 * i] << 8 | b[4 + 2 * i]);
    return status;
}

// A write's reply echoes the register and the count it was asked for; another echo answers
// another request (a late reply), not this one.
bool echoesWrite(const std::uint8_t* b, const titem& it) {
    return b[2] == hi(it.adr) && b[3] == lo(it.adr) && b[4] == 0x00 && b[5] == lo(it.nreg);
}

int checkWrite(titem& it, const LinkMode& mode, const ReplyReader& rece, std::uint8_t* b) {
    int expected = kWriteReply;
    if (mode.modem()) expected += kModemExtra;
    if (mode.wrapped()) expected += kWrapExtra;
    std::memset(b, 0, kExchangeBuffer);
    int len = 0;
    if (!rece(b, static_cast<std::uint32_t>(expected), len)) return rezstatus::kNoReply;
    int status = rezstatus::kOk;
    if (mode.modem()) {
        if (dropLeadIn(b, len) < kMinPreambleSeen) status = rezstatus::kBadReply;
        expected -= kModemExtra;
        if (mode.wrapped()) {
            dropAt(b, len, 0);
            dropAt(b, len, 6);
            expected -= kWrapExtra;
        }
    }
    if (!modbusReplyOk(b, it.nd, 16, expected) || !echoesWrite(b, it)) status = rezstatus::kBadReply;
    return status;
}

// Where the frame starts behind the modem's lead-in, as the check drops it: up to five junk
// bytes, then up to six preamble bytes.
std::size_t frameStart(const std::uint8_t* b, std::size_t len) {
    std::size_t p = 0;
    while (p < kMaxJunkBytes && p < len && b[p] != kPreambleByte) ++p;
    for (int ff = 0; ff < kMaxPreambleDropped && p < len && b[p] == kPreambleByte; ++ff) ++p;
    return p;
}

int checkEcho(titem& it, const EchoKind& kind, const ReplyReader& rece, std::uint8_t* b) {
    int len = 0;
    int status = rezstatus::kOk;
    if (!rece(b, static_cast<std::uint32_t>(kind.expectedBytes), len))
        status = rezstatus::kNoReply;
    else if (b[0] != lo(it.nd) || b[1] != kind.function)
        status = rezstatus::kBadReply;
    // One byte a word, whatever the status: the drawing takes the samples as they came.
    for (int i = 0; i < kind.expectedBytes; ++i) it.mas[static_cast<std::size_t>(i)] = b[i];
    return status;
}

int checkHart0(titem& it, const ReplyReader& rece, ReplyState& st, std::uint8_t* b) {
    int len = 0;
    rece(b, kHart0Request, len);
    if (len < kHart0MinReply) return rezstatus::kNoReply;
    int status = rezstatus::kOk;
    if (dropLeadIn(b, len) < kMinPreambleSeen) status = rezstatus::kBadReply;
    if (b[1] - kHartPrimaryMaster != it.nd) status = rezstatus::kWrongHartAddress;
    if (xorOf(b, 0, 27) != b[28]) status = rezstatus::kHartChecksum;
    // The long address is taken whatever the status, as the sensor's identity for command 128.
    st.hart.zn = static_cast<std::uint16_t>(b[16] << 8 | b[17]);
    st.hart.dt = static_cast<std::uint16_t>(((b[7] << 8 | b[8]) & 0x3FFF) + 0x8000);
    it.mas[0] = st.hart.zn;
    it.mas[1] = st.hart.dt;
    return status;
}

int checkHart128(titem& it, const ReplyReader& rece, const ReplyState& st, std::uint8_t* b) {
    int len = 0;
    rece(b, kHart128Request, len);
    if (len < kHart128MinReply) return rezstatus::kNoReply;
    int status = rezstatus::kOk;
    if (dropLeadIn(b, len) < kMinPreambleSeen) status = rezstatus::kBadReply;
    if ((b[1] << 8 | b[2]) != st.hart.dt || (b[4] << 8 | b[5]) != st.hart.zn)
        status = rezstatus::kWrongHartAddress;
    if (xorOf(b, 0, 13) != b[14]) status = rezstatus::kHartChecksum;
    it.mas[0] = 0;
    return status;
}

}  // namespace

ReplyShape replyShape(const titem& item, const LinkMode& mode) {
    return {item.nk, item.nd, item.nreg, mode};
}

int replyMissing(const ReplyShape& s, const std::uint8_t* b, std::size_t len) {
    const bool modbus = s.nk == reqkind::kRead || s.nk == reqkind::kWrite;
    const bool hart = s.nk == reqkind::kHart0 || s.nk == reqkind::kHart128;
    const EchoKind* echo = echoKind(s.nk);
    // A kind whose reply is not known: nothing makes it whole, the wait runs its full time.
    if (!modbus && !hart && !echo) return 1;
    const bool leadIn = hart || (modbus && s.mode.modem());
    const std::size_t p = leadIn ? frameStart(b, len) : 0;
    const std::uint8_t* f = b + p;
    const int n = static_cast<int>(len - p);
    // Behind the modem, bytes that may still be lead-in tell nothing of the frame yet.
    if (leadIn && n == 0) return 1;
    if (hart) {
        const int countAt = (f[0] & 0x80) ? 7 : 3;
        if (n <= countAt) return countAt + 1 - n;
        return std::max(0, countAt + 1 + f[countAt] + 1 - n);
    }
    const int function = echo ? echo->function : (s.nk == reqkind::kRead ? 0x03 : 0x10);
    const bool exception = !s.mode.wrapped() && n >= 2 && f[0] == lo(s.nd) && f[1] == (function | 0x80);
    if (exception && n >= kExceptionReply && tcom::do_crc(f, kExceptionReply) == 0) return 0;
    int expected = 0;
    if (echo) {
        expected = echo->expectedBytes;
    } else if (s.nk == reqkind::kRead) {
        expected = 2 * s.nreg + 5;
        if (s.mode.modem()) expected += kModemExtra;
        if (s.mode.wrapped()) expected += kWrapExtra;
        expected = std::min(expected, kMaxReadReply);
    } else {
        expected = kWriteReply;
        if (s.mode.modem()) expected += kModemExtra;
        if (s.mode.wrapped()) expected += kWrapExtra;
    }
    // The check counts three preamble bytes into the length; the frame is what follows them.
    if (leadIn) expected -= kModemExtra;
    if (exception && n < kExceptionReply) return kExceptionReply - n;
    return std::max(n >= expected ? 0 : 1, expected - n);
}

// The tags of HART frames: their command in the low byte.
constexpr std::uint32_t kHartTag = 0xFEu << 24;

std::uint32_t replyTag(const std::uint8_t* frame, std::size_t len) {
    // Behind the modem's preamble: a HART frame, told by its command (the replies carry no
    // register), or a Modbus frame, wrapped or not.
    constexpr auto kPreamble = static_cast<std::size_t>(kPreambleLength);
    std::size_t p = 0;
    if (len > kPreamble &&
        std::all_of(frame, frame + kPreamble, [](std::uint8_t b) { return b == kPreambleByte; })) {
        p = kPreamble;
        const std::size_t commandAt = frame[p] == kHartShortDelimiter  ? p + 2
                                      : frame[p] == kHartLongDelimiter ? p + 6
                                                                       : 0;
        if (commandAt != 0) return commandAt < len ? kHartTag | frame[commandAt] : 0;
        if (frame[p] == kModbusWrap) ++p;
    }
    // A plain RTU frame: address, function, first register, count.
    const std::uint8_t* f = frame + p;
    if (len < p + 6) return 0;
    const std::uint32_t function = f[1];
    if (function == 0x03) return function << 24 | static_cast<std::uint32_t>(f[4] << 8 | f[5]);
    if (function == 0x10) return function << 24 | static_cast<std::uint32_t>(f[2] << 16 | f[3] << 8 | f[5]);
    for (const EchoKind& e : kEchoKinds)
        if (function == e.function) return function << 24;
    return 0;
}

bool repliesAlike(std::uint32_t a, std::uint32_t b) {
    return a == 0 || b == 0 || a == b;
}

std::uint32_t replyHeadTag(std::span<const std::uint8_t> r) {
    if (r.size() < 3) return 0;
    const std::uint32_t function = r[1];
    // A read's reply counts bytes, its request registers; a write's echo repeats its request's
    // registers and count.
    if (function == 0x03) return r[2] % 2 == 0 ? function << 24 | r[2] / 2u : 0;
    if (function == 0x10)
        return r.size() < 6 ? 0 : function << 24 | static_cast<std::uint32_t>(r[2] << 16 | r[3] << 8 | r[5]);
    for (const EchoKind& e : kEchoKinds)
        if (function == e.function) return function << 24;
    return 0;
}

std::size_t wholeReplyLength(const std::uint8_t* b, std::size_t len) {
    if (len < 3) return 0;
    std::size_t n = 0;
    bool crc = true;
    if (b[1] & 0x80) {
        n = kExceptionReply;
    } else if (b[1] == 0x03) {
        n = 5u + b[2];
    } else if (b[1] == 0x10) {
        n = static_cast<std::size_t>(kWriteReply);
    } else {
        for (const EchoKind& e : kEchoKinds)
            if (b[1] == e.function) n = static_cast<std::size_t>(e.expectedBytes);
        crc = false;  // the echo replies carry none the link checks
    }
    if (n == 0 || n > len) return 0;
    return !crc || tcom::do_crc(b, static_cast<int>(n)) == 0 ? n : 0;
}

bool replyComplete(const ReplyShape& s, const std::uint8_t* b, std::size_t len) {
    return replyMissing(s, b, len) == 0;
}

int buildRequestFrame(const titem& item, const LinkMode& mode, const HartAddress& hart, std::uint8_t* out) {
    if (item.nk == reqkind::kHart0 || item.nk == reqkind::kHart128) return hartFrame(item, hart, out);
    if (item.nk == reqkind::kWrite && (item.nreg < 0 || item.nreg > kMaxWriteRegisters)) return 0;
    const int n = modbusFrame(item, mode, out);
    const bool modbus = item.nk == reqkind::kRead || item.nk == reqkind::kWrite;
    return n > 0 && modbus && mode.modem() ? addModemFraming(item, mode, out, n) : n;
}

int replyTimeMs(int nk, int n, int nreg, std::uint32_t baud, int delayCom) {
    const double k = baud / 9600.0;
    if (nk == reqkind::kRead || nk == reqkind::kWrite) {
        const int per3 = baud == 1200
                             ? static_cast<int>(platform::Round(((n + 12 + 2 * nreg) * 12.5 + 100) / 10))
                             : static_cast<int>(platform::Round(((n + 5 + 2 * nreg) * 12.5 + 100) / 10)) + 5;
        const auto scaled =
            nk == reqkind::kRead ? platform::Trunc(per3 / k + 0.5) : platform::Round(per3 / k);
        return static_cast<int>(scaled) + delayCom;
    }
    int per3 = 0;
    if (const EchoKind* e = echoKind(nk)) {
        per3 = static_cast<int>(platform::Round(((8 + e->replyBytes) * 12.5 + 100) / 10)) + 5;
    } else if (nk == reqkind::kHart0) {
        per3 = static_cast<int>(platform::Round((kHart0RequestBytes + 5 + nreg) * 11 / 10.0)) + 140;
    } else if (nk == reqkind::kHart128) {
        per3 =
            static_cast<int>(platform::Round((kHart128RequestBytes + 5 + kHart128ReplyBytes) * 11 / 10.0)) +
            140;
    } else {
        return 0;
    }
    return static_cast<int>(platform::Round(per3 / k)) + delayCom;
}

int checkReply(titem& item, const LinkMode& mode, const ReplyReader& rece, ReplyState& state) {
    std::uint8_t b[kExchangeBuffer] = {};
    if (item.nk == reqkind::kRead) return checkRead(item, mode, rece, state, b);
    if (item.nk == reqkind::kWrite) return checkWrite(item, mode, rece, b);
    if (const EchoKind* e = echoKind(item.nk)) return checkEcho(item, *e, rece, b);
    if (item.nk == reqkind::kHart0) return checkHart0(item, rece, state, b);
    if (item.nk == reqkind::kHart128) return checkHart128(item, rece, state, b);
    return rezstatus::kOk;
}
