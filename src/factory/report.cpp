/*
 * Produces a sensor's final factory report. makerep runs checkUnit, which covers identity,
 * folders, the jumper, metrology, the current, the ZNM list, FZAG, DefConf, Bluetooth and the
 * stored number. It then takes the snapshots for each REG, including the zero-level check, applies
 * the finishing settings that were ticked, and always ends with saveReport. Report gathers the
 * file's lines and a status; a failing step calls fail, which clears ok and stops the chain.
 * reportFolder sets the unit's earlier report aside. saveReport then either drops it, puts it
 * back, or keeps a failed report in ".failed" beside a passed one.
 */
#include "factory/report.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "factory/man_io.h"
#include "factory/man_tables.h"
#include "factory/norm.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/textfile.h"

// The names of the default configurations, which the capture shows too.
std::string defConfName(int value);

namespace fs = std::filesystem;

namespace {

using sensorcmd::kDone;
// This is the value reportCurrent writes to set_current.
constexpr std::uint16_t kEightMilliamps = 8000;
// The pauses the sensor needs: a command's result, a restart, an SD card's start, the echo after
// a capture, a REG switch. They block without delivering messages.
constexpr int kCommandWaitMs = 300, kRestartMs = 2000, kSdTestMs = 2000, kSdOnMs = 3000, kEchoSettleMs = 5000,
              kRegSwitchMs = 500, kResaveMs = 500;
// The report check measures only beyond the near zone.
constexpr float kMinReportDistance = 600.0f;
// A report folder holding this file holds a complete report.
constexpr const char* kReportFile = "final_rep.txt";
// The last line of a passed report: the status it starts with, or the SD card's line where the
// window makes that the status.
constexpr const char* kPassedStatus = "<< OK >>";
// reportSd writes this line and holdsPassedReport recognises it, so the two must stay identical.
constexpr const char* kSdOnLine = "SD_ON=1, ok;";
// These are compared with reportFirmware(). Below its threshold, DefConf, Bluetooth and metrology
// are skipped, while the SD test fails.
constexpr int kFirmwareDefConf = 305, kFirmwareBluetooth = 306, kFirmwareOneMode = 323, kFirmwareSd = 337,
              kFirmwareMetrology = 344;

void restart() {
    restartSensor(manio::kAttempts);
}
// The report's message for a command that failed: nullptr when it did not.
const char* commandError(CommandResult::Failed failed, const char* readError) {
    // The failure is mapped by the stage at which the command broke off. A failed result read gets
    // the caller's own text, since each caller names the flag it reads.
    switch (failed) {
        case CommandResult::Failed::Argument:
            return "ERROR: write FL_rez = 0";
        case CommandResult::Failed::BeforeCode:
        case CommandResult::Failed::Code:
            return "ERROR: write FL_MY";
        case CommandResult::Failed::Result:
            return readError;
        case CommandResult::Failed::Nothing:
            break;
    }
    return nullptr;
}
// Upper-cases Latin and Windows-1251 Cyrillic letters: 0xE0..0xFF drop by 32 to 0xC0..0xDF, and ё
// becomes Ё. Every other byte is left as it is.
char upper1251(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    if (c >= 0xE0) return static_cast<char>(c - 32);  // а..я
    if (c == 0xB8) return static_cast<char>(0xA8);    // ё
    return static_cast<char>(c);
}
// The line is converted to cp1251 so that Cyrillic compares in code-page order, without regard to
// case.
std::string sortKey(const std::string& line) {
    std::string k = platform::utf8ToCp1251(line);
    for (char& c : k) c = upper1251(static_cast<unsigned char>(c));
    return k;
}
// Each word gives its low byte first and then its high byte, so 0x4241 yields "AB".
std::string wordChars(const std::uint16_t* words, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        for (const unsigned char b :
             {static_cast<unsigned char>(words[i] & 0xFF), static_cast<unsigned char>(words[i] >> 8)})
            bytes.push_back(static_cast<char>(b));
    }
    return platform::cp1251ToUtf8(bytes);
}

}  // namespace

// This is the zero-level tolerance in the distance's units. The tests are checked in order and the
// first that matches decides.
double reportZeroTolerance(int model) {
    if (devmodel::among(devmodel::kWideNsp, model)) return 1.0;
    if (model == 25 || model == 26) return 2.0;
    if (model == 39 || model == 44) return 4.0;
    return 3.0;
}

bool reportChecksBluetooth(int model) {
    static constexpr int kModels[] = {8,  10, 11, 12, 13, 16, 17, 20, 21, 23, 24, 25, 26, 27,
                                      28, 29, 30, 31, 32, 33, 34, 39, 40, 41, 42, 43, 44};
    return devmodel::among(kModels, model);
}

std::vector<std::string> updateZnm(std::vector<std::string> lines, const std::string& now,
                                   const std::string& model, int znum, int vnum, bool& damaged) {
    // A non-empty file of fewer than four lines lacks the three header lines plus one unit; it is
    // reported as damaged and rebuilt from scratch.
    damaged = !lines.empty() && lines.size() < 4;
    if (damaged) lines.clear();
    const std::string unit = platform::Format("ZN %d : VN %d;", znum, vnum);
    // A new list has a date line, a model line, a count of 1 and this unit's line.
    if (lines.empty()) return {" " + now, " " + model, " Количество = 1 шт.", unit};
    lines[0] = " " + now;
    const std::string mine = platform::Format("VN %d;", vnum);
    lines.erase(std::remove_if(lines.begin() + 3, lines.end(),
                               [&](const std::string& l) { return l.find(mine) != std::string::npos; }),
                lines.end());
    // The count is the unit lines left plus the new one. For example, three header lines and two
    // units of which one is this unit leave 4 lines after the erase, giving 4 - 3 + 1 = 2.
    lines[2] = platform::Format(" Количество = %d шт.", static_cast<int>(lines.size()) - 3 + 1);
    lines.push_back(unit);
    // The whole list is sorted by cp1251 upper-case key. A header line starts with a space, which
    // keeps it ahead of every "ZN" line.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) { return sortKey(a) < sortKey(b); });
    return lines;
}

std::string reportFzagLine(const std::uint16_t* words, int count) {
    return "FZAG: " + wordChars(words, count);
}

namespace factory {

// Returning false lets callers write `return rep.fail(...)`. The latest failure's text becomes the
// status.
bool Report::fail(const std::string& text) {
    status = text;
    ok = false;
    return false;
}

// The line goes both to the report file's lines and to the operator's memo.
void Report::both(const std::string& line) {
    lines.push_back(line);
    st.memo(line);
}

int reportFirmware() {
    // The firmware comes from the link object's VerBP when one exists, and from currentVerBP
    // otherwise.
    return dev_link ? dev_link->VerBP : currentVerBP();
}

bool reportIdentity(Report& rep, Identity& id) {
    // The four reads are made in this order, and the first one to fail names the status.
    if (!readRegister(regmap::znum, id.znum, manio::kMapped)) return rep.fail("ERROR: read ZNum");
    if (!readRegister(regmap::vnum, id.vnum, manio::kMapped)) return rep.fail("ERROR: read VNum");
    if (!readRegister(regmap::Ver1, id.ver1, manio::kMapped)) return rep.fail("ERROR: read Ver1");
    if (!readRegister(regmap::tip, id.tip, manio::kMapped)) return rep.fail("ERROR: read TIP");
    rep.both(platform::Format("%s ZNum = %d; VNum = %d;", nowText(), id.znum, id.vnum));
    rep.both(platform::Format("Tip = %s; VBP = %d; Ver1 = %d", rep.st.modelFolder(id.model()),
                              reportFirmware(), id.ver1));
    return true;
}

bool reportFolder(Report& rep, const std::string& dir) {
    // The unit's last complete report stays whole until the new one is saved. A folder set aside
    // already means a run ended before its save: the folder it left holds no report, and the one
    // set aside is still the last complete report.
    const fs::path existing = findExisting(dir);
    const fs::path aside = findExisting(existing.string() + ".previous");
    // The normalised copies the report set aside had, as the runs after it replace them.
    const fs::path copies = findExisting(existing.string() + ".copies");
    std::error_code ec;
    const bool asideKept = fs::is_directory(aside, ec);
    // A run cut short left the report set aside and, kept beside it, the copies it replaced: the
    // copies on disk are the cut run's by now, and the ones kept are the set-aside report's.
    bool cutShort = asideKept;
    // With a complete report in place, or nothing set aside, the existing folder replaces whatever
    // was set aside before. With an incomplete folder next to a set-aside report, the incomplete
    // folder is deleted and the set-aside report is kept.
    if (fs::is_directory(existing, ec)) {
        const bool complete = fs::is_regular_file(findExisting((existing / kReportFile).string()), ec);
        cutShort = asideKept && !complete;
        if (cutShort) {
            fs::remove_all(existing, ec);
        } else {
            fs::remove_all(aside, ec);
            fs::rename(existing, aside, ec);
        }
        if (ec) return rep.fail("ERROR: Could not create " + dir);
        rep.setAside = aside;
    } else if (asideKept) {
        rep.setAside = aside;
    }
    // The copies of a finished earlier cycle are dropped. After a cut run they are kept, so that a
    // restore brings back the set-aside report's copies.
    if (!cutShort) fs::remove_all(copies, ec);
    // Replaced copies are recorded only when there is a set-aside report for them to go back with.
    if (rep.setAside) rep.replacedCopies.setStore(copies);
    const std::optional<fs::path> made = folderMade(dir);
    if (!made) return rep.fail("ERROR: Could not create " + dir);
    rep.folder = made->string();
    return true;
}

bool reportJumper(Report& rep) {
    std::uint16_t v = 0;
    if (!readRegister(regmap::fl_swc, v, manio::kMapped)) return rep.fail("R fl_swc: ERROR");
    // A nonzero fl_swc fails the report; it is not corrected.
    if (v != 0) return rep.fail("ERROR: включён джампер \"Резервная программа\"");
    return true;
}

bool report3dView(Report& rep, std::string& anglesLine) {
    if (!writeRegister(regmap::d3_modeview, 2, manio::kMapped)) return rep.fail("ERROR: d3_modeview,2");
    rep.st.memo("W d3_modeview,2 ok;");
    std::uint16_t a[4] = {};
    // These are the four words after beam_angles, which hold the angles of beams 2..5. A
    // beam_angles of 0 means the register is absent, and that is treated as a failed read.
    if (regmap::beam_angles == 0 || !readRegisters(regmap::beam_angles + 1, a, 4, manio::kMapped))
        return rep.fail("ERROR: read angles");
    // The words are cast to int16_t so that negative angles print with their sign.
    anglesLine = platform::Format("Angles 2..5 = (%2d,%2d,%2d,%2d)", static_cast<std::int16_t>(a[0]),
                                  static_cast<std::int16_t>(a[1]), static_cast<std::int16_t>(a[2]),
                                  static_cast<std::int16_t>(a[3]));
    rep.st.memo(anglesLine);
    return true;
}

bool reportMetrology(Report& rep, int ver) {
    if (ver < kFirmwareMetrology) return true;
    Station& st = rep.st;
    st.memo("!!!! Проверка set_metrolog !!!!");
    std::uint16_t v = 0;
    if (!readRegister(regmap::set_metrolog, v, manio::kMapped)) return rep.fail("ERROR: read set_metrolog");
    // Only a nonzero set_metrolog goes through the sequence: restart, clear, SBP save, restart.
    if (v == 0) return true;
    st.memo("    RESET...");
    restart();
    st.pause(kRestartMs, false);
    if (!writeRegister(regmap::set_metrolog, 0, manio::kMapped)) return rep.fail("ERROR: w set_metrolog");
    // Any nonzero SBP result counts as a failed save.
    if (st.sbp() != 0) {
        st.memo("ERROR: set_metrolog SBP fail");
        return rep.fail("ERROR: set_metrolog SBP fail");
    }
    st.memo("w set_metrolog = 0 ok; SBP ok");
    restart();
    st.memo("    RESET...");
    st.pause(kRestartMs, false);
    return true;
}

bool reportCurrent(Report& rep) {
    if (!writeRegister(regmap::set_current, kEightMilliamps, manio::kMapped))
        return rep.fail("ERROR: w set_current");
    rep.st.memo("8mA ok;");
    return true;
}

bool reportZnum(Report& rep, const std::string& cmpDir, const fs::path& normDir, const std::string& model,
                const Identity& id) {
    const std::optional<fs::path> cmp = folderMade(cmpDir);
    if (!cmp) return rep.fail("ERROR: Could not create " + cmpDir);
    const std::string line = platform::Format("%s > ZNUM = %d;", nowText(), id.znum);
    // znum.txt is overwritten with a single line for this unit.
    if (!platform::writeTextLines(*cmp / "znum.txt", {line}))
        return rep.fail("ERROR: write " + cmpDir + "/znum.txt");

    const fs::path file = findExisting((normDir / "ZNM.txt").string());
    std::vector<std::string> lines;
    // The read's result is ignored: a missing file leaves `lines` empty, and updateZnm then starts
    // a new list.
    platform::readTextLines(file, lines);
    bool damaged = false;
    lines = updateZnm(std::move(lines), nowText(), model, id.znum, id.vnum, damaged);
    if (damaged) rep.st.memo("Ошибка в " + file.string());
    if (!platform::writeTextLines(file, lines)) return rep.fail("ERROR: write " + file.string());
    return true;
}

bool reportFzag(Report& rep, int waitMs) {
    // A 256 left by an earlier command is not taken for this one's.
    const CommandResult r = sensorCommand(sensorcmd::kLoadConfig, 0, manio::manWait(waitMs, false));
    if (const char* error = commandError(r.failed, "ERROR: read fl_rez")) return rep.fail(error);
    // A result other than kDone means the sensor holds no FZAG. That is noted in the report and is
    // not a failure.
    if (r.value != kDone) {
        rep.both("FZAG отсутствует");
        return true;
    }
    std::uint16_t words[10] = {};
    // The name is read from the ten words starting four past buf_param.
    if (regmap::buf_param == 0 || !readRegisters(regmap::buf_param + 4, words, 10, manio::kMapped))
        return rep.fail("ERROR: read buf_param");
    rep.both(reportFzagLine(words, 10));
    return true;
}

bool reportDefConf(Report& rep, int ver) {
    if (ver < kFirmwareDefConf) return true;
    std::uint16_t v = 0;
    if (!readRegister(regmap::DefConf, v, manio::kMapped)) return rep.fail("ERROR: read DefConf");
    rep.both("DefConf = " + defConfName(v));
    return true;
}

bool reportBluetooth(Report& rep, const Identity& id, const BluetoothCheck& check) {
    std::uint16_t v = 0;
    if (!readRegister(regmap::NumBlueTooth, v, manio::kMapped)) return rep.fail("ERROR: read NumBlueTooth");
    // The order decides: a match passes, a mismatch is renamed when ticked, otherwise fails when
    // mismatchFails is set, and otherwise is only noted. checkUnit passes false for mismatchFails.
    if (v == id.znum) {
        rep.both(platform::Format("NumBlueTooth = %d : OK;", v));
    } else if (check.rename) {
        // A missing setBTName and a nonzero return both fail the report.
        if (!check.setBTName || check.setBTName(true) != 0) return rep.fail("ERROR: SetBlueTooth Name");
        rep.both("SetBTName > OK");
    } else if (check.mismatchFails) {
        return rep.fail(platform::Format("ERROR: NumBlueTooth = %d", v));
    } else {
        rep.both(platform::Format("NumBlueTooth = %d; No checkbox", v));
    }
    return true;
}

bool reportStoredZnum(Report& rep) {
    const CommandResult r =
        sensorCommand(sensorcmd::kStoredFactoryNumber, 0, manio::manWait(kCommandWaitMs, false));
    if (const char* error = commandError(r.failed, "ERROR: read FL_REZ")) return rep.fail(error);
    const std::uint16_t v = r.value;
    // A stored value of 0 means no factory number has been written.
    rep.both(v == 0 ? std::string("ZNUM: Не прописан") : platform::Format("ZNUM: %d;", v));
    return true;
}

void snapshotsAndZeroLevel(Report& rep, const SnapshotPlan& plan, const std::string& normDir,
                           std::uint16_t vnum, std::uint16_t savedNks) {
    Station& st = rep.st;
    const RunState& run = st.run;
    TFotFile* f = st.monitor().snapshot();
    // The REG range is inclusive. checkUnit's caller plans 1..5, or a single REG for models 22 and
    // 11.
    for (int r = plan.first; r <= plan.last; ++r) {
        if (f) f->SetPath(rep.folder);
        if (!writeRegister(regmap::reg_w, static_cast<std::uint16_t>(r), manio::kMapped))
            return void(rep.fail("Ошибка записи REG"));
        st.pause(kRegSwitchMs, false);
        // fl_fotpar is set again before every shot.
        fl_fotpar = true;
        // A failed shot leaves the previous REG's snapshot in the object: it is never filed under
        // this REG.
        const Station::Shot shot = f ? st.takeShot(0) : Station::Shot::Failed;
        // A capture the run was stopped in files nothing: the stopped report says so.
        if (shot == Station::Shot::Dropped) return void(rep.fail("Aborted by user"));
        if (shot != Station::Shot::Filed)
            return void(rep.fail(platform::Format("ERROR: capture REG = %d", r)));
        const std::string regDir = platform::Format("%s/r%d", normDir, r);
        const std::optional<fs::path> folder = folderMade(regDir);
        if (!folder) return void(rep.fail("ERROR: could not create " + regDir));
        f->SetPath(folder->string());
        // The unit's copy from its last report comes back if this one does not pass.
        rep.replacedCopies.keep(*folder / ("ZAP" + std::to_string(vnum) + ".FOT"));
        if (f->WriteToFile(vnum) != 0)
            return void(
                rep.fail(platform::Format("ERROR: could not write %s/ZAP%d.FOT", folder->string(), vnum)));

        // The zero-level check runs on the plan's REG only, and only when the report distance
        // man_lrep is over 600.
        if (r != plan.zeroLevelReg || run.man_lrep <= kMinReportDistance) continue;
        if (run.man_tip == 11) {
            // For model 11, soft configuration 3 must be set and saved with SBP before the echo is
            // captured.
            if (!plan.setSoftConfReg || plan.setSoftConfReg(3, 1) != 0 || st.sbp() != 0) {
                st.memo("ERROR: set_metrolog SBP fail");
                return void(rep.fail("ERROR: set_metrolog SBP fail"));
            }
            st.log("Soft_conf = 3 ok");
        }
        if (!writeRegister(regmap::nks2_w, 3, manio::kMapped)) return void(rep.fail("Ошибка записи nks2"));
        if (!writeRegister(regmap::usil, 0, manio::kMapped)) return void(rep.fail("Ошибка записи usil"));
        CaptureFirstEcho();
        st.pause(kEchoSettleMs, false);
        // An invalid model gives row -1, which reads element 0 of flangeW.
        const int row = validModelCode(run.man_tip) ? getdevindexbycode(run.man_tip) : -1;
        const double lref = st.tables.flangeW[static_cast<std::size_t>(row + 1)] + run.man_lrep;
        std::uint16_t d[2] = {};
        // The distance is register 0 on every firmware.
        if (!readRegisters(regmap::l_dist, d, 2)) {
            rep.fail("Ошибка чтения L");
            continue;
        }
        // The distance arrives as two words, high word first, in tenths. For example, d = {1, 200}
        // gives (65536 + 200) / 10 = 6573.6.
        const double l = (d[0] * 65536.0 + d[1]) / 10.0;
        // The comparison is strict: with a tolerance of 3.0, a dl of exactly 3.0 fails.
        const bool within = std::fabs(l - lref) < reportZeroTolerance(run.man_tip);
        const std::string line = std::string(within ? "zl0: OK > " : "zl0: FAIL >") +
                                 platform::Format("L=%5.1f; LRef=%5.1f; dl = %4.1f", l, lref, l - lref);
        rep.lines.push_back(line);
        st.log(line);
        // A failure here does not end the loop, and nks2 is still put back.
        if (!within) rep.fail(line);
        if (!writeRegister(regmap::nks2_w, savedNks, manio::kMapped))
            return void(rep.fail("Ошибка записи nks2"));
    }
}

bool reportSnapshots(Report& rep, const SnapshotPlan& plan, const std::string& normDir, std::uint16_t vnum,
                     int ver) {
    std::uint16_t oneMode = 0;
    // One-mode is switched off for the shots and written back afterwards, but only when it was on.
    if (ver >= kFirmwareOneMode) {
        if (!readRegister(regmap::fl_onemode, oneMode, manio::kMapped))
            return rep.fail("ERROR: read fl_OneMode");
        rep.lines.push_back(platform::Format("fl_onemode = %d;", oneMode));
        if (oneMode != 0 && !writeRegister(regmap::fl_onemode, 0, manio::kMapped))
            return rep.fail("ERROR: write fl_onemode");
    }
    std::uint16_t savedReg = 0, savedNks = 0, savedSl0 = 0;
    if (!readRegister(regmap::reg, savedReg, manio::kMapped)) return rep.fail("Ошибка чтения REG");
    if (!readRegister(regmap::nks2_w, savedNks, manio::kMapped)) return rep.fail("Ошибка чтения nks");
    if (!readRegister(regmap::num_sl0, savedSl0, manio::kMapped)) return rep.fail("Ошибка чтения num_sl0");
    // num_sl0 is set to 1 for the duration of the shots.
    if (!writeRegister(regmap::num_sl0, 1, manio::kMapped)) return rep.fail("Ошибка записи REG");

    // A snapshot that failed ends the loop with its status; the sensor is still put back.
    snapshotsAndZeroLevel(rep, plan, normDir, vnum, savedNks);

    // The restores run after a failed shot as well. A failed restore replaces that shot's status
    // with its own.
    if (!writeRegister(regmap::num_sl0, savedSl0, manio::kMapped))
        return rep.fail("Ошибка восстановления num_sl0");
    if (!writeRegister(regmap::reg_w, savedReg, manio::kMapped)) return rep.fail("Ошибка записи REG");
    if (ver >= kFirmwareOneMode && oneMode != 0 &&
        !writeRegister(regmap::fl_onemode, oneMode, manio::kMapped))
        return rep.fail("ERROR: write fl_onemode");
    return true;
}

bool reportHart(Report& rep) {
    std::uint16_t v = 0;
    // Without a switch register, v stays 0 and HART is switched on in software.
    if (regmap::is_hart_switch != 0 && !readRegister(regmap::is_hart_switch, v, manio::kMapped))
        return rep.fail("ERROR: r is_hart_switch");
    // A value other than 0 or 1 does neither.
    if (v == 1) rep.both("Hardware HART switch detected");
    if (v == 0) {
        if (!writeRegister(regmap::set_HART, 1, manio::kMapped)) return rep.fail("ERROR: w set_HART");
        if (rep.st.sbp() != 0) return rep.fail("ERROR: set_HART SBP fail");
        rep.st.memo("SBP");
        rep.both("Set HART ok;");
    }
    return true;
}

bool reportSd(Report& rep, int ver, bool successIsStatus) {
    Station& st = rep.st;
    if (ver < kFirmwareSd) {
        rep.lines.push_back("SD test ERROR: vbp < 337");
        return rep.fail("SD test ERROR: vbp < 337");
    }
    // The wait given to the command notes the write in the memo and pauses kSdTestMs before the
    // result is read.
    const CommandResult sd = sensorCommand(sensorcmd::kSdTest, 0, [&st] {
        st.memo("W fl_my,sdfr ok;");
        st.pause(kSdTestMs, false);
    });
    // Failures to write the argument or the code count as communication errors. Any other failure
    // is in reading the result.
    if (sd.failed == CommandResult::Failed::Argument || sd.failed == CommandResult::Failed::Code)
        return rep.fail("ERROR: communication err on sd test");
    if (!sd.ok()) return rep.fail("ERROR: read fl_rez on sd test");
    const std::uint16_t v = sd.value;
    if (v != kDone) return rep.fail(platform::Format("SD test fail : %d;", v));
    if (!writeRegister(regmap::sd_on, 1, manio::kMapped)) return rep.fail("ERROR: w sd_on");
    st.pause(kSdOnMs, false);
    if (st.sbp() != 0) {
        rep.lines.push_back("ERROR: SD_ON=1, SBP FAIL");
        return rep.fail("ERROR: SD_ON=1, SBP FAIL");
    }
    rep.both(kSdOnLine);
    // With successIsStatus set, the SD line becomes the last line, which holdsPassedReport also
    // accepts as a pass.
    if (successIsStatus) rep.status = kSdOnLine;
    return true;
}

bool reportMetrologyOn(Report& rep, int ver) {
    if (ver < kFirmwareMetrology) return true;
    Station& st = rep.st;
    std::uint16_t v = 0;
    st.memo(readRegister(regmap::fl_metrolog, v, manio::kMapped)
                ? platform::Format("    R fl_metrolog= %d;", v)
                : std::string("    R fl_metrolog FAIL"));
    if (!writeRegister(regmap::set_metrolog, 1, manio::kMapped)) return rep.fail("ERROR  w set_metrolog = 1");
    // A failed first save gets one retry after kResaveMs. Only the second result decides.
    if (st.sbp() == 0) {
        rep.both("w set_metrolog = 1 ok; SBP : ok;");
        return true;
    }
    st.pause(kResaveMs, false);
    if (const int again = st.sbp(); again != 0) {
        const std::string line = platform::Format("ERROR2: set_metrolog = 1, SBP = %d", again);
        rep.both(line);
        return rep.fail(line);
    }
    rep.both("!!!w2 set_metrolog = 1 ok; SBP : ok;");
    return true;
}

bool reportFsk(Report& rep, std::uint8_t port, const std::function<bool(std::uint8_t)>& fskcheck) {
    // A true return from fskcheck means the test failed. A missing check also fails.
    if (!fskcheck || fskcheck(port)) return rep.fail("Error: test_fsk");
    rep.both("FSK ok;");
    return true;
}

fs::path failedReportFolder(const std::string& reportFolder) {
    return findExisting(reportFolder + ".failed");
}

bool holdsPassedReport(const fs::path& folder) {
    std::vector<std::string> lines;
    std::error_code ec;
    const fs::path file = findExisting((folder / kReportFile).string());
    if (!fs::is_regular_file(file, ec) || !platform::readTextLines(file, lines) || lines.empty())
        return false;
    // saveReport appends the status as the last line. A passed report therefore ends in "<< OK
    // >>", or in the SD line when that was made the status.
    return lines.back() == kPassedStatus || lines.back() == kSdOnLine;
}

namespace {

// A report that did not pass, saved beside the unit's passed report: its folder (with the
// snapshots it took) becomes the failed report's folder, replacing an earlier one, and the passed
// report goes back in its place with the normalised copies it had.
bool saveBeside(Report& rep, const fs::path& passed, const std::string& dir, std::string& error) {
    std::error_code ec;
    // home is this run's folder, or the unit's existing one when the run ended before its folder
    // was made.
    const fs::path home = rep.folder.empty() ? findExisting(dir) : fs::path(rep.folder);
    const fs::path failed = failedReportFolder(home.string());
    fs::remove_all(failed, ec);
    ec.clear();
    // Moving the run's own folder keeps the snapshots it took. When home is the passed report's
    // own folder, that folder is not moved.
    if (!rep.folder.empty() && passed != home) {
        fs::rename(home, failed, ec);
        if (ec) error = ec.message();
    }
    // folderMade creates the failed folder when no rename produced it.
    bool saved = !ec && folderMade(failed.string()) &&
                 platform::writeTextLines(failed / kReportFile, rep.lines, &error);
    // The passed report goes back into home only when it was not there already.
    if (passed != home) {
        ec.clear();
        fs::remove_all(home, ec);
        fs::rename(passed, home, ec);
        if (ec) {
            // The passed report stays where it was set aside, whole; the operator is told where.
            rep.st.memo("ERROR: " + passed.string() + " not put back: " + ec.message());
            saved = false;
        }
    }
    // The normalised copies that this run overwrote are restored, along with the passed report.
    rep.replacedCopies.restore();
    rep.folder = failed.string();
    return saved;
}

}  // namespace

bool saveReport(Report& rep, const std::string& dir, bool banner) {
    Station& st = rep.st;
    // The status goes in as the report's last line; holdsPassedReport reads it later.
    rep.lines.push_back(rep.status);
    st.memo(rep.status);
    st.memo("");
    if (banner && !rep.ok) st.memo("!!!!!!!!!  FAIL - read report  !!!!!!");
    std::string error;
    // The unit's passed report: set aside by this run, or still in place when the run ended
    // before its folder was made.
    std::optional<fs::path> passed;
    // A set-aside report is used only if it passed. Without one, and with no folder made yet, the
    // report still in place is checked.
    if (rep.setAside && holdsPassedReport(*rep.setAside))
        passed = *rep.setAside;
    else if (!rep.setAside && rep.folder.empty() && holdsPassedReport(findExisting(dir)))
        passed = findExisting(dir);
    // A report that did not pass never replaces a passed one: it goes beside it instead.
    if (!rep.ok && passed) {
        const std::string home = rep.folder.empty() ? findExisting(dir).string() : rep.folder;
        const bool saved = saveBeside(rep, *passed, dir, error);
        if (saved) {
            st.memo("The report did not pass: saved in " + rep.folder + "; the last passed report stays in " +
                    home);
        } else {
            st.memo("ERROR: final_rep.txt not saved " + error);
        }
        return saved;
    }
    // A report that ended before its folder was known goes to the unit's usual place.
    if (rep.folder.empty()) {
        if (const auto made = folderMade(dir)) rep.folder = made->string();
    }
    // A folder that could not be made leaves saved false.
    const bool saved = !rep.folder.empty() &&
                       platform::writeTextLines(fs::path(rep.folder) / kReportFile, rep.lines, &error);
    std::error_code ec;
    // A successful save discards the set-aside report. A failed save deletes whatever was written
    // and renames the set-aside report back into its place.
    if (rep.setAside) {
        if (saved) {
            fs::remove_all(*rep.setAside, ec);
        } else {
            // Without a new report the old one goes back in its place.
            fs::remove_all(rep.folder, ec);
            fs::rename(*rep.setAside, rep.folder, ec);
        }
    }
    if (saved) {
        // The report in place is newer than a failed one kept beside an earlier passed report.
        fs::remove_all(failedReportFolder(rep.folder), ec);
    } else {
        st.memo("ERROR: final_rep.txt not saved " + error);
    }
    // The normalised copies follow the report in place: the earlier ones come back with it.
    if (!saved && rep.setAside) {
        rep.replacedCopies.restore();
    } else {
        // After a save, or when nothing was set aside, the record of replaced copies is dropped
        // and the current copies stay.
        rep.replacedCopies.clear();
    }
    return saved;
}

namespace {

// The unit's report folder; man_tip is known once the checks have read the model.
std::string unitReportDir(const Station& st) {
    return st.Get_Dir(st.run.man_dir, "", st.run.man_vnum, 4, 0, st.run.man_tip, 0, 0) + "/CMP/rep";
}

// The sensor as the line finishes it: who it is, its folders and files, its mode, its names.
bool checkUnit(Report& rep, const ReportOptions& o, Identity& id, int& ver, std::optional<fs::path>& norm) {
    Station& st = rep.st;
    RunState& run = st.run;
    if (!reportIdentity(rep, id)) return false;
    // man_tip must be set before unitReportDir, which uses it to build the folder.
    run.man_tipword = id.tip;
    run.man_tip = id.model();
    rep.lines.push_back("");
    ver = reportFirmware();
    const std::string model = st.modelFolder(run.man_tip);
    if (!reportFolder(rep, unitReportDir(st))) return false;
    const std::string normDir = run.man_dir + "/Нормированные/" + model;
    norm = folderMade(normDir);
    if (!norm) return rep.fail("ERROR: Could not create " + normDir);
    if (!reportJumper(rep)) return false;
    // The 3D view check is made for model k3d only. The angles line goes only to the memo.
    if (std::string angles; run.man_tip == devmodel::k3d && !report3dView(rep, angles)) return false;
    // Multi-beam models skip the metrology reset.
    if (!devmodel::isMultiBeam(run.man_tip) && !reportMetrology(rep, ver)) return false;
    if (!reportCurrent(rep)) return false;
    const std::string cmpDir = st.Get_Dir(run.man_dir, "CMP", run.man_vnum, 2, 0, run.man_tip, 0, 0);
    if (!reportZnum(rep, cmpDir, *norm, model, id)) return false;
    if (!reportFzag(rep, kCommandWaitMs) || !reportDefConf(rep, ver)) return false;
    // Bluetooth is checked only for the listed models, and only on firmware from
    // kFirmwareBluetooth on.
    if (reportChecksBluetooth(run.man_tip) && ver >= kFirmwareBluetooth &&
        !reportBluetooth(rep, id, {run.man_ops.test(opBTName), false, o.setBTName}))
        return false;
    // The sequencer's own naming step comes after this one.
    run.man_ops.reset(opBTName);
    return reportStoredZnum(rep);
}

// The finishing settings the operator ticked.
bool finishUnit(Report& rep, const ReportOptions& o, int ver) {
    if (o.setHart && !reportHart(rep)) return false;
    if (o.sdOn && !reportSd(rep, ver)) return false;
    if (o.metrology && !devmodel::isMultiBeam(rep.st.run.man_tip) && !reportMetrologyOn(rep, ver))
        return false;
    if (o.fsk && !reportFsk(rep, o.fskPort, o.fskcheck)) return false;
    return true;
}

}  // namespace

StepResult makerep(Station& st, const ReportOptions& o) {
    Report rep(st);
    const auto checks = [&] {
        Identity id;
        int ver = 0;
        std::optional<fs::path> norm;
        if (!checkUnit(rep, o, id, ver, norm)) return false;
        CaptureFirstEcho();
        SnapshotPlan plan;
        // Model 22 takes only REG 5 and model 11 only REG 1; the rest take REG 1 to 5.
        plan.first = st.run.man_tip == 22 ? 5 : 1;
        plan.last = st.run.man_tip == 11 ? 1 : 5;
        // An invalid chosen model gives REG 0. Since the shots start at REG 1, that REG is never
        // reached and no zero-level check runs.
        plan.zeroLevelReg = validModelCode(o.chosenModel) ? man_workur[o.chosenModel].reg : 0;
        plan.setSoftConfReg = o.setSoftConfReg;
        if (!reportSnapshots(rep, plan, norm->string(), id.vnum, ver)) return false;
        return finishUnit(rep, o, ver);
    };
    // The checks' result is carried in rep.ok. The report is saved whether they passed or not.
    checks();
    // The step fails when the save fails or when the report did not pass.
    if (!saveReport(rep, unitReportDir(st))) return StepResult::Failed;
    return rep.ok ? StepResult::Done : StepResult::Failed;
}

}  // namespace factory
