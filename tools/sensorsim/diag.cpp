#include "sensorsim/diag.h"

#include <algorithm>
#include <cmath>

namespace sensorsim {

namespace {

// Registers that never moved.
constexpr int kDistanceHigh = 0, kDistanceLow = 1, kAmplitude = 2, kTracking = 3;
constexpr int kQuartzHigh = 10, kQuartzLow = 11, kCapture = 15;
constexpr int kEmulMode = 32, kEmulDistLow = 40, kEmulDistHigh = 41;
constexpr int kOutputMode = 336;
// The two-wire models report the distance again in the extended-spectrum block, two words in.
constexpr int kTwoWireDistance = 542 + 2;
// The 3D model's beam registers (firmware 339 and later).
constexpr int kBeamFault = 3508, kBeamFormat = 3529, kBeamDist = 2650, kBeamLevel = 3536, kBeamEnable = 3530,
              kBeamAngles = 2526, kAverageLevel = 1694;
constexpr int kBeams = 5;
constexpr int k3dModel = 16, kFirst3dVersion = 339;
constexpr int kTwoWireModels[] = {21, 29, 30, 40, 43, 44};

// The emulated distance's code: code × step / kEmulCodeScale mm beyond the zero offset.
constexpr double kEmulCodeScale = 48830.0;
// The output current's span and the limits the output can drive.
constexpr double kLowMa = 4.0, kSpanMa = 16.0, kMinMa = 3.8, kMaxMa = 20.5;
// Drift: one slow swing of the distance, a faster one of the amplitude.
constexpr double kDistanceSwingTenths = 1500.0, kDistancePeriodS = 20.0;
constexpr double kAmplitudeSwing = 400.0, kAmplitudePeriodS = 7.0;

std::uint16_t word(int v) {
    return static_cast<std::uint16_t>(v & 0xFFFF);
}

std::uint16_t at(const DiagRegisters::Regs& regs, int number) {
    if (number <= 0) return 0;
    const auto it = regs.find(static_cast<std::uint16_t>(number));
    return it == regs.end() ? 0 : it->second;
}

void put(DiagRegisters::Regs& regs, int number, int value) {
    if (number > 0) regs[static_cast<std::uint16_t>(number)] = word(value);
}

// A register every firmware has (register 0 included).
std::uint16_t fixed(const DiagRegisters::Regs& regs, int number) {
    const auto it = regs.find(static_cast<std::uint16_t>(number));
    return it == regs.end() ? 0 : it->second;
}

void putIfAbsent(DiagRegisters::Regs& regs, int number, int value) {
    if (number > 0) regs.emplace(static_cast<std::uint16_t>(number), word(value));
}

}  // namespace

DiagRegisters::DiagRegisters(int version, int model, std::uint32_t distance, const DiagSettings& settings)
    : version_(version), model_(model & 0xFF), distance_(distance), s_(settings), start_(Clock::now()) {
    const int v = version;
    twoWire_ =
        std::find(std::begin(kTwoWireModels), std::end(kTwoWireModels), model_) != std::end(kTwoWireModels);
    beams_ = model_ == k3dModel && v >= kFirst3dVersion;
    // The first block: the measurement.
    if (v >= 54) iOut_ = 19;
    if (v >= 56) status_ = 37;
    if (v >= 50) statusMasked_ = 4;
    if (v >= 42) mode_ = 55;
    if (v >= 52) tErr_ = 30;
    if (v >= 289) volumeHi_ = 16, volumeLo_ = 17;
    // The second block: stability flags, tilt, temperature, supply.
    stab0_ = v >= 42 ? 389 : 303;
    stab1_ = v >= 42 ? 390 : 304;
    if (v >= 75) stab0_ = 64817, stab1_ = 64818;
    if (v >= 250) stab0_ = 1693, stab1_ = 1694;
    if (v >= 267) stab0_ = 1672, stab1_ = 1673;
    if (v >= 42) angX_ = 417, angY_ = 418, temper_ = 419, uPower_ = 439;
    if (v >= 50) inclOk_ = 448;
    // Relays, the reserve-program switch, the forced current, the second version word.
    if (v >= 80) rele0_ = 1044, rele1_ = 1045;
    if (v >= 260) rele0_ = 1553, rele1_ = 1554;
    if (v >= 267) rele0_ = 1679, rele1_ = 1680;
    if (v >= 92) swc_ = 376;
    if (v >= 70) setCurrent_ = 488;
    if (v >= 95) ver1_ = 318;
    // Limits.
    if (v >= 43) krNsled_ = 361;
    if (v >= 50) krNsled_ = 385;
    if (v >= 262) krNsled_ = 1558;
    if (v >= 267) krNsled_ = 1798;
    if (v >= 42) krPower_ = 446, krAngle_ = 424;
    if (v >= 54) krTmin_ = 58, krTmax_ = 59;
    if (v >= 289) valV0_ = 82;
    // The configuration the output current and the emulation are worked out from.
    height_ = v >= 30 ? 350 : 12;
    lcur4_ = v >= 30 ? 355 : 80;
    lcur20_ = v >= 30 ? 356 : 81;
    zl0_ = v >= 30 ? 324 : 36;
    if (v >= 30) onekoef_ = 325, userStatus_ = 345;
}

void DiagRegisters::init(Regs& regs) {
    putIfAbsent(regs, kAmplitude, s_.amplitude);
    putIfAbsent(regs, kTracking, s_.tracking);
    putIfAbsent(regs, kQuartzHigh, static_cast<int>(s_.quartz >> 16));
    putIfAbsent(regs, kQuartzLow, static_cast<int>(s_.quartz & 0xFFFF));
    putIfAbsent(regs, status_, s_.status);
    putIfAbsent(regs, statusMasked_, s_.status);
    putIfAbsent(regs, mode_, 1);
    putIfAbsent(regs, tErr_, 0);
    putIfAbsent(regs, stab0_, 1);
    putIfAbsent(regs, stab1_, 1);
    putIfAbsent(regs, angX_, s_.tiltX);
    putIfAbsent(regs, angY_, s_.tiltY);
    putIfAbsent(regs, temper_, s_.temperature);
    putIfAbsent(regs, uPower_, s_.supply);
    putIfAbsent(regs, inclOk_, 1);
    putIfAbsent(regs, rele0_, s_.relay1);
    putIfAbsent(regs, rele1_, s_.relay2);
    putIfAbsent(regs, swc_, s_.reserveSwitch);
    putIfAbsent(regs, setCurrent_, 0);
    putIfAbsent(regs, ver1_, 7);
    putIfAbsent(regs, krNsled_, 20);
    putIfAbsent(regs, krPower_, 180);        // 18.0 V
    putIfAbsent(regs, krTmin_, -400);        // -40.0 °C
    putIfAbsent(regs, krTmax_, 850);         // 85.0 °C
    putIfAbsent(regs, krAngle_, 50);         // 5.0°
    putIfAbsent(regs, valV0_, 0x8000 | 50);  // 50 m³ (unit 1)
    // The configuration the diagnostics read once, where the parameter block left none.
    putIfAbsent(regs, height_, 10000);
    putIfAbsent(regs, lcur4_, 500);
    putIfAbsent(regs, lcur20_, 9000);
    putIfAbsent(regs, zl0_, 0);
    putIfAbsent(regs, kOutputMode, 0);
    putIfAbsent(regs, version_ >= 30 ? 321 : 57, 60);  // NMax
    putIfAbsent(regs, userStatus_, 4095);
    if (version_ >= 30) putIfAbsent(regs, 405, 4095);  // the status bits the sensor evaluates
    if (beams_) {
        putIfAbsent(regs, kBeamFormat, 1);
        for (int b = 0; b < kBeams; ++b) {
            putIfAbsent(regs, kBeamEnable + b, 1);
            putIfAbsent(regs, kBeamAngles + b, 50 + 25 * b);
            putIfAbsent(regs, kBeamFault + b, b == 3 ? 30 : 2);
        }
    }
    measured_ = distance_;
    lastPut_ = distance_;
    putMeasured(static_cast<double>(distance_), regs);
}

double DiagRegisters::emulatedTenths(const Regs& regs) const {
    const double code = static_cast<double>(at(regs, kEmulDistHigh)) * 65536.0 + at(regs, kEmulDistLow);
    const double step = onekoef_ > 0 ? at(regs, onekoef_) : s_.legacyStep;
    const double zero = at(regs, zl0_);
    const double mm = code * step / kEmulCodeScale - zero / 10.0;
    return std::max(0.0, std::nearbyint(mm * 10.0));
}

std::uint16_t DiagRegisters::outputCurrent(double distanceMm, const Regs& regs) const {
    const double p4 = at(regs, lcur4_), p20 = at(regs, lcur20_);
    const double h = at(regs, height_);
    const int mode = at(regs, kOutputMode);
    const double x = mode == 0 ? distanceMm : h - distanceMm;
    double ma = p20 != p4 ? kLowMa + kSpanMa * (x - p4) / (p20 - p4) : kLowMa;
    ma = std::clamp(ma, kMinMa, kMaxMa);
    // Firmware before 56 counts the current in 10 µA.
    return word(static_cast<int>(std::nearbyint(version_ >= 56 ? ma * 1000.0 : ma * 100.0)));
}

void DiagRegisters::putMeasured(double tenths, Regs& regs) const {
    const auto d = static_cast<std::uint32_t>(std::max(0.0, tenths));
    // Register 0 is a real register here (put() takes 0 for "none").
    regs[kDistanceHigh] = word(static_cast<int>(d >> 16));
    regs[kDistanceLow] = word(static_cast<int>(d & 0xFFFF));
    if (twoWire_) {
        put(regs, kTwoWireDistance, static_cast<int>(d >> 16));
        put(regs, kTwoWireDistance + 1, static_cast<int>(d & 0xFFFF));
    }
    const double mm = d / 10.0;
    const double h = at(regs, height_);
    if (iOut_ > 0) {
        const int forced = setCurrent_ > 0 ? at(regs, setCurrent_) : 0;
        put(regs, iOut_, forced != 0 ? forced : outputCurrent(mm, regs));
    }
    if (volumeHi_ > 0) {
        // The tank as a cylinder: the volume follows the level.
        const double v0 = at(regs, valV0_) & 0x3FFF;
        const double level = std::clamp(h - mm, 0.0, h);
        const auto litres = static_cast<std::uint32_t>(h > 0 ? v0 * level / h * 1000.0 : 0.0);
        put(regs, volumeHi_, static_cast<int>(litres >> 16));
        put(regs, volumeLo_, static_cast<int>(litres & 0xFFFF));
    }
    if (beams_) {
        // Each beam sees the surface a little apart; levels and distances in cm.
        const int hCm = static_cast<int>(h / 10.0 + 0.5);
        int sum = 0;
        for (int b = 0; b < kBeams; ++b) {
            const int dist = static_cast<int>(mm / 10.0) + 3 * b;
            const int level = std::max(0, hCm - dist);
            put(regs, kBeamDist + 2 * b, dist);
            put(regs, kBeamDist + 2 * b + 1, 0);
            put(regs, kBeamLevel + b, level);
            sum += level;
        }
        put(regs, kAverageLevel, sum / kBeams);
    }
}

void DiagRegisters::tick(Clock::time_point now, Regs& regs) {
    const double t = std::chrono::duration<double>(now - start_).count();
    constexpr double kTwoPi = 6.283185307179586;
    // A distance put in from outside (a test, a console) is the new measurement.
    const std::uint32_t shown =
        static_cast<std::uint32_t>(fixed(regs, kDistanceHigh)) << 16 | fixed(regs, kDistanceLow);
    if (shown != lastPut_) measured_ = shown;
    double tenths = static_cast<double>(measured_);
    if (s_.moving) {
        tenths += kDistanceSwingTenths * std::sin(kTwoPi * t / kDistancePeriodS);
        put(regs, kAmplitude,
            static_cast<int>(s_.amplitude + kAmplitudeSwing * std::sin(kTwoPi * t / kAmplitudePeriodS)));
        put(regs, kTracking, s_.tracking + static_cast<int>(t) % 3);
        put(regs, temper_, s_.temperature + static_cast<int>(t / 5.0) % 4);
    }
    if (at(regs, kEmulMode) == 1 && (at(regs, kEmulDistHigh) != 0 || at(regs, kEmulDistLow) != 0))
        tenths = emulatedTenths(regs);
    lastPut_ = static_cast<std::uint32_t>(std::max(0.0, tenths));
    putMeasured(tenths, regs);
}

void DiagRegisters::restart(Regs& regs) {
    put(regs, kEmulMode, 0);
    put(regs, kCapture, 0);
    put(regs, kEmulDistLow, 0);
    put(regs, kEmulDistHigh, 0);
    put(regs, setCurrent_, 0);
    lastPut_ = measured_;
    putMeasured(static_cast<double>(measured_), regs);
}

}  // namespace sensorsim
