#include "factory/stand3d_sigtest.h"

#include <cmath>
#include <cstdlib>

#include "factory/man_io.h"
#include "link/regmap.h"
#include "platform/delphi.h"

namespace factory {

namespace {
// The 3D view that measures channel by channel, and the capture switch.
constexpr std::uint16_t kChannelView = 2, kNormalView = 0, kCaptureOn = 1;
constexpr int kChannels = 5;
// Channel 3 is the one whose bandwidths are checked, at the two gain steps.
constexpr int kBandChannel = 3;
constexpr std::uint16_t kLowGain = 1, kHighGain = 15;
// A channel measures within this after it was chosen or its gain changed.
constexpr int kSettleMs = 1500;
// Distance high word, low word, amplitude.
constexpr int kDistanceWords = 3;
// The ratios of the amplitudes that bound the bandwidths.
constexpr double kLfNarrow = 1.107, kLfWide = 1.353, kHfNarrow = 1.251, kHfWide = 1.529;
constexpr const char* kCommError = "communication error";

// The amplitude ratio of A0 to an amplitude of 0 counted as 1.
double ratio(int a0, int a) {
    return static_cast<double>(a0) / (a == 0 ? 1 : a);
}

// One channel measured; at the band channel also its gain steps. False on a link failure.
bool measureChannel(StandBench& b, int p, Stand3dSignal& m) {
    if (!writeRegister(regmap::reg_w, static_cast<std::uint16_t>(p), manio::kMapped)) return false;
    b.st.pause(kSettleMs, b.row.pumps);
    std::uint16_t w[kDistanceWords] = {};
    if (!readRegisters(regmap::l_dist, w, kDistanceWords)) return false;
    m.L[static_cast<std::size_t>(p - 1)] = stand3dDistanceMm(w[0], w[1]);
    if (p != kBandChannel) return true;
    m.A0 = w[2];
    // The board's own gain goes back after the steps: left at step 15, the next test would take
    // its A0 at that gain, and a save of the parameter block would keep it.
    std::uint16_t own = 0;
    if (!readRegister(regmap::usil, own, manio::kMapped)) return false;
    bool measured = true;
    for (const auto& [gain, a] : {std::pair{kLowGain, &m.A1}, std::pair{kHighGain, &m.A15}}) {
        std::uint16_t v = 0;
        if (!writeRegister(regmap::usil, gain, manio::kMapped)) {
            measured = false;
            break;
        }
        b.st.pause(kSettleMs, b.row.pumps);
        if (!readRegister(regmap::amp_a, v, manio::kMapped)) {
            measured = false;
            break;
        }
        *a = v;
    }
    return writeRegister(regmap::usil, own, manio::kMapped) && measured;
}
}  // namespace

int stand3dDistanceMm(std::uint16_t high, std::uint16_t low) {
    const double tenths = static_cast<double>(high) * 65536 + low;
    return static_cast<int>(std::trunc(tenths / 10 + 0.5));
}

std::string stand3dSignalErrors(const Stand3dSignal& m) {
    std::string text;
    for (int p = 1; p <= kChannels; ++p) {
        const std::size_t i = static_cast<std::size_t>(p - 1);
        if (std::abs(kStand3dReferenceMm[i] - m.L[i]) <= kStand3dAllowedMm) continue;
        if (text.empty()) text = "error channel ";
        text += platform::Format("%d; ", p);
    }
    const double lf = ratio(m.A0, m.A1), hf = ratio(m.A0, m.A15);
    if (!(lf >= kLfNarrow)) text += "Narrow LF bandwidth; ";
    if (lf > kLfWide) text += "Wide LF bandwidth; ";
    if (!(hf >= kHfNarrow)) text += "Narrow HF bandwidth; ";
    if (hf > kHfWide) text += "Wide HF bandwidth; ";
    return text;
}

int stand3dSigtest(StandBench& b) {
    std::string line = nowText() + "> Signal :";
    if (b.sensdir.empty()) return -4;
    Stand3dSignal m;
    int result = -1;
    if (!writeRegister(regmap::d3_modeview, kChannelView, manio::kMapped) ||
        !writeRegister(regmap::fl_zahv_alt, kCaptureOn, manio::kMapped)) {
        line += kCommError;
        result = -2;
    } else {
        for (int p = 1; p <= kChannels; ++p) {
            if (measureChannel(b, p, m)) continue;
            line += kCommError;
            result = -2;
            break;
        }
        // The view goes back whatever was measured; the checks judge what there is.
        if (!writeRegister(regmap::d3_modeview, kNormalView, manio::kMapped)) {
            line += kCommError;
            result = -2;
        } else {
            const std::string errors = stand3dSignalErrors(m);
            if (!errors.empty()) {
                line += errors;
            } else if (result != -2) {
                line += " ok;";
                result = 1;
            }
        }
    }
    b.st.memo(line);
    b.report(line);
    return result;
}

}  // namespace factory
