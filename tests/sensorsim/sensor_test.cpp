// How one simulated sensor answers: identity registers, which addresses it takes, HART
// identification and register writes, the switch to Modbus behind the modem, echo data, faults.
#include "sensorsim/sensor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim_config.h"

namespace sensorsim {
namespace {

// Builds a Modbus request with no values; the modem framing is used only when framing asks for it.
Request modbus(int address, int function, int start, int count, Framing framing = Framing::Plain) {
    Request q;
    q.address = static_cast<std::uint8_t>(address);
    q.function = static_cast<std::uint8_t>(function);
    q.start = static_cast<std::uint16_t>(start);
    q.count = static_cast<std::uint16_t>(count);
    q.framing = framing;
    return q;
}

// HART short-frame identification through the modem. Only pollingAddress is set, and the sensor
// answers only when it equals the configured hartAddress.
Request hartIdentify(int pollingAddress) {
    Request q;
    q.kind = RequestKind::HartShort;
    q.framing = Framing::Modem;
    q.pollingAddress = static_cast<std::uint8_t>(pollingAddress);
    return q;
}

// The frame after the modem's junk and preamble.
Bytes hartFrame(const Bytes& reply, const ModemFraming& modem) {
    // Assumes the reply is longer than the junk bytes plus the preamble; what remains is the HART
    // frame that the checks index into.
    return Bytes(reply.begin() + modem.junkBytes + modem.preamble, reply.end());
}

// The long address the link builds from an identification reply (frame bytes 7, 8, 16, 17).
std::array<std::uint8_t, 5> longAddressFrom(const Bytes& f) {
    // Keeps the low 14 bits of bytes 7 and 8 and sets the top bit. For example, 0x12 and 0x15 give
    // 0x1215 + 0x8000 = 0x9215. The middle byte is 0, and bytes 16 and 17 end the address.
    const int dt = ((f[7] << 8 | f[8]) & 0x3FFF) + 0x8000;
    return {static_cast<std::uint8_t>(dt >> 8), static_cast<std::uint8_t>(dt & 0xFF), 0, f[16], f[17]};
}

Request hartWrite(const std::array<std::uint8_t, 5>& address, int reg, int value) {
    Request q;
    q.kind = RequestKind::HartLong;
    q.framing = Framing::Modem;
    q.hartCommand = 128;
    q.longAddress = address;
    // Command 128's data is the register, then the value, each big-endian: 1818 and 16000 give 07
    // 1A 3E 80.
    q.hartData = {static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg & 0xFF),
                  static_cast<std::uint8_t>(value >> 8 & 0xFF), static_cast<std::uint8_t>(value & 0xFF)};
    return q;
}

// Arguments are address 7, model 0x1A, version 350 and HART address 4. At version 90, registers
// 319 and 65515 are absent from the map, not merely zero.
TEST(Sensor, IdentityRegistersFollowTheVersion) {
    Sensor modern(cfg(7, 0x1A, 350, 4));
    EXPECT_EQ(modern.reg(5), 350);
    EXPECT_EQ(modern.reg(319), 0x1A);
    EXPECT_EQ(modern.reg(378), 7);
    EXPECT_EQ(modern.reg(65515), 4);
    Sensor old(cfg(7, 0x1A, 90));
    EXPECT_EQ(old.reg(5), 90);
    EXPECT_EQ(old.registers().count(319), 0u);
    EXPECT_EQ(old.registers().count(65515), 0u);
}

TEST(Sensor, TakesOnlyItsOwnAddressAnd255WhenAllowed) {
    struct Case {
        int address;
        bool takesBroadcast;
        bool answers;
    };
    // 254 is refused even with broadcasts allowed. 255 is taken only when answer's second argument
    // allows it.
    const Case cases[] = {
        {7, false, true}, {8, false, false}, {255, false, false}, {255, true, true}, {254, true, false}};
    for (const Case& c : cases) {
        Sensor s(cfg(7));
        std::optional<Reply> r = s.answer(modbus(c.address, 3, 5, 1), c.takesBroadcast);
        EXPECT_EQ(r.has_value(), c.answers) << "address " << c.address;
        if (r) {
            EXPECT_EQ(r->bytes[0], c.address) << "the reply names the address asked";
        }
    }
}

TEST(Sensor, ReadsWhatWasWrittenAndZeroElsewhere) {
    Sensor s(cfg(1));
    Request w = modbus(1, 16, 100, 2);
    w.values = {0x1234, 0xFFFF};
    const std::optional<Reply> wr = s.answer(w, false);
    ASSERT_TRUE(wr);
    EXPECT_EQ(wr->bytes, modbusWriteReply(1, 100, 2));
    // Reading one register on either side of the written pair shows the untouched neighbours as 0.
    const std::optional<Reply> rr = s.answer(modbus(1, 3, 99, 4), false);
    ASSERT_TRUE(rr);
    EXPECT_EQ(rr->bytes, modbusReadReply(1, {0, 0x1234, 0xFFFF, 0}));
}

TEST(Sensor, HartIdentificationGivesTheAddressTheLinkWritesTo) {
    const SensorConfig config = cfg(3, 0x15, 320, 2);
    Sensor s(config);
    EXPECT_FALSE(s.answer(hartIdentify(1), false)) << "another polling address";
    const std::optional<Reply> id = s.answer(hartIdentify(2), false);
    ASSERT_TRUE(id);
    const Bytes f = hartFrame(id->bytes, config.modem);
    // The identification frame is 29 bytes. Byte 1 holds the polling address plus 128, and the
    // last byte is the checksum of the 28 bytes before it.
    ASSERT_EQ(f.size(), 29u);
    EXPECT_EQ(f[1] - 128, 2);
    EXPECT_EQ(hartChecksum(f.data(), 28), f[28]);
    EXPECT_EQ(f[8], 0x15) << "the device type is the model code";

    // Unlock, then interface 3: Modbus at 254 behind the modem from then on.
    const auto address = longAddressFrom(f);
    // Before the unlock, the sensor ignores Modbus through the modem.
    EXPECT_FALSE(s.answer(modbus(254, 3, 5, 1, Framing::Modem), false));
    // Writing 16000 to register 1818 unlocks. The 15-byte reply repeats the long address in bytes
    // 1 to 5 and ends with its own checksum.
    const std::optional<Reply> unlock = s.answer(hartWrite(address, 1818, 16000), false);
    ASSERT_TRUE(unlock);
    const Bytes u = hartFrame(unlock->bytes, config.modem);
    ASSERT_EQ(u.size(), 15u);
    EXPECT_TRUE(std::equal(address.begin(), address.end(), u.begin() + 1));
    EXPECT_EQ(hartChecksum(u.data(), 14), u[14]);
    // Writing 3 to register 93 then moves the sensor to Modbus at 254 behind the modem, in both
    // plain and wrapped framing. Its own address 3 is no longer answered there.
    ASSERT_TRUE(s.answer(hartWrite(address, 93, 3), false));
    EXPECT_TRUE(s.modbusOverModem());
    EXPECT_TRUE(s.answer(modbus(254, 3, 5, 1, Framing::Modem), false));
    EXPECT_TRUE(s.answer(modbus(254, 3, 5, 1, Framing::ModemWrapped), false));
    EXPECT_FALSE(s.answer(modbus(3, 3, 5, 1, Framing::Modem), false));

    std::array<std::uint8_t, 5> other = address;
    // One bit flipped in the last byte of the long address leaves the write unanswered.
    other[4] ^= 1;
    EXPECT_FALSE(s.answer(hartWrite(other, 93, 3), false)) << "another device id";
}

// The write of 3 to 93 goes over Modbus without the unlock word at 1818 first, so the interface
// stays as it was.
TEST(Sensor, InterfaceSwitchNeedsTheUnlockWord) {
    Sensor s(cfg(1, 1, 320));
    Request w = modbus(1, 16, 93, 1);
    w.values = {3};
    s.answer(w, false);
    EXPECT_FALSE(s.modbusOverModem());
}

// Both versions take plain modem framing after the unlock and switch, which are sent here over
// Modbus. Only 315 answers wrapped frames.
TEST(Sensor, WrappedFramesNeedFirmwareAbove314) {
    for (const int version : {314, 315}) {
        Sensor s(cfg(1, 1, version));
        Request unlock = modbus(1, 16, 1818, 1);
        unlock.values = {16000};
        Request sw = modbus(1, 16, 93, 1);
        sw.values = {3};
        s.answer(unlock, false);
        s.answer(sw, false);
        EXPECT_EQ(s.answer(modbus(254, 3, 5, 1, Framing::ModemWrapped), false).has_value(), version > 314);
        EXPECT_TRUE(s.answer(modbus(254, 3, 5, 1, Framing::Modem), false));
    }
}

TEST(Sensor, EchoRepliesHaveTheirLengthsAndPeaks) {
    struct Case {
        int function;
        std::size_t length;
    };
    // Each length counts the address, the function and the last two bytes; the peak check leaves
    // those four out.
    for (const Case c : {Case{2, 223}, Case{20, 588}, Case{33, 509}}) {
        Sensor s(cfg(9));
        const std::optional<Reply> r = s.answer(modbus(9, c.function, 5, 0), false);
        ASSERT_TRUE(r) << c.function;
        const Bytes& b = r->bytes;
        ASSERT_EQ(b.size(), c.length) << c.function;
        EXPECT_EQ(b[0], 9);
        EXPECT_EQ(b[1], c.function);
        // nth_element puts the median byte at the middle, so the largest sample must exceed the
        // median by more than 100.
        const auto top = *std::max_element(b.begin() + 2, b.end() - 2);
        std::vector<std::uint8_t> sorted(b.begin() + 2, b.end() - 2);
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        EXPECT_GT(top, sorted[sorted.size() / 2] + 100) << "a peak stands well above the noise";
    }
}

TEST(Sensor, ContentFaultsSpoilTheReplyAsAsked) {
    Sensor s(cfg(5));
    // The reply comes from address 6 instead of 5, and its CRC is computed over the changed bytes,
    // so the check still passes.
    s.setFaults({.wrongAddress = true});
    std::optional<Reply> r = s.answer(modbus(5, 3, 5, 1), false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes[0], 6);
    EXPECT_EQ(modbusCrc(r->bytes.data(), r->bytes.size()), 0) << "only the address is wrong";

    // badCheck keeps the right address but makes the CRC residue nonzero.
    s.setFaults({.badCheck = true});
    r = s.answer(modbus(5, 3, 5, 1), false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes[0], 5);
    EXPECT_NE(modbusCrc(r->bytes.data(), r->bytes.size()), 0);

    s.setFaults({.silent = true});
    // Silent gives no reply, yet framesTaken still counts all three requests.
    EXPECT_FALSE(s.answer(modbus(5, 3, 5, 1), false));
    EXPECT_EQ(s.framesTaken(), 3u);
}

}  // namespace
}  // namespace sensorsim
