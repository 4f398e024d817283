// Register access of the capture and zero-level steps: the current sensor, a register the map
// lacks on this firmware (number 0, which is the distance) never read or written in its place.
#pragma once

#include <cstdint>
#include <memory>

#include "link/regaccess.h"
#include "link/tcol.h"

namespace manio {

constexpr std::uint16_t kAttempts = 20;
// A queued write: one register of the current sensor, first in the queue, this many sends.
constexpr int kQueuedAttempts = 10;

inline bool read(int reg, std::uint16_t& v) {
    return reg != 0 && ReadRegs(static_cast<std::uint16_t>(reg), 1, &v, kAttempts, -1) == 0;
}
inline bool readN(int reg, std::uint16_t* v, std::uint16_t n) {
    return ReadRegs(static_cast<std::uint16_t>(reg), n, v, kAttempts, -1) == 0;
}
inline bool write(int reg, std::uint16_t v) {
    return reg != 0 && WriteRegs(static_cast<std::uint16_t>(reg), &v, 1, false, kAttempts, false) == 0;
}
inline bool queuedWrite(int reg, std::uint16_t v) {
    if (reg == 0 || !dev_link) return false;
    std::unique_ptr<trez> rez;
    return waitrez(rez, dev_link->w(dev_link->nd0, reg, 1, &v, 0, kQueuedAttempts, 0)) == 0;
}

}  // namespace manio
