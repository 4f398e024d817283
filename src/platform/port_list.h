// The machine's serial ports under COM numbers, in place of the registry's serialcomm list.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct PortEntry {
    std::string valueName;  // what the registry's value name would hold: the device path
    std::string comName;    // "COM" + number
    int com = 0;
    std::string devicePath;
};

// Every port a user can pick, sorted by COM number. Numbers: KAV_COM<n>=<path> entries of the
// environment first; then /dev/ttyS<k> that have hardware behind them as COM<k+1>; USB and
// Bluetooth adapters (/dev/ttyUSB*, /dev/ttyACM*, /dev/rfcomm*) get numbers from 10 up, in the
// order of their stable /dev/serial/by-id names where those exist, so an adapter keeps its
// number when it is plugged in again.
std::vector<PortEntry> listPorts();

// The device behind "COM<n>": the KAV_COM<n> environment variable when set, else the list above.
// Empty when the number names no port.
std::string devicePathForCom(int com);

// Parses "COM12" (any case) into 12; 0 when the text is not a COM name.
int comNumberFromName(const std::string& name);

}  // namespace platform
