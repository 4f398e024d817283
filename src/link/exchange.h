// One exchange with a sensor, apart from the port: the request frame of each request kind, the
// time to wait for its reply, and the check of the reply with its status.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "link/titem.h"

// Send and receive buffers of one exchange. A receive may deliver 20 bytes beyond what it was
// asked for.
constexpr int kExchangeBuffer = 1001;
// The longest read whose reply the check can accept (the reply is looked at up to 900 bytes),
// and the longest write whose frame fits the send buffer.
constexpr int kMaxReadRegisters = 447;
constexpr int kMaxWriteRegisters = 492;

// What an exchange depends on besides the request.
struct LinkMode {
    std::uint32_t baud = 9600;
    bool fsk = false;   // the HART FSK modem link
    bool wrap = false;  // the modem wraps Modbus frames (firmware above 314 on the FSK link)
    // Modbus frames behind the 1200 Bd modem carry its preamble; the wrap goes inside it.
    bool modem() const { return baud == 1200; }
    bool wrapped() const { return modem() && wrap; }
};

struct HartAddress {
    std::uint16_t dt = 0;
    std::uint16_t zn = 0;
};

// Builds the item's request into out (kExchangeBuffer bytes); returns the frame length, 0 for a
// kind the link does not know.
int buildRequestFrame(const titem& item, const LinkMode& mode, const HartAddress& hart, std::uint8_t* out);

// Reply time in ms of a request of kind nk whose frame is n bytes long.
int replyTimeMs(int nk, int n, int nreg, std::uint32_t baud, int delayCom);

// What a reply must be to be whole, fixed when its request goes out.
struct ReplyShape {
    int nk = -1;
    int nd = 0;
    int nreg = 0;
    LinkMode mode;
};
ReplyShape replyShape(const titem& item, const LinkMode& mode);

// True once buf holds the whole reply the request expects: the bytes its check reads (the
// modem's lead-in of junk and preamble bytes in front), or a whole Modbus exception reply.
// A reply that is whole by this test is checked exactly as after the full reply time.
bool replyComplete(const ReplyShape& shape, const std::uint8_t* buf, std::size_t len);
// Bytes that must still come before the reply can be whole (0 when it is, at least 1 when it is
// not): a byte takes its character time on the line, so a waiter need not look sooner.
int replyMissing(const ReplyShape& shape, const std::uint8_t* buf, std::size_t len);

// What tells the reply to a request frame from replies to others: two frames with the same tag
// get replies that the check of either would take (a read of as many registers, a write to the
// same registers, the same echo function, the same HART command). 0 for a frame that is none of
// these, whose reply may pass for any other's.
std::uint32_t replyTag(const std::uint8_t* frame, std::size_t len);
// Whether a reply to a frame tagged `a` may be taken for the reply to one tagged `b`.
bool repliesAlike(std::uint32_t a, std::uint32_t b);
// The tag of the frames a Modbus reply that begins with these bytes may answer, as far as they
// tell (a read's byte count, a write's registers and count, an echo function); 0 when they tell
// nothing (too few bytes, an exception reply).
std::uint32_t replyHeadTag(std::span<const std::uint8_t> reply);

// The length of the Modbus reply that buf begins with, whole and intact (a read's or a write's
// with its CRC, an exception reply, the length of an echo function's reply), from any address;
// 0 when buf does not begin with one.
std::size_t wholeReplyLength(const std::uint8_t* buf, std::size_t len);

// Reads a reply as tcom::rece does: true when at least `size` bytes came, len how many.
using ReplyReader = std::function<bool(std::uint8_t* buf, std::uint32_t size, int& len)>;

// What a reply check updates on the link besides the item.
struct ReplyState {
    int link_err = 0;
    HartAddress hart;
};

// Reads and checks the reply to the item's request, copies its data into the item's buffer and
// returns the status (rezstatus). Kinds the link does not know read nothing and give 0.
int checkReply(titem& item, const LinkMode& mode, const ReplyReader& rece, ReplyState& state);
