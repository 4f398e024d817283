// The positioner stand of the 64-beam production window: its own serial port (256000 Bd, 8 data
// bits, no parity, the stand's time-outs) and the one text exchange with it, "TurnTo " (move to
// a position) or "setC " (the present position is this one) with two angles, answered with a
// position text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial.h"

namespace factory {

// The horizontal angle keeps its fraction and lies in (-360, 360); the vertical one is held to
// [-45, 45].
void normaliseStandAngles(double& horizontal, double& vertical);
// The pacing of a command, limited to [200, 5000] ms.
int limitStandWait(int wait);
// The command text: "TurnTo " or "setC ", the two angles with three decimals and the decimal
// mark given, "+" in front of one that is 0 or more, one 0x00 byte in front of a negative one
// (the byte the stand has always received there).
std::string standCommandText(double horizontal, double vertical, bool zero, char decimalMark);

// How one collection of the reply ends: complete (more than 20 bytes), early on a short "curP",
// or after the last read.
struct StandReplyRule {
    static constexpr int kCompleteAbove = 20;
    static constexpr int kEnoughAbove = 100;
    static constexpr int kReads = 11;
};

class StandLink {
public:
    // openstend's codes besides 0 and -1, added up: the line settings or the time-outs were not
    // taken.
    static constexpr int kBaudSettings = 1, kTimeoutWrite = 2;
    static constexpr int kBaud = 256000;

    // The stand's COM number (line 2 of m64conf.txt).
    std::uint16_t com = 1;
    // Set only once openstend opened and configured the port without an error.
    bool open = false;
    // Set while a command is in progress.
    int busy = 0;

    // Opens COM<n> for the stand: 0, -1 when it cannot be opened, else the sum of the codes
    // above. notice() says what the port could not take as asked (one and a half stop bits).
    int openstend(int comNumber);
    // Sends the command and collects the reply: 0 when more than 20 bytes came, -1 otherwise
    // (also when a command is already in progress: nothing is sent then). The angles are
    // normalised in place.
    int stendcmd(double& horizontal, double& vertical, std::string& reply, int wait, bool zero);
    void close();
    const std::string& notice() const { return port_.notice(); }

private:
    platform::SerialPort port_;
};

}  // namespace factory
