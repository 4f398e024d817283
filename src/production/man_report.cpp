// The final check of a finished sensor and its report: identity, jumper, metrology and current
// output, the factory number in znum.txt and ZNM.txt, the configuration name, default
// configuration, Bluetooth module and stored factory number, one normalised snapshot per REG
// with the zero-level check, and the finishing settings the operator ticked. Also the record of
// the configuration name the sensor holds (fzag.txt).
#include "production/man_report.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/form5.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "production/man_norm.h"

namespace fs = std::filesystem;

namespace {

using sensorcmd::kDone;
constexpr std::uint16_t kEightMilliamps = 8000;
// The pauses the sensor needs: a command's result, a restart, an SD card's start, the echo after
// a capture, a REG switch. They block without delivering messages.
constexpr int kCommandWaitMs = 300, kNameCommandWaitMs = 500, kRecordCommandWaitMs = 150, kRestartMs = 2000,
              kSdTestMs = 2000, kSdOnMs = 3000, kEchoSettleMs = 5000, kRegSwitchMs = 500, kResaveMs = 500;
// The report check measures only beyond the near zone.
constexpr float kMinReportDistance = 600.0f;
constexpr int kFirmwareDefConf = 305, kFirmwareBluetooth = 306, kFirmwareOneMode = 323, kFirmwareRecord = 335,
              kFirmwareSd = 337, kFirmwareMetrology = 344;
constexpr int kRecordVer1 = 30;

void restart() {
    restartSensor(manio::kAttempts);
}
// The report's message for a command that failed: nullptr when it did not.
const char* commandError(CommandResult::Failed failed, const char* readError) {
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
int firmware() {
    return dev_link ? dev_link->VerBP : currentVerBP();
}
int saveBlock() {
    return Form7 ? Form7->sbp() : 1;
}
char upper1251(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    if (c >= 0xE0) return static_cast<char>(c - 32);  // а..я
    if (c == 0xB8) return static_cast<char>(0xA8);    // ё
    return static_cast<char>(c);
}
std::string sortKey(const std::string& line) {
    std::string k = platform::utf8ToCp1251(line);
    for (char& c : k) c = upper1251(static_cast<unsigned char>(c));
    return k;
}
std::string wordChars(const std::uint16_t* words, int count, bool keepFiller) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        for (const unsigned char b :
             {static_cast<unsigned char>(words[i] & 0xFF), static_cast<unsigned char>(words[i] >> 8)})
            if (keepFiller || (b != 0 && b != ' ')) bytes.push_back(static_cast<char>(b));
    }
    return platform::cp1251ToUtf8(bytes);
}

// What one makerep call collects: the report's lines, its last line and the overall flag.
struct ReportRun {
    std::vector<std::string> report;
    std::string status = "<< OK >>";
    bool ok = true;
    std::string folder;  // the report folder, once known
};

}  // namespace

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
    damaged = !lines.empty() && lines.size() < 4;
    if (damaged) lines.clear();
    const std::string unit = platform::Format("ZN %d : VN %d;", znum, vnum);
    if (lines.empty()) return {" " + now, " " + model, " Количество = 1 шт.", unit};
    lines[0] = " " + now;
    const std::string mine = platform::Format("VN %d;", vnum);
    lines.erase(std::remove_if(lines.begin() + 3, lines.end(),
                               [&](const std::string& l) { return l.find(mine) != std::string::npos; }),
                lines.end());
    lines[2] = platform::Format(" Количество = %d шт.", static_cast<int>(lines.size()) - 3 + 1);
    lines.push_back(unit);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) { return sortKey(a) < sortKey(b); });
    return lines;
}

std::string reportFzagLine(const std::uint16_t* words, int count) {
    return "FZAG: " + wordChars(words, count, true);
}

StepResult TfmManufacture::makerep() {
    ReportRun run;
    // Ends the checks with its message as the report's last line.
    const auto fail = [&run](const std::string& text) {
        run.status = text;
        run.ok = false;
        return false;
    };
    const auto both = [&](const std::string& line) {
        run.report.push_back(line);
        memo(line);
    };
    std::optional<fs::path> setAside;
    // The unit's report folder; man_tip is known once the checks have read the model.
    const auto reportDir = [this] {
        return Get_Dir(manRun.man_dir, "", manRun.man_vnum, 4, 0, manRun.man_tip, 0, 0) + "/CMP/rep";
    };
    const auto checks = [&]() -> bool {
        std::uint16_t znum = 0, vnum = 0, ver1 = 0, tip = 0;
        if (!manio::read(regmap::znum, znum)) return fail("ERROR: read ZNum");
        if (!manio::read(regmap::vnum, vnum)) return fail("ERROR: read VNum");
        if (!manio::read(regmap::Ver1, ver1)) return fail("ERROR: read Ver1");
        if (!manio::read(regmap::tip, tip)) return fail("ERROR: read TIP");
        manRun.man_tipword = tip;
        manRun.man_tip = tip & 0xFF;
        const int ver = firmware();
        const std::string model = modelListName(*cbDevType, manRun.man_tip);
        both(platform::Format("%s ZNum = %d; VNum = %d;", nowText(), znum, vnum));
        both(platform::Format("Tip = %s; VBP = %d; Ver1 = %d", model, ver, ver1));
        run.report.push_back("");

        // The unit's previous report stays whole until the new one is saved.
        const std::string repDir = reportDir();
        const fs::path existing = findExisting(repDir);
        std::error_code ec;
        if (fs::is_directory(existing, ec)) {
            const fs::path aside = existing.parent_path() / "rep.previous";
            fs::remove_all(aside, ec);
            fs::rename(existing, aside, ec);
            if (ec) return fail("ERROR: Could not create " + repDir);
            setAside = aside;
        }
        const std::optional<fs::path> rep = folderMade(repDir);
        if (!rep) return fail("ERROR: Could not create " + repDir);
        run.folder = rep->string();
        const std::string normDir = manRun.man_dir + "/Нормированные/" + model;
        const std::optional<fs::path> norm = folderMade(normDir);
        if (!norm) return fail("ERROR: Could not create " + normDir);

        std::uint16_t v = 0;
        if (!manio::read(regmap::fl_swc, v)) return fail("R fl_swc: ERROR");
        if (v != 0) return fail("ERROR: включён джампер \"Резервная программа\"");

        if (manRun.man_tip == devmodel::k3d) {
            if (!manio::write(regmap::d3_modeview, 2)) return fail("ERROR: d3_modeview,2");
            memo("W d3_modeview,2 ok;");
            std::uint16_t a[4] = {};
            if (regmap::beam_angles == 0 || !manio::readBlock(regmap::beam_angles + 1, a, 4))
                return fail("ERROR: read angles");
            memo(platform::Format("Angles 2..5 = (%2d,%2d,%2d,%2d)", static_cast<std::int16_t>(a[0]),
                                  static_cast<std::int16_t>(a[1]), static_cast<std::int16_t>(a[2]),
                                  static_cast<std::int16_t>(a[3])));
        }
        if (!devmodel::isMultiBeam(manRun.man_tip) && ver >= kFirmwareMetrology) {
            memo("!!!! Проверка set_metrolog !!!!");
            if (!manio::read(regmap::set_metrolog, v)) return fail("ERROR: read set_metrolog");
            if (v != 0) {
                memo("    RESET...");
                restart();
                manPause(kRestartMs, false);
                if (!manio::write(regmap::set_metrolog, 0)) return fail("ERROR: w set_metrolog");
                if (saveBlock() != 0) {
                    memo("ERROR: set_metrolog SBP fail");
                    return fail("ERROR: set_metrolog SBP fail");
                }
                memo("w set_metrolog = 0 ok; SBP ok");
                restart();
                memo("    RESET...");
                manPause(kRestartMs, false);
            }
        }
        if (!manio::write(regmap::set_current, kEightMilliamps)) return fail("ERROR: w set_current");
        memo("8mA ok;");

        {
            const std::string cmpDir =
                Get_Dir(manRun.man_dir, "CMP", manRun.man_vnum, 2, 0, manRun.man_tip, 0, 0);
            const std::optional<fs::path> cmp = folderMade(cmpDir);
            if (!cmp) return fail("ERROR: Could not create " + cmpDir);
            const std::string line = platform::Format("%s > ZNUM = %d;", nowText(), znum);
            if (!platform::writeTextLines(*cmp / "znum.txt", {line}))
                return fail("ERROR: write " + cmpDir + "/znum.txt");
        }
        {
            const fs::path file = findExisting((*norm / "ZNM.txt").string());
            std::vector<std::string> lines;
            platform::readTextLines(file, lines);
            bool damaged = false;
            lines = updateZnm(std::move(lines), nowText(), model, znum, vnum, damaged);
            if (damaged) memo("Ошибка в " + file.string());
            if (!platform::writeTextLines(file, lines)) return fail("ERROR: write " + file.string());
        }

        // The configuration name; a 256 left by an earlier command is not taken for this one's.
        CommandResult r = sensorCommand(sensorcmd::kLoadConfig, 0, manio::manWait(kCommandWaitMs, false));
        if (const char* error = commandError(r.failed, "ERROR: read fl_rez")) return fail(error);
        v = r.value;
        if (v == kDone) {
            std::uint16_t words[10] = {};
            if (regmap::buf_param == 0 || !manio::readBlock(regmap::buf_param + 4, words, 10))
                return fail("ERROR: read buf_param");
            both(reportFzagLine(words, 10));
        } else {
            both("FZAG отсутствует");
        }
        if (ver >= kFirmwareDefConf) {
            if (!manio::read(regmap::DefConf, v)) return fail("ERROR: read DefConf");
            both("DefConf = " + defConfName(v));
        }
        if (reportChecksBluetooth(manRun.man_tip) && ver >= kFirmwareBluetooth) {
            if (!manio::read(regmap::NumBlueTooth, v)) return fail("ERROR: read NumBlueTooth");
            if (v == znum) {
                both(platform::Format("NumBlueTooth = %d : OK;", v));
            } else if (manRun.man_ops.test(opBTName)) {
                if (SetBTName(true) != 0) return fail("ERROR: SetBlueTooth Name");
                both("SetBTName > OK");
            } else {
                both(platform::Format("NumBlueTooth = %d; No checkbox", v));
            }
        }
        // The sequencer's own naming step comes after this one.
        manRun.man_ops.reset(opBTName);

        r = sensorCommand(sensorcmd::kStoredFactoryNumber, 0, manio::manWait(kCommandWaitMs, false));
        if (const char* error = commandError(r.failed, "ERROR: read FL_REZ")) return fail(error);
        v = r.value;
        both(v == 0 ? std::string("ZNUM: Не прописан") : platform::Format("ZNUM: %d;", v));

        CaptureFirstEcho();
        std::uint16_t oneMode = 0;
        if (ver >= kFirmwareOneMode) {
            if (!manio::read(regmap::fl_onemode, oneMode)) return fail("ERROR: read fl_OneMode");
            run.report.push_back(platform::Format("fl_onemode = %d;", oneMode));
            if (oneMode != 0 && !manio::write(regmap::fl_onemode, 0)) return fail("ERROR: write fl_onemode");
        }
        std::uint16_t savedReg = 0, savedNks = 0, savedSl0 = 0;
        if (!manio::read(regmap::reg, savedReg)) return fail("Ошибка чтения REG");
        if (!manio::read(regmap::nks2_w, savedNks)) return fail("Ошибка чтения nks");
        if (!manio::read(regmap::num_sl0, savedSl0)) return fail("Ошибка чтения num_sl0");
        if (!manio::write(regmap::num_sl0, 1)) return fail("Ошибка записи REG");

        snapshotsAndZeroLevel(run.report, run.status, run.ok, run.folder, norm->string(), vnum, savedNks);

        if (!manio::write(regmap::num_sl0, savedSl0)) return fail("Ошибка восстановления num_sl0");
        if (!manio::write(regmap::reg_w, savedReg)) return fail("Ошибка записи REG");
        if (ver >= kFirmwareOneMode && oneMode != 0 && !manio::write(regmap::fl_onemode, oneMode))
            return fail("ERROR: write fl_onemode");

        if (cbsethart->isChecked()) {
            v = 0;
            if (regmap::is_hart_switch != 0 && !manio::read(regmap::is_hart_switch, v))
                return fail("ERROR: r is_hart_switch");
            if (v == 1) both("Hardware HART switch detected");
            if (v == 0) {
                if (!manio::write(regmap::set_HART, 1)) return fail("ERROR: w set_HART");
                if (saveBlock() != 0) return fail("ERROR: set_HART SBP fail");
                memo("SBP");
                both("Set HART ok;");
            }
        }
        if (cbsdfr->isChecked()) {
            if (ver < kFirmwareSd) {
                run.report.push_back("SD test ERROR: vbp < 337");
                return fail("SD test ERROR: vbp < 337");
            }
            const CommandResult sd = sensorCommand(sensorcmd::kSdTest, 0, [this] {
                memo("W fl_my,sdfr ok;");
                manPause(kSdTestMs, false);
            });
            if (sd.failed == CommandResult::Failed::Argument || sd.failed == CommandResult::Failed::Code)
                return fail("ERROR: communication err on sd test");
            if (!sd.ok()) return fail("ERROR: read fl_rez on sd test");
            v = sd.value;
            if (v != kDone) return fail(platform::Format("SD test fail : %d;", v));
            if (!manio::write(regmap::sd_on, 1)) return fail("ERROR: w sd_on");
            manPause(kSdOnMs, false);
            if (saveBlock() != 0) {
                run.report.push_back("ERROR: SD_ON=1, SBP FAIL");
                return fail("ERROR: SD_ON=1, SBP FAIL");
            }
            both("SD_ON=1, ok;");
        }
        if (cbmetrolog->isEnabled() && cbmetrolog->isChecked() && !devmodel::isMultiBeam(manRun.man_tip) &&
            ver >= kFirmwareMetrology) {
            memo(manio::read(regmap::fl_metrolog, v) ? platform::Format("    R fl_metrolog= %d;", v)
                                                     : std::string("    R fl_metrolog FAIL"));
            if (!manio::write(regmap::set_metrolog, 1)) return fail("ERROR  w set_metrolog = 1");
            if (saveBlock() == 0) {
                both("w set_metrolog = 1 ok; SBP : ok;");
            } else {
                manPause(kResaveMs, false);
                const int again = saveBlock();
                if (again != 0) {
                    const std::string line = platform::Format("ERROR2: set_metrolog = 1, SBP = %d", again);
                    both(line);
                    return fail(line);
                }
                both("!!!w2 set_metrolog = 1 ok; SBP : ok;");
            }
        }
        if (cbfsk2->isChecked()) {
            const auto port =
                static_cast<std::uint8_t>(platform::StrToIntDef(edfskport->text().toStdString(), 0) & 0xFF);
            if (fskcheck(port)) return fail("Error: test_fsk");
            both("FSK ok;");
        }
        return true;
    };
    checks();

    // A report that ended before its folder was known goes to the unit's usual place.
    if (run.folder.empty()) {
        if (const auto rep = folderMade(reportDir())) run.folder = rep->string();
    }
    run.report.push_back(run.status);
    memo(run.status);
    memo("");
    if (!run.ok) memo("!!!!!!!!!  FAIL - read report  !!!!!!");
    std::string error;
    const bool saved = !run.folder.empty() &&
                       platform::writeTextLines(fs::path(run.folder) / "final_rep.txt", run.report, &error);
    if (setAside) {
        std::error_code ec;
        if (saved) {
            fs::remove_all(*setAside, ec);
        } else {
            // Without a new report the old one goes back in its place.
            fs::remove_all(run.folder, ec);
            fs::rename(*setAside, run.folder, ec);
        }
    }
    if (!saved) {
        memo("ERROR: final_rep.txt not saved " + error);
        return StepResult::Failed;
    }
    return run.ok ? StepResult::Done : StepResult::Failed;
}

void TfmManufacture::snapshotsAndZeroLevel(std::vector<std::string>& report, std::string& status, bool& ok,
                                           const std::string& repDir, const std::string& normDir,
                                           std::uint16_t vnum, std::uint16_t savedNks) {
    const auto leave = [&](const std::string& text) {
        status = text;
        ok = false;
    };
    const int first = run.man_tip == 22 ? 5 : 1;
    const int last = run.man_tip == 11 ? 1 : 5;
    const int chosen = getdevcode(cbDevType->currentText().toStdString());
    const int workingReg = validModelCode(chosen) ? man_workur[chosen].reg : 0;
    TFotFile& f = *fot_file;
    for (int r = first; r <= last; ++r) {
        f.SetPath(repDir);
        if (!manio::write(regmap::reg_w, static_cast<std::uint16_t>(r))) return leave("Ошибка записи REG");
        manPause(kRegSwitchMs, false);
        fl_fotpar = true;
        // A failed shot leaves the previous REG's snapshot in the object: it is never filed under
        // this REG.
        if (!Form5 || !Form5->DoFot(0)) return leave(platform::Format("ERROR: capture REG = %d", r));
        const std::string regDir = platform::Format("%s/r%d", normDir, r);
        const std::optional<fs::path> folder = folderMade(regDir);
        if (!folder) return leave("ERROR: could not create " + regDir);
        f.SetPath(folder->string());
        if (f.WriteToFile(vnum) != 0)
            return leave(platform::Format("ERROR: could not write %s/ZAP%d.FOT", folder->string(), vnum));

        if (r != workingReg || run.man_lrep <= kMinReportDistance) continue;
        if (run.man_tip == 11) {
            if (SetSoftConfReg(3, 1) != 0 || saveBlock() != 0) {
                memo("ERROR: set_metrolog SBP fail");
                return leave("ERROR: set_metrolog SBP fail");
            }
            log("Soft_conf = 3 ok");
        }
        if (!manio::write(regmap::nks2_w, 3)) return leave("Ошибка записи nks2");
        if (!manio::write(regmap::usil, 0)) return leave("Ошибка записи usil");
        CaptureFirstEcho();
        manPause(kEchoSettleMs, false);
        const int row = validModelCode(run.man_tip) ? getdevindexbycode(run.man_tip) : -1;
        const double lref = flangeW[static_cast<std::size_t>(row + 1)] + run.man_lrep;
        std::uint16_t d[2] = {};
        // The distance is register 0 on every firmware.
        if (!manio::readN(regmap::l_dist, d, 2)) {
            leave("Ошибка чтения L");
            continue;
        }
        const double l = (d[0] * 65536.0 + d[1]) / 10.0;
        const bool within = std::fabs(l - lref) < reportZeroTolerance(run.man_tip);
        const std::string line = std::string(within ? "zl0: OK > " : "zl0: FAIL >") +
                                 platform::Format("L=%5.1f; LRef=%5.1f; dl = %4.1f", l, lref, l - lref);
        report.push_back(line);
        log(line);
        if (!within) leave(line);
        if (!manio::write(regmap::nks2_w, savedNks)) return leave("Ошибка записи nks2");
    }
}

StepResult TfmManufacture::getFZName() {
    return factory::getFZName(station);
}
