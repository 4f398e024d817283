#include "sensorsim/live_echo.h"

#include <algorithm>
#include <cmath>

namespace sensorsim {

namespace {

constexpr int kPackedMarker = 0xE000;
constexpr int kFirstPackedVersion = 30;
// The header grew a word for the models with one beam from this version.
constexpr int kLongHeaderVersion = 323;
constexpr int kDefaultScale = 5;
constexpr int kSampleMax = 127;
constexpr int kMaxShift = 1023;  // a packed pair keeps 7 bits in its high byte
// A still reflector is narrower than the product's echo: a few coefficients either way.
constexpr double kReflectorHalfWidth = 1.5;

std::uint32_t nextNoise(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
}

// Noise floor and one echo of width `halfWidth` at `at`, scaled to `top`.
std::vector<int> echoShape(int n, int at, int top, int halfWidth, int floor, std::uint32_t seed) {
    std::vector<int> v(static_cast<std::size_t>(std::max(n, 0)));
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (int i = 0; i < n; ++i) {
        const double d = static_cast<double>(i - at) / halfWidth;
        const double noise = floor * (0.5 + static_cast<double>(nextNoise(state)) / 256.0);
        v[static_cast<std::size_t>(i)] = static_cast<int>(noise + top * std::exp(-d * d));
    }
    return v;
}

}  // namespace

int echoIndex(const LiveEchoState& s, int first, int count) {
    const int coefficient = static_cast<int>(s.distance / static_cast<std::uint32_t>(std::max(s.onekoef, 1)));
    return std::clamp(coefficient - first, 2, std::max(count - 3, 2));
}

std::vector<std::uint16_t> extendedSpectrum(const LiveEchoState& s, const SpectrumOffsets& at) {
    std::vector<std::uint16_t> w(kExtendedSpectrumWords, 0);
    if (s.version < kFirstPackedVersion) {
        const std::vector<int> v = echoShape(
            kExtendedSpectrumWords, echoIndex(s, s.n0mbuf, kExtendedSpectrumWords), 110, 3, 8, s.frame);
        for (int i = 0; i < kExtendedSpectrumWords; ++i)
            w[static_cast<std::size_t>(i)] =
                static_cast<std::uint16_t>(std::clamp(v[static_cast<std::size_t>(i)], 0, 255));
        return w;
    }
    const int header = s.version >= kLongHeaderVersion && !s.threeD ? 13 : 12;
    const int samples = 2 * (kExtendedSpectrumWords - header);
    const int scale = 1;
    // A far echo: the sensor moves its buffer along (the shift above bit 5 of the distance's high
    // word), so that the echo stands in the buffer's first third.
    const int coefficient = static_cast<int>(s.distance / static_cast<std::uint32_t>(std::max(s.onekoef, 1)));
    const int shift = std::clamp(coefficient - s.n0mbuf - samples / 3, 0, kMaxShift);
    w[0] = static_cast<std::uint16_t>(kPackedMarker + 16 * s.n0mbuf + scale);
    w[1] = static_cast<std::uint16_t>(samples * 256 + header);
    auto put = [&w](int offset, int value) {
        if (offset > 1 && offset < static_cast<int>(w.size()))
            w[static_cast<std::size_t>(offset)] = static_cast<std::uint16_t>(value);
    };
    // The distance's high bits share their word with the buffer's shift (above bit 5), 0 here.
    put(at.sdv, shift * 64 + (static_cast<int>(s.distance >> 16) & 0x3F));
    put(at.dist, static_cast<int>(s.distance & 0xFFFF));
    put(at.amp, s.amplitude);
    put(at.sled, s.sled);
    put(at.status, s.status);
    put(at.ampsig, s.ampSig);
    put(at.speed, s.speed);
    put(at.inclinXY, 0);
    put(at.inclinT, s.inclinWord);
    put(at.kodPw, s.kodPw);
    std::vector<int> v = echoShape(samples, echoIndex(s, s.n0mbuf + shift, samples), 100, 3, 10, s.frame);
    for (int k = 0; k < samples; ++k) {
        const int coefficient = s.n0mbuf + shift + k;
        if (s.leakTop > 0 && coefficient < s.leakBins) {
            const double fall = 1.0 - static_cast<double>(coefficient) / s.leakBins;
            v[static_cast<std::size_t>(k)] += static_cast<int>(s.leakTop * fall * fall);
        }
        if (s.reflectorTop > 0 && s.reflectorAt > 0) {
            const double d = static_cast<double>(coefficient - s.reflectorAt) / kReflectorHalfWidth;
            v[static_cast<std::size_t>(k)] += static_cast<int>(s.reflectorTop * std::exp(-d * d));
        }
    }
    for (int k = 0; k < samples / 2; ++k) {
        const int hi = std::clamp(v[static_cast<std::size_t>(2 * k)], 0, kSampleMax);
        const int lo = std::clamp(v[static_cast<std::size_t>(2 * k + 1)], 0, kSampleMax);
        w[static_cast<std::size_t>(header + k)] = static_cast<std::uint16_t>(0x8000 + hi * 256 + lo);
    }
    return w;
}

std::vector<std::uint8_t> echoFunctionReply(int function, int length, int scale, const LiveEchoState& s) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(length, 11)), 0);
    out[1] = static_cast<std::uint8_t>(function);
    out[4] = static_cast<std::uint8_t>(s.distance >> 16 & 0xFF);
    out[5] = static_cast<std::uint8_t>(s.distance >> 8 & 0xFF);
    out[6] = static_cast<std::uint8_t>(s.distance & 0xFF);
    out[7] = static_cast<std::uint8_t>(s.amplitude >> 8 & 0xFF);
    out[8] = static_cast<std::uint8_t>(s.amplitude & 0xFF);
    const int first = 9;
    const int count = length - 2 - first;  // the CRC closes the frame
    const double gain = static_cast<double>(scale > 0 ? scale : kDefaultScale) / kDefaultScale;
    if (function == 20) {
        // Seven points a byte; the echo's points set their bit.
        const int points = 7 * count;
        const int at = echoIndex(s, 0, points);
        std::uint32_t state = s.frame * 7919u + 3u;
        for (int i = 0; i < count; ++i) {
            int bits = 0;
            for (int j = 0; j < 7; ++j) {
                const int p = 7 * i + j;
                if (std::abs(p - at) <= 4 || nextNoise(state) > 250) bits |= 1 << j;
            }
            out[static_cast<std::size_t>(first + i)] = static_cast<std::uint8_t>(bits);
        }
        return out;
    }
    const int at = echoIndex(s, s.n0mbuf, count);
    const int top = static_cast<int>(std::min(100.0 * gain, 120.0));
    const std::vector<int> v =
        echoShape(count, at, top, 4, 6, s.frame + static_cast<std::uint32_t>(function));
    std::uint32_t state = s.frame * 104729u + 7u;
    for (int i = 0; i < count; ++i) {
        int b = std::clamp(v[static_cast<std::size_t>(i)], 0, kSampleMax);
        if (function == 33) {
            // An oscillation whose envelope is the echo: the negative half is 64..127.
            const int a = std::min(b / 2, 63);
            const int sample = (i % 2 == 0 ? a : -a) + static_cast<int>(nextNoise(state) % 3) - 1;
            b = sample >= 0 ? std::min(sample, 63) : 128 + std::max(sample, -64);
        }
        out[static_cast<std::size_t>(first + i)] = static_cast<std::uint8_t>(b);
    }
    return out;
}

}  // namespace sensorsim
