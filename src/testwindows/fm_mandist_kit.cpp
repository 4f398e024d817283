// The board-test stand's kit: the QR scanner and its labels, the board names and the kit's
// readiness, the test list with its selection and results, the board reports and the Signals
// modes.
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <exception>

#include "link/globals.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "platform/ui/silent_check.h"
#include "testwindows/fm_mandist.h"

namespace fs = std::filesystem;

namespace {
constexpr int kQrTickMs = 100, kQrRetryMs = 1000;
constexpr std::size_t kQrBuffer = 1000, kLabelChars = 18;
constexpr int kQrBaud = 115200;
constexpr int kLastKitCode = 50;

fs::path configFile(const std::string& name) {
    return platform::resolveCaseInsensitive(platform::executableDir() / "configs" / name);
}
}  // namespace

// QR labels and the kit

bool Tfmmandist::openQR() {
    if (comqr == 0) {
        // Once per showing, not on every tick.
        if (!qrMissingLogged_) logLine("Пропишите № COM порта QR сканера в 3-й строке rmconf.txt");
        qrMissingLogged_ = true;
        return false;
    }
    if (!qrPort_.open(comqr)) return false;
    // One and a half stop bits are set as two; the port says so in its notice.
    qrPort_.configure({.baud = kQrBaud,
                       .byteSize = 8,
                       .parity = platform::Parity::None,
                       .stopBits = platform::StopBits::OneAndHalf,
                       .flags = 0x7011});
    qrPort_.setTimeouts({.readConstantMs = 20, .writePerByteMs = 10, .writeConstantMs = 20});
    if (!qrPort_.notice().empty()) logLine(qrPort_.notice());
    return true;
}

void Tfmmandist::timqrTimer() {
    if (qrTicking_) return;
    qrTicking_ = true;
    // The guard is released however the tick ends.
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{qrTicking_};
    try {
        if (!qrPort_.isOpen()) {
            openQR();
            return;
        }
        std::string bytes(kQrBuffer, '\0');
        std::size_t got = 0;
        if (!qrPort_.read(reinterpret_cast<std::uint8_t*>(bytes.data()), kQrBuffer, got)) {
            qrPort_.close();
            openQR();
            logLine("Error: QR сканер не подключен");
            timqr->setInterval(kQrRetryMs);
            return;
        }
        timqr->setInterval(kQrTickMs);
        if (got == 0) return;
        bytes.resize(got);
        if (factory::qrLabelCut(bytes)) {
            // The rest of a label that came in two pieces.
            platform::pauseWithMessages(kQrTickMs);
            std::string more(kQrBuffer - got, '\0');
            std::size_t extra = 0;
            if (qrPort_.read(reinterpret_cast<std::uint8_t*>(more.data()), more.size(), extra))
                bytes += more.substr(0, extra);
        }
        // Every label that came is filed or said to be refused: labels scanned while the tick
        // waited (a message box of the kit open) arrive together.
        const factory::KitSlots before = kitqr;
        bool identify = false;
        for (const std::string& text : factory::splitQrLabels(bytes)) {
            if (text.size() < kLabelChars) {
                logLine("QR Error: len < 18");
                continue;
            }
            const int r = readQR(text);
            identify = identify || r > 0 || pcbnum == 0;
        }
        // A label that is not filed may still have emptied the kit (another model's): the window
        // shows the kit it has.
        identify = identify || kitqr != before;
        if (identify) {
            if (fl_busy) {
                // The run stops at its next poll; the kit is identified again once it has ended.
                fl_break = true;
                qrPending_ = true;
                return;
            }
            if (kitqr[0].PN > 0) Conbroadcast(true);
            setcontrols();
        }
    } catch (const std::exception&) {
        // An error of a tick ends that tick; the next one starts afresh.
    }
}

int Tfmmandist::readQR(const std::string& text) {
    factory::QrLabel label;
    const int code = factory::parseQrLabel(text, label);
    if (code < 0) {
        logLine(factory::qrErrorLine(text, -code));
        return code;
    }
    const factory::Filing f = factory::fileQrLabel(kitqr, label);
    if (f.cleaned != factory::KitClean::None)
        logLine(factory::cleanQrText(f.cleaned == factory::KitClean::All));
    model = label.dt;
    logLine(factory::qrLabelLine(label));
    return f.result;
}

void Tfmmandist::CleanQR(bool all) {
    logLine(factory::cleanQrText(all));
    factory::cleanQr(kitqr, all);
}

void Tfmmandist::initPCBName() {
    pcbNames.assign(factory::kPcbNameRows, {});
    const fs::path file = configFile("pcb_list.txt");
    std::vector<std::string> lines;
    if (!fs::exists(file) || !platform::readTextLines(file, lines)) {
        logLine("Нет файла :" + file.string());
        logLine("Названия плат недоступны");
        return;
    }
    pcbNames = factory::parsePcbList(lines);
}

void Tfmmandist::get_pcb_name() {
    fl_ready = false;
    const factory::BoardList list = factory::boardList(kitqr, pcbNames);
    for (const int serial : list.unknown)
        platform::showMessage(
            platform::Format("Продолжить тестирование невозможно:\r\nНеизвестная плата №%d\r\n"
                             "Необходимо обновить файл pcb_list.txt",
                             serial));
    pcblines = list.lines;
    QString shown;
    for (const std::string& l : pcblines) shown += QString::fromStdString(l) + '\n';
    mpcb->setPlainText(shown);
    fl_ready = list.ready;
}

void Tfmmandist::setcontrols() {
    if (!isVisible()) return;
    btnext->setEnabled(true);
    pcbs = factory::kitPcbs(kitqr);
    cleantestlist();
    get_pcb_name();
    if (model == 0 || model > kLastKitCode) {
        lbresout();
        return;
    }
    if (factory::scannedSlots(kitqr) == factory::kitDef(model)) {
        GetDir();
        filltestlist();
        initsignal(kitqr[0].dt);
    } else {
        logLine("Просканируйте QR остальных плат комплекта");
        lbresout();
    }
}

// The test list

void Tfmmandist::cleantestlist() {
    const QSignalBlocker quiet(cbtestlist);
    cbtestlist->clear();
    chosen.clear();
}

void Tfmmandist::filltestlist() {
    cleantestlist();
    tests = factory::kitTests(kitqr);
    chosen = factory::chosenList(tests, model);
    ReadReports();
    fillstf();
    const QSignalBlocker quiet(cbtestlist);
    for (std::size_t r = 0; r < chosen.size(); ++r) {
        const int k = chosen[r];
        auto* item = new QListWidgetItem(QString::fromUtf8(factory::boardTestName(k)), cbtestlist);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        bool ticked = false;
        if (rball->isChecked()) ticked = true;
        if (rbleft->isChecked()) ticked = lefttests.count(static_cast<int>(r)) != 0;
        if (rbcustom->isChecked()) ticked = customtests.count(k) != 0;
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    lbresout();
}

void Tfmmandist::fillstf() {
    lefttests = factory::leftRows(chosen, tests, pcbs, results);
}

void Tfmmandist::lbresout() {
    lbres->setText(QString::fromStdString(
        factory::lbresText(cbtestlist->count() > 0, static_cast<int>(lefttests.size()))));
}

void Tfmmandist::getcustomlist() {
    customtests.clear();
    for (int r = 0; r < cbtestlist->count(); ++r) {
        if (cbtestlist->item(r)->checkState() != Qt::Checked) continue;
        const int k = factory::fullIndex(cbtestlist->item(r)->text().toStdString());
        if (k >= 0) customtests.insert(k);
    }
}

int Tfmmandist::Exe_test(int row) {
    if (row < 0 || row >= static_cast<int>(chosen.size())) return -1;
    const int k = chosen[static_cast<std::size_t>(row)];
    const auto& entry = factory::fullTestList()[static_cast<std::size_t>(k)];
    running = k;
    cbtestlist->setCurrentRow(row);
    int r = -1;
    if (entry.exe) {
        factory::BoardKitBench b = bench();
        r = entry.exe(b);
    }
    // A test stopped by the operator keeps a board's earlier result, and with it the Signals
    // lines and the snapshots that went with that result.
    const std::set<int> stored = factory::storeResult(results, tests, pcbs, k, r, fl_break);
    if (k == factory::kSignalsRow) {
        for (const int s : stored) boardSiglines[static_cast<std::size_t>(s)] = siglines;
        settleSignalsSnapshots(stored);
    }
    signalShots.clear();
    fillstf();
    lbresout();
    running = -1;
    return r;
}

void Tfmmandist::rballClick() {
    if (rball->isChecked()) {
        // Ticked by the button, not by hand: the selection stays "Все".
        const QSignalBlocker quiet(cbtestlist);
        for (int r = 0; r < cbtestlist->count(); ++r) cbtestlist->item(r)->setCheckState(Qt::Checked);
    }
    lbresout();
}

void Tfmmandist::rbleftClick() {
    if (rbleft->isChecked()) setcontrols();
    lbresout();
}

void Tfmmandist::rbcustomClick() {
    if (rbcustom->isChecked()) setcontrols();
    lbresout();
}

void Tfmmandist::cbtestlistClickCheck() {
    SetRadioSilent(rbcustom, true);
    getcustomlist();
}

factory::BoardKitBench Tfmmandist::bench() {
    factory::BoardKitBench b{station, kitqr, folders, model, pcbnum, comfsk};
    b.svn = [this] { return SVN(); };
    b.operatorCheck = [this](factory::OperatorCheck c) { return operatorCheck(c); };
    b.signal = [this] { return test_signal(); };
    b.folderFailed = [this](const std::string& folder) {
        fl_break = true;
        platform::showMessage("Coud not create " + folder, {}, platform::DialogKind::Error);
    };
    return b;
}

// Reports

void Tfmmandist::Writerep(const fs::path& file, int slot) {
    const auto s = static_cast<std::size_t>(slot);
    std::error_code ec;
    std::vector<std::string> present;
    // Written whole, a report that could not be read back would lose the earlier tests' results:
    // it is left as it is (also one that has become unreadable since).
    if (reportUnreadable[s] || (fs::exists(file, ec) && !platform::readTextLines(file, present))) {
        logLine("Отчёт не записан, его не удалось прочитать: " + file.string());
        return;
    }
    fs::create_directories(file.parent_path(), ec);
    if (!fs::is_directory(file.parent_path(), ec)) {
        logLine("Не удалось создать папку: " + file.parent_path().string());
        return;
    }
    const std::vector<std::string> lines =
        factory::boardReportLines(nowText(), kitqr[s], pcblines, boardSiglines[s], results[s]);
    if (!platform::writeTextLines(file, lines)) logLine("Ошибка при записи: " + file.string());
}

void Tfmmandist::Getrep(const fs::path& file, int slot) {
    const auto s = static_cast<std::size_t>(slot);
    reportUnreadable[s] = false;
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    std::vector<std::string> lines;
    std::string error;
    if (!platform::readTextLines(file, lines, &error)) {
        reportUnreadable[s] = true;
        logLine("Не удалось прочитать отчёт: " + file.string() + (error.empty() ? "" : " (" + error + ")"));
        return;
    }
    factory::readBoardReport(lines, results[s], &boardSiglines[s]);
}

void Tfmmandist::WriteReports() {
    for (const int s : {0, 1, 2})
        if (pcbs.count(s) != 0) Writerep(fs::path(folders.of(s)) / "report.txt", s);
}

void Tfmmandist::ReadReports() {
    results = {};
    boardSiglines = {};
    reportUnreadable = {};
    for (const int s : {0, 1, 2})
        if (pcbs.count(s) != 0) Getrep(fs::path(folders.of(s)) / "report.txt", s);
}

// Signals

void Tfmmandist::initsignal(int code) {
    const int slot = factory::modeRevisionSlot(code);
    if (code < 1 || code > kLastKitCode || kitqr[static_cast<std::size_t>(slot)].PN < 0) return;
    const double keep = modes.knorm;
    modes = {};
    modes.knorm = keep;
    if (code >= factory::modelNameCount()) {
        platform::showMessage("Недопустимый тип датчика dt > tip_sl.count");
        return;
    }
    const fs::path file = configFile(factory::modeFileName(kitqr));
    std::vector<std::string> lines;
    if (!fs::exists(file) || !platform::readTextLines(file, lines)) {
        logLine("Нет файла :" + file.string());
        logLine("Тест \"Сигналы\" не будет выполнен");
        return;
    }
    const factory::ModeFileRead r = factory::readModeLines(lines, file.string(), modes, dec_sep);
    if (!r.message.empty()) platform::showMessage(r.message);
}

int Tfmmandist::test_signal() {
    factory::SignalBench b{station, kitqr, folders, modes, siglines, nullptr};
    b.folderFailed = bench().folderFailed;
    b.replaced = &signalShots;
    return factory::testSignal(b);
}

void Tfmmandist::settleSignalsSnapshots(const std::set<int>& stored) {
    const auto carries = [this](int s) {
        return pcbs.count(s) != 0 && tests.pcb[static_cast<std::size_t>(s)].count(factory::kSignalsRow) != 0;
    };
    bool anyStood = false;
    for (const int s : pcbs)
        if (carries(s) && stored.count(s) == 0) anyStood = true;
    // The captures go to the processor board's folder and the microwave board's; a folder whose
    // board the test is not for keeps what the others keep.
    for (const int s : {0, 1}) {
        const bool earlierStands = carries(s) ? stored.count(s) == 0 : anyStood;
        if (earlierStands && !folders.of(s).empty()) signalShots.restore(folders.of(s));
    }
}
