// The live echo a sensor shows: a fresh frame at every read, with noise that changes from frame
// to frame and the echo standing at the coefficient of the sensor's distance. The frames follow
// the firmware's own layouts: the packed extended spectrum of the echo buffer and the byte frames
// of the echo functions (8-bit spectrum, signal, tracking).
#pragma once

#include <cstdint>
#include <vector>

namespace sensorsim {

// Words of the extended-spectrum buffer.
constexpr int kExtendedSpectrumWords = 125;

struct LiveEchoState {
    std::uint32_t distance = 0;  // 0.1 mm
    int onekoef = 50;            // 0.1 mm a coefficient
    int n0mbuf = 4;              // first coefficient the buffer holds
    int amplitude = 900;         // echo amplitude the header reports
    int ampSig = 700;
    int sled = 0;
    int status = 0;
    int speed = 0;
    int kodPw = 240;       // supply voltage x 10
    int inclinWord = 235;  // temperature x 10 or an inclinometer code
    int version = 350;
    bool threeD = false;  // the 3D models keep a 12-word header at every version
    // The transmitter leaking into the receiver: a level falling from leakTop at coefficient 0
    // to nothing at leakBins, on top of the noise. 0: none.
    int leakTop = 0;
    int leakBins = 12;
    // A fixed reflector in the tank (a ladder, a stirrer, a seam): a still echo of level
    // reflectorTop at coefficient reflectorAt beside the product's, wherever the product stands.
    // The operator takes such an echo into the interference line. 0: none.
    int reflectorAt = 0;
    int reflectorTop = 0;
    std::uint32_t frame = 0;  // counts reads, so the noise moves
};

// Offsets of the packed header inside the buffer (the firmware's sp_ table).
struct SpectrumOffsets {
    int sdv = 2, dist = 3, amp = 4, sled = 5, status = 6, ampsig = 7, speed = 8, inclinXY = 9, inclinT = 10,
        kodPw = 11;
};

// 125 words: from firmware 30 the marker, the header and paired samples; below it one sample a
// word.
std::vector<std::uint16_t> extendedSpectrum(const LiveEchoState& s, const SpectrumOffsets& at);

// The whole reply of echo function 2, 33 or 20 (address and function first, the CRC's two bytes
// left as zero for the caller): the distance in 0.1 mm in bytes 4..6, the amplitude in 7..8,
// then samples: the 8-bit spectrum 0..127, the signal 7-bit with 64..127 the negative half, the
// tracking frame one flag bit per point. `scale` (1..10, 0 taken as 5) multiplies the echo.
std::vector<std::uint8_t> echoFunctionReply(int function, int length, int scale, const LiveEchoState& s);

// Where the echo stands in the samples of a frame `count` samples long that starts at
// coefficient `first`: clamped inside the frame.
int echoIndex(const LiveEchoState& s, int first, int count);

}  // namespace sensorsim
