// Shared register access on the program's link (dev_link): single reads and writes waited for
// while window messages are delivered, variants that reconnect to the sensor after a failure,
// block transfers at a raised line speed, the firmware CRC command, two measurement steps of
// the factory procedures and the folder copy and delete.
//
// The command register convention: a sensor command is given by writing its argument (often 0)
// to the result register fl_rez, then its code to the command register fl_my, then reading
// fl_rez until it reports completion; most commands report 256 for done.
//
// Everything here runs on the UI thread and delivers window messages while it waits, so the
// caller guards against re-entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/sensorcmd.h"

// The distance step of one spectrum bin as SetRangeByDistance last read it.
extern std::uint16_t man_onekoef;
// The COM number chosen in the main window; the reconnecting routines search on it.
extern int ncom_sel;

// Address argument of the reads: 0 means 255, -1 the current device nd0, else unchanged.
// Results: 0 ok, 1 failed. data holds nreg words (nreg at least 1); it is left untouched on
// failure.
int ReadRegs(std::uint16_t adr, std::uint16_t nreg, std::uint16_t* data, std::uint16_t attempts, int nd);
// Up to two reads; after a failed one: "> RECONNECT" in the operation log, the port closed and
// the address searched again on ncom_sel.
int ReadRegsRetry(std::uint16_t adr, std::uint16_t nreg, std::uint16_t* data, std::uint16_t attempts, int nd);
// Writes to 255 when fl_broadcast, else to the current device. With fl_reconnect up to three
// writes, searching the device again after each failed one.
int WriteRegs(std::uint16_t adr, const std::uint16_t* data, std::uint16_t nreg, bool fl_broadcast,
              int attempts, bool fl_reconnect);

// Registers of the current sensor read or written and waited for (no broadcast, no
// reconnection): true when it went through. count registers from reg; priority is the request's
// place in the queue (0 urgent, into the running turn; 1 and up the cyclic turns); a read leaves
// values untouched on failure.
bool readWords(int reg, std::uint16_t* values, int count, int attempts, int priority = 0);
bool writeWords(int reg, const std::uint16_t* values, int count, int attempts, int priority = 0);
bool readWord(int reg, std::uint16_t& value, std::uint16_t attempts, int priority = 0);
bool writeWord(int reg, std::uint16_t value, int attempts, int priority = 0);
// Block transfers of up to 125 registers a frame, at the speed step nearest below baud, falling
// one step per failed frame. report receives the speeds used ("115200; "). The write ends at
// 9600 Bd, the read at the speed the port had at its start.
int WriteBlockFast(std::uint16_t adr, std::uint16_t nreg, const std::uint16_t* data, std::string& report,
                   int baud, std::uint16_t attempts, int nd);
int ReadBlockFast(std::uint16_t adr, std::uint16_t nreg, std::vector<std::uint16_t>& data,
                  std::string& report, int baud, std::uint16_t attempts, int nd);

// The sensor's firmware CRC check (command 89): its status (non-zero), 0 when it never reported
// within the polls, -1 link error, -2 not available (models without HART on the FSK link).
int CrcCommand();

// Sets the spectrum range for the distance x: 0 ok; 1 onekoef unreadable or 0, x not a number or
// the NSP write failed; 2 the n0_mbuf write; 3 the nmax_w write, or a range beyond 16 bits.
int SetRangeByDistance(float x);
// The nmax_w value SetRangeByDistance writes: Round(x * 10 / onekoef) + 8, halves to even. The
// caller has checked onekoef is not 0.
std::int64_t rangeEndForDistance(float x, std::uint16_t onekoef);

// Captures the first echo: 0 ok, 1 no device, 2 or 3 a flag write failed, 4 the capture
// command failed (fl_first_ech is set back to 1).
int CaptureFirstEcho();

// Copies every entry of source into destination (created when missing). An existing file is
// replaced when fl_noconfirm is set, else only when the user agrees. Copied files keep their
// modification times. True when all was copied.
bool CopyDir(const std::string& source, const std::string& destination, bool fl_noconfirm);
// Deletes the folder with its contents. Refuses (false) an empty path, the root, a folder that
// does not exist, and any path that is not within the folder `within` (which the caller names as
// the folder the deletion is meant for; the folder itself may be deleted).
bool DeleteDir(const std::string& folder, const std::string& within);
