// The two-wire window's line: the sensor behind the HART FSK modem at Modbus address 1 on the
// modem's COM port, the instruments (the calibration board, the climatic channel switch) on the
// RS-485 converter's port, the one link rebuilt on one or the other before every exchange; and
// the program's port settings as the window found them, brought back when it closes.
#pragma once

#include <cstdint>
#include <functional>

#include "factory/station.h"
#include "mainwindow/program_state.h"

namespace factory {

// Who the sensor behind the modem is.
struct TwoWireIdentity {
    std::uint16_t sens_zn = 0, sens_tipw = 0, sens_tip = 0, sens_vn = 0;
};

// The window's two ports and what identification shows in it.
struct TwoWireBench {
    Station& st;
    TwoWireIdentity& id;
    int com485 = 0, comfsk = 0;
    // The numbers read with the IDs: the sensor's number and its serial number.
    std::function<void(const TwoWireIdentity&)> showIds = nullptr;
    std::function<void()> scrollLog = nullptr;
};

// The sensor behind the modem, found at address 1 and identified (readIds: its number too;
// report: the identification lines). True when found, read and no blocking check failed.
bool connect2w(TwoWireBench& b, bool readIds, bool report);
// The link on the RS-485 port, searched at address (the board 254, the switch 255): true when
// the device answered; "rs485 con error" is the caller's.
bool instrumentLink(TwoWireBench& b, int address);
// The same, telling a link that could not be made from a device that did not answer.
enum class InstrumentReach { NoLink, Silent, Found };
InstrumentReach reachInstrument(TwoWireBench& b, int address);

// The program's port settings and interface kind.
struct SavedPorts {
    TComPar par;
    std::uint8_t contype = 0;
};
SavedPorts savePorts();
// The program's link back on its selected port with the saved settings (rebuilt only when the
// link differs from them) and the saved settings back in the program's own (a window's last
// modem or RS-485 preset would otherwise stay there for the settings file and later links).
void restoreLink(const SavedPorts& saved);

}  // namespace factory
