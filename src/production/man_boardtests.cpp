// The sensor's self-tests of its board: firmware checksum, M-RAM, DDR, SD card and clock, their
// result lines and the result files the firmware-constants generator reads.
#include <QCheckBox>
#include <QComboBox>
#include <filesystem>
#include <stdexcept>

#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "factory/man_io.h"

namespace fs = std::filesystem;

namespace {

using sensorcmd::kDone;
constexpr std::uint16_t kBusy = 65535;  // the M-RAM test under way
constexpr int kMramPolls = 101, kMramPollMs = 50;
constexpr int kDdrPolls = 50, kDdrPollMs = 100;
constexpr std::uint16_t kDdrPassed = 1000;
constexpr int kSdWaitMs = 2000, kClockWaitMs = 500;
constexpr std::uint16_t kClockArgument = 1024;
constexpr int kCrcAttempts = 10;
constexpr int kFirstSdDdrVersion = 335;
constexpr int kFirstCrcVersion = 310;
constexpr int kFirstCrcVer1 = 3;

const char* const kMramErrors[] = {" Get_ID fail;", " Write disable fail;", " Write enable fail;",
                                   " R/W fail;"};
const char* const kClockErrors[] = {" seconds fail;", " minutes fail;", " hours fail;",
                                    " days fail;",    " months fail;",  " years fail;"};

template <std::size_t N>
std::string bitTexts(std::uint16_t value, const char* const (&texts)[N]) {
    std::string s;
    for (std::size_t b = 0; b < N; ++b)
        if (value & (1u << b)) s += texts[b];
    return s;
}

}  // namespace

bool mramPassed(std::uint16_t value) {
    return value <= 1;
}

std::string mramLine(std::uint16_t value) {
    if (mramPassed(value)) return platform::Format("> M-RAM %d OK;", value);
    // Still busy after the last poll: nothing of the memory was confirmed.
    const std::uint16_t bits = value == kBusy ? 0x0F : value;
    return platform::Format("> M-RAM ERROR: %d > ", value) + bitTexts(bits, kMramErrors);
}

std::string rtcLine(std::uint16_t value) {
    if (value == 0) return "> RTC OK;";
    return "> RTC ERROR: " + bitTexts(value, kClockErrors);
}

std::string TfmManufacture::unitFolder() {
    return station.unitFolder();
}

std::int32_t TfmManufacture::CRCCheck() {
    const int ver = dev_link ? dev_link->VerBP : 0;
    if (ver < kFirstCrcVersion) {
        log("CRC unavailable for this VerBP");
        return 0;
    }
    std::uint16_t ver1 = 0;
    if (!manio::read(regmap::Ver1, ver1)) {
        log("ERROR: read Ver1");
        return 1;
    }
    if (ver == kFirstCrcVersion && ver1 < kFirstCrcVer1) {
        log("CRC unavailable for this VerBP");
        return 0;
    }
    int status = 0;
    for (int i = 0; i < kCrcAttempts; ++i) {
        status = CrcCommand();
        if (status < 0) {
            memo("Communication error");
            return 8;
        }
        if (status == 8) {
            memo("CRC ERROR. Reflash the sensor");
            return 8;
        }
        if (status == kDone) break;
    }
    if (status == kDone) {
        log("CRC OK");
        return 0;
    }
    log(platform::Format("CRC check error: %d", status));
    return 1;
}

bool TfmManufacture::MRAMTest(std::uint16_t once) {
    const int passes = once == 1 ? 1 : 2;
    std::vector<std::string> lines;
    bool allPassed = true;
    for (int p = 0; p < passes; ++p) {
        const CommandResult mram =
            sensorCommand(sensorcmd::kMramTest, std::nullopt, manio::manWait(kMramPollMs),
                          {.polls = kMramPolls, .finished = [](std::uint16_t v) { return v != kBusy; }});
        if (!mram.ok()) {
            log("Communication error");
            return false;
        }
        const std::uint16_t v = mram.value;
        allPassed = allPassed && mramPassed(v);
        lines.push_back(nowText() + mramLine(v));
        log(lines.back());
    }
    if (passes < 2) return allPassed;
    const std::string dir = unitFolder();
    // An old pass must not stand beside a new failure, nor the reverse.
    const fs::path path = fs::path(dir) / (allPassed ? "mram.txt" : "mramERR.txt");
    std::error_code ec;
    fs::remove(fs::path(dir) / (allPassed ? "mramERR.txt" : "mram.txt"), ec);
    if (!platform::writeTextLines(path, lines)) {
        log("Error open file: " + path.string());
        return false;
    }
    log(":>" + path.string());
    return allPassed;
}

void TfmManufacture::DDRTest() {
    if (run.man_tip != devmodel::k64Beam || !dev_link || dev_link->VerBP < kFirstSdDdrVersion) return;
    // A poll without an answer counts as 0 and the polls go on.
    const CommandResult ddr = sensorCommand(sensorcmd::kDdrTest, 0, manio::manWait(kDdrPollMs),
                                            {.polls = kDdrPolls,
                                             .finished = [](std::uint16_t v) { return v >= kDdrPassed; },
                                             .pollThroughFailures = true});
    if (ddr.failed == CommandResult::Failed::Argument || ddr.failed == CommandResult::Failed::Code) {
        log("Communication error");
        return;
    }
    const std::uint16_t v = ddr.value;
    const std::string line =
        nowText() + "> " + (v == kDdrPassed ? std::string("DDR OK") : platform::Format("DDR Error: %d", v));
    log(line);
    const fs::path path = fs::path(unitFolder()) / "ddr.txt";
    if (!platform::writeTextLines(path, {line})) {
        log("Error open file: " + path.string());
        return;
    }
    log("> " + path.string());
}

bool TfmManufacture::SDTest() {
    if (!dev_link || dev_link->VerBP < kFirstSdDdrVersion) return true;  // no card to test
    // A 256 an earlier command left would read as a passed card.
    const CommandResult sd = sensorCommand(sensorcmd::kSdTest, 0, manio::manWait(kSdWaitMs));
    if (sd.failed == CommandResult::Failed::Argument || sd.failed == CommandResult::Failed::Code) {
        log("Communication error");
        return false;
    }
    const std::uint16_t v = sd.value;  // 0 when unread
    const std::string line =
        nowText() + "> " + (v == kDone ? std::string("SD OK") : platform::Format("SD Error: %d", v));
    log(line);
    const fs::path path = fs::path(unitFolder()) / "sd.txt";
    if (!platform::writeTextLines(path, {line})) {
        log("Error open file: " + path.string());
        return false;
    }
    log("> " + path.string());
    return v == kDone;
}

bool TfmManufacture::RTCTest() {
    const CommandResult clock =
        sensorCommand(sensorcmd::kClockTest, kClockArgument, manio::manWait(kClockWaitMs));
    if (!clock.ok()) {
        log("Communication error");
        return false;
    }
    const std::uint16_t v = clock.value;
    const std::string line = nowText() + rtcLine(v);
    log(line);
    const bool ok = line.find("OK;") != std::string::npos;
    const std::string dir = unitFolder();
    const fs::path path = fs::path(dir) / (ok ? "rtc.txt" : "rtcERR.txt");
    std::error_code ec;
    fs::remove(fs::path(dir) / (ok ? "rtcERR.txt" : "rtc.txt"), ec);
    if (!platform::writeTextLines(path, {line})) {
        log("Error open file: " + path.string());
        return false;
    }
    log(":>" + path.string());
    return ok;
}

void TfmManufacture::btdefcbClick() {
    const bool withOutputs = run.man_tip != 22;
    for (QCheckBox* b : {cbbtname2, cbincl, cbTok}) SetCheckedSilent(b, withOutputs);
    for (QCheckBox* b : {cbrtc, cbmram, cbfzn}) SetCheckedSilent(b, true);
}
