#include "platform/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/clock.h"
#include "platform/port_list.h"
#include "platform/serial_termios2.h"

namespace platform {
namespace {

// UARTs tolerate a few per cent of rate difference; a driver that lands further off than this
// cannot make the rate, and the exchange would fail in ways that are hard to tell from a dead line.
constexpr double kBaudTolerance = 0.02;

struct ErrnoKind {
    int err;
    OpenError kind;
};

const ErrnoKind kOpenErrnos[] = {
    {ENOENT, OpenError::NoSuchPort},
    {ENODEV, OpenError::NoSuchPort},
    {ENXIO, OpenError::NoSuchPort},
    {EACCES, OpenError::PermissionDenied},
    {EPERM, OpenError::PermissionDenied},
    {EROFS, OpenError::PermissionDenied},
    {EBUSY, OpenError::Busy},
    {EWOULDBLOCK, OpenError::Busy},
    {ENOTTY, OpenError::NotATerminal},
    {EISDIR, OpenError::NotATerminal},
};

// Waits until fd is ready for events or the deadline passes (no deadline: waits as long as it
// takes). Returns 1 when ready (or the device reported a hang-up or an error, which the next call
// on it will tell), 0 at the deadline, -1 with errno set on failure.
int waitReady(int fd, short events, const std::optional<Clock::time_point>& deadline, short& revents) {
    for (;;) {
        pollfd p{fd, events, 0};
        timespec rel{};
        const timespec* limit = nullptr;
        if (deadline) {
            const auto left = *deadline - Clock::now();
            const auto ns =
                std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
            rel.tv_sec = static_cast<time_t>(ns / 1000000000);
            rel.tv_nsec = static_cast<long>(ns % 1000000000);
            limit = &rel;
        }
        const int r = ppoll(&p, 1, limit, nullptr);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) {
            // ppoll may wake a hair early by the clock we compare with; only the deadline ends it.
            if (deadline && Clock::now() < *deadline) continue;
            return 0;
        }
        revents = p.revents;
        return 1;
    }
}

bool setModemBit(int fd, int bit, bool on) {
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

// Pseudo-terminals and some virtual ports have no modem lines; there is nothing to drive then,
// as on a Windows virtual port that ignores DTR and RTS.
bool hasNoModemLines(int err) {
    return err == ENOTTY || err == EINVAL;
}

// The driver's own RS-485 direction control: RTS is switched by the UART at the first and after
// the last bit, which no user-space toggle can match. False when the driver has no such mode.
bool setDriverRs485(int fd, bool on) {
    serial_rs485 rs{};
    if (ioctl(fd, TIOCGRS485, &rs) != 0) return false;
    if (on) {
        rs.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        rs.flags &= ~SER_RS485_RTS_AFTER_SEND;
        rs.delay_rts_before_send = 0;
        rs.delay_rts_after_send = 0;
    } else {
        rs.flags &= ~SER_RS485_ENABLED;
    }
    return ioctl(fd, TIOCSRS485, &rs) == 0;
}

// Pseudo-terminal slaves (the simulator, socat, other virtual ports): their exclusive-use mark
// lives as long as the master side, so a holder that was killed leaves it set.
// Who holds the lock on the device open at fd, from the kernel's list of locks: " (name, pid)",
// or empty when it cannot be told.
std::string lockHolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        fields >> number >> kind >> mode >> access >> pid >> where;
        if (kind != "FLOCK" || where != id || pid.empty() || pid == "-1") continue;
        std::string name;
        std::getline(std::ifstream("/proc/" + pid + "/comm"), name);
        return " (" + (name.empty() ? std::string("?") : name) + ", pid " + pid + ")";
    }
    return {};
}

bool isUsbAdapter(const std::string& path) {
    std::error_code ec;
    const auto name = std::filesystem::canonical(path, ec).filename().string();
    return !ec && (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0);
}

// USB adapters hold received bytes up to their latency timer (16 ms on FTDI chips) before passing
// them on; that eats most of a 20 ms read wait. Low-latency mode sends them on at once. Drivers
// without the mode refuse, which changes nothing.
void setLowLatency(int fd) {
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0) return;
    if (ss.flags & ASYNC_LOW_LATENCY) return;
    ss.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &ss);
}

std::optional<Clock::time_point> writeDeadline(const SerialTimeouts& t, std::size_t n) {
    const auto total = static_cast<std::int64_t>(t.writeConstantMs) +
                       static_cast<std::int64_t>(t.writePerByteMs) * static_cast<std::int64_t>(n);
    // Both parts zero means no write time-out at all, as on Windows.
    if (total <= 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(total);
}

// Unix98 pseudo-terminal slaves have these majors.
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;
constexpr unsigned kLegacyPtySlaveMajor = 3;  // BSD-style /dev/tty[p-z]*

bool isPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return (m >= kFirstPtyMajor && m <= kLastPtyMajor) || m == kLegacyPtySlaveMajor;
}

const char* parityName(Parity p) {
    switch (p) {
        case Parity::None:
            return "без чётности";
        case Parity::Odd:
            return "нечётная";
        case Parity::Even:
            return "чётная";
    }
    return "?";
}

}  // namespace

std::string refusedLineSettings(const detail::LineSettings& asked, const detail::LineSettings& held) {
    std::string out;
    auto add = [&out](const std::string& what) {
        if (!out.empty()) out += ", ";
        out += what;
    };
    if (held.byteSize != asked.byteSize)
        add("бит данных " + std::to_string(asked.byteSize) + " (драйвер оставил " +
            std::to_string(held.byteSize) + ")");
    if (held.parity != asked.parity)
        add(std::string("чётность ") + parityName(asked.parity) + " (драйвер оставил " +
            parityName(held.parity) + ")");
    if (held.twoStopBits != asked.twoStopBits)
        add(std::string("стоп-бит ") + (asked.twoStopBits ? "2" : "1") + " (драйвер оставил " +
            (held.twoStopBits ? "2" : "1") + ")");
    return out;
}

OpenError openErrorFromErrno(int err) {
    for (const auto& e : kOpenErrnos)
        if (e.err == err) return e.kind;
    return err == 0 ? OpenError::None : OpenError::Other;
}

std::string openErrorText(OpenError e, const std::string& device, int err) {
    switch (e) {
        case OpenError::None:
            return {};
        case OpenError::NoSuchPort:
            return "Порт " + device + " не найден: устройство отсутствует или отключено.";
        case OpenError::PermissionDenied:
            return "Нет доступа к порту " + device +
                   ". Пользователь должен входить в группу dialout: выполните "
                   "\"sudo usermod -a -G dialout $USER\" и войдите в систему заново.";
        case OpenError::Busy:
            return "Порт " + device + " занят другой программой.";
        case OpenError::NotATerminal:
            return device + " не является последовательным портом.";
        case OpenError::Other:
            break;
    }
    return "Не удалось открыть порт " + device + ": " + std::strerror(err) + " (errno " +
           std::to_string(err) + ").";
}

SerialPort::SerialPort()
    : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), onceFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SerialPort::~SerialPort() {
    close();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (onceFd_ >= 0) ::close(onceFd_);
}

void SerialPort::drain() {
    if (fd_ < 0) return;
    while (tcdrain(fd_) != 0 && errno == EINTR) {
    }
}

void SerialPort::interruptWaits() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(wakeFd_, &one, sizeof one);
}

void SerialPort::wakeWait() {
    if (onceFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(onceFd_, &one, sizeof one);
}

bool SerialPort::fail(int err) {
    lastError_ = err;
    return false;
}

bool SerialPort::open(int comNumber) {
    const std::string path = devicePathForCom(comNumber);
    const std::string com = "COM" + std::to_string(comNumber);
    if (path.empty()) {
        close();
        path_.clear();
        openError_ = OpenError::NoSuchPort;
        errorText_ = "Порт " + com + " не найден: такого порта в системе нет.";
        return fail(ENODEV);
    }
    if (openPath(path)) return true;
    errorText_ = com + ": " + errorText_;
    return false;
}

bool SerialPort::openPath(const std::string& devicePath) {
    close();
    // An interruption of the last opening's waits is over, and so is a wake none of them took.
    for (const int fd : {wakeFd_, onceFd_}) {
        if (fd < 0) continue;
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
    }
    path_ = devicePath;
    notice_.clear();
    auto refuse = [&](int fd, int err, OpenError kind) {
        if (fd >= 0) ::close(fd);
        openError_ = kind;
        errorText_ = openErrorText(kind, devicePath, err);
        return fail(err);
    };

    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return refuse(-1, err, openErrorFromErrno(err));
    }
    if (!isatty(fd)) return refuse(fd, ENOTTY, OpenError::NotATerminal);

    // The port is held by a lock that ends with its holder, however that ends (kill -9 too).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        const std::string holder = lockHolder(fd);
        refuse(fd, EBUSY, OpenError::Busy);
        // "... занят другой программой (kavcfg, pid 1234)."
        if (!holder.empty() && !errorText_.empty() && errorText_.back() == '.')
            errorText_.insert(errorText_.size() - 1, holder);
        return false;
    }
    // The exclusive-use mark as well, where the kernel clears it when its holder's file closes:
    // on a pseudo-terminal it would outlive a killed holder and keep the port busy for good.
    const bool pty = isPseudoTerminal(fd);
    if (!pty) {
        // The kernel lets a privileged process open a port that another holds exclusively; such
        // a port is still busy for us, so ask whether the exclusive flag is already set.
        int excl = 0;
        if (ioctl(fd, TIOCGEXCL, &excl) == 0 && excl) return refuse(fd, EBUSY, OpenError::Busy);
        // No sharing, as the Windows port was opened: nobody else opens it while we hold it.
        if (ioctl(fd, TIOCEXCL) != 0) {
            const int err = errno;
            return refuse(fd, err, OpenError::Other);
        }
    }
    exclusive_ = !pty;
    pty_ = pty;
    if (isUsbAdapter(devicePath)) setLowLatency(fd);

    fd_ = fd;
    openError_ = OpenError::None;
    errorText_.clear();
    configured_ = false;
    rtsToggle_ = false;
    kernelRs485_ = false;
    lastError_ = 0;
    return true;
}

void SerialPort::close() {
    if (fd_ < 0) return;
    // The driver keeps its RS-485 mode after close; leave the port as we found it.
    if (kernelRs485_) setDriverRs485(fd_, false);
    if (exclusive_) ioctl(fd_, TIOCNXCL);
    exclusive_ = false;
    pty_ = false;
    ::close(fd_);
    fd_ = -1;
    configured_ = false;
    rtsToggle_ = false;
    kernelRs485_ = false;
}

bool SerialPort::configure(const SerialSettings& s) {
    notice_.clear();
    if (fd_ < 0) return fail(EBADF);
    if (s.baud == 0 || s.byteSize < 5 || s.byteSize > 8) return fail(EINVAL);

    const std::uint32_t dtr = (s.flags & dcb::fDtrControlMask) >> dcb::fDtrControlShift;
    const std::uint32_t rts = (s.flags & dcb::fRtsControlMask) >> dcb::fRtsControlShift;
    auto note = [&](const std::string& sentence) {
        if (!notice_.empty()) notice_ += ' ';
        notice_ += sentence;
    };

    detail::LineSettings line;
    line.baud = s.baud;
    line.byteSize = s.byteSize;
    line.parity = s.parity;
    line.twoStopBits = s.stopBits != StopBits::One;
    line.rtsCtsFlow = (s.flags & dcb::fOutxCtsFlow) != 0 || rts == dcb::RTS_CONTROL_HANDSHAKE;
    line.xonOutput = (s.flags & dcb::fOutX) != 0;
    line.xonInput = (s.flags & dcb::fInX) != 0;
    if (s.stopBits == StopBits::OneAndHalf)
        note("Полтора стоп-бита в Linux недоступны, установлено два стоп-бита.");
    if (dtr == dcb::DTR_CONTROL_HANDSHAKE)
        note("Управление потоком по DTR в Linux недоступно, линия DTR включена постоянно.");
    if (s.flags & dcb::fOutxDsrFlow) note("Управление потоком по DSR в Linux недоступно и не используется.");

    if (const int err = detail::applyLineSettings(fd_, line)) {
        errorText_ = "Драйвер порта " + path_ + " не принял настройки: " + std::strerror(err);
        return fail(err);
    }
    // A driver may take the settings and quietly keep others; the line would then look open and
    // never get an answer. Read them back and compare.
    detail::LineSettings held;
    if (const int err = detail::readLineSettings(fd_, held)) return fail(err);
    if (std::fabs(static_cast<double>(held.baud) - s.baud) > kBaudTolerance * s.baud) {
        errorText_ = "Порт " + path_ + " не поддерживает скорость " + std::to_string(s.baud) +
                     " бит/с (драйвер установил " + std::to_string(held.baud) + ").";
        return fail(EINVAL);
    }
    if (const std::string refused = refusedLineSettings(line, held); !refused.empty()) {
        if (!isPseudoTerminal(fd_)) {
            errorText_ = "Порт " + path_ + " не держит заданные настройки: " + refused + ".";
            return fail(EINVAL);
        }
        // A pseudo-terminal has no line: the bytes pass as they are and the peer is a program
        // (the simulated sensor), so what it drops costs nothing.
        note("Псевдотерминал " + path_ + " не держит " + refused + "; обмен идёт без этого.");
    }
    if (!applyModemLines(dtr, rts)) return false;

    settings_ = s;
    settings_.byteSize = static_cast<std::uint8_t>(held.byteSize);
    settings_.parity = held.parity;
    settings_.stopBits = held.twoStopBits ? StopBits::Two : StopBits::One;
    configured_ = true;
    lastError_ = 0;
    return true;
}

bool SerialPort::applyModemLines(std::uint32_t dtr, std::uint32_t rts) {
    rtsToggle_ = false;
    if (rts == dcb::RTS_CONTROL_TOGGLE) {
        if (!kernelRs485_) kernelRs485_ = setDriverRs485(fd_, true);
        rtsToggle_ = !kernelRs485_;
    } else if (kernelRs485_) {
        setDriverRs485(fd_, false);
        kernelRs485_ = false;
    }

    // With handshake or the driver's RS-485 mode the driver owns RTS; otherwise we set it: on for
    // "enable", off for "disable" and, between frames, for our own toggle.
    struct LineState {
        int bit;
        bool drive;
        bool on;
    };
    const LineState lines[] = {
        {TIOCM_DTR, true, dtr != dcb::DTR_CONTROL_DISABLE},
        {TIOCM_RTS, rts != dcb::RTS_CONTROL_HANDSHAKE && !kernelRs485_, rts == dcb::RTS_CONTROL_ENABLE},
    };
    for (const auto& l : lines) {
        if (!l.drive || setModemBit(fd_, l.bit, l.on)) continue;
        const int err = errno;
        if (hasNoModemLines(err)) continue;
        errorText_ = "Не удалось установить линии DTR/RTS порта " + path_ + ": " + std::strerror(err);
        return fail(err);
    }
    return true;
}

bool SerialPort::settings(SerialSettings& out) const {
    if (fd_ < 0 || !configured_) return false;
    out = settings_;
    return true;
}

bool SerialPort::setTimeouts(const SerialTimeouts& t) {
    if (t.readConstantMs < 0 || t.writePerByteMs < 0 || t.writeConstantMs < 0) return fail(EINVAL);
    timeouts_ = t;
    return true;
}

bool SerialPort::timeouts(SerialTimeouts& out) const {
    out = timeouts_;
    return true;
}

bool SerialPort::read(std::uint8_t* buf, std::size_t max, std::size_t& got) {
    got = 0;
    if (fd_ < 0) return fail(EBADF);
    if (max == 0) return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts_.readConstantMs);
    bool hungUp = false;
    for (;;) {
        // With VMIN = VTIME = 0 the driver returns what it holds, or 0 when it holds nothing.
        const ssize_t r = ::read(fd_, buf, max);
        if (r > 0) {
            got = static_cast<std::size_t>(r);
            lastError_ = 0;
            return true;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) return fail(errno);
        // A hung-up device (an adapter pulled out) reads as empty for ever; poll tells us so.
        if (hungUp) return fail(EIO);
        short revents = 0;
        const int w = waitReady(fd_, POLLIN, deadline, revents);
        if (w < 0) return fail(errno);
        if (w == 0) {
            lastError_ = 0;
            return true;
        }
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) hungUp = true;
    }
}

bool SerialPort::write(const std::uint8_t* buf, std::size_t n, std::size_t& written) {
    written = 0;
    if (fd_ < 0) return fail(EBADF);
    const auto deadline = writeDeadline(timeouts_, n);
    if (rtsToggle_ && !setModemBit(fd_, TIOCM_RTS, true) && !hasNoModemLines(errno)) return fail(errno);

    int err = 0;
    while (written < n && err == 0) {
        const ssize_t r = ::write(fd_, buf + written, n - written);
        if (r > 0) {
            written += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) {
            err = errno;
            break;
        }
        short revents = 0;
        const int w = waitReady(fd_, POLLOUT, deadline, revents);
        if (w < 0) err = errno;
        if (w == 0) err = ETIMEDOUT;
    }
    if (err == ETIMEDOUT) tcflush(fd_, TCOFLUSH);
    if (rtsToggle_) {
        // Drop RTS only after the last stop bit left the line, or the transceiver would cut it off.
        if (err == 0) tcdrain(fd_);
        setModemBit(fd_, TIOCM_RTS, false);
    }
    if (err != 0) return fail(err);
    lastError_ = 0;
    return true;
}

bool SerialPort::waitInput(Clock::time_point deadline) {
    if (fd_ < 0) {
        woken_ = false;
        return true;
    }
    return waitFor(true, deadline) == 1;
}

bool SerialPort::pauseUntil(Clock::time_point deadline) {
    return waitFor(false, deadline) == 0;
}

int SerialPort::waitFor(bool input, Clock::time_point deadline) {
    woken_ = false;
    for (;;) {
        // poll passes over the entries whose descriptor is negative.
        pollfd p[3] = {{input ? fd_ : -1, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {onceFd_, POLLIN, 0}};
        const auto ns = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count());
        const timespec rel{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        const int r = ppoll(p, 3, &rel, nullptr);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && input) return 1;  // the next read tells what failed
        if (r < 0) {
            sleepUntil(deadline);
            return 0;
        }
        // Stopped: as if the time were up. The mark stays until the port is opened again, so
        // every later wait on the closing port ends at once too.
        if (r > 0 && (p[1].revents & POLLIN)) return -1;
        if (r > 0 && p[0].revents != 0) return 1;
        if (r > 0 && (p[2].revents & POLLIN)) {
            // Taken: the wake ends this wait only.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(onceFd_, &count, sizeof count);
            woken_ = true;
            return -2;
        }
        // ppoll may wake a hair early by the clock we compare with; only the deadline ends it.
        if (Clock::now() >= deadline) return 0;
    }
}

bool SerialPort::readNow(std::uint8_t* buf, std::size_t max, std::size_t& got) {
    got = 0;
    if (fd_ < 0) return fail(EBADF);
    for (;;) {
        const ssize_t r = max == 0 ? 0 : ::read(fd_, buf, max);
        if (r >= 0) {
            got = static_cast<std::size_t>(r);
            lastError_ = 0;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            lastError_ = 0;
            return true;
        }
        return fail(errno);
    }
}

void SerialPort::purge() {
    if (fd_ >= 0) tcflush(fd_, TCIOFLUSH);
}

}  // namespace platform
