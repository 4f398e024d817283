// One queued request of the link and the result object handed to a caller.
#pragma once

#include <array>
#include <cstdint>

// The 2000-byte data buffer of a request and of a result: the words to write, or the reply.
constexpr int kRequestWords = 1000;
using RequestBuffer = std::array<std::uint16_t, kRequestWords>;

// Request kinds, by the function code they send.
namespace reqkind {
constexpr int kHart0 = 0;      // HART command 0 (identify)
constexpr int kSpectrum8 = 2;  // the sensor's 8-bit spectrum
constexpr int kRead = 3;       // Modbus Read Holding Registers
constexpr int kWrite = 16;     // Modbus Write Multiple Registers
constexpr int kTracking = 20;  // the sensor's tracking data
constexpr int kSignal = 33;    // the sensor's signal
constexpr int kHart128 = 128;  // HART command 128 (write one register)
}  // namespace reqkind

// Request status (fl_rezdop), shared by the whole program.
namespace rezstatus {
constexpr int kOk = 0;
constexpr int kNoReply = 1;
constexpr int kBadReply = 2;  // wrong address, function code or CRC; too short a preamble
constexpr int kWrongHartAddress = 3;
constexpr int kHartChecksum = 4;  // also: request gone or link closed (waitrez)
constexpr int kPending = 5;       // also: no result object (waitrez)
}  // namespace rezstatus

// All fields are guarded by the link's queue lock.
struct titem {
    int life = 0;           // remaining attempts; 0 = finished
    std::int64_t ind1 = 0;  // the request id
    int fl_read = 0;        // 1 once the result was handed out
    int number = 0;         // sends so far
    int msg = 0;            // window message for the result; 0 = the caller fetches it
    int per3 = 0;           // reply time of the last send, ms
    int massig = 0;         // signal scale 1..10
    int massp = 0;          // 8-bit spectrum scale 1..10
    int nd = 0;             // device address
    int nk = 0;             // request kind (reqkind)
    int adr = 0;            // first register
    int sentAdr = 0;        // first register of the frame last sent (adr may change before its reply)
    int nreg = 0;           // register count
    int fl_Stop = 0;        // 1 = delete at the next purge
    int fl_rez = 0;         // 1 = a result is ready
    int fl_rezdop = rezstatus::kPending;
    RequestBuffer mas{};
    int prior = 0;  // 0 urgent; 1..10 weight in the schedule
    int time = 0;   // 0 cyclic; N = at most N attempts
};

// A result handed to a caller. A posted one belongs to the receiving window, which deletes it;
// one filled by getrez belongs to the caller.
struct trez {
    int fl_rez = 0;
    int fl_rezdop = 0;
    int adr = 0;  // the first register the result was read from
    RequestBuffer mas{};
};
