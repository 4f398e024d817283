// The firmware loader's shared pieces: the first generation's flash service (flash kind, sector
// numbering, erase, flash read, the raw block exchange on the port and its reply wait, the line
// speed tables), the program signature of first-generation images, the INF block's report lines
// of both generations and the sensor's answer lines of the current generation's commands.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "link/regaccess.h"
#include "link/sensorcmd.h"

// First-generation flash kind, valid after a probe: 1 the 1 MBit flash, 2 the 4 MBit flash; and
// the running program's sector value for which the first descriptor table holds (6 or 24).
extern std::uint16_t flash_mult;
extern int ps_tab_sect;
// The loader's speed choice: 0 9600 bit/s, 1 the high speed.
extern int spd_sel;
// Set when the first-generation block status wait timed out.
extern bool fl_tout;
// The reserve program's required parameter-set type as the last first-generation report found
// it; 0 when none was found.
extern std::uint16_t reserve_ps_type;
// The image file of the last load started from the loader window.
extern std::string prog_fname;

// Service registers of the first generation (their numbers never moved there).
namespace flashreg {
constexpr std::uint16_t kFlashSect = 64888;
constexpr std::uint16_t kFlashAdr = 64882;
constexpr std::uint16_t kFlashCnt = 64878;
constexpr std::uint16_t kPsType = 64843;
constexpr std::uint16_t kFlashKind = 64828;  // 1: the 4 MBit flash (read when ps_type is 14 or more)
constexpr std::uint16_t kSectRez = 64880;
constexpr std::uint16_t kProgName = 64844;
constexpr std::uint16_t kProgSect = 64885;
constexpr std::uint16_t kTabPs1 = 64949;
constexpr std::uint16_t kTabPs2 = 64965;
}  // namespace flashreg

// Command codes of the loader.
// The loader's command codes.
namespace flashcmd = sensorcmd::flash;

// Sector code of logical sector s for flash_mult: the 4 MBit flash spaces the programs apart.
std::uint16_t sectcode(std::uint16_t s);
// The speed code the block waits are divided by: 1, or at the high speed 4 (38400) or 6 (57600).
std::uint8_t spdcode();
// The divisor the sensor needs for command 31 at that line speed.
std::uint16_t uartdiv(int spd);
// Reply wait of a raw exchange whose request has requestBytes bytes and whose reply carries n
// words, in ms, divided by spdcode.
int blockWaitMs(int requestBytes, int n);

// The raw frames. wblock writes n words from fl_my upward, rblock reads n words from fl_rez up.
std::vector<std::uint8_t> wblockFrame(std::uint8_t address, const std::uint16_t* data, int n);
std::vector<std::uint8_t> rblockFrame(std::uint8_t address, int n);
// The reply length rblock expects: 2n + 5 bytes, at most 900.
int rblockReplyLength(int n);
// Largest reply a raw read takes.
constexpr int kMaxBlockReply = 900;

// The exchanges on the link's port, while its queue is idle. 0 ok, 1 no reply, 2 wrong reply.
// wblock addresses the link's current device whatever nd says; rblock copies the words of its
// reply into data (as far as the reply buffer reaches) whatever the result.
int wblock(std::uint8_t nd, const std::uint16_t* data, std::uint16_t n);
int rblock(std::uint8_t nd, std::uint16_t* data, std::uint16_t n);

// Probes the flash kind of the current device: 1 done, 0 link error (1 MBit then assumed).
int GetFlashType();
// Erases the program whose first logical sector is s: 0 done, 1 link error.
int EraseProg(std::uint16_t s);
// Reads cnt words of flash (sector code, byte address) and then `take` words of the data window;
// tries: the attempts of the sector, address, count and command writes and of the data read.
// 0 done, 1 a request failed.
struct FlashReadTries {
    int sect = 10, adr = 10, cnt = 10, cmd = 10, data = 10;
};
int flashRead(std::uint16_t sect, std::uint16_t adr, std::uint16_t cnt, std::uint16_t take,
              std::uint16_t* out, const FlashReadTries& tries = {});

// The program signature of a first-generation image.
struct ProgramSignature {
    std::uint16_t address = 256;  // the Modbus address it assigns; 256 none
    std::uint16_t type = 0;       // the parameter-set type it requires
    std::string name;             // ten characters: eight of the name and two NUL
};
// Reads the signature at its offsets; false when the stream fails.
bool ReadFileSign(std::istream& f, std::uint16_t& address, std::uint16_t& type, std::string& name);

// The reserve program's identity as the first-generation report found it.
struct ReserveInfo {
    std::uint16_t type = 0;
    std::string name;  // the raw 8-bit characters
};
// From the 32 flash words at byte 645 of sector 0: the reserve identity when they carry a
// signature.
std::optional<ReserveInfo> reserveFromSignature(const std::uint16_t* words);

// A name of 8-bit characters as shown: up to the first zero, at most nine characters,
// characters above 127 as their Windows-1251 letters.
std::string shownName(const std::string& raw);

// The first-generation report from the 37 INF words and the running-program value.
std::vector<std::string> infReportLines(const std::uint16_t* inf, std::uint16_t run,
                                        const std::optional<ReserveInfo>& reserve);
// The current generation's report from the INF block (65 words) and the running program.
std::vector<std::string> infa489ReportLines(const std::uint16_t* inf, std::uint16_t run);

// The log line of the sensor's answer to the parameter-set binding (np target slot, nb set).
std::string setbp489AnswerLine(std::uint16_t answer, int np, int nb);
// The log line of the sensor's answer to the boot-program command.
std::string slp489AnswerLine(std::uint16_t answer, int sec);

// The loader's current device and operation log.
namespace progio {
int current();  // the link's current device, 0 for none
void log(const std::string& line);
// A register access of the loader: to device nd, ahead of the cyclic requests, in attempts tries.
inline RegOptions request(int attempts, int nd) {
    return {.attempts = attempts, .priority = 1, .address = nd};
}
}  // namespace progio
