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

// Where the scan looks; tests point it at a prepared tree.
struct PortScanRoots {
    std::string dev = "/dev";
    std::string sysClassTty = "/sys/class/tty";
};

// The first COM number given to USB and Bluetooth adapters: COM1..COM9 stay with built-in ports,
// and the program's automatic port scan (COM1..COM20) still reaches ten adapters.
constexpr int kFirstAdapterCom = 10;

// Every port a user can pick, sorted by COM number. The numbering rule:
//  1. KAV_COM<n>=<path> in the environment gives COM<n> to that device (any device, a
//     pseudo-terminal included). A device mapped so is not listed again under another number.
//  2. /dev/ttyS<k> with hardware behind it (/sys/class/tty/ttyS<k>/device exists and the
//     driver's port type in .../type is not 0, "unknown") is COM<k+1>, unless rule 1 took that
//     number.
//  3. USB and Bluetooth adapters (/dev/ttyUSB*, /dev/ttyACM*, /dev/rfcomm*) get the free numbers
//     from kFirstAdapterCom up: first those with a /dev/serial/by-id name, in the order of those
//     names (vendor, product and serial number, so independent of the ttyUSB<k> the kernel
//     happened to give), then the rest in the order of their device names. An adapter that is
//     unplugged and plugged in again therefore keeps its number, whichever ttyUSB it becomes.
std::vector<PortEntry> listPorts();
std::vector<PortEntry> listPorts(const PortScanRoots& roots);

// The device behind "COM<n>": the KAV_COM<n> environment variable when set, else the list above.
// Empty when the number names no port.
std::string devicePathForCom(int com);

// Parses "COM12" (any case) into 12; 0 when the text is not a COM name.
int comNumberFromName(const std::string& name);

}  // namespace platform
