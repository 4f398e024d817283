// termios2 comes from the kernel headers, which clash with <termios.h>: this file includes
// only those.
#include "sensorsim/wire.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sensorsim {

bool readWireTiming(int fd, WireTiming& out) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    out.baud = t.c_ospeed;
    int dataBits = 8;
    switch (t.c_cflag & CSIZE) {
        case CS5:
            dataBits = 5;
            break;
        case CS6:
            dataBits = 6;
            break;
        case CS7:
            dataBits = 7;
            break;
        default:
            break;
    }
    out.bitsPerChar = 1 + dataBits + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
    return true;
}

}  // namespace sensorsim
