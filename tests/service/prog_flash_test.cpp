// The loader's tables and texts without a sensor: sector codes, speed tables, the raw block
// frames and their reply waits (and libmodbus's RTU server taking the frames), the image
// signature, the report lines of both INF layouts and the answer lines of the current
// generation's commands.
#include "service/prog_flash.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "link/regmap.h"
#include "link/tcom.h"
#include "mainwindow/main_form.h"

namespace {

// Sets the globals spd_sel and spd_prog for one scope and puts back the values they held before,
// even when an EXPECT in that scope fails, so each table row starts from its own pair and later
// tests see the old speeds.
struct SpeedState {
    // The member initializers copy the globals before the body overwrites them; doing it the other
    // way round would save the new values and restore nothing.
    SpeedState(int sel, int prog) : sel_(spd_sel), prog_(spd_prog) {
        spd_sel = sel;
        spd_prog = prog;
    }
    ~SpeedState() {
        spd_sel = sel_;
        spd_prog = prog_;
    }
    int sel_, prog_;
};

// With flash_mult 1 a sector's code is its own number; with 2 the codes come in pairs four apart,
// so sector 2 gives 4 and sector 4 gives 8.
TEST(FlashService, SectorCodesFollowTheFlashKind) {
    const std::uint16_t oneMBit[] = {0, 1, 2, 3, 4, 5};
    const std::uint16_t fourMBit[] = {0, 1, 4, 5, 8, 9};
    // flash_mult is a global that other tests read, so it is put back after the loop; a failing
    // EXPECT does not leave the loop early.
    const std::uint16_t saved = flash_mult;
    for (std::uint16_t s = 0; s < 6; ++s) {
        flash_mult = 1;
        EXPECT_EQ(sectcode(s), oneMBit[s]) << "1 MBit, sector " << s;
        flash_mult = 2;
        EXPECT_EQ(sectcode(s), fourMBit[s]) << "4 MBit, sector " << s;
    }
    flash_mult = saved;
}

TEST(FlashService, SpeedTables) {
    const std::pair<int, int> divisors[] = {
        {9600, 1160}, {38400, 286}, {57600, 190}, {115200, 96}, {19200, 1160}};
    // 19200 is expected to get the same 1160 as 9600.
    for (const auto& [speed, div] : divisors) EXPECT_EQ(uartdiv(speed), div) << speed;
    struct Case {
        int sel, prog, code;
    };
    // With selector 0 the code is 1 whatever the speed; with selector 1, 38400 gives 4, 57600
    // gives 6, and 19200, which has no code, gives 1.
    const Case codes[] = {{0, 57600, 1}, {0, 38400, 1}, {1, 38400, 4}, {1, 57600, 6}, {1, 19200, 1}};
    for (const Case& c : codes) {
        SpeedState s(c.sel, c.prog);
        EXPECT_EQ(spdcode(), c.code) << c.sel << " " << c.prog;
    }
}

TEST(FlashService, ReplyWaitRoundsHalvesToEvenAndDividesBySpeedCode) {
    struct Case {
        int sel, prog, requestBytes, words, ms;
    };
    const Case cases[] = {
        {0, 57600, 137, 64, 368},  // 367.5 rounds up to the even 368
        {1, 57600, 137, 64, 61},   // 368 / 6
        {1, 38400, 137, 64, 92},   // 368 / 4
        {1, 19200, 137, 64, 368},  // no speed code for 19200
        {0, 57600, 11, 1, 52},     // 52.5 rounds down to the even 52
        {1, 57600, 11, 1, 9},      // 52 / 6 = 8.67
        {0, 57600, 8, 64, 206},    // a 64-word read: 206.25
    };
    for (const Case& c : cases) {
        SpeedState s(c.sel, c.prog);
        // The division by the speed code rounds as well: 368 / 6 = 61.33 gives 61, and 52 / 6 =
        // 8.67 gives 9, so the wait is not simply truncated.
        EXPECT_EQ(blockWaitMs(c.requestBytes, c.words), c.ms) << c.requestBytes << " bytes, " << c.words;
    }
    // A read reply is address, function, byte count, two bytes per word and two CRC bytes: 64
    // words give 5 + 128 = 133 and 447 give 899, while 448 words (901 bytes) and 600 words are
    // held at 900.
    EXPECT_EQ(rblockReplyLength(64), 133);
    EXPECT_EQ(rblockReplyLength(447), 899);
    EXPECT_EQ(rblockReplyLength(448), 900);
    EXPECT_EQ(rblockReplyLength(600), 900);
}

// The register map as a first-generation sensor's search leaves it.
void firstGenerationMap() {
    // The block frames take no register argument, so the registers they carry come from the map
    // set up here.
    regmap::resetToProgramStart();
    regmap_init(150, 1, 0);
}

TEST(FlashService, BlockFramesCarryTheCommandRegistersAndAValidCrc) {
    firstGenerationMap();
    const std::uint16_t data[] = {10, 0x1234, 0xABCD};
    // Address 7, function 16, start register 0xFDFE (65022), count 3, byte count 6, the three
    // words high byte first, then the CRC: 7 + 6 + 2 = 15 bytes.
    const std::vector<std::uint8_t> w = wblockFrame(7, data, 3);
    const std::vector<std::uint8_t> head{7, 16, 0xFD, 0xFE, 0, 3, 6, 0, 10, 0x12, 0x34, 0xAB, 0xCD};
    ASSERT_EQ(w.size(), 2 * 3 + 9u);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), w.begin()));
    // The Modbus CRC run over a frame together with its own CRC bytes gives 0, so this checks the
    // closing bytes without knowing their value.
    EXPECT_EQ(tcom::do_crc(w.data(), static_cast<int>(w.size())), 0);
    std::vector<std::uint16_t> many(64, 1);
    // 64 words make 9 + 128 = 137 bytes, the request size the reply wait table uses for a block
    // write.
    EXPECT_EQ(wblockFrame(7, many.data(), 64).size(), 137u);

    // A read frame is 8 bytes: address 9, function 3, start 0xFDFD (65021), count 0x012C = 300,
    // then the CRC; the frame carries the full 300 even though the reply length is held at 900.
    const std::vector<std::uint8_t> r = rblockFrame(9, 300);
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(r.begin(), r.begin() + 6),
              (std::vector<std::uint8_t>{9, 3, 0xFD, 0xFD, 0x01, 0x2C}));
    EXPECT_EQ(tcom::do_crc(r.data(), 8), 0);
}

// libmodbus's RTU server on one end of a pseudo-terminal takes the frames written to the other.
TEST(FlashService, LibmodbusServerTakesTheRawFrames) {
    firstGenerationMap();
    int master = -1, slave = -1;
    char name[256] = {};
    // openpty gives a connected pair: the server opens the slave side by the returned name, and
    // the test writes requests and reads replies on the master side.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios t{};
    tcgetattr(slave, &t);
    // cfmakeraw turns off echo, line buffering and byte translation on the slave side, so binary
    // frames pass through unchanged in both directions.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    modbus_t* ctx = modbus_new_rtu(name, 9600, 'E', 8, 1);
    ASSERT_NE(ctx, nullptr);
    // The server answers only frames for address 5, which is why both frames below use 5.
    modbus_set_slave(ctx, 5);
    ASSERT_EQ(modbus_connect(ctx), 0);
    // 65536 holding registers make every 16-bit address valid, including the 65021..65024 that the
    // frames reach.
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 65536, 0);
    ASSERT_NE(map, nullptr);
    // Seeds the registers: the write below overwrites 65022..65024, and the read from 65021
    // returns the 256 set here.
    map->tab_registers[65021] = 256;
    map->tab_registers[65022] = 10;
    map->tab_registers[65023] = 0x4001;

    // A failed ASSERT inside this lambda returns only from the lambda; the caller's size check on
    // reply then fails as well, so a broken exchange still fails the test.
    auto serve = [&](const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& reply) {
        ASSERT_EQ(::write(master, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        std::uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
        const int n = modbus_receive(ctx, req);
        ASSERT_EQ(n, static_cast<int>(frame.size())) << "the server did not take the frame";
        ASSERT_GT(modbus_reply(ctx, req, n, map), 0);
        reply.clear();
        std::uint8_t buf[512];
        pollfd p{master, POLLIN, 0};
        // The reply may arrive over several reads; the loop collects bytes until 200 ms pass with
        // nothing more to read.
        while (::poll(&p, 1, 200) > 0) {
            const ssize_t got = ::read(master, buf, sizeof buf);
            if (got <= 0) break;
            reply.insert(reply.end(), buf, buf + got);
        }
    };

    const std::uint16_t words[] = {1, 0x0202, 0x0303};
    std::vector<std::uint8_t> reply;
    serve(wblockFrame(5, words, 3), reply);
    // The write reply repeats address, function 16, start and count, then its CRC: 8 bytes.
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[0], 5);
    EXPECT_EQ(reply[1], 16);
    EXPECT_EQ(tcom::do_crc(reply.data(), 8), 0);
    EXPECT_EQ(map->tab_registers[65022], 1);
    EXPECT_EQ(map->tab_registers[65023], 0x0202);  // the data window follows fl_my

    serve(rblockFrame(5, 3), reply);
    // Reading 3 words gives 5 + 6 = 11 bytes, the length rblockReplyLength computes, with the byte
    // count 6 in reply[2].
    ASSERT_EQ(reply.size(), static_cast<std::size_t>(rblockReplyLength(3)));
    EXPECT_EQ(reply[1], 3);
    EXPECT_EQ(reply[2], 6);
    EXPECT_EQ(tcom::do_crc(reply.data(), static_cast<int>(reply.size())), 0);
    EXPECT_EQ(reply[3] << 8 | reply[4], 256);

    // The mapping is freed first, then the context is closed before it is freed.
    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);
    ::close(master);
    ::close(slave);
}

// An image of `bytes` bytes with the given bytes set.
std::string imageWith(std::initializer_list<std::pair<int, int>> set, std::size_t bytes = 800) {
    std::string img(bytes, '\x00');
    // The positions index straight into the zero-filled string, so each must be below bytes; the
    // default 800 covers every position the signature cases set, the highest being 671.
    for (const auto& [at, v] : set) img[static_cast<std::size_t>(at)] = static_cast<char>(v);
    return img;
}

// The marker 0x40 sits at byte 645, the address at 646/647, the type at 649/650 and the name
// characters at 664/665 and 670/671. Each value's high nibble is the low nibble of its first byte
// and its low nibble is the high nibble of the second. Without the marker, or with 0x1F right
// after it, the address comes back as 256 while the type and name are still read.
TEST(ProgramSignature, FileSignatureFollowsTheMarker) {
    struct Case {
        const char* name;
        std::string image;
        std::uint16_t address, type;
        std::string chars;
    };
    // Address 0x25 is split as 0x02 / 0x50; type 0x1F as 0x01 / 0xF0; name "AB" likewise.
    const Case cases[] = {
        {"marker and address",
         imageWith({{645, 0x40},
                    {646, 0x02},
                    {647, 0x50},
                    {649, 0x01},
                    {650, 0xF0},
                    {664, 0x04},
                    {665, 0x10},
                    {670, 0x04},
                    {671, 0x20}}),
         0x25, 0x1F, std::string("AB\0\0\0\0\0\0\0\0", 10)},
        {"no marker: no address, type and name all the same",
         imageWith(
             {{645, 0x41}, {646, 0x02}, {647, 0x50}, {649, 0x01}, {650, 0xF0}, {664, 0x04}, {665, 0x10}}),
         256, 0x1F, std::string("A\0\0\0\0\0\0\0\0\0", 10)},
        {"marker followed by 0x1F is no address", imageWith({{645, 0x40}, {646, 0x1F}, {647, 0x50}}), 256, 0,
         std::string(10, '\0')},
    };
    // Each case reads from its own stream; ASSERT_TRUE ends the whole test on the first image the
    // reader refuses.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream f(c.image);
        std::uint16_t address = 0, type = 0;
        std::string name;
        ASSERT_TRUE(ReadFileSign(f, address, type, name));
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(name, c.chars);
    }
    // 600 bytes end before the marker at 645, so the reader reports failure instead of a signature
    // of zeros.
    std::istringstream shortFile(std::string(600, '\0'));
    std::uint16_t a = 0, t = 0;
    std::string n;
    EXPECT_FALSE(ReadFileSign(shortFile, a, t, n)) << "a file too short for the signature";
}

// Flash words hold the signature high byte first, at the same byte offsets as the file counted
// from 645: word 2 is bytes 4/5, so 0x00 and 0x70 give type 7, and bytes 19/20 (0x04, 0x10) give
// 'A'.
TEST(ProgramSignature, FlashWordsNeedTheWholeMarkerWord) {
    std::array<std::uint16_t, 32> w{};
    w[0] = 0x4001;
    w[2] = 0x0070;  // type 7
    w[9] = 0x0004;  // name 'A' split over words 9 and 10
    w[10] = 0x1000;
    auto r = reserveFromSignature(w.data());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->type, 7);
    EXPECT_EQ(r->name.substr(0, 2), std::string("A\0", 2));
    // The file reader still returns true with address 256 in this case, but here a 0x1F after the
    // marker gives no reserve at all.
    w[0] = 0x401F;  // 0x40 followed by 0x1F
    EXPECT_FALSE(reserveFromSignature(w.data()).has_value());
}

// Builds a 65-word current-generation INF block: word 0 is 58, the marker value the report checks
// for; word 4 is the boot program; three 13-word records start at word 24.
std::vector<std::uint16_t> inf489() {
    std::vector<std::uint16_t> inf(65, 0);
    inf[0] = 58;
    inf[4] = 1;
    // Record n's word w is at 24 + 13n + w, so record 2 ends at word 62, inside the 65 words.
    auto rec = [&inf](int n, int w) -> std::uint16_t& {
        return inf[static_cast<std::size_t>(24 + 13 * n + w)];
    };
    // Word 0 picks the set line (1 Default, 2 by page). Word 4 is the version, words 5..8 are the
    // set version, and words 11/12 are the CRC, high word first: 0xFFFF/0xFFFF gives 4294967295
    // and 0/77 gives 77.
    rec(0, 0) = 1;
    rec(0, 4) = 250;
    rec(0, 11) = 0xFFFF;
    rec(0, 12) = 0xFFFF;
    rec(1, 0) = 2;
    rec(1, 1) = 6656;
    rec(1, 4) = 350;
    rec(1, 5) = 3;
    rec(1, 6) = 1;
    rec(1, 12) = 77;
    rec(2, 0) = 2;
    // Page 5631 is one below the first page of firmware 0, so record 2's set name stays empty; its
    // version 199 shows as NO.
    rec(2, 1) = 5631;
    rec(2, 4) = 199;
    return inf;
}

TEST(InfReport, CurrentGenerationLines) {
    const std::vector<std::uint16_t> inf = inf489();
    const std::vector<std::string> expected = {
        std::string(73, '*'),
        "Bootable program: 1",
        "Running program: 1",
        "",
        "Firmware №0 version: 250",
        "Set of parameters : Default",
        "Version of the firmwares №0 parameters set: 0, 0, 0, 0",
        "Firmware №0 CRC: 4294967295",
        "",
        "Firmware №1 version: 350",
        "Set of parameters : from firmware 1",
        "Version of the firmwares №1 parameters set: 3, 1, 0, 0",
        "Firmware №1 CRC: 77",
        "",
        "Firmware №2 version: NO",
        "Set of parameters : ",
        "Version of the firmwares №2 parameters set: 0, 0, 0, 0",
        "Firmware №2 CRC: 0",
    };
    // The second argument is the running program; here both it and word 4 are 1.
    EXPECT_EQ(infa489ReportLines(inf.data(), 1), expected);

    struct Page {
        std::uint16_t state, page;
        const char* line;
    };
    // Pages go in blocks of 1024 from 5632: 5632 belongs to firmware 0, 6656..7679 to firmware 1,
    // and up to 8703 to firmware 2. Page 8704, and state 3 at any page, leave the name empty.
    const Page pages[] = {{0, 0, "Set of parameters : Disabled"},
                          {2, 5632, "Set of parameters : from firmware 0"},
                          {2, 7679, "Set of parameters : from firmware 1"},
                          {2, 8703, "Set of parameters : from firmware 2"},
                          {2, 8704, "Set of parameters : "},
                          {3, 6000, "Set of parameters : "}};
    for (const Page& p : pages) {
        std::vector<std::uint16_t> v = inf;
        v[24] = p.state;
        v[25] = p.page;
        EXPECT_EQ(infa489ReportLines(v.data(), 0)[5], p.line) << p.state << " " << p.page;
    }
}

// In the first-generation block, word 5 is the boot program and 9-word records start at word 8. In
// each record, word 0 is the binding, word 1 the required type, words 2..6 ten name characters
// (high byte first) and word 7 the LRC.
TEST(InfReport, FirstGenerationLines) {
    std::array<std::uint16_t, 37> inf{};
    inf[5] = 1;
    auto rec = [&inf](int n, int w) -> std::uint16_t& {
        return inf[static_cast<std::size_t>(8 + 9 * n + w)];
    };
    // Binding 0 prints Disabled and binding n prints program n - 1, so 1 gives №0 and 3 gives №2.
    rec(0, 0) = 0;
    rec(0, 1) = 3;
    rec(0, 2) = 'R' << 8 | 'S';
    rec(0, 7) = 1111;
    rec(1, 0) = 1;
    rec(1, 1) = 15;
    // Ten characters stored: nine are shown; 0xC0 is the Windows-1251 'А'.
    rec(1, 2) = 'K' << 8 | 'A';
    rec(1, 3) = 'V' << 8 | 0xC0;
    rec(1, 4) = '1' << 8 | '2';
    rec(1, 5) = '3' << 8 | '4';
    rec(1, 6) = '5' << 8 | '6';
    rec(1, 7) = 65535;
    rec(2, 0) = 3;
    // The zero low byte ends the name at 'P'; the 'Q' after it is not shown.
    rec(2, 2) = 'P' << 8 | 0;
    rec(2, 3) = 'Q' << 8;

    const std::vector<std::string> noReserve = {
        "Bootable program: №1",
        "Running program: №2",
        "Program №0",
        "  Set of parameters: Disabled",
        "  The required type of the parameters set: 3",
        "  Name of the firmware: RS",
        "  LRC of the firmware 1111",
        "Program №1",
        "  Set of parameters for program №0",
        "  The required type of the parameters set: 15",
        "  Name of the firmware: KAVА12345",
        "  LRC of the firmware 65535",
        "Program №2",
        "  Set of parameters for program №2",
        "  The required type of the parameters set: 0",
        "  Name of the firmware: P",
        "  LRC of the firmware 0",
        std::string(49, '='),
    };
    // The running value 1024 is reported as program №2.
    EXPECT_EQ(infReportLines(inf.data(), 1024, std::nullopt), noReserve);

    // A known reserve program names slot 0 itself.
    const std::vector<std::string> lines = infReportLines(inf.data(), 0, ReserveInfo{7, "RESERVE1"});
    // With running value 0 the running line names №0, and the reserve's type 7 and name replace
    // slot 0's record values 3 and RS.
    EXPECT_EQ(lines[1], "Running program: №0");
    EXPECT_EQ(lines[4], "  The required type of the parameters set: 7");
    EXPECT_EQ(lines[5], "  Name of the firmware: RESERVE1");
}

// An answer of 256 means success: nb 0 reports the set disabled, and any other nb names program nb
// - 1, so nb 3 gives programs 2. Codes without their own text give Result = n.
TEST(AnswerLines, ParameterSetBinding) {
    struct Case {
        std::uint16_t answer;
        int np, nb;
        std::string line;
    };
    const Case cases[] = {
        {1, 1, 1, "Invalid destination program"},
        {2, 1, 1, "INF Error"},
        {3, 1, 1, "Set of parameters does damaged or not exist"},
        {4, 1, 1, "Set of parameters version does not match  for this firmware"},
        {255, 1, 1, "Set of parameters does not exist"},
        {256, 2, 0, "For firmware 2: set of parameters was disabled"},
        {256, 1, 3, "For firmware 1: associated \r\nprograms 2 set of parameters"},
        {7, 1, 1, "Result = 7"},
    };
    for (const Case& c : cases) EXPECT_EQ(setbp489AnswerLine(c.answer, c.np, c.nb), c.line) << c.answer;
}

// 256 means success and names the program passed in, 2 here; codes 1 to 4 have their own error
// lines, and any other code falls to Boot setting error.
TEST(AnswerLines, BootProgram) {
    const std::pair<std::uint16_t, std::string> cases[] = {
        {256, "Program 2 has been set as bootable"},
        {1, "Error: This program does not exist"},
        {2, "Error: Flash error"},
        {3, "Error: CRC does not match"},
        {4, "Error: Programm corrupted"},
        {9, "Boot setting error: 9"},
    };
    for (const auto& [answer, line] : cases) EXPECT_EQ(slp489AnswerLine(answer, 2), line) << answer;
}

}  // namespace
