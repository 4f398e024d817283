// The capture step: averaged extended-spectrum snapshots at every ticked gain/REG point of one or
// two distance ranges, rep.txt beside the executable, and the amplitude record they fill.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <filesystem>
#include <optional>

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
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "factory/man_io.h"

namespace fs = std::filesystem;

namespace {

using platform::Format;

constexpr int kLabConfig = 3;
constexpr int kFirstConfigCheckFirmware = 305;
constexpr int kFirstAveragingFirmware = 261;
constexpr int kAfterRangeMs = 500;
constexpr int kAfterGainMs = 500;
constexpr int kBeforeCountMs = 500;
// The working point's averaging waits for the sensor to settle at the new gain step.
constexpr int kWorkingSettleMs = 3000;
constexpr int kWorkingShots = 15;
constexpr int kAfterWorkingRegMs = 300;
constexpr int kAttempts = 2;
// The sensor answers 0 while it averages; a run of failed reads of the result means it is gone
// (a silent sensor, a pulled cable): the capture ends rather than poll for ever.
constexpr int kFailedPollsAllowed = 2;
// From this tracking word the sensor's PLL lost the echo.
constexpr int kPllLost = 50;
constexpr int kZl0Limit = 10000;
constexpr int kOldFirmwareSeries = 16;

// The averaging's results.
constexpr std::uint16_t kAveraged = 1, kTimeOut = 2, kNoSled = 3;

void oplogAdd(const std::string& line) {
    if (oplog) oplog->Add(line);
}

void marked(int width, const std::string& text) {
    const std::string marks(static_cast<std::size_t>(width), '!');
    oplogAdd(marks);
    oplogAdd(text);
    oplogAdd(marks);
}

enum class Point { Done, Failed, Stopped, LinkLost };

}  // namespace

StepResult TfmManufacture::DoFot() {
    if (!dev_link || !fot_file || !Form5) {
        log("Communication ERROR");
        return StepResult::Failed;
    }
    const int ver = dev_link->VerBP;
    const auto commError = [this] {
        log("Communication ERROR");
        return StepResult::Failed;
    };
    if (ver >= kFirstConfigCheckFirmware) {
        std::uint16_t v = 0;
        if (!manio::read(regmap::DefConf, v)) {
            memo("ERROR: read DefConf");
            return StepResult::Failed;
        }
        if (v != kLabConfig &&
            !platform::askYesNo(Format("Warning! Снять fot c конфигурацией def_conf=%s ?", defConfName(v))))
            return StepResult::Stopped;
        if (!manio::read(regmap::soft_conf, v)) {
            memo("ERROR: read SoftConf");
            return StepResult::Failed;
        }
        if (v != 0 && !platform::askYesNo(Format("Warning! Снять fot c конфигурацией soft_conf=%d ?", v)))
            return StepResult::Stopped;
    }
    if (!raiseDev()) return StepResult::Stopped;
    AmplRecordClean();
    const bool r1 = cbrange1->isChecked(), r2 = cbrange2->isChecked();
    const std::vector<CaptureReg> plan = capturePlan(run.man_tip, run.man_pos, r1, r2, run.man_ur);
    int ticked = 0;
    for (const auto& u : run.man_ur)
        for (int r = 1; r <= 4; ++r) ticked += u[static_cast<std::size_t>(r)] ? 1 : 0;
    const int ranges = (r1 ? 1 : 0) + (r2 ? 1 : 0);
    const int total = ticked * run.man_numfot * ranges;
    int shots = 0;
    std::optional<platform::DialogAnswer> folderAnswer;
    const bool amplitude = (cbAmp->isChecked() || cbl0->isChecked()) && ver >= kFirstAveragingFirmware;
    const TWorkUR work =
        validModelCode(run.man_tip) ? man_workur[static_cast<std::size_t>(run.man_tip)] : TWorkUR{};
    bool anyPointFailed = false;

    if (ver < kFirstAveragingFirmware) {
        if (!manio::queuedWrite(regmap::num_sl0, 1)) return commError();
        log("Num_sl0 = 1");
    }
    TFotFile& f = *fot_file;
    // The header values of the record: from the last point captured, as a failed shot may have
    // cleared the snapshot object.
    std::optional<std::uint16_t> lastVnum, lastSse;
    std::size_t at = 0;
    for (int range = 1; range <= 2; ++range) {
        if ((range == 1 && !r1) || (range == 2 && !r2)) continue;
        log(range == 1 ? "Set Range1" : "Set Range2");
        const std::uint16_t n0mb = range == 1 ? run.man_n0mb1 : run.man_n0mb2;
        const std::uint16_t n0 = range == 1 ? run.man_n01 : run.man_n02;
        const std::uint16_t nmax = range == 1 ? run.man_nmax1 : run.man_nmax2;
        std::uint16_t nsp = 400;
        if (range == 1) {
            nsp = devmodel::among(devmodel::kWideNsp, run.man_tip) ? 1000
                  : run.man_nmax1 + 10 > 330                       ? 400
                                                                   : 330;
        }
        if (run.man_pos == "ko30" && !manio::queuedWrite(regmap::mash_mbuf, 3)) return commError();
        if (!manio::queuedWrite(regmap::NSP, nsp) || !manio::queuedWrite(regmap::n0_mbuf, n0mb) ||
            !manio::queuedWrite(regmap::nmax_w, nmax))
            return commError();
        manPause(kAfterRangeMs);
        run.man_amperr.clear();
        for (; at < plan.size() && plan[at].range == range; ++at) {
            const CaptureReg& step = plan[at];
            const int r = step.R;
            if (!manio::queuedWrite(regmap::reg_w, static_cast<std::uint16_t>(r))) return commError();
            manPause(step.settleMs);
            if (!manio::write(regmap::usil, 0)) {
                log("ERRROR: w usil,0");
                return StepResult::Failed;
            }
            if ((run.man_tipword & 0x1000) != 0 && devmodel::among(devmodel::kWideNsp, run.man_tip)) {
                const bool ko45r2 = r == 2 && run.man_pos == "ko45";
                if (!manio::write(regmap::nmax_w, ko45r2 ? 249 : run.man_nmax1) ||
                    !manio::write(regmap::N0_w, ko45r2 ? 127 : run.man_n01))
                    return commError();
            } else if (!manio::queuedWrite(regmap::N0_w, n0)) {
                return commError();
            }
            if (!manio::queuedWrite(regmap::n0_mbuf, n0mb)) return commError();
            if (run.man_pos != "okno") {
                if (const int rc = CaptureFirstEcho(); rc != 0) {
                    log("Capture ERR = " + std::to_string(rc));
                    return StepResult::Failed;
                }
                log("Capture done.");
            }
            bool regSkipped = false;
            // The REG's entry comes from its last captured point: a failed shot may have
            // cleared the snapshot object already.
            std::optional<TAmplReg> regEntry;
            for (int u : step.U) {
                if (!manio::queuedWrite(regmap::usil, static_cast<std::uint16_t>(u))) return commError();
                manPause(kAfterGainMs);
                if (run.man_stop) {
                    log("Aborted by user.");
                    pb1->setValue(0);
                    return StepResult::Stopped;
                }
                const std::string folder =
                    Get_Dir(run.man_dir, run.man_pos, run.man_vnum, 1, range, run.man_tip, u, r);
                std::error_code ec;
                if (fs::exists(folder, ec) && !folderAnswer) {
                    folderAnswer = platform::askYesNoCancel(
                        "Папка: " + folder + " существует.\nПереписать - YES;\nДописать   - NO;");
                    if (*folderAnswer == platform::DialogAnswer::Cancel) return StepResult::Stopped;
                    if (*folderAnswer == platform::DialogAnswer::Yes) {
                        if (!DeleteDir(folder, run.man_dir))
                            throw FotFolderError("Не удаётся удалить " + folder);
                    }
                }
                if (!fs::is_directory(folder, ec)) {
                    fs::create_directories(folder, ec);
                    if (!fs::is_directory(folder, ec)) throw FotFolderError("Не удаётся создать " + folder);
                }
                f.SetPath(folder);
                fl_fotpar = true;
                f.SearchFot();
                Point point = Point::Done;
                if (ver < kFirstAveragingFirmware || run.man_tip == 6) {
                    log(Format("r=%d; u=%d; ", r, u));
                    for (int i = 0; i < run.man_numfot; ++i) {
                        if (!Form5->DoFot(0)) point = Point::Failed;
                        ++shots;
                        if (total > 0)
                            pb1->setValue(static_cast<int>(platform::Round(shots * 1000.0 / total)));
                        if (run.man_stop) {
                            log("Aborted by user.");
                            pb1->setValue(0);
                            return StepResult::Stopped;
                        }
                    }
                    if (Form7) Form7->SearchFiltr(1, 0, true);
                    if (point != Point::Done) {
                        log(Format("Point r=%d; u=%d failed", r, u));
                        anyPointFailed = true;
                    }
                    continue;
                }
                for (int attempt = 1; attempt <= kAttempts; ++attempt) {
                    std::string text = Format("r=%d; u=%d; ", r, u);
                    if (attempt == 2) log("Повторная попытка...");
                    bool retry = false;
                    point = Point::Failed;
                    const auto failedWrite = [&](int width, const std::string& line) {
                        marked(width, line);
                        retry = true;
                    };
                    const auto attemptBody = [&]() -> void {
                        if (cbDir->currentText().left(2) == QLatin1String("ko")) {
                            std::int64_t l = platform::Trunc(run.man_dist);
                            if (l < 0) l = 3000;
                            if (!manio::write(regmap::l_approx, static_cast<std::uint16_t>(l)))
                                return failedWrite(24, "!! L~ не установлена !!!");
                            text += Format("L~=%d; ", l);
                            if (!manio::write(regmap::fl_control_status, 1))
                                return failedWrite(39, "!!! fl_control_status не установлен !!!");
                            text += "fl_cs = 1; ";
                        } else {
                            if (!manio::write(regmap::fl_control_status, 0))
                                return failedWrite(39, "!!! fl_control_status не установлен !!!");
                            text += "fl_cs = 0; ";
                        }
                        manPause(kBeforeCountMs);
                        int n = run.man_numfot;
                        if (cbl0->isChecked() && u == work.usil && r == work.reg) {
                            log("sleep 3sec...");
                            manPause(kWorkingSettleMs);
                            n = kWorkingShots;
                        }
                        if (!manio::write(regmap::num_fot, static_cast<std::uint16_t>(n)))
                            return failedWrite(24, "!!! N не установлено !!!");
                        text += Format("N = %d; ", n);
                        if (attempt == 1) log(text);
                        // The sensor reports the averaging's end itself: its result is polled
                        // below, with the stop flag.
                        const CommandResult started =
                            sensorCommand(sensorcmd::kStartAveraging, 0, nullptr, {.polls = 0});
                        if (started.failed == CommandResult::Failed::Argument) {
                            log("Ошибка записи fl_rez = 0");
                            return;  // no retry: the attempts end with the point failed
                        }
                        if (!started.ok()) return failedWrite(28, "!! Усреднение не запущено !!");
                        log("Запрос фото...");
                        std::uint16_t rez = 0;
                        int failedPolls = 0;
                        while (rez == 0) {
                            if (run.man_stop) {
                                point = Point::Stopped;
                                return;
                            }
                            if (!manio::read(regmap::fl_rez, rez)) {
                                rez = 0;
                                if (++failedPolls >= kFailedPollsAllowed) {
                                    point = Point::LinkLost;
                                    return;
                                }
                            } else {
                                failedPolls = 0;
                            }
                            platform::processMessages();
                        }
                        if (rez == kAveraged) {
                            if (!Form5->DoFot(0)) return;
                            f.KUsil = ku;
                            f.comment = "Average spectrum: | " + f.comment;
                            if (f.WriteToFile(f.FIndex) != 0) {
                                log("Write File ERR");
                                return;
                            }
                            point = Point::Done;
                            if (f.sled < kPllLost) {
                                if (oplog && oplog->GetCount() > 0)
                                    oplog->Put(oplog->GetCount() - 1,
                                               oplog->Get(oplog->GetCount() - 1) + " OK");
                                const int last = mlog->GetCount() - 1;
                                if (last >= 0) mlog->Put(last, mlog->Get(last) + " OK");
                            } else {
                                const std::string pll =
                                    Format("!!! Ошибка слежения ФАПЧ r=%d;u=%d !!!", r, u);
                                log(pll);
                                platform::showMessage(pll);
                            }
                            log(std::string(33, '='));
                        } else if (rez == kTimeOut) {
                            marked(23, "!! TimeOut           !!");
                            retry = true;
                        } else if (rez == kNoSled) {
                            marked(23, "!! NoSLED            !!");
                            retry = true;
                        }
                    };
                    attemptBody();
                    if (point == Point::Stopped || point == Point::LinkLost) break;
                    if (!retry) {
                        manio::write(regmap::fl_stop, 0);
                        break;
                    }
                }
                shots += run.man_numfot;
                if (total > 0) pb1->setValue(static_cast<int>(platform::Round(shots * 1000.0 / total)));
                if (point == Point::Stopped || run.man_stop) {
                    log("Aborted by user.");
                    pb1->setValue(0);
                    return StepResult::Stopped;
                }
                if (point == Point::LinkLost) {
                    log("Communication ERROR");
                    log(Format("Point r=%d; u=%d failed", r, u));
                    return StepResult::Failed;
                }
                if (point == Point::Failed) {
                    // Nothing of this point reaches rep.txt or the record: the snapshot object
                    // still holds the previous point's shot.
                    log(Format("Point r=%d; u=%d failed", r, u));
                    anyPointFailed = true;
                    continue;
                }
                lastVnum = f.vnum;
                lastSse = static_cast<std::uint16_t>(f.parWord(regmap::sse));
                regEntry = TAmplReg{f.parWord(regmap::zl0),
                                    f.f0,
                                    static_cast<std::uint16_t>(platform::Trunc(f.dev + 0.5)),
                                    f.sled,
                                    0,
                                    {}};
                if (!platform::appendTextLines(platform::executableDir() / "rep.txt",
                                               {Format("ND=%3d VN=%5d Reg=%2d U=%2d L=%8.1f AmpSP=%6d;",
                                                       dev_link->nd0, f.vnum, r, u, f.dalnost, f.amp)})) {
                    log("ERROR: rep.txt not saved");
                    anyPointFailed = true;
                }
                if (amplitude) {
                    const int zl0Word = f.parWord(regmap::zl0);
                    if (u == work.usil && r == work.reg) {
                        AmplRecord.Zl0.ZL0 =
                            zl0Word - static_cast<std::int32_t>(platform::Trunc(
                                          (static_cast<double>(run.man_dist) - f.dalnost) * 10 + 0.5));
                        AmplRecord.Zl0.reg = static_cast<std::uint16_t>(r);
                        AmplRecord.Zl0.usil = static_cast<std::uint16_t>(u);
                        AmplRecord.Zl0.dl = 0;
                    }
                    AmplRecord.REG[static_cast<std::size_t>(r - 1)].U[static_cast<std::size_t>(u)] = {
                        static_cast<double>(f.amp), 1, f.dalnost, 0};
                }
                if (run.man_stop) {
                    regSkipped = true;
                    break;
                }
            }
            if (!regSkipped && amplitude && regEntry) {
                TAmplReg& e = AmplRecord.REG[static_cast<std::size_t>(r - 1)];
                e.zl00 = regEntry->zl00;
                e.F0 = regEntry->F0;
                e.Dev = regEntry->Dev;
                e.SLED = regEntry->SLED;
                e.lz = 0;
            }
        }
        if (run.man_stop) break;
        if (ver < kFirstAveragingFirmware) {
            if (!manio::queuedWrite(regmap::num_sl0, kOldFirmwareSeries)) return commError();
            log(Format("Num_sl0 = %d", kOldFirmwareSeries));
        }
    }

    StepResult result = anyPointFailed ? StepResult::Failed : StepResult::Done;
    if (amplitude) {
        ku = strtofloatdefx(EdKU->text().toStdString(), 1);
        AmplRecord.VNum = lastVnum.value_or(f.vnum);
        AmplRecord.Leica = run.man_dist;
        AmplRecord.SSE = lastSse.value_or(static_cast<std::uint16_t>(f.parWord(regmap::sse)));
        AmplRecord.KU = ku;
        const bool osloFile = run.man_tip == 4 && run.man_pos == "oslo";
        const std::string dir =
            Get_Dir(run.man_dir, osloFile ? "ko" : run.man_pos, run.man_vnum, 10, 1, run.man_tip, 0, 0);
        std::string name = osloFile ? "ampl_osl" : "ampl";
        std::error_code ec;
        const std::string first = (fs::path(dir) / (name + ".txt")).string();
        if (fs::exists(first, ec)) {
            const platform::DialogAnswer a = platform::askYesNoCancel(
                "Файл \"" + first + "\" существует.\nПереписать - Yes;\nСоздать новый - No");
            if (a == platform::DialogAnswer::Cancel) {
                run.man_stop = true;
                return StepResult::Stopped;
            }
            if (a == platform::DialogAnswer::No) {
                name = freeAmplName(dir, name);
            }
        }
        run.man_repfile = (fs::path(dir) / (name + ".txt")).string();
        if (!WriteAmplFile(dir, name + ".txt", AmplRecord)) result = StepResult::Failed;
        if (AmplWriteErrors() == StepResult::Failed) result = StepResult::Failed;
    }
    if (cbl0->isChecked()) {
        const std::int32_t zl = AmplRecord.Zl0.ZL0;
        if (zl < 1) log("ERROR: ZL0 не установлен");
        if (f.parWord(regmap::reg) != work.reg) {
            if (!manio::write(regmap::reg_w, work.reg)) {
                log("w reg err");
                return StepResult::Failed;
            }
            manPause(kAfterWorkingRegMs);
        }
        if (f.parWord(regmap::usil) != work.usil && !manio::write(regmap::usil, work.usil)) {
            log("w usil err");
            return StepResult::Failed;
        }
        if (zl > 0 && zl < kZl0Limit) {
            if (!manio::write(regmap::zl0, static_cast<std::uint16_t>(zl))) {
                log("w zl0 err");
                return StepResult::Failed;
            }
            log(Format("w ZL0,%d ok", zl));
            const bool saved = Form7 && Form7->sbp() == 0;
            log(saved ? "SBP ok" : "SBP: err");
            if (!saved) result = StepResult::Failed;
        }
        tl->start();
    }
    if (run.man_stop) {
        log("!!! Операция прервана пользователем !!!");
        return StepResult::Stopped;
    }
    log("mission accomplished.");
    pb1->setValue(0);
    return result;
}
