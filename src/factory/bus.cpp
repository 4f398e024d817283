/*
 * Sweeps a bus by searching every address up to a bound, reads back the addresses the link's
 * device list holds, and polls them pass after pass. sweepBus sets the link's search limits before
 * manio::search; pollPass then connects to each still-pending address and hands it to the caller's
 * poll, clearing it from pending when the poll says done.
 */
#include "factory/bus.h"

#include <algorithm>

#include "factory/station.h"
#include "link/globals.h"
#include "link/tcol.h"

namespace factory {

std::uint8_t bus_sweep_bound = 255;

std::uint8_t sweepHighest(std::uint8_t highest) {
    // With highest 200 and bus_sweep_bound 31, the sweep asks up to 31.
    return std::min(highest, bus_sweep_bound);
}

std::vector<int> busAddresses() {
    std::vector<int> listed;
    if (!dev_link) return listed;
    // Entries above 255 are dropped so they can index a BusSet.
    for (int i = 0; i < dev_link->kol && i < kDevListSize; ++i)
        if (dev_link->devlist[static_cast<std::size_t>(i)].nd <= 255)
            listed.push_back(dev_link->devlist[static_cast<std::size_t>(i)].nd);
    return listed;
}

BusSet busSet(const std::vector<int>& addresses) {
    BusSet set;
    for (int nd : addresses) set.set(static_cast<std::size_t>(nd));
    return set;
}

std::vector<int> sweepBus(int com, bool busProbes, std::uint8_t highest, int who) {
    if (!dev_link) return {};
    dev_link->MaxNum = sweepHighest(highest);
    if (busProbes) dev_link->ncon = manio::kBusProbes;
    dev_link->fl_loop = false;
    manio::search(com, 0, who);
    return busAddresses();
}

bool connectTo(int nd) {
    manio::search(dev_link->ncom0, nd);
    return dev_link->t_connect >= 2;
}

void abortBus(Station& st) {
    st.log("Aborted by user.");
    st.progress(0);
    if (dev_link) dev_link->ncon = manio::kSingleProbes;
}

PassEnd pollPass(Station& st, const std::vector<int>& addresses, BusSet& pending, const BusPoll& p) {
    // Without onStop the stop request is never looked at.
    const auto stopHere = [&] {
        if (!p.onStop || !st.stopped()) return false;
        p.onStop();
        return true;
    };
    for (std::size_t j = 0; j < addresses.size(); ++j) {
        if (p.progress) p.progress(j, addresses.size());
        if (p.stopFirst && stopHere()) return PassEnd::Stopped;
        const int nd = addresses[j];
        const auto a = static_cast<std::size_t>(nd);
        if (!pending.test(a)) continue;
        if (!p.stopFirst && stopHere()) return PassEnd::Stopped;
        if (!connectTo(nd)) {
            // An unreachable address stays pending unless the callback returns true, so the next
            // pass searches it again.
            if (p.unreachable && p.unreachable(nd)) pending.reset(a);
            continue;
        }
        const Polled r = p.poll(nd);
        if (r.done) pending.reset(a);
        if (r.endPass) return PassEnd::Ended;
    }
    return PassEnd::Complete;
}

void pollBus(Station& st, const std::vector<int>& addresses, BusSet& pending, const BusPoll& p,
             const std::function<bool()>& beforePass) {
    // A pass that was stopped or ended does not end the loop; only an empty pending set or
    // beforePass returning false does.
    while (pending.any()) {
        if (beforePass && !beforePass()) return;
        pollPass(st, addresses, pending, p);
    }
}

}  // namespace factory
