#include "sensorsim/measuring_modes.h"

namespace sensorsim {

namespace {

constexpr int kModel3d = 16;
constexpr int kModel64Beam = 33;

}  // namespace

void initModeRegisters(const FirmwareRegisters& firmware, int model, const ModeSettings& settings,
                       std::map<std::uint16_t, std::uint16_t>& regs) {
    auto put = [&](const char* name, int value) {
        const int number = firmware.number(name);
        if (number > 0) regs[static_cast<std::uint16_t>(number)] = static_cast<std::uint16_t>(value);
    };
    put("reg", settings.reg);
    put("mode_conf_reg", settings.modeConf);
    put("num_sl0", settings.numSl0);
    put("n0_mbuf", settings.n0Mbuf);
    const int code = model & 0xFF;
    // Only the 3D models have a view mode and only the 64-channel sensor a channel.
    if (code == kModel3d || code == kModel64Beam) put("d3_modeview", settings.viewMode);
    if (code == kModel64Beam) put("nch", settings.channel);
}

}  // namespace sensorsim
