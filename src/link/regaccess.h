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
#include <functional>
#include <optional>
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

// How one register access goes out: how often the link sends it, its place in the queue (0
// urgent, into the running turn; 1 and up the cyclic turns) and the sensor asked (the link's
// current device unless one is named).
struct RegOptions {
    static constexpr int kCurrentDevice = -1;
    int attempts = 20;
    int priority = 0;
    int address = kCurrentDevice;
    // Register number 0 is where the map puts a register this firmware lacks (the factory's
    // steps): refused without a request. Without it 0 is the distance, read like any other.
    bool mappedOnly = false;
};

// The one read and the one write every register access goes through: one request on the
// program's link, waited for while window messages are delivered. True when the sensor answered;
// a failed read leaves values untouched. count is at least 1.
bool readRegisters(int reg, std::uint16_t* values, int count, const RegOptions& options = {});
bool writeRegisters(int reg, const std::uint16_t* values, int count, const RegOptions& options = {});
// The same for one register.
bool readRegister(int reg, std::uint16_t& value, const RegOptions& options = {});
bool writeRegister(int reg, std::uint16_t value, const RegOptions& options = {});
// A write handed to the link and not waited for (the sensor may restart or change its speed
// before it answers): the request's id, 0 when there is no link or the options refuse it.
std::int64_t queueWrite(int reg, const std::uint16_t* values, int count, const RegOptions& options = {});

// A read queued now and collected later, so that several are in flight at once: the request's
// id, 0 when the link refused it or there is none. awaitRequest waits for a queued request (read
// or write) and copies a read's count words into values (when given): true when the sensor
// answered.
std::int64_t queueRead(int reg, int count, const RegOptions& options = {});
bool awaitRequest(std::int64_t id, std::uint16_t* values = nullptr, int count = 0);

// The wait before each read of the result register: production passes its time-scaled pause,
// the others pauseFor, or scaledPauseFor for a pause that follows the program's time scale.
using CommandWait = std::function<void()>;

// A sensor command: the argument into the result register (none: the register is left as it
// is), the code into the command register, then the caller's wait and the reads of the result
// register. Argument 0 clears a 256 an earlier command left, which would otherwise be taken for
// this command's "done".
struct CommandOptions {
    int argumentAttempts = 20;
    int codeAttempts = 20;
    int readAttempts = 20;
    int priority = 0;
    int address = RegOptions::kCurrentDevice;
    // fl_rez_alt and fl_my_alt, which some windows name the same registers by.
    bool alternateRegisters = false;
    // Registers the command takes besides its argument, written between the argument and the
    // code (or anything else that must come in between); false ends the command there.
    std::function<bool()> beforeCode = nullptr;
    // How the code's own reply is taken: waited for before the wait; waited for after it (the
    // wait runs while the link sends it); or not at all (the sensor answers it at another speed,
    // or not at all). Nothing is read in the latter two.
    enum class CodeReply { Awaited, AfterTheWait, Ignored };
    CodeReply codeReply = CodeReply::Awaited;
    // Reads of the result register, each after the wait; 0 reads nothing (the wait still runs).
    int polls = 1;
    // The register the polls read where the sensor reports the command's end elsewhere than in
    // the register its argument went to (the current generation's flash commands: fl_rez2); 0
    // reads the result register.
    int pollRegister = 0;
    // The wait before the second and later reads, where it differs from the one before the first
    // (a command that takes longer to get going than to report, or whose first read comes at
    // once); none: the command's wait throughout. With readFirst every wait is one of these.
    CommandWait betweenPolls = nullptr;
    // Ends the reads early; without it every poll is read until one is taken.
    std::function<bool(std::uint16_t)> finished = nullptr;
    // A failed read is polled again instead of ending the command; with failuresInARow above 0,
    // that many failed reads one after another end it all the same (the sensor is taken for lost).
    bool pollThroughFailures = false;
    int failuresInARow = 0;
    // The polls search the sensor again after a failed read (ReadRegsRetry).
    bool reconnectingPolls = false;
    // Each poll reads first and waits after a read that did not finish the command.
    bool readFirst = false;
    // Asked after each wait (the operator's stop): true ends the command there, before the read
    // the wait was for; the result says stopped.
    std::function<bool()> stopped = nullptr;

    // A command given and left: its code is written (its reply waited for) and nothing is read;
    // given no wait, nothing is waited for either. The caller reads the result itself, if at all.
    static CommandOptions sendAndGo(int codeAttempts = 20) {
        return {.codeAttempts = codeAttempts, .polls = 0};
    }
};
struct CommandResult {
    enum class Failed { Nothing, Argument, BeforeCode, Code, Result };
    Failed failed = Failed::Nothing;
    std::uint16_t value = 0;  // the last result word read; 0 when the last read failed
    bool stopped = false;     // CommandOptions::stopped ended the polls
    bool ok() const { return failed == Failed::Nothing; }
    bool done() const { return ok() && value == sensorcmd::kDone; }
};
CommandWait pauseFor(int ms);
CommandWait scaledPauseFor(int ms);
CommandResult sensorCommand(std::uint16_t code, std::optional<std::uint16_t> argument,
                            const CommandWait& wait, const CommandOptions& options = {});

// A read whose result the link posts as window message `message` to the window its SetMsgHandle
// named: cyclic (attempts 0) in turn `priority`, or sent `attempts` times. The request's id, 0
// when the link refused it or there is none.
std::int64_t queueTaggedRead(int reg, int count, int message, const RegOptions& options);

// The echo frames of a snapshot, queued: the signal at a scale, the tracking frame of a length,
// the 8-bit spectrum at a scale; a message other than 0 posts the result as queueTaggedRead's do.
// The request's id, 0 when refused or without a link.
enum class EchoFrame { Signal, Tracking, Spectrum8 };
std::int64_t queueEchoFrame(EchoFrame frame, int scaleOrLength, const RegOptions& options, int message = 0);

// The HART side, waited for: the identity (command 0) of the sensor at a short address (which
// also gives the link the long address the writes go to), and one word written by command 128.
// The link's status: 0 answered.
int hartIdentity(int shortAddress);
int hartWrite(std::uint16_t reg, std::uint16_t value);

// Restarts the current sensor (a write of 1 to the restart register), waited for: true when the
// sensor took it before restarting.
bool restartSensor(int attempts);
// The same not waited for, since the sensor may restart before it answers: the request's id.
std::int64_t queueRestart(int attempts, int priority = 0);

// Block transfers of up to 125 registers a frame, at the speed step nearest below baud, falling
// one step per failed frame. report receives the speeds used ("115200; "). The write ends at
// 9600 Bd, the read at the speed the port had at its start. The read looks at `stopped` before
// each speed change and each frame: once it holds, nothing more is sent, the port is put back to
// its starting speed (the sensor falls back by itself after its quiet time) and the read returns
// kBlockStopped.
int WriteBlockFast(std::uint16_t adr, std::uint16_t nreg, const std::uint16_t* data, std::string& report,
                   int baud, std::uint16_t attempts, int nd);
constexpr int kBlockStopped = 2;
int ReadBlockFast(std::uint16_t adr, std::uint16_t nreg, std::vector<std::uint16_t>& data,
                  std::string& report, int baud, std::uint16_t attempts, int nd,
                  const std::function<bool()>& stopped = nullptr);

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
// command failed (fl_first_ech is set back to 1), kCaptureStopped `stopped` held. `stopped` is
// looked at before each of the capture's requests and after each of its pauses: once it holds,
// nothing more goes to the sensor, so fl_first_ech may be left off; the caller's put-back turns
// it on again.
constexpr int kCaptureStopped = 5;
int CaptureFirstEcho(const std::function<bool()>& stopped = nullptr);

// Copies every entry of source into destination (created when missing). An existing file is
// replaced when fl_noconfirm is set, else only when the user agrees. Copied files keep their
// modification times. True when all was copied.
bool CopyDir(const std::string& source, const std::string& destination, bool fl_noconfirm);
// Deletes the folder with its contents. Refuses (false) an empty path, the root, a folder that
// does not exist, and any path that is not within the folder `within` (which the caller names as
// the folder the deletion is meant for; the folder itself may be deleted).
bool DeleteDir(const std::string& folder, const std::string& within);
