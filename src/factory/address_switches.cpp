/*
 * One tick of the address-switch check. The board is restarted and given time to reread its
 * switches, then the address it took is read back and compared with the position last asked for.
 * The caller keeps step, next and err between ticks. Each call either names the next position,
 * with err unchanged, or settles err as the result.
 */
#include "factory/address_switches.h"

#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"

namespace factory {

namespace {
constexpr int kStopped = -256;
// The board reads its switches again while it starts.
constexpr int kRestartMs = 1500;
constexpr int kReadAttempts = 20;
}  // namespace

AddressSwitchTick addressSwitchTick(Station& st, int number, int step, bool& next, int& err, bool stopped,
                                    int address) {
    const int own = number % 200;
    // Positions by step. Number 437 gives 170, 85, 37, and number 400 gives 170, 85, 200. Index 0
    // is never compared.
    const int wanted[] = {0, 170, 85, own == 0 ? 200 : own};
    const std::uint16_t one = 1;
    WriteRegs(sensorcmd::kRestartRegister, &one, 1, true, 1, false);
    st.pause(kRestartMs);
    AddressSwitchTick t;
    const bool read = regmap::modbus_adr != 0 && ReadRegsRetry(static_cast<std::uint16_t>(regmap::modbus_adr),
                                                               1, &t.actual, kReadAttempts, address) == 0;
    if (!read) t.actual = 0;
    if (step > 0 && step <= 3 && next) {
        // XOR keeps the levers that differ: 170 asked and 171 read adds bit 1. Later ticks add
        // their bits.
        err |= wanted[step] ^ t.actual;
        next = false;
    }
    if (read && step <= 2 && err <= 0 && !stopped) {
        t.goOn = true;
        t.wanted = wanted[step + 1];
        return t;
    }
    // A failed read or a stop overrides any wrong-lever result.
    err = stopped || !read ? kStopped : -err;
    return t;
}

}  // namespace factory
