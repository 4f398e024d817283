/*
 * Ties the 64-beam sensor and its positioner stand to the operator. On show it resets the state
 * and reads the configuration and the angle and amplitude tables. It then opens the stand's port
 * and broadcasts for the sensor, and on hide it closes the port. Each button and the VN field run
 * their work through guarded, which holds runState.man_busy so one operation runs at a time and a
 * close asked for meanwhile waits for the end. Each test takes a Beam64Run built by testRun from
 * the current fields, after setdir has made its result folder. The configuration file keeps the
 * working folder and the stand's COM number and is rewritten when either field changes.
 */
#include "testwindows/fman64.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <exception>
#include <filesystem>

#include "factory/photo_buffer.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/fot_file.h"
#include "monitor/station_face.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/memo_lines.h"
#include "testwindows/folder_rule.h"
#include "testwindows/frame_config.h"
#include "testwindows/frame_tables.h"

namespace fs = std::filesystem;

platform::LazyWindow<Tfman64> fman64;

namespace {
// m64conf.txt: the working folder and the stand's COM number.
const testwin::ConfTable kMan64Conf = {"m64conf.txt",
                                       {{testwin::LineKind::Text, ""}, {testwin::LineKind::Integer, "%d", 0}},
                                       2,
                                       "There are only %d parameters in m64conf.txt, must be %d."};
// Baud rate passed to readBufferFot when the photo of all beams is read.
constexpr int kPhotoBaud = 460800;
// The VN field refuses this value and anything above it, so a number is only written when it fits
// the 16-bit register.
constexpr std::uint16_t kNoVn = 65535;
// Upper bound of akr, cnt and cntmax; limitedValue clamps them into 1..100.
constexpr int kMaxLimited = 100;
}  // namespace

Tfman64::Tfman64(QWidget* parent) : platform::Form("fman64", QString::fromUtf8("fman64"), parent) {
    // Escape in a field is the window's, as anywhere in it: during a run it stops the run.
    setEscapeFromFields(true);
    // build comes first because connectHandlers connects to the widgets it creates.
    build();
    connectHandlers();
    station.setMonitor(&stationMonitorFace());
    station.setMemo(mlog);
    // Each step name the station reports is shown in lbtest.
    station.showStep = [this](const std::string& label) { lbtest->setText(QString::fromStdString(label)); };
}

void Tfman64::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    // Only a show from the program, not a restore from minimized, clears a pending close and
    // reloads everything through FormShow.
    if (!event->spontaneous()) {
        closing_.clear();
        FormShow();
    }
    // The amplitude timer runs only while the window is shown; hideEvent stops it.
    tamp->start();
}

void Tfman64::reject() {
    // While a test runs, mayClose is given the stop handler and the window stays open; guarded
    // closes it through closing_.due once the run ends.
    if (closing_.mayClose(runState.man_busy, [this] { btstopClick(); })) platform::Form::reject();
}

void Tfman64::hideEvent(QHideEvent* event) {
    tamp->stop();
    // The port is closed only on a real close, so minimizing keeps the stand connected.
    if (!event->spontaneous()) FormClose();
    platform::Form::hideEvent(event);
}

void Tfman64::guarded(const std::function<void()>& body) {
    // A second operation started during a run, such as another button, returns at once without
    // running.
    if (runState.man_busy) return;
    runState.man_busy = true;
    try {
        body();
    } catch (const std::exception& e) {
        station.log(e.what());
        platform::showMessage(e.what(), {}, platform::DialogKind::Error);
    }
    station.step({});
    runState.man_busy = false;
    // Checked only after man_busy is false, so the close it triggers passes reject's check.
    if (closing_.due(runState.man_busy)) close();
}

// Showing and closing, the configuration and the tables

void Tfman64::initvar() {
    stand.open = false;
    runState.man_stop = false;
    edcomstend->clear();
    workdir.clear();
    resultdir.clear();
    id = {};
    // Default port, replaced by rconf when the configuration file is read.
    stand.com = 1;
    cnt = 1;
    cntmax = 30;
    akr = 20;
}

void Tfman64::FormShow() {
    initvar();
    edakr->setText(QString::number(akr));
    edcnt->setText(QString::number(cnt));
    edcntmax->setText(QString::number(cntmax));
    // rconf runs after initvar, so the file's COM number replaces the default before openstend
    // uses it below.
    rconf();
    edvn->clear();
    mlog->Clear();
    if (oplog) oplog->setlines2(mlog);
    // The tables are loaded on every show, so edited table files take effect on the next show.
    station.memo(getangs() == 0 ? "7k20.txt testampl.txt ok"
                                : "7k20.txt testampl err. No Angles, multyplier loaded!");
    edx->setText("0");
    Edy->setText("0");
    lbamp->setText("A L S");
    Edch->clear();
    edchone->clear();
    channels = factory::allChannels();
    const int code = stand.openstend(stand.com);
    station.log(code == 0 ? "Open stend COM: ok" : "Open COM: err");
    // The port could not take one and a half stop bits: it runs with two.
    if (!stand.notice().empty()) station.log(stand.notice());
    station.log(ConBroadcast() ? "Connection ok" : "Connection fail");
}

void Tfman64::FormClose() {
    stand.close();
}

fs::path Tfman64::confPath() const {
    return platform::executableDir() / "configs" / kMan64Conf.fileName;
}

// The signal blocker keeps the program's own text updates of dired1 from reaching its connections.
void Tfman64::rconf() {
    const QSignalBlocker quiet(dired1);
    const QString own = QString::fromStdString(platform::executableDir().string());
    dired1->InitialDir = own;
    dired1->setText(own);
    // The defaults put the executable's folder in as the working folder.
    testwin::ConfValues v = testwin::confDefaults(kMan64Conf, own.toStdString());
    const testwin::ConfRead r =
        testwin::readConf(kMan64Conf, platform::resolveCaseInsensitive(confPath()), v);
    // Only a complete read replaces the folder and the port. A missing file keeps the defaults
    // silently; a short or unreadable file that exists is reported.
    if (r.taken) {
        dired1->InitialDir = QString::fromStdString(v[0].text);
        dired1->setText(dired1->InitialDir);
        stand.com = static_cast<std::uint16_t>(v[1].number);
        edcomstend->setText(QString::number(stand.com));
    } else if (r.lines > 0 || fs::exists(platform::resolveCaseInsensitive(confPath()))) {
        platform::showMessage(platform::Format(kMan64Conf.tooShort, r.lines, kMan64Conf.required));
    }
    // The trailing separator is stripped so that setdir's "/" join gives a single separator.
    workdir = testwin::withoutTrailingSeparator(dired1->text().toStdString());
}

void Tfman64::wconf() {
    testwin::ConfValues v = testwin::confDefaults(kMan64Conf);
    v[0].text = dired1->text().toStdString();
    v[1].number = stand.com;
    std::string error;
    if (!testwin::writeConf(kMan64Conf, platform::resolveCaseInsensitive(confPath()), v, dec_sep, &error))
        platform::showMessage(error, {}, platform::DialogKind::Error);
}

void Tfman64::dired1Change() {
    if (const std::string exe = testwin::replacementForMissingFolder(dired1->text().toStdString());
        !exe.empty()) {
        const QSignalBlocker quiet(dired1);
        dired1->InitialDir = QString::fromStdString(exe);
        dired1->setText(dired1->InitialDir);
    }
    workdir = testwin::withoutTrailingSeparator(dired1->text().toStdString());
    wconf();
}

// Returns 0 when both files load and 1 otherwise.
int Tfman64::getangs() {
    std::vector<std::string> messages;
    const fs::path configs = platform::executableDir() / "configs";
    const bool angles =
        factory::read7k20(platform::resolveCaseInsensitive(configs / "7k20.txt"), tables, messages);
    // Both files are read before the result is combined, so the messages from both reach the memo
    // even when the first fails.
    const bool ampl =
        factory::readTestampl(platform::resolveCaseInsensitive(configs / "testampl.txt"), tables, messages);
    for (const std::string& m : messages) station.memo(m);
    return angles && ampl ? 0 : 1;
}

// Example: workdir "W", a device named N with vn 123 and sub "oslo" give "W/N/123/oslo". With an
// empty sub the result is the VN folder itself.
bool Tfman64::setdir(const std::string& sub) {
    workdir = testwin::withoutTrailingSeparator(dired1->text().toStdString());
    std::string dir = workdir + "/" + getdevname(id.model) + "/" + platform::IntToStr(id.vn);
    if (!sub.empty()) dir += "/" + sub;
    resultdir = platform::resolveCaseInsensitive(dir).string();
    std::error_code ec;
    // The error_code overloads keep a failure from throwing; is_directory then accepts a folder
    // that already existed.
    fs::create_directories(resultdir, ec);
    if (!fs::is_directory(resultdir, ec)) {
        platform::showMessage("Could not create " + resultdir);
        return true;
    }
    return false;
}

bool Tfman64::ConBroadcast() {
    // The callback keeps the log scrolled to its last line while the broadcast writes to it.
    const bool ok = factory::conBroadcast64(
        station, id, [this] { mlog->verticalScrollBar()->setValue(mlog->verticalScrollBar()->maximum()); });
    // The VN field is filled only when the 64-beam sensor answered; any other answer clears it.
    edvn->setText(id.model == devmodel::k64Beam ? QString::number(id.vn) : QString());
    return ok;
}

bool Tfman64::testable() {
    if (id.model == devmodel::k64Beam) return true;
    station.log("Connection fail");
    return false;
}

factory::Beam64Run Tfman64::testRun() {
    // Built fresh on each call, so edits to cnt, cntmax, akr or the channel between runs take
    // effect.
    factory::Beam64Run r{station, stand, tables, channels, cnt, cntmax, akr, resultdir, id.vn, {}};
    r.photo = [this](const std::string& folder) {
        TFotFile* fot = station.monitor().snapshot();
        // Without a monitor snapshot the photo reports -1 and reads nothing.
        if (!fot) return -1;
        return factory::readBufferFot(
            *fot, folder, kPhotoBaud, [this](const std::string& l) { station.log(l); },
            [this] { return station.stopped(); });
    };
    return r;
}

// Buttons

void Tfman64::btconClick() {
    guarded([this] { station.log(ConBroadcast() ? "Connection ok" : "Connection fail"); });
}

void Tfman64::btstopClick() {
    // Not guarded, so it works while a test holds the busy gate; it only raises the flag, and the
    // running code decides when to stop.
    runState.man_stop = true;
    station.log("Aborted by user");
}

void Tfman64::btprolazClick() {
    guarded([this] {
        if (!testable()) return;
        runState.man_stop = false;
        // A folder failure does not return: the test is still entered with man_stop already
        // raised, and setdefault still follows.
        if (setdir("prolaz")) runState.man_stop = true;
        station.step("Prolaz");
        factory::Beam64Run r = testRun();
        station.log(factory::prolaz(r) == 0 ? "Test prolaz: OK" : "Test prolaz: FAIL");
        // The default register set is put back whatever the test returned.
        factory::setdefault(station);
    });
}

void Tfman64::btosloClick() {
    guarded([this] {
        if (!testable()) return;
        runState.man_stop = false;
        if (setdir("oslo")) runState.man_stop = true;
        station.step("Oslo");
        factory::Beam64Run r = testRun();
        station.log(factory::oslo(r) == 0 ? "Test Oslo: OK" : "Test Oslo: FAIL");
        factory::setdefault(station);
    });
}

void Tfman64::btGetAmpClick() {
    guarded([this] {
        if (!testable()) return;
        runState.man_stop = false;
        if (setdir({})) runState.man_stop = true;
        station.step("Amp");
        factory::Beam64Run r = testRun();
        // getamp fills arrays; Prolaz follows only when the amplitude test passed and the checkbox
        // is ticked.
        const bool passed = factory::getamp(r, arrays) == 0;
        std::string summary = passed ? "AMP test: OK; " : "AMP test: FAIL; ";
        if (passed && cbaprlz->isChecked()) {
            // Prolaz files its results in its own sub-folder, while the amplitude results stay in
            // the VN folder.
            if (setdir("prolaz")) runState.man_stop = true;
            station.step("Prolaz");
            factory::Beam64Run p = testRun();
            summary += factory::prolaz(p) == 0 ? "Test prolaz: OK" : "Test prolaz: FAIL";
        }
        factory::setdefault(station);
        station.log("*****************************");
        station.log(summary);
    });
}

void Tfman64::cbaprlzClick() {
    btGetAmp->setText(cbaprlz->isChecked() ? "Amp+Prlz" : "Amp");
}

void Tfman64::btfotClick() {
    guarded([this] {
        if (!testable()) return;
        // The photo stops at 'Stop' (and at a close) as the tests do: a stop left from before is
        // none of its own.
        runState.man_stop = false;
        // Unlike the tests, the photo is skipped entirely when its folder cannot be made.
        if (setdir({})) return;
        station.step("btfot");
        testRun().photo(resultdir);
    });
}

// Fields

int Tfman64::limitedValue(QLineEdit* field) {
    // A non-number reads as 0 and becomes 1; 250 becomes 100. The field is rewritten so it shows
    // the value in use.
    const int v = std::clamp(platform::StrToIntDef(field->text().toStdString(), 0), 1, kMaxLimited);
    field->setText(QString::number(v));
    return v;
}

void Tfman64::edakrExit() {
    akr = limitedValue(edakr);
}

void Tfman64::edcntExit() {
    cnt = limitedValue(edcnt);
}

void Tfman64::edcntmaxExit() {
    cntmax = limitedValue(edcntmax);
}

void Tfman64::limitedKeyPress(platform::KeyChar& key, void (Tfman64::*exit)()) {
    // When the filter accepts the key as Enter, the field's exit handler runs through the member
    // pointer.
    if (testwin::filterKey(testwin::kIntegerField, key, {}, static_cast<char16_t>(dec_sep))) (this->*exit)();
}

void Tfman64::edchoneExit() {
    // A value of 0, a negative or a non-number selects all channels again and empties the field.
    const int v = platform::StrToIntDef(edchone->text().toStdString(), 0);
    if (v <= 0) {
        channels = factory::allChannels();
        edchone->clear();
        return;
    }
    // Channels are numbered from 1, so channel c sets bit c-1. Numbers above kBeamCount are cut to
    // kBeamCount.
    const int c = std::min(v, factory::kBeamCount);
    channels.reset();
    channels.set(static_cast<std::size_t>(c - 1));
    edchone->setText(QString::number(c));
}

void Tfman64::edchoneKeyPress(platform::KeyChar& key) {
    if (testwin::filterKey(testwin::kIntegerField, key, {}, static_cast<char16_t>(dec_sep))) edchoneExit();
}

void Tfman64::edcomstendExit() {
    // A port of 0 is not saved to the configuration.
    stand.com = static_cast<std::uint16_t>(platform::StrToIntDef(edcomstend->text().toStdString(), 0));
    if (stand.com != 0) {
        wconf();
        return;
    }
    // The stand needs a port: the operator stays in the field.
    edcomstend->clear();
    edcomstend->setFocus();
}

void Tfman64::edcomstendKeyPress(platform::KeyChar& key) {
    if (testwin::filterKey(testwin::kIntegerField, key, {}, static_cast<char16_t>(dec_sep))) edcomstendExit();
}

void Tfman64::edvnKeyPress(platform::KeyChar& key) {
    // Nothing is done until the filter accepts the key as the end of the entry.
    if (!testwin::filterKey(testwin::kIntegerField, key, {}, static_cast<char16_t>(dec_sep))) return;
    const int typed = platform::StrToIntDef(edvn->text().toStdString(), 0);
    // A number the register cannot hold is refused, not written cut to 16 bits.
    if (typed < 1 || typed >= kNoVn) {
        edvn->clear();
        return;
    }
    // Writing inside guarded keeps the VN write from starting during a test.
    guarded([this, typed] {
        id.vn = static_cast<std::uint16_t>(typed);
        // The register write is retried up to 20 times; sbp runs only after it succeeds.
        if (!writeRegister(regmap::vnum, id.vn, {.attempts = 20})) {
            station.log("Com Err: set Vnum");
        } else if (station.sbp() != 0) {
            station.log("SBP err");
        } else {
            station.log(platform::Format("Vnum=%d; SBP ok", typed));
        }
    });
}
