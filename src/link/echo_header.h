// The header of the sensor's signal and 7-bit spectrum frames (echo functions 33 and 2), read
// the same way by the live monitor, the recorders and the snapshot's decoding.
#pragma once

#include <cstdint>

namespace echoframe {

// The samples of a signal or 7-bit spectrum frame start after these header bytes.
constexpr int kHeaderBytes = 9;

struct Header {
    double dalnost;     // the echo's distance: bytes 4..6, high first, in tenths
    std::uint16_t amp;  // the echo's amplitude: bytes 7..8, high first
};

// `frame` holds one reply byte per entry (the link's echo buffer, or a snapshot's Sig); only the
// low byte of an entry counts, so entries widened on the way keep their byte.
template <class Frame>
Header header(const Frame& frame) {
    const auto b = [&](int i) { return static_cast<int>(frame[i] & 0xFF); };
    return {(b(4) * 65536 + b(5) * 256 + b(6)) / 10.0, static_cast<std::uint16_t>(b(7) * 256 + b(8))};
}

}  // namespace echoframe
