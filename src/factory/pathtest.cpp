#include "factory/pathtest.h"

#include "factory/man_io.h"
#include "link/regmap.h"
#include "platform/delphi.h"
#include "platform/log_view.h"

namespace factory {

namespace {
constexpr std::array<int, kSignalPaths> kPathReference{475,  827, 975, 810, 478,  870,
                                                       1090, 882, 540, 940, 1200, 886};
// Measured on path 10 at the receiver gains 0..3.
constexpr std::array<int, kGainSteps> kGainReference{113, 1198, 3055, 8975};
constexpr int kGainPath = 10;
constexpr std::uint16_t kGainAfter = 1;
// The measuring regime written before the first path of each group.
constexpr std::uint16_t kGroupRegime[3] = {1, 3, 4};
constexpr int kStepMs = 100;
// The amplitude settles within this after a new path or gain.
constexpr int kSettleMs = 1000;
constexpr int kCommError = -2, kNoFolder = -4, kStopped = -1;
// The set-up's registers and the values in their buffers (not used: the read decides).
const std::pair<const int*, std::uint16_t> kSetupRegisters[] = {
    {&regmap::fl_lim_dist, 0}, {&regmap::N0_w, 1}, {&regmap::nmax_w, 400}, {&regmap::lmin, 200}};

std::int32_t minus(std::int32_t result, int bit) {
    // Bit 31 comes off the result too: the arithmetic wraps as the 32-bit register it was.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(result) - (std::uint32_t{1} << bit));
}

// The board brought to path p: false when an access failed, the board does not get there within
// the rounds, or the operator stops while it takes more than one.
bool bringToPath(Station& st, int p) {
    for (int round = 0; round < kPathRounds; ++round) {
        std::uint16_t n = 0;
        if (!readRegister(regmap::path_num, n, manio::kMapped)) return false;
        if (n == p) return true;
        if (round > 0 && st.stopped()) return false;
        int at = n;
        if (at > p) {
            if (!writeRegister(regmap::path_reset, 1, manio::kMapped)) return false;
            at = 1;
        }
        // At path 0 with the board reporting a later path there is nothing to step: the path is
        // read again after the reset.
        for (int i = 0; i < p - at; ++i) {
            if (!writeRegister(regmap::path_next, 1, manio::kMapped)) return false;
            st.pause(kStepMs);
        }
    }
    return false;
}
}  // namespace

std::string pathLabel(int path) {
    return path % 4 <= 1 ? "HPF" : "LPF";
}

int pathGroup(int path) {
    return path / 4 + 1;
}

PathChecks pathChecks(const std::array<int, kSignalPaths>& amplitude, const std::array<int, kGainSteps>& gain,
                      std::int32_t result) {
    PathChecks c{{}, result};
    // The limits in whole numbers: A / reference against 0.9 and 1.1, 0.8 and 1.2, exactly.
    for (int g = 0; g < kGainSteps; ++g) {
        const int a = gain[g], ref = kGainReference[g];
        if (a * 10 < ref * 9) {
            c.errors.push_back(platform::Format("  gain %d err: A = %d < %d  ", g, a, ref));
            c.result = -4 - (1 << g);
        } else if (a * 10 > ref * 11) {
            c.errors.push_back(platform::Format("  gain %d err: A = %d > %d  ", g, a, ref));
            c.result = -8;
        }
    }
    for (int p = 0; p < kSignalPaths; ++p) {
        const int a = amplitude[p], ref = kPathReference[p];
        if (a * 10 < ref * 8) {
            c.errors.push_back(
                platform::Format("  %s %d err: A = %d < %d  ", pathLabel(p), pathGroup(p), a, ref));
            c.result = minus(c.result, p + 8);
        } else if (a * 10 > ref * 12) {
            c.errors.push_back(
                platform::Format("  %s %d err: A = %d > %d  ", pathLabel(p), pathGroup(p), a, ref));
            c.result = minus(c.result, p + 20);
        }
    }
    if (c.errors.empty() && c.result == kStopped) c.result = 1;
    return c;
}

std::int32_t pathtest(StandBench& b) {
    Station& st = b.st;
    std::string line = nowText() + "> Signal :";
    st.memo("Signal test");
    if (b.sensdir.empty()) return kNoFolder;
    if (b.stopped()) {
        st.log("Aborted by user");
        return kStopped;
    }
    st.logwait(true);
    std::int32_t result = kStopped;
    const auto failed = [&] {
        result = kCommError;
        line += "communication error";
    };
    // The line and the report when no check named an error.
    const auto finish = [&] {
        st.logwait(false);
        st.step("");
        st.memo(line);
        b.report(line);
        return result;
    };
    for (const auto& [reg, value] : kSetupRegisters) {
        std::uint16_t v = value;
        if (!readRegister(*reg, v, manio::kMapped)) {
            failed();
            return finish();
        }
    }
    if (!writeRegister(regmap::fl_zahv_alt, 1, manio::kMapped) ||
        !writeRegister(regmap::path_mode, 1, manio::kMapped) ||
        !writeRegister(regmap::path_reset, 1, manio::kMapped)) {
        failed();
        return finish();
    }
    std::array<int, kSignalPaths> amplitude{};
    std::array<int, kGainSteps> gain{};
    for (int p = 0; p < kSignalPaths && result != kCommError; ++p) {
        if (b.stopped()) {
            st.log("Aborted by user");
            st.logwait(false);
            st.step("");
            return kStopped;
        }
        st.step(platform::Format("path %d/%d", p + 1, kSignalPaths));
        if (!bringToPath(st, p) ||
            (p % 4 == 0 && !writeRegister(regmap::reg_w, kGroupRegime[p / 4], manio::kMapped))) {
            failed();
            break;
        }
        if (p == kGainPath) {
            for (int g = 0; g < kGainSteps; ++g) {
                std::uint16_t a = 0;
                const bool set = writeRegister(regmap::usil, static_cast<std::uint16_t>(g), manio::kMapped);
                if (set) st.pause(kSettleMs);
                if (!set || !readRegister(regmap::amp_a, a, manio::kMapped)) {
                    failed();
                    break;
                }
                gain[g] = a;
            }
            if (!writeRegister(regmap::usil, kGainAfter, manio::kMapped) && result != kCommError) failed();
        }
        st.pause(kSettleMs);
        std::uint16_t block[3] = {};
        if (!readRegisters(regmap::l_dist, block, 3)) {
            if (result != kCommError) failed();
            break;
        }
        amplitude[p] = block[2];
    }
    st.logwait(false);
    const PathChecks c = pathChecks(amplitude, gain, result);
    // A board that could not be measured stays a communication error: the values it failed on
    // were never read.
    if (result != kCommError) result = c.result;
    LogView* memo = st.memoView();
    if (memo && memo->GetCount() > 0) memo->Delete(memo->GetCount() - 1);
    if (c.errors.empty()) {
        if (result == 1) line += " Gain, LPF, HPF : OK";
        return finish();
    }
    st.step("");
    st.memo(line);
    b.report(line);
    for (const std::string& e : c.errors) {
        st.memo(e);
        b.report(e);
    }
    return result;
}

}  // namespace factory
