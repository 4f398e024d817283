/*
 * Runs the sensor's board self-tests and the FSK link test from a factory station. Each test goes
 * through sensorCommand and the link's register reads, logs a dated result line and keeps it in a
 * text file of the unit folder. keepVerdict removes the file of the opposite verdict before
 * writing, so only one of name.txt and nameERR.txt stands. The FSK test is driven by a caller's
 * timer: fskStart clears the counters in the station's RunState, and each fskTick makes one read
 * through the modem. The tick that ends the test takes the sensor and the link back to RS-485
 * through fskFinish, using the port remembered on the first read.
 */
#include "factory/selftest.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "factory/bus_records.h"
#include "factory/man_io.h"
#include "factory/setlink.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace factory {

namespace {

using sensorcmd::kDone;
// mramLine treats a last poll still at this value as all four memory checks failed.
constexpr std::uint16_t kBusy = 65535;  // the M-RAM test under way
constexpr int kMramPolls = 101;
constexpr int kDdrPolls = 50, kDdrPollMs = 100;
// A DDR result at or above this ends the polls, but only exactly this value is logged as passed.
constexpr std::uint16_t kDdrPassed = 1000;
constexpr int kSdWaitMs = 2000;
constexpr int kCrcAttempts = 10;
constexpr int kFirstSdDdrVersion = 335;
// The checksum needs VerBP above 310, or exactly 310 with Ver1 of at least 3.
constexpr int kFirstCrcVersion = 310;
constexpr int kFirstCrcVer1 = 3;

// A one-line result file of the unit folder: the path logged after prefix, or the failure.
bool keepLine(Station& st, const fs::path& path, const std::vector<std::string>& lines, const char* prefix) {
    if (!platform::writeTextLines(path, lines)) {
        st.log("Error open file: " + path.string());
        return false;
    }
    // The prefix is glued straight before the path, so ":>" gives ":>" followed by the full path.
    st.log(prefix + path.string());
    return true;
}

// Writes the result file of a test that passed or failed; an older file of the other verdict goes,
// so that an old pass never stands beside a new failure, nor the reverse.
bool keepVerdict(Station& st, bool passed, const std::string& name, const std::vector<std::string>& lines) {
    const fs::path dir = st.unitFolder();
    std::error_code ec;
    // A missing old file only sets ec and does not stop the write. Example: passed with name "rtc"
    // removes rtcERR.txt and writes rtc.txt.
    fs::remove(dir / (passed ? name + "ERR.txt" : name + ".txt"), ec);
    return keepLine(st, dir / (passed ? name + ".txt" : name + "ERR.txt"), lines, ":>");
}

}  // namespace

const std::vector<std::string> kMramTexts = {" Get_ID fail;", " Write disable fail;", " Write enable fail;",
                                             " R/W fail;"};
const std::vector<std::string> kClockTexts = {" seconds fail;", " minutes fail;", " hours fail;",
                                              " days fail;",    " months fail;",  " years fail;"};

std::string clockErrorTexts(std::uint16_t value, const std::vector<std::string>& texts) {
    std::string s;
    // Bit b selects texts[b], so at most 16 texts are used. Value 5 (bits 0 and 2) with
    // kClockTexts gives " seconds fail; hours fail;".
    for (std::size_t b = 0; b < texts.size() && b < 16; ++b)
        if (value & (1u << b)) s += texts[b];
    return s;
}

bool mramPassed(std::uint16_t value) {
    // 0 and 1 both pass; 65535 (still busy) and every other value fail.
    return value <= 1;
}

std::string mramLine(std::uint16_t value) {
    if (mramPassed(value)) return platform::Format("> M-RAM %d OK;", value);
    // Still busy after the last poll: nothing of the memory was confirmed.
    const std::uint16_t bits = value == kBusy ? 0x0F : value;
    // Example: value 6 gives "> M-RAM ERROR: 6 > " followed by " Write disable fail; Write enable
    // fail;".
    return platform::Format("> M-RAM ERROR: %d > ", value) + clockErrorTexts(bits, kMramTexts);
}

std::string rtcLine(std::uint16_t value) {
    if (value == 0) return "> RTC OK;";
    return "> RTC ERROR: " + clockErrorTexts(value, kClockTexts);
}

std::int32_t CRCCheck(Station& st) {
    // Without a link the version is 0, so the check reports it as unavailable and returns 0.
    const int ver = dev_link ? dev_link->VerBP : 0;
    if (ver < kFirstCrcVersion) {
        st.log("CRC unavailable for this VerBP");
        return 0;
    }
    std::uint16_t ver1 = 0;
    // Ver1 is read for every version from 310 up, so a failed read returns 1 even where only 310
    // compares it.
    if (!readRegister(regmap::Ver1, ver1, manio::kMapped)) {
        st.log("ERROR: read Ver1");
        return 1;
    }
    if (ver == kFirstCrcVersion && ver1 < kFirstCrcVer1) {
        st.log("CRC unavailable for this VerBP");
        return 0;
    }
    int status = 0;
    // toMemo is set, so these two texts go to the memo rather than the run log; both outcomes
    // return 8.
    switch (crcLoop(st, {"Communication error", "CRC ERROR. Reflash the sensor", true}, &status)) {
        case CrcLoop::LinkError:
        case CrcLoop::Refused:
            return 8;
        case CrcLoop::Done:
            st.log("CRC OK");
            return 0;
        case CrcLoop::NotDone:
            break;
    }
    // Ten checks without kDone: the last status is logged and 1 is returned.
    st.log(platform::Format("CRC check error: %d", status));
    return 1;
}

CrcLoop crcLoop(Station& st, const CrcLoopTexts& texts, int* last) {
    constexpr int kRefused = 8;
    const auto say = [&](const char* line) { texts.toMemo ? st.memo(line) : st.log(line); };
    for (int i = 0; i < kCrcAttempts; ++i) {
        // A negative status is a link error and 8 a refused checksum; both end the loop at once.
        // Any other status short of kDone tries again, up to kCrcAttempts.
        const int status = CrcCommand();
        // last is written on every attempt, so it holds the status that ended the loop, even on an
        // early return.
        if (last) *last = status;
        if (status < 0) {
            say(texts.linkError);
            return CrcLoop::LinkError;
        }
        if (status == kRefused) {
            say(texts.refused);
            return CrcLoop::Refused;
        }
        if (status == kDone) return CrcLoop::Done;
    }
    return CrcLoop::NotDone;
}

int MramOutcome::passed() const {
    return static_cast<int>(std::count_if(values.begin(), values.end(), mramPassed));
}

MramOutcome MRAMTest(Station& st, const MramOptions& o) {
    MramOutcome out;
    std::vector<std::string> lines;
    for (int p = 0; p < o.passes; ++p) {
        // The stop flag is checked only before the second and later passes, never before the
        // first.
        if (p > 0 && o.stopBetweenPasses && st.stopped()) return out;
        // Polls up to 101 times, pausing pollMs, until the result is no longer kBusy.
        const CommandResult mram = sensorCommand(sensorcmd::kMramTest, std::nullopt, manio::manWait(o.pollMs),
                                                 {.polls = kMramPolls,
                                                  .finished = [](std::uint16_t v) { return v != kBusy; },
                                                  .readFirst = o.readFirst});
        if (!mram.ok()) {
            st.log("Communication error");
            return out;
        }
        out.values.push_back(mram.value);
        lines.push_back(nowText() + mramLine(mram.value));
        if (o.linePerPass) st.log(lines.back());
    }
    // reached must be set before allPassed is asked for the verdict, since allPassed requires it.
    // A failed file write then clears it, which also makes allPassed false.
    out.reached = true;
    if (o.keepFiles && !keepVerdict(st, out.allPassed(), "mram", lines)) out.reached = false;
    return out;
}

void DDRTest(Station& st) {
    // Runs only for the 64-beam model with VerBP of at least 335; otherwise nothing is logged or
    // kept.
    if (st.run.man_tip != devmodel::k64Beam || !dev_link || dev_link->VerBP < kFirstSdDdrVersion) return;
    // A poll without an answer counts as 0 and the polls go on.
    const CommandResult ddr = sensorCommand(sensorcmd::kDdrTest, 0, manio::manWait(kDdrPollMs),
                                            {.polls = kDdrPolls,
                                             .finished = [](std::uint16_t v) { return v >= kDdrPassed; },
                                             .pollThroughFailures = true});
    // Only a failed argument write or command counts as a link error; failed poll reads do not,
    // since the polls go on through them.
    if (ddr.failed == CommandResult::Failed::Argument || ddr.failed == CommandResult::Failed::Code) {
        st.log("Communication error");
        return;
    }
    const std::uint16_t v = ddr.value;
    const std::string line =
        nowText() + "> " + (v == kDdrPassed ? std::string("DDR OK") : platform::Format("DDR Error: %d", v));
    st.log(line);
    keepLine(st, fs::path(st.unitFolder()) / "ddr.txt", {line}, "> ");
}

bool SDTest(Station& st) {
    const SdOutcome r = sdCardTest(st, {.firstVersion = kFirstSdDdrVersion});
    // NoCard counts as passed: firmware older than firstVersion, or no link at all.
    return r == SdOutcome::NoCard || r == SdOutcome::Passed;
}

SdOutcome sdCardTest(Station& st, const SdOptions& o) {
    if (!dev_link || dev_link->VerBP < o.firstVersion) return SdOutcome::NoCard;
    // A 256 an earlier command left would read as a passed card.
    const CommandResult sd = sensorCommand(sensorcmd::kSdTest, 0, manio::manWait(kSdWaitMs));
    if (sd.failed == CommandResult::Failed::Argument || sd.failed == CommandResult::Failed::Code) {
        st.log("Communication error");
        return SdOutcome::LinkError;
    }
    const std::uint16_t v = sd.value;  // 0 when unread
    const std::string line =
        nowText() + "> " + (v == kDone ? std::string("SD OK") : platform::Format("SD Error: %d", v));
    st.log(line);
    std::string folder = o.folder;
    if (folder.empty()) {
        folder = st.unitFolder();
    } else {
        makeFolder(folder, o.folderError);
    }
    const bool kept = keepLine(st, fs::path(folder) / "sd.txt", {line}, "> ");
    // A result file that could not be written makes even a kDone card Failed.
    return kept && v == kDone ? SdOutcome::Passed : SdOutcome::Failed;
}

TestOutcome RTCTest(Station& st, const RtcOptions& o) {
    TestOutcome out;
    bool stopped = false;
    // The wait runs rounds pauses of waitMs each, e.g. rounds 3 and waitMs 500 wait up to 1.5 s.
    // When stoppable, the stop flag is checked before each pause and ends the rounds left; the
    // stopped callback then keeps the result from being read.
    const auto wait = [&] {
        if (o.showWaiting) st.logwait(true);
        for (int r = 0; r < o.rounds && !stopped; ++r) {
            stopped = o.stoppable && st.stopped();
            if (!stopped) st.pause(o.waitMs, o.pump);
        }
        if (o.showWaiting) st.logwait(false);
    };
    // The result is read once the wait is over, unless the operator stopped it.
    const CommandResult given = sensorCommand(o.command, o.argument, wait,
                                              {.readAttempts = manio::kAttempts,
                                               .alternateRegisters = o.alternateRegisters,
                                               .stopped = [&stopped] { return stopped; }});
    // A stopped test returns an empty outcome: passed false, no line logged, no file kept.
    if (given.stopped) return out;
    if (!given.ok()) {
        st.log(o.linkError);
        return out;
    }
    const std::uint16_t v = given.value;
    // Only 0 passes; each set bit names a failed part through bitTexts.
    out.passed = v == 0;
    out.value = v;
    out.line = nowText() + "> " + o.name + " " +
               (out.passed ? o.okText : o.errorText + clockErrorTexts(v, o.bitTexts));
    st.log(out.line);
    // A result file that could not be written turns a passed clock into a failure.
    if (o.keepFile && !keepVerdict(st, out.passed, "rtc", {out.line})) out.passed = false;
    return out;
}

// The FSK link test

namespace {

constexpr int kNoSensor = 8887;
constexpr int kGiveUpRate = 90, kGiveUpReads = 10;

// The port the sensor was found on before the test moved it to the modem.
int rs485Port = 0;

bool toModem(std::uint8_t port) {
    // Only a link that is connected (t_connect 2 or more) has its current port remembered for the
    // way back.
    if (dev_link && dev_link->t_connect >= 2) rs485Port = dev_link->ncom0;
    return moveToModem(port, kModemKeepingKind);
}

// The link made anew on the RS-485 side, closed, for the identification that follows.
void rs485Link() {
    // Uses the remembered port first, else the link's own port, else the selected port.
    const int com = rs485Port != 0 ? rs485Port : (dev_link ? dev_link->ncom0 : ncom_sel);
    setlink(com, kRs485KeepingKind, LinkOpening::BySearch);
}

// The end of the test: the sensor and the link back on RS-485 and the verdict.
void fskFinish(Station& st, const FskOptions& o) {
    RunState& run = st.run;
    // backToRs485 is tried only when t_connect is 1 or more; otherwise the failure line is logged
    // without sending anything.
    if (dev_link && dev_link->t_connect >= 1) {
        if (backToRs485() != 0) {
            st.log("fsk_w 1818 err");
        } else {
            st.log("fsk_w 1818 ok");
            st.log("fsk_w 93,2 goto rs485");
            dev_link->nd0 = 255;
        }
    } else {
        st.log("fsk_w 1818 err");
    }
    // The link is made anew on RS-485 whether or not the sensor was told to move back.
    rs485Link();
    std::string result;
    // An abort is judged first, then the rate; a passing test logs a line only when its pass file
    // cannot be written.
    if (run.man_stop) {
        result = "FSK test aborted by user";
    } else if (!fskPasses(run.man_fskerr, run.man_fskcnt, o.threshold)) {
        result = "FSK тестирование не прошёл";
    } else {
        const auto path = platform::executableDir() / (std::to_string(run.man_vnum) + ".fsk");
        if (!platform::writeFileAtomic(path, "")) result = "error: create fsk file";
    }
    if (!result.empty()) st.log(result);
    st.log("==============< Г О Т О В О >===============");
    if (o.identify) o.identify();
    // man_busy is cleared only after identify has run, so the caller sees the run free once the
    // sensor is known again.
    run.man_busy = false;
    st.progress(0);
}

}  // namespace

int fskRate(int errors, int reads) {
    // The rate is rounded half up: 1 error in 3 reads is 33.3, giving 33, and 1 in 8 is 12.5,
    // giving 13. No reads count as 100%.
    return reads <= 0 ? 100 : static_cast<int>(std::trunc(errors * 100.0 / reads + 0.5));
}

bool fskGoesOn(int errors, int reads, int wanted, bool stopped) {
    if (stopped || reads >= wanted) return false;
    // The test gives up early once more than 10 reads were made and over 90% failed. Example: 11
    // reads with 10 errors is 91% and ends it, while 10 reads that all failed go on.
    return !(fskRate(errors, reads) > kGiveUpRate && reads > kGiveUpReads);
}

bool fskPasses(int errors, int reads, int threshold) {
    // With threshold 5, 2 errors in 50 reads (4%) pass and 3 in 50 (6%) fail.
    return fskRate(errors, reads) <= threshold;
}

std::uint8_t fskread(RunState& run, std::uint8_t port) {
    if (!dev_link || dev_link->t_connect < 2) {
        // The following tick adds one to each count, giving 8888 of 8888. That rate of 100% is far
        // past man_fskn, so the test ends at once as failed.
        run.man_fskcnt = run.man_fskerr = kNoSensor;
        return 1;
    }
    // Only the first read (count 0) moves the sensor to the modem; later reads use the modem link
    // without moving it again.
    if (run.man_fskcnt == 0 && !toModem(port)) return 1;
    return hartIdentity(0) == 0 ? 0 : 1;
}

bool fskcheck(std::uint8_t port) {
    // Without a connected link nothing is sent and the sensor counts as silent.
    if (!dev_link || dev_link->t_connect < 2) return true;
    bool silent = true;
    if (toModem(port)) {
        silent = hartIdentity(0) != 0;
        // The sensor answers only on HART until it is told otherwise.
        backToRs485();
    }
    // The RS-485 link is made anew even when the port to the modem did not open.
    rs485Link();
    return silent;
}

void fskStart(Station& st) {
    st.log("FSK test...");
    st.run.man_fskcnt = 0;
    st.run.man_fskerr = 0;
    // man_fskbusy is cleared so the first tick is not dropped by a flag left from an earlier test.
    st.run.man_fskbusy = false;
}

bool fskTick(Station& st, const FskOptions& o) {
    RunState& run = st.run;
    // A tick that comes while the last one still waits on the link is dropped.
    if (run.man_fskbusy) return false;
    run.man_fskbusy = true;
    if (fskread(run, o.port) != 0) ++run.man_fskerr;
    ++run.man_fskcnt;
    // man_fskcnt has just been raised, so it is at least 1 and the share never divides by zero.
    st.replaceLast(platform::Format("FSK read: %d ok; %d err; %4.1f%s", run.man_fskcnt - run.man_fskerr,
                                    run.man_fskerr, run.man_fskerr * 100.0 / run.man_fskcnt, "%"));
    // Progress is in tenths of a percent: man_fskn 50 and 10 reads gives 200. It is capped at
    // 1000, and is 1000 at once when no reads are wanted.
    st.progress(run.man_fskn > 0 ? std::min(1000, static_cast<int>(1000.0 / run.man_fskn * run.man_fskcnt))
                                 : 1000);
    if (fskGoesOn(run.man_fskerr, run.man_fskcnt, run.man_fskn, run.man_stop)) {
        run.man_fskbusy = false;
        return false;
    }
    // onEnd runs before fskFinish, so the caller's timer stops before the switch back to RS-485.
    // man_fskbusy stays set through both calls, dropping any tick that comes in the meantime.
    if (o.onEnd) o.onEnd();
    fskFinish(st, o);
    run.man_fskbusy = false;
    return true;
}

}  // namespace factory
