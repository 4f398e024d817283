// A sensor of the simulated bus as the simulator tests describe it, and the requests they send.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sensorsim/sensor.h"

namespace sensorsim {

inline SensorConfig cfg(int address, int model = 1, int version = 350, int hartAddress = 0) {
    SensorConfig c;
    c.address = address;
    c.model = model;
    c.version = version;
    c.hartAddress = hartAddress;
    return c;
}

// Reading holding registers (function 3).
inline Request read(int address, int start, int count = 1) {
    Request q;
    q.address = static_cast<std::uint8_t>(address);
    q.function = 3;
    q.start = static_cast<std::uint16_t>(start);
    q.count = static_cast<std::uint16_t>(count);
    return q;
}

// Writing registers (function 16).
inline Request write(int address, int start, std::vector<std::uint16_t> values) {
    Request q = read(address, start, static_cast<int>(values.size()));
    q.function = 16;
    q.values = std::move(values);
    return q;
}

}  // namespace sensorsim
