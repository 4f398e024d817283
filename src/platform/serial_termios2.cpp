#include "platform/serial_termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace platform::detail {
namespace {

struct BaudCode {
    std::uint32_t rate;
    tcflag_t code;
};

// The rates the classic speed codes name. A rate outside this table goes to the driver as a
// number (BOTHER); the table only keeps the usual rates readable for tools such as stty.
const BaudCode kBaudCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

tcflag_t codeForRate(std::uint32_t rate) {
    for (const auto& b : kBaudCodes)
        if (b.rate == rate) return b.code;
    return BOTHER;
}

std::uint32_t rateForCode(tcflag_t code, speed_t numeric) {
    if (code == BOTHER) return numeric;
    for (const auto& b : kBaudCodes)
        if (b.code == code) return b.rate;
    return numeric;
}

tcflag_t sizeBits(int byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

int byteSizeOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

}  // namespace

int applyLineSettings(int fd, const LineSettings& s) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return errno;

    // Raw mode, as cfmakeraw sets it; parity errors are not marked or dropped, so a damaged
    // byte reaches the caller as received and the frame's CRC rejects it, as on the Windows port
    // where the program leaves the error character off.
    tio.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IGNPAR);
    if (s.xonOutput) tio.c_iflag |= IXON;
    if (s.xonInput) tio.c_iflag |= IXOFF;
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);

    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
    tio.c_cflag |= sizeBits(s.byteSize) | CREAD | CLOCAL;
    if (s.parity != Parity::None) tio.c_cflag |= PARENB;
    if (s.parity == Parity::Odd) tio.c_cflag |= PARODD;
    if (s.twoStopBits) tio.c_cflag |= CSTOPB;
    if (s.rtsCtsFlow) tio.c_cflag |= CRTSCTS;
    // Input speed 0 in CIBAUD means "the same as the output speed".
    tio.c_cflag |= codeForRate(s.baud);
    tio.c_ospeed = s.baud;
    tio.c_ispeed = s.baud;

    // Reads never block in the driver: the caller waits with poll() under its own time-outs.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
    return 0;
}

int readLineSettings(int fd, LineSettings& out) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
    out.baud = rateForCode(tio.c_cflag & CBAUD, tio.c_ospeed);
    out.byteSize = byteSizeOf(tio.c_cflag);
    if (!(tio.c_cflag & PARENB))
        out.parity = Parity::None;
    else
        out.parity = (tio.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    out.twoStopBits = (tio.c_cflag & CSTOPB) != 0;
    out.rtsCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
    out.xonOutput = (tio.c_iflag & IXON) != 0;
    out.xonInput = (tio.c_iflag & IXOFF) != 0;
    return 0;
}

}  // namespace platform::detail
