// The production steps' options for the link's register access, their pause and their
// bus search.
#pragma once

#include <cstdint>

#include "link/regaccess.h"
#include "link/tcol.h"

// The factory's pause, stretched by its time scale (factory/station.h).
void manPause(int ms, bool pump);

namespace manio {

constexpr std::uint16_t kAttempts = 20;
// A queued write: one register of the current sensor, first in the queue, this many sends.
constexpr int kQueuedAttempts = 10;

// How the steps read and write: the current sensor, first in the queue, and a register the map
// lacks on this firmware (number 0, which is the distance) never read or written in its place.
// Reading from the distance itself takes the plain options.
constexpr RegOptions kMapped{.attempts = kAttempts, .mappedOnly = true};
constexpr RegOptions kQueued{.attempts = kQueuedAttempts, .mappedOnly = true};

// A command with production's pause between the code and the read of its result.
inline CommandWait manWait(int ms, bool pump = true) {
    return [ms, pump] { manPause(ms, pump); };
}

// The production steps' bus search: the highest address a bus sweep asks, and the probes of an
// address on a bus sweep and on a single sensor.
constexpr std::uint8_t kHighestAddress = 245;
constexpr std::uint8_t kBusProbes = 2;
constexpr std::uint8_t kSingleProbes = 10;
// Searches address nd (0: every address up to the link's highest) on COM com and connects to
// what answers; who names the caller to the link.
// The production window's own searches name it to the link with this.
constexpr int kWhoProduction = 60;
inline void search(int com, int nd, int who = 0) {
    constexpr int kReconnect = 1;
    dev_link->sconnect(com, nd, tcol::SearchMode::Search, kReconnect, who);
}

}  // namespace manio
