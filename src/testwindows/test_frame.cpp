/*
 * Implements the behaviour of the test window frame. Showing the window resets the run state and
 * reads the window's configuration file into the run and the fields, and edits to the folder,
 * distance and KNorm write the file back through wconf. Each operator button does its work inside
 * guarded, which holds run.fl_busy while it runs. The 100 ms tflmu tick greys the controls during
 * that time and rebuilds them through setcontrols once the run ends. Steps come from the
 * EntryPoint table or the row's overrides, and Get runs either the signal test alone or the chain
 * through factory::runSteps, which ends with chainFinish.
 */
#include "testwindows/test_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <cmath>
#include <exception>
#include <filesystem>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/station_face.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/sound.h"
#include "platform/ui/memo_lines.h"
#include "testwindows/angles.h"
#include "testwindows/climat.h"
#include "testwindows/curcal.h"
#include "testwindows/final_report.h"
#include "testwindows/folder_rule.h"
#include "testwindows/inclin.h"
#include "testwindows/signal_test_step.h"
#include "testwindows/wait_indicator.h"

namespace fs = std::filesystem;

namespace testwin {

namespace {
// The values passed to setcur by the 4 mA and 18 mA buttons; the Not fixed button passes 0.
constexpr std::uint16_t k4mA = 4000, k18mA = 18000;
// The application of the signal test's preset, and the one put back by "Set Application".
constexpr std::uint16_t kApplicationPreset = 1;
// The application names shown in cbreg, in order. The chosen index plus one is the application
// number given to setapp, and a read-back sens_reg is shown at index sens_reg - 1.
const char* const kApplications[] = {"Водные растворы, кислоты, мешалка", "Водные растворы, кислоты",
                                     "Нефть и нефтепродукты", "Сыпучий продукт, дробилки", "Сыпучий продукт"};
// Shown while cbreg has no selection (index -1), which is also the state in which btSetRegClick
// refuses to write.
const char* const kNoApplication = "Finally select an application";

// The frame's steps, each run by its handler under its name.
const TestFrame::EntryPoint kSignalTest{"SIGNAL TEST", signalTest};
const TestFrame::EntryPoint kCurrentCalibration{"Current DAC calibration", currentCalibration};
const TestFrame::EntryPoint kInclinometer{"Inclinometer", inclinometer};
const TestFrame::EntryPoint kClimatic{"Climatic", climatic};
// The angle steps return nothing of their own, so the comma expression runs them and reports Done
// whatever happened.
const TestFrame::EntryPoint kGetAngles{
    "Get angles", [](TestFrame& f, const char*) { return getAngles3d(f), StepResult::Done; }};
const TestFrame::EntryPoint kSetAngles{
    "Set angles", [](TestFrame& f, const char*) { return setAngles3d(f), StepResult::Done; }};
const TestFrame::EntryPoint kReport{"Report", finalReport};
}  // namespace

// A function-local static, so the vector is built once on first use and the returned reference
// stays valid for the program's life.
const std::vector<TestFrame::EntryPoint>& TestFrame::entryPoints() {
    static const std::vector<EntryPoint> points = {kSignalTest, kCurrentCalibration, kInclinometer, kClimatic,
                                                   kGetAngles,  kSetAngles,          kReport};
    return points;
}

TestFrame::TestFrame(const char* name, const QString& caption, const WindowRow& windowRow,
                     std::vector<ChainLink> chain, QWidget* parent)
    : platform::Form(name, caption, parent), row(windowRow), chain_(std::move(chain)) {
    // Escape in a field is the window's, as anywhere in it: during a run it stops the run.
    setEscapeFromFields(true);
    // build comes before connectHandlers and the station wiring because mlog and lbStep, used just
    // below, are created by it.
    build();
    connectHandlers();
    station.setMonitor(&stationMonitorFace());
    station.setMemo(mlog);
    station.setWaitIndicator([this](bool on) { logwait(on); });
    // The model names the steps give in their lines are the window's folder names.
    for (const tDevType& t : devtypes)
        station.modelFolders.push_back(row.ident.folderFromDeviceTable ? t.dir_name : mdl_dir(t.id));
    // Each step label the station reports is shown in lbStep; showEvent clears it on a fresh
    // showing.
    station.showStep = [this](const std::string& label) { lbStep->setText(QString::fromStdString(label)); };
}

// A fresh Bench is assembled for each operation from the station, run state and row, plus
// callbacks that put a read VN into edVN, show the working path in lbpath and scroll the log to
// its end.
Bench TestFrame::bench() {
    return Bench{station,
                 run,
                 row,
                 [this](std::uint16_t vn) { edVN->setText(QString::number(vn)); },
                 [this](const std::string& path) { lbpath->setText(QString::fromStdString(path)); },
                 [this] { mlog->verticalScrollBar()->setValue(mlog->verticalScrollBar()->maximum()); }};
}

// The folder, model, distance and KNorm are copied into the signal run on every call, so a signal
// test sees the values as they are now rather than as at its previous run.
factory::SignalRun& TestFrame::signalRun() {
    factory::SignalRun& s = run.signal;
    s.cmpdir = run.cmpdir;
    s.sens_tip = run.id.sens_tip;
    s.dist_l = run.dist_l;
    s.kn = run.kn;
    return s;
}

void TestFrame::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    // Spontaneous show events come from restoring a minimised window, so only a real opening
    // resets state. The timer restarts in both cases because hideEvent stops it in both.
    if (!event->spontaneous()) {
        closing_.clear();
        // A step a run stopped at is no step of this showing, whichever FormShow the window has.
        lbStep->clear();
        FormShow();
    }
    tflmu->start();
}

void TestFrame::reject() {
    // When closing_ refuses, nothing happens here and the dialog stays open; the deferred close is
    // done by enablingTick.
    if (closing_.mayClose(run.fl_busy(), [this] { btStopClick(); })) platform::Form::reject();
}

void TestFrame::enablingTick() {
    tflmuTimer();
    // After the tick that gave the buttons back, so that the window opens again as it is when no
    // operation runs.
    if (closing_.due(run.fl_busy())) close();
}

void TestFrame::hideEvent(QHideEvent* event) {
    tflmu->stop();
    // A window closed takes its finish sound with it; a minimised one keeps playing.
    if (!event->spontaneous()) {
        platform::stopSound();
        run.fl_mp = false;
    }
    platform::Form::hideEvent(event);
}

void TestFrame::mouseMoveEvent(QMouseEvent* event) {
    FormMouseMove();
    platform::Form::mouseMoveEvent(event);
}

// Showing, the run state and the configuration file

void TestFrame::FormShow() {
    // A finish sound still playing from a previous run stops before the state is reset.
    platform::stopSound();
    initvar();
    btSetReg->setEnabled(false);
    {
        // cbreg's signals are blocked while it is refilled, so cbregChange does not enable
        // btSetReg for these changes; the box ends with no selection.
        const QSignalBlocker quiet(cbreg);
        cbreg->clear();
        for (const char* a : kApplications) cbreg->addItem(QString::fromUtf8(a));
        cbreg->setCurrentIndex(-1);
        cbreg->setPlaceholderText(QString::fromUtf8(kNoApplication));
    }
    // The box stays off until setcontrols turns it on for an identified sensor.
    cbreg->setEnabled(false);
    lbpath->setText(QStringLiteral("Working path:"));
    // rconf runs after initvar, so values read from the file overwrite the defaults initvar gave
    // the run.
    rconf();
    if (oplog) oplog->setlines2(mlog);
    for (Ctl c :
         {Ctl::btTok, Ctl::btlink, Ctl::btInclin, Ctl::btrang, Ctl::btwang, Ctl::btget, Ctl::btSetBTName,
          Ctl::cbrel1, Ctl::cbrel2, Ctl::bt4ma, Ctl::bt18ma, Ctl::btcurdef, Ctl::btfram, Ctl::btrtc})
        control(c)->setEnabled(false);
    btcon->setFocus();
    // Cleared last, so a STOP from an earlier run does not abort the first operation of this
    // showing.
    run.fl_abort() = false;
}

void TestFrame::initvar() {
    run.initvar(dired1->text().toStdString());
}

// The file name comes from the row's configuration description, and the file is looked for in
// configs beside the executable.
fs::path TestFrame::confPath() const {
    return platform::executableDir() / "configs" / row.conf->fileName;
}

void TestFrame::rconf() {
    const QSignalBlocker quiet(dired1);
    // With folderAsTyped the default is the executable's folder; otherwise it is the configuration
    // file's own path.
    const QString own =
        QString::fromStdString(row.folderAsTyped ? platform::executableDir().string() : confPath().string());
    dired1->InitialDir = own;
    dired1->setText(own);
    ConfValues v = confDefaults(*row.conf, own.toStdString());
    // The path is resolved case-insensitively. v keeps its defaults for anything readConf does not
    // fill, and r reports whether the file was taken and how many lines it had.
    const ConfRead r = readConf(*row.conf, platform::resolveCaseInsensitive(confPath()), v);
    // Value 1 is the distance, kept fractional only for rows with decimalDistance: 12.7 stays 12.7
    // there, otherwise it becomes 12. Value 2 is KNorm.
    run.dist_l = row.decimalDistance ? v[1].number : static_cast<std::uint16_t>(v[1].number);
    run.kn = static_cast<float>(v[2].number);
    // Pause and Akr exist only in descriptions with more than four values.
    if (v.size() > 4) {
        run.tpause = static_cast<std::uint16_t>(v[3].number);
        run.akr = static_cast<std::uint16_t>(v[4].number);
    }
    // Only a file that was taken reaches the takeConf hook and replaces the folder. A short file
    // leaves the defaults and, if the row has a message for it, reports its line count against the
    // required one.
    if (r.taken) {
        takeConf(v);
        dired1->InitialDir = QString::fromStdString(v[0].text);
        dired1->setText(dired1->InitialDir);
        if (!row.folderAsTyped) showpar();
    } else if (*row.conf->tooShort) {
        platform::showMessage(platform::Format(row.conf->tooShort, r.lines, row.conf->required));
    }
    if (row.folderAsTyped) {
        // The folder is the file's or none; shown as it is, and a changed field is saved.
        run.workdir = r.taken ? v[0].text : std::string();
        showpar();
        return;
    }
    // The folder the file names is the one the steps work in (the field's change is not heard
    // while it is filled here).
    run.workdir = withoutTrailingSeparator(dired1->text().toStdString());
}

// Starting from the defaults gives the window's own lines values even if giveConf sets none. The
// folder, distance, KNorm and optional pause and Akr then go into the same positions rconf reads
// them from.
void TestFrame::wconf() {
    ConfValues v = confDefaults(*row.conf);
    v[0].text = dired1->text().toStdString();
    v[1].number = run.dist_l;
    v[2].number = run.kn;
    if (v.size() > 4) {
        v[3].number = run.tpause;
        v[4].number = run.akr;
    }
    giveConf(v);
    std::string error;
    // Numbers are written with dec_sep as the decimal separator; a failed write is reported in an
    // error dialog and nothing else is done.
    if (!writeConf(*row.conf, platform::resolveCaseInsensitive(confPath()), v, dec_sep, &error))
        platform::showMessage(error, {}, platform::DialogKind::Error);
}

void TestFrame::showpar() {
    // For rows that take the folder as typed, a field out of step with run.workdir is reset to it
    // with signals blocked, so dired1Change does not fire, and the file is rewritten.
    if (row.folderAsTyped && dired1->text().toStdString() != run.workdir) {
        {
            const QSignalBlocker quiet(dired1);
            dired1->setText(QString::fromStdString(run.workdir));
        }
        wconf();
    }
    // A decimal distance is shown with one decimal in a width of five, so 12.34 appears as "
    // 12.3"; an integer distance is shown plain.
    edl->setText(row.decimalDistance
                     ? QString::fromStdString(platform::FormatV("%5.1f", {run.dist_l}, dec_sep))
                     : QString::number(run.dist_l));
    edkn->setText(QString::fromStdString(platform::FormatV("%3.1f", {static_cast<double>(run.kn)}, dec_sep)));
}

double TestFrame::typedDistance() const {
    const std::string t = edl->text().toStdString();
    // Unparsable text gives 0, and an integer distance is cut to 16 bits, so 70000 becomes 70000 -
    // 65536 = 4464.
    return row.decimalDistance ? strtofloatdefx(t, 0)
                               : static_cast<std::uint16_t>(platform::StrToIntDef(t, 0));
}

// The fields are taken into the run before a test; only rows with getparSaves also save them to
// the file.
void TestFrame::getpar() {
    run.dist_l = typedDistance();
    run.kn = static_cast<float>(strtofloatdefx(edkn->text().toStdString(), 0));
    if (row.getparSaves) wconf();
}

// A missing folder is created with its parents using error_code overloads, so failures do not
// throw. An empty entry, or one that is still not a folder afterwards, is refused with a message
// and leaves run.workdir unchanged.
void TestFrame::changedir() {
    const std::string typed = dired1->text().toStdString();
    std::error_code ec;
    const fs::path dir = platform::resolveCaseInsensitive(typed);
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (typed.empty() || !fs::is_directory(dir, ec)) {
            platform::showMessage("Could not create " + typed);
            return;
        }
        dired1->InitialDir = QString::fromStdString(typed);
    }
    // The typed text, not the case-resolved path, becomes the working folder and is saved.
    run.workdir = typed;
    wconf();
}

void TestFrame::dired1Change() {
    if (row.folderAsTyped) {
        changedir();
        return;
    }
    // When replacementForMissingFolder returns a folder, the field is rewritten to it with signals
    // blocked so this handler is not entered again.
    if (const std::string exe = replacementForMissingFolder(dired1->text().toStdString()); !exe.empty()) {
        const QSignalBlocker quiet(dired1);
        dired1->InitialDir = QString::fromStdString(exe);
        dired1->setText(dired1->InitialDir);
    }
    run.workdir = withoutTrailingSeparator(dired1->text().toStdString());
    wconf();
}

void TestFrame::dired1Browse() {
    // Cancelling the chooser gives an empty string, and nothing changes.
    const std::string dir = platform::chooseFolder({dired1->InitialDir.toStdString(), {}});
    if (dir.empty()) return;
    dired1->InitialDir = QString::fromStdString(dir);
    dired1->setText(dired1->InitialDir);
    dired1Change();
}

void TestFrame::edlExit() {
    // Rows that take the fields at test time leave the run and the file alone here; getpar reads
    // the fields instead.
    if (row.steps.fieldsTakenAtTest) return;
    run.dist_l = typedDistance();
    wconf();
}

void TestFrame::edknExit() {
    if (row.steps.fieldsTakenAtTest) return;
    run.kn = static_cast<float>(strtofloatdefx(edkn->text().toStdString(), 0));
    wconf();
}

void TestFrame::edlKeyPress(platform::KeyChar& key) {
    if (row.steps.fieldsTakenAtTest) return;
    // Only when filterKey accepts the key does the run take the field's text at once; the file is
    // saved later by edlExit.
    if (filterKey(row.decimalDistance ? kDecimalField : kIntegerField, key, edl->text(),
                  static_cast<char16_t>(dec_sep)))
        run.dist_l = typedDistance();
}

void TestFrame::edVNKeyPress(platform::KeyChar& key) {
    // The VN field has no fieldsTakenAtTest gate, and its value is cut to 16 bits like the integer
    // distance.
    if (filterKey(kIntegerField, key, edVN->text(), static_cast<char16_t>(dec_sep)))
        run.id.sens_vn = static_cast<std::uint16_t>(platform::StrToIntDef(edVN->text().toStdString(), 0));
}

void TestFrame::edknKeyPress(platform::KeyChar& key) {
    if (row.steps.fieldsTakenAtTest) return;
    if (filterKey(kDecimalField, key, edkn->text(), static_cast<char16_t>(dec_sep)))
        run.kn = static_cast<float>(strtofloatdefx(edkn->text().toStdString(), 0));
}

// Enabling, waiting, stopping, prompting

QWidget* TestFrame::control(Ctl c) const {
    // The order must match the Ctl enumeration, since a Ctl value is used directly as the index
    // into these kCtlCount entries.
    QWidget* const all[kCtlCount] = {btTok, btlink, btInclin, btget, btclimat, btSetBTName, btfram,
                                     btrtc, btrang, btwang,   cbreg, btSetReg, cbrel1,      cbrel2,
                                     bt4ma, bt18ma, btcurdef, btcon, btStop};
    return all[c];
}

void TestFrame::applyEnabling(const Enabling& e) {
    // off is applied after on, so a control named in both bit sets ends up disabled.
    for (int c = 0; c < kCtlCount; ++c) {
        if (e.on.test(c)) control(static_cast<Ctl>(c))->setEnabled(true);
        if (e.off.test(c)) control(static_cast<Ctl>(c))->setEnabled(false);
    }
}

void TestFrame::tflmuTimer() {
    // While busy, the row's busy set is applied on every tick. When idle, climat is always
    // offered, and the full enabling is rebuilt only while btcon is disabled.
    if (run.fl_busy()) {
        applyEnabling(busyControls(row.controls));
        return;
    }
    btclimat->setEnabled(true);
    if (!btcon->isEnabled()) setcontrols();
}

void TestFrame::setcontrols() {
    // The application counts as chosen only when cbreg has a selection.
    applyEnabling(setcontrolsFor(row.controls, run.id, cbreg->currentIndex() >= 0));
}

void TestFrame::logwait(bool on) {
    showWaiting(station, tlog, row.wait, on);
}

void TestFrame::tlogTimer() {
    addWaitDot(station);
}

void TestFrame::btStopClick() {
    station.log("STOP...");
    // Every flag a running step may poll is raised: the run's abort and break, the signal run's
    // own pair, and the link's search stop when it is connected.
    run.fl_abort() = true;
    run.fl_break = true;
    run.signal.fl_abort = run.signal.fl_break = true;
    if (dev_link && dev_link->fl_con) dev_link->fl_stopSearch = true;
    if (tlog->isActive()) logwait(false);
}

void TestFrame::toutTimer() {
    // A time-out that fires stops itself and sets its interval to 10000 ms, so its next start uses
    // that interval, then raises abort.
    tout->setInterval(10000);
    tout->stop();
    run.fl_abort() = true;
}

void TestFrame::tClimattimeoutTimer() {
    run.fl_climtout = true;
    tClimattimeout->stop();
}

void TestFrame::tAmpTimer() {
    ++run.cnt_amp;
}

void TestFrame::btContinueClick() {
    run.fl_continue = true;
}

void TestFrame::FormMouseMove() {
    // Mouse movement silences the finish sound only while fl_mp marks it as playing.
    if (!run.fl_mp) return;
    platform::stopSound();
    run.fl_mp = false;
}

void TestFrame::guarded(const std::function<void()>& body) {
    // A press while another operation runs is dropped, not queued.
    if (run.fl_busy()) return;
    run.fl_busy() = true;
    try {
        body();
    } catch (const std::exception& e) {
        station.log(e.what());
        platform::showMessage(e.what(), {}, platform::DialogKind::Error);
    } catch (...) {
        station.log("Unknown error");
        platform::showMessage("Unknown error", {}, platform::DialogKind::Error);
    }
    // Reached after a normal return and after either catch, so an exception from body does not
    // leave the flag set.
    run.fl_busy() = false;
}

// Identification, outputs and settings

void TestFrame::btconClick() {
    guarded([this] {
        Bench b = bench();
        // If the connect fails, nothing more is done here, and the controls stay as the timer
        // leaves them.
        if (ConBroadcast(b, true, true)) {
            if (!row.ident.readBack) {
                // A sensor of the window's model that its tests are not for is told why.
                const Enabling e = setcontrolsFor(row.controls, run.id, false);
                if (*row.controls.preliminaryLine && e.on.test(Ctl::bt4ma) && e.off.test(Ctl::btget))
                    station.log(row.controls.preliminaryLine);
                setcontrols();
                return;
            }
            // A return of 0 is taken as success. The box shows sens_reg at index sens_reg - 1
            // (application 3 as the third name) except for the 3d model, and it is cleared again
            // when sens_softconf is 0.
            if (getapp(b) == 0) {
                const QSignalBlocker quiet(cbreg);
                cbreg->setCurrentIndex(run.id.sens_tip == devmodel::k3d ? -1 : run.id.sens_reg - 1);
                btSetReg->setEnabled(true);
                if (run.id.sens_softconf == 0) {
                    cbreg->setCurrentIndex(-1);
                    btSetReg->setEnabled(false);
                }
            }
            // A failed read leaves the boxes as they stand: taken as off they would switch the
            // relays off.
            if (const auto relays = getrele(b)) {
                const QSignalBlocker q1(cbrel1), q2(cbrel2);
                cbrel1->setChecked((*relays)[0]);
                cbrel2->setChecked((*relays)[1]);
            }
            setcontrols();
        }
    });
    // Outside the gate, so the flag is cleared after every Connect press, even one refused as
    // busy.
    run.fl_rewrite = false;
}

void TestFrame::btlinkClick() {
    guarded([this] {
        // Abort is cleared inside the gate, so a press during a run does not cancel that run's
        // STOP.
        run.fl_abort() = false;
        Bench b = bench();
        ConBroadcast(b, row.steps.infoReadsVn, false);
        setdir(b, true);
    });
}

void TestFrame::outputCurrent(std::uint16_t value) {
    guarded([this, value] {
        Bench b = bench();
        setcur(b, value);
    });
}

void TestFrame::bt4maClick() {
    outputCurrent(k4mA);
}

void TestFrame::bt18maClick() {
    outputCurrent(k18mA);
}

void TestFrame::btcurdefClick() {
    outputCurrent(0);
}

void TestFrame::cbrel1Click() {
    guarded([this] {
        // Both relay boxes are off during the write so a second click cannot start another. They
        // are re-enabled after guarded returns, even when the gate refused the call.
        cbrel1->setEnabled(false);
        cbrel2->setEnabled(false);
        Bench b = bench();
        setrele(b, 0, cbrel1->isChecked());
    });
    cbrel1->setEnabled(true);
    cbrel2->setEnabled(true);
}

void TestFrame::cbrel2Click() {
    guarded([this] {
        cbrel1->setEnabled(false);
        cbrel2->setEnabled(false);
        Bench b = bench();
        setrele(b, 1, cbrel2->isChecked());
    });
    cbrel1->setEnabled(true);
    cbrel2->setEnabled(true);
}

StepResult TestFrame::btNameStep() {
    Bench b = bench();
    if (!row.steps.btNameWithZnum) {
        // The name alone; its outcome is in the log and the report, and counts for nothing.
        setbtname(b);
        return StepResult::Done;
    }
    // The znum write is only logged; the result depends on the name write alone.
    station.log(writeznum(b) ? "znum.txt ok" : "znum.txt err");
    return setbtname(b) ? StepResult::Done : StepResult::Failed;
}

bool TestFrame::btNameChosen() const {
    return cbDoBT->isChecked();
}

void TestFrame::btSetBTNameClick() {
    guarded([this] { counted(btNameStep()); });
}

void TestFrame::cbregChange() {
    btSetReg->setEnabled(true);
}

void TestFrame::btSetRegClick() {
    // Checked before the gate, so with no application chosen nothing is connected or written.
    if (cbreg->currentIndex() < 0) {
        station.log("Please, select an application");
        cbreg->setFocus();
        return;
    }
    guarded([this] {
        Bench b = bench();
        if (!ConBroadcast(b, true, false)) return;
        // Index 0..4 becomes application number 1..5, written together with the preset; a non-zero
        // return is a failure.
        if (setapp(b, kApplicationPreset, static_cast<std::uint16_t>(cbreg->currentIndex() + 1)) != 0) {
            station.log("Application set ERROR;");
            return;
        }
        station.log("Application set OK;");
        // sbp runs on every successful write; sbpLines only decides whether its outcome is logged.
        const bool saved = station.sbp() == 0;
        if (row.steps.sbpLines) station.log(saved ? "SBP ok" : "SBP ERROR");
    });
}

void TestFrame::bthrstClick() {
    guarded([this] {
        Bench b = bench();
        hardwareReset(b);
    });
}

// Self-tests, the chain and the finish

StepResult TestFrame::selfTest(bool (*test)(Bench&)) {
    Bench b = bench();
    // No folder or no sensor is a failed test too: nothing was tested.
    const bool passed = setdir(b, true) == 0 && ConBroadcast(b, true, false) && test(b);
    return passed ? StepResult::Done : StepResult::Failed;
}

StepResult TestFrame::rtcStep() {
    return selfTest(rtctest);
}

StepResult TestFrame::mramStep() {
    return selfTest(mramtest);
}

void TestFrame::btframClick() {
    guarded([this] {
        run.fl_abort() = false;
        counted(mramStep());
    });
}

void TestFrame::btrtcClick() {
    guarded([this] {
        run.fl_abort() = false;
        counted(rtcStep());
    });
}

StepResult TestFrame::signalTestStep() {
    // A row's own signal test replaces the frame's but runs under the same name.
    if (row.signalTest) return row.signalTest(*this, kSignalTest.name);
    return step(kSignalTest);
}

StepResult TestFrame::tokStep() {
    return step(kCurrentCalibration);
}

void TestFrame::counted(StepResult r) {
    // Only Failed counts; any other result leaves rez_code unchanged.
    if (r == StepResult::Failed) ++run.rez_code;
}

factory::RunOutcome TestFrame::runChain() {
    std::vector<factory::Step> steps;
    int number = 0;
    int judgedByThemselves = 0;
    // Reset for each run, so a hold left by the previous chain does not skip every link.
    chainHeld_ = false;
    // A link that takes the chain flag down ends the chain: the links after it do nothing.
    for (const ChainLink& l : chain_)
        steps.push_back({++number, l.name, l.chosen == nullptr || l.chosen(*this),
                         [this, body = l.body, setsCode = l.setsCode, &judgedByThemselves] {
                             // Once the chain is held, each later link reports Done without
                             // running its body, so the runner neither fails nor counts it.
                             if (chainHeld_) return StepResult::Done;
                             const StepResult r = body(*this);
                             // Failures of links that set rez_code themselves are tallied here so
                             // they can be subtracted below.
                             if (r == StepResult::Failed && setsCode) ++judgedByThemselves;
                             // A link that clears fl_doall holds the chain from here on; runChain
                             // is reached from Get only with fl_doall set.
                             chainHeld_ = !run.fl_doall;
                             return r;
                         }});
    // runSteps gets the live abort flag, so a STOP between links reaches it. A link whose chosen
    // returns false is passed as not chosen.
    const factory::RunOutcome out = factory::runSteps(station, steps, run.fl_abort());
    // Counted here, so that a link that raised an error counts as well; a link that set the code
    // from its own report has counted its failure there.
    run.rez_code += static_cast<int>(out.failed.size()) - judgedByThemselves;
    station.step({});
    if (chainHeld_) return out;
    // The finish reports success only when no link failed and none was stopped.
    chainFinish(out.failed.empty() && out.stopped.empty());
    return out;
}

void TestFrame::chainFinish(bool everyStepPassed) {
    Bench b = bench();
    finish(b, everyStepPassed);
}

void TestFrame::btgetClick() {
    guarded([this] {
        // The do-all box is read when Get is pressed, and rez_code, abort and break are reset so
        // the result reflects only this run.
        run.fl_doall = cbdoall->isChecked();
        run.rez_code = 0;
        run.fl_abort() = false;
        run.fl_break = false;
        // getpar runs first so the steps see the distance and KNorm as they are typed now.
        getpar();
        if (run.fl_doall) {
            runChain();
        } else {
            // The signal test sets the result code from its report.
            signalTestStep();
        }
    });
}

void TestFrame::btTokClick() {
    guarded([this] { counted(tokStep()); });
}

void TestFrame::btInclinClick() {
    guarded([this] { step(kInclinometer); });
}

void TestFrame::btclimatClick() {
    guarded([this] { step(kClimatic); });
}

void TestFrame::btrangClick() {
    guarded([this] { step(kGetAngles); });
}

void TestFrame::btwangClick() {
    guarded([this] { step(kSetAngles); });
}

void TestFrame::btrepClick() {
    guarded([this] { step(kReport); });
}

}  // namespace testwin
