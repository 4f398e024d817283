// The firmware load of both generations: the current generation's numbered blocks with batch
// handshakes and acknowledgement maps, and the first generation's chunks written one by one.
#include <QCheckBox>
#include <QDateTime>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "platform/timescale.h"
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

// The loader's reads and writes: the current device at weight 1.
RegOptions loaderRequest(int tries) {
    return progio::request(tries, progio::current());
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
    return command(flashcmd::kSetSpeed, divider, scaledPauseFor(pauseMs),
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
            answered = writeRegister(reg(regmap::fl_rez), divider, loaderRequest(tries.argumentAttempts));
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

namespace {

// One current-generation load as its phases hand it on.
struct Load489 {
    TProg& prog;
    std::function<void(int done, int total)> progress;
    const std::string& fname;
    std::vector<std::uint8_t> buf{};  // the load's own image
    ImageFile image{};
    int np, pr_res, spd;
    int n = 0;
    std::array<std::uint16_t, kAckMapWords> map{};
    int nd = 0;
    bool changeSpeed = false;
    int result = 0;
    // What the sensor holds when the load fails: 0 unchanged, 1 slot erased, 2 image verified.
    int held = 0;

    void communication(const std::string& line) {
        log(line);
        result = 2;
    }
};

// Everything up to an erased slot: the line time-out, the target slot, the raised speed and the
// erase. Leaves a result other than 0 when the load is not to go on.
void eraseForLoad(Load489& l) {
    if (l.prog.cbtout->isChecked() && dev_link->VerBP >= kFirstTimeoutVersion) {
        const std::uint16_t t = kLineTimeoutS;
        if (WriteRegs(reg(regmap::prog_timeout), &t, 1, false, kTimeoutAttempts, false) != 0)
            return l.communication("Communication error");
    }
    if (l.np == 4) {
        std::uint16_t boot = 0;
        if (!readRegister(reg(regmap::buf_inf + kBootWord), boot, loaderRequest(10)))
            return l.communication("Communication error");
        l.np = boot == 1 ? 2 : 1;
    }
    log("#########FIRMWARE BURNING##########");
    log(now());
    log("Firmware file: " + l.fname);
    log("Destination: " + std::to_string(l.np));
    log("speed: " + std::to_string(l.spd * 1200));
    log(l.pr_res == 1 ? "Trial reset: Yes" : "Trial reset: No");
    if (l.changeSpeed && l.spd != kSpd9600 && !l.prog.SetLinkSpeed(static_cast<std::uint16_t>(l.spd * 10))) {
        l.result = 11;
        return;
    }
    if (!writeRegister(reg(regmap::fl_wp), 0, loaderRequest(50)))
        return l.communication("Communication error w->fl_wp");
    // The erase reports 1 when done; a poll without an answer is polled again.
    const int pollMs = platform::scaledMs(kErasePollMs);
    const CommandResult erase =
        command(flashcmd::kEraseSlot, static_cast<std::uint16_t>(l.np), pauseFor(pollMs),
                {.argumentAttempts = 50,
                 .codeAttempts = 50,
                 .readAttempts = 1,
                 .polls = kErasePolls,
                 .finished = [](std::uint16_t v) { return v == 1; },
                 .pollThroughFailures = true});
    if (erase.failed == CommandResult::Failed::Argument)
        return l.communication("Communication error w->fl_rez,np");
    if (erase.failed == CommandResult::Failed::Code)
        return l.communication("Communication error f->fl_my,f_wp489");
    l.held = 1;
    if (!erase.ok() || erase.value != 1) {
        log("Erase err");
        l.result = 3;
        return;
    }
    log("Erase done");
    if (!writeRegister(reg(regmap::fl_rez), 0, loaderRequest(50)))
        l.communication("Communication error w->fl_rez,0");
}

// Up to one batch of the blocks not yet acknowledged after block k, straight to the port, and
// the wait until they have left the line; k is left at the last block sent (past n once the
// sweep has sent its last).
void sendBatch(Load489& l, int& k, int& sentThisSweep, int lastAcked) {
    int s = 0;
    std::size_t bytes = 0;
    const auto started = std::chrono::steady_clock::now();
    while (s < kBatchBlocks) {
        ++k;
        while (k <= l.n && BlockAcked(l.map.data(), static_cast<std::uint16_t>(k))) ++k;
        if (k > l.n) break;
        SendBlock(static_cast<std::uint8_t>(l.nd), l.buf.data(), reg(regmap::buf_param + kWindowRegs * s),
                  l.image.length, static_cast<std::uint16_t>(k));
        bytes += kBlockFrameBytes;
        ++s;
        ++sentThisSweep;
        l.progress(std::min(l.n, lastAcked + sentThisSweep), l.n);
        platform::processMessages();
    }
    // The port takes the frames at once; the handshake waits until they have left the line:
    // their wire time, with the window kept alive, and then the port's own drain (which returns
    // at once on pseudo-terminals and on some USB adapters).
    platform::pauseWithMessagesUntil(started + wireTime(bytes));
    drainPort();
}

// Batch b announced and the sensor's status read until it names the batch or reports a flash
// error (flashError set). False, with the result set, when the load ends here.
bool batchTaken(Load489& l, int b, bool& flashError) {
    if (!writeRegister(reg(regmap::fl_rez2), static_cast<std::uint16_t>(b), loaderRequest(100))) {
        l.communication("Communication error w->fl_rez2,iter");
        return false;
    }
    const int reads = 2 * l.spd + 1;
    for (int r = 0; r < reads; ++r) {
        std::uint16_t st[3] = {};
        if (!readRegisters(reg(regmap::wp_status), st, 3, progio::request(3, l.nd))) continue;
        if (st[0] == b) {
            log("  Data transfer #" + std::to_string(b));
            return true;
        }
        if (st[2] > 0) {
            flashError = true;
            return true;
        }
    }
    log(std::to_string(reads) + " " + std::to_string(l.spd));
    log("Write page timeout");
    l.result = 12;
    return false;
}

// The end of a sweep over the image: the acknowledgement map read and the share done logged.
// False, with the result set, when sweeps no longer bring new acknowledgements.
bool sweepEnded(Load489& l, int b, int& idle, int& lastAcked, int& sentThisSweep) {
    readRegisters(reg(regmap::buf_param + kAckWindowLow), l.map.data(), 100, progio::request(50, l.nd));
    readRegisters(reg(regmap::buf_param + kAckWindowHigh), l.map.data() + 100, 100,
                  progio::request(50, l.nd));
    const int c = ackedBlocks(l.map.data(), l.n);
    sentThisSweep = 0;
    l.progress(c, l.n);
    if (oplog) oplog->DelLust();
    char line[96];
    std::snprintf(line, sizeof line, "  Data transfer #%d         %4.1f%% done", b, c * 100.0 / l.n);
    log(line);
    // A block the sensor never takes would be sent for ever.
    idle = c > lastAcked ? 0 : idle + 1;
    lastAcked = c;
    if (idle >= kIdleSweeps && c < l.n) {
        log("Blocks not acknowledged: " + std::to_string(l.n - c));
        l.result = kNotAcknowledged;
        return false;
    }
    return true;
}

// The image in batches, swept over until the sensor has acknowledged every block.
void sendImage(Load489& l) {
    int b = 0, k = 0, idle = 0, lastAcked = 0;
    bool flashError = false;
    int sentThisSweep = 0;
    for (;;) {
        if (flashError) {
            log("FLASH ERROR");
            l.result = 4;
            return;
        }
        ++b;
        if (ackedBlocks(l.map.data(), l.n) == l.n) break;
        sendBatch(l, k, sentThisSweep, lastAcked);
        if (!batchTaken(l, b, flashError)) return;
        if (k <= l.n) continue;
        k = 0;
        if (!sweepEnded(l, b, idle, lastAcked, sentThisSweep)) return;
    }
}

// The transfer closed and the line back at 9600 bit/s, whatever the load came to. False when
// nothing more is to be done.
bool closeTransfer(Load489& l) {
    if (l.result == 1) return false;
    if (hartLink() && l.result == 2) return false;
    if (!writeRegister(reg(regmap::fl_answer), 0, loaderRequest(50))) {
        l.communication("Communication error w->fl_answer");
        if (hartLink()) return false;
    }
    if (l.changeSpeed && l.spd != kSpd9600) {
        l.prog.SetLinkSpeed(kCode9600);
        l.spd = kSpd9600;
    }
    if (!writeRegister(reg(regmap::fl_wp), 0, loaderRequest(50))) {
        l.communication("Communication error w->fl_wp");
        if (hartLink()) return false;
    }
    return l.result == 0;
}

// The slot's CRC checked against the image's, and the version record written to INF. False,
// with the result set, when either fails.
bool recordVersion(Load489& l) {
    platform::scaledPause(kCrcPauseMs);
    std::uint16_t st[2] = {};
    // No CRC read is no CRC: an unread one must not pass for a match.
    if (!readRegisters(reg(regmap::wp_status), st, 2, progio::request(50, l.nd))) {
        l.communication("Communication error");
        return false;
    }
    const std::uint32_t out = static_cast<std::uint32_t>(st[0]) << 16 | st[1];
    log("in   CRC: " + std::to_string(l.image.crc));
    log("out  CRC: " + std::to_string(out));
    if (out != l.image.crc) {
        log("CRC does not match");
        l.result = 30;
        return false;
    }
    log("Writing program version to INF");
    const auto& t = l.image.trailer;
    std::uint16_t rec[9] = {t[0],
                            t[1],
                            t[2],
                            t[3],
                            t[4],
                            0,
                            0,
                            static_cast<std::uint16_t>(l.image.crc >> 16),
                            static_cast<std::uint16_t>(l.image.crc & 0xFFFF)};
    const bool second = l.np == 2;
    if (!writeRegisters(reg(regmap::buf_inf + (second ? kVersionRecord2 : kVersionRecord1)), rec, 9,
                        progio::request(50, l.nd)) ||
        !writeRegister(reg(regmap::buf_inf + (second ? kSetState2 : kSetState1)), 0, loaderRequest(50))) {
        l.communication("Communication error");
        return false;
    }
    const CommandResult made =
        command(flashcmd::kMakeInf, std::nullopt, nullptr, {.codeAttempts = 50, .readAttempts = 10});
    if (!made.ok()) {
        l.communication("Communication error");
        return false;
    }
    if (!made.done()) {
        log("make inf err: " + std::to_string(made.value));
        l.result = 5;
        return false;
    }
    l.held = 2;
    log("Program version has been written to INF");
    return true;
}

// After the load: the transfer closed, the image verified and recorded, and the trial boot
// when it was asked for.
void finishLoad(Load489& l) {
    if (!closeTransfer(l) || !recordVersion(l) || l.pr_res == 0) return;
    log("Trial boot...");
    if (!command(flashcmd::kTrialBoot, static_cast<std::uint16_t>(l.np), scaledPauseFor(kTrialPauseMs),
                 {.argumentAttempts = 50, .codeAttempts = 10, .polls = 0})
             .ok())
        return l.communication("Communication error");
    l.result =
        l.prog.slp489(static_cast<std::uint8_t>(progio::current()), static_cast<std::uint8_t>(l.np), 0, true);
}

}  // namespace

int TProg::WrPr489(const std::string& fname, int np, int pr_res, int spd) {
    Load489 l{.prog = *this,
              .progress = [this](int done, int total) { setProgress(done, total); },
              .fname = fname,
              .np = np,
              .pr_res = pr_res,
              .spd = spd};
    if (!ReadImage(fname, l.buf, l.image)) return 1;
    // The version record names the image's firmware: a first-generation program would erase the
    // slot and go over the line whole before the sensor refused it.
    if (!fwver::isCurrentGeneration(l.image.trailer[0])) {
        refuseImage(l.image.trailer[0], false, dev_link ? dev_link->VerBP : 0);
        return 1;
    }
    l.n = blockCount(l.image.length);
    l.nd = progio::current();
    l.changeSpeed = !hartLink() && !bluetoothLink();
    eraseForLoad(l);
    if (l.result == 0) sendImage(l);
    finishLoad(l);
    if (l.changeSpeed && l.spd != kSpd9600) SetLinkSpeed(kCode9600);
    if (l.result != 0) {
        if (l.held == 0)
            log("Sensor unchanged");
        else if (l.held == 1)
            log("Slot " + std::to_string(l.np) + " erased and incomplete, INF unchanged");
        else
            log("Image verified in slot " + std::to_string(l.np) + ", trial boot failed");
    }
    log(l.result == 0 ? "Firmware has been burned successfully"
                      : "ERROR during firmware burning: " + std::to_string(l.result));
    return l.result;
}

namespace {

// One first-generation load as its phases hand it on. A phase that ends the load gives the
// load's result; std::nullopt lets the next one run.
struct FirstLoad {
    TProg& prog;
    std::function<void(int done, int total)> progress;
    const std::string& nam;
    int nprog, fl_zap, fl_spdw;
    int nd = 0, port = 0;
    // The logical sector the chunks go to, the slot's first sector and the slot.
    std::uint16_t s = 2, s0 = 2;
    int p = 1;
    std::ifstream f{};
    ProgramSignature sign{};
    int result = kLoadError;
    bool erased = false;
    std::uint16_t lrc = 0;
    int o = 0;  // the next chunk's place in sector s
    bool complete = false;
    bool closed = false;

    // Where the sensor stands when the load fails: 0 unchanged, 1 slot erased, 2 image verified.
    void held(int state) const {
        if (state == 0)
            log("Sensor unchanged");
        else if (state == 1)
            log("Slot " + std::to_string(p) + " erased and incomplete, INF unchanged");
        else
            log("Image verified in slot " + std::to_string(p) + ", trial boot failed");
    }
};

void communicationError() {
    log("Communication error");
}

// The flash probed, the flash mode checked and the target slot chosen.
std::optional<int> startFirstLoad(FirstLoad& l) {
    if (l.fl_spdw == 1) spd_sel = 1;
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
    l.nd = progio::current();
    l.port = dev_link->ncom0;
    std::uint16_t s = 2;
    if (l.nprog == 2) s = 4;
    if (l.nprog == 4) {
        std::uint16_t run = 0;
        if (!readRegister(reg(regmap::prog_run), run, loaderRequest(10))) {
            log("Communication error");
            return kLoadError;
        }
        s = run == 512 ? 4 : 2;
    }
    l.s = l.s0 = s;
    l.p = s / 2;
    return std::nullopt;
}

// The program file opened, a current-generation image refused, its signature read.
std::optional<int> openProgramFile(FirstLoad& l) {
    // Regular files only: a named pipe of that name would hold the window in the open.
    std::error_code regularEc;
    if (std::filesystem::is_regular_file(l.nam, regularEc)) l.f.open(l.nam, std::ios::binary);
    const bool opened = l.f.is_open();
    const bool empty = opened && l.f.peek() == std::char_traits<char>::eof();
    if (!opened || empty) {
        log("File open error: " + l.nam);
        if (empty) log("Error: File is empty");
        platform::showMessage("File acces error" + l.nam);
        return kFileError;
    }
    // A whole image file of the current generation is no raw program: burnt as one, it would
    // leave a slot this sensor cannot run.
    {
        std::vector<std::uint8_t> probe;
        const ImageFile current = readImageFile(l.nam, probe);
        if (current.status == ImageStatus::Accepted) {
            refuseImage(current.trailer[0], true, dev_link->VerBP);
            return kFileError;
        }
    }
    if (!ReadFileSign(l.f, l.sign.address, l.sign.type, l.sign.name)) l.sign = ProgramSignature{};
    l.f.clear();
    l.f.seekg(0);
    return std::nullopt;
}

// Sector test of both sectors, erased when either holds data; then the write address set.
std::optional<int> prepareSectors(FirstLoad& l) {
    std::uint16_t v = 0;
    for (std::uint16_t t = l.s; t <= l.s + 1; ++t) {
        const CommandResult test =
            !writeRegister(flashreg::kFlashSect, sectcode(t), loaderRequest(10))
                ? CommandResult{.failed = CommandResult::Failed::Argument}
                : command(flashcmd::kSectorTest, std::nullopt, pauseFor(kSectorTestPauseMs),
                          {.codeAttempts = 10, .readAttempts = 10});
        if (!test.ok()) {
            communicationError();
            l.held(0);
            return l.result;
        }
        v = test.value;
        if (v != 0) break;
    }
    if (v != 0) {
        log("Erasing...");
        l.erased = true;
        const int e = EraseProg(l.s);
        platform::scaledPause(kEraseSettleMs);
        if (e != 0) {
            l.held(1);
            return kEraseError;
        }
    }
    if (!writeRegister(flashreg::kFlashSect, sectcode(l.s), loaderRequest(10))) {
        communicationError();
        l.held(l.erased ? 1 : 0);
        return l.result;
    }
    platform::pauseWithMessages(kAddressPauseMs);
    if (!writeRegister(flashreg::kFlashAdr, 0, loaderRequest(10))) {
        communicationError();
        l.held(l.erased ? 1 : 0);
        return l.result;
    }
    platform::pauseWithMessages(kAddressPauseMs);
    return std::nullopt;
}

// The high speed when it was chosen; when the sensor does not take it, the load goes on at
// 9600 bit/s (and ends with kSpeedUpError) if the sensor is found there.
std::optional<int> raiseSpeed(FirstLoad& l) {
    if (l.fl_spdw != 1) return std::nullopt;
    log("High speed connection...");
    const unsigned from = dev_link->dcb.BaudRate;
    const unsigned to = static_cast<unsigned>(spd_prog);
    const SpeedChange how = changeSpeed(uartdiv(spd_prog), to, kFirstSpeedTries, kWhoFirstSpeed);
    if (how == SpeedChange::Done) return std::nullopt;
    platform::showMessage("Speed changing error");
    l.result = kSpeedUpError;
    dev_link->nd0 = l.nd;
    dev_link->ncom0 = ncom_sel;
    // The block waits are the 9600 ones from here on.
    spd_sel = 0;
    if (!fallBackTo9600(ncom_sel, l.nd, from, to, how, kWhoFirstBack)) {
        l.held(1);
        return l.result;
    }
    return std::nullopt;
}

// A raw block of n words, tried up to kRawAttempts times; true when one went through.
bool writeRaw(int nd, const std::uint16_t* words, std::uint16_t n) {
    bool sent = false;
    for (int a = 0; a < kRawAttempts && !sent; ++a)
        sent = wblock(static_cast<std::uint8_t>(nd), words, n) == 0;
    return sent;
}

// The chunk's status polled until the sensor is no longer busy or Timer1 runs out: true when
// the chunk was written, otherwise the failure is logged.
bool chunkWritten(FirstLoad& l) {
    fl_tout = false;
    l.prog.Timer1->start();
    // Timer1's bound by the clock as well, which holds whether its tick is delivered or not.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(l.prog.Timer1->interval());
    std::uint16_t status = kBusy;
    bool read = true;
    do {
        bool got = false;
        for (int a = 0; a < kRawAttempts && !got; ++a)
            got = rblock(static_cast<std::uint8_t>(l.nd), &status, 1) == 0;
        if (!got) {
            read = false;
            break;
        }
        platform::processMessages();
        if (status == kBusy && std::chrono::steady_clock::now() >= deadline) fl_tout = true;
    } while (!fl_tout && status == kBusy);
    l.prog.Timer1->stop();
    if (!read) {
        communicationError();
        return false;
    }
    if (fl_tout) {
        log("TimeOUT err");
        return false;
    }
    if (status != 0) {
        log("Flash error");
        return false;
    }
    return true;
}

// The chunks, straight to the port, until the file ends (complete) or a chunk fails.
void writeChunks(FirstLoad& l) {
    if (!clearCommand()) communicationError();
    int chunks = 0;
    const int expected =
        std::max<int>(1, static_cast<int>(std::min<std::streamoff>(
                                              [&] {
                                                  std::ifstream g(l.nam, std::ios::binary | std::ios::ate);
                                                  return static_cast<std::streamoff>(g.tellg());
                                              }(),
                                              2 * kFirstGenSectorBytes) +
                                          kBlockBytes - 1) /
                             kBlockBytes);
    for (int N = 0;; ++N) {
        const auto n = static_cast<std::uint16_t>(std::min(kFirstGenSectorBytes - l.o, kBlockBytes));
        std::uint16_t words[kChunkWords] = {};
        const int last =
            ReadChunk(l.f, l.s, (l.s % 2) * kFirstGenSectorBytes + l.o, n, words, l.lrc, flash_mult);
        words[0] = flashcmd::kWriteChunk;
        if (!writeRaw(l.nd, words, kChunkWords)) {
            communicationError();
            break;
        }
        if (!chunkWritten(l)) break;
        char line[64];
        std::snprintf(line, sizeof line, "Adr = %u  N= %d  ",
                      static_cast<unsigned>((l.s % 2) * kFirstGenSectorBytes + l.o), N);
        log(line);
        l.progress(++chunks, expected);
        l.o += n;
        if (last == 1) {
            l.complete = true;
            break;
        }
        if (l.o == kFirstGenSectorBytes) {
            if (l.s % 2 == 0) {
                ++l.s;
                l.o = 0;
            } else {
                break;
            }
        }
        const std::uint16_t zero = 0;
        if (!writeRaw(l.nd, &zero, 1)) {
            communicationError();
            break;
        }
    }
}

// The transfer closed and the sensor back at 9600 bit/s; the load ends here unless the whole
// file went over.
std::optional<int> closeChunkTransfer(FirstLoad& l) {
    l.f.close();
    // A transfer that could not be closed still takes the sensor back to the normal speed: left
    // at the raised one, no search at 9600 bit/s would find it.
    l.closed = clearCommand();
    if (!l.closed) communicationError();
    if (l.complete && l.closed) {
        l.result = 0;
        log("Burn complete successfully");
    }
    if (l.fl_spdw == 1) {
        log("Normal speed connection");
        const unsigned from = dev_link->dcb.BaudRate;
        const SpeedChange how = changeSpeed(uartdiv(9600), 9600, kFirstSpeedTries, kWhoFirstNormal);
        spd_sel = 0;
        if (how != SpeedChange::Done) {
            if (how == SpeedChange::NotTaken)
                communicationError();
            else
                platform::showMessage("Speed change error");
            fallBackTo9600(l.port, l.nd, from, 9600, how, kWhoFirstBack);
            l.held(1);
            return how == SpeedChange::NotTaken ? kSpeedBackWrite : kSpeedBackConnect;
        }
    }
    if (!l.closed) {
        l.held(1);
        return l.result;
    }
    if (!l.complete) {
        log("Burn has not been comleted");
        l.held(1);
        return l.result == kSpeedUpError ? kSpeedUpError : kLoadError;
    }
    return std::nullopt;
}

// Every complete image is checked against the sensor's own sum before anything starts it.
std::optional<int> checkSum(FirstLoad& l) {
    l.result = kLoadError;
    l.lrc = static_cast<std::uint16_t>(l.lrc - (kFirstGenSectorBytes - l.o) / 2);
    std::uint16_t sectRez = 0, lrcDev = 0;
    if (!writeRegister(flashreg::kFlashSect, sectcode(l.s0), loaderRequest(10)) ||
        !command(flashcmd::kSectorSum, std::nullopt, nullptr, {.codeAttempts = 10, .polls = 0}).ok() ||
        !readRegister(reg(regmap::fl_sect_rez), sectRez, loaderRequest(10))) {
        communicationError();
        l.held(1);
        return l.result;
    }
    if (sectRez != kSumReady || !readRegister(reg(regmap::fl_rez), lrcDev, loaderRequest(10))) {
        log("Error getting CRC");
        l.held(1);
        return l.result;
    }
    if (l.lrc != lrcDev) {
        log("CRC does not match");
        l.held(1);
        return kLrcMismatch;
    }
    return std::nullopt;
}

// With fl_zap: the counters cleared, the new program run, checked to be the one running (at
// the signature's address when the sensor takes one) and made the boot program.
std::optional<int> trialRun(FirstLoad& l) {
    if (l.fl_zap != 1) return std::nullopt;
    std::uint16_t v = 0;
    if (!writeRegister(reg(regmap::fl_session), 0, loaderRequest(10)) ||
        !writeRegister(reg(regmap::reset_count2), 0, loaderRequest(10)) ||
        !writeRegister(reg(regmap::run_count), 0, loaderRequest(10)) ||
        !readRegister(reg(regmap::fl_newadr), v, loaderRequest(10))) {
        communicationError();
        l.held(2);
        return l.result;
    }
    const bool takesNewAddress = (v & 0xFF) == 0;
    if (!command(flashcmd::kRun, static_cast<std::uint16_t>(l.p), nullptr,
                 {.argumentAttempts = 10, .codeAttempts = 10, .polls = 0})
             .ok()) {
        communicationError();
        l.held(2);
        return l.result;
    }
    log("Trial reboot...");
    const int kept = dev_link->nd0;
    bool moved = false;
    if (takesNewAddress && l.sign.address != kNoSignatureAddress) {
        log("A new ModBus address has been assigned to the sensor:" + std::to_string(l.sign.address));
        dev_link->nd0 = l.sign.address;
        moved = true;
    }
    platform::scaledPause(kRunPauseMs);
    std::uint16_t run = 0;
    if (!readRegister(reg(regmap::prog_run), run, loaderRequest(10))) {
        communicationError();
        if (moved) dev_link->nd0 = kept;
        l.held(2);
        return l.result;
    }
    if (run != l.p * 512) {
        log("Reboot error");
        l.held(2);
        return kRebootError;
    }
    std::uint16_t counters[2] = {};
    if (!readRegisters(reg(regmap::reset_count2), counters, 2, loaderRequest(10)) || counters[0] > 1 ||
        counters[1] > 1) {
        l.held(2);
        return l.result;
    }
    dev_link->sconnect(dev_link->ncom0, dev_link->nd0, tcol::SearchMode::DeviceConnection, 1, kWhoRun);
    if (linkState() < 3 || !writeRegister(reg(regmap::buf_inf + kInfBoot1), static_cast<std::uint16_t>(l.p),
                                          loaderRequest(10))) {
        communicationError();
        l.held(2);
        return l.result;
    }
    return std::nullopt;
}

// The slot's INF record: the signature's type, name and sum when the file carries one, then
// the record saved. 0 done, else the load's result.
int writeInfRecord(FirstLoad& l) {
    char line[32];
    std::snprintf(line, sizeof line, "LRC  = %u", static_cast<unsigned>(l.lrc));
    log(line);
    const int base = regmap::buf_inf + kInfRecord1 + kInfRecordWords * l.p;
    if (l.sign.address != kNoSignatureAddress) {
        std::uint16_t rec[7] = {l.sign.type};
        std::string name = l.sign.name;
        name.resize(10, '\0');
        for (int w = 0; w < 5; ++w)
            rec[1 + w] = static_cast<std::uint16_t>(
                static_cast<std::uint8_t>(name[static_cast<std::size_t>(2 * w)]) << 8 |
                static_cast<std::uint8_t>(name[static_cast<std::size_t>(2 * w + 1)]));
        rec[6] = l.lrc;
        if (!writeRegisters(reg(base + 1), rec, 7, loaderRequest(10))) {
            communicationError();
            l.held(2);
            return l.result;
        }
    }
    if (!writeRegister(reg(base), 0, loaderRequest(10)) ||
        !command(flashcmd::kSaveInf, 1, nullptr, {.argumentAttempts = 10, .codeAttempts = 10, .polls = 0})
             .ok()) {
        communicationError();
        l.held(2);
        return l.result;
    }
    if (l.fl_zap == 1) log("New program has been set as bootable");
    return 0;
}

}  // namespace

int TProg::writFirst(const std::string& nam, int nprog, int fl_zap, int fl_spdw) {
    FirstLoad l{.prog = *this,
                .progress = [this](int done, int total) { setProgress(done, total); },
                .nam = nam,
                .nprog = nprog,
                .fl_zap = fl_zap,
                .fl_spdw = fl_spdw};
    if (auto end = startFirstLoad(l)) return *end;
    if (auto end = openProgramFile(l)) return *end;
    if (auto end = prepareSectors(l)) return *end;
    if (auto end = raiseSpeed(l)) return *end;
    writeChunks(l);
    if (auto end = closeChunkTransfer(l)) return *end;
    if (auto end = checkSum(l)) return *end;
    if (auto end = trialRun(l)) return *end;
    return writeInfRecord(l);
}
