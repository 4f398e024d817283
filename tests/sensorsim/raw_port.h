// Modbus exchanges through a raw serial port, for addresses libmodbus does not take (254, 255).
#pragma once

#include <chrono>
#include <string>

#include "platform/clock.h"
#include "platform/serial.h"
#include "sensorsim/frame.h"

namespace sensorsim {

// One Modbus exchange through a raw port, by default at 9600 Bd, even parity (libmodbus takes no
// address above 247): the reply bytes, empty without one.
inline Bytes exchange(const std::string& path, Bytes frame, const platform::SerialSettings& line = {}) {
    appendCrc(frame);
    platform::SerialPort port;
    if (!port.openPath(path)) return {};
    port.configure(line);
    std::size_t n = 0;
    if (!port.write(frame.data(), frame.size(), n)) return {};
    Bytes reply;
    std::uint8_t buf[256];
    std::size_t got = 0;
    const auto deadline = platform::Clock::now() + std::chrono::milliseconds(300);
    while (platform::Clock::now() < deadline) {
        port.waitInput(deadline);
        if (!port.readNow(buf, sizeof buf, got)) break;
        reply.insert(reply.end(), buf, buf + got);
    }
    return reply;
}

inline int readAt(const std::string& path, int address, int reg, const platform::SerialSettings& line = {}) {
    const Bytes r = exchange(path,
                             {static_cast<std::uint8_t>(address), 3, static_cast<std::uint8_t>(reg >> 8),
                              static_cast<std::uint8_t>(reg & 0xFF), 0, 1},
                             line);
    if (r.size() != 7 || modbusCrc(r.data(), r.size()) != 0) return -1;
    return r[3] << 8 | r[4];
}

inline bool writeAt(const std::string& path, int address, int reg, std::uint16_t value,
                    const platform::SerialSettings& line = {}) {
    const Bytes r = exchange(path,
                             {static_cast<std::uint8_t>(address), 16, static_cast<std::uint8_t>(reg >> 8),
                              static_cast<std::uint8_t>(reg & 0xFF), 0, 1, 2,
                              static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)},
                             line);
    return r.size() == 8 && modbusCrc(r.data(), r.size()) == 0;
}

}  // namespace sensorsim
