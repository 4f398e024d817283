// Serial device on termios, with the behaviour the link expects of a Windows COM port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace platform {

enum class Parity : std::uint8_t { None = 0, Odd = 1, Even = 2 };
enum class StopBits : std::uint8_t { One = 0, OneAndHalf = 1, Two = 2 };

// Bits of the 32-bit DCB flag word, in the Windows layout the settings files and dialogs use.
namespace dcb {
constexpr std::uint32_t fBinary = 0x0001;
constexpr std::uint32_t fParity = 0x0002;
constexpr std::uint32_t fOutxCtsFlow = 0x0004;
constexpr std::uint32_t fOutxDsrFlow = 0x0008;
constexpr std::uint32_t fDtrControlShift = 4;  // 2 bits: 0 disable, 1 enable, 2 handshake
constexpr std::uint32_t fDtrControlMask = 0x0030;
constexpr std::uint32_t fDsrSensitivity = 0x0040;
constexpr std::uint32_t fTXContinueOnXoff = 0x0080;
constexpr std::uint32_t fOutX = 0x0100;
constexpr std::uint32_t fInX = 0x0200;
constexpr std::uint32_t fErrorChar = 0x0400;
constexpr std::uint32_t fNull = 0x0800;
constexpr std::uint32_t fRtsControlShift = 12;  // 2 bits: 0 disable, 1 enable, 2 handshake, 3 toggle
constexpr std::uint32_t fRtsControlMask = 0x3000;
constexpr std::uint32_t fAbortOnError = 0x4000;

constexpr std::uint32_t DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2;
constexpr std::uint32_t RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2,
                        RTS_CONTROL_TOGGLE = 3;
}  // namespace dcb

// The five DCB members the program sets.
struct SerialSettings {
    std::uint32_t baud = 9600;
    std::uint8_t byteSize = 8;
    Parity parity = Parity::Even;
    StopBits stopBits = StopBits::Two;
    std::uint32_t flags = 131;
};

// Time-outs as the program sets them on a Windows port. A read returns at once with what is
// buffered; with nothing buffered it waits up to readConstantMs for the first byte and returns as
// soon as bytes arrive. A write gives up after writeConstantMs + writePerByteMs x bytes.
struct SerialTimeouts {
    int readConstantMs = 20;
    int writePerByteMs = 10;
    int writeConstantMs = 20;
};

// Why an open failed, for a message a user can act on.
enum class OpenError { None, NoSuchPort, PermissionDenied, Busy, NotATerminal, Other };

// The kind of failure an errno from opening a device stands for.
OpenError openErrorFromErrno(int err);
// The sentence a user reads for a failed open of device (err is the errno, used for Other).
std::string openErrorText(OpenError e, const std::string& device, int err);

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens "COM<n>" (see devicePathForCom) exclusively and in raw mode: held by a lock (flock)
    // that ends with this process, and on a real port also marked for exclusive use. On failure
    // returns false and fills openError() and errorText() (the text names the device; for a
    // permission problem it names the dialout group, for a busy port the holder when known).
    bool open(int comNumber);
    bool openPath(const std::string& devicePath);  // the same for a device path
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The open device is a pseudo-terminal (a simulator's line), not a port with a wire.
    bool pseudoTerminal() const { return pty_; }

    // Applies baud (any rate from 50 to 4000000, non-standard ones through BOTHER), byte size,
    // parity, stop bits and the DTR/RTS lines of the flag word. One and a half stop bits are set
    // as two; notice() then says so, as it does for flag bits Linux cannot express. False when
    // the driver refuses (a baud rate it cannot make within 2 % included) or, read back, keeps
    // other data bits, parity or stop bits than asked; errorText() names the device and the
    // setting. A pseudo-terminal, which has no line and keeps no parity bit, is taken as it is
    // and notice() names what it dropped. settings() then tells what the driver holds.
    // Flag word: DTR control disable/enable drive DTR, handshake holds it on; RTS control
    // disable/enable drive RTS, handshake and fOutxCtsFlow turn on RTS/CTS flow control, toggle
    // uses the driver's RS-485 mode where it has one, else RTS is raised around each write;
    // fOutX and fInX are XON/XOFF on output and input. Parity errors are never checked by the
    // driver (the frame CRC catches them), as with the Windows port without an error character.
    bool configure(const SerialSettings& settings);
    bool settings(SerialSettings& out) const;  // what was last applied; false before configure
    bool setTimeouts(const SerialTimeouts& t);
    bool timeouts(SerialTimeouts& out) const;

    // Windows ReadFile semantics under the time-outs above. False on an error (lastError set);
    // a time-out with nothing read is a success with got == 0. A device that went away (adapter
    // pulled out, the peer of a pseudo-terminal closed) is an error, EIO, not a silent line.
    bool read(std::uint8_t* buf, std::size_t max, std::size_t& got);
    // Writes all bytes within the write time-out; with RTS toggle control RTS is raised for the
    // write and dropped after the last byte left the line. False on an error or a time-out
    // (lastError set, ETIMEDOUT for the time-out), written says how many the driver took. After
    // a time-out the unsent rest is discarded, so half a frame never trails into the next one.
    bool write(const std::uint8_t* buf, std::size_t n, std::size_t& written);
    // Discards unread input and unsent output.
    void purge();
    // Waits on the device until input is there or the deadline passes: true when there is
    // something to read, or the device hung up or failed (the next read tells which). False at the
    // deadline, and sooner when interruptWaits or wakeWait ends it (woken() tells the latter).
    bool waitInput(Clock::time_point deadline);
    // Sleeps until the deadline, or until interruptWaits or wakeWait ends the sleep: false then.
    bool pauseUntil(Clock::time_point deadline);
    // Whether the last waitInput or pauseUntil on this thread ended by wakeWait.
    bool woken() const { return woken_; }
    // What the driver holds now, without waiting (got 0 when nothing). False on an error.
    bool readNow(std::uint8_t* buf, std::size_t max, std::size_t& got);

    int lastError() const { return lastError_; }  // errno of the last failed call, 0 after success
    OpenError openError() const { return openError_; }
    const std::string& errorText() const { return errorText_; }
    const std::string& notice() const { return notice_; }  // e.g. the stop-bits substitution
    const std::string& devicePath() const { return path_; }
    int fd() const { return fd_; }
    // Ends a waitInput running on another thread at once, and every later one until the port is
    // opened again (a port being closed must not hold its closer for a whole reply time). Safe
    // from any thread.
    void interruptWaits();
    // Ends the waitInput or pauseUntil running on another thread, or else the next one, once: the
    // waiter looks again at why it waits (a reply still wanted), and later waits are not affected.
    // Safe from any thread.
    void wakeWait();
    // Blocks until what was written has left the port (tcdrain).
    void drain();

private:
    int fd_ = -1;
    int wakeFd_ = -1;  // eventfd that interruptWaits signals; made with the port object
    int onceFd_ = -1;  // eventfd that wakeWait signals, taken by the wait it ends
    bool woken_ = false;
    int lastError_ = 0;
    OpenError openError_ = OpenError::None;
    std::string errorText_;
    std::string notice_;
    std::string path_;
    SerialSettings settings_;
    SerialTimeouts timeouts_;
    bool configured_ = false;
    bool rtsToggle_ = false;    // RTS raised by write() itself around each frame
    bool kernelRs485_ = false;  // we switched the driver's RS-485 mode on; undone on close
    bool exclusive_ = false;    // we set the exclusive-use mark; cleared on close
    bool pty_ = false;          // the open device is a pseudo-terminal

    bool fail(int err);  // records err as lastError() and returns false
    // waitInput and pauseUntil (input false: the device is not looked at): 1 input there, 0 the
    // deadline passed, -1 interrupted, -2 woken.
    int waitFor(bool input, Clock::time_point deadline);
    bool applyModemLines(std::uint32_t dtrControl, std::uint32_t rtsControl);
};

}  // namespace platform
