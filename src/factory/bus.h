// The bus sweep and poll that the bus-wide steps share (loop gain, F0 tracking, the climate test):
// every address of the bus searched once, then each sensor found connected in turn and asked,
// pass after pass, until each has done.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "factory/man_io.h"

namespace factory {

class Station;

// A set of bus addresses 0..255.
using BusSet = std::bitset<256>;

// The addresses of the link's device list, in its order.
std::vector<int> busAddresses();
// The addresses as a set.
BusSet busSet(const std::vector<int>& addresses);

// The highest address any bus sweep of the production steps asks, above the sweep's own highest:
// 255 (no bound) in the program; only tests lower it, so that a sweep of a bus whose sensors sit at
// low addresses does not wait out the silent rest of the range (like platform::time_scale).
extern std::uint8_t bus_sweep_bound;
// The highest address a sweep up to `highest` asks: highest within bus_sweep_bound.
std::uint8_t sweepHighest(std::uint8_t highest);

// Searches every address up to `highest` (within bus_sweep_bound) on port com, without continuous polling,
// and gives the addresses that answered. busProbes: a single address is then asked twice (the bus's probes);
// otherwise its probes stay as they were. who names the caller to the link, as in manio::search.
std::vector<int> sweepBus(int com, bool busProbes = true, std::uint8_t highest = manio::kHighestAddress,
                          int who = 0);

// Searches address nd on the port of the last search: false when it did not answer.
bool connectTo(int nd);

// A bus run stopped by the operator: "Aborted by user.", the progress back to 0 and a single
// address asked with its own probes again.
void abortBus(Station& st);

// What one sensor's turn came to.
struct Polled {
    // Out of the pending set.
    bool done = false;
    // The pass ends after this sensor.
    bool endPass = false;
};

// What a pass over the bus does besides searching each pending address.
struct BusPoll {
    // The stop request is looked at before the address is (true), or only for a pending one.
    bool stopFirst = false;
    // The pass's progress: the index of the address about to be asked and the addresses' count.
    std::function<void(std::size_t, std::size_t)> progress = {};
    // Told once when the stop request ends the pass; without it the pass does not look at the stop.
    std::function<void()> onStop = {};
    // An address that did not answer its search: true takes it out of the pending set.
    std::function<bool(int nd)> unreachable = {};
    // The turn of a sensor that answered.
    std::function<Polled(int nd)> poll = {};
};

enum class PassEnd { Complete, Stopped, Ended };

// One pass over addresses, in their order, for those in pending: each is searched and, when it
// answers, polled; a sensor done leaves pending.
PassEnd pollPass(Station& st, const std::vector<int>& addresses, BusSet& pending, const BusPoll& p);

// Passes until pending is empty; beforePass, when given, is asked before each pass and ends the
// polling by false.
void pollBus(Station& st, const std::vector<int>& addresses, BusSet& pending, const BusPoll& p,
             const std::function<bool()>& beforePass = {});

}  // namespace factory
