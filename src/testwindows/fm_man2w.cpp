/*
 * Builds the two-wire production window on the shared test frame: it hides the frame controls it
 * lacks, adds rows for the ID, the S/N and the settings, and wires its buttons. FormShow saves the
 * link ports, reads the configuration through rconf and closes the sensor buttons. After
 * btconClick finds a sensor, setcontrols opens buttons by model and serial number, and tflmuTimer
 * closes them again while a run is busy. Each exchange builds a fresh TwoWireBench through line().
 * connect copies the identity it reads into run.id, and setdir derives the sensor's folders from
 * that identity.
 */
#include "testwindows/fm_man2w.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "factory/getbench.h"
#include "factory/man2w_climat.h"
#include "factory/man2w_settings.h"
#include "factory/reference_distances.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/tlog.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/sound.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "testwindows/bench_steps.h"
#include "testwindows/frame_config.h"

namespace fs = std::filesystem;

platform::LazyWindow<TfmMan2w> fmMan2w;

namespace {
using F = testwin::TestFrame;
using testwin::Ctl;

// Serial numbers up to this one count as preliminary: S/N 500 keeps the production buttons closed,
// and 501 opens them.
constexpr std::uint16_t kLastPreliminaryNumber = 500;
// KNorm per two-wire model for knormDefault; a model not listed gets 0.
constexpr std::array<std::pair<int, double>, 6> kKnorm = {
    {{21, 3.3}, {29, 4.0}, {30, 5.7}, {40, 4.0}, {43, 5.7}, {44, 4.0}}};

// The frame controls this window lacks, marked in the set that goes into the controls row.
testwin::CtlSet absentControls() {
    testwin::CtlSet s;
    for (Ctl c : {Ctl::btlink, Ctl::btfram, Ctl::btrtc, Ctl::btrang, Ctl::btwang, Ctl::cbreg, Ctl::btSetReg,
                  Ctl::cbrel1, Ctl::cbrel2})
        s.set(c);
    return s;
}
const testwin::ControlsRow kMan2wControls = {{21, 29, 30, 40, 43, 44}, absentControls(), ""};
// The frame is built from this row: device address 1, the six models, the absent controls, and the
// conf table that rconf and wconf also read and write.
const testwin::WindowRow kMan2wRow = {{.address = 1, .folderFromDeviceTable = true},
                                      kMan2wControls,
                                      testwin::kMan3dMram,
                                      &testwin::kMan2wConf,
                                      testwin::kWaitDots,
                                      true,
                                      factory::kitMan2w};

constexpr int kMemoFontPx = 12;

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    return platform::ui::named(new QPushButton(QString::fromUtf8(caption), parent), name);
}
}  // namespace

TfmMan2w::TfmMan2w(QWidget* parent)
    : testwin::TestFrame("fmMan2w", QString::fromUtf8("2W - Manufacture"), kMan2wRow, {}, parent) {
    using platform::ui::named;
    btvn = button(this, "btvn", "Write ID");
    btSD = button(this, "btSD", "SD test");
    btvnzn = button(this, "btvnzn", "Write S/N");
    btsave = button(this, "btsave", "Save settings");
    btmincur = button(this, "btmincur", "Minimum Current");
    btfcnf = button(this, "btfcnf", "FotCnf");
    btfcnf->hide();
    edzn = named(new QLineEdit(this), "edzn");
    edzn->setMaximumWidth(80);
    cbvnzn = named(new QCheckBox(this), "cbvnzn");
    cbvnzn->setToolTip(QStringLiteral("S/N = ID"));
    cbcnf = named(new QCheckBox(QStringLiteral("CNF"), this), "cbcnf");
    // What the frame has and this window has not.
    for (QWidget* w :
         std::initializer_list<QWidget*>{btlink, btrtc, btfram, cbreg, btSetReg, btrang, btwang, cbrel1,
                                         cbrel2, bthrst, btrep, Cbsdon, anglesBox, Image1})
        w->hide();
    // The numbers on one row, the settings on the next, under the fields.
    auto* numbers = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{btvn, btvnzn, new QLabel(QStringLiteral("S/N"), this), edzn, cbvnzn})
        numbers->addWidget(w);
    numbers->addStretch(1);
    auto* settings = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{btSD, btsave, btmincur, cbcnf, btfcnf})
        settings->addWidget(w);
    settings->addStretch(1);
    // The two rows go in at positions 2 and 3 of the frame's vertical layout; if the layout is not
    // a QVBoxLayout, they are never placed.
    if (auto* all = qobject_cast<QVBoxLayout*>(layout())) {
        all->insertLayout(2, numbers);
        all->insertLayout(3, settings);
    }
    // The climatic run's channel lines are long: the memo's font lets one fit its width.
    QFont small = mlog->font();
    small.setPixelSize(kMemoFontPx);
    mlog->setFont(small);
    QObject::connect(cbvnzn, &QCheckBox::clicked, this, [this] { cbvnznClick(); });
    QObject::connect(btvn, &QPushButton::clicked, this, [this] { btvnClick(); });
    QObject::connect(btvnzn, &QPushButton::clicked, this, [this] { btvnznClick(); });
    QObject::connect(btsave, &QPushButton::clicked, this, [this] { btsaveClick(); });
    QObject::connect(btmincur, &QPushButton::clicked, this, [this] { btmincurClick(); });
    // The chain is set before the calibration buttons and the S/N key filter are wired.
    setChain(chain2w());
    connectCalibrations();
    wireSignalControls();
}

double TfmMan2w::knormDefault(int model) {
    for (const auto& [m, k] : kKnorm)
        if (m == model) return k;
    return 0;
}

// Each call makes a new bench over the station, the shared ids and both port numbers. showIds
// fills edVN and, when "S/N = ID" is checked, puts the ID into the S/N field as well.
factory::TwoWireBench TfmMan2w::line() {
    factory::TwoWireBench b{station, ids, com485, comfsk};
    b.showIds = [this](const factory::TwoWireIdentity& id) {
        edVN->setText(QString::number(id.sens_vn));
        edzn->setText(QString::number(cbvnzn->isChecked() ? id.sens_vn : id.sens_zn));
    };
    b.scrollLog = [this] { mlog->verticalScrollBar()->setValue(mlog->verticalScrollBar()->maximum()); };
    return b;
}

// The four identity fields are copied into run.id whether or not a sensor was found.
bool TfmMan2w::connect(bool readIds, bool report) {
    factory::TwoWireBench b = line();
    const bool found = factory::connect2w(b, readIds, report);
    run.id.sens_zn = ids.sens_zn;
    run.id.sens_tipw = ids.sens_tipw;
    run.id.sens_tip = ids.sens_tip;
    run.id.sens_vn = ids.sens_vn;
    return found;
}

// Inverted result: the first folder that cannot be made stops with a message and returns true. On
// success the snapshot's path points to cmp.
bool TfmMan2w::setdir() {
    run.workdir = testwin::withoutTrailingSeparator(dired1->text().toStdString());
    run.sensdir = factory::twoWireSensorDir(run.workdir, run.id.sens_tip, run.id.sens_vn);
    run.cmpdir = run.sensdir + "/cmp";
    for (const std::string& dir : {run.sensdir, run.cmpdir}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            platform::showMessage("Could not create " + dir);
            return true;
        }
    }
    if (TFotFile* f = station.monitor().snapshot()) f->SetPath(run.cmpdir);
    lbpath->setText(QString::fromStdString(run.sensdir));
    return false;
}

void TfmMan2w::FormShow() {
    // The ports are saved before anything rebuilds the link, so FormClose can put them back.
    savedPorts = factory::savePorts();
    platform::stopSound();
    lbpath->setText(QStringLiteral("Working path:"));
    rconf();
    factory::lptlk_init(station.tables.lptlk);
    initvar();
    // The distance is taken back from the field that showpar filled, with 0 as the fallback.
    dist_l = strtofloatdefx(edl->text().toStdString(), 0);
    // The expected zero levels outlive the reset of the run.
    factory::readzldef(station, run.signal, kit());
    if (oplog) oplog->setlines2(mlog);
    // Every sensor button stays closed until a successful connect runs setcontrols.
    for (QPushButton* b :
         {btTok, btvn, btInclin, btget, btSetBTName, bt4ma, bt18ma, btcurdef, btSD, btmincur, btsave, btvnzn})
        b->setEnabled(false);
    btcon->setFocus();
    run.fl_abort() = false;
    fl_sbp = false;
}

void TfmMan2w::FormClose() {
    factory::restoreLink(savedPorts);
}

void TfmMan2w::hideEvent(QHideEvent* event) {
    // A hide counts as a close only when the window system did not cause it and the tflmu timer is
    // running. This is checked before the frame's own handler runs.
    const bool closing = !event->spontaneous() && tflmu->isActive();
    testwin::TestFrame::hideEvent(event);
    if (closing) FormClose();
}

void TfmMan2w::rconf() {
    // Blocks dired1's signals while its text is set, here and possibly again below.
    const QSignalBlocker quiet(dired1);
    const QString own = QString::fromStdString((platform::executableDir() / "configs").string());
    dired1->InitialDir = own;
    dired1->setText(own);
    const testwin::ConfTable& t = testwin::kMan2wConf;
    // v starts from the table's defaults, with the configs folder as the first value, so every
    // number below keeps its default wherever the file gave none.
    testwin::ConfValues v = testwin::confDefaults(t, own.toStdString());
    const testwin::ConfRead r = testwin::readConf(t, platform::resolveCaseInsensitive(confPath()), v);
    // The slots are: 0 folder, 1 pause, 2 akr, 3 RS-485 port, 4 FSK port, 5 minimum current. wconf
    // writes them in the same order.
    run.tpause = static_cast<std::uint16_t>(v[1].number);
    run.akr = static_cast<std::uint16_t>(v[2].number);
    com485 = static_cast<int>(v[3].number);
    comfsk = static_cast<int>(v[4].number);
    cur_min = static_cast<int>(v[5].number);
    if (r.taken) {
        dired1->InitialDir = QString::fromStdString(v[0].text);
        dired1->setText(dired1->InitialDir);
        showpar();
    } else {
        platform::showMessage(platform::Format(t.tooShort, r.lines, t.required));
    }
    // The working folder is set even when the file was too short, and then it is the configs
    // folder.
    run.workdir = testwin::withoutTrailingSeparator(dired1->text().toStdString());
}

void TfmMan2w::wconf() {
    testwin::ConfValues v = testwin::confDefaults(testwin::kMan2wConf);
    v[0].text = dired1->text().toStdString();
    v[1].number = run.tpause;
    v[2].number = run.akr;
    v[3].number = com485;
    v[4].number = comfsk;
    v[5].number = cur_min;
    std::string error;
    if (!testwin::writeConf(testwin::kMan2wConf, platform::resolveCaseInsensitive(confPath()), v, dec_sep,
                            &error))
        platform::showMessage(error, {}, platform::DialogKind::Error);
}

void TfmMan2w::showpar() {
    // Both values use the window's decimal separator; a distance of 12.5 is shown as "12.5" in a
    // width of four.
    edl->setText(QString::fromStdString(platform::FormatV("%4.1f", {dist_l}, dec_sep)));
    edkn->setText(QString::fromStdString(platform::FormatV("%3.1f", {static_cast<double>(run.kn)}, dec_sep)));
}

// Both fields fall back to 0 when unreadable, and the configuration is written at once.
void TfmMan2w::getpar() {
    dist_l = strtofloatdefx(edl->text().toStdString(), 0);
    run.kn = static_cast<float>(strtofloatdefx(edkn->text().toStdString(), 0));
    wconf();
}

std::vector<QPushButton*> TfmMan2w::productionButtons() const {
    return {btTok, btInclin, btget, btclimat, btSetBTName, btSD, btmincur, btsave};
}

std::vector<QPushButton*> TfmMan2w::busyButtons() const {
    return {btTok, btvn, btInclin, btget, btclimat, btcon, btSetBTName, btSD, btvnzn, btsave, btmincur};
}

// While a run is busy, only STOP stays open. Afterwards Climatic reopens, and the rest is restored
// through setcontrols once btcon had been closed.
void TfmMan2w::tflmuTimer() {
    if (run.fl_busy()) {
        for (QPushButton* b : busyButtons()) b->setEnabled(false);
        btStop->setEnabled(true);
        return;
    }
    btclimat->setEnabled(true);
    if (!btcon->isEnabled()) setcontrols();
}

void TfmMan2w::setcontrols() {
    btcon->setEnabled(true);
    btStop->setEnabled(false);
    if (devmodel::isTwoWire(run.id.sens_tip)) {
        for (QPushButton* b : {bt4ma, bt18ma, btcurdef, btvnzn, btvn}) b->setEnabled(true);
        // The distance is clamped against the model's reference distance; the callback tells
        // whether the bench is the corridor one.
        dist_l = factory::clampedDistance(dist_l,
                                          factory::referenceDistance(station.tables.lptlk, run.id.sens_tip),
                                          [this] { return getbench() == factory::kCorridorBench; });
        run.kn = static_cast<float>(knormDefault(run.id.sens_tip));
        const bool preliminary = run.id.sens_zn <= kLastPreliminaryNumber;
        // A production sensor opens every button in the list. For a preliminary one (S/N 300) all
        // close except btclimat, which keeps the state tflmuTimer gave it.
        for (QPushButton* b : productionButtons())
            if (b != btclimat || !preliminary) b->setEnabled(!preliminary);
    } else {
        // A sensor that is not two-wire closes these four; the others keep their state.
        for (QPushButton* b : {btTok, btvn, btInclin, btget}) b->setEnabled(false);
    }
    showpar();
}

void TfmMan2w::btconClick() {
    guarded([this] {
        if (connect(true, true)) setcontrols();
    });
    // Cleared after each connect attempt, so finish2w runs no leftover save.
    fl_sbp = false;
}

void TfmMan2w::cbvnznClick() {
    // When checked, the S/N mirrors the ID and cannot be edited.
    if (cbvnzn->isChecked()) edzn->setText(edVN->text());
    edzn->setReadOnly(cbvnzn->isChecked());
}

// Whether the folder was made is ignored; an exception while writing becomes false.
bool TfmMan2w::writeznum() {
    setdir();
    try {
        return testwin::writeZnumFile(run.cmpdir, run.id.sens_zn);
    } catch (const std::exception&) {
        return false;
    }
}

void TfmMan2w::btvnClick() {
    guarded([this] {
        run.fl_abort() = false;
        factory::TwoWireBench b = line();
        // Nothing is written to a sensor that was not found.
        if (!connect(false, false)) return;
        setdir();
        const std::uint16_t vn = factory::sensorNumber(edVN->text().toStdString());
        // A number that reads as 0 puts the cursor in the ID field.
        if (vn == 0) edVN->setFocus();
        // run.id changes only when the sensor accepts the write.
        if (factory::writeid(b, vn)) run.id.sens_vn = vn;
        // With CNF checked, only the ID is written. Otherwise the S/N and the Bluetooth name
        // follow, and the name's lines go to the bench report.
        if (cbcnf->isChecked()) return;
        writeSerial(b);
        factory::setbtname2w(b, [this](const std::string& l) {
            testwin::Bench report = bench();
            testwin::addrep(report, l);
        });
    });
}

bool TfmMan2w::writeSerial(factory::TwoWireBench& b) {
    const std::uint16_t sn = factory::sensorNumber(edzn->text().toStdString());
    if (sn == 0) edzn->setFocus();
    if (!factory::writesn(b, sn)) return false;
    // The serial is recorded, and znum.txt is written, only after the sensor accepted it.
    run.id.sens_zn = sn;
    writeznum();
    return true;
}

void TfmMan2w::btvnznClick() {
    guarded([this] {
        run.fl_abort() = false;
        factory::TwoWireBench b = line();
        // Unlike the ID button, this reads the identity first.
        if (!connect(true, false)) return;
        setdir();
        writeSerial(b);
    });
}

void TfmMan2w::btsaveClick() {
    guarded([this] { savepar(); });
}

void TfmMan2w::btmincurClick() {
    // This button has no busy gate; inside a running chain it is that chain's step.
    if (run.fl_doall || run.fl_busy()) {
        // Inside the do-all chain this is the last step, so it ends the chain itself.
        counted(mincurStep());
        if (run.fl_doall) finish2w(true);
        return;
    }
    // From its own button the test holds the window as the other steps do, so that STOP is
    // offered while it runs.
    guarded([this] {
        startOwnRun();
        counted(mincurStep());
    });
}
