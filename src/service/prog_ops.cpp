// The loader's device operations: the information report, the parameter sets, the boot program
// and the restart, for both firmware generations.
#include <QComboBox>
#include <QLineEdit>
#include <array>
#include <vector>

#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "mainwindow/program_state.h"
#include "platform/messages.h"
#include "service/prog.h"
#include "service/prog_flash.h"

namespace {

using progio::log;

// Caller codes of the operations' connections, as the link's log names them.
constexpr int kWhoInf = 28, kWhoSbp = 29, kWhoMakeBp = 30, kWhoSlp = 31, kWhoResetSearch = 26,
              kWhoResetAgain = 27, kWhoOperation = 0;

// The first generation's INF block is 37 words. Its signature is 32 flash words at byte 645 of
// sector 0.
constexpr int kInfWords1 = 37;
constexpr int kSignatureWords = 32;
constexpr std::uint16_t kSignatureAddress = 645;
constexpr int kNameRegisters = 8;
constexpr int kInfMarker = 58;
// Each program slot takes nine INF words. Word 8 + 9k is the bound set, 9 + 9k the required type
// and 15 + 9k the expected sector sum; for slot 1 these are words 17, 18 and 24.
constexpr int kSlotWords1 = 9;
// Slots the lists offer: reserve, program 1, program 2.
constexpr int kSlots = 3;
// In the descriptor table, word 1 + k is 1 when slot k holds a set, and word 5 + k is the address
// of that set's header. Twelve header words are requested and six taken, and word 5 is the set's
// type.
constexpr int kDescriptorWords = 16;
constexpr int kHeaderWords = 12;
constexpr int kHeaderTake = 6;
// The types array is indexed by nbp - 1, so set numbers run from 1 to 100.
constexpr int kTypeCount = 100;

// The sensor has its answer ready a few milliseconds after the save command.
constexpr int kSavePauseMs = 5;
// The current generation polls its second result register this often before giving up.
constexpr int kCommandPolls = 21;
// Results of the operations.
constexpr int kSetMissing = 131;
// A nonzero sensor answer is returned as 1000 + answer; for example, answer 3 gives 1003.
constexpr int kSensorAnswered = 1000;
// The restart write goes out within this time; the sensor then runs its boot program.
constexpr int kRestartPauseMs = 2000;
constexpr int kRestartAttempts = 5;
// Two-wire factory defaults: the sensor's answer is there after this pause, its restart after
// the longer one.
constexpr int kTwoWireAnswerMs = 500;
constexpr int kTwoWireRestartMs = 3000;
constexpr int kTwoWireAttempts = 20;
constexpr int kTwoWireReadAttempts = 30;

// Without a link this is false, so the operations take the first-generation path.
bool currentGeneration() {
    return dev_link && fwver::isCurrentGeneration(dev_link->VerBP);
}

// The operations need state 3 (flash connection), or only 2 where a search is enough.
int linkState() {
    return dev_link ? dev_link->t_connect : 0;
}

// Without a link nothing happens, and the caller's following state check fails.
void sconnect(int nd, tcol::SearchMode mode, int who) {
    if (dev_link) dev_link->sconnect(dev_link->ncom0, nd, mode, 1, who);
}

// The register numbers of the map are narrowed to 16-bit addresses.
std::uint16_t fl_rez() {
    return static_cast<std::uint16_t>(regmap::fl_rez);
}
std::uint16_t fl_rez2() {
    return static_cast<std::uint16_t>(regmap::fl_rez2);
}
std::uint16_t buf_inf() {
    return static_cast<std::uint16_t>(regmap::buf_inf);
}

// Only a running command line (state 1) is marked finished. Other states are left as they are.
void commandLineDone() {
    if (cmdln_state == 1) cmdln_state = 0;
}

// A command without an argument whose end the caller awaits itself.
bool giveCode(int nd, std::uint16_t code) {
    // There are no result polls, so ok means only that the code write succeeded.
    return sensorCommand(
               code, std::nullopt, nullptr,
               {.argumentAttempts = 10, .codeAttempts = 10, .priority = 1, .address = nd, .polls = 0})
        .ok();
}

// A command of the current generation, which reports its end in the second result register: read
// one after another until it says done. `given` runs once the code is given, before the reads.
// The result is done() when the sensor reported the end.
CommandResult commandToItsEnd(int nd, std::uint16_t code, std::uint16_t argument,
                              std::function<bool()> beforeCode, CommandWait given = nullptr) {
    // Each poll is a single read. Failed reads count as polls rather than ending the wait, and the
    // polls follow one another with no pause in between.
    return sensorCommand(code, argument, std::move(given),
                         {.argumentAttempts = 10,
                          .codeAttempts = 10,
                          .readAttempts = 1,
                          .priority = 1,
                          .address = nd,
                          .beforeCode = std::move(beforeCode),
                          .polls = kCommandPolls,
                          .pollRegister = fl_rez2(),
                          .betweenPolls = [] {},
                          .finished = [](std::uint16_t v) { return v == sensorcmd::kDone; },
                          .pollThroughFailures = true});
}

// The code did not reach the sensor (a failed read of the end is the caller's to judge).
bool notGiven(const CommandResult& r) {
    // Success and a failed end read both count as given. Only a failed argument or code write
    // means the command never reached the sensor.
    return r.failed != CommandResult::Failed::Nothing && r.failed != CommandResult::Failed::Result;
}

void selectIndex(QComboBox* box, int index) {
    // An index out of the list's range clears the selection rather than keeping a stale entry. A
    // null box is ignored.
    if (box) box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

}  // namespace

// The slot is tied to the port and address of the sensor it came from, or to (0, 0) without a
// link.
void TProg::setBootSec(int value) {
    boot_sec = value;
    bootSecSensor_ = dev_link ? std::make_pair(dev_link->ncom0, dev_link->nd0) : std::make_pair(0, 0);
}

// Once reset to -1, the slot stays -1 until setBootSec is called again.
int TProg::bootSecOfThisSensor() {
    // The slot read from another sensor means nothing here.
    if (boot_sec >= 0 && (!dev_link || std::make_pair(dev_link->ncom0, dev_link->nd0) != bootSecSensor_))
        boot_sec = -1;
    return boot_sec;
}

int TProg::infa(std::uint16_t nd) {
    // The current generation is handled entirely by infa489, without this path's banner.
    if (currentGeneration()) return infa489(static_cast<std::uint8_t>(nd));
    log("");
    log("================ INFORMATION ================");
    // A new connection is made only for a nonzero nd. With nd 0, whatever device the link holds is
    // reported.
    if ((linkState() < 3 || progio::current() != nd) && nd != 0) {
        sconnect(nd, tcol::SearchMode::DeviceConnection, kWhoInf);
        if (linkState() < 3) {
            if (MainWindowFace* f = mainWindow()) f->addressField()->clear();
            log("Error swiching to the flash mode");
            return 1;
        }
        if (MainWindowFace* f = mainWindow()) f->addressField()->setText(QString::number(progio::current()));
    }
    // The probe's result is not checked. On a link error the probe assumes the 1 MBit flash, and
    // that is what gets logged.
    GetFlashType();
    log(flash_mult == 1 ? "Flash type: 1 MBit " : "Flash type: 4 MBit ");
    const int dev = progio::current();
    const auto prog_run = static_cast<std::uint16_t>(regmap::prog_run);
    std::uint16_t run = 0;
    if (!readRegister(prog_run, run, progio::request(10, dev))) {
        log("Communication error");
        return 1;
    }
    // The high byte of prog_run is stored as the boot value. For example, 0x0400 gives 4.
    setBootSec(run >> 8);
    std::array<std::uint16_t, kSignatureWords> sign{};
    if (flashRead(0, kSignatureAddress, kSignatureWords, kSignatureWords, sign.data()) != 0) {
        log("Communication error");
        return 1;
    }
    std::optional<ReserveInfo> reserve = reserveFromSignature(sign.data());
    if (reserve) {
        reserve_ps_type = reserve->type;
    } else {
        // Without a signature in flash, prog_run is read again. Zero means the reserve program is
        // the one running.
        std::uint16_t again = 0;
        if (!readRegister(prog_run, again, progio::request(10, dev))) {
            log("Communication error");
            return 1;
        }
        if (again == 0) {
            // The reserve program itself runs: it names itself.
            std::uint16_t type = 0;
            std::array<std::uint16_t, kNameRegisters> name{};
            if (!readRegister(flashreg::kPsType, type, progio::request(10, dev))) {
                log("Communication error");
                return 1;
            }
            reserve_ps_type = type;
            if (!readRegisters(flashreg::kProgName, name.data(), kNameRegisters, progio::request(10, dev))) {
                log("Communication error");
                return 1;
            }
            ReserveInfo r{type, {}};
            // Each name register carries one character in its low byte.
            for (std::uint16_t c : name) r.name += static_cast<char>(c & 0xFF);
            reserve = r;
        }
    }
    std::array<std::uint16_t, kInfWords1> inf{};
    if (!readRegisters(buf_inf(), inf.data(), kInfWords1, progio::request(10, dev))) {
        log("Communication error");
        return 1;
    }
    for (const std::string& line : infReportLines(inf.data(), run, reserve)) log(line);
    // run / 512 is the slot of the running program. For example, 0x0400 gives slot 2.
    const int running = run / 512;
    // INF word 5 is the boot slot that SLP writes. The set list shows the bound set of the running
    // slot, or no selection from slot 3 upward.
    selectIndex(CBSlpSec, inf[5]);
    selectIndex(CBSec, running);
    selectIndex(CBBP, running < kSlots ? inf[8 + kSlotWords1 * running] : -1);
    return 0;
}

int TProg::infa489(std::uint8_t nd) {
    // With no current device, the broadcast address is used.
    if (linkState() < 3)
        sconnect(progio::current() != 0 ? progio::current() : sensorcmd::kBroadcastAddress,
                 tcol::SearchMode::DeviceConnection, kWhoOperation);
    // Only logged: the reads below decide whether the report fails.
    if (linkState() < 3 || (nd != 0 && progio::current() != nd)) log("Error swiching to the flash mode");
    // A positive fl_nohartfsk marks a two-wire sensor, which has no INF report.
    if (dev_link && dev_link->fl_nohartfsk > 0) {
        log("Unable for 2 wire sensors");
        return 1;
    }
    const int dev = progio::current();
    const auto len = static_cast<std::uint16_t>(regmap::inf_len);
    // At least 65 words, so the report's fixed indices stay in range even when inf_len is shorter;
    // only len words are read.
    std::vector<std::uint16_t> inf(std::max<std::size_t>(len, 65), 0);
    std::uint16_t run = 0;
    if (!readRegisters(buf_inf(), inf.data(), len, {.attempts = 30, .priority = 0, .address = dev}) ||
        !readRegister(static_cast<std::uint16_t>(regmap::prog_run), run, progio::request(30, dev))) {
        log("Communication error");
        return 1;
    }
    if (inf[0] != kInfMarker) {
        log("Error reading INF");
        return 1;
    }
    // INF word 4 is the boot slot. Values of 3 and more leave the list and the stored slot
    // unchanged.
    if (inf[4] < kSlots) {
        selectIndex(CBSlpSec, inf[4]);
        setBootSec(inf[4]);
    }
    for (const std::string& line : infa489ReportLines(inf.data(), run)) log(line);
    return 0;
}

int GetBPTypes(std::uint16_t* desc, std::uint16_t* types) {
    GetFlashType();
    // types is zeroed first, so a failed read or an empty slot leaves type 0, which SBP reports as
    // a missing set. desc must hold 16 words and types 100.
    std::fill_n(types, kTypeCount, 0);
    const int dev = progio::current();
    std::uint16_t sector = 0;
    auto fail = [] {
        log("Communication error");
        return 1;
    };
    if (!readRegister(flashreg::kProgSect, sector, progio::request(3, dev))) return fail();
    // The first table describes the sets only while the running program's sector equals
    // ps_tab_sect.
    const std::uint16_t table = sector == ps_tab_sect ? flashreg::kTabPs1 : flashreg::kTabPs2;
    if (!readRegisters(table, desc, kDescriptorWords, progio::request(3, dev))) return fail();
    for (int k = 0; k < kSlots; ++k) {
        if (desc[1 + k] != 1) continue;
        std::array<std::uint16_t, kHeaderWords> header{};
        // Each header read gives its address write ten attempts and its other steps three.
        if (flashRead(sector, desc[5 + k], kHeaderWords, kHeaderTake, header.data(), {3, 10, 3, 3, 3}) != 0)
            return fail();
        types[k] = header[5];
    }
    return 0;
}

int TProg::SBP(std::uint16_t nd, std::uint16_t ns, std::uint16_t nbp, std::uint16_t bpTip) {
    if (currentGeneration()) {
        // The current generation sends the target sector ns unchanged as its slot, to the link's
        // current device rather than nd. bpTip 0 asks the sensor to check the set's type, and 1
        // does not.
        const int result =
            setbp489(static_cast<std::uint8_t>(progio::current()), static_cast<std::uint8_t>(ns),
                     static_cast<std::uint8_t>(nbp), bpTip == 0 ? 1 : 0);
        if (result == 0) commandLineDone();
        return result;
    }
    GetFlashType();
    log("========= Parameters Setting ========");
    if (linkState() < 3) sconnect(nd, tcol::SearchMode::DeviceConnection, kWhoSbp);
    if (linkState() < 3) return 1;
    // ns is a sector number; sector 4, for example, is slot 2.
    const int slot = ns / 2;
    // Unbinding (nbp 0) and a forced binding (bpTip 1) need no type check.
    bool bind = nbp == 0 || bpTip == 1;
    if (nbp != 0) {
        std::array<std::uint16_t, kInfWords1> inf{};
        if (!readRegisters(buf_inf(), inf.data(), kInfWords1, progio::request(10, nd))) {
            log("Communication error");
            return 1;
        }
        // The reserve slot with no required type falls back to the type the last report found.
        std::uint16_t required = inf[static_cast<std::size_t>(9 + kSlotWords1 * slot)];
        if (required == 0 && ns == 0) required = reserve_ps_type;
        std::array<std::uint16_t, kDescriptorWords> desc{};
        std::array<std::uint16_t, kTypeCount> types{};
        // GetBPTypes' result is not checked: after a failure every type is 0, and the set is
        // reported missing.
        GetBPTypes(desc.data(), types.data());
        const std::uint16_t setType = types[static_cast<std::size_t>(nbp - 1)];
        if (setType != 0 && setType != required && required != 0)
            log("Set of parameters version does not match  for this firmware");
        if (setType == 0) {
            log("Set of parameters for the " + std::to_string(nbp - 1) + " firmware does not exist");
            return kSetMissing;
        }
        // When the types differ and the binding is not forced, nothing is written, yet the call
        // returns 0.
        bind = bind || setType == required || required == 0;
    }
    if (bind) {
        auto fail = [] {
            log("Communication error");
            return 1;
        };
        // The set number goes into the slot's INF word 8 + 9 * slot; for slot 2, that is buf_inf +
        // 26.
        if (!writeRegister(static_cast<std::uint16_t>(buf_inf() + 8 + kSlotWords1 * slot), nbp,
                           progio::request(3, nd)))
            return fail();
        const CommandResult saved = sensorCommand(flashcmd::kSaveInf, 1, pauseFor(kSavePauseMs),
                                                  {.argumentAttempts = 3,
                                                   .codeAttempts = 5,
                                                   .readAttempts = 3,
                                                   .priority = 1,
                                                   .address = nd,
                                                   .beforeCode = [] {
                                                       platform::pauseWithMessages(kSavePauseMs);
                                                       return true;
                                                   }});
        if (!saved.ok()) return fail();
        const std::uint16_t answer = saved.value;
        // The extra pause keeps the sensor's save from being overlapped by the next request.
        platform::pauseWithMessages(kSavePauseMs);
        if (answer != 0) {
            // The sensor kept its old binding: not a completed command.
            log("Error writing INF");
            return kSensorAnswered + answer;
        }
        if (nbp != 0)
            log("Set of parameters from program " + std::to_string(nbp - 1) +
                " was associated with program " + std::to_string(slot));
        else
            log("Set of parameters for program " + std::to_string(slot) + " was disabled");
    }
    commandLineDone();
    return 0;
}

// Returns 1 when flash mode cannot be reached, 2 on a link error, 0 on done, else 1000 + answer.
int TProg::setbp489(std::uint8_t nd, std::uint8_t np, std::uint8_t nb, std::uint8_t check) {
    if (linkState() < 3) sconnect(nd, tcol::SearchMode::DeviceConnection, kWhoOperation);
    if (linkState() < 3) {
        log("Error swiching to the flash mode");
        return 1;
    }
    // The answer is read and logged whatever the wait for the end saw.
    if (notGiven(commandToItsEnd(nd, flashcmd::kBindSet, static_cast<std::uint16_t>(nb * 256 + np),
                                 [&] { return writeRegister(fl_rez2(), check, progio::request(10, nd)); }))) {
        log("Communication error");
        return 2;
    }
    std::uint16_t answer = 0;
    if (!readRegister(fl_rez(), answer, progio::request(10, nd))) {
        log("Communication error");
        return 2;
    }
    log(setbp489AnswerLine(answer, np, nb));
    return answer == sensorcmd::kDone ? 0 : kSensorAnswered + answer;
}

int TProg::MakeBP() {
    log("-sbp");
    if (linkState() < 3)
        sconnect(progio::current() != 0 ? progio::current() : sensorcmd::kBroadcastAddress,
                 tcol::SearchMode::DeviceConnection, kWhoMakeBp);
    if (linkState() < 3) return 1;
    // Not waited for: success means only that the code was written.
    if (!giveCode(progio::current(), flashcmd::kMakeSet)) {
        log("Communication error");
        return 1;
    }
    log("Set of parameters has been generated");
    commandLineDone();
    return 0;
}

void TProg::sbp2wire() {
    // A search connection (state 2) is enough for the two-wire sensor.
    if (linkState() < 2) sconnect(progio::current(), tcol::SearchMode::Search, kWhoOperation);
    if (linkState() < 2) {
        log("Communication error: sconnect");
        return;
    }
    // No address or priority is given, so the command's own defaults apply.
    const CommandOptions kTwoWire{.argumentAttempts = kTwoWireAttempts,
                                  .codeAttempts = kTwoWireAttempts,
                                  .readAttempts = kTwoWireReadAttempts};
    // The command's answer logged by ok/bad: true when it was read.
    auto run = [&](std::uint16_t code, std::optional<std::uint16_t> argument, const char* codeError,
                   const char* ok, const char* bad, std::function<bool()> beforeCode = nullptr) {
        CommandOptions options = kTwoWire;
        options.beforeCode = std::move(beforeCode);
        const CommandResult r = sensorCommand(code, argument, pauseFor(kTwoWireAnswerMs), options);
        if (r.failed == CommandResult::Failed::Argument) log("communication error: w,fl_rez=0");
        if (r.failed == CommandResult::Failed::Code) log(codeError);
        if (r.failed == CommandResult::Failed::Result) log("communication error: r fl_rez");
        // A sensor that answered but not with done is logged as the bad outcome, which still lets
        // the sequence go on.
        if (r.ok()) log(r.done() ? ok : bad);
        return r.ok();
    };
    // The three commands run in order, and the sequence stops at the first one whose answer was
    // not read. The last command's outcome is only logged.
    if (!run(flashcmd::kBindSet, 0, "communication error: set default param", "Set default params ok",
             "Set default params error"))
        return;
    // The restart comes between the cleared result and the command, which the restarted sensor
    // takes.
    const auto restartFirst = [] {
        if (!restartSensor(kTwoWireAttempts)) {
            log("communication error: w25,1");
            return false;
        }
        log("Waiting for reset...");
        platform::scaledPause(kTwoWireRestartMs);
        return true;
    };

    if (!run(flashcmd::kDefaultAmpLine, 0, "communication error: set def. ampln", "Set default amp. line ok",
             "Set default amp. line error", restartFirst))
        return;
    run(flashcmd::kSaveTwoWireBlock, 0, "communication error: sbp", "SBP ok", "SBP error");
}

int TProg::SLP(std::uint8_t nd, std::uint8_t sec, std::uint8_t lrcCheck) {
    if (currentGeneration()) {
        // The current generation takes the slot, sec / 2, as a regular boot setting, not a trial.
        const int result = slp489(nd, static_cast<std::uint8_t>(sec / 2), lrcCheck, false);
        if (result == 0) commandLineDone();
        return result;
    }
    log("-slp" + std::to_string(sec));
    log("");
    log("====== Setting boot program ======");
    GetFlashType();
    if (linkState() < 3) sconnect(nd, tcol::SearchMode::DeviceConnection, kWhoSlp);
    if (linkState() < 3) return 1;
    const int dev = progio::current();
    const int p = sec / 2;
    auto fail = [](int code) {
        log("Communication error");
        log("Boot setting error");
        return code;
    };
    // The sector sum is checked only for slot 1 or 2 and only when lrcCheck is 1. The reserve slot
    // is never checked.
    if (p != 0 && lrcCheck == 1) {
        std::array<std::uint16_t, kInfWords1> inf{};
        if (!readRegisters(buf_inf(), inf.data(), kInfWords1, progio::request(10, dev))) return fail(1);
        // The expected sum sits in INF word 15 + 9p; for slot 1, word 24.
        const std::uint16_t expected = inf[static_cast<std::size_t>(15 + kSlotWords1 * p)];
        // The state register is cleared first, so the 0x8000 read afterwards can only come from
        // this sum command.
        if (!writeRegister(flashreg::kSectRez, 0, progio::request(10, dev))) {
            log("Communication error");
            log("Загрузка программы с нового сектора не установлена");
            return 1;
        }
        if (!writeRegister(flashreg::kFlashSect, sectcode(static_cast<std::uint16_t>(2 * p)),
                           progio::request(10, dev)) ||
            !giveCode(dev, flashcmd::kSectorSum))
            return fail(1);
        std::uint16_t state = 0, sum = 0;
        if (!readRegister(flashreg::kSectRez, state, progio::request(10, dev))) return fail(1);
        // Any state other than 0x8000 means the sum is not ready, which gives 2. A mismatch gives
        // 3.
        if (state != 0x8000) {
            log("Error getting CRC");
            log("Boot setting error");
            return 2;
        }
        if (!readRegister(fl_rez(), sum, progio::request(10, dev))) return fail(1);
        if (sum != expected) {
            log("CRC does not match");
            log("Boot setting error");
            return 3;
        }
    }
    // INF word 5 is the boot slot that infa reads back.
    if (!writeRegister(static_cast<std::uint16_t>(buf_inf() + 5), static_cast<std::uint16_t>(p),
                       progio::request(10, dev)))
        return fail(1);
    // The boot program holds only once the sensor has saved its INF block.
    const CommandResult saved = sensorCommand(
        flashcmd::kSaveInf, 1, pauseFor(kSavePauseMs),
        {.argumentAttempts = 10, .codeAttempts = 10, .readAttempts = 10, .priority = 1, .address = dev});
    if (!saved.ok()) return fail(1);
    const std::uint16_t answer = saved.value;
    if (answer != 0) {
        log("Error writing INF");
        return kSensorAnswered + answer;
    }
    log("Program " + std::to_string(p) + " has been set as bootable");
    commandLineDone();
    return 0;
}

int TProg::slp489(std::uint8_t nd, std::uint8_t sec, std::uint8_t lrcCheck, bool fl_trial) {
    log("====== Setting boot program ======");
    if (linkState() < 3) sconnect(nd, tcol::SearchMode::DeviceConnection, kWhoOperation);
    if (linkState() < 3) {
        log("Error swiching to the flash mode");
        return 1;
    }
    // A finished command earlier left 256 in fl_rez2: the wait below must see this command's end.
    const CommandResult slp = commandToItsEnd(
        nd, fl_trial ? flashcmd::kConfirmTrial : flashcmd::kSetBoot,
        static_cast<std::uint16_t>(sec + (lrcCheck != 0 ? 256 : 0)),
        [&] {
            log("W sec OK");
            return writeRegister(fl_rez2(), 0, progio::request(10, nd));
        },
        [] { log("W f_SLP OK"); });
    // Returns 1 when flash mode cannot be reached, 2 on a link error, 3 when no end is seen within
    // the polls, 0 on done, else 1000 + answer.
    if (notGiven(slp)) {
        log("Communication error");
        return 2;
    }
    if (!slp.done()) {
        log("SLP timeout");
        return 3;
    }
    std::uint16_t answer = 0;
    if (!readRegister(fl_rez(), answer, progio::request(10, nd))) {
        log("Communication error");
        return 2;
    }
    log(slp489AnswerLine(answer, sec));
    return answer == sensorcmd::kDone ? 0 : kSensorAnswered + answer;
}

std::uint8_t TProg::resetDev(std::uint8_t nd) {
    log("=============== Reboot ===============");
    if (linkState() < 2) sconnect(nd, tcol::SearchMode::Search, kWhoResetSearch);
    if (linkState() < 2) {
        log("Connect the sensor");
        return 1;
    }
    // Not waited for: the sensor may restart before it answers.
    queueRestart(kRestartAttempts, 1);
    platform::scaledPause(kRestartPauseMs);
    // The sensor is searched for again after the pause, by the current address or by broadcast. A
    // failure may mean the restart took a new Modbus address.
    sconnect(progio::current() != 0 ? progio::current() : sensorcmd::kBroadcastAddress,
             tcol::SearchMode::Search, kWhoResetAgain);
    if (linkState() < 2) {
        log("Sensor does not answer, modbus address was possibly changed");
        return 1;
    }
    log("Reboot done");
    return 0;
}
