// The live echo a simulated sensor shows: the packed extended-spectrum buffer, the echo
// functions' frames, the interference lines of the 3D models.
#include <gtest/gtest.h>

#include <algorithm>

#include "sensorsim/firmware_registers.h"
#include "sensorsim/sensor.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

// Builds the request directly, with no frame bytes and no values, so it serves only reads and the
// echo functions.
Request request(int address, int function, int start, int count) {
    Request q;
    q.address = static_cast<std::uint8_t>(address);
    q.function = static_cast<std::uint8_t>(function);
    q.start = static_cast<std::uint16_t>(start);
    q.count = static_cast<std::uint16_t>(count);
    return q;
}

std::vector<std::uint16_t> readWords(Sensor& s, int start, int count) {
    // Function 3 is a read; with no reply the vector stays empty, so the size checks fail rather
    // than indexing into nothing.
    const std::optional<Reply> r = s.answer(request(s.address(), 3, start, count), false);
    EXPECT_TRUE(r);
    std::vector<std::uint16_t> w;
    for (int i = 0; r && i < count; ++i)
        w.push_back(static_cast<std::uint16_t>(r->bytes[3 + 2 * i] << 8 | r->bytes[4 + 2 * i]));
    return w;
}

// Unpacks paired samples as a reader of the packed buffer does.
std::vector<int> samplesOf(const std::vector<std::uint16_t>& w) {
    std::vector<int> out;
    // The low byte of w[1] is the number of header words, so unpacking starts after them; each
    // word then holds two samples, the high byte less 0x80 and the low byte, so 0x8A05 gives 10
    // and 5.
    for (std::size_t i = w[1] % 256; i < w.size(); ++i) {
        out.push_back((w[i] - 0x8000) / 256);
        out.push_back(w[i] % 256);
    }
    return out;
}

TEST(LiveEcho, ExtendedSpectrumIsPackedWithItsHeaderAndMovesWithTheDistance) {
    SensorConfig c = cfg(3, 1, 350);
    // 2 * 65536 + 5000 = 136072 tenths of a millimetre; divided by onekoef 1500 that is
    // coefficient 90.
    c.distance = 2 * 65536 + 5000;  // 0.1 mm
    c.onekoef = 1500;
    Sensor s(c);
    const FirmwareRegisters r(350, 1);
    const int buf = r.number("buf_sp15");
    const std::vector<std::uint16_t> w = readWords(s, buf, 125);
    ASSERT_EQ(w.size(), 125u);
    const int n0 = s.reg(static_cast<std::uint16_t>(r.number("n0_mbuf")));
    // Word 0 holds 0xE000 plus n0_mbuf times 16.
    EXPECT_EQ((w[0] - 0xE000) / 16, n0);
    EXPECT_EQ(w[1] % 256, 13) << "header words";
    EXPECT_EQ(w[1] / 256, 224) << "samples";
    // Only the low six bits of sp_sdv are checked here; the shift sits above them and is read as w
    // / 64 further down.
    EXPECT_EQ(w[static_cast<std::size_t>(r.number("sp_sdv"))] % 64, 2);
    // sp_dist holds the distance's low word, 5000.
    EXPECT_EQ(w[static_cast<std::size_t>(r.number("sp_dist"))], 5000);
    // Every word after the header has its top bit set, which samplesOf relies on when it subtracts
    // 0x8000.
    for (std::size_t i = 13; i < w.size(); ++i) EXPECT_GE(w[i], 0x8000) << i;
    const std::vector<int> v = samplesOf(w);
    const auto top = std::max_element(v.begin(), v.end()) - v.begin();
    const int shift = w[static_cast<std::size_t>(r.number("sp_sdv"))] / 64;
    // The peak should sit at coefficient 90, less n0 and the shift, within two samples.
    EXPECT_NEAR(top, static_cast<int>(c.distance / 1500) - n0 - shift, 2)
        << "the echo at the distance's coefficient";

    EXPECT_NE(readWords(s, buf, 125), w) << "every read is a new frame";
    s.setDistance(50000);
    const std::vector<int> moved = samplesOf(readWords(s, buf, 125));
    // 50000 / 1500 = 33 less n0; no shift is subtracted for this near echo.
    EXPECT_NEAR(std::max_element(moved.begin(), moved.end()) - moved.begin(), 50000 / 1500 - n0, 2);
    EXPECT_EQ(s.reg(1), 50000) << "the distance registers follow";

    // A far echo: the buffer moves along by its shift, and the echo stays in it.
    s.setDistance(600 * 1500);
    // With 224 samples in the buffer, a coefficient of 600 must come with a shift above zero for
    // the peak to fall inside it.
    const std::vector<std::uint16_t> far = readWords(s, buf, 125);
    const int farShift = far[static_cast<std::size_t>(r.number("sp_sdv"))] / 64;
    EXPECT_GT(farShift, 0);
    const std::vector<int> fv = samplesOf(far);
    EXPECT_NEAR(std::max_element(fv.begin(), fv.end()) - fv.begin(), 600 - n0 - farShift, 2);
}

TEST(LiveEcho, OldFirmwareKeepsOneSampleAWord) {
    Sensor s(cfg(3, 1, 29));
    const std::vector<std::uint16_t> w = readWords(s, FirmwareRegisters(29, 1).number("buf_sp15"), 125);
    // Firmware 29 keeps one sample per word, so each word stays below 256; a maximum above 60
    // shows the echo is there.
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](std::uint16_t x) { return x < 256; }));
    EXPECT_GT(*std::max_element(w.begin(), w.end()), 60);
}

TEST(LiveEcho, EchoFunctionsCarryDistanceAmplitudeAndSamplesInTheirRanges) {
    SensorConfig c = cfg(4);
    c.distance = 0x012345;
    Sensor s(c);
    struct Case {
        int function;
        int top;  // highest sample value allowed
    };
    // Functions 2, 33 and 20 all carry the distance in bytes 4 to 6, the amplitude in bytes 7 and
    // 8, and samples from byte 9 up to the two CRC bytes.
    for (const Case k : {Case{2, 127}, Case{33, 127}, Case{20, 127}}) {
        SCOPED_TRACE(k.function);
        const std::optional<Reply> r = s.answer(request(4, k.function, 5, 0), false);
        ASSERT_TRUE(r);
        const Bytes& b = r->bytes;
        // 0x012345 appears big-endian in three bytes.
        EXPECT_EQ(b[4], 0x01);
        EXPECT_EQ(b[5], 0x23);
        EXPECT_EQ(b[6], 0x45);
        EXPECT_GT(b[7] * 256 + b[8], 0) << "amplitude";
        EXPECT_TRUE(std::all_of(b.begin() + 9, b.end() - 2, [&](std::uint8_t x) { return x <= k.top; }));
    }
    const Bytes signal = s.answer(request(4, 33, 5, 0), false)->bytes;
    EXPECT_TRUE(std::any_of(signal.begin() + 9, signal.end() - 2, [](std::uint8_t x) { return x >= 64; }))
        << "the negative half";
    auto peak = [&s](int scale) {
        // The request's start field carries the scale, as in the "signal with scale 7" frame case.
        const Bytes b = s.answer(request(4, 2, scale, 0), false)->bytes;
        return *std::max_element(b.begin() + 9, b.end() - 2);
    };
    EXPECT_GT(peak(5), peak(1) + 30) << "the request's scale raises the echo";
}

TEST(LiveEcho, ThreeDModelsKeepOneInterferenceLinePerBeam) {
    for (const int model : {16, 33}) {
        SCOPED_TRACE(model);
        Sensor s(cfg(5, model, 350));
        const FirmwareRegisters r(350, model);
        // A line is 80 words on model 33 and 40 on model 16; beam n's line starts at buf_packpom +
        // ln * (n - 1), and its first word is n * 100.
        const int ln = model == 33 ? 80 : 40;
        for (int beam : {1, 3, 5}) {
            const std::vector<std::uint16_t> w = readWords(s, r.number("buf_packpom") + ln * (beam - 1), ln);
            EXPECT_EQ(w.front(), beam * 100);
        }
        EXPECT_GT(r.number("d3_modeview"), 0);
    }
}

}  // namespace
}  // namespace sensorsim

namespace sensorsim {
namespace {

// A near echo and a leak-through set: the first coefficients rise above the noise and fall off
// to it by the leak's end; without the leak they stay at the noise.
TEST(LiveEcho, NearZoneLeakThroughFallsOverTheFirstCoefficients) {
    SensorConfig c = cfg(3, 1, 350);
    // 60000 / 1500 = 40, the coefficient that n_kr3 reports below.
    c.distance = 60000;  // coefficient 40
    c.onekoef = 1500;
    c.leakTop = 100;
    c.leakBins = 12;
    Sensor leaking(c);
    // The second sensor has the same config without the leak, so the two differ only by it.
    c.leakTop = 0;
    Sensor clean(c);
    const FirmwareRegisters r(350, 1);
    const int buf = r.number("buf_sp15");
    const std::vector<int> a = samplesOf(readWords(leaking, buf, 125));
    const std::vector<int> b = samplesOf(readWords(clean, buf, 125));
    // Both sensors' noise is the same frame's; the difference is the leak alone.
    EXPECT_GT(a[0] - b[0], 20);
    // The leak falls off, being larger at sample 2 than at sample 6; at sample 20, past its 12
    // bins, the two frames are equal.
    EXPECT_GT(a[2] - b[2], a[6] - b[6]);
    EXPECT_EQ(a[20], b[20]);
    EXPECT_EQ(leaking.reg(static_cast<std::uint16_t>(r.number("n_kr3"))), 40);
    EXPECT_EQ(leaking.reg(static_cast<std::uint16_t>(r.number("kr3_1"))), 200);
}

// A fixed reflector stands at its coefficient while the product's echo moves.
TEST(LiveEcho, AFixedReflectorStaysWhereItIsWhenTheProductMoves) {
    SensorConfig c = cfg(3, 1, 350);
    c.distance = 60000;  // coefficient 40
    c.onekoef = 1500;
    c.reflectorAt = 20;
    c.reflectorTop = 90;
    // The second sensor drops the reflector at coefficient 20 and keeps everything else.
    Sensor with(c);
    c.reflectorTop = 0;
    Sensor without(c);
    const FirmwareRegisters r(350, 1);
    const int buf = r.number("buf_sp15");
    for (const std::uint32_t distance : {60000u, 90000u}) {
        SCOPED_TRACE(distance);
        with.setDistance(distance);
        without.setDistance(distance);
        const std::vector<int> a = samplesOf(readWords(with, buf, 125));
        const std::vector<int> b = samplesOf(readWords(without, buf, 125));
        EXPECT_GT(a[20] - b[20], 80) << "the reflector's top";
        // The reflector's rise peaks at sample 20 and is smaller two samples on.
        EXPECT_GT(a[20] - b[20], a[22] - b[22]);
        EXPECT_EQ(a[26], b[26]) << "and nothing a few coefficients off";
        // The product's peak is searched from sample 30 on, past the reflector; it should sit at
        // 60000 / 1500 = 40 and 90000 / 1500 = 60.
        const auto product = std::max_element(b.begin() + 30, b.end()) - b.begin();
        EXPECT_NEAR(product, static_cast<int>(distance / 1500), 2) << "the product's echo as without";
    }
}

}  // namespace
}  // namespace sensorsim
