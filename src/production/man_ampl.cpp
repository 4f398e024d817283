// The amplitude calibration from the sensor's own readings, the amplitude file and its error
// summary, the live zero-level readout and the flange field.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <cmath>
#include <filesystem>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/form7.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/textfile.h"
#include "platform/ui/field_events.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "factory/man_io.h"

namespace fs = std::filesystem;

namespace {

// Readings of one point: a window of 21 agreeing ones is looked for among this many.
constexpr int kReadings = 300;
constexpr int kReadingPauseMs = 50;
constexpr int kAfterRegMs = 500;
constexpr int kAfterGainMs = 500;
// The working REG's gain step settles longer before its zero level is measured.
constexpr int kWorkingSettleMs = 2500;
constexpr int kAfterWorkingRegMs = 300;
// Above this tracking word the sensor has lost its echo.
constexpr int kSledLimit = 10;
constexpr int kMinDistanceMm = 500;
// ZL0 values from this one on are not written: the register's range of offsets ends below.
constexpr int kZl0Limit = 10000;

}  // namespace

void TfmManufacture::AmplRecordClean() {
    AmplRecord = TAmplRecord{};
}

bool TfmManufacture::WriteAmplFile(const std::string& AmplFileDir, const std::string& AmplFileName,
                                   const TAmplRecord& record) {
    std::error_code ec;
    if (!fs::is_directory(AmplFileDir, ec)) {
        fs::create_directories(AmplFileDir, ec);
        if (!fs::is_directory(AmplFileDir)) throw std::runtime_error("Coud not create " + AmplFileDir);
    }
    const std::string path = (fs::path(AmplFileDir) / AmplFileName).string();
    log("Write AmplFile \"" + path + "\"");
    bool sled = false;
    const std::vector<std::string> lines = amplFileLines(record, nowText(), '.', &sled);
    if (!platform::writeTextLines(path, lines)) {
        log("Write File ERR");
        return false;
    }
    if (sled) raiseAmpErr(kAmpErrSled);
    return true;
}

StepResult TfmManufacture::AmplWriteErrors() {
    const std::vector<std::string> lines = amplErrorLines(cbl0->isChecked());
    if (lines.empty()) return StepResult::Done;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    const bool errors = ampErrRaised(kAmpErrSled) || ampErrRaised(kAmpErrUnstable);
    platform::showCancelMessage(text, errors ? platform::DialogKind::Error : platform::DialogKind::Warning);
    StepResult result = errors ? StepResult::Failed : StepResult::Done;
    if (!run.man_repfile.empty()) {
        // The summary joins the file by a whole rewrite, so a failure leaves the file as it was.
        std::vector<std::string> file;
        if (!platform::readTextLines(run.man_repfile, file)) {
            log("Ошибка открытия: " + run.man_repfile);
            return StepResult::Failed;
        }
        file.push_back(std::string(50, '='));
        file.insert(file.end(), lines.begin(), lines.end());
        if (!platform::writeTextLines(run.man_repfile, file)) {
            log("Ошибка открытия: " + run.man_repfile);
            return StepResult::Failed;
        }
    }
    return result;
}

StepResult TfmManufacture::GetAmpL0() {
    using platform::Format;
    if (run.man_stop) {
        log("Aborted by user.");
        pb1->setValue(0);
        return StepResult::Stopped;
    }
    if (!(run.man_dist >= kMinDistanceMm)) {
        platform::showMessage("Укажи дальность");
        return StepResult::Failed;
    }
    const int model = getdevcode(cbDevType->currentText().toStdString());
    if (!validModelCode(model) || !dev_link) {
        log("GetAmpL0: unknown model");
        return StepResult::Failed;
    }
    AmplRecordClean();
    if (!raiseDev()) return StepResult::Stopped;
    const auto fail = [this](const std::string& line) {
        log(line);
        return StepResult::Failed;
    };
    if (const int rc = SetRangeByDistance(run.man_dist); rc != 0)
        return fail("SetRange ERR = " + std::to_string(rc));
    log("Range setting ok.");
    if (!manio::write(regmap::nks2_w_alt, 5)) return fail("W nks2 ERR");
    log("W nks2,5");
    const std::uint16_t z = zl0def(model);
    if (!manio::write(regmap::zl0, z)) return fail("W zl0def ERR");
    log(Format("W zl0def,%d", z));
    for (int r = 1; r <= 4; ++r) {
        run.man_f0reg[r] = 0;
        run.man_devreg[r] = 0;
        run.man_zldefreg[r] = z;
        run.man_zl0reg[r] = 0;
    }
    for (auto& u : run.man_ampltab)
        for (auto& cell : u) cell.fill(-1);
    const int ver = dev_link->VerBP;
    if (ver < 261) {
        if (!manio::write(regmap::num_sl0, 1)) return fail("W num_sl0 ERR");
        log("W num_sl0,1");
    }
    if (!manio::read(regmap::sse, run.man_sse)) return fail("R SSE ERR");
    log("R SSE =" + std::to_string(run.man_sse));

    const TWorkUR work = man_workur[static_cast<std::size_t>(model)];
    const int u0 = work.usil, r0 = work.reg;
    const bool osloOnlyReg4 = model == 4 && cbDir->currentIndex() == kOslo;
    std::array<std::int32_t, 5> sled{};
    const auto ticked = [](int u, int r) {
        return manRun.man_ur[static_cast<std::size_t>(u)][static_cast<std::size_t>(r)];
    };
    for (int r = 1; r <= 4; ++r) {
        bool any = false;
        for (int u = 0; u < 4; ++u) any = any || ticked(u, r);
        if (!any || (osloOnlyReg4 && r < 4)) continue;
        if (!manio::write(regmap::reg_w, static_cast<std::uint16_t>(r))) return fail("W reg ERR");
        log("W reg," + std::to_string(r));
        manPause(kAfterRegMs);
        if (!manio::write(regmap::usil, static_cast<std::uint16_t>(u0))) return fail("W usil ERR");
        log(Format("W usil,%d", u0));
        std::array<std::uint16_t, 3> f0{};
        if (regmap::f0 == 0 || !manio::readN(regmap::f0, f0.data(), 3)) return fail("R F0,DEV ERR");
        log("R F0,DEV OK");
        decodeF0Dev(f0[0], f0[1], f0[2], run.man_f0reg[r], run.man_devreg[r]);
        const std::int64_t n0 = amplN0(run.man_dist, man_onekoef);
        if (!manio::write(regmap::N0_w, static_cast<std::uint16_t>(n0))) return fail("W N0 ERR");
        log("W N0," + std::to_string(n0));
        if (const int rc = CaptureFirstEcho(); rc != 0) return fail("Capture ERR = " + std::to_string(rc));
        log("Capture done.");
        for (int u = 0; u < 4; ++u) {
            if (!ticked(u, r)) continue;
            if (!manio::write(regmap::usil, static_cast<std::uint16_t>(u))) return fail("W usil ERR");
            log("W usil," + std::to_string(u));
            manPause(kAfterGainMs);
            if (cbl0->isChecked() && r == r0) {
                log("sleep 3sec...");
                manPause(kWorkingSettleMs);
            }
            log("Get readings...");
            std::vector<std::uint32_t> dist(kReadings + 1, 0);
            std::vector<std::uint16_t> amp(kReadings + 1, 0);
            sled[static_cast<std::size_t>(r)] = 0;
            const int tol = readingsTolerance(model, u == u0 && r == r0);
            for (int k = 0; k < kReadings; ++k) {
                if (run.man_stop) {
                    log("Aborted by user.");
                    pb1->setValue(0);
                    return StepResult::Stopped;
                }
                std::array<std::uint16_t, 4> w{};
                if (!manio::readN(regmap::l_dist, w.data(), 4)) return fail("R 0..3 ERR");
                manPause(kReadingPauseMs);
                dist[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(w[0]) * 65536 + w[1];
                amp[static_cast<std::size_t>(k)] = w[2];
                sled[static_cast<std::size_t>(r)] = w[3];
                if (w[3] > kSledLimit) {
                    raiseAmpErr(kAmpErrSled);
                    log("ERROR: SLED = " + std::to_string(w[3]));
                    break;
                }
                const ReadingsWindow win = judgeReadings(dist, amp, k, tol);
                if (win.accepted) {
                    run.man_ampltab[static_cast<std::size_t>(u)][static_cast<std::size_t>(r - 1)] = {
                        win.meanAmp, win.meanDist / 10, win.spreadDist, win.spreadAmp};
                    break;
                }
                if (k == kReadings - 1) {
                    log("ERROR: Readings are not stable");
                    log(Format("!!!!! Разброс dL = %3.1fmm.", win.spreadDist / 10));
                    raiseAmpErr(kAmpErrUnstable);
                }
            }
        }
    }
    StepResult result = StepResult::Done;
    if (!AfterFot()) result = StepResult::Failed;

    const auto& cell = run.man_ampltab[static_cast<std::size_t>(u0)][static_cast<std::size_t>(r0 - 1)];
    const std::int32_t zl = zl0AtWorkingPoint(ticked(u0, r0), run.man_zldefreg[r0], run.man_dist, cell[1]);
    AmplRecord.Zl0 = {zl, cell[2], static_cast<std::uint16_t>(r0), static_cast<std::uint16_t>(u0)};
    AmplRecord.VNum = run.man_vnum;
    AmplRecord.Leica = run.man_dist;
    AmplRecord.SSE = run.man_sse;
    AmplRecord.KU = ku;
    if (cbl0->isChecked()) {
        if (zl <= 0) {
            log("ERROR: ZL0 не установлен");
        } else {
            // Nothing was captured here: the sensor is set back to the working point whatever the
            // snapshot object last held.
            if (!manio::write(regmap::reg_w, static_cast<std::uint16_t>(r0))) return fail("w reg err");
            manPause(kAfterWorkingRegMs);
            if (!manio::write(regmap::usil, static_cast<std::uint16_t>(u0))) return fail("w usil err");
            if (zl < kZl0Limit) {
                if (!manio::write(regmap::zl0, static_cast<std::uint16_t>(zl))) return fail("w zl0 err");
                log(Format("w ZL0,%d ok", zl));
                const bool saved = Form7 && Form7->sbp() == 0;
                log(saved ? "SBP ok" : "SBP: err");
                if (!saved) result = StepResult::Failed;
            }
            tl->start();
        }
    }
    for (int r = 1; r <= 4; ++r) {
        bool any = false;
        for (int u = 0; u < 4; ++u) any = any || ticked(u, r);
        if (!any) continue;
        run.man_zl0reg[r] = zl;
        TAmplReg& e = AmplRecord.REG[static_cast<std::size_t>(r - 1)];
        e.F0 = run.man_f0reg[r];
        e.Dev = run.man_devreg[r];
        e.SLED = sled[static_cast<std::size_t>(r)];
        e.zl00 = run.man_zldefreg[r];
        if (e.SLED > kSledLimit) {
            raiseAmpErr(kAmpErrSled);
            continue;
        }
        for (int u = 0; u < 4; ++u) {
            if (!ticked(u, r)) continue;
            const auto& c = run.man_ampltab[static_cast<std::size_t>(u)][static_cast<std::size_t>(r - 1)];
            e.U[static_cast<std::size_t>(u)] = {c[0], c[3], c[1], c[2]};
        }
    }
    const bool osloFile = model == 4 && run.man_pos == "oslo";
    const std::string dir =
        Get_Dir(run.man_dir, osloFile ? "ko" : run.man_pos, run.man_vnum, 10, 1, run.man_tip, 0, 0);
    std::string name = osloFile ? "ampl_osl" : "ampl";
    std::error_code ec;
    if (fs::exists(fs::path(dir) / (name + ".txt"), ec)) {
        const platform::DialogAnswer a =
            platform::askYesNoCancel("Файл: " + (fs::path(dir) / (name + ".txt")).string() +
                                     " существует.\nПереписать - Yes;\nСоздать новый - No");
        if (a == platform::DialogAnswer::Cancel) return StepResult::Stopped;
        if (a == platform::DialogAnswer::No) {
            name = freeAmplName(dir, name);
        }
    }
    run.man_repfile = (fs::path(dir) / (name + ".txt")).string();
    if (!WriteAmplFile(dir, name + ".txt", AmplRecord)) result = StepResult::Failed;

    for (int a = 1; a <= 4; ++a)
        for (int b = a + 1; b <= 4; ++b) {
            if (run.man_f0reg[a] == 0 || run.man_f0reg[b] == 0 || run.man_devreg[a] == 0 ||
                run.man_devreg[b] == 0)
                continue;
            if (run.man_f0reg[a] != run.man_f0reg[b]) raiseAmpErr(kAmpErrF0);
            if (run.man_devreg[a] != run.man_devreg[b]) raiseAmpErr(kAmpErrDev);
        }
    if (cbl0->isChecked()) {
        const auto spread = [](int from) {
            std::int32_t lo = 0, hi = 0;
            bool any = false;
            for (int r = from; r <= 4; ++r) {
                if (manRun.man_zl0reg[r] == 0) continue;
                lo = any ? std::min(lo, manRun.man_zl0reg[r]) : manRun.man_zl0reg[r];
                hi = any ? std::max(hi, manRun.man_zl0reg[r]) : manRun.man_zl0reg[r];
                any = true;
            }
            return hi - lo;
        };
        if (spread(2) > 20 || spread(1) > 60) raiseAmpErr(kAmpErrZl0Spread);
    }
    log("Done");
    return result;
}

void TfmManufacture::tlTimer() {
    if (run.man_tlbusy) return;
    if (!cbl0->isChecked()) tl->stop();
    run.man_tlbusy = true;
    std::array<std::uint16_t, 2> w{};
    if (!manio::readN(regmap::l_dist, w.data(), 2)) {
        // The line keeps what the last good reading showed.
        tl->stop();
        run.man_tlbusy = false;
        return;
    }
    const double l = (static_cast<double>(w[0]) * 65536 + w[1]) / 10;
    static const char* const kSpin[] = {" --", " \\", " |", " /"};
    if (run.man_tlspin > 3) run.man_tlspin = 0;
    const std::string line = platform::Format("> dl=%4.1f; ZL0=%4d; L=%6.1f; Lref=%6.1f;", l - run.man_dist,
                                              AmplRecord.Zl0.ZL0, l, static_cast<double>(run.man_dist)) +
                             kSpin[run.man_tlspin];
    ++run.man_tlspin;
    const int last = mlog->GetCount() - 1;
    if (last >= 0) {
        mlog->Put(last, line);
    } else {
        mlog->Add(line);
    }
    run.man_tlbusy = false;
}

void TfmManufacture::edflangeExit() {
    double v = -1;
    if (!strtofloatx(edflange->text().toStdString(), v)) v = -1;
    if (v >= 0 && v <= 300) {
        const int row = getdevindexbycode(run.man_tip);
        flangeW[static_cast<std::size_t>(row + 1)] = v;
        return;
    }
    edflange->clear();
    edflange->setFocus();
}

void TfmManufacture::wireZeroLevel() {
    edflange->setText(QStringLiteral("9.5"));
    edflange->setToolTip(QString::fromUtf8("Расстояние между нулевыми плоскостями датчика и лейки"));
    connect(tl, &QTimer::timeout, this, [this] { tlTimer(); });
    platform::FieldEvents::attach(
        edflange, [](platform::KeyChar&) {}, [this] { edflangeExit(); });
}
