// Line settings through the kernel's termios2 interface, which takes any baud rate (BOTHER).
// Kept apart from serial.cpp: <asm/termbits.h> and glibc's <termios.h> define the same names and
// cannot share a translation unit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial.h"

namespace platform::detail {

struct LineSettings {
    std::uint32_t baud = 9600;
    int byteSize = 8;
    Parity parity = Parity::None;
    bool twoStopBits = false;
    bool rtsCtsFlow = false;  // CRTSCTS: the driver drives RTS and honours CTS
    bool xonOutput = false;   // IXON: XOFF from the peer pauses our output
    bool xonInput = false;    // IXOFF: we send XOFF when our input fills up
};

// Puts the line into raw mode with these settings (no echo, no translation, reads return at
// once; the waits are done with poll() by the caller). Returns 0 or the errno of the failure.
int applyLineSettings(int fd, const LineSettings& s);

// What the driver holds now. Returns 0 or the errno of the failure.
int readLineSettings(int fd, LineSettings& out);

}  // namespace platform::detail

namespace platform {

// The data bits, parity and stop bits the driver did not keep as asked, each named with what it
// kept instead, for one line a user reads; empty when it kept them all.
std::string refusedLineSettings(const detail::LineSettings& asked, const detail::LineSettings& held);

}  // namespace platform
