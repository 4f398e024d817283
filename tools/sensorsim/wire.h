// The line speed a client set on the pseudo-terminal, so that replies can take as long on the
// pty as they would on a real line.
#pragma once

namespace sensorsim {

struct WireTiming {
    unsigned baud = 0;
    int bitsPerChar = 11;  // start bit, 8 data bits, parity, stop bit
    // Time one character takes on the line, in milliseconds.
    double charMs() const { return baud == 0 ? 0.0 : 1000.0 * bitsPerChar / baud; }
};

// Reads the settings of the terminal behind fd (the master of a pty reports the slave's). A
// pseudo-terminal clears the parity bit of whatever a client sets, so a paced reply there runs
// one bit a character short of a line with parity.
// Rates set as arbitrary numbers (BOTHER) are read too. False when fd is no terminal.
bool readWireTiming(int fd, WireTiming& out);

}  // namespace sensorsim
