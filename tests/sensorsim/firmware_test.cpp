// The simulated firmware's behaviour beyond plain registers: where it keeps its identity by
// version and model, the connection session, the Bluetooth challenge and password, the HART
// unlock word, the speed change, the command register and the restart.
#include <gtest/gtest.h>

#include "common/wait.h"
#include "sensorsim/sensor.h"
#include "sim_config.h"

namespace sensorsim {
namespace {

// The first register value of a read reply, or nothing without a reply.
std::optional<int> readValue(Sensor& s, int start, unsigned lineBaud = 0) {
    // The second argument is always false here, and lineBaud (0 by default) is the speed the
    // request arrives at. An empty result means the sensor stayed silent, which the later tests
    // use for locked registers and wrong speeds.
    const std::optional<Reply> r = s.answer(read(s.address(), start), false, lineBaud);
    if (!r) return std::nullopt;
    // Bytes 0 to 2 of a read reply are address, function and byte count, so the first register is
    // big-endian in bytes 3 and 4; for example 0x01 then 0x5E gives 350.
    return r->bytes[3] << 8 | r->bytes[4];
}

// True whenever the sensor sends any reply to a one-register write; whether the value took effect
// is checked separately.
bool written(Sensor& s, int start, std::uint16_t value, unsigned lineBaud = 0) {
    return s.answer(write(s.address(), start, {value}), false, lineBaud).has_value();
}

TEST(SimFirmware, IdentityRegistersFollowTheMapOfVersionAndModel) {
    struct Case {
        int version;
        int model;
        bool hasTip, hasModbusAdr, hasHart;
    };
    // Each case gives a version and model and says which identity registers its layout must have;
    // a zero offset in RegisterLayout means the register is absent.
    const Case cases[] = {
        {60, 1, false, false, false},  // before the type and address registers
        {100, 21, true, true, false},
        {311, 16, true, true, true},
        {350, 33, true, true, true},
    };
    for (const Case& c : cases) {
        // The first argument of cfg is the address, which is why the address register is expected
        // to read 7 below.
        SensorConfig config = cfg(7, c.model, c.version);
        config.typeHighByte = 1;
        config.hartAddress = 4;
        config.hartTag = "LEVEL 01";
        // 0x00020003 puts 2 in register 0 and 3 in register 1; the last two checks use these
        // values to show that no identity register overwrote the distance.
        config.distance = 0x00020003;
        Sensor s(config);
        const RegisterLayout& l = s.layout();
        EXPECT_EQ(s.reg(5), c.version);
        EXPECT_EQ(l.tip != 0, c.hasTip) << c.version;
        EXPECT_EQ(l.modbus_adr != 0, c.hasModbusAdr) << c.version;
        EXPECT_EQ(l.hart_adr != 0 && l.hart_tag != 0, c.hasHart) << c.version;
        if (c.hasTip) {
            // The type register holds typeHighByte in its upper byte and the model in its lower
            // byte; with model 21 it reads 0x100 | 21 = 0x115.
            EXPECT_EQ(s.reg(static_cast<std::uint16_t>(l.tip)), 0x100 | c.model);
        }
        if (c.hasModbusAdr) {
            EXPECT_EQ(s.reg(static_cast<std::uint16_t>(l.modbus_adr)), 7);
        }
        if (c.hasHart) {
            EXPECT_EQ(s.reg(static_cast<std::uint16_t>(l.hart_adr)), 4);
            // Only the first packed tag word is checked; it is the first word of
            // encodeHartTag("LEVEL 01") in the next test.
            EXPECT_EQ(s.reg(static_cast<std::uint16_t>(l.hart_tag)), 0x30);
        }
        EXPECT_EQ(s.reg(0), 2) << "no identity lands on register 0, the distance";
        EXPECT_EQ(s.reg(1), 3);
    }
}

TEST(SimFirmware, HartTagPacksSixBitCharacters) {
    EXPECT_EQ(encodeHartTag("LEVEL 01"), (std::array<std::uint16_t, 6>{0x30, 0x55, 0x85, 0x32, 0x0C, 0x31}));
    EXPECT_EQ(encodeHartTag(""), encodeHartTag("        ")) << "a short tag is padded with blanks";
}

TEST(SimFirmware, SpeedChangeOnlyOnTheModelThatHasIt) {
    // Version 342 on model 33 has both speed registers; 341 on the same model and 350 on model 1
    // have neither.
    EXPECT_NE(layoutFor(342, 33).spd, 0);
    EXPECT_NE(layoutFor(342, 33).spd_delay, 0);
    EXPECT_EQ(layoutFor(341, 33).spd, 0);
    EXPECT_EQ(layoutFor(350, 1).spd, 0);
}

TEST(SimFirmware, SessionOpensAfterCommand24AndEndsWith25) {
    SensorConfig config = cfg(3);
    // sessionDelayMs holds back the session flag, so the test polls with waitUntil instead of
    // reading it once.
    config.sessionDelayMs = 40;
    Sensor s(config);
    const RegisterLayout& l = s.layout();
    // fl_rez is cleared first, so the 256 read after command 24 comes from the command and not
    // from an earlier value.
    ASSERT_TRUE(written(s, l.fl_rez, 0));
    ASSERT_TRUE(written(s, l.fl_my, 24));
    // The command's result is in fl_rez at once, even though the session flag follows only after
    // the delay.
    EXPECT_EQ(readValue(s, l.fl_rez), 256);
    ASSERT_TRUE(testutil::waitUntil([&] { return readValue(s, l.fl_session) == 1; }));
    ASSERT_TRUE(written(s, l.fl_my, 25));
    EXPECT_EQ(readValue(s, l.fl_session), 0);
}

TEST(SimFirmware, CrcCommandReportsItsStatusAfterAWhile) {
    SensorConfig config = cfg(3);
    // The status 0x55 reaches fl_rez only after crcDelayMs, so the first read after command 89
    // still sees the 0 written before it.
    config.crcStatus = 0x55;
    config.crcDelayMs = 30;
    Sensor s(config);
    const RegisterLayout& l = s.layout();
    ASSERT_TRUE(written(s, l.fl_rez, 0));
    ASSERT_TRUE(written(s, l.fl_my, 89));
    EXPECT_EQ(readValue(s, l.fl_rez), 0) << "the check has not finished at once";
    EXPECT_TRUE(testutil::waitUntil([&] { return readValue(s, l.fl_rez) == 0x55; }));
}

TEST(SimFirmware, BluetoothChallengeLocksEverythingButVersionAndChallenge) {
    SensorConfig config = cfg(2, 1, 320);
    config.bluetooth = true;
    config.factoryNumber = 4660;
    Sensor s(config);
    const RegisterLayout& l = s.layout();
    // Register 5 (the version) and znum (the factory number, which carries the challenge) still
    // answer while everything else is locked.
    EXPECT_EQ(readValue(s, 5), 320);
    EXPECT_EQ(readValue(s, l.znum), 4660);
    // readValue gives nullopt when the sensor stays silent, so EXPECT_FALSE means bt_pas_state
    // does not answer yet.
    EXPECT_FALSE(readValue(s, l.bt_pas_state)) << "locked before the answer";
    EXPECT_TRUE(written(s, l.bt_answer, 4660)) << "a wrong answer is taken but opens nothing";
    EXPECT_FALSE(readValue(s, l.bt_pas_state));
    // The accepted answer is the factory number XOR 0x3C: 0x1234 ^ 0x3C = 0x1208, which is 4616.
    EXPECT_TRUE(written(s, l.bt_answer, 4660 ^ 0x3C));
    EXPECT_EQ(readValue(s, l.bt_pas_state), 2) << "no password set: granted";

    Sensor old(cfg(2, 1, 315));
    EXPECT_TRUE(readValue(old, 100).has_value()) << "firmware 315 asks no challenge";
}

TEST(SimFirmware, PasswordStatesGrantOrRefuse) {
    SensorConfig config = cfg(2, 1, 320);
    config.btPassword = 1234;
    // Bluetooth is left unset here, so bt_pas_state answers at once; the states seen are 0
    // (password wanted), 1 (granted), 2 (granted with no password) and 4 (refused).
    Sensor s(config);
    const int state = s.layout().bt_pas_state;
    const int password = s.layout().bt_password;
    EXPECT_EQ(readValue(s, state), 0) << "password wanted";
    ASSERT_TRUE(written(s, password, 1111));
    EXPECT_EQ(readValue(s, state), 0) << "a wrong password: still wanted";
    ASSERT_TRUE(written(s, password, 1234));
    EXPECT_EQ(readValue(s, state), 1);

    // A fresh sensor from the same config, so the wrong attempts count from zero and the first
    // sensor's success does not carry over.
    Sensor locked(config);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(written(locked, password, 9));
    EXPECT_EQ(readValue(locked, state), 4) << "three wrong passwords refuse";
    ASSERT_TRUE(written(locked, password, 1234));
    EXPECT_EQ(readValue(locked, state), 4) << "refused stays refused";
    // Writing 1 to register 25 restarts the sensor; restarts() counts it, and the refusal is
    // cleared.
    ASSERT_TRUE(written(locked, 25, 1));
    EXPECT_EQ(locked.restarts(), 1);
    EXPECT_EQ(readValue(locked, state), 0) << "a restart asks again";
}

TEST(SimFirmware, OnlyTheUnlockWord16000LetsModbusThroughTheModem) {
    // The second word is 79882 cut to 16 bits, 79882 - 65536 = 14346, so it differs from 16000.
    for (const std::uint16_t word : {std::uint16_t{16000}, static_cast<std::uint16_t>(79882 & 0xFFFF)}) {
        Sensor s(cfg(1));
        ASSERT_TRUE(written(s, s.layout().fsk_unlock, word));
        // The interface switch to 3 comes after the unlock write; only the word 16000 written
        // first makes modbusOverModem true.
        ASSERT_TRUE(written(s, s.layout().set_interface, 3));
        EXPECT_EQ(s.modbusOverModem(), word == 16000) << word;
    }
}

TEST(SimFirmware, SpeedChangeHoldsUntilTheLineIsQuiet) {
    SensorConfig config = cfg(5, 33, 350);
    config.baud = 9600;
    Sensor s(config);
    const RegisterLayout& l = s.layout();
    EXPECT_FALSE(readValue(s, 5, 19200)) << "the sensor listens at 9600";
    // spd_delay is written before spd, so the quiet spell is already set when the speed changes.
    ASSERT_TRUE(written(s, l.spd_delay, 60, 9600));
    // Writing 1152 to spd makes the sensor listen at 115200, as listeningBaud shows next.
    ASSERT_TRUE(written(s, l.spd, 1152, 9600)) << "the reply still goes at the old speed";
    EXPECT_EQ(s.listeningBaud(), 115200u);
    EXPECT_FALSE(readValue(s, 5, 9600));
    EXPECT_EQ(readValue(s, 5, 115200), 350);
    ASSERT_TRUE(testutil::waitUntil([&] { return readValue(s, 5, 9600) == 350; }))
        << "back at its own speed after the quiet spell";
    // Once it is back at its configured 9600, listeningBaud reports 0 again.
    EXPECT_EQ(s.listeningBaud(), 0u);
}

TEST(SimFirmware, UnreliableLineLosesFastReplies) {
    SensorConfig config = cfg(5);
    // Replies at 57600 still arrive, while a request at 115200 gets no reply.
    config.reliableBaud = 57600;
    Sensor s(config);
    EXPECT_TRUE(readValue(s, 5, 57600));
    EXPECT_FALSE(readValue(s, 5, 115200));
}

TEST(SimFirmware, CaptureCommandCounts) {
    Sensor s(cfg(5));
    // Command 88 adds one to firstEchoCaptures and, like command 24, leaves 256 in fl_rez.
    ASSERT_TRUE(written(s, s.layout().fl_my, 88));
    EXPECT_EQ(s.firstEchoCaptures(), 1);
    EXPECT_EQ(readValue(s, s.layout().fl_rez), 256);
}

}  // namespace
}  // namespace sensorsim
