#include "factory/dip_switches.h"

#include <cstdlib>

#include "factory/man_io.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"

namespace factory {

namespace {
constexpr int kFf = 1, kHart = 2, kDefProg = 4;
constexpr std::uint16_t kHartOn = 1, kDefProgOn = 2, kFfOn = 1;

// A switch command: the code alone, the answer read once, searching the sensor again after a
// failed read.
bool switchCommand(std::uint16_t code, std::uint16_t& answer) {
    const CommandResult r = sensorCommand(code, std::nullopt, nullptr, {.reconnectingPolls = true});
    if (r.ok()) answer = r.value;
    return r.ok();
}
}  // namespace

bool readDipSwitches(int& v) {
    v = 0;
    std::uint16_t r = 0;
    if (!switchCommand(sensorcmd::kDefProgSwitch, r)) return false;
    if (r == kDefProgOn) v |= kDefProg;
    if (!switchCommand(sensorcmd::kHartSwitch, r)) return false;
    if (r == kHartOn) v |= kHart;
    if (!writeRegister(regmap::fl_sw_test, 1, manio::kMapped) || regmap::fl_swc == 0 ||
        ReadRegsRetry(static_cast<std::uint16_t>(regmap::fl_swc), 1, &r, manio::kAttempts, -1) != 0)
        return false;
    if (r == kFfOn) v |= kFf;
    return true;
}

int dipError(int read, int wanted) {
    return -std::abs(read - wanted);
}

std::string dipVerdict(int sw_err) {
    if (sw_err == 0) return "OK";
    std::string s = "Error: ";
    // The wanted positions are all on or all off, so the difference has the wrong switches' bits;
    // a stop or a failed access (-256) names none.
    const int bits = -sw_err;
    if (bits & kFf) s += "FF; ";
    if (bits & kHart) s += "HART; ";
    if (bits & kDefProg) s += "DefProg;";
    return s;
}

}  // namespace factory
