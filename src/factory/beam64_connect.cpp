// The 64-beam sensor's connection check, the default register set every test leaves behind, the
// wait for the sensor's measuring cycles and the stand's rest position.
#include <chrono>

#include "factory/beam64.h"
#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/timescale.h"

namespace factory {

namespace {
// The 64-beam window names its searches to the link with this.
constexpr int kWho64 = 61;
// The value manuf_conf must hold; when the sensor reports any other, conBroadcast64 writes this
// one, saves with sbp and restarts the sensor.
constexpr std::uint16_t kManufConfSet = 1;
// The restart after the configuration word is taken: the sensor may go before it answers.
constexpr int kRestartAttempts = 3;
// The values setdefault writes to usil2, fl_stop and sse, in that order, with d3_modeview set to 0
// between the first two.
constexpr std::uint16_t kDefaultUsil2 = 36, kStopRequest = 10, kDefaultSse = 100;
constexpr double kParkHorizontal = 180, kParkVertical = 0;
constexpr int kStandWaitMs = 3000;
}  // namespace

// Sends the stand to horizontal 180, vertical 0, allowing it kStandWaitMs; the stand's reply is
// discarded.
void park(StandLink& stand) {
    double h = kParkHorizontal, v = kParkVertical;
    std::string reply;
    stand.stendcmd(h, v, reply, kStandWaitMs, false);
}

// The identity is cleared before the search, so a check that fails leaves it empty or only partly
// filled. The callback runs after the search whether or not a sensor answered. A set sled register
// only logs a warning and the check goes on; a set reserve switch fails the check.
bool conBroadcast64(Station& st, Beam64Identity& id, const std::function<void()>& searched) {
    if (st.monitor().fl_FotView()) return false;
    if (!dev_link) return false;
    id = {};
    manio::search(ncom_sel, sensorcmd::kBroadcastAddress, kWho64);
    if (searched) searched();
    // A t_connect below 2 is taken as no sensor answering.
    if (dev_link->t_connect < 2) {
        st.log("Nobody online.");
        return false;
    }
    // Only the low byte of dTip is compared with the model code.
    if ((dev_link->dTip & 0xFF) != devmodel::k64Beam) {
        st.log("Error: model not 7k20");
        return false;
    }
    id.model = devmodel::k64Beam;
    if (!readRegister(regmap::vnum, id.vn, manio::kMapped)) {
        st.log("communication error");
        return false;
    }
    std::uint16_t v = 0;
    if (!readRegister(regmap::sled, v, manio::kMapped)) {
        st.log("error R sled");
        return false;
    }
    if (v != 0) {
        st.log("!!!!!!!!!!!!!!!!!!!!!!!!!!!");
        st.log("!!!!!      SLED       !!!!!");
        st.log("!!!!!!!!!!!!!!!!!!!!!!!!!!!");
    }
    if (!readRegister(regmap::fl_swc, v, manio::kMapped)) {
        st.log("communication error");
        return false;
    }
    if (v != 0) {
        st.log("ERROR: Reserve program switch is ON;");
        return false;
    }
    if (!readRegister(regmap::manuf_conf, v, manio::kMapped)) {
        st.log("communication error");
        return false;
    }
    if (v == kManufConfSet) return true;
    st.log(platform::Format("Ahtung!! Manuf_conf = %d", v));
    // The short-circuit means sbp runs only after the write has succeeded.
    if (!writeRegister(regmap::manuf_conf, kManufConfSet, manio::kMapped) || st.sbp() != 0) {
        st.log("communication error");
        return false;
    }
    st.log("w manuf_conf,1; SBP ok");
    // Returns true once the restart has been asked for; no register is read back afterwards.
    restartSensor(kRestartAttempts);
    return true;
}

// Each write runs only if the one before it succeeded. The first failure logs that register and
// returns, leaving the rest unwritten and sbp not called.
void setdefault(Station& st) {
    const std::string p = "Set Default: ";
    if (!writeRegister(regmap::usil2, kDefaultUsil2, manio::kMapped)) return st.log(p + "error w usil2 = 36");
    if (!writeRegister(regmap::d3_modeview, 0, manio::kMapped)) return st.log(p + "error w d3_modeview = 0");
    if (!writeRegister(regmap::fl_stop, kStopRequest, manio::kMapped))
        return st.log(p + "error w fl_stop = 10");
    if (!writeRegister(regmap::sse, kDefaultSse, manio::kMapped))
        return st.log(p + "communication error: w sse");
    st.log(p + (st.sbp() == 0 ? "OK" : "SBP ERROR"));
}

// The counter is taken to wrap at 65536 and to move less than one full turn. For example, first
// 65530 and now 4 give 4 + 65536 - 65530 = 10.
int sum1Advance(std::uint16_t first, std::uint16_t now) {
    return now >= first ? now - first : now + 65536 - first;
}

// Returns 0 once sum1 is n counts past its first reading, or -1 on a failed read or a stall. The
// loop polls without sleeping. An n of 0 returns 0 on the first poll.
int waitsum1(Station&, std::uint16_t n) {
    std::uint16_t first = 0;
    if (!readRegister(regmap::sum1, first, manio::kMapped)) return -1;
    // The counter moves once a measuring cycle: one that stands still this long has stopped.
    const auto stall = std::chrono::milliseconds(platform::scaledMs(kSum1StallMs));
    std::uint16_t last = first;
    auto moved = std::chrono::steady_clock::now();
    for (;;) {
        std::uint16_t now = 0;
        if (!readRegister(regmap::sum1, now, manio::kMapped)) return -1;
        // The advance is measured from the first reading, so it is the total over the whole wait;
        // only the stall timer uses last.
        if (sum1Advance(first, now) >= n) return 0;
        if (now != last) {
            last = now;
            moved = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - moved > stall) {
            return -1;
        }
    }
}

}  // namespace factory
