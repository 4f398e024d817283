/*
 * Runs a stand window. Showing it resets the run state and reads the configuration file, plus the
 * list of optional tests in a CRC-report window; the fields write the configuration back. A 100 ms
 * enabling tick turns the buttons off while run.fl_busy() is set and turns them back on by the
 * identified board once it clears. Each test button goes through runStep, which sets the busy
 * flag, makes the board's folder, identifies the board when the step asks, runs the test and
 * counts failures in cnt_err. The do-all button walks row.chain through runStep and is STOP while
 * a run goes on. Report lines go through addrep.
 */
#include "testwindows/stand_frame.h"

#include <QCheckBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <filesystem>

#include "factory/report_crc.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/station_face.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "testwindows/wait_indicator.h"

namespace fs = std::filesystem;

namespace testwin {

namespace {
// setcontrols enables the tests only for a board whose sens_zn is above this: 501 qualifies, 500
// does not.
constexpr std::uint16_t kLastPreliminaryNumber = 500;
// rconf resets the required set to tests 1 to 12 before pyx_testlist.txt may remove any.
constexpr int kAllTests = 12;
// The optional tests of the list and the words that name them in pyx_testlist.txt.
const std::pair<int, const char*> kListWords[] = {
    {5, "rtc"}, {6, "mram"}, {8, "sd"}, {11, "fsk"}, {12, "bluetooth"}};

// The error code swallows filesystem errors, so a missing or unreadable path counts as no
// directory instead of throwing.
bool hasDir(const std::string& dir) {
    std::error_code ec;
    return fs::is_directory(platform::resolveCaseInsensitive(dir), ec);
}
}  // namespace

// build must run before connectHandlers, which connects the controls it creates, and row is bound
// in the initializer list because build already reads its caption, report kind and size.
StandFrame::StandFrame(const char* name, const QString& caption, const StandWindowRow& windowRow,
                       QWidget* parent)
    : platform::Form(name, caption, parent), row(windowRow) {
    // Escape in a field is the window's, as anywhere in it: during a run it stops the run.
    setEscapeFromFields(true);
    build();
    connectHandlers();
    // The station's log goes to the memo, its waits to logwait and its step labels to lbStep, so
    // the factory code reports into this window.
    station.setMonitor(&stationMonitorFace());
    station.setMemo(mlog);
    station.setWaitIndicator([this](bool on) { logwait(on); });
    station.showStep = [this](const std::string& label) { lbStep->setText(QString::fromStdString(label)); };
}

// A fresh bench is made for each test; its callbacks capture this, so report lines, the read VN
// and memo scrolling land in this window, and inclCalibration is set only when the row has one.
factory::StandBench StandFrame::stand() {
    factory::StandBench b{station, row.stand, ports, ident, run.sensdir};
    b.addrep = [this](const std::string& line) { addrep(line); };
    b.showVn = [this](std::uint16_t vn) { edVN->setText(QString::number(vn)); };
    b.scrollLog = [this] { mlog->verticalScrollBar()->setValue(mlog->verticalScrollBar()->maximum()); };
    if (row.inclCalibration) b.inclCalibration = [this] { row.inclCalibration(*this); };
    return b;
}

// The M-RAM test's bench, with its report lines going through addrep like the stand's.
Bench StandFrame::bench() {
    Bench b{station, run, row.bench};
    b.report = [this](const std::string& line) { addrep(line); };
    return b;
}

// Only a show the application asks for resets the pending close and reruns FormShow; a spontaneous
// show from the window system, such as a restore, leaves the state alone. The enabling timer
// restarts on every show.
void StandFrame::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    if (!event->spontaneous()) {
        closing_.clear();
        FormShow();
    }
    tflmu->start();
}

void StandFrame::reject() {
    // The do-all button is the run's STOP.
    if (closing_.mayClose(run.fl_busy(), [this] { btDoAllClick(); })) platform::Form::reject();
}

void StandFrame::enablingTick() {
    tflmuTimer();
    // After the tick that gave the buttons back, so that the window opens again as it is when no
    // run goes on.
    if (closing_.due(run.fl_busy())) close();
}

// All five timers stop and the switch panel is hidden, so no tick touches the window while it is
// hidden; showEvent restarts only tflmu.
void StandFrame::hideEvent(QHideEvent* event) {
    tflmu->stop();
    tlog->stop();
    tsw8->stop();
    tswr->stop();
    Tdipsw->stop();
    pnsw->hide();
    platform::Form::hideEvent(event);
}

// Showing, the run state and the configuration file

void StandFrame::FormShow() {
    // initvar runs before rconf, because rconf overwrites the working folder with the configured
    // one when the file is usable.
    initvar();
    lbpath->setText(QStringLiteral("Working path:"));
    rconf();
    if (oplog) oplog->setlines2(mlog);
    btlink->setEnabled(true);
    btDoAll->setEnabled(false);
    // No run goes on in a window just shown: the chain's button is no STOP.
    btDoAll->setText(QString::fromUtf8(row.doAllCaption));
    // The tests stay off until Connect identifies a board and setcontrols opens them.
    for (QPushButton* b : testButtons()) b->setEnabled(false);
    btcon->setFocus();
    run.fl_abort() = false;
}

void StandFrame::initvar() {
    // The wrong-firmware mark stays until a board is identified again.
    const bool wrongfw = ident.fl_wrongfw;
    // Clearing ident also clears sens_tip and sens_zn, so setcontrols treats the stand as empty
    // until the next identification.
    ident = {};
    ident.fl_wrongfw = wrongfw;
    run.workdir = withoutTrailingSeparator(dired1->text().toStdString());
    // With sensdir empty, a CRC-report window's addrep writes nothing until setdir has made the
    // board's folder.
    run.sensdir.clear();
    run.fl_abort() = false;
    run.fl_doall = false;
}

fs::path StandFrame::confPath() const {
    return platform::executableDir() / "configs" / row.conf.fileName;
}

// Entries are ordered folder, RS-485 COM, FSK COM, adc_sel, as wconf writes them. The current COM
// ports go in as defaults, so a value the file lacks keeps them. A file with too few lines leaves
// the configs folder shown and adc_sel at 0.
void StandFrame::rconf() {
    ports.adc_sel = 0;
    // Blocks dired1's signals while its text is set, so dired1Change does not run and rewrite the
    // file in the middle of reading it.
    const QSignalBlocker quiet(dired1);
    const QString configs = QString::fromStdString((platform::executableDir() / "configs").string());
    dired1->InitialDir = configs;
    dired1->setText(configs);
    ConfValues v = confDefaults(row.conf, configs.toStdString());
    v[1].number = ports.com485;
    v[2].number = ports.comfsk;
    const ConfRead r = readConf(row.conf, platform::resolveCaseInsensitive(confPath()), v);
    if (!r.taken) {
        platform::showMessage(platform::Format(row.conf.tooShort, r.lines, row.conf.required));
        return;
    }
    dired1->InitialDir = QString::fromStdString(v[0].text);
    dired1->setText(dired1->InitialDir);
    ports.com485 = static_cast<int>(v[1].number);
    ports.comfsk = static_cast<int>(v[2].number);
    ports.adc_sel = static_cast<int>(v[3].number);
    edcom485->setText(QString::number(ports.com485));
    edcomfsk->setText(QString::number(ports.comfsk));
    run.workdir = withoutTrailingSeparator(v[0].text);
    // A report_man window has no required-test list.
    if (!row.crcReport) return;
    tests.clear();
    for (int t = 1; t <= kAllTests; ++t) tests.insert(t);
    std::vector<std::string> lines;
    const fs::path list =
        platform::resolveCaseInsensitive(platform::executableDir() / "configs" / "pyx_testlist.txt");
    // A missing or unreadable list leaves all twelve tests required.
    if (!fs::exists(list) || !platform::readTextLines(list, lines)) return;
    for (const std::string& line : lines) {
        const std::string lower = QString::fromStdString(line).toLower().toStdString();
        // Only a line containing "no" in any case removes tests, one for each word it contains:
        // "No SD, no RTC" removes 8 and 5, while "sd" alone removes nothing.
        if (lower.find("no") == std::string::npos) continue;
        for (const auto& [test, word] : kListWords)
            if (lower.find(word) != std::string::npos) tests.erase(test);
    }
}

// Writes the same four entries rconf reads, with the folder as typed and numbers formatted with
// dec_sep; a failed write is shown as an error dialog.
void StandFrame::wconf() {
    ConfValues v = confDefaults(row.conf);
    v[0].text = dired1->text().toStdString();
    v[1].number = ports.com485;
    v[2].number = ports.comfsk;
    v[3].number = ports.adc_sel;
    std::string error;
    if (!writeConf(row.conf, platform::resolveCaseInsensitive(confPath()), v, dec_sep, &error))
        platform::showMessage(error, {}, platform::DialogKind::Error);
}

void StandFrame::dired1Change() {
    // A folder that does not exist is replaced by the executable's folder, with signals blocked so
    // this handler does not run again.
    if (!hasDir(dired1->text().toStdString())) {
        const QSignalBlocker quiet(dired1);
        dired1->InitialDir = QString::fromStdString(platform::executableDir().string());
        dired1->setText(dired1->InitialDir);
    }
    run.workdir = withoutTrailingSeparator(dired1->text().toStdString());
    wconf();
}

void StandFrame::edVNKeyPress(platform::KeyChar& key) {
    // When filterKey returns true the text becomes sens_vn, with a non-number giving 0; the cast
    // keeps the low 16 bits, so 70000 becomes 4464.
    if (filterKey(kIntegerField, key, edVN->text(), static_cast<char16_t>(dec_sep)))
        ident.sens_vn = static_cast<std::uint16_t>(platform::StrToIntDef(edVN->text().toStdString(), 0));
}

// A COM field's number taken: 0 or less (or no number) empties the field, which keeps the focus
// when the operator is leaving it; a port taken is written to the configuration file.
void StandFrame::takeCom(QLineEdit* field, int& port, bool refocus) {
    const int com = platform::StrToIntDef(field->text().toStdString(), 0);
    if (com <= 0) {
        field->clear();
        if (refocus) field->setFocus();
        return;
    }
    port = com;
    wconf();
}

void StandFrame::edcom485Exit() {
    takeCom(edcom485, ports.com485, true);
}

void StandFrame::edcomfskExit() {
    takeCom(edcomfsk, ports.comfsk, true);
}

// Enter in a COM field takes the number as leaving it does, the focus staying where it is.
void StandFrame::edcom485KeyPress(platform::KeyChar& key) {
    if (filterKey(kIntegerField, key, edcom485->text(), static_cast<char16_t>(dec_sep)))
        takeCom(edcom485, ports.com485, false);
}

void StandFrame::edcomfskKeyPress(platform::KeyChar& key) {
    if (filterKey(kIntegerField, key, edcomfsk->text(), static_cast<char16_t>(dec_sep)))
        takeCom(edcomfsk, ports.comfsk, false);
}

// The folder is workdir/model/VN, for example workdir D:/res, model 57K2_3d and VN 123 give
// D:/res/57K2_3d/123. Returns 1 after a message when it still cannot be made, and callers then set
// the abort flag.
int StandFrame::setdir() {
    run.workdir = withoutTrailingSeparator(dired1->text().toStdString());
    const std::string model = row.folderByModelName ? getdevname(ident.sens_tip) : std::string("57K2_3d");
    const std::string folder = platform::Format("%s/%s/%d", run.workdir, model, ident.sens_vn);
    std::error_code ec;
    if (!hasDir(folder)) fs::create_directories(folder, ec);
    if (!hasDir(folder)) {
        platform::showMessage("Could not create " + folder);
        return 1;
    }
    // The resolved spelling is kept, so later lookups inside the folder find it on a
    // case-sensitive file system.
    run.sensdir = platform::resolveCaseInsensitive(folder).string();
    lbpath->setText(QString::fromStdString(run.sensdir));
    return 0;
}

// A report_man window hands the line to the station. A CRC-report window rereads report_mch.txt,
// adds the line through addReportLine with the required tests and rewrites the whole file. A
// folder or write failure throws, and runStep catches it, logs it and counts a failed step.
void StandFrame::addrep(const std::string& line) {
    if (!row.crcReport) {
        station.rep_add(run.sensdir, line, 0, "report_man");
        return;
    }
    if (run.sensdir.empty()) return;
    std::error_code ec;
    if (!hasDir(run.sensdir)) fs::create_directories(run.sensdir, ec);
    if (!hasDir(run.sensdir)) throw std::runtime_error("Coud not create " + run.sensdir);
    const fs::path file = platform::resolveCaseInsensitive(fs::path(run.sensdir) / "report_mch.txt");
    std::vector<std::string> lines;
    // An existing file that cannot be read is treated as empty, so the rewrite starts over from
    // this line.
    if (fs::exists(file) && !platform::readTextLines(file, lines)) lines.clear();
    bool completed = false;
    lines = factory::addReportLine(lines, line, factory::kPyxPassTexts, tests, completed);
    if (completed) {
        // Earlier copies of the completion line are deleted, going backwards so that Delete does
        // not shift the indices still to be visited, and one copy is added at the end.
        for (int i = mlog->GetCount() - 1; i >= 0; --i)
            if (mlog->Get(i) == factory::kAllHardwareDone) mlog->Delete(i);
        mlog->Add(factory::kAllHardwareDone);
    }
    std::string error;
    if (!platform::writeTextLines(file, lines, &error))
        throw std::runtime_error("Access denied " + file.string());
}

// Enabling and the chain

std::vector<QPushButton*> StandFrame::testButtons() const {
    // Hidden buttons are included, which keeps this list the same for both windows.
    std::vector<QPushButton*> v = {btsd,  btfsk, bthrst, btInclin, btSetBTName, btfram, bttok,  btConsumption,
                                   btsig, btrtc, btrang, btwang,   btAdrSw,     btRsw,  btFFSW, btrel};
    return v;
}

// Runs on each 100 ms tick. While busy, the do-all button reads STOP and stays usable, and every
// other control that starts work is off.
void StandFrame::tflmuTimer() {
    if (run.fl_busy()) {
        if (row.raiseWhileBusy) BringToFront();
        btDoAll->setText(QStringLiteral("STOP"));
        btlink->setEnabled(false);
        btcon->setEnabled(false);
        for (QPushButton* b : testButtons()) b->setEnabled(false);
        return;
    }
    // Connect being off marks a run that has just ended, so setcontrols runs once after the run,
    // not on every tick.
    if (!btcon->isEnabled()) setcontrols();
}

void StandFrame::setcontrols() {
    btcon->setEnabled(true);
    // The run has ended: the chain's button is no longer its STOP, whatever board is on the stand.
    btDoAll->setText(QString::fromUtf8(row.doAllCaption));
    const bool own = std::find(row.models.begin(), row.models.end(), ident.sens_tip) != row.models.end();
    // For a model outside row.models only these buttons go off; do-all and the other test buttons
    // keep the state they had.
    if (!own) {
        for (QPushButton* b : {btlink, btInclin, bttok, btConsumption, btsig, btfram, btrtc, btrang, btwang,
                               btAdrSw, btRsw, btFFSW, btrel})
            b->setEnabled(false);
        return;
    }
    for (QPushButton* b : {bt4ma, bt18ma, btcurdef}) b->setEnabled(true);
    // A board with zone number 501 and the right firmware is ready; 500, or a wrong-firmware mark,
    // leaves do-all and the tests off.
    const bool ready = ident.sens_zn > kLastPreliminaryNumber && !ident.fl_wrongfw;
    btDoAll->setEnabled(ready);
    for (QPushButton* b : testButtons()) b->setEnabled(ready);
    // Get info stays on for a board that is not ready, so it can be identified again.
    btlink->setEnabled(!ready || row.btlinkWhenReady);
}

void StandFrame::logwait(bool on) {
    showWaiting(station, tlog, kWaitDots, on, row.waitOffAll);
}

void StandFrame::tlogTimer() {
    addWaitDot(station);
}

void StandFrame::btconClick() {
    // The busy flag blocks a second Connect and, through the enabling tick, every other button;
    // setcontrols runs only when the connection succeeded.
    if (run.fl_busy()) return;
    run.fl_busy() = true;
    factory::StandBench b = stand();
    if (factory::standConnect(b, true, true)) setcontrols();
    run.fl_busy() = false;
}

void StandFrame::btlinkClick() {
    // When the chain has a Get info step, the button goes through runStep so it follows the same
    // pattern as in the chain.
    if (inChain(StandTest::GetInfo)) {
        runStep(StandTest::GetInfo);
        return;
    }
    if (run.fl_busy()) return;
    run.fl_busy() = true;
    factory::StandBench b = stand();
    factory::standConnect(b, false, false);
    // A folder that cannot be made sets the abort flag, which the next button test clears on
    // entry.
    if (setdir() != 0) run.fl_abort() = true;
    run.fl_busy() = false;
}

void StandFrame::btDoAllClick() {
    // A press during a run is STOP. The abort flag stops the step that is running, and clearing
    // fl_doall ends the loop before the next step.
    if (run.fl_doall || run.fl_busy()) {
        logwaitOff();
        run.fl_abort() = true;
        station.log("Aborted by user");
        run.fl_doall = false;
        return;
    }
    run.fl_busy() = true;
    run.fl_doall = true;
    run.fl_abort() = false;
    // cnt_err counts the chain's failed steps; summary reads it.
    cnt_err = 0;
    int number = 0;
    for (const StandStep& s : row.chain) {
        if (!run.fl_doall) break;
        // The step label reads "k/n: name", for example "3/9: SD test".
        station.step(platform::Format("%d/%d: %s", ++number, static_cast<int>(row.chain.size()), s.name));
        runStep(s.test);
    }
    station.step({});
    summary();
    run.fl_busy() = false;
}

void StandFrame::summary() {
    // A chain the operator stopped did not pass, whatever its steps came to.
    const bool stopped = !run.fl_doall || run.fl_abort();
    station.log(cnt_err != 0 || stopped ? "================FAIL===================="
                                        : "=============ALL TEST OK================");
    run.fl_doall = false;
    // Both flags are cleared so that a later button test starts unstopped.
    run.fl_abort() = false;
}

const StandStep* StandFrame::stepOf(StandTest test) const {
    // Returns the first step for the test, or null when the chain lacks it.
    for (const StandStep& s : row.chain)
        if (s.test == test) return &s;
    return nullptr;
}

bool StandFrame::inChain(StandTest test) const {
    return stepOf(test) != nullptr;
}

void StandFrame::runStep(StandTest test) {
    // Outside the chain a click while busy is ignored; inside the chain the step runs under the
    // chain's own busy flag.
    if (!run.fl_doall && run.fl_busy()) return;
    // A test from its own button starts unstopped: a STOP that ended an earlier run, or a folder
    // that "Get info" could not make, would skip it without a word.
    if (!run.fl_doall) run.fl_abort() = false;
    run.fl_busy() = true;
    // A test missing from the chain runs as a default step: identify, read VN, no list number.
    const StandStep own{test, ""};
    const StandStep& s = stepOf(test) ? *stepOf(test) : own;
    try {
        if (test == StandTest::GetInfo) {
            factory::StandBench b = stand();
            if (!run.fl_abort()) factory::standConnect(b, false, false);
        } else {
            if (setdir() != 0) {
                run.fl_abort() = true;
                ++cnt_err;
            }
            // In the chain a test the list leaves out is not run.
            const bool listedOut = run.fl_doall && s.listed != 0 && tests.count(s.listed) == 0;
            if (!run.fl_abort() && !(listedOut && !s.listedAfterIdentify)) {
                factory::StandBench b = stand();
                if (s.identify && !factory::standConnect(b, s.readvn, false)) {
                    ++cnt_err;
                } else if (!listedOut && !runTest(test)) {
                    ++cnt_err;
                }
            }
        }
    } catch (const std::exception& e) {
        station.log(e.what());
        ++cnt_err;
        platform::showMessage(e.what(), {}, platform::DialogKind::Error);
    }
    run.fl_busy() = false;
    // A test outside the chain leaves the stop as it found it.
    if (!run.fl_doall && inChain(test)) run.fl_abort() = false;
}

void StandFrame::btSetBTNameClick() {
    runStep(StandTest::BtName);
}

bool StandFrame::runTest(StandTest test) {
    // The row's own tests take precedence over the frame's, and the results are brought to pass or
    // fail. Consumption and 4-20mA pass on 1, the inclinometer on 0, FSK on any non-negative
    // result. Relay, Bluetooth name and DIP without an own entry log "not available" and fail.
    factory::StandBench b = stand();
    for (const auto& [own, body] : row.ownTests)
        if (own == test) return body(*this);
    const auto notAvailable = [this](const char* name) {
        station.log(std::string(name) + ": not available");
        return false;
    };
    switch (test) {
        case StandTest::Consumption:
            return factory::supplyCurrent(station, row.stand.supply, ports.adc_sel, ident.sens_tip,
                                          [this](const std::string& line) { addrep(line); }) == 1;
        case StandTest::Tok:
            return factory::toktest(b) == 1;
        case StandTest::Rtc:
            return factory::rtctest(b);
        case StandTest::Mram: {
            Bench m = bench();
            return mramtest(m);
        }
        case StandTest::Incl:
            return factory::incltest(b) == 0;
        case StandTest::Sd:
            return factory::sdtest(b, cbSDon->isChecked());
        case StandTest::Hrst:
            return factory::hrsttest(b);
        case StandTest::Fsk:
            return factory::fsktest(b) >= 0;
        case StandTest::Signal:
            return row.signalTest ? row.signalTest(b) == 1 : notAvailable("Signal");
        case StandTest::Relay:
            return notAvailable("Relay");
        case StandTest::BtName:
            return notAvailable("Set Bluetooth name");
        case StandTest::Dip:
            return notAvailable("DIP Switch test");
        case StandTest::GetInfo:
            break;
    }
    // Only Get info reaches this point, and it passes because runStep does its work without
    // calling here.
    return true;
}

}  // namespace testwin
