/*
 * Serves the firmware loader with the sensor's flash and its reports. GetFlashType probes the
 * flash kind and sets flash_mult and ps_tab_sect, which sectcode and EraseProg then use, so it has
 * to run before any sector is addressed. spd_sel with spd_prog gives spdcode, which shortens the
 * block reply waits. wblock and rblock build Modbus-style frames and send them by rawExchange,
 * which holds both link locks for the whole exchange. The rest reads image signatures and turns
 * INF words and sensor answers into log lines for both generations.
 */
#include "service/prog_flash.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tcom.h"
#include "link/tlog.h"
#include "mainwindow/program_state.h"
#include "platform/messages.h"
#include "platform/textfile.h"

// Set by GetFlashType: a multiplier of 1 with a 6-sector table on the 1 MBit flash, 2 with 24
// sectors on the 4 MBit one.
std::uint16_t flash_mult = 1;
int ps_tab_sect = 6;
// 1 selects the high speed; spdcode ignores spd_prog for any other value.
int spd_sel = 0;
bool fl_tout = false;
std::uint16_t reserve_ps_type = 0;
std::string prog_fname;

namespace {

constexpr int kTabSect1MBit = 6;
constexpr int kTabSect4MBit = 24;
// ps_type from this value on means the flash-kind register exists.
constexpr std::uint16_t kFirstTypeWithFlashKind = 14;
constexpr int kFlashKindAttempts = 10;
constexpr int kEraseAttempts = 10;
// The sensor erases a sector within this time; its answer to the command comes after it.
constexpr int kErasePauseMs = 2000;
// The sensor has the flash words in its data window this long after the read command.
constexpr int kFlashReadPauseMs = 40;
// The raw exchanges' reply wait: bytes at 12.5 ms a ten bytes at 9600 bit/s, plus the sensor's
// turn-around.
constexpr double kMsPerTenBytes = 12.5;
// Added before blockWaitMs divides by ten, so it gives 30 ms of turn-around.
constexpr double kTurnAroundTenthsMs = 300;
constexpr int kWriteReplyLength = 8;
// The receive buffer holds the longest reply and the port's read slack.
constexpr int kReceiveSlack = 20;
// Tests only: how often a simulator that still owes a reply is asked past the fixed wait (see
// rawExchange).
constexpr int kSimulatorAskMs = 5;

// Signature offsets of a first-generation image.
constexpr std::streamoff kSignMarker = 645;
constexpr std::streamoff kSignType = 649;
constexpr std::streamoff kSignName = 664;
constexpr int kSignNameStep = 6;
constexpr int kSignNameChars = 8;
constexpr std::uint8_t kMarkerByte = 0x40;
constexpr std::uint16_t kMarkerWord = 1024;  // 0x40 and a high nibble 0, shifted down by four
// One above any byte value, so it can never be an address read from a signature.
constexpr std::uint16_t kNoAddress = 256;
constexpr std::size_t kShownNameMax = 9;

// The current generation's INF layout.
constexpr int kSlotRecord489 = 24;
constexpr int kSlotWords489 = 13;
constexpr std::uint16_t kFirstSetPage = 5632;
constexpr std::uint16_t kSetPages = 1024;
// The first generation's INF layout.
constexpr int kSlotRecord1 = 8;
constexpr int kSlotWords1 = 9;
constexpr int kBootWord1 = 5;

std::uint8_t lowByte(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// The CRC goes out high byte first, matching how wblock and rblock check replies by running do_crc
// over the reply with its CRC included.
void appendCrc(std::vector<std::uint8_t>& frame) {
    const std::uint16_t crc = tcom::do_crc(frame.data(), static_cast<int>(frame.size()));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
}

// The raw exchange: the frame out, the wait, the reply in; the queue and the port are held so
// that the polling thread sends nothing in between.
int rawExchange(const std::vector<std::uint8_t>& request, int waitMs, std::vector<std::uint8_t>& reply,
                int expected) {
    // The buffer is sized and zeroed before the link test, so callers can index it even when -1
    // comes back.
    reply.assign(static_cast<std::size_t>(expected + kReceiveSlack), 0);
    if (!dev_link || !dev_link->ccom) return -1;
    // The port lock is taken before the queue lock.
    std::lock_guard port(dev_link->cs_port);
    std::lock_guard queue(dev_link->cs_queue);
    tcom& com = *dev_link->ccom;
    com.Send(request.data(), static_cast<std::uint32_t>(request.size()));
    qpc_wait(waitMs, pc_freq);
    int len = 0;
    com.rece(reply.data(), static_cast<std::uint32_t>(expected), len);
    // A busy machine may run a simulator's thread so late (tests only) that the frame is not yet
    // taken, or its reply still going out, when the fixed wait has run out: the reply is waited for
    // there, or a block the sensor has taken would be sent again and written twice. A frame the
    // simulator leaves unanswered, or answers late on purpose, keeps the fixed wait; so does a
    // whole exception reply.
    const auto whole = [&] { return len >= expected || (len >= 5 && (reply[1] & 0x80) != 0); };
    // The loop only runs while a simulator still owes its reply. A real port gets the single fixed
    // wait.
    while (!whole() && com.simulatorOwesReply()) {
        qpc_wait(kSimulatorAskMs, pc_freq);
        int more = 0;
        com.rece(reply.data() + len, static_cast<std::uint32_t>(expected - len), more);
        len += more;
    }
    return len;
}

// A state of 2 names the firmware whose set page lies in the three 1024-page areas from 5632; for
// example, page 6700 gives (6700-5632)/1024 = 1. Any other state, or a page outside those areas,
// leaves the bare prefix.
std::string setLine(std::uint16_t state, std::uint16_t page) {
    std::string line = "Set of parameters : ";
    if (state == 0) return line + "Disabled";
    if (state == 1) return line + "Default";
    if (state == 2 && page >= kFirstSetPage && page < kFirstSetPage + 3 * kSetPages)
        return line + "from firmware " + std::to_string((page - kFirstSetPage) / kSetPages);
    return line;
}

}  // namespace

// Keeps bit 0 and scales the rest. With flash_mult 2, sector 5 becomes 4*2+1 = 9 and sector 4
// becomes 8; with flash_mult 1 the number is unchanged.
std::uint16_t sectcode(std::uint16_t s) {
    return static_cast<std::uint16_t>((s & 0xFFFEu) * flash_mult + (s & 1u));
}

// Gives 4 for 38400 and 6 for 57600, but only with the high speed selected; otherwise it gives 1.
// blockWaitMs divides by it.
std::uint8_t spdcode() {
    if (spd_sel != 1) return 1;
    if (spd_prog == 38400) return 4;
    if (spd_prog == 57600) return 6;
    return 1;
}

// Any speed not listed gives 1160.
std::uint16_t uartdiv(int spd) {
    switch (spd) {
        case 38400:
            return 286;
        case 57600:
            return 190;
        case 115200:
            return 96;
        default:
            return 1160;
    }
}

// The bytes out, 5 reply bytes and 2n data bytes are charged at 1.25 ms each, plus 30 ms, then
// divided by spdcode. For a 10-word write, the 29-byte frame gives (54*12.5+300)/10 = 97.5, which
// rounds to 98 ms, or 16 ms at spdcode 6.
int blockWaitMs(int requestBytes, int n) {
    const double w = std::nearbyint(((requestBytes + 5 + 2 * n) * kMsPerTenBytes + kTurnAroundTenthsMs) / 10);
    return static_cast<int>(std::nearbyint(w / spdcode()));
}

// Address, function 16, the fl_my register, a word count of n and a byte count of 2n, then each
// word high byte first and the CRC. Only the count's low byte is sent, so n above 127 does not fit
// the byte count.
std::vector<std::uint8_t> wblockFrame(std::uint8_t address, const std::uint16_t* data, int n) {
    const auto fl_my = static_cast<std::uint16_t>(regmap::fl_my);
    std::vector<std::uint8_t> f{
        address, 16, static_cast<std::uint8_t>(fl_my >> 8), lowByte(fl_my), 0, lowByte(n), lowByte(2 * n)};
    for (int i = 0; i < n; ++i) {
        f.push_back(static_cast<std::uint8_t>(data[i] >> 8));
        f.push_back(lowByte(data[i]));
    }
    appendCrc(f);
    return f;
}

// Function 3 from fl_rez for n words, the count sent as two bytes.
std::vector<std::uint8_t> rblockFrame(std::uint8_t address, int n) {
    const auto fl_rez = static_cast<std::uint16_t>(regmap::fl_rez);
    std::vector<std::uint8_t> f{address,
                                3,
                                static_cast<std::uint8_t>(fl_rez >> 8),
                                lowByte(fl_rez),
                                static_cast<std::uint8_t>(n >> 8 & 0xFF),
                                lowByte(n)};
    appendCrc(f);
    return f;
}

// Capped at kMaxBlockReply. For example, n = 10 expects 25 bytes.
int rblockReplyLength(int n) {
    return std::min(2 * n + 5, kMaxBlockReply);
}

// The address parameter is ignored; the frame goes to progio::current().
int wblock(std::uint8_t, const std::uint16_t* data, std::uint16_t n) {
    const std::uint8_t address = lowByte(progio::current());
    const std::vector<std::uint8_t> request = wblockFrame(address, data, n);
    std::vector<std::uint8_t> reply;
    const int len =
        rawExchange(request, blockWaitMs(static_cast<int>(request.size()), n), reply, kWriteReplyLength);
    // 1 when nothing came back; 2 for a reply from another address or function, or with a bad CRC
    // over the first 8 bytes. A short reply is checked over the zeros that fill the rest of the
    // buffer.
    if (len <= 0) return 1;
    const bool right =
        reply[0] == address && reply[1] == 16 && tcom::do_crc(reply.data(), kWriteReplyLength) == 0;
    return right ? 0 : 2;
}

int rblock(std::uint8_t nd, std::uint16_t* data, std::uint16_t n) {
    const std::vector<std::uint8_t> request = rblockFrame(nd, n);
    const int expected = rblockReplyLength(n);
    std::vector<std::uint8_t> reply;
    const int len = rawExchange(request, blockWaitMs(static_cast<int>(request.size()), n), reply, expected);
    // Only the words the reply buffer holds: a long read must not copy from beyond it.
    const int words = std::min<int>(n, (expected - 3) / 2);
    for (int i = 0; i < words; ++i)
        data[i] = static_cast<std::uint16_t>(reply[static_cast<std::size_t>(3 + 2 * i)] << 8 |
                                             reply[static_cast<std::size_t>(4 + 2 * i)]);
    // The words are copied before this test, so on failure data holds whatever the buffer held,
    // which is zeros where nothing arrived.
    if (len <= 0) return 1;
    const bool right = reply[0] == nd && reply[1] == 3 && tcom::do_crc(reply.data(), expected) == 0;
    return right ? 0 : 2;
}

// Starts from the 1 MBit values, so a failed probe leaves them set. It returns 0 when either
// register read fails and 1 otherwise.
int GetFlashType() {
    flash_mult = 1;
    ps_tab_sect = kTabSect1MBit;
    const int nd = progio::current();
    std::uint16_t v = 0;
    if (!readRegister(flashreg::kPsType, v, progio::request(kFlashKindAttempts, nd))) return 0;
    // A ps_type below 14 has no flash-kind register, so the 1 MBit values stay.
    if (v < kFirstTypeWithFlashKind) return 1;
    if (!readRegister(flashreg::kFlashKind, v, progio::request(kFlashKindAttempts, nd))) return 0;
    if (v == 1) {
        flash_mult = 2;
        ps_tab_sect = kTabSect4MBit;
    }
    return 1;
}

// On the 1 MBit flash, sectors s and s+1 are erased in turn; on the 4 MBit flash, only
// sectcode(s). The first failure returns 1 and leaves any sector already erased as it is.
int EraseProg(std::uint16_t s) {
    const int nd = progio::current();
    const int sectors = flash_mult == 1 ? 2 : 1;  // one erase covers a program on the 4 MBit flash
    for (int k = 0; k < sectors; ++k) {
        if (!writeRegister(flashreg::kFlashSect, sectcode(static_cast<std::uint16_t>(s + k)),
                           progio::request(kEraseAttempts, nd))) {
            progio::log("Communication error");
            return 1;
        }
        // The erase runs while the link sends its command; the command's reply is taken after.
        if (!sensorCommand(flashcmd::kEraseSector, std::nullopt, scaledPauseFor(kErasePauseMs),
                           {.codeAttempts = kEraseAttempts,
                            .priority = 1,
                            .address = nd,
                            .codeReply = CommandOptions::CodeReply::AfterTheWait})
                 .ok()) {
            progio::log("Communication error");
            return 1;
        }
    }
    progio::log("Memory is cleared");
    return 0;
}

// Sector, address and count are written first and then the read command is sent; the || chain
// stops at the first step that fails. The sensor is told cnt, but take words are read from
// buf_param into out, so out must hold take words.
int flashRead(std::uint16_t sect, std::uint16_t adr, std::uint16_t cnt, std::uint16_t take,
              std::uint16_t* out, const FlashReadTries& tries) {
    const int nd = progio::current();
    if (!writeRegister(flashreg::kFlashSect, sect, progio::request(tries.sect, nd)) ||
        !writeRegister(flashreg::kFlashAdr, adr, progio::request(tries.adr, nd)) ||
        !writeRegister(flashreg::kFlashCnt, cnt, progio::request(tries.cnt, nd)) ||
        !sensorCommand(flashcmd::kReadFlash, std::nullopt, pauseFor(kFlashReadPauseMs),
                       {.codeAttempts = tries.cmd, .priority = 1, .address = nd, .polls = 0})
             .ok())
        return 1;
    return readRegisters(static_cast<std::uint16_t>(regmap::buf_param), out, take,
                         progio::request(tries.data, nd))
               ? 0
               : 1;
}

// byteAt clears the stream state before each seek, so one failed read does not spoil the next.
// Every value needs the byte that follows the one seeked, and any read past the end gives false.
bool ReadFileSign(std::istream& f, std::uint16_t& address, std::uint16_t& type, std::string& name) {
    auto byteAt = [&f](std::streamoff at) -> int {
        f.clear();
        f.seekg(at);
        const int b = f.get();
        return f ? b : -1;
    };
    // Joins a's low nibble with b's high nibble. For example, 0x41 and 0x2F give 0x12.
    auto nibbles = [](int a, int b) { return static_cast<std::uint16_t>((a & 0x0F) << 4 | (b >> 4)); };
    const int marker = byteAt(kSignMarker);
    if (marker < 0) return false;
    // The address is read only when the marker byte is 0x40 and the next byte's high nibble is 0;
    // otherwise it stays at kNoAddress.
    address = kNoAddress;
    if (marker == kMarkerByte) {
        const int hi = f.get();
        if (!f) return false;
        if ((hi >> 4) == 0) {
            const int lo = f.get();
            if (!f) return false;
            address = nibbles(hi, lo);
        }
    }
    const int t0 = byteAt(kSignType);
    const int t1 = f.get();
    if (t0 < 0 || !f) return false;
    type = nibbles(t0, t1);
    // Eight characters are taken from byte pairs 6 bytes apart, starting at 664. The string is 10
    // long, so it ends in two NULs.
    name.assign(kSignNameChars + 2, '\0');
    for (int i = 0; i < kSignNameChars; ++i) {
        const int a = byteAt(kSignName + kSignNameStep * i);
        const int b = f.get();
        if (a < 0 || !f) return false;
        name[static_cast<std::size_t>(i)] = static_cast<char>(nibbles(a, b));
    }
    return true;
}

// Reads the same layout as ReadFileSign from words taken high byte first with w[0] at byte 645. So
// w[2] bits 4..11 are bytes 649 and 650, and w[9+3i] and w[10+3i] give the name's nibbles at
// 664+6i.
std::optional<ReserveInfo> reserveFromSignature(const std::uint16_t* w) {
    if ((w[0] >> 4) != kMarkerWord) return std::nullopt;
    ReserveInfo r;
    r.type = static_cast<std::uint16_t>(w[2] >> 4 & 0xFF);
    for (int i = 0; i < kSignNameChars; ++i)
        r.name += static_cast<char>((w[9 + 3 * i] & 0x0F) << 4 | (w[10 + 3 * i] >> 12));
    return r;
}

// Cuts at the first NUL or at 9 characters, whichever comes first, since find gives npos when
// there is no NUL, and then converts cp1251 to UTF-8.
std::string shownName(const std::string& raw) {
    std::string s = raw.substr(0, std::min(raw.find('\0'), kShownNameMax));
    return platform::cp1251ToUtf8(s);
}

// Word 5 is the boot program, and the running program is run/512 (1024 gives 2). Three 9-word slot
// records start at word 8.
std::vector<std::string> infReportLines(const std::uint16_t* inf, std::uint16_t run,
                                        const std::optional<ReserveInfo>& reserve) {
    std::vector<std::string> lines;
    lines.push_back("Bootable program: №" + std::to_string(inf[kBootWord1]));
    lines.push_back("Running program: №" + std::to_string(run / 512));
    for (int n = 0; n < 3; ++n) {
        const std::uint16_t* rec = inf + kSlotRecord1 + kSlotWords1 * n;
        lines.push_back("Program №" + std::to_string(n));
        // A nonzero rec[0] names set rec[0]-1; for example, 2 is shown as program 1.
        lines.push_back(rec[0] != 0 ? "  Set of parameters for program №" + std::to_string(rec[0] - 1)
                                    : std::string("  Set of parameters: Disabled"));
        // For slot 0 only, a reserve signature, when present, replaces the record's type and name.
        const bool reserveKnown = n == 0 && reserve.has_value();
        lines.push_back("  The required type of the parameters set: " +
                        std::to_string(reserveKnown ? reserve->type : rec[1]));
        std::string name;
        if (reserveKnown) {
            name = reserve->name;
        } else {
            for (int k = 2; k <= 6; ++k) {
                name += static_cast<char>(rec[k] >> 8);
                name += static_cast<char>(rec[k] & 0xFF);
            }
        }
        lines.push_back("  Name of the firmware: " + shownName(name));
        lines.push_back("  LRC of the firmware " + std::to_string(rec[7]));
    }
    lines.push_back(std::string(49, '='));
    return lines;
}

// Three 13-word slot records start at word 24. A version the current generation does not accept is
// shown as NO, and blank lines go only between slots.
std::vector<std::string> infa489ReportLines(const std::uint16_t* inf, std::uint16_t run) {
    std::vector<std::string> lines{std::string(73, '*'), "Bootable program: " + std::to_string(inf[4]),
                                   "Running program: " + std::to_string(run), ""};
    for (int n = 0; n < 3; ++n) {
        const std::uint16_t* rec = inf + kSlotRecord489 + kSlotWords489 * n;
        const std::string slot = "№" + std::to_string(n);
        lines.push_back("Firmware " + slot + " version: " +
                        (!fwver::isCurrentGeneration(rec[4]) ? std::string("NO") : std::to_string(rec[4])));
        lines.push_back(setLine(rec[0], rec[1]));
        lines.push_back("Version of the firmwares " + slot + " parameters set: " + std::to_string(rec[5]) +
                        ", " + std::to_string(rec[6]) + ", " + std::to_string(rec[7]) + ", " +
                        std::to_string(rec[8]));
        // The 32-bit CRC takes rec[11] as its high word.
        const std::uint32_t crc = static_cast<std::uint32_t>(rec[11]) << 16 | rec[12];
        lines.push_back("Firmware " + slot + " CRC: " + std::to_string(crc));
        if (n < 2) lines.emplace_back();
    }
    return lines;
}

// kDone is a case value, so it differs from 1 to 4 and from 255. With kDone, nb 0 means the set
// was disabled and any other nb names program nb-1.
std::string setbp489AnswerLine(std::uint16_t answer, int np, int nb) {
    switch (answer) {
        case 1:
            return "Invalid destination program";
        case 2:
            return "INF Error";
        case 3:
            return "Set of parameters does damaged or not exist";
        case 4:
            return "Set of parameters version does not match  for this firmware";
        case 255:
            return "Set of parameters does not exist";
        case sensorcmd::kDone:
            return "For firmware " + std::to_string(np) + ": " +
                   (nb == 0 ? std::string("set of parameters was disabled")
                            : "associated \r\nprograms " + std::to_string(nb - 1) + " set of parameters");
        default:
            return "Result = " + std::to_string(answer);
    }
}

// Any answer not listed is shown with its number.
std::string slp489AnswerLine(std::uint16_t answer, int sec) {
    switch (answer) {
        case sensorcmd::kDone:
            return "Program " + std::to_string(sec) + " has been set as bootable";
        case 1:
            return "Error: This program does not exist";
        case 2:
            return "Error: Flash error";
        case 3:
            return "Error: CRC does not match";
        case 4:
            return "Error: Programm corrupted";
        default:
            return "Boot setting error: " + std::to_string(answer);
    }
}

namespace progio {

// Gives 0 when there is no device link.
int current() {
    return dev_link ? dev_link->nd0 : 0;
}

// The line is dropped when there is no log.
void log(const std::string& line) {
    if (oplog) oplog->Add(line);
}

}  // namespace progio
