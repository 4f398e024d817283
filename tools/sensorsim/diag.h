// The sensor's diagnostic side: the measured values a diagnostics display polls (distance,
// amplitude, tracking count, status words, output current, supply, temperature, tilt, relays,
// the 3D model's beams), the limits it is read against, reflected-signal emulation and the forced
// output current. The register numbers are this firmware's own, by version and model.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>

namespace sensorsim {

struct DiagSettings {
    // The measured values drift slowly around their settings, as a sensor over a live surface.
    bool moving = false;
    std::uint16_t amplitude = 3000;
    std::uint16_t tracking = 5;
    std::uint16_t status = 0;             // the status word (firmware 56 and later; the masked word below)
    std::int16_t temperature = 235;       // 0.1 °C
    std::int16_t tiltX = 12, tiltY = -7;  // 0.1°
    std::uint16_t supply = 240;           // 0.1 V
    std::uint32_t quartz = 102400;        // 0.1 kHz
    std::uint16_t relay1 = 1, relay2 = 0;
    std::uint16_t reserveSwitch = 0;
    // The true distance step of firmware that has no step register (below 30).
    double legacyStep = 1500.0;
};

class DiagRegisters {
public:
    using Clock = std::chrono::steady_clock;
    using Regs = std::map<std::uint16_t, std::uint16_t>;

    DiagRegisters(int version, int model, std::uint32_t distance, const DiagSettings& settings);

    // Values where nothing else put one yet.
    void init(Regs& regs);
    // The measurement as it stands at `now`: drift, emulation, the output current.
    void tick(Clock::time_point now, Regs& regs);
    // A power cycle: emulation and a forced current end.
    void restart(Regs& regs);

    // Register numbers this firmware uses (0: none), for tests.
    int setCurrentRegister() const { return setCurrent_; }
    int outputCurrentRegister() const { return iOut_; }

private:
    void putMeasured(double distanceTenths, Regs& regs) const;
    double emulatedTenths(const Regs& regs) const;
    std::uint16_t outputCurrent(double distanceMm, const Regs& regs) const;

    int version_;
    int model_;
    std::uint32_t distance_;
    DiagSettings s_;
    Clock::time_point start_;
    std::uint32_t measured_ = 0;  // the measured distance, 0.1 mm
    std::uint32_t lastPut_ = 0;   // the distance this side put last
    // Register numbers of this firmware.
    int iOut_ = 0, status_ = 0, statusMasked_ = 0, mode_ = 0, tErr_ = 0, volumeHi_ = 0, volumeLo_ = 0;
    int stab0_ = 0, stab1_ = 0, angX_ = 0, angY_ = 0, temper_ = 0, uPower_ = 0, inclOk_ = 0;
    int rele0_ = 0, rele1_ = 0, swc_ = 0, setCurrent_ = 0, ver1_ = 0;
    int krNsled_ = 0, krPower_ = 0, krTmin_ = 0, krTmax_ = 0, krAngle_ = 0, valV0_ = 0;
    int height_ = 0, lcur4_ = 0, lcur20_ = 0, zl0_ = 0, onekoef_ = 0, userStatus_ = 0;
    bool twoWire_ = false, beams_ = false;
};

}  // namespace sensorsim
