// The link's serial port: open and configure by COM name, write a frame, read a reply with the
// read policy of the RS-485 and FSK links, close; the Modbus CRC; the frame trace.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "link/owed_replies.h"
#include "platform/serial.h"

class tcol;

class tcom {
public:
    explicit tcom(tcol& sender);
    ~tcom();
    tcom(const tcom&) = delete;
    tcom& operator=(const tcom&) = delete;

    // Opens "COM<n>" and applies the link's settings and the time-outs below. res: -1 the port
    // did not open; otherwise the sum of 8 (state unreadable), 1 (settings refused), 2
    // (time-outs refused). True only when res is 0; a port whose configuration failed stays
    // open (the owner frees the object).
    bool init(const std::string& name, int& res);
    void close();
    // Writes the frame; true when every byte went out. A failed write reopens the port.
    bool Send(const std::uint8_t* ibuf, std::uint32_t size);
    // Reads a reply of `size` bytes into obuf, which must hold size + 20 bytes; len is what
    // arrived. True when the last read succeeded and at least `size` bytes came. Of a reply the
    // wait saw whole, only the reply is read: what came behind it stays for the next quietLine.
    bool rece(std::uint8_t* obuf, std::uint32_t size, int& len);
    // What came behind the whole reply the last rece read (another reply, or the start of one).
    std::span<const std::uint8_t> behindReply() const { return kept_; }
    // Drops what waits unread in the input.
    void discardInput();

    // How many bytes the reply still lacks, given the bytes that came: 0 when it is whole.
    using ReplyMissing = std::function<int(const std::uint8_t* buf, std::size_t len)>;
    // Whether the exchange under way is to end now, its reply not waited for any longer.
    using ReplyCut = std::function<bool()>;
    // Waits on the port for the reply to the frame just sent, until `deadline` or, sooner, until
    // the bytes in make a whole reply. What came stays for the next rece, which then makes no
    // further read when the reply was whole. On a simulator's line at a scaled time the wait goes
    // on past the deadline while the simulator has not taken the frame or is answering it. The
    // wait also ends, as soon as `cut` says so, at its start and whenever cutReplyWait wakes it,
    // while nothing of a reply has come yet: true then.
    bool awaitReply(platform::Clock::time_point deadline, const ReplyMissing& missing,
                    const ReplyCut& cut = {});
    // Wakes the reply wait under way, or else the next one, to look at its cut once; any thread.
    void cutReplyWait() { port_.wakeWait(); }
    // On a simulator's line (tests only: the program registers none): the simulator has not yet
    // taken the last frame sent, or is answering it, and the reply is worth waiting for still.
    bool simulatorOwesReply() const;
    // Each run of bytes dropped before a frame (the bytes between two silences on the line):
    // true once none of the replies waited for may still come.
    using DroppedRun = std::function<bool(const std::uint8_t* bytes, std::size_t n)>;
    // Before a frame goes out: waits until no byte has come for the inter-frame silence since the
    // last byte on the line either way, and, while any of the owed.count replies waited for from
    // the frame's address may still come, until owed.until; at most until `bound` or owed.until,
    // whichever is later. Bytes that come meanwhile and unread input are dropped, each run shown
    // to `dropped` first.
    void quietLine(platform::Clock::time_point bound, const OwedReplies::Wait& owed,
                   const DroppedRun& dropped);
    // The link's times on this port: its reply time-outs, its pauses between polls and the wire
    // time below, as the program's time scale makes them where a test lets it reach the link (on
    // the simulator's pseudo-terminal only); 1 otherwise. Taken when the port opens.
    double timeScale() const { return scale_; }
    platform::Clock::duration scaled(int ms) const;
    // A reply time-out so scaled, but never below what a reply needs to cross a busy machine
    // (50 ms, or the time-out itself if shorter): a sensor that answers must still be heard.
    platform::Clock::duration replyTimeout(int ms) const;
    // One character on the line at the port's speed and framing (start, data, parity, stop bits).
    platform::Clock::duration charTime() const;
    // The Modbus inter-frame silence: 3.5 character times at the port's speed and framing.
    platform::Clock::duration silence() const;
    // When the line is quiet, as far as is known now: the inter-frame silence after the last
    // byte on the line either way.
    platform::Clock::time_point quietAt() const;
    // CRC-16/Modbus of the first n_mes bytes with its two bytes exchanged: stored high byte
    // first, the CRC travels low byte first.
    static std::uint16_t do_crc(const std::uint8_t* num, int n_mes);

    // Why the last opening or configuration failed, for the user (may be empty).
    const std::string& errorText() const { return port_.errorText(); }
    // Non-zero while the port is open.
    bool hCom() const { return port_.isOpen(); }
    // Ends the reply and quiet-line waits now and until the port is opened again; any thread.
    void interruptWaits() { port_.interruptWaits(); }
    // Until the bytes sent have left the port.
    void drain() { port_.drain(); }
    // Reads the last rece made on the port (first read included).
    int readsInLastRece() const { return readsInLastRece_; }

    tcol& t;
    // The COM number the port was opened with; 0 until an open succeeds.
    std::uint16_t ncom = 0;

private:
    // The port's waitInput and pauseUntil, and a plain sleep, each looking up from its wait whenever
    // the link's notice of a long wait may be due (tcol::longWaitTick), so that the notice is said
    // while the wait goes on; they end as the port's own would.
    bool waitInputNoticing(platform::Clock::time_point deadline);
    bool pauseNoticing(platform::Clock::time_point until);
    void sleepNoticing(platform::Clock::time_point until);
    // keptOnly: only what the reply wait took, no read of the driver.
    bool read(std::uint8_t* buf, std::size_t max, std::size_t& got, bool keptOnly = false);
    // Reads what the driver holds into the kept bytes; false on an error or a hung-up device.
    bool collect();
    platform::Clock::duration shortCharTime() const;  // without the parity bit
    void reopen();
    void traceSend(const std::uint8_t* ibuf, std::uint32_t size, int err);
    void traceFirstRead(bool ok, const std::uint8_t* obuf, std::uint32_t size, std::size_t got, int err);

    platform::SerialPort port_;
    double scale_ = 1.0;
    // A reopen after a failed write found no port: the next Send tries again, so that a port
    // that vanished and came back recovers on the next frame.
    bool lost_ = false;
    int readsInLastRece_ = 0;
    // Bytes of the reply read while waiting for it, not yet handed to rece, whether they made a
    // whole reply, and how many of them the reply took.
    std::vector<std::uint8_t> kept_;
    bool keptWhole_ = false;
    std::size_t keptReplyLen_ = 0;
    // When the line last carried a byte: the last one received, and the end of the last frame
    // sent (its wire time after the write).
    platform::Clock::time_point lastReceived_{};
    platform::Clock::time_point sentUntil_{};
    // On a simulator's line at a scaled time: the last frame sent, when, and how many frames the
    // simulator had taken before it (see platform/simulated_line.h); empty elsewhere.
    std::vector<std::uint8_t> simFrame_;
    platform::Clock::time_point simSentAt_{};
    std::uint64_t simTakenBefore_ = 0;
};

// Waits ms milliseconds to the millisecond. freq (the counter frequency) is kept for the
// callers; the wait is an absolute-deadline sleep, not a spin.
void qpc_wait(int ms, double freq);

// The trace rendering of bytes: two upper-case hex digits and a blank for each.
std::string traceBytes(const std::uint8_t* buf, std::size_t n);
