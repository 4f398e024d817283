// The unit's amplitude and zero-level result as the capture and the calibration leave it, and the
// amplitude table of a unit read back from its file.
#pragma once

#include <array>
#include <cstdint>

struct TZL0 {
    std::int32_t ZL0 = 0;  // 0.1 mm; -10 working point without a distance, -20 not measured
    double dl = 0;         // distance spread at the working point, 0.1 mm
    std::uint16_t reg = 0;
    std::uint16_t usil = 0;
};

struct TAmplGain {
    double Amp = 0;
    double dA = 0;
    double L = 0;   // mm
    double dL = 0;  // 0.1 mm
};

struct TAmplReg {
    std::int32_t zl00 = 0;
    double F0 = 0;
    std::uint16_t Dev = 0;
    std::int32_t SLED = 0;
    std::uint16_t lz = 0;
    std::array<TAmplGain, 4> U{};
};

struct TAmplRecord {
    std::uint16_t VNum = 0;
    float Leica = 0;
    std::uint16_t SSE = 0;
    double KU = 0;
    TZL0 Zl0;
    std::array<TAmplReg, 4> REG{};  // REG[R - 1]
};

// Amplitude table of a unit: 4 gains x 4 modes, four values a cell, the first filled by readampl.
using TAmplTable = std::array<std::array<std::array<double, 4>, 4>, 4>;  // [U][R-1][k]
