// Bus search and device connection against simulated sensors: sweeps, identification of
// sensors of several firmware versions and models, the device connection, the Bluetooth
// challenge and password and the HART identification behind the FSK modem.
#include <gtest/gtest.h>

#include "common/act_when.h"
#include "common/message_loop.h"
#include "common/wait.h"
#include "search_fixture.h"

namespace linktest {
namespace {

// A search that repeats until it is stopped: the reply delay its probes allow (the reply time is
// not under test there; a silent address waits it out once a sweep), and how long a test waits for
// what it stops the search on.
constexpr int kLongReplyDelayMs = 200;
constexpr std::chrono::seconds kSearchLimit{30};

TEST(HartTag, DecodesSixBitCharacters) {
    struct Case {
        std::array<std::uint16_t, 6> regs;
        const char* text;
    };
    const Case cases[] = {
        {{0x30, 0x55, 0x85, 0x32, 0x0C, 0x31}, "LEVEL 01"},
        {{0, 0, 0, 0, 0, 0}, "@@@@@@@@"},                      // code 0 is '@'
        {{0xFF30, 0x55, 0x85, 0x32, 0x0C, 0x31}, "LEVEL 01"},  // only the low bytes count
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "????????"},    // code 63
    };
    for (const Case& c : cases) EXPECT_EQ(hartTagText(c.regs), c.text);
    EXPECT_EQ(hartTagText(sensorsim::encodeHartTag("TANK-7A")), "TANK-7A ");
}

TEST_F(SearchOnSim, FullSweepListsEveryAnsweringAddress) {
    add(sensor(2, 21, 100));
    add(sensor(5, 1, 350));
    add(sensor(9, 16, 311));
    tcol& l = makeLink();
    l.MaxNum = 10;
    l.nd0 = 77;
    l.sconnect(kCom, 0, tcol::SearchMode::Search, 0, 1);
    EXPECT_EQ(found(), (std::vector<int>{2, 5, 9}));
    EXPECT_EQ(l.kol, 3);
    EXPECT_EQ(l.t_connect, 1) << "address 10, the last probed, did not answer";
    EXPECT_EQ(l.nd0, 77) << "a sweep does not pick a device";
    EXPECT_EQ(l.VerBP, 0) << "nor identify one";
    EXPECT_EQ(l.ncom0, kCom);
    EXPECT_EQ(l.nd_Ext, 10);
    EXPECT_EQ(l.fl_con, 0);
    EXPECT_TRUE(linkLogHas("Open COM № 43 Successfully"));
    EXPECT_FALSE(linkLogHas(" No devices found"));
}

TEST_F(SearchOnSim, SweepEndsFoundWhenTheLastAddressAnswers) {
    add(sensor(3));
    tcol& l = makeLink();
    l.MaxNum = 3;
    l.sconnect(kCom, 0, tcol::SearchMode::Search, 0, 1);
    EXPECT_EQ(l.t_connect, 2);
    EXPECT_EQ(found(), std::vector<int>{3});
}

TEST_F(SearchOnSim, EmptyBusAndMissingPortAreLogged) {
    add(sensor(9));
    tcol& l = makeLink();
    l.MaxNum = 2;
    l.sconnect(kCom, 0, tcol::SearchMode::Search, 0, 1);
    EXPECT_EQ(l.t_connect, 1);
    EXPECT_TRUE(found().empty());
    EXPECT_TRUE(linkLogHas(" No devices found"));

    l.sconnect(kNoPort, 0, tcol::SearchMode::Search, 0, 1);
    EXPECT_EQ(l.t_connect, 0);
    EXPECT_TRUE(linkLogHas("Open COM № 44 Error"));
}

TEST_F(SearchOnSim, OneAddressIdentifiesVersionAndModel) {
    struct Case {
        int version;
        int model;
        int expectTip;  // dTip after the search
        int noHartFsk;
    };
    const Case cases[] = {
        {350, 1, 1, 0},   {320, 33, 33, 0}, {100, 21, 21, 1},  // a model without HART on the FSK link
        {300, 44, 44, 1}, {60, 5, 0, 0},  // no type register yet: the model stays unknown
    };
    for (const Case& c : cases) {
        sensorsim::SensorConfig config = sensor(4, c.model, c.version);
        config.typeHighByte = 0x12;
        config.distance = 0x0003'0007;  // register 0 must never be taken for the model
        MappedBus own{kCom, "ttySIM43b"};
        own.bus.addSensor(config);
        ASSERT_TRUE(own.bus.start());
        tcol& l = makeLink();
        l.sconnect(kCom, 4, tcol::SearchMode::Search, 0, 1);
        EXPECT_EQ(l.t_connect, 2) << c.version;
        EXPECT_EQ(l.nd0, 4);
        EXPECT_EQ(l.VerBP, c.version);
        EXPECT_EQ(l.dTip, c.expectTip) << c.version;
        EXPECT_EQ(l.fl_nohartfsk, c.noHartFsk) << c.version;
        EXPECT_EQ(regmap::tip, sensorsim::layoutFor(c.version, c.model).tip) << "the map follows the sensor";
        l.closecom();
    }
}

TEST_F(SearchOnSim, ModelSetterOfTheSnapshotTakesOverWhenPresent) {
    add(sensor(4, 29, 350));
    int given = -1;
    snapshotSetModel = [&](int model) { given = model; };
    tcol& l = makeLink();
    l.sconnect(kCom, 4, tcol::SearchMode::Search, 0, 1);
    EXPECT_EQ(given, 29);
    EXPECT_EQ(l.fl_nohartfsk, 0) << "the setter decides, not the search";
}

TEST_F(SearchOnSim, Address255FindsTheSensorsOwnAddress) {
    add(sensor(7, 1, 100));
    tcol& l = makeLink();
    l.sconnect(kCom, 255, tcol::SearchMode::Search, 0, 1);
    EXPECT_EQ(l.t_connect, 2);
    EXPECT_EQ(l.nd0, 7);
    EXPECT_EQ(found(), std::vector<int>{7});
}

TEST_F(SearchOnSim, ConnectionOpensTheSessionAndKeepsItUnlessAskedToReconnect) {
    sensorsim::Sensor& s = add(sensor(5));
    tcol& l = makeLink();
    l.sconnect(kCom, 5, tcol::SearchMode::DeviceConnection, 0, 1);
    ASSERT_EQ(l.t_connect, 3);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(s.layout().fl_session)), 1);
    EXPECT_EQ(s.commands(), std::vector<std::uint16_t>{24});

    l.sconnect(kCom, 5, tcol::SearchMode::DeviceConnection, 0, 1);
    EXPECT_EQ(l.t_connect, 3) << "the same device stays connected";
    EXPECT_EQ(s.commands(), std::vector<std::uint16_t>{24});

    l.sconnect(kCom, 5, tcol::SearchMode::DeviceConnection, 1, 1);
    EXPECT_EQ(l.t_connect, 3);
    EXPECT_EQ(s.commands(), (std::vector<std::uint16_t>{24, 25, 24}));

    l.discon(5);
    EXPECT_EQ(l.t_connect, 2);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(s.layout().fl_session)), 0);
}

// A search of the address while a reply of before may still come late: every reply of the sensor
// comes 400 ms after its frame, past the reply time (84 ms), and register 12's (it holds 314,
// a firmware version of its own) 900 ms more. Its read gets no reply, and a search reopens the
// port: its version read waits for the owed reply as long as the line has shown nothing (84 ms +
// 1 s), and its attempts then go out while register 12's reply comes (at 1.3 s), before their own.
// The version read may take it: the search waits out the replies that may still come for reads
// that asked something else, and reads the version again before the map is chosen.
TEST_F(SearchOnSim, AVersionReadThatMayHaveTakenALateReplyIsConfirmed) {
    const ReplyDelay replyDelay{50};
    sensorsim::Sensor& s = add(sensor(4, 1, 350));
    s.setReg(12, 314);
    tcol& l = makeLink();
    l.sconnect(kCom, 4, tcol::SearchMode::Search, 0, 1);
    ASSERT_EQ(l.VerBP, 350);
    s.setReplyDelayMs(400);
    sensorsim::Faults f;
    f.holdRegister = 12;
    f.holdMs = 900;
    s.setFaults(f);
    std::uint16_t value = 0;
    EXPECT_EQ(ReadRegs(12, 1, &value, 1, 4), 1) << "no reply within the reply time";
    l.sconnect(kCom, 4, tcol::SearchMode::Search, 1, 1);
    EXPECT_EQ(l.t_connect, 2);
    EXPECT_EQ(l.VerBP, 350) << "register 12's late reply taken for the firmware version";
    EXPECT_EQ(regmap::tip, sensorsim::layoutFor(350, 1).tip) << "the map for the sensor's firmware";
}

TEST_F(SearchOnSim, LinkEndsAnOpenConnectionWhenItGoes) {
    sensorsim::Sensor& s = add(sensor(5));
    makeLink().sconnect(kCom, 5, tcol::SearchMode::DeviceConnection, 0, 1);
    ASSERT_EQ(link->t_connect, 3);
    link.reset();
    EXPECT_EQ(s.commands(), (std::vector<std::uint16_t>{24, 25}));
}

TEST_F(SearchOnSim, SessionThatNeverOpensIsLogged) {
    sensorsim::SensorConfig c = sensor(5);
    c.sessionDelayMs = 5000;
    add(c);
    tcol& l = makeLink();
    l.sconnect(kCom, 5, tcol::SearchMode::DeviceConnection, 0, 1);
    EXPECT_EQ(l.t_connect, 2);
    EXPECT_TRUE(linkLogHas("Error connecting to the device № 5"));
}

TEST_F(SearchOnSim, BluetoothHandshakeGrantsOrRefuses) {
    struct Case {
        int version;
        int sensorPassword;  // -1 none
        int linkPassword;
        int result;    // bt_con_result
        int tConnect;  // after the search
    };
    const Case cases[] = {
        {320, 1234, 1234, 1, 2},     {320, -1, 0, 1, 2},    // no password wanted: granted
        {320, 1234, 1111, 2000, 0},                         // still wanted after the wrong one
        {320, 1234, 12345, 2005, 0}, {316, 1234, 0, 0, 2},  // challenge only
        {315, 1234, 0, 0, 2},                               // no challenge
    };
    for (const Case& c : cases) {
        MappedBus own{kCom, "ttySIM43b"};
        sensorsim::SensorConfig config = sensor(6, 1, c.version);
        config.bluetooth = true;
        config.btPassword = c.sensorPassword;
        own.bus.addSensor(config);
        ASSERT_TRUE(own.bus.start());
        tcol& l = makeLink(2);
        l.password = static_cast<std::uint16_t>(c.linkPassword);
        l.sconnect(kCom, 6, tcol::SearchMode::Search, 0, 1);
        EXPECT_EQ(l.bt_con_result, c.result) << c.version << " " << c.linkPassword;
        EXPECT_EQ(l.t_connect, c.tConnect) << c.version << " " << c.linkPassword;
        l.closecom();
    }
}

TEST_F(SearchOnSim, BluetoothSweepKeepsThePortOpenPastASilentAddress) {
    add(sensor(1, 1, 300));
    add(sensor(3, 1, 300));
    tcol& l = makeLink(2);
    l.MaxNum = 3;
    l.sconnect(kCom, 0, tcol::SearchMode::Search, 0, 1);
    EXPECT_EQ(found(), (std::vector<int>{1, 3}));
    EXPECT_EQ(l.t_connect, 2);

    l.CleanDevList();
    l.MaxNum = 4;
    l.sconnect(kCom, 0, tcol::SearchMode::Search, 0, 1);
    EXPECT_EQ(found(), (std::vector<int>{1, 3}));
    EXPECT_EQ(l.t_connect, 0) << "a silent last address closes the port when the sweep ends";
}

TEST_F(SearchOnSim, PasswordStepAsksOnlyWhenWanted) {
    sensorsim::SensorConfig c = sensor(6, 1, 320);
    c.btPassword = 42;
    sensorsim::Sensor& s = add(c);
    tcol& l = foundAt(6, 320, 1);
    const std::uint64_t before = s.framesTaken();
    EXPECT_EQ(l.InputPassw(12345), 5);
    EXPECT_EQ(s.framesTaken(), before) << "no exchange for a password out of range";
    EXPECT_EQ(l.InputPassw(41), 0) << "still wanted";
    EXPECT_EQ(l.InputPassw(42), 1);
    EXPECT_EQ(l.bt_passwok, 1);
    EXPECT_EQ(l.InputPassw(0), 1) << "granted: nothing more is sent";
}

TEST_F(SearchOnSim, AddressTestAlternates85And170UntilStopped) {
    // A probe whose reply comes late drops its sensor from the list until the next one.
    const ReplyDelay noReplyMissed{kLongReplyDelayMs};
    sensorsim::Sensor& a = add(sensor(85));
    sensorsim::Sensor& b = add(sensor(170));
    tcol& l = makeLink();
    l.fl_AdrTST = true;
    const testutil::ActWhen stop(
        "both test addresses probed twice", [&] { return a.framesTaken() >= 2 && b.framesTaken() >= 2; },
        [&] { l.fl_stopSearch = 1; }, kSearchLimit);
    l.sconnect(kCom, 0, tcol::SearchMode::Search, 0, 1);
    EXPECT_EQ(found(), (std::vector<int>{85, 170}));
    const auto diff = static_cast<long>(a.framesTaken()) - static_cast<long>(b.framesTaken());
    EXPECT_TRUE(diff == 0 || diff == 1) << "turns alternate, 85 first: " << diff;
}

TEST_F(SearchOnSim, ContinuousSearchBeepsOncePerNewDevice) {
    // A probe whose reply comes late drops the sensor, which the next sweep finds anew.
    const ReplyDelay noReplyMissed{kLongReplyDelayMs};
    sensorsim::Sensor* s = nullptr;
    tcol& l = continuousSearchOfAddressTwo(s);
    const testutil::ActWhen stop(
        "three probes of the sensor", [&] { return s->framesTaken() >= 3; }, [&] { l.fl_stopSearch = 1; },
        kSearchLimit);
    l.sconnect(kCom, 0, tcol::SearchMode::Search, 0, 1);
    EXPECT_GE(s->framesTaken(), 3u) << "the sweep ran again";
    EXPECT_EQ(dialogs.beeps(), 1);
}

TEST_F(SearchOnSim, ContinuousSearchEndsOnTheMainWindowsExitRequest) {
    const ReplyDelay noReplyMissed{kLongReplyDelayMs};
    sensorsim::Sensor* s = nullptr;
    tcol& l = continuousSearchOfAddressTwo(s);
    const testutil::ActWhen exit(
        "the sensor probed twice and listed", [&] { return listedAfterTwoProbes(*s); },
        [&] { l.fl_exit = 1; }, kSearchLimit);
    l.sconnect(kCom, 0, tcol::SearchMode::Search, 0, 1);
    EXPECT_EQ(l.fl_exit, 0) << "the search ended and cleared the request";
    EXPECT_EQ(found(), std::vector<int>{2});
}

// The program's end (kav.cmd's close ends the message loop without the main window's exit
// request) ends a continuous search as well; the message loop runs for real here.
TEST_F(SearchOnSim, ContinuousSearchEndsOnTheProgramsEnd) {
    const ReplyDelay noReplyMissed{kLongReplyDelayMs};
    sensorsim::Sensor* s = nullptr;
    tcol& l = continuousSearchOfAddressTwo(s);
    const testutil::ActWhen end(
        "the sensor probed twice and listed", [&] { return listedAfterTwoProbes(*s); },
        [] { platform::quitMessageLoop(0); }, kSearchLimit);
    testutil::runMessageLoopWith([&] { l.sconnect(kCom, 0, tcol::SearchMode::Search, 0, 1); },
                                 std::chrono::seconds(30), "the end during a continuous search");
    EXPECT_EQ(found(), std::vector<int>{2});
}

TEST_F(SearchOnSim, FskLinkUnlocksTheModemAndReadsTheHartIdentity) {
    struct Case {
        int version;
        const char* tag;  // what the search reads; empty when the firmware has no tag
        int expectDevice;
    };
    const Case cases[] = {
        {320, "LEVEL 01", 12}, {300, "", 3},  // no HART address or tag registers: the asked address stays
    };
    for (const Case& c : cases) {
        MappedBus own{kCom, "ttySIM43b"};
        sensorsim::SensorConfig config = sensor(9, 1, c.version);
        config.hartAddress = 3;
        config.hartTag = "LEVEL 01";
        config.distance = 12;  // register 0 must never be taken for the HART address
        if (c.version >= 311) config.hartAddress = 12;
        sensorsim::Sensor& s = own.bus.addSensor(config);
        ASSERT_TRUE(own.bus.start());
        tcol& l = makeLink(1);
        const int asked = config.hartAddress;
        l.sconnect(kCom, asked, tcol::SearchMode::Search, 0, 1);
        EXPECT_TRUE(s.modbusOverModem()) << c.version;
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(s.layout().fsk_unlock)), 16000);
        EXPECT_EQ(l.t_connect, 2) << c.version;
        EXPECT_EQ(l.VerBP, c.version);
        EXPECT_EQ(l.dTip, 1);
        EXPECT_EQ(l.hrt_tag_s, c.tag);
        EXPECT_EQ(l.nd0, asked);
        EXPECT_EQ(found(), std::vector<int>{c.expectDevice});
        l.closecom();
    }
}

}  // namespace
}  // namespace linktest
