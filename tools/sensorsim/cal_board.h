// The current calibration board of the production stand: a Modbus device of its own at address
// 254 on the sensors' line, which measures the loop current of the sensor on the stand and
// reports it as a code through its own calibration (code4 at 3996 uA, code18 at 18002 uA). It
// never answers the broadcast address. Every write it receives is kept, for a test to see.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sensorsim/frame.h"

namespace sensorsim {

struct CalBoardSettings {
    int boardNumber = 1;
    int code4 = 5500, code18 = 57500;
    int version = 350;      // what its version register reports
    bool silent = false;    // answers nothing
    bool deadLoop = false;  // the loop carries no current: codes below 1000
};

class CalibrationBoard {
public:
    static constexpr std::uint8_t kAddress = 254;
    static constexpr std::uint16_t kVersion = 5, kZnum = 298, kKodB = 421;
    static constexpr int kLowUa = 3996, kHighUa = 18002;

    explicit CalibrationBoard(const CalBoardSettings& settings);
    void setSettings(const CalBoardSettings& settings);
    CalBoardSettings settings() const;
    // The code of a loop current, as the board reports it.
    int code(double loopUa) const;
    // The reply to a plain Modbus request at its address; loopUa is the current it measures now.
    std::optional<Bytes> answer(const Request& q, double loopUa);
    // Every register written to it, in order.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> writes() const;

private:
    mutable std::mutex m_;
    CalBoardSettings settings_;
    std::map<std::uint16_t, std::uint16_t> regs_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> writes_;
};

}  // namespace sensorsim
