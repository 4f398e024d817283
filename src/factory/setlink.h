// The one device link moved between the line's two sides: the RS-485 converter and the HART FSK
// modem, each on a COM port of its own. setlink makes the program's link anew for a side; the
// FSK round trip takes a sensor from RS-485 to its HART interface behind the modem and back.
#pragma once

#include <cstdint>
#include <functional>

namespace factory {

// A side of the line: the link's port settings (baud / 1200, stop-bit code, parity code) and its
// interface kind (0 RS-485, 1 HART FSK modem; -1 keeps the program's own).
struct LinkSide {
    std::uint16_t fl_spd;
    std::uint8_t stopbit, parity;
    int contype;
    const char* name;
};
// The stand windows' sides name their interface kind; the production window keeps the program's.
extern const LinkSide kFskSide, kRs485Side, kModemKeepingKind, kRs485KeepingKind;

// How the new link comes up: closed, for the search that follows to open it; or with its port
// opened here and counted as reaching its device (the modem side, which no search finds).
enum class LinkOpening { BySearch, Now };

// Replaces the program's link by a new one on COM com for the side (the port settings go into
// com_par first). COM 0 is refused: -1 and nothing changes. -1 also when no link results ("Open
// COM%d; %s > ERROR" in the operation log) or, opened Now, when its port did not open. 0 done.
int setlink(int com, const LinkSide& side, LinkOpening opening);

// The sensor moves from RS-485 to its HART interface and the link to the modem's port, opened:
// false when the port did not open, and then the sensor was never told to leave RS-485 (it
// could be reached on neither side).
bool moveToModem(int port, const LinkSide& modem);
// HART 128 on the modem: the unlock word, then the RS-485 interface. The HART address is asked
// again first when no identify reply left one. The status of the unlock write (0 taken).
int backToRs485();
// HART command 0 (the identity) asked over the modem up to `requests` times, until `stopped`
// holds or the second request goes unanswered (a line that drops twice is no line to test);
// `afterEach`, when given, hears the count answered so far after every request. The count
// answered.
int askIdentity(int requests, const std::function<bool()>& stopped,
                const std::function<void(int answered)>& afterEach = {});

}  // namespace factory
