// The sensor's parameter block as the configuration pages see it: the configuration registers
// with the values a sensor leaves the factory with, laid out by the firmware's register tables
// for the sensor's version and model; the writes to the fixed low registers that firmware 30 and later
// carries over into the moved block; the commands that act on the block (save to flash, report
// and set the own Modbus address, set the HART address, the clock); and the device settings that
// act at once when written (Bluetooth PIN, SD-card recording, application).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace sensorsim {

struct ParamSettings {
    bool relays = true;              // the sensor has relays (firmware 80 and later)
    std::uint16_t saveStatus = 256;  // what the save command reports; 256 = saved
    int pin = 0;                     // the Bluetooth PIN the sensor reports
    bool pinLocked = false;          // the Bluetooth module keeps its PIN: a new one is not taken
    // What SD_status reports once recording to the SD card was switched on, and after how long.
    std::uint16_t sdStatus = 7;
    int sdInitMs = 300;
    // The clock at power-up: day, month, year - 2000, hour, minute, second. Values that make no
    // date and time (a flat clock battery) stand still until the clock is set.
    std::array<std::uint16_t, 6> clock{1, 1, 24, 12, 0, 0};
    // The range registers a change of application (a write to reg_w) leaves: application ->
    // {nmax, nmax1, onekoef}. An application not listed keeps them as they are.
    std::map<std::uint16_t, std::array<std::uint16_t, 3>> applicationRanges;
};

// Command codes of the parameter block.
namespace paramcmd {
constexpr std::uint16_t kSave = 30;
constexpr std::uint16_t kReportModbusAddress = 95;
constexpr std::uint16_t kSetHartAddress = 0x5A;
constexpr std::uint16_t kSetModbusAddress = 0x5E;  // takes effect at the next restart
constexpr std::uint16_t kSetClock = 0x6D;
constexpr std::uint16_t kReadClock = 0x6E;
}  // namespace paramcmd

class ParamBlock {
public:
    // typeHighByte: the type register's high byte (its flags).
    ParamBlock(int version, int model, const ParamSettings& settings, int typeHighByte = 0);

    // The configuration registers with their first values.
    const std::vector<std::pair<std::uint16_t, std::uint16_t>>& initialValues() const { return initial_; }
    // A register write: a write to a fixed low register also lands in the block; the device
    // settings that act at once do so.
    void written(std::uint16_t number, std::uint16_t value, std::map<std::uint16_t, std::uint16_t>& regs);
    // A command code; false when it is none of the block's (or this firmware does not know it).
    bool command(std::uint16_t code, int ownAddress, std::map<std::uint16_t, std::uint16_t>& regs);
    // What has come due by `now` (the SD card's start).
    void tick(std::chrono::steady_clock::time_point now, std::map<std::uint16_t, std::uint16_t>& regs);
    // The Modbus address a set-address command left for the restart, once.
    std::optional<int> takeNewAddress();

    int saves() const { return saves_; }
    // The registers as the last save left them in flash.
    const std::map<std::uint16_t, std::uint16_t>& flash() const { return flash_; }

private:
    using Clock = std::chrono::steady_clock;
    void setClock(const std::map<std::uint16_t, std::uint16_t>& regs);
    void readClock(std::map<std::uint16_t, std::uint16_t>& regs) const;

    std::vector<std::pair<std::uint16_t, std::uint16_t>> initial_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> mirrors_;  // written register -> block register
    int result_ = 0;                                                // the result register
    ParamSettings settings_;
    int saves_ = 0;
    std::map<std::uint16_t, std::uint16_t> flash_;
    int version_ = 0;
    // Register numbers of this firmware (0: it has none).
    int znum_ = 0, hartAdr_ = 0, flBtpas_ = 0, btpasNew_ = 0, btpasRead_ = 0, rtc_ = 0, sdOn_ = 0,
        sdStatus_ = 0, regW_ = 0, nmax_ = 0, nmax1_ = 0, onekoef_ = 0, pil_ = 0;
    // The range the mode selects: REG - 1, or REG itself on the models that count ranges from 1.
    int rangeOffset_ = 1;
    std::optional<int> newAddress_;
    std::optional<Clock::time_point> sdReadyAt_;
    // The clock: runs from `clockSeconds_` (seconds of the civil date and time from 2000) set at
    // `clockSetAt_`, or stands at `clockStanding_` when its values make no date.
    std::int64_t clockSeconds_ = 0;
    Clock::time_point clockSetAt_{};
    std::optional<std::array<std::uint16_t, 6>> clockStanding_;
};

}  // namespace sensorsim
