// A sensor of the simulated bus, as the simulator tests describe it.
#pragma once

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

}  // namespace sensorsim
