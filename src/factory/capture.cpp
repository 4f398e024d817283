// The capture step and the averaged snapshot of the factory windows.
#include "factory/capture.h"

#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "factory/ampl.h"
#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/log_view.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace factory {

namespace {

using platform::Format;

// The def_conf value that a capture takes without asking; any other value needs the operator's Yes
// before the step goes on.
constexpr int kLabConfig = 3;
// Firmware (VerBP) below this skips both configuration questions, and the capture starts at once.
constexpr int kFirstConfigCheckFirmware = 305;
// Pauses, in ms, after the range registers, after each gain write, and before the averaging is
// started.
constexpr int kAfterRangeMs = 500;
constexpr int kAfterGainMs = 500;
constexpr int kBeforeCountMs = 500;
// The working point's averaging waits for the sensor to settle at the new gain step.
constexpr int kWorkingSettleMs = 3000;
// At the working point of an l0 capture the sensor averages this many shots in place of
// man_numfot.
constexpr int kWorkingShots = 15;
// An averaged point gets a second attempt only when the first one asked for a retry.
constexpr int kAttempts = 2;
// The sensor answers 0 while it averages; a run of failed reads of the result means it is gone
// (a silent sensor, a pulled cable): the capture ends rather than poll for ever.
constexpr int kFailedPollsAllowed = 2;
// From this tracking word the sensor's PLL lost the echo.
constexpr int kPllLost = 50;
// num_sl0 is written once per range on firmware without averaging, after that range's points; 1 is
// written before the first range.
constexpr int kOldFirmwareSeries = 16;

// The averaging's results.
constexpr std::uint16_t kAveraged = 1, kTimeOut = 2, kNoSled = 3;

// The text is framed by two lines of width '!' marks; for example, width 24 gives 24 marks above
// and below it.
void marked(Station& st, int width, const std::string& text) {
    const std::string marks(static_cast<std::size_t>(width), '!');
    st.log(marks);
    st.log(text);
    st.log(marks);
}

// The last line of the operation log and of the memo marked good.
void markLastOk(Station& st) {
    // Each list is checked for lines first, because an empty one has no last line to extend.
    if (oplog && oplog->GetCount() > 0)
        oplog->Put(oplog->GetCount() - 1, oplog->Get(oplog->GetCount() - 1) + " OK");
    if (LogView* memo = st.memoView(); memo && memo->GetCount() > 0)
        memo->Put(memo->GetCount() - 1, memo->Get(memo->GetCount() - 1) + " OK");
}

// Done lets the point be recorded; Failed skips the point but the run goes on; Stopped aborts the
// step; LinkLost fails the whole step.
enum class Point { Done, Failed, Stopped, LinkLost };

// One run of the capture step: its plan, its counters and what its points left.
class Capture {
public:
    // Only references are held: the snapshot object f and the station must outlive the Capture,
    // and run_ is the station's run state.
    Capture(Station& st, const FotOptions& o, TFotFile& f) : st_(st), run_(st.run), o_(o), f_(f) {}

    StepResult run();

private:
    Ending checkConfiguration();
    Ending setRange(int range);
    Ending prepareReg(const CaptureReg& step);
    Ending capturePoint(const CaptureReg& step, int u, std::optional<TAmplReg>& regEntry);
    void readyFolder(const std::string& folder, bool& cancelled);
    Point singleShots(int r, int u, bool& stopped);
    Point averagedAttempt(int r, int u, int attempt, bool& retry);
    void recordPoint(int r, int u, std::optional<TAmplReg>& regEntry);
    Ending finishAmplitude(StepResult& result);
    Ending finishZeroLevel(StepResult& result);
    // Returns an Ending holding Failed, which run() dereferences where it returns a plain
    // StepResult.
    Ending commError() {
        st_.log("Communication ERROR");
        return StepResult::Failed;
    }
    Ending aborted() { return abortedByUser(st_); }
    // Progress is in thousandths of the planned shots; for example, 30 shots of 120 gives 250.
    void showProgress() {
        if (total_ > 0) st_.progress(static_cast<int>(platform::Round(shots_ * 1000.0 / total_)));
    }
    const TWorkUR& work() const { return work_; }

    Station& st_;
    RunState& run_;
    const FotOptions& o_;
    TFotFile& f_;
    // Set from dev_link->VerBP at the start of run(); every firmware branch below reads it.
    int ver_ = 0;
    // Set when amp or l0 is asked and the firmware averages; only then are the amplitude record
    // and the REG entries filled.
    bool amplitude_ = false;
    TWorkUR work_{};
    // total_ is the planned shot count from the ticked cells; shots_ is how many of them have been
    // counted so far.
    int total_ = 0, shots_ = 0;
    // Makes the step's result Failed at the end, while the remaining points are still captured.
    bool anyPointFailed_ = false;
    // Asked once a run: the answer for every existing point folder.
    std::optional<platform::DialogAnswer> folderAnswer_;
    // The header values of the record: from the last point captured, as a failed shot may have
    // cleared the snapshot object.
    std::optional<std::uint16_t> lastVnum_, lastSse_;
    // Set for each range by setRange and written again by prepareReg for every REG of that range.
    std::uint16_t n0_ = 0, n0mb_ = 0;
};

// Returns nothing to go on, Failed when a register cannot be read, and Stopped when the operator
// answers No.
Ending Capture::checkConfiguration() {
    if (ver_ < kFirstConfigCheckFirmware) return std::nullopt;
    std::uint16_t v = 0;
    if (!readRegister(regmap::DefConf, v, manio::kMapped)) {
        st_.memo("ERROR: read DefConf");
        return StepResult::Failed;
    }
    // Any def_conf other than 3 is put to the operator, with the value shown by its name through
    // defConfName.
    if (v != kLabConfig &&
        !platform::askYesNo(Format("Warning! Снять fot c конфигурацией def_conf=%s ?", defConfName(v))))
        return StepResult::Stopped;
    if (!readRegister(regmap::soft_conf, v, manio::kMapped)) {
        st_.memo("ERROR: read SoftConf");
        return StepResult::Failed;
    }
    // A soft_conf other than 0 is put to the operator in the same way.
    if (v != 0 && !platform::askYesNo(Format("Warning! Снять fot c конфигурацией soft_conf=%d ?", v)))
        return StepResult::Stopped;
    return std::nullopt;
}

// Takes the range's N0, buffer N0 and nmax from the run state, then writes them with NSP.
Ending Capture::setRange(int range) {
    st_.log(range == 1 ? "Set Range1" : "Set Range2");
    n0mb_ = range == 1 ? run_.man_n0mb1 : run_.man_n0mb2;
    n0_ = range == 1 ? run_.man_n01 : run_.man_n02;
    const std::uint16_t nmax = range == 1 ? run_.man_nmax1 : run_.man_nmax2;
    // Range 2 always uses 400. Range 1 uses 1000 for wide-NSP models, else 400 when man_nmax1+10
    // exceeds 330 and 330 otherwise. For example, nmax1 325 gives 335, so 400; nmax1 300 gives
    // 330.
    std::uint16_t nsp = 400;
    if (range == 1) {
        nsp = devmodel::among(devmodel::kWideNsp, run_.man_tip) ? 1000
              : run_.man_nmax1 + 10 > 330                       ? 400
                                                                : 330;
    }
    // Only the ko30 position writes mash_mbuf 3, and that happens before the range registers.
    if (run_.man_pos == "ko30" && !writeRegister(regmap::mash_mbuf, 3, manio::kQueued)) return commError();
    if (!writeRegister(regmap::NSP, nsp, manio::kQueued) ||
        !writeRegister(regmap::n0_mbuf, n0mb_, manio::kQueued) ||
        !writeRegister(regmap::nmax_w, nmax, manio::kQueued))
        return commError();
    st_.pause(kAfterRangeMs);
    // The amplitude errors are cleared at each range, so what is left describes only the last
    // range captured.
    run_.man_amperr.clear();
    return std::nullopt;
}

// Order: select the REG, wait its settleMs, set gain 0, write N0 (and maybe nmax) and the buffer
// N0, then capture the first echo.
Ending Capture::prepareReg(const CaptureReg& step) {
    const int r = step.R;
    if (!writeRegister(regmap::reg_w, static_cast<std::uint16_t>(r), manio::kQueued)) return commError();
    st_.pause(step.settleMs);
    if (!writeRegister(regmap::usil, 0, manio::kMapped)) {
        st_.log("ERRROR: w usil,0");
        return StepResult::Failed;
    }
    // With tipword bit 0x1000 on a wide-NSP model, the range-1 nmax and N0 are written whatever
    // the range, except REG 2 at ko45, which gets 249 and 127.
    if ((run_.man_tipword & 0x1000) != 0 && devmodel::among(devmodel::kWideNsp, run_.man_tip)) {
        const bool ko45r2 = r == 2 && run_.man_pos == "ko45";
        if (!writeRegister(regmap::nmax_w, ko45r2 ? 249 : run_.man_nmax1, manio::kMapped) ||
            !writeRegister(regmap::N0_w, ko45r2 ? 127 : run_.man_n01, manio::kMapped))
            return commError();
    } else if (!writeRegister(regmap::N0_w, n0_, manio::kQueued)) {
        return commError();
    }
    if (!writeRegister(regmap::n0_mbuf, n0mb_, manio::kQueued)) return commError();
    // The "okno" position skips the first-echo capture; any other position fails the step on a
    // non-zero capture code.
    if (run_.man_pos != "okno") {
        if (const int rc = CaptureFirstEcho(); rc != 0) {
            st_.log("Capture ERR = " + std::to_string(rc));
            return StepResult::Failed;
        }
        st_.log("Capture done.");
    }
    return std::nullopt;
}

// Cancel sets cancelled and the caller stops the step; a folder that cannot be deleted or created
// throws FotFolderError out of run().
void Capture::readyFolder(const std::string& folder, bool& cancelled) {
    std::error_code ec;
    // The question is put only while no answer is held; Yes removes the folder through DeleteDir
    // before it is made again.
    if (fs::exists(folder, ec) && !folderAnswer_) {
        folderAnswer_ = platform::askYesNoCancel("Папка: " + folder +
                                                 " существует.\nПереписать - YES;\nДописать   - NO;");
        if (*folderAnswer_ == platform::DialogAnswer::Cancel) {
            cancelled = true;
            return;
        }
        if (*folderAnswer_ == platform::DialogAnswer::Yes && !DeleteDir(folder, run_.man_dir))
            throw FotFolderError("Не удаётся удалить " + folder);
    }
    // create_directories reports into ec instead of throwing, so a second directory check decides
    // whether to throw.
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec)) throw FotFolderError("Не удаётся создать " + folder);
    }
}

// Takes man_numfot shots and counts each one. A failed shot marks the point failed but the series
// goes on. A dropped shot or the stop flag sets stopped, and SearchFiltr runs only after a full
// series.
Point Capture::singleShots(int r, int u, bool& stopped) {
    st_.log(Format("r=%d; u=%d; ", r, u));
    Point point = Point::Done;
    for (int i = 0; i < run_.man_numfot; ++i) {
        const Station::Shot shot = st_.takeShot(0);
        if (shot == Station::Shot::Dropped) {
            stopped = true;
            return point;
        }
        if (shot == Station::Shot::Failed) point = Point::Failed;
        ++shots_;
        showProgress();
        if (run_.man_stop) {
            stopped = true;
            return point;
        }
    }
    st_.monitor().SearchFiltr(1, 0, true);
    return point;
}

// Writes the control status and shot count, starts the sensor's averaging and waits for its
// result, then captures the averaged snapshot. retry is set for failed writes, a start code
// failure, TimeOut and NoSled.
Point Capture::averagedAttempt(int r, int u, int attempt, bool& retry) {
    std::string text = Format("r=%d; u=%d; ", r, u);
    if (attempt == 2) st_.log("Повторная попытка...");
    const auto failedWrite = [&](int width, const std::string& line) {
        marked(st_, width, line);
        retry = true;
        return Point::Failed;
    };
    // In the ko position, L~ is man_dist truncated, and a negative distance is written as 3000;
    // fl_control_status is 1 there and 0 elsewhere.
    if (o_.koPosition) {
        std::int64_t l = platform::Trunc(run_.man_dist);
        if (l < 0) l = 3000;
        if (!writeRegister(regmap::l_approx, static_cast<std::uint16_t>(l), manio::kMapped))
            return failedWrite(24, "!! L~ не установлена !!!");
        text += Format("L~=%d; ", l);
        if (!writeRegister(regmap::fl_control_status, 1, manio::kMapped))
            return failedWrite(39, "!!! fl_control_status не установлен !!!");
        text += "fl_cs = 1; ";
    } else {
        if (!writeRegister(regmap::fl_control_status, 0, manio::kMapped))
            return failedWrite(39, "!!! fl_control_status не установлен !!!");
        text += "fl_cs = 0; ";
    }
    st_.pause(kBeforeCountMs);
    int n = run_.man_numfot;
    // At the working point (gain and REG equal to the model's working pair) of an l0 capture, the
    // sensor settles 3 s and averages 15 shots.
    if (o_.l0 && u == work().usil && r == work().reg) {
        st_.log("sleep 3sec...");
        st_.pause(kWorkingSettleMs);
        n = kWorkingShots;
    }
    if (!writeRegister(regmap::num_fot, static_cast<std::uint16_t>(n), manio::kMapped))
        return failedWrite(24, "!!! N не установлено !!!");
    text += Format("N = %d; ", n);
    // The parameter line is logged on the first attempt only; a retry logs just its notice.
    if (attempt == 1) st_.log(text);
    // The sensor reports the averaging's end itself: its result is read until it is no longer 0,
    // one read after another with the window messages delivered between them, up to the
    // operator's stop or a run of failed reads. The first read follows the log line at once.
    const CommandResult averaged =
        sensorCommand(sensorcmd::kStartAveraging, 0, [this] { st_.log("Запрос фото..."); },
                      {.readAttempts = manio::kAttempts,
                       .polls = std::numeric_limits<int>::max(),
                       .betweenPolls = [] { platform::processMessages(); },
                       .finished = [](std::uint16_t v) { return v != 0; },
                       .pollThroughFailures = true,
                       .failuresInARow = kFailedPollsAllowed,
                       .stopped = [this] { return run_.man_stop; }});
    // An Argument failure is logged as the fl_rez reset write and ends the attempts without a
    // retry.
    if (averaged.failed == CommandResult::Failed::Argument) {
        st_.log("Ошибка записи fl_rez = 0");
        return Point::Failed;  // no retry: the attempts end with the point failed
    }
    if (averaged.failed == CommandResult::Failed::Code)
        return failedWrite(28, "!! Усреднение не запущено !!");
    // A stop is checked before link loss, so a stop during the polling aborts instead of failing
    // the step.
    if (averaged.stopped) return Point::Stopped;
    if (!averaged.ok()) return Point::LinkLost;
    platform::processMessages();
    const std::uint16_t rez = averaged.value;
    // TimeOut and NoSled are retried; any result other than kAveraged fails the point with no
    // retry.
    if (rez == kTimeOut || rez == kNoSled) {
        marked(st_, 23, rez == kTimeOut ? "!! TimeOut           !!" : "!! NoSLED            !!");
        retry = true;
        return Point::Failed;
    }
    if (rez != kAveraged) return Point::Failed;
    // The snapshot is written with the station's ku as its gain factor; any result but Written or
    // Stopped fails the point without a retry.
    switch (captureAveraged(st_, {.kUsil = st_.tables.ku})) {
        case ShotResult::Written:
            break;
        case ShotResult::Stopped:
            return Point::Stopped;
        default:
            return Point::Failed;
    }
    // A tracking word below 50 appends OK to the last line; at 50 or above, a message box is
    // shown, yet the point still counts as Done.
    if (f_.sled < kPllLost) {
        markLastOk(st_);
    } else {
        const std::string pll = Format("!!! Ошибка слежения ФАПЧ r=%d;u=%d !!!", r, u);
        st_.log(pll);
        platform::showMessage(pll);
    }
    st_.log(std::string(33, '='));
    return Point::Done;
}

// Keeps the record's header values and the REG entry, with Dev rounded half up, and appends the
// point's line to rep.txt. A rep.txt failure fails the step but still fills the record.
void Capture::recordPoint(int r, int u, std::optional<TAmplReg>& regEntry) {
    lastVnum_ = f_.vnum;
    lastSse_ = static_cast<std::uint16_t>(f_.parWord(regmap::sse));
    regEntry = TAmplReg{f_.parWord(regmap::zl0),
                        f_.f0,
                        static_cast<std::uint16_t>(platform::Trunc(f_.dev + 0.5)),
                        f_.sled,
                        0,
                        {}};
    if (!platform::appendTextLines(platform::executableDir() / "rep.txt",
                                   {Format("ND=%3d VN=%5d Reg=%2d U=%2d L=%8.1f AmpSP=%6d;", dev_link->nd0,
                                           f_.vnum, r, u, f_.dalnost, f_.amp)})) {
        st_.log("ERROR: rep.txt not saved");
        anyPointFailed_ = true;
    }
    if (!amplitude_) return;
    TAmplRecord& rec = run_.AmplRecord;
    // ZL0 is taken only at the working point: the zl0 word minus (man_dist − dalnost)×10, rounded
    // half up. For example, zl0 500, man_dist 1000 and dalnost 998.75 give 12.5+0.5, truncated to
    // 13, so ZL0 is 487.
    if (u == work().usil && r == work().reg) {
        rec.Zl0.ZL0 = f_.parWord(regmap::zl0) -
                      static_cast<std::int32_t>(
                          platform::Trunc((static_cast<double>(run_.man_dist) - f_.dalnost) * 10 + 0.5));
        rec.Zl0.reg = static_cast<std::uint16_t>(r);
        rec.Zl0.usil = static_cast<std::uint16_t>(u);
        rec.Zl0.dl = 0;
    }
    // The REG index is r−1, with r from 1 to 4 as the plan gives it; the U slot is the gain u
    // itself.
    rec.REG[static_cast<std::size_t>(r - 1)].U[static_cast<std::size_t>(u)] = {static_cast<double>(f_.amp), 1,
                                                                               f_.dalnost, 0};
}

// Point (u, r) of a REG: its folder made ready, its snapshots taken, rep.txt and the record
// filled from the last one. A point whose snapshots failed leaves nothing in either.
Ending Capture::capturePoint(const CaptureReg& step, int u, std::optional<TAmplReg>& regEntry) {
    const int r = step.R;
    // The gain is written and the sensor given time before the stop check, so a stop leaves no new
    // point folder.
    if (!writeRegister(regmap::usil, static_cast<std::uint16_t>(u), manio::kQueued)) return commError();
    st_.pause(kAfterGainMs);
    if (run_.man_stop) return aborted();
    const std::string folder =
        st_.Get_Dir(run_.man_dir, run_.man_pos, run_.man_vnum, 1, step.range, run_.man_tip, u, r);
    bool cancelled = false;
    readyFolder(folder, cancelled);
    if (cancelled) return StepResult::Stopped;
    // The snapshot object is pointed at the point's folder before the shots, so they are written
    // there.
    f_.SetPath(folder);
    fl_fotpar = true;
    f_.SearchFot();
    // The old firmware's own series and model 6 take single shots, not the sensor's averaging.
    if (ver_ < kFirstAveragingFirmware || run_.man_tip == devmodel::kBulk1) {
        // The single-shot path fills neither rep.txt nor the amplitude record; only a failed shot
        // is logged.
        bool stopped = false;
        const Point point = singleShots(r, u, stopped);
        if (stopped) return aborted();
        if (point != Point::Done) {
            st_.log(Format("Point r=%d; u=%d failed", r, u));
            anyPointFailed_ = true;
        }
        return std::nullopt;
    }
    Point point = Point::Failed;
    // A Stopped or LinkLost attempt ends the loop. An attempt without a retry writes fl_stop 0
    // (its result unchecked) and ends it. A second attempt that still asks for a retry ends the
    // loop with no fl_stop write.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        bool retry = false;
        point = averagedAttempt(r, u, attempt, retry);
        if (point == Point::Stopped || point == Point::LinkLost) break;
        if (!retry) {
            writeRegister(regmap::fl_stop, 0, manio::kMapped);
            break;
        }
    }
    // The progress counts man_numfot for the point, whatever the point's result and even when 15
    // shots were averaged.
    shots_ += run_.man_numfot;
    showProgress();
    // The stop flag is checked again here, so a stop raised during the polling also aborts.
    if (point == Point::Stopped || run_.man_stop) return aborted();
    if (point == Point::LinkLost) {
        st_.log("Communication ERROR");
        st_.log(Format("Point r=%d; u=%d failed", r, u));
        return StepResult::Failed;
    }
    if (point == Point::Failed) {
        // Nothing of this point reaches rep.txt or the record: the snapshot object still holds
        // the previous point's shot.
        st_.log(Format("Point r=%d; u=%d failed", r, u));
        anyPointFailed_ = true;
        return std::nullopt;
    }
    recordPoint(r, u, regEntry);
    return std::nullopt;
}

// ku comes from the option's text through strtofloatdefx with 1 as its second argument. The header
// values fall back to the snapshot object when no point was recorded. A write ending returns;
// AmplWriteErrors can only turn the result Failed.
Ending Capture::finishAmplitude(StepResult& result) {
    st_.tables.ku = strtofloatdefx(o_.kuText, 1);
    TAmplRecord& rec = run_.AmplRecord;
    rec.VNum = lastVnum_.value_or(f_.vnum);
    rec.Leica = run_.man_dist;
    rec.SSE = lastSse_.value_or(static_cast<std::uint16_t>(f_.parWord(regmap::sse)));
    rec.KU = st_.tables.ku;
    if (Ending end = writeUnitAmplFile(st_, {.quoted = true, .cancelStops = true}, result)) return end;
    if (AmplWriteErrors(st_, o_.l0) == StepResult::Failed) result = StepResult::Failed;
    return std::nullopt;
}

// A ZL0 below 1 (the record was cleaned and no working point was recorded) is only logged. regOff
// and usilOff tell whether the snapshot's REG or gain differs from the working pair.
Ending Capture::finishZeroLevel(StepResult& result) {
    const std::int32_t zl = run_.AmplRecord.Zl0.ZL0;
    if (zl < 1) st_.log("ERROR: ZL0 не установлен");
    const bool regOff = f_.parWord(regmap::reg) != work().reg;
    const bool usilOff = f_.parWord(regmap::usil) != work().usil;
    return setWorkingZeroLevel(st_, zl, work(), regOff, usilOff, o_.startReadout, result);
}

StepResult Capture::run() {
    ver_ = dev_link->VerBP;
    // The configuration questions and the optional raiseDev run before the amplitude record is
    // cleaned, so a Stopped here leaves the record as it was.
    if (Ending end = checkConfiguration()) return *end;
    if (o_.raiseDev && !o_.raiseDev()) return StepResult::Stopped;
    AmplRecordClean(st_);
    const std::vector<CaptureReg> plan =
        capturePlan(run_.man_tip, run_.man_pos, o_.range1, o_.range2, run_.man_ur);
    int ticked = 0;
    // man_ur rows are read at indexes 1 to 4, one per REG. The planned total is ticked cells ×
    // man_numfot × ranges; for example, 6 cells, 5 shots and both ranges give 60.
    for (const auto& u : run_.man_ur)
        for (int r = 1; r <= 4; ++r) ticked += u[static_cast<std::size_t>(r)] ? 1 : 0;
    const int ranges = (o_.range1 ? 1 : 0) + (o_.range2 ? 1 : 0);
    total_ = ticked * run_.man_numfot * ranges;
    amplitude_ = (o_.amp || o_.l0) && ver_ >= kFirstAveragingFirmware;
    // A model code outside the table gives an empty working pair, which only a point with gain 0
    // and REG 0 would match.
    work_ = validModelCode(run_.man_tip) ? man_workur[static_cast<std::size_t>(run_.man_tip)] : TWorkUR{};
    if (ver_ < kFirstAveragingFirmware) {
        if (!writeRegister(regmap::num_sl0, 1, manio::kQueued)) return *commError();
        st_.log("Num_sl0 = 1");
    }
    // at carries over from range 1 into range 2, so the plan is walked once, its steps grouped by
    // range in order.
    std::size_t at = 0;
    for (int range = 1; range <= 2; ++range) {
        if ((range == 1 && !o_.range1) || (range == 2 && !o_.range2)) continue;
        if (Ending end = setRange(range)) return *end;
        for (; at < plan.size() && plan[at].range == range; ++at) {
            const CaptureReg& step = plan[at];
            if (Ending end = prepareReg(step)) return *end;
            // The REG's entry comes from its last captured point: a failed shot may have cleared
            // the snapshot object already.
            std::optional<TAmplReg> regEntry;
            bool regSkipped = false;
            for (int u : step.U) {
                if (Ending end = capturePoint(step, u, regEntry)) return *end;
                if (run_.man_stop) {
                    regSkipped = true;
                    break;
                }
            }
            // The REG's entry is written only when all its gains ran without a stop and some point
            // of it was recorded.
            if (!regSkipped && amplitude_ && regEntry) {
                TAmplReg& e = run_.AmplRecord.REG[static_cast<std::size_t>(step.R - 1)];
                e.zl00 = regEntry->zl00;
                e.F0 = regEntry->F0;
                e.Dev = regEntry->Dev;
                e.SLED = regEntry->SLED;
                e.lz = 0;
            }
        }
        // A stop ends the range loop before the old firmware's num_sl0 write and before any later
        // range.
        if (run_.man_stop) break;
        if (ver_ < kFirstAveragingFirmware) {
            if (!writeRegister(regmap::num_sl0, kOldFirmwareSeries, manio::kQueued)) return *commError();
            st_.log(Format("Num_sl0 = %d", kOldFirmwareSeries));
        }
    }
    // The point failures decide the result first; the finishing steps can then make it Failed or
    // end the step.
    StepResult result = anyPointFailed_ ? StepResult::Failed : StepResult::Done;
    if (amplitude_)
        if (Ending end = finishAmplitude(result)) return *end;
    if (o_.l0)
        if (Ending end = finishZeroLevel(result)) return *end;
    // The stop is reported after the finishing steps, so a stopped run still writes the amplitude
    // file and the zero level.
    if (run_.man_stop) {
        st_.log("!!! Операция прервана пользователем !!!");
        return StepResult::Stopped;
    }
    st_.log("mission accomplished.");
    st_.progress(0);
    return result;
}

}  // namespace

// Returns Stopped on a dropped shot and NotCaptured on a failed one unless the option ignores
// failures. Otherwise it sets gain, AKor, index and comment, checks REG and the min-amp line, and
// writes the file.
ShotResult captureAveraged(Station& st, const AveragedShot& o) {
    TFotFile* f = st.monitor().snapshot();
    if (!f) return ShotResult::NotCaptured;
    const std::string before = f->comment;
    fl_fotpar = true;
    const Station::Shot shot = st.takeShot(o.index);
    if (shot == Station::Shot::Dropped) return ShotResult::Stopped;
    if (shot == Station::Shot::Failed && !o.ignoreCaptureFailure) return ShotResult::NotCaptured;
    const bool withoutSse = f->parWord(regmap::sse) == 0;
    // For example, a kUsil of 2.5 with the option set and sse 0 gives a KUsil of 10.
    f->KUsil = o.kUsilTimesFourWithoutSse && withoutSse ? o.kUsil * 4 : o.kUsil;
    if (o.akorFromAmp) f->AKor = f->amp;
    if (o.index > 0) f->FIndex = o.index;
    // The averaged marker comes before either the comment held before the shot or the one the shot
    // left.
    f->comment = kAveragedComment + (o.commentBeforeCapture ? before : f->comment);
    // A snapshot that fails a check keeps its file as the capture wrote it.
    if (o.expectedReg != 0 && f->parWord(regmap::reg) != o.expectedReg) {
        st.log(Format("!!! Wrong FOT REG = %d, expeсted %d !!!", f->parWord(regmap::reg), o.expectedReg));
        return ShotResult::WrongReg;
    }
    if (o.needMinAmpLine && f->parWord(regmap::kk01) == 0) {
        st.log("!!! No min. amp. line !!!");
        return ShotResult::NoMinAmpLine;
    }
    if (f->WriteToFile(f->FIndex) != 0) {
        st.log("Write File ERR");
        return ShotResult::NotWritten;
    }
    if (o.clearCommentAfter) f->comment.clear();
    return ShotResult::Written;
}

// A missing link or snapshot object fails before any register is touched; otherwise a fresh
// Capture runs the whole step.
StepResult DoFot(Station& st, const FotOptions& o) {
    TFotFile* f = st.monitor().snapshot();
    if (!dev_link || !f) {
        st.log("Communication ERROR");
        return StepResult::Failed;
    }
    return Capture(st, o, *f).run();
}

}  // namespace factory
