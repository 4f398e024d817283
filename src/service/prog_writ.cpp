// The firmware load of both generations: the current generation's numbered blocks with batch
// handshakes and acknowledgement maps, and the first generation's chunks written one by one.
#include <QCheckBox>
#include <QDateTime>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "service/prog.h"
#include "service/prog_flash.h"
#include "service/prog_image.h"

namespace {

using progio::log;

// The tries of a speed command: its argument's and its code's, and the pause before the port
// follows.
struct SpeedTries {
    int argumentAttempts;
    int codeAttempts;
    int pauseMs;
};

enum class SpeedChange { Done, NotTaken, NoConnection };

constexpr int kFirstTimeoutVersion = 315;
constexpr std::uint16_t kLineTimeoutS = 60;
constexpr int kTimeoutAttempts = 20;
// Speed codes: the line speed in 1200 bit/s.
constexpr int kSpd9600 = 8, kSpd57600 = 48, kSpdModem = 1, kSpdBluetooth = 96;
constexpr std::uint16_t kCode9600 = 80;
constexpr int kBaudPerCode = 120;
constexpr int kSpeedArgDivisor = 40;
constexpr int kSpeedPauseMs = 500;
// Back from a raised speed the command can only go at that speed, where the sensor listens; a
// line that dropped out during the load gets this long to come back before the program gives
// the sensor up at that speed (left there, no search at the normal speed would find it).
constexpr int kSpeedBackWindowMs = 20000;
constexpr int kErasePolls = 31;
constexpr int kErasePollMs = 500;
constexpr int kCrcPauseMs = 500;
constexpr int kTrialPauseMs = 5000;
constexpr int kAckWindowLow = 3500, kAckWindowHigh = 3600;
constexpr int kWindowRegs = 64;
constexpr int kVersionRecord1 = 41, kVersionRecord2 = 54;
constexpr int kSetState1 = 37, kSetState2 = 50;
constexpr int kBootWord = 4;
constexpr int kWhoSpeed = 32, kWhoSpeedBack = 33;
// Sweeps in a row that bring no new acknowledgement before the load gives up.
constexpr int kIdleSweeps = 3;
constexpr int kNotAcknowledged = 13;
constexpr int kHartRefused = 2;

// First generation.
constexpr int kFirstGenSectorBytes = 16384;
constexpr int kChunkWords = 64;
constexpr int kRawAttempts = 50;
constexpr std::uint16_t kBusy = 1000;
constexpr std::uint16_t kSumReady = 0x8000;
constexpr int kSectorTestPauseMs = 100, kEraseSettleMs = 1000, kAddressPauseMs = 10, kSpeedSettleMs = 1000,
              kRunPauseMs = 3000;
constexpr SpeedTries kFirstSpeedTries{.argumentAttempts = 10, .codeAttempts = 10, .pauseMs = kSpeedSettleMs};
constexpr int kWhoFirstSpeed = 32, kWhoFirstBack = 33, kWhoFirstNormal = 34, kWhoRun = 102;
constexpr int kInfRecord1 = 8, kInfRecordWords = 9, kInfBoot1 = 5;
constexpr std::uint16_t kNoSignatureAddress = 256;
constexpr int kFileError = 22, kLoadError = 23, kEraseError = 24, kSpeedUpError = 25, kSpeedBackWrite = 26,
              kSpeedBackConnect = 27, kRebootError = 29, kLrcMismatch = 30;

std::string now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss")).toStdString();
}

int linkState() {
    return dev_link ? dev_link->t_connect : 0;
}
bool hartLink() {
    return dev_link && dev_link->fl_fsk != 0;
}
bool bluetoothLink() {
    return dev_link && dev_link->fl_bt != 0;
}

std::uint16_t reg(int r) {
    return static_cast<std::uint16_t>(r);
}

int readOne(std::uint16_t adr, std::uint16_t& v, int tries) {
    return progio::read(progio::current(), adr, 1, &v, 1, tries);
}
int writeOne(std::uint16_t adr, std::uint16_t v, int tries) {
    return progio::writeOne(progio::current(), adr, v, 1, tries);
}
// The loader's commands go to the current device at weight 1, like its other requests.
CommandResult command(std::uint16_t code, std::optional<std::uint16_t> argument, const CommandWait& wait,
                      CommandOptions options) {
    options.priority = 1;
    options.address = progio::current();
    return sensorCommand(code, argument, wait, options);
}
// The speed change: the sensor answers its command at the new speed, so the reply is not waited
// for; the link changes its own speed after the pause. False when the argument was not taken.
bool giveSpeedCommand(std::uint16_t divider, int argumentAttempts, int codeAttempts, int pauseMs) {
    return command(flashcmd::kSetSpeed, divider, pauseFor(pauseMs),
                   {.argumentAttempts = argumentAttempts,
                    .codeAttempts = codeAttempts,
                    .codeReply = CommandOptions::CodeReply::Ignored})
               .failed != CommandResult::Failed::Argument;
}
// The sensor told `divider` and the port to `to` bit/s, the device connection opened again there
// (the link's port and address, caller code `who`). Back from a raised speed the command keeps
// being tried at that speed while the line may come back: the argument alone until the sensor
// takes it, then the whole command, whose argument now goes through at once, so that its code is
// not held past the pause behind a wait for late replies to the failed tries.
SpeedChange changeSpeed(std::uint16_t divider, unsigned to, const SpeedTries& tries, int who) {
    if (!dev_link) return SpeedChange::NotTaken;
    const int port = dev_link->ncom0;
    const int nd = dev_link->nd0;
    const unsigned from = dev_link->dcb.BaudRate;
    auto give = [&] {
        return giveSpeedCommand(divider, tries.argumentAttempts, tries.codeAttempts, tries.pauseMs);
    };
    bool given = give();
    if (!given && to < from) {
        log("No answer at " + std::to_string(from) + " bit/s; trying again");
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSpeedBackWindowMs);
        bool answered = false;
        while (!answered && std::chrono::steady_clock::now() < until)
            answered = writeOne(reg(regmap::fl_rez), divider, tries.argumentAttempts) == 0;
        if (answered) given = give();
    }
    if (!given) return SpeedChange::NotTaken;
    if (dev_link->SetSpeed(to) != 0) log("Open COM - error");
    dev_link->sconnect(port, nd, tcol::SearchMode::DeviceConnection, 1, who);
    return linkState() == 3 ? SpeedChange::Done : SpeedChange::NoConnection;
}

// After a failed change from `from` to `to` bit/s: the port at 9600 bit/s and address nd searched
// on `port` (caller code `who`). When it is not found, the log says where the sensor may be: at the
// raised speed it was not brought back from, or at the one it was told to take. False then.
bool fallBackTo9600(int port, int nd, unsigned from, unsigned to, SpeedChange how, int who) {
    dev_link->SetSpeed(9600);
    dev_link->sconnect(port, nd, tcol::SearchMode::Search, 1, who);
    if (linkState() >= 2) return true;
    log("Communication error");
    const unsigned other = to < from ? from : how == SpeedChange::NoConnection ? to : 9600;
    if (other != 9600) log("The sensor may still answer at " + std::to_string(other) + " bit/s");
    return false;
}

// Clears the command register, which ends a chunk transfer.
bool clearCommand() {
    return command(flashcmd::kClearCommand, std::nullopt, nullptr, {.codeAttempts = 10, .polls = 0}).ok();
}

// The reader's part of the load: the file into the load's own buffer, a rejection logged.
bool ReadImage(const std::string& fname, std::vector<std::uint8_t>& buf, ImageFile& image) {
    image = readImageFile(fname, buf);
    if (image.status == ImageStatus::Accepted) return true;
    log(imageRejectLine(image.status, image.length));
    if (image.status == ImageStatus::CannotOpen || image.status == ImageStatus::Empty)
        platform::showMessage("Error opening BIN");
    return false;
}

// An image for the other firmware generation: refused before anything reaches the sensor, with
// both versions in the log and on the screen.
void refuseImage(int imageVersion, bool currentImage, int sensorVersion) {
    auto generation = [](bool current) { return current ? "current" : "first"; };
    const std::string line =
        "The image holds firmware " + std::to_string(imageVersion) + " of the " + generation(currentImage) +
        " generation; the sensor runs firmware " + std::to_string(sensorVersion) + " of the " +
        generation(fwver::isCurrentGeneration(sensorVersion)) + " generation. Nothing was written.";
    log(line);
    platform::showMessage(line);
}

// Time the frames of `bytes` bytes take on the line at the port's speed and framing, and the
// inter-frame silence after them, before the sensor takes the next frame as a frame of its own.
std::chrono::steady_clock::duration wireTime(std::size_t bytes) {
    if (!dev_link || !dev_link->ccom) return {};
    const tcom& port = *dev_link->ccom;
    return static_cast<std::chrono::steady_clock::duration::rep>(bytes) * port.charTime() + port.silence();
}

// Until the frames sent straight to the port have left it.
void drainPort() {
    if (!dev_link || !dev_link->ccom) return;
    std::lock_guard port(dev_link->cs_port);
    dev_link->ccom->drain();
}

// A block frame straight to the port, outside the queue (which is idle: every request was
// awaited). True when it went out.
bool sendFrame(const std::vector<std::uint8_t>& frame) {
    if (!dev_link || !dev_link->ccom) return false;
    std::lock_guard port(dev_link->cs_port);
    return dev_link->ccom->Send(frame.data(), static_cast<std::uint32_t>(frame.size()));
}

}  // namespace

void SendBlock(std::uint8_t nd, const std::uint8_t* data, std::uint16_t reg, std::uint32_t len,
               std::uint16_t blk) {
    const std::vector<std::uint8_t> frame = blockFrame(nd, data, len, reg, blk);
    if (!frame.empty()) sendFrame(frame);
}

void TProg::setProgress(int done, int total) {
    loadProgress_ = total > 0 ? static_cast<int>(1000LL * done / total) : 0;
    pbLoad->setVisible(true);
    pbLoad->setValue(loadProgress_);
}

int TProg::writ(std::string& nam, int nprog, int fl_zap, int fl_spdw) {
    // The speed choice of this load, whatever an earlier one left.
    spd_sel = fl_spdw;
    struct Progress {
        TProg& p;
        ~Progress() {
            p.loadProgress_ = -1;
            p.pbLoad->setVisible(false);
        }
    } progress{*this};
    setProgress(0, 1);
    if (!dev_link || !fwver::isCurrentGeneration(dev_link->VerBP))
        return writFirst(nam, nprog, fl_zap, fl_spdw);
    int spd = fl_spdw == 0 ? kSpd9600 : kSpd57600;
    if (hartLink()) spd = kSpdModem;
    if (bluetoothLink()) spd = kSpdBluetooth;
    // The modem's frame carries no block number, so a lost block could not be told apart.
    if (spd == kSpdModem) {
        log("Firmware burning over the HART modem is not supported");
        return kHartRefused;
    }
    return WrPr489(nam, nprog, fl_zap, spd);
}

bool TProg::SetLinkSpeed(std::uint16_t code) {
    if (hartLink()) return true;
    if (!dev_link) return false;
    const int port = dev_link->ncom0;
    const int nd = dev_link->nd0;
    const unsigned from = dev_link->dcb.BaudRate;
    const unsigned to = code * kBaudPerCode;
    log("Connection on speed " + std::to_string(to) + " bit/s");
    const SpeedChange how =
        changeSpeed(static_cast<std::uint16_t>(code / kSpeedArgDivisor), to,
                    {.argumentAttempts = 30, .codeAttempts = 50, .pauseMs = kSpeedPauseMs}, kWhoSpeed);
    if (how == SpeedChange::Done) return true;
    log("Communication error");
    log("Error setting sensor connection speed");
    log("KAVCFG set 9600 bit/s");
    fallBackTo9600(port, nd, from, to, how, kWhoSpeedBack);
    return false;
}

int TProg::WrPr489(const std::string& fname, int np, int pr_res, int spd) {
    std::vector<std::uint8_t> buf;  // the load's own image
    ImageFile image;
    if (!ReadImage(fname, buf, image)) return 1;
    // The version record names the image's firmware: a first-generation program would erase the
    // slot and go over the line whole before the sensor refused it.
    if (!fwver::isCurrentGeneration(image.trailer[0])) {
        refuseImage(image.trailer[0], false, dev_link ? dev_link->VerBP : 0);
        return 1;
    }
    const int n = blockCount(image.length);
    std::array<std::uint16_t, kAckMapWords> map{};
    const int nd = progio::current();
    const bool changeSpeed = !hartLink() && !bluetoothLink();
    int result = 0;
    // What the sensor holds when the load fails: 0 unchanged, 1 slot erased, 2 image verified.
    int held = 0;
    auto communication = [&](const std::string& line) {
        log(line);
        result = 2;
    };
    [&] {
        if (cbtout->isChecked() && dev_link->VerBP >= kFirstTimeoutVersion) {
            const std::uint16_t t = kLineTimeoutS;
            if (WriteRegs(reg(regmap::prog_timeout), &t, 1, false, kTimeoutAttempts, false) != 0)
                return communication("Communication error");
        }
        if (np == 4) {
            std::uint16_t boot = 0;
            if (readOne(reg(regmap::buf_inf + kBootWord), boot, 10) != 0)
                return communication("Communication error");
            np = boot == 1 ? 2 : 1;
        }
        log("#########FIRMWARE BURNING##########");
        log(now());
        log("Firmware file: " + fname);
        log("Destination: " + std::to_string(np));
        log("speed: " + std::to_string(spd * 1200));
        log(pr_res == 1 ? "Trial reset: Yes" : "Trial reset: No");
        if (changeSpeed && spd != kSpd9600 && !SetLinkSpeed(static_cast<std::uint16_t>(spd * 10))) {
            result = 11;
            return;
        }
        if (writeOne(reg(regmap::fl_wp), 0, 50) != 0) return communication("Communication error w->fl_wp");
        // The erase reports 1 when done; a poll without an answer is polled again.
        const CommandResult erase =
            command(flashcmd::kEraseSlot, static_cast<std::uint16_t>(np), pauseFor(kErasePollMs),
                    {.argumentAttempts = 50,
                     .codeAttempts = 50,
                     .readAttempts = 1,
                     .polls = kErasePolls,
                     .finished = [](std::uint16_t v) { return v == 1; },
                     .pollThroughFailures = true});
        if (erase.failed == CommandResult::Failed::Argument)
            return communication("Communication error w->fl_rez,np");
        if (erase.failed == CommandResult::Failed::Code)
            return communication("Communication error f->fl_my,f_wp489");
        held = 1;
        if (!erase.ok() || erase.value != 1) {
            log("Erase err");
            result = 3;
            return;
        }
        log("Erase done");
        if (writeOne(reg(regmap::fl_rez), 0, 50) != 0)
            return communication("Communication error w->fl_rez,0");

        int b = 0, k = 0, idle = 0, lastAcked = 0;
        bool flashError = false;
        int sentThisSweep = 0;
        for (;;) {
            if (flashError) {
                log("FLASH ERROR");
                result = 4;
                return;
            }
            ++b;
            if (ackedBlocks(map.data(), n) == n) break;
            int s = 0;
            std::size_t bytes = 0;
            const auto started = std::chrono::steady_clock::now();
            while (s < kBatchBlocks) {
                ++k;
                while (k <= n && BlockAcked(map.data(), static_cast<std::uint16_t>(k))) ++k;
                if (k > n) break;
                SendBlock(static_cast<std::uint8_t>(nd), buf.data(), reg(regmap::buf_param + kWindowRegs * s),
                          image.length, static_cast<std::uint16_t>(k));
                bytes += kBlockFrameBytes;
                ++s;
                ++sentThisSweep;
                setProgress(std::min(n, lastAcked + sentThisSweep), n);
                platform::processMessages();
            }
            // The port takes the frames at once; the handshake waits until they have left the
            // line: their wire time, with the window kept alive, and then the port's own drain
            // (which returns at once on pseudo-terminals and on some USB adapters).
            platform::pauseWithMessagesUntil(started + wireTime(bytes));
            drainPort();
            if (writeOne(reg(regmap::fl_rez2), static_cast<std::uint16_t>(b), 100) != 0)
                return communication("Communication error w->fl_rez2,iter");
            const int reads = 2 * spd + 1;
            bool answered = false;
            for (int r = 0; r < reads && !answered; ++r) {
                std::uint16_t st[3] = {};
                if (progio::read(nd, reg(regmap::wp_status), 3, st, 1, 3) != 0) continue;
                if (st[0] == b) {
                    log("  Data transfer #" + std::to_string(b));
                    answered = true;
                } else if (st[2] > 0) {
                    flashError = true;
                    answered = true;
                }
            }
            if (!answered) {
                log(std::to_string(reads) + " " + std::to_string(spd));
                log("Write page timeout");
                result = 12;
                return;
            }
            if (k <= n) continue;
            k = 0;
            progio::read(nd, reg(regmap::buf_param + kAckWindowLow), 100, map.data(), 1, 50);
            progio::read(nd, reg(regmap::buf_param + kAckWindowHigh), 100, map.data() + 100, 1, 50);
            const int c = ackedBlocks(map.data(), n);
            sentThisSweep = 0;
            setProgress(c, n);
            if (oplog) oplog->DelLust();
            char line[96];
            std::snprintf(line, sizeof line, "  Data transfer #%d         %4.1f%% done", b, c * 100.0 / n);
            log(line);
            // A block the sensor never takes would be sent for ever.
            idle = c > lastAcked ? 0 : idle + 1;
            lastAcked = c;
            if (idle >= kIdleSweeps && c < n) {
                log("Blocks not acknowledged: " + std::to_string(n - c));
                result = kNotAcknowledged;
                return;
            }
        }
    }();
    [&] {
        if (result == 1) return;
        if (hartLink() && result == 2) return;
        if (writeOne(reg(regmap::fl_answer), 0, 50) != 0) {
            communication("Communication error w->fl_answer");
            if (hartLink()) return;
        }
        if (changeSpeed && spd != kSpd9600) {
            SetLinkSpeed(kCode9600);
            spd = kSpd9600;
        }
        if (writeOne(reg(regmap::fl_wp), 0, 50) != 0) {
            communication("Communication error w->fl_wp");
            if (hartLink()) return;
        }
        if (result != 0) return;
        platform::pauseWithMessages(kCrcPauseMs);
        std::uint16_t st[2] = {};
        // No CRC read is no CRC: an unread one must not pass for a match.
        if (progio::read(nd, reg(regmap::wp_status), 2, st, 1, 50) != 0)
            return communication("Communication error");
        const std::uint32_t out = static_cast<std::uint32_t>(st[0]) << 16 | st[1];
        log("in   CRC: " + std::to_string(image.crc));
        log("out  CRC: " + std::to_string(out));
        if (out != image.crc) {
            log("CRC does not match");
            result = 30;
            return;
        }
        log("Writing program version to INF");
        std::uint16_t rec[9] = {image.trailer[0],
                                image.trailer[1],
                                image.trailer[2],
                                image.trailer[3],
                                image.trailer[4],
                                0,
                                0,
                                static_cast<std::uint16_t>(image.crc >> 16),
                                static_cast<std::uint16_t>(image.crc & 0xFFFF)};
        if (progio::write(nd, reg(regmap::buf_inf + (np == 2 ? kVersionRecord2 : kVersionRecord1)), rec, 9, 1,
                          50) != 0)
            return communication("Communication error");
        if (writeOne(reg(regmap::buf_inf + (np == 2 ? kSetState2 : kSetState1)), 0, 50) != 0)
            return communication("Communication error");
        const CommandResult made =
            command(flashcmd::kMakeInf, std::nullopt, nullptr, {.codeAttempts = 50, .readAttempts = 10});
        if (!made.ok()) return communication("Communication error");
        if (!made.done()) {
            log("make inf err: " + std::to_string(made.value));
            result = 5;
            return;
        }
        held = 2;
        log("Program version has been written to INF");
        if (pr_res == 0) return;
        log("Trial boot...");
        if (!command(flashcmd::kTrialBoot, static_cast<std::uint16_t>(np), pauseFor(kTrialPauseMs),
                     {.argumentAttempts = 50, .codeAttempts = 10, .polls = 0})
                 .ok())
            return communication("Communication error");
        result = slp489(static_cast<std::uint8_t>(progio::current()), static_cast<std::uint8_t>(np), 0, true);
    }();
    if (changeSpeed && spd != kSpd9600) SetLinkSpeed(kCode9600);
    if (result != 0) {
        if (held == 0)
            log("Sensor unchanged");
        else if (held == 1)
            log("Slot " + std::to_string(np) + " erased and incomplete, INF unchanged");
        else
            log("Image verified in slot " + std::to_string(np) + ", trial boot failed");
    }
    log(result == 0 ? "Firmware has been burned successfully"
                    : "ERROR during firmware burning: " + std::to_string(result));
    return result;
}

int TProg::writFirst(const std::string& nam, int nprog, int fl_zap, int fl_spdw) {
    if (fl_spdw == 1) spd_sel = 1;
    const bool probed = GetFlashType() == 1;
    log(now() + " Record a firmware...");
    // On a failed probe the 1 MBit numbering would aim at another slot's sectors.
    if (!probed) {
        log("Communication error");
        return kLoadError;
    }
    if (linkState() != 3) {
        log("Error swiching to the flash mode");
        return kLoadError;
    }
    const int nd = progio::current();
    const int port = dev_link->ncom0;
    std::uint16_t s = 2;
    if (nprog == 2) s = 4;
    if (nprog == 4) {
        std::uint16_t run = 0;
        if (readOne(reg(regmap::prog_run), run, 10) != 0) {
            log("Communication error");
            return kLoadError;
        }
        s = run == 512 ? 4 : 2;
    }
    const std::uint16_t s0 = s;
    const int p = s0 / 2;
    // Regular files only: a named pipe of that name would hold the window in the open.
    std::error_code regularEc;
    std::ifstream f;
    if (std::filesystem::is_regular_file(nam, regularEc)) f.open(nam, std::ios::binary);
    const bool opened = f.is_open();
    const bool empty = opened && f.peek() == std::char_traits<char>::eof();
    if (!opened || empty) {
        log("File open error: " + nam);
        if (empty) log("Error: File is empty");
        platform::showMessage("File acces error" + nam);
        return kFileError;
    }
    // A whole image file of the current generation is no raw program: burnt as one, it would
    // leave a slot this sensor cannot run.
    {
        std::vector<std::uint8_t> probe;
        const ImageFile current = readImageFile(nam, probe);
        if (current.status == ImageStatus::Accepted) {
            refuseImage(current.trailer[0], true, dev_link->VerBP);
            return kFileError;
        }
    }
    ProgramSignature sign;
    if (!ReadFileSign(f, sign.address, sign.type, sign.name)) sign = ProgramSignature{};
    f.clear();
    f.seekg(0);
    int result = kLoadError;
    bool erased = false;
    auto communication = [&] { log("Communication error"); };
    auto held = [&](int state) {
        if (state == 0)
            log("Sensor unchanged");
        else if (state == 1)
            log("Slot " + std::to_string(p) + " erased and incomplete, INF unchanged");
        else
            log("Image verified in slot " + std::to_string(p) + ", trial boot failed");
    };
    // Sector test of both sectors; erase when either holds data.
    std::uint16_t v = 0;
    for (std::uint16_t t = s; t <= s + 1; ++t) {
        const CommandResult test =
            writeOne(flashreg::kFlashSect, sectcode(t), 10) != 0
                ? CommandResult{.failed = CommandResult::Failed::Argument}
                : command(flashcmd::kSectorTest, std::nullopt, pauseFor(kSectorTestPauseMs),
                          {.codeAttempts = 10, .readAttempts = 10});
        if (!test.ok()) {
            communication();
            held(0);
            return result;
        }
        v = test.value;
        if (v != 0) break;
    }
    if (v != 0) {
        log("Erasing...");
        erased = true;
        const int e = EraseProg(s);
        platform::pauseWithMessages(kEraseSettleMs);
        if (e != 0) {
            held(1);
            return kEraseError;
        }
    }
    if (writeOne(flashreg::kFlashSect, sectcode(s), 10) != 0) {
        communication();
        held(erased ? 1 : 0);
        return result;
    }
    platform::pauseWithMessages(kAddressPauseMs);
    if (writeOne(flashreg::kFlashAdr, 0, 10) != 0) {
        communication();
        held(erased ? 1 : 0);
        return result;
    }
    platform::pauseWithMessages(kAddressPauseMs);
    if (fl_spdw == 1) {
        log("High speed connection...");
        const unsigned from = dev_link->dcb.BaudRate;
        const unsigned to = static_cast<unsigned>(spd_prog);
        const SpeedChange how = changeSpeed(uartdiv(spd_prog), to, kFirstSpeedTries, kWhoFirstSpeed);
        if (how != SpeedChange::Done) {
            platform::showMessage("Speed changing error");
            result = kSpeedUpError;
            dev_link->nd0 = nd;
            dev_link->ncom0 = ncom_sel;
            // The block waits are the 9600 ones from here on.
            spd_sel = 0;
            if (!fallBackTo9600(ncom_sel, nd, from, to, how, kWhoFirstBack)) {
                held(1);
                return result;
            }
        }
    }
    std::uint16_t lrc = 0;
    if (!clearCommand()) communication();
    // The chunks, straight to the port.
    int chunks = 0;
    const int expected =
        std::max<int>(1, static_cast<int>(std::min<std::streamoff>(
                                              [&] {
                                                  std::ifstream g(nam, std::ios::binary | std::ios::ate);
                                                  return static_cast<std::streamoff>(g.tellg());
                                              }(),
                                              2 * kFirstGenSectorBytes) +
                                          kBlockBytes - 1) /
                             kBlockBytes);
    int o = 0;
    bool complete = false;
    for (int N = 0;; ++N) {
        const auto n = static_cast<std::uint16_t>(std::min(kFirstGenSectorBytes - o, kBlockBytes));
        std::uint16_t words[kChunkWords] = {};
        const int last = ReadChunk(f, s, (s % 2) * kFirstGenSectorBytes + o, n, words, lrc, flash_mult);
        words[0] = flashcmd::kWriteChunk;
        bool sent = false;
        for (int a = 0; a < kRawAttempts && !sent; ++a)
            sent = wblock(static_cast<std::uint8_t>(nd), words, kChunkWords) == 0;
        if (!sent) {
            communication();
            break;
        }
        fl_tout = false;
        Timer1->start();
        std::uint16_t status = kBusy;
        bool read = true;
        do {
            bool got = false;
            for (int a = 0; a < kRawAttempts && !got; ++a)
                got = rblock(static_cast<std::uint8_t>(nd), &status, 1) == 0;
            if (!got) {
                read = false;
                break;
            }
            platform::processMessages();
        } while (!fl_tout && status == kBusy);
        Timer1->stop();
        if (!read) {
            communication();
            break;
        }
        if (fl_tout) {
            log("TimeOUT err");
            break;
        }
        if (status != 0) {
            log("Flash error");
            break;
        }
        char line[64];
        std::snprintf(line, sizeof line, "Adr = %u  N= %d  ",
                      static_cast<unsigned>((s % 2) * kFirstGenSectorBytes + o), N);
        log(line);
        setProgress(++chunks, expected);
        o += n;
        if (last == 1) {
            complete = true;
            break;
        }
        if (o == kFirstGenSectorBytes) {
            if (s % 2 == 0) {
                ++s;
                o = 0;
            } else {
                break;
            }
        }
        const std::uint16_t zero = 0;
        bool cleared = false;
        for (int a = 0; a < kRawAttempts && !cleared; ++a)
            cleared = wblock(static_cast<std::uint8_t>(nd), &zero, 1) == 0;
        if (!cleared) {
            communication();
            break;
        }
    }
    f.close();
    // A transfer that could not be closed still takes the sensor back to the normal speed: left
    // at the raised one, no search at 9600 bit/s would find it.
    const bool closed = clearCommand();
    if (!closed) communication();
    if (complete && closed) {
        result = 0;
        log("Burn complete successfully");
    }
    if (fl_spdw == 1) {
        log("Normal speed connection");
        const unsigned from = dev_link->dcb.BaudRate;
        const SpeedChange how = changeSpeed(uartdiv(9600), 9600, kFirstSpeedTries, kWhoFirstNormal);
        spd_sel = 0;
        if (how != SpeedChange::Done) {
            if (how == SpeedChange::NotTaken)
                communication();
            else
                platform::showMessage("Speed change error");
            fallBackTo9600(port, nd, from, 9600, how, kWhoFirstBack);
            held(1);
            return how == SpeedChange::NotTaken ? kSpeedBackWrite : kSpeedBackConnect;
        }
    }
    if (!closed) {
        held(1);
        return result;
    }
    if (!complete) {
        log("Burn has not been comleted");
        held(1);
        return result == kSpeedUpError ? kSpeedUpError : kLoadError;
    }
    result = kLoadError;
    lrc = static_cast<std::uint16_t>(lrc - (kFirstGenSectorBytes - o) / 2);
    // Every complete image is checked against the sensor's own sum before anything starts it.
    std::uint16_t sectRez = 0, lrcDev = 0;
    if (writeOne(flashreg::kFlashSect, sectcode(s0), 10) != 0 ||
        !command(flashcmd::kSectorSum, std::nullopt, nullptr, {.codeAttempts = 10, .polls = 0}).ok() ||
        readOne(reg(regmap::fl_sect_rez), sectRez, 10) != 0) {
        communication();
        held(1);
        return result;
    }
    if (sectRez != kSumReady || readOne(reg(regmap::fl_rez), lrcDev, 10) != 0) {
        log("Error getting CRC");
        held(1);
        return result;
    }
    if (lrc != lrcDev) {
        log("CRC does not match");
        held(1);
        return kLrcMismatch;
    }
    if (fl_zap == 1) {
        if (writeOne(reg(regmap::fl_session), 0, 10) != 0 ||
            writeOne(reg(regmap::reset_count2), 0, 10) != 0 || writeOne(reg(regmap::run_count), 0, 10) != 0 ||
            readOne(reg(regmap::fl_newadr), v, 10) != 0) {
            communication();
            held(2);
            return result;
        }
        const bool takesNewAddress = (v & 0xFF) == 0;
        if (!command(flashcmd::kRun, static_cast<std::uint16_t>(p), nullptr,
                     {.argumentAttempts = 10, .codeAttempts = 10, .polls = 0})
                 .ok()) {
            communication();
            held(2);
            return result;
        }
        log("Trial reboot...");
        const int kept = dev_link->nd0;
        bool moved = false;
        if (takesNewAddress && sign.address != kNoSignatureAddress) {
            log("A new ModBus address has been assigned to the sensor:" + std::to_string(sign.address));
            dev_link->nd0 = sign.address;
            moved = true;
        }
        platform::pauseWithMessages(kRunPauseMs);
        std::uint16_t run = 0;
        if (readOne(reg(regmap::prog_run), run, 10) != 0) {
            communication();
            if (moved) dev_link->nd0 = kept;
            held(2);
            return result;
        }
        if (run != p * 512) {
            log("Reboot error");
            held(2);
            return kRebootError;
        }
        std::uint16_t counters[2] = {};
        if (progio::read(progio::current(), reg(regmap::reset_count2), 2, counters, 1, 10) != 0 ||
            counters[0] > 1 || counters[1] > 1) {
            held(2);
            return result;
        }
        dev_link->sconnect(dev_link->ncom0, dev_link->nd0, tcol::SearchMode::DeviceConnection, 1, kWhoRun);
        if (linkState() < 3) {
            communication();
            held(2);
            return result;
        }
        if (writeOne(reg(regmap::buf_inf + kInfBoot1), static_cast<std::uint16_t>(p), 10) != 0) {
            communication();
            held(2);
            return result;
        }
    }
    char line[32];
    std::snprintf(line, sizeof line, "LRC  = %u", static_cast<unsigned>(lrc));
    log(line);
    const int base = regmap::buf_inf + kInfRecord1 + kInfRecordWords * p;
    if (sign.address != kNoSignatureAddress) {
        std::uint16_t rec[7] = {sign.type};
        std::string name = sign.name;
        name.resize(10, '\0');
        for (int w = 0; w < 5; ++w)
            rec[1 + w] = static_cast<std::uint16_t>(
                static_cast<std::uint8_t>(name[static_cast<std::size_t>(2 * w)]) << 8 |
                static_cast<std::uint8_t>(name[static_cast<std::size_t>(2 * w + 1)]));
        rec[6] = lrc;
        if (progio::write(progio::current(), reg(base + 1), rec, 7, 1, 10) != 0) {
            communication();
            held(2);
            return result;
        }
    }
    if (writeOne(reg(base), 0, 10) != 0 ||
        !command(flashcmd::kSaveInf, 1, nullptr, {.argumentAttempts = 10, .codeAttempts = 10, .polls = 0})
             .ok()) {
        communication();
        held(2);
        return result;
    }
    if (fl_zap == 1) log("New program has been set as bootable");
    return 0;
}
