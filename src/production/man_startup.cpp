// Start-up of a new board on the "Пуск" page: default DEV, checksum, hardware configuration, the
// board's number and address, Bluetooth name, restart, clock, the first readings of status,
// inclinometer, temperature and supply, M-RAM and SD, and the FSK test to end with. The page's
// settings live in configs/vl.txt.
#include "production/man_startup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <filesystem>
#include <stdexcept>

#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/field_events.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"

namespace fs = std::filesystem;

namespace {

// judgeStartup checks these bounds with outside(), whose comparisons are strict, so the bounds
// themselves pass: a tilt of exactly 5.0 is fine and 5.1 is not.
constexpr double kMaxTilt = 5.0;                    // degrees either way on the flat stand
constexpr double kMinTemp = 20.0, kMaxTemp = 40.0;  // the workshop with the board warmed up
constexpr double kMinSupply = 22.0, kMaxSupply = 26.0;

// Fault bits of fl_status. judgeStartup reports each bit that is set and also leaves that sensor's
// value out of the summary line.
constexpr std::uint16_t kStatusSupply = 0x80, kStatusIncl = 0x100, kStatusTemp = 0x200;
constexpr int kRestartMs = 2000;  // the sensor is back on the line within this
// makevl writes no VNum for this value, and edvlvnExit accepts only 0..65534, so 65535 can never
// be typed as a real number.
constexpr std::int32_t kNoNumber = 65535;
constexpr int kDefaultFskReads = 50;
// makevl runs the SD test only when the board's VerBP is at least this.
constexpr int kFirmwareSdTest = 335;

// The first readings of the board; a read that failed stays empty.
StartupReadings startupReadings(int model) {
    StartupReadings r;
    std::uint16_t v = 0, w = 0;
    // Each reading is stored only when its read succeeds, so judgeStartup can tell a failed read
    // from a bad value.
    if (readRegister(regmap::fl_status, v, manio::kMapped)) r.status = v;
    // Model 22 gets no angle reads. Both angles are stored only when both reads succeed, so one
    // failure leaves x and y both empty.
    if (model != 22 && readRegister(regmap::ang_x, v, manio::kMapped) &&
        readRegister(regmap::ang_y, w, manio::kMapped)) {
        // The angle and temperature registers hold signed tenths: raw 0xFFF6 is int16 -10, giving
        // -1.0.
        r.x = static_cast<std::int16_t>(v) / 10.0;
        r.y = static_cast<std::int16_t>(w) / 10.0;
    }
    if (readRegister(regmap::temper, v, manio::kMapped)) r.t = static_cast<std::int16_t>(v) / 10.0;
    // Supply is unsigned tenths: raw 240 gives 24.0 V.
    if (startupReadsSupply(model) && readRegister(regmap::u_power, v, manio::kMapped)) r.u = v / 10.0;
    return r;
}

bool outside(double v, double lo, double hi) {
    return v < lo || v > hi;
}

}  // namespace

// Digit i takes bit 15-i, so the most significant bit comes first. Leading zeros are then blanked,
// but never the sixteenth digit: 5 gives 13 blanks and "101", and 0 gives 15 blanks and "0".
std::string bitstring16(std::uint16_t value) {
    std::string s(16, '0');
    for (int i = 0; i < 16; ++i)
        if (value & (1u << (15 - i))) s[static_cast<std::size_t>(i)] = '1';
    for (int i = 0; i < 15 && s[static_cast<std::size_t>(i)] == '0'; ++i)
        s[static_cast<std::size_t>(i)] = ' ';
    return s;
}

// A zero remainder maps to 200, never to 0: 1 gives 1, 200 gives 200, 401 gives 1.
int startupAddress(std::uint32_t vnum) {
    const int a = static_cast<int>(vnum % 200);
    return a == 0 ? 200 : a;
}

// The line order must match what lpr reads back by index. Booleans are written as -1/0, which
// vlTruth reads back.
std::vector<std::string> vlLines(const VlSettings& s) {
    const auto truth = [](bool b) { return std::string(b ? "-1" : "0"); };
    return {s.folder,   s.vnum, s.config, truth(s.fsk), s.errorPercent, s.port, std::to_string(s.reads),
            truth(s.sd)};
}

// Any integer counts by whether it is nonzero, so "-1" is true and "0" is false. Of the other
// texts, only "False" in any letter case is false.
bool vlTruth(const std::string& text) {
    const std::string t = platform::Trim(text);
    std::int32_t n = 0;
    if (platform::TryStrToInt(t, n)) return n != 0;
    return !platform::SameText(t, "False");
}

bool startupNamesBluetooth(int model) {
    static constexpr int kModels[] = {8,  10, 11, 12, 13, 16, 17, 23, 24, 25, 26,
                                      27, 28, 29, 30, 34, 39, 40, 41, 42, 43, 44};
    return devmodel::among(kModels, model);
}

bool startupReadsSupply(int model) {
    static constexpr int kModels[] = {6, 7, 9, 14, 15, 18, 19, 23, 25, 26, 27, 28, 39, 41, 42};
    return devmodel::among(kModels, model);
}

// Each problem appends a line and clears ok. The OK line appears only when nothing failed, and the
// summary line is always appended last, even when it is empty.
StartupVerdict judgeStartup(int model, const StartupReadings& r) {
    StartupVerdict v;
    const auto bad = [&v](const std::string& line) {
        v.ok = false;
        v.lines.push_back(line);
    };
    const bool angles = model != 22;
    const bool supply = startupReadsSupply(model);
    // When the status read fails, status is 0, so no fault bit hides a value from the summary; the
    // failed read has already been reported.
    const std::uint16_t status = r.status.value_or(0);
    if (!r.status) {
        bad("R fl_status: ERROR");
    } else {
        if (status & kStatusSupply) bad("Напряжение: ERROR");
        if (status & kStatusIncl) bad("Инклинометр: ERROR");
        if (status & kStatusTemp) bad("Температура:- ERROR");
    }
    if (angles) {
        if (!r.x || !r.y)
            bad("R ang_x, ang_y: ERROR");
        else if (outside(*r.x, -kMaxTilt, kMaxTilt) || outside(*r.y, -kMaxTilt, kMaxTilt))
            bad("Инклинометр?");
    }
    if (supply) {
        if (!r.u)
            bad("R u_power: ERROR");
        else if (outside(*r.u, kMinSupply, kMaxSupply))
            bad(platform::Format("U = %4.1f; АЦП напряжения питания?", *r.u));
    }
    if (!r.t)
        bad("R temper: ERROR");
    else if (outside(*r.t, kMinTemp, kMaxTemp))
        bad("Термодатчик?");
    // The OK wording names only the checks this model went through.
    if (v.ok) {
        v.lines.push_back(supply ? "Инклинометр, термодатчик, АЦП питания: ОК"
                                 : (angles ? "Инклинометр, термодатчик: ОК" : "Термодатчик: ОК"));
    }
    std::string summary;
    // A value enters the summary only when it was read and its fault bit is clear, giving for
    // example "X= 1.2; Y=-0.5; T=25.0; ".
    if (angles && !(status & kStatusIncl) && r.x && r.y)
        summary += platform::Format("X=%4.1f; Y=%4.1f; ", *r.x, *r.y);
    if (!(status & kStatusTemp) && r.t) summary += platform::Format("T=%4.1f; ", *r.t);
    if (supply && !(status & kStatusSupply) && r.u) summary += platform::Format("U=%4.1f;", *r.u);
    v.lines.push_back(summary);
    return v;
}

// ---------------------------------------------------------------- the page

void TfmManufacture::buildStartupPage() {
    // If the page's layout is not a grid, g is null: the widgets are still created and connected,
    // but not placed.
    auto* g = qobject_cast<QGridLayout*>(tsvl->layout());
    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    edvlvn = named(new QLineEdit(tsvl), "edvlvn");
    cbfsk = named(new QCheckBox(QStringLiteral("FSK"), tsvl), "cbfsk");
    cbsd1 = named(new QCheckBox(QStringLiteral("SD"), tsvl), "cbsd1");
    auto* browse = named(new QPushButton(QStringLiteral("..."), tsvl), "dirfzBrowse");
    if (g) {
        g->addWidget(browse, 0, 2);
        g->addWidget(new QLabel(QStringLiteral("VNum"), tsvl), 1, 0);
        g->addWidget(edvlvn, 1, 1);
        g->addWidget(cbfsk, 3, 2);
        g->addWidget(cbsd1, 5, 2);
    }
    // The folder is chosen, never typed; its change refills the list and saves the page.
    connect(browse, &QPushButton::clicked, this, [this] {
        // An empty result means the dialog was cancelled, and the folder stays as it was.
        const std::string dir = platform::chooseFolder({dirfz->InitialDir.toStdString(), {}});
        if (dir.empty()) return;
        dirfz->InitialDir = QString::fromStdString(dir);
        // setText fires textChanged, and so dirfzChange, which refills the list and saves.
        dirfz->setText(dirfz->InitialDir);
    });
    connect(dirfz, &QLineEdit::textChanged, this, [this] { dirfzChange(); });
    connect(btvldo, &QPushButton::clicked, this, [this] { btvldoClick(); });
    platform::FieldEvents::attach(
        edvlvn, [this](platform::KeyChar& k) { edvlvnKeyPress(k); }, [this] { edvlvnExit(); });
    // SPr is the save hook used by dirfzChange, edvlvnExit and makevl. Until it is set here, those
    // calls skip the save.
    SPr = [this] { writeVl(); };
}

void TfmManufacture::dirfzChange() {
    // The list is refilled before the save, so the save sees the new folder with no file chosen.
    fillcbfz();
    if (SPr) SPr();
}

void TfmManufacture::fillcbfz() {
    cbfz->clear();
    cbfz->setEditText({});
    // With the error_code overloads, a missing or unreadable folder ends the loop quietly with an
    // empty list.
    std::error_code ec;
    for (fs::directory_iterator it(dirfz->text().toStdString(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The installations' file names come in any letter case.
        if (name.size() > 4 && platform::SameText(name.substr(name.size() - 4), ".fzg"))
            cbfz->addItem(QString::fromStdString(name));
    }
    // The list ends with no selection, so makevl writes no configuration until one is picked.
    cbfz->setCurrentIndex(-1);
}

void TfmManufacture::writeVl() {
    VlSettings s;
    s.folder = dirfz->text().toStdString();
    s.vnum = edvlvn->text().toStdString();
    s.config = cbfz->currentText().toStdString();
    s.fsk = cbfsk->isChecked();
    s.errorPercent = edpfsk->text().toStdString();
    s.port = edfskport->text().toStdString();
    // The read count comes from run.man_fskn, not from the edfskn text.
    s.reads = run.man_fskn;
    s.sd = cbsd1->isChecked();
    std::string error;
    // A failed write is only logged to the memo.
    if (!platform::writeTextLines(fs::path(exesubdir("configs")) / "vl.txt", vlLines(s), &error)) memo(error);
}

void TfmManufacture::lpr() {
    // Loading the folder must neither refill the list twice nor save the file it is read from.
    const QSignalBlocker quiet(dirfz);
    dirfz->clear();
    edvlvn->clear();
    // When vl.txt is missing or shorter than three lines, the fields stay cleared and browsing
    // starts at the executable's folder.
    dirfz->InitialDir = QString::fromStdString(platform::executableDir().string());
    std::vector<std::string> lines;
    if (!platform::readTextLines(fs::path(exesubdir("configs")) / "vl.txt", lines) || lines.size() < 3)
        return;
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    dirfz->setText(q(lines[0]));
    dirfz->InitialDir = q(lines[0]);
    edvlvn->setText(q(lines[1]));
    fillcbfz();
    // The match is exact and case-sensitive, so a file no longer in the folder leaves no choice.
    if (const int i = cbfz->findText(q(lines[2]), Qt::MatchExactly | Qt::MatchCaseSensitive); i >= 0)
        cbfz->setCurrentIndex(i);
    // An optional line that is absent leaves its widget's current value.
    if (lines.size() > 3) cbfsk->setChecked(vlTruth(lines[3]));
    if (lines.size() > 4) edpfsk->setText(q(lines[4]));
    if (lines.size() > 5) edfskport->setText(q(lines[5]));
    if (lines.size() > 6) {
        edfskn->setText(q(lines[6]));
        // Non-numeric text falls back to kDefaultFskReads for the run, though the box shows the
        // text as read.
        run.man_fskn = platform::StrToIntDef(lines[6], kDefaultFskReads);
    }
    if (lines.size() > 7) cbsd1->setChecked(vlTruth(lines[7]));
}

void TfmManufacture::edvlvnKeyPress(platform::KeyChar& key) {
    // Enter is swallowed and then acts like leaving the field, which validates and saves.
    if (key == platform::kEnter) {
        key = 0;
        edvlvnExit();
        return;
    }
    // Only digits and backspace get through; any other key is zeroed.
    if (key != platform::kBackspace && (key < u'0' || key > u'9')) key = 0;
}

void TfmManufacture::edvlvnExit() {
    // The sequence takes 65535 for "no number", and the register holds no more.
    std::int32_t n = 0;
    const std::string text = edvlvn->text().toStdString();
    // Empty text is allowed and saved. "70000" and "65535" are refused with a message and nothing
    // is saved.
    if (!text.empty() && (!platform::TryStrToInt(text, n) || n >= kNoNumber)) {
        platform::showMessage(platform::Format("Value must belong to range 0..%d", kNoNumber - 1));
        return;
    }
    if (SPr) SPr();
}

void TfmManufacture::btvldoClick() {
    // No start or stop while trel is running.
    if (trel->isActive()) return;
    pb1->setValue(0);
    if (run.man_busy) {
        // Only a request: the run or sequence under way ends by itself and clears the busy flag
        // then; clearing it here would let a second run start on the sensor meanwhile.
        run.man_stop = true;
        if (dev_link) dev_link->fl_stopSearch = 1;
        btvldo->setText(QStringLiteral("GO"));
        return;
    }
    run.man_busy = true;
    run.man_stop = false;
    btvldo->setText(QStringLiteral("STOP"));
    // makevl runs to its end inside this call. Afterwards either tfsk is running and the FSK test
    // will clear the busy state itself, or everything is reset here.
    makevl();
    // A started FSK test ends the sequence itself.
    if (!tfsk->isActive()) {
        run.man_stop = false;
        run.man_busy = false;
        if (dev_link) dev_link->fl_stopSearch = 0;
        btvldo->setText(QStringLiteral("GO"));
    }
}

void TfmManufacture::makevl() {
    std::vector<std::string> failed;
    // A failing setdev ends the sequence at once, with no FAILED line.
    if (setdev({adev_def[0], adev_def[1], adev_def[2], adev_def[3]}) != 0) return;
    // Later failures are collected by name, the sequence goes on, and all of them are listed at
    // the end.
    if (CRCCheck() != 0) failed.push_back("checksum");
    memo("");
    if (cbfz->currentIndex() >= 0 && !cbfz->currentText().isEmpty()) {
        bool written = false;
        // An exception from GetFZ or WriteFZ is logged and counted as a failed write.
        try {
            GetFZ(1);
            written = WriteFZ(1);
        } catch (const std::exception& e) {
            memo(e.what());
        }
        if (!written) failed.push_back("configuration write");
        if (run.man_tip == devmodel::k3d) getFZName();
    }
    std::int32_t vn = kNoNumber;
    // Text that does not parse, or lies outside 0..65535, counts as no number and skips every VNum
    // step, including the restart.
    if (!platform::TryStrToInt(edvlvn->text().toStdString(), vn) || vn < 0 || vn > kNoNumber) vn = kNoNumber;
    if (vn != kNoNumber) {
        if (writeRegister(regmap::vnum, static_cast<std::uint16_t>(vn), manio::kMapped)) {
            station.sbp();
            // For vn=401 the address is 1, logged as "Modbus = 1 :" followed by 15 blanks and "1".
            const int a = startupAddress(static_cast<std::uint32_t>(vn));
            memo(platform::Format("Modbus = %d : %s", a, bitstring16(static_cast<std::uint16_t>(a))));
            // The next board's number is filled in and saved only after a successful write.
            edvlvn->setText(QString::number(vn + 1));
            if (SPr) SPr();
            if (startupNamesBluetooth(run.man_tip)) SetBTName(true);
            // The restart and pause let the new number take effect. If ConBroadcast then fails,
            // the sequence ends without the remaining checks or a FAILED line.
            restartSensor(manio::kAttempts);
            manPause(kRestartMs);
            if (!ConBroadcast()) return;
        } else {
            memo("ERROR: write VNum");
            failed.push_back("VNum");
        }
    }
    // Model 11 skips both the clock test and the M-RAM test.
    if (run.man_tip != 11 && !RTCTest()) failed.push_back("clock");
    const StartupVerdict verdict = judgeStartup(run.man_tip, startupReadings(run.man_tip));
    for (const std::string& line : verdict.lines) memo(line);
    if (!verdict.ok) failed.push_back("check");
    if (run.man_tip != 11 && !MRAMTest(1)) failed.push_back("M-RAM");
    if (cbsd1->isChecked() && dev_link && dev_link->VerBP >= kFirmwareSdTest && !SDTest())
        failed.push_back("SD");
    if (!failed.empty()) {
        std::string names;
        // Two failures read "FAILED: checksum, M-RAM".
        for (const std::string& f : failed) names += (names.empty() ? "" : ", ") + f;
        memo("FAILED: " + names);
    }
    // With FSK there is no done banner here, and btvldoClick leaves the busy state set while tfsk
    // runs.
    if (cbfsk->isChecked()) {
        startFskTest();  // logs "FSK test..." and starts its counters at 0
    } else {
        memo("==============< Г О Т О В О >===============");
    }
}
