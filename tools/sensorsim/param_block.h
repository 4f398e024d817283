// The sensor's parameter block as the configuration pages see it: the configuration registers
// with the values a sensor leaves the factory with, laid out by the register map for the
// sensor's version and model; the writes to the fixed low registers that firmware 30 and later
// carries over into the moved block; and the commands that act on the block (save to flash,
// report the own Modbus address).
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace sensorsim {

struct ParamSettings {
    bool relays = true;              // the sensor has relays (firmware 80 and later)
    std::uint16_t saveStatus = 256;  // what the save command reports; 256 = saved
    int pin = 0;                     // the Bluetooth PIN the sensor reports
};

// Command codes of the parameter block.
namespace paramcmd {
constexpr std::uint16_t kSave = 30;
constexpr std::uint16_t kReportModbusAddress = 95;
}  // namespace paramcmd

class ParamBlock {
public:
    ParamBlock(int version, int model, const ParamSettings& settings);

    // The configuration registers with their first values.
    const std::vector<std::pair<std::uint16_t, std::uint16_t>>& initialValues() const { return initial_; }
    // A register write: a write to a fixed low register also lands in the block.
    void written(std::uint16_t number, std::uint16_t value,
                 std::map<std::uint16_t, std::uint16_t>& regs) const;
    // A command code; false when it is none of the block's.
    bool command(std::uint16_t code, int ownAddress, std::map<std::uint16_t, std::uint16_t>& regs);

    int saves() const { return saves_; }
    // The registers as the last save left them in flash.
    const std::map<std::uint16_t, std::uint16_t>& flash() const { return flash_; }

private:
    std::vector<std::pair<std::uint16_t, std::uint16_t>> initial_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> mirrors_;  // written register -> block register
    int result_ = 0;                                                // the result register
    ParamSettings settings_;
    int saves_ = 0;
    std::map<std::uint16_t, std::uint16_t> flash_;
};

}  // namespace sensorsim
