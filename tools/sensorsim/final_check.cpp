/*
 * Presents what a final factory check reads. The constructor looks up each register number once by
 * name from the firmware table. init writes the settings into those registers, command answers the
 * stored-factory-number command, and restart brings back the metrology mode from flash. A
 * looked-up number of 0 means this firmware lacks that register, and each write here checks for it
 * first.
 */
#include "sensorsim/final_check.h"

namespace sensorsim {

namespace {
constexpr int kModel3d = 16;
}

FinalCheck::FinalCheck(const FirmwareRegisters& f, int model, const FinalCheckSettings& s)
    : s_(s),
      model_(model & 0xFF),
      setMetrolog_(f.number("set_metrolog")),
      flMetrolog_(f.number("fl_metrolog")),
      numBlueTooth_(f.number("NumBlueTooth")),
      znum_(f.number("znum")),
      flRez_(f.number("fl_rez")),
      hartSwitch_(f.number("is_hart_switch")),
      beamAngles_(f.number("beam_angles")) {}

void FinalCheck::init(Regs& regs) const {
    const auto put = [&regs](int number, int value) {
        if (number != 0) regs[static_cast<std::uint16_t>(number)] = static_cast<std::uint16_t>(value);
    };
    put(setMetrolog_, s_.metrology);
    put(flMetrolog_, s_.metrology);
    if (numBlueTooth_ != 0) {
        // operator[] on the map inserts the factory number register as 0 when it is missing, so
        // the Bluetooth number then becomes 0.
        const int own = znum_ != 0 ? regs[static_cast<std::uint16_t>(znum_)] : 0;
        put(numBlueTooth_, s_.bluetoothNumber >= 0 ? s_.bluetoothNumber : own);
    }
    put(hartSwitch_, s_.hartSwitch);
    // The five angles sit in consecutive registers from beamAngles_; a negative angle is stored as
    // its 16-bit two's complement.
    if (model_ == kModel3d && beamAngles_ != 0)
        for (int i = 0; i < 5; ++i) put(beamAngles_ + i, s_.beamAngles[static_cast<std::size_t>(i)]);
}

bool FinalCheck::command(std::uint16_t code, Regs& regs) const {
    // Any other code returns false so that the caller can pass it on; without an fl_rez register,
    // command 70 is not handled here either.
    if (code != kStoredFactoryNumber || flRez_ == 0) return false;
    const int stored = s_.storedFactoryNumber >= 0
                           ? s_.storedFactoryNumber
                           : (znum_ != 0 ? regs[static_cast<std::uint16_t>(znum_)] : 0);
    regs[static_cast<std::uint16_t>(flRez_)] = static_cast<std::uint16_t>(stored);
    return true;
}

void FinalCheck::restart(Regs& regs, const Regs& flash) const {
    if (setMetrolog_ == 0) return;
    const auto saved = flash.find(static_cast<std::uint16_t>(setMetrolog_));
    // A value found in flash wins even when it is 0, so saving 0 ends metrology across a restart;
    // only when flash has no entry does the setting apply.
    const std::uint16_t mode =
        saved != flash.end() ? saved->second : static_cast<std::uint16_t>(s_.metrology);
    regs[static_cast<std::uint16_t>(setMetrolog_)] = mode;
    if (flMetrolog_ != 0) regs[static_cast<std::uint16_t>(flMetrolog_)] = mode;
}

}  // namespace sensorsim
