// The sensor's self-tests of its board (firmware checksum, M-RAM, DDR, SD card, clock) and the FSK
// link test through the HART modem, on a factory station. The production window runs them with
// the defaults; a factory test window runs them again with the options of its own copy.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "factory/station.h"
#include "link/sensorcmd.h"

namespace factory {

// Result lines of the board tests (after the date).
bool mramPassed(std::uint16_t value);
std::string mramLine(std::uint16_t value);
std::string rtcLine(std::uint16_t value);
// The error texts of the clock's result bits from bit 0 up, followed by texts: empty for 0.
std::string clockErrorTexts(std::uint16_t value, const std::vector<std::string>& texts);

// The clock's six error texts as the production window words them, and the M-RAM test's four.
extern const std::vector<std::string> kClockTexts;
extern const std::vector<std::string> kMramTexts;

// The firmware checksum: 0 passed or not available on this firmware, 1 failed, 8 a link error
// or a checksum error (reflash).
std::int32_t CRCCheck(Station& st);
// The checksum's loop: up to ten checks until one reports 256. A link error or a refused checksum
// logs its text and ends it; ten checks without 256 are NotDone. last gets the last status.
enum class CrcLoop { Done, NotDone, LinkError, Refused };
struct CrcLoopTexts {
    const char* linkError;
    const char* refused;
    // The two lines go to the memo only (else the run log).
    bool toMemo;
};
CrcLoop crcLoop(Station& st, const CrcLoopTexts& texts, int* last = nullptr);

// The M-RAM test.
struct MramOptions {
    int passes = 2;
    // The pass lines kept as mram.txt (every pass passed) or mramERR.txt in the unit folder.
    bool keepFiles = true;
    // The pause between polls of a test still under way (101 polls bound it), before each read,
    // or after each busy read when readFirst.
    int pollMs = 50;
    bool readFirst = false;
    // The stop flag ends the test between two passes.
    bool stopBetweenPasses = false;
    // A line into the log for every pass.
    bool linePerPass = true;
};
struct MramOutcome {
    bool reached = false;               // every pass got its result, and its file was kept
    std::vector<std::uint16_t> values;  // each pass's result
    int passed() const;
    bool allPassed() const {
        return reached && passed() == static_cast<int>(values.size()) && !values.empty();
    }
};
MramOutcome MRAMTest(Station& st, const MramOptions& o = {});

// The DDR test of the 64-beam model's board, into ddr.txt.
void DDRTest(Station& st);

// The SD card test, into sd.txt: true when the card passed or the firmware has none to test.
bool SDTest(Station& st);
// The same with a window's options: the first firmware with a card, the folder of sd.txt.
struct SdOptions {
    int firstVersion = 335;
    // Empty: the unit folder. A folder that cannot be made raises folderError and the folder.
    std::string folder = {};
    std::string folderError = "Could not create ";
};
enum class SdOutcome { NoCard, Passed, Failed, LinkError };
SdOutcome sdCardTest(Station& st, const SdOptions& o);

// The clock test, and the one-shot tests like it (command, wait, one read).
struct RtcOptions {
    // The test's command and its name in the line ("> RTC ").
    std::uint16_t command = sensorcmd::kClockTest;
    std::string name = "RTC";
    // Written into the result register before the command (none: the register is left as it is).
    std::optional<std::uint16_t> argument = 1024;
    // The wait before the result is read, in rounds of waitMs; the stop flag ends the test at a
    // round when stoppable.
    int rounds = 1, waitMs = 500;
    bool stoppable = false;
    // "Waiting..." in the memo during the wait.
    bool showWaiting = false;
    // The command and result registers by their other names (fl_my_alt, fl_rez_alt).
    bool alternateRegisters = false;
    // The texts of the result's set bits, from bit 0 up, and the verdict of a passed clock.
    std::vector<std::string> bitTexts = kClockTexts;
    std::string okText = "OK;";
    // In front of the failed bits' texts, and the line of a failed register access.
    std::string errorText = "ERROR: ";
    std::string linkError = "Communication error";
    // The line kept as rtc.txt (passed) or rtcERR.txt in the unit folder.
    bool keepFile = true;
    // The wait delivers window messages.
    bool pump = true;
};
struct TestOutcome {
    bool passed = false;
    std::string line;         // the result line logged; empty when the test did not come to one
    std::uint16_t value = 0;  // the result word read
};
TestOutcome RTCTest(Station& st, const RtcOptions& o = {});

// The FSK test's rate, its end rule and its pass rule.
int fskRate(int errors, int reads);
bool fskGoesOn(int errors, int reads, int wanted, bool stopped);
bool fskPasses(int errors, int reads, int threshold);
// One read of the FSK test through the modem on COM port (the first read moves the sensor and the
// link there): 0 answered. Without a sensor the counts become the no-sensor mark.
std::uint8_t fskread(RunState& run, std::uint8_t port);
// A single FSK read and the sensor and link back on RS-485: true when the sensor stayed silent.
bool fskcheck(std::uint8_t port);

struct FskOptions {
    std::uint8_t port = 0;  // the modem's COM port
    int threshold = 5;      // the largest share of failed reads (%) that passes
    // Identifies the sensor again on RS-485 once the test is over.
    std::function<bool()> identify = nullptr;
    // Called when the test has ended, before the sensor is taken back to RS-485 (the caller's
    // timer stops here).
    std::function<void()> onEnd = nullptr;
};
// The FSK test from its first read: the counters cleared.
void fskStart(Station& st);
// One tick of the FSK test's timer: a read counted and shown; when the test is over, the sensor and
// the link back on RS-485, the verdict logged (the pass file <VNum>.fsk beside the program) and
// the run no longer busy. True when this tick ended the test.
bool fskTick(Station& st, const FskOptions& o);

}  // namespace factory
