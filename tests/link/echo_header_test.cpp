// The header of the signal and 7-bit spectrum frames: distance in bytes 4..6, amplitude in bytes
// 7..8, each high byte first; the distance counts tenths.
#include "link/echo_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "link/titem.h"

namespace {

struct HeaderCase {
    std::array<int, 9> bytes;  // the frame's first nine bytes as the sensor sends them
    double dalnost;
    std::uint16_t amp;
};

const HeaderCase kCases[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0, 0},
    {{5, 0x21, 0, 3, 0x01, 0x02, 0x03, 0x12, 0x34}, 6605.1, 0x1234},  // each byte in its place
    {{5, 0x02, 0, 16, 0x00, 0x00, 0x0A, 0x00, 0x01}, 1.0, 1},         // ten tenths, the lowest amplitude
    {{5, 0x21, 0, 3, 0x00, 0x27, 0x10, 0x80, 0x00}, 1000.0, 0x8000},  // 10000 tenths; amplitude above 32767
    {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}, 0.0, 0},  // the bytes before the header are not read
    {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1677721.5, 0xFFFF},  // the largest header
};

TEST(EchoHeader, DecodesDistanceAndAmplitudeFromTheLinkBufferAndFromSnapshotEntries) {
    for (const auto& c : kCases) {
        RequestBuffer link{};
        std::vector<std::int32_t> sig(20, 0);
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            link[i] = static_cast<std::uint16_t>(c.bytes[i]);
            sig[i] = c.bytes[i];
        }
        link[9] = sig[9] = 0xFF;  // the first sample is not part of the header
        const echoframe::Header fromLink = echoframe::header(link);
        const echoframe::Header fromSig = echoframe::header(sig);
        EXPECT_DOUBLE_EQ(fromLink.dalnost, c.dalnost) << "byte 4 = " << c.bytes[4];
        EXPECT_EQ(fromLink.amp, c.amp) << "byte 7 = " << c.bytes[7];
        EXPECT_DOUBLE_EQ(fromSig.dalnost, c.dalnost);
        EXPECT_EQ(fromSig.amp, c.amp);
    }
}

// A snapshot's entries are 32-bit; a byte that came in sign-extended still counts as its byte.
TEST(EchoHeader, TakesOnlyTheLowByteOfAWideEntry) {
    std::vector<std::int32_t> sig(9, 0);
    sig[4] = -255;    // low byte 0x01
    sig[6] = 0x1A0A;  // low byte 0x0A
    sig[7] = -1;      // low byte 0xFF
    sig[8] = 0x100;   // low byte 0x00
    const echoframe::Header h = echoframe::header(sig);
    EXPECT_DOUBLE_EQ(h.dalnost, (65536 + 10) / 10.0);
    EXPECT_EQ(h.amp, 0xFF00);
}

}  // namespace
